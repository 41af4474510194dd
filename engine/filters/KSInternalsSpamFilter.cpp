#include "KSInternals.h"

// The spam-filter checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginSpamFilter::TPluginSpamFilter() : TPlugin("SpamFilter", 1, 0) {}

bool TPluginSpamFilter::DoExecute(IVarnoKestraneInstance*) { return true; }
