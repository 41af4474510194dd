#include <string>

#include "KSFiles.h"
#include "KSInternals.h"

TPluginLoadPlugins::TPluginLoadPlugins() : TPlugin("LoadPlugins", 1, 0) {}

bool TPluginLoadPlugins::Init(IVarnoKestraneInstance* Instance) {
  TRef<IVarnoKestraneApp> app(Instance->GetApp());
  // A nested check runs with the list its enclosing check loaded, so no library plug-in runs twice on
  // an embedded mail. The configuration program's instance is not a running check and loads.
  if (app && app->GetInstanceCount() > 1) return false;

  TRef<IConfig> config(Instance->GetConfig());
  TRef<IPluginList> plugins(Instance->GetPlugins());
  if (!config || !plugins) return false;
  TRef<IStringList> lines(config->GetPluginList());
  const std::string engineFolder = Instance->GetVarnoKestranePath();
  TRef<IPluginListEx> list = plugins.Query<IPluginListEx>();
  const int32_t count = lines ? lines->GetCount() : 0;
  for (int32_t i = 0; i < count; ++i) {
    const std::string path = ksrtl::ResolvePath(lines->GetStrings(i), engineFolder);
    std::string error;
    TRef<IPlugin> plugin;
    if (list) {
      plugin = TRef<IPlugin>(list->LoadPluginEx(path, error));
    } else {
      plugin = TRef<IPlugin>(plugins->LoadPlugin(path));
      if (!plugin) error = "it could not be loaded";
    }
    // An administrator must see that a filter he configured does not run.
    if (!plugin) Instance->LogError(this, "Plugin library \"" + path + "\" passed over: " + error);
  }
  return false;
}

bool TPluginLoadPlugins::DoExecute(IVarnoKestraneInstance*) { return true; }
