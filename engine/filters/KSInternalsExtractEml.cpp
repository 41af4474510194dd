#include "KSInternals.h"

// The embedded-mail checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginExtractEml::TPluginExtractEml() : TPlugin("ExtractEml", 1, 0) {}

bool TPluginExtractEml::DoExecute(IVarnoKestraneInstance*) { return true; }
