// What a plug-in does with a mail through the contract alone: every attachment decoded (the size call,
// then the fill call), every text read, the mail saved. Built against KSIntf.h only, like a plug-in; it is
// also a plug-in library that does this work on the mail of each check, saving it where
// KS_BENCH_SAVE_TO says.
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>

#include "KSIntf.h"

extern "C" __attribute__((visibility("default"))) std::size_t BenchContractWork(IMail* mail, const char* saveTo);
extern "C" __attribute__((visibility("default"))) std::size_t BenchContractNames(IMail* mail);
extern "C" __attribute__((visibility("default"))) void brpEntryPoint(IPlugin** plugin);

std::size_t BenchContractWork(IMail* mail, const char* saveTo) {
  std::size_t total = 0;
  for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i) {
    TRef<IMailAttachment> attachment(mail->GetAttachments(i));
    const int32_t room = attachment->DecodedContent(nullptr);
    if (room <= 0) continue;
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(room)]);
    total += static_cast<std::size_t>(attachment->DecodedContent(buffer.get()));
  }
  for (int32_t i = 0; i < mail->GetTextCount(); ++i) {
    TRef<IMailText> text(mail->GetTexts(i));
    total += text->GetText().size();
  }
  if (saveTo) mail->SaveToFile(saveTo);
  return total;
}

// A scan by names only, as the attachments filter does it.
std::size_t BenchContractNames(IMail* mail) {
  std::size_t total = 0;
  for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i) {
    TRef<IMailAttachment> attachment(mail->GetAttachments(i));
    total += attachment->GetFileName().size() + attachment->GetName().size();
  }
  return total;
}

namespace {

class TBenchWorkPlugin final : public TInterfaced<IPlugin> {
 public:
  std::string GetFileName() override { return std::string(); }
  std::string GetName() override { return "BenchWork"; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }
  bool Init(IVarnoKestraneInstance*) override { return true; }
  bool Execute(IVarnoKestraneInstance* Instance) override {
    TRef<IMail> mail(Instance->GetMail());
    if (mail) BenchContractWork(mail.Get(), std::getenv("KS_BENCH_SAVE_TO"));
    return true;
  }
  void Done(IVarnoKestraneInstance*, bool) override {}
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) override { return true; }
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return std::string(); }
};

}  // namespace

void brpEntryPoint(IPlugin** plugin) { *plugin = MakeRef<TBenchWorkPlugin>().Detach(); }
