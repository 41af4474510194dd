#include "KSInternals.h"

// The program-list checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginAppExec::TPluginAppExec() : TPlugin("AppExec", 1, 0) {}

bool TPluginAppExec::Init(IVarnoKestraneInstance*) { return true; }

void TPluginAppExec::Done(IVarnoKestraneInstance*, bool) {}

bool TPluginAppExec::DoExecute(IVarnoKestraneInstance*) { return true; }
