#include "KSInternals.h"

// The scanned-text checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginScannedText::TPluginScannedText() : TPlugin("ScannedText", 1, 0) {}

void TPluginScannedText::Done(IVarnoKestraneInstance*, bool) {}

bool TPluginScannedText::DoExecute(IVarnoKestraneInstance*) { return true; }
