// The mail a check works on, and mails parsed apart from a check for plug-ins.
#include "KSException.h"
#include "KSFiles.h"
#include "KSMailAdapters.h"
#include "KSMainInternals.h"
#include "KSStreams.h"
#include "MailRead.h"

namespace {

class TInstanceMail final : public TCheckMail {
 public:
  TInstanceMail() : FMail(std::make_unique<TMail>()), FIntf(MailPartAdapter(*FMail)) {}
  ~TInstanceMail() override {
    // Adapters that plug-ins still hold raise from now on instead of reaching the freed mail.
    FIntf.Reset();
  }

  IMail* GetIntf() override { return TRef<IMail>(FIntf).Detach(); }
  TMail* GetModel() override { return FMail.get(); }
  void Clear() override {
    FMail->Reset();
    FRead = false;
  }
  // The file's status before and after the reading: a file replaced meanwhile is none the check read.
  void LoadFromFile(const std::string& FileName, bool BodiesInMemory) override {
    FMail->SetBodiesInMemory(BodiesInMemory);
    ksrtl::TFileStatus after;
    FRead = ksrtl::GetFileStatus(FileName, FReadStatus);
    FMail->LoadFromFile(FileName);
    FRead = FRead && ksrtl::GetFileStatus(FileName, after) && ksrtl::IsSameFile(FReadStatus, after);
  }
  bool GetModified() override { return FMail->GetModified(); }
  std::vector<std::string> ReadingChanges() override { return FMail->ReadingChanges(); }
  std::string GetMailFileName() override { return FMail->GetMailFileName(); }
  bool Save() override {
    if (!FRead) return false;
    ksrtl::TAtomicFile file(FMail->GetMailFileName());
    ksrtl::TAtomicFileStream stream(file);
    FMail->SaveToStream(stream);
    return file.CommitIf({ksrtl::TTargetRule::SameFile, FReadStatus}) == ksrtl::TCommitOutcome::Replaced;
  }

 private:
  std::unique_ptr<TMail> FMail;
  TRef<IMail> FIntf;
  bool FRead = false;
  ksrtl::TFileStatus FReadStatus;
};

}  // namespace

std::unique_ptr<TCheckMail> NewCheckMail() { return std::make_unique<TInstanceMail>(); }

IMail* LoadMailIntfFromMemory(const char* Text, int32_t Length) {
  if (!Text || Length < 1) return nullptr;
  auto mail = std::make_unique<TMail>();
  ksrtl::TMemoryStream stream(std::string(Text, static_cast<std::size_t>(Length)));
  mail->LoadFromStream(stream);
  return MailPartAdapterOwned(std::move(mail)).Detach();
}

IMail* LoadMailIntfFromFile(const std::string& FileName) {
  auto mail = std::make_unique<TMail>();
  mail->LoadFromFile(FileName);
  return MailPartAdapterOwned(std::move(mail)).Detach();
}
