#include "KSInternals.h"

// The duplicate-attachment checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginRemoveDblAttachments::TPluginRemoveDblAttachments() : TPlugin("RemoveDblAttachments", 1, 0) {}

bool TPluginRemoveDblAttachments::Init(IVarnoKestraneInstance*) { return true; }

bool TPluginRemoveDblAttachments::DoExecute(IVarnoKestraneInstance*) { return true; }
