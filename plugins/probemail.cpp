// Test plug-in built against KSIntf.h alone that reads and changes the mail of a check through the
// contract's table positions. PROBEMAIL_DO picks the work: "read" reports what it sees, "change" also
// rewrites the first text and adds a field to the first sub-part, "stale" uses a sub-part's adapter
// after deleting that part.
#include <cstdlib>
#include <string>

#include "KSIntf.h"
#include "SlotCall.h"

namespace {

using namespace slotcall;

// Counting comes from the header-only base in KSIntf.h; the probe plug-in shows the hand-written form.
class TProbeMail final : public TInterfaced<IPlugin> {
 public:
  std::string GetFileName() override { return std::string(); }
  std::string GetName() override { return "ProbeMail"; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }
  bool Init(IVarnoKestraneInstance*) override { return true; }
  void Done(IVarnoKestraneInstance*, bool) override {}
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) override { return true; }
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return std::string(); }

  bool Execute(IVarnoKestraneInstance* instance) override {
    const char* raw = std::getenv("PROBEMAIL_DO");
    const std::string action = raw ? raw : "";
    if (action.empty()) return true;
    // The mail belongs to the check; every reference taken here is given back.
    THeld mail(Call<void*>(instance, InstGetMail));
    Say(instance, "subject=" + Call<std::string>(mail.Get(), MailGetSubject));
    const int32_t attachments = Call<int32_t>(mail.Get(), MailGetAttachmentCount);
    Say(instance, "attachments=" + std::to_string(attachments));
    for (int32_t i = 0; i < attachments; ++i) {
      THeld attachment(Call<void*, int32_t>(mail.Get(), MailGetAttachments, i));
      Say(instance, "file=" + Call<std::string>(attachment.Get(), AttGetFileName));
    }
    const int32_t texts = Call<int32_t>(mail.Get(), MailGetTextCount);
    Say(instance, "texts=" + std::to_string(texts));
    if (texts > 0) {
      THeld text(Call<void*, int32_t>(mail.Get(), MailGetTexts, 0));
      Say(instance, "text=" + Call<std::string>(text.Get(), TextGetText));
      if (action == "change")
        Call<void, const std::string&>(text.Get(), TextSetText, std::string("changed by plug-in"));
    }
    if (action == "change" && Call<int32_t>(mail.Get(), PartGetCount) > 0) {
      THeld first(Call<void*, int32_t>(mail.Get(), PartGetParts, 0));
      THeld header(Call<void*>(first.Get(), PartGetHeader));
      THeld field(Call<void*, const std::string&, const std::string&>(header.Get(), HeaderAdd, std::string("X-Probe"),
                                                                      std::string("seen")));
    }
    if (action == "stale" && Call<int32_t>(mail.Get(), PartGetCount) > 1) {
      THeld second(Call<void*, int32_t>(mail.Get(), PartGetParts, 1));
      Call<void, int32_t>(mail.Get(), PartDelete, 1);
      Say(instance, "after delete=" + Call<std::string>(second.Get(), PartGetContentType));
    }
    return true;
  }

 private:
  void Say(IVarnoKestraneInstance* instance, const std::string& text) { LogWarn(instance, this, "probemail: " + text); }
};

}  // namespace

extern "C" __attribute__((visibility("default"))) void brpEntryPoint(IPlugin** plugin) {
  *plugin = MakeRef<TProbeMail>().Detach();
}
