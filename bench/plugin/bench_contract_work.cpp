// What a plug-in does with a mail through the contract alone: every attachment decoded (the size call,
// then the fill call), every text read, the mail saved. Built against KSIntf.h only, like a plug-in.
#include <cstddef>
#include <memory>
#include <string>

#include "KSIntf.h"

extern "C" __attribute__((visibility("default"))) std::size_t BenchContractWork(IMail* mail, const char* saveTo);
extern "C" __attribute__((visibility("default"))) std::size_t BenchContractNames(IMail* mail);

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
