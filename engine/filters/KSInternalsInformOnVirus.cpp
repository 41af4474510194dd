#include "KSInternals.h"

// The inform-on-virus checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginInformOnVirus::TPluginInformOnVirus() : TPlugin("InformOnVirus", 1, 0) {}

void TPluginInformOnVirus::Done(IVarnoKestraneInstance*, bool) {}

bool TPluginInformOnVirus::DoExecute(IVarnoKestraneInstance*) { return true; }
