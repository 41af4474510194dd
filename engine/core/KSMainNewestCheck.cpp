// The process helpers in the forms a plug-in library calls: they take the file of the newest running
// check, which only the core can name (a nested check's own file while it runs).
#include <optional>
#include <string>

#include "KSMainInternals.h"
#include "Utils.h"

namespace {

std::optional<std::string> NewestCheckFile() {
  const TRef<IVarnoKestraneApp> app = GetVarnoKestraneApp();
  const int32_t count = app ? app->GetInstanceCount() : 0;
  if (count <= 0) return std::nullopt;
  const TRef<IVarnoKestraneInstance> newest(app->GetInstances(count - 1));
  return CheckFileOf(newest.Get());
}

}  // namespace

std::string ReplaceStartAppMacros(const std::string& S) { return ReplaceStartAppMacros(S, NewestCheckFile()); }

std::string CmdMacrosToCmd(const std::string& CommandLine) { return CmdMacrosToCmd(CommandLine, NewestCheckFile()); }

bool ExecuteProcess(const std::string& CommandLine, uint32_t& ExitCode, int32_t TimeOut, bool Show,
                    const std::string& WorkDir) {
  return ExecuteProcess(CommandLine, ExitCode, TimeOut, Show, WorkDir, NewestCheckFile());
}
