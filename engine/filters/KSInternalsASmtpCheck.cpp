/*
 * Flags an incoming mail whose sender matches a configured address pattern but whose topmost
 * Received field lacks " with asmtp ". SubmissionProof gives DoExecute that field's values.
 * Depending on the block mode, DoExecute then either blocks the mail or marks its subject.
 */
#include <string>

#include "KSInternals.h"
#include "KSText.h"
#include "Utils.h"

namespace {

const std::string FakedSenderPrefix = "VarnoKestrane - faked sender: ";

// The values of the topmost "Received" field, joined with ';'. That field is the host's own record of
// the submission; any field below it may have been written by the sender.
std::string SubmissionProof(IMail* mail) {
  TRef<IHeader> header(mail->GetHeader());
  if (!header) return std::string();
  const int32_t count = header->GetCount();
  // The loop returns at the first Received item, so later ones are never read. A header without
  // one yields an empty string.
  for (int32_t i = 0; i < count; ++i) {
    TRef<IHeaderItem> item(header->GetItems(i));
    if (!item || !ksrtl::SameText(item->GetName(), "Received")) continue;
    TRef<IStringList> values(item->GetValues());
    return values ? values->GetSeparateText(";") : std::string();
  }
  return std::string();
}

}  // namespace

TPluginASmtpCheck::TPluginASmtpCheck() : TPlugin("ASmtpCheck", 1, 0) {}

bool TPluginASmtpCheck::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() != ftInMail) return true;
  TRef<IConfig> config(Instance->GetConfig());
  const TASmtpBlockMode mode = config->GetASmtpBlockMode();
  if (mode == asbmNone) return true;

  TRef<IMail> mail(Instance->GetMail());
  const std::string sender = mail->ExtractEmailAddress(mail->GetFrom());
  bool own = false;
  {
    TRef<IStringList> patterns(config->GetASmtpAdresses());
    const int32_t count = patterns ? patterns->GetCount() : 0;
    // Stops at the first matching pattern. With no pattern list, count is 0 and the sender is
    // never own.
    for (int32_t i = 0; i < count && !own; ++i) own = MatchText(sender, patterns->GetStrings(i));
  }

  // Lowercasing makes the search case-insensitive. The surrounding spaces keep it from matching
  // part of a longer word.
  if (own && ksrtl::LowerCase(SubmissionProof(mail.Get())).find(" with asmtp ") == std::string::npos) {
    Instance->VirusReason(this, "faked asmtp sender: \"" + MailTextOneLine(sender) + "\".");
    if (mode == asbmMarkAsVirus) return false;
    // Checking for the prefix first keeps a repeated check from adding it twice.
    if (mail->GetSubject().find(FakedSenderPrefix) == std::string::npos) PutSubjectNote(mail.Get(), FakedSenderPrefix);
  }

  Instance->LogOK(this, "passed");
  return true;
}
