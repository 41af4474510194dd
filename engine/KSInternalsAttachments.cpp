#include "KSInternals.h"

// The attachment checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginAttachments::TPluginAttachments() : TPlugin("Attachments", 1, 0) {}

bool TPluginAttachments::DoExecute(IVarnoKestraneInstance*) { return true; }
