// Bookkeeping after a check: in/out mail logs, the statistics file and the alarm window. None of it is
// built yet; each hook already stands where the check calls it and never raises.
#include "KSMain.h"

void TVarnoKestraneInstance::LogInOut() {}

bool TVarnoKestraneInstance::AddRedAlertFile() { return true; }

void TVarnoKestraneInstance::WriteStatistic(bool, int32_t) {}

void StartApplicationForCheck(IVarnoKestraneInstance* Instance, const std::string& CommandLine) {
  // Outside programs are not started yet; say so where the administrator looks.
  Instance->LogError(nullptr, "Cannot start \"" + CommandLine + "\": outside programs are not supported yet");
}
