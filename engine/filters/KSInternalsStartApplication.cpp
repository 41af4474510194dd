// Starting the administrator's own programs for a check: the program lists and the alarm action.
#include "KSInternals.h"

int32_t StartApplication(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& CommandLine) {
  // Outside programs are not started yet; say so where the administrator looks.
  Instance->LogError(Plugin, "Cannot start \"" + CommandLine + "\": outside programs are not supported yet");
  return -1;
}
