#include "KSInternals.h"

#include <memory>

namespace {

template <class T>
void AddInternalPlugin(IPluginList* list) {
  TRef<T> plugin = MakeRef<T>();
  list->Add(plugin.Get(), 0);
}

}  // namespace

void InstallInternalPlugins(IVarnoKestraneApp* App) {
  TRef<IPluginList> list(App->GetPlugins());
  AddInternalPlugin<TPluginRemoveDblAttachments>(list.Get());
  AddInternalPlugin<TPluginTextHtml>(list.Get());
  AddInternalPlugin<TPluginSubject>(list.Get());
  AddInternalPlugin<TPluginASmtpCheck>(list.Get());
  AddInternalPlugin<TPluginAttachments>(list.Get());
  AddInternalPlugin<TPluginLoadPlugins>(list.Get());
  AddInternalPlugin<TPluginExtractEml>(list.Get());
  AddInternalPlugin<TPluginAppExec>(list.Get());
  AddInternalPlugin<TPluginVirusScan>(list.Get());
  AddInternalPlugin<TPluginSpamFilter>(list.Get());
  AddInternalPlugin<TPluginScannedText>(list.Get());
  AddInternalPlugin<TPluginInformOnVirus>(list.Get());
}
