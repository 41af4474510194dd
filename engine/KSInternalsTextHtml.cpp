#include "KSInternals.h"

// The text/html checks are not built yet: the filter lets every file pass without a log line, as it does
// for a file it does not apply to.

TPluginTextHtml::TPluginTextHtml() : TPlugin("text/html", 1, 0) {}

bool TPluginTextHtml::DoExecute(IVarnoKestraneInstance*) { return true; }
