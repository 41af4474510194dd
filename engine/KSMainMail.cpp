// The mail a check works on. The mail object is not built yet: a check knows its mail file, and reading
// it raises as for a mail that cannot be loaded; mails parsed apart from a check are none.
#include "KSException.h"
#include "KSMain.h"

namespace {

class TUnavailableMail final : public TCheckMail {
public:
  IMail* GetIntf() override { return nullptr; }
  void Clear() override { FFileName.clear(); }
  void LoadFromFile(const std::string& FileName, bool) override {
    throw Exception("The mail \"" + FileName + "\" cannot be read: no mail reader");
  }
  bool GetModified() override { return false; }
  std::string GetMailFileName() override { return FFileName; }
  void Save() override {}

private:
  std::string FFileName;
};

}  // namespace

std::unique_ptr<TCheckMail> NewCheckMail() { return std::make_unique<TUnavailableMail>(); }

IMail* LoadMailIntfFromMemory(const char*, int32_t) { return nullptr; }

IMail* LoadMailIntfFromFile(const std::string&) { return nullptr; }
