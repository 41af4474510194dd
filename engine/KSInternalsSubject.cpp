#include "KSInternals.h"

// The subject checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginSubject::TPluginSubject() : TPlugin("Subject", 1, 0) {}

bool TPluginSubject::DoExecute(IVarnoKestraneInstance*) { return true; }
