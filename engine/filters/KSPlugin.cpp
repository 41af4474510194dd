/*
 * Default members of the plug-in base: a name and version fixed at construction, hooks that
 * accept, and GetFileName, which finds the module holding the object's class from its virtual
 * table's address and otherwise answers the engine library's file.
 */
#include "KSPlugin.h"

#include "KSDynLib.h"
#include "Utils.h"

TPlugin::TPlugin(const std::string& Name, int32_t VersionMajor, int32_t VersionMinor)
    : FName(Name), FVersionMajor(VersionMajor), FVersionMinor(VersionMinor) {}

TPlugin::~TPlugin() = default;

std::string TPlugin::GetFileName() {
  // The table of the most-derived class lies in the module that defines it.
  const void* table = *reinterpret_cast<void* const*>(static_cast<IPlugin*>(this));
  const std::string file = ksrtl::ModuleFileName(table);
  return file.empty() ? EngineLibraryFileName() : file;
}

std::string TPlugin::GetName() { return FName; }
int32_t TPlugin::GetVersionMajor() { return FVersionMajor; }
int32_t TPlugin::GetVersionMinor() { return FVersionMinor; }
bool TPlugin::Init(IVarnoKestraneInstance*) { return true; }

bool TPlugin::Execute(IVarnoKestraneInstance* Instance) {
  bool result = true;
  try {
    result = DoExecute(Instance);
  } catch (...) {
    LogCaughtException(Instance, this);
    // Set again, since DoExecute never returned a value.
    result = true;
  }
  return result;
}

void TPlugin::Done(IVarnoKestraneInstance*, bool) {}
bool TPlugin::ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) { return true; }
std::string TPlugin::GetDialogOptions(IVarnoKestraneInstance*) { return std::string(); }
