#include "KSInternals.h"

// The ASmtp checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginASmtpCheck::TPluginASmtpCheck() : TPlugin("ASmtpCheck", 1, 0) {}

bool TPluginASmtpCheck::DoExecute(IVarnoKestraneInstance*) { return true; }
