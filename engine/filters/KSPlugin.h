// The base class of every built-in filter; exported, so a plug-in library may derive from it as well.
#pragma once

#include <cstdint>
#include <string>

#include "KSIntf.h"

class KS_EXPORT TPlugin : public TInterfaced<IPlugin> {
 public:
  TPlugin(const std::string& Name, int32_t VersionMajor, int32_t VersionMinor);
  ~TPlugin() override;

  // The module that holds the code of this object's class: the engine, or the library deriving from us.
  std::string GetFileName() override;
  std::string GetName() override;
  int32_t GetVersionMajor() override;
  int32_t GetVersionMinor() override;
  bool Init(IVarnoKestraneInstance* Instance) override;
  // Runs DoExecute; an exception there is logged in this plug-in's name and the mail passes.
  bool Execute(IVarnoKestraneInstance* Instance) final;
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;
  bool ConfirmResult(IVarnoKestraneInstance* Instance, IPlugin* Plugin, bool After, bool Result) override;
  std::string GetDialogOptions(IVarnoKestraneInstance* Instance) override;

 protected:
  virtual bool DoExecute(IVarnoKestraneInstance* Instance) = 0;

  std::string FName;
  int32_t FVersionMajor;
  int32_t FVersionMinor;
};
