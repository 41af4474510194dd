// Bookkeeping after a check: in/out mail logs, the statistics file and the alarm window. None of it is
// built yet; each hook already stands where the check calls it and never raises.
#include "KSMain.h"

void TVarnoKestraneInstance::LogInOut() {}

bool TVarnoKestraneInstance::AddRedAlertFile() { return true; }

void TVarnoKestraneInstance::WriteStatistic(bool, int32_t) {}
