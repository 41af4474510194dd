/*
 * Builds the built-in filter chain and the views filters use of a check's mail. Each filter is
 * created and appended in a fixed order. TFilterMail and its parts pair each contract interface
 * with the engine's mail model, which is present only when the check offers ICheckMailModel.
 */
#include "KSInternals.h"

#include <memory>

#include "MailRead.h"

namespace {

template <class T>
void AddInternalPlugin(IPluginList* list) {
  TRef<T> plugin = MakeRef<T>();
  list->Add(plugin.Get(), 0);
}

}  // namespace

// The order of these calls is the chain's order.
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

// The model stays null when there is no mail or the check does not offer ICheckMailModel.
TFilterMail::TFilterMail(IVarnoKestraneInstance* Instance) : FIntf(Instance->GetMail()) {
  if (!FIntf) return;
  if (TRef<ICheckMailModel> check = TRef<IVarnoKestraneInstance>::Borrow(Instance).Query<ICheckMailModel>())
    FModel = check->GetMailModel();
}

namespace {

template <class TIntf>
TFilterPart<TIntf> PartOf(TRef<TIntf> intf, TMailPart* model) {
  // An empty life token reads as expired, so Model() then gives null.
  if (!intf || !model) return TFilterPart<TIntf>(std::move(intf), nullptr, {});
  return TFilterPart<TIntf>(std::move(intf), model, model->GetLifeToken());
}

}  // namespace

TFilterPart<IMailAttachment> TFilterMail::Attachment(int32_t Index) const {
  // FIntf is used unchecked: call only while the TFilterMail tests true.
  TRef<IMailAttachment> intf(FIntf->GetAttachments(Index));
  TMailPart* model = intf && FModel ? &FModel->GetAttachments(Index) : nullptr;
  return PartOf(std::move(intf), model);
}

TFilterPart<IMailText> TFilterMail::Text(int32_t Index) const {
  TRef<IMailText> intf(FIntf->GetTexts(Index));
  TMailPart* model = intf && FModel ? &FModel->GetTexts(Index) : nullptr;
  return PartOf(std::move(intf), model);
}
