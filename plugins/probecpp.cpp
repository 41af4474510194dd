// Test plug-in derived from the engine's exported TPlugin; PROBECPP_THROW=init|exec|done makes that
// phase raise, and every call it receives is logged. With PROBECPP_PROGRAM it logs what the process
// helpers make of the running check's file in the forms a plug-in calls, and starts that program so.
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "KSPlugin.h"
#include "Utils.h"

namespace {

bool ThrowIn(const char* phase) {
  const char* what = std::getenv("PROBECPP_THROW");
  return what && std::string(what) == phase;
}

class TProbeCpp final : public TPlugin {
 public:
  TProbeCpp() : TPlugin("ProbeCpp", 1, 0) {}

  bool Init(IVarnoKestraneInstance* Instance) override {
    Instance->LogWarn(this, "init");
    if (ThrowIn("init")) throw std::runtime_error("init refused");
    return true;
  }

  void Done(IVarnoKestraneInstance* Instance, bool Result) override {
    Instance->LogWarn(this, std::string("done result=") + (Result ? "1" : "0"));
    if (ThrowIn("done")) throw std::runtime_error("done refused");
  }

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override {
    Instance->LogWarn(this, "exec");
    if (ThrowIn("exec")) throw std::logic_error("exec refused");
    if (const char* program = std::getenv("PROBECPP_PROGRAM")) {
      Instance->LogWarn(this, "macros=" + ReplaceStartAppMacros("$NAME$ \"$FILE$\""));
      Instance->LogWarn(this, "command=" + CmdMacrosToCmd(std::string(program) + "  $NAME$ "));
      uint32_t code = 0;
      const bool ran = ExecuteProcess(std::string(program) + " $NAME$", code, 10, false, std::string());
      Instance->LogWarn(this, "executed=" + std::string(ran ? "1" : "0") + " code=" + std::to_string(code));
    }
    return true;
  }
};

}  // namespace

extern "C" KS_EXPORT void brpEntryPoint(IPlugin** plugin) { *plugin = MakeRef<TProbeCpp>().Detach(); }
