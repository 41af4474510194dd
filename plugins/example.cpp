// The plug-in library a plug-in author starts from. Built against KSIntf.h alone with the system's C++
// run-time, it logs one line for every file it sees and lets the file pass. List it in the [Plugins]
// section of VarnoKestrane.ini as "Plugins/example.so".
#include <dlfcn.h>

#include <string>

#include "KSIntf.h"

extern "C" __attribute__((visibility("default"))) void brpEntryPoint(IPlugin** plugin);

namespace {

class TExamplePlugin final : public TInterfaced<IPlugin> {
 public:
  // The log names a library plug-in by its file, so say where this code lives.
  std::string GetFileName() override {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&brpEntryPoint), &info) && info.dli_fname) return info.dli_fname;
    return std::string();
  }
  std::string GetName() override { return "Example"; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }

  // Init decides whether the plug-in takes part in this check at all; a library added by the engine's
  // LoadPlugins filter is not asked and always takes part.
  bool Init(IVarnoKestraneInstance*) override { return true; }

  // True lets the file go on through the chain; false blocks it (exit code 1). An exception that leaves
  // here is logged by the engine and the file passes, so never let a broken plug-in block mail.
  bool Execute(IVarnoKestraneInstance* Instance) override {
    TRef<IArguments> arguments(Instance->GetArguments());
    Instance->LogOK(this, "saw " + (arguments ? arguments->GetFilename() : std::string("no file")));
    return true;
  }

  // Called with the final verdict once every plug-in has run.
  void Done(IVarnoKestraneInstance*, bool) override {}
  // Asked after another plug-in has run; false turns that plug-in's result around.
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) override { return true; }
  // The option page the configuration program builds for this plug-in; none here.
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return std::string(); }
};

}  // namespace

// The engine calls this once after loading the library; it receives one reference.
extern "C" void brpEntryPoint(IPlugin** plugin) { *plugin = MakeRef<TExamplePlugin>().Detach(); }
