// An application object for tests that only need an engine folder (configuration files and the like).
#pragma once

#include <string>

#include "KSIntf.h"

namespace enginetest {

class TFolderApp : public TInterfaced<IVarnoKestraneApp> {
 public:
  explicit TFolderApp(std::string folder) : FFolder(std::move(folder)) {}
  IConfig* GetConfig() override { return nullptr; }
  int32_t GetInstanceCount() override { return 0; }
  IVarnoKestraneInstance* GetInstances(int32_t) override { return nullptr; }
  std::string GetVarnoKestranePath() override { return FFolder; }
  IPluginList* GetPlugins() override { return nullptr; }
  int32_t RunInstance(const std::string&) override { return 0; }

 private:
  std::string FFolder;
};

}  // namespace enginetest
