#include "KSInternals.h"

// The virus-scan checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginVirusScan::TPluginVirusScan() : TPlugin("VirusScan", 1, 0) {}

bool TPluginVirusScan::DoExecute(IVarnoKestraneInstance*) { return true; }
