/*
 * Marks mails by their subject, for mails but not attachments: a subject matched by a virus
 * pattern fails the check and sets "VirusReason", and one matched by a suspicious pattern gets a
 * prefix in its Subject field. Each pattern list joins the entries of "VarnoKestrane.clf" with the
 * configuration's, and a match in the matching exception list, tried first, cancels it. The virus
 * test runs before the suspicious one, and only the virus test can stop the mail.
 */
#include <string>
#include <vector>

#include "KSFiles.h"
#include "KSInternals.h"
#include "Utils.h"

namespace {

const std::string SuspiciousPrefix = "VarnoKestrane suspicious: ";

}  // namespace

// Without a Subject field the note becomes the whole subject; with a field but no values it
// becomes the only value.
void PutSubjectNote(IMail* Mail, const std::string& Note) {
  TRef<IHeader> header(Mail->GetHeader());
  TRef<IHeaderItem> item(header ? header->GetHeader("Subject") : nullptr);
  if (!item) {
    Mail->SetSubject(Note);
    return;
  }
  // The field's own values, not the decoded text: re-encoding that would re-label its character set,
  // and setting it whole would let decoded line breaks into the header.
  TRef<IStringList> current(item->GetValues());
  if (!current || current->GetCount() == 0) {
    item->SetValue(Note);
    return;
  }
  TRef<IStringList> values(current->CopyList());
  // The note goes in front of the first value only, so "Re: offer" becomes "VarnoKestrane
  // suspicious: Re: offer".
  values->SetStrings(0, Note + values->GetStrings(0));
  item->SetValues(values.Get());
}

TPluginSubject::TPluginSubject() : TPlugin("Subject", 1, 0) {}

bool TPluginSubject::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() == ftAttachment) return true;
  TRef<IMail> mail(Instance->GetMail());
  const std::string subject = mail->GetSubject();
  TRef<IConfig> config(Instance->GetConfig());
  TClfFile clf(Instance);
  clf.Load(ksrtl::JoinPath(Instance->GetVarnoKestranePath(), "VarnoKestrane.clf"));

  // The file's entries are tried before the configuration's.
  std::string found;
  auto findMatchingPattern = [&](IStringList* configList, IStringList* clfList) {
    TRef<IStringList> configured(configList);
    TRef<IStringList> joined = clf.NormalList(clfList);
    if (configured) joined->AddStrings(configured.Get());
    const int32_t count = joined->GetCount();
    for (int32_t i = 0; i < count; ++i) {
      std::string pattern = joined->GetStrings(i);
      if (MatchText(subject, pattern)) {
        found = std::move(pattern);
        return true;
      }
    }
    // Cleared on no match, so found only ever holds the pattern of the latest successful search.
    found.clear();
    return false;
  };

  if (config->GetBlockOnVirusSubjects() &&
      !findMatchingPattern(config->GetNoVirusSubjects(), clf.NoVirusSubjects.Get()) &&
      findMatchingPattern(config->GetVirusSubjects(), clf.VirusSubjects.Get())) {
    Instance->LogWarn(this, "Virus subject found \"" + found + "\" and marked as virus");
    Instance->SetGlobalData("VirusReason", "Virus subject found: " + found);
    return false;
  }

  if (config->GetWarnOnSuspiciousSubjects() &&
      !findMatchingPattern(config->GetNoSuspiciousSubjects(), clf.NoSuspiciousSubjects.Get()) &&
      findMatchingPattern(config->GetSuspiciousSubjects(), clf.SuspiciousSubjects.Get())) {
    // Searched anywhere in the subject as read at the start, so a mail checked again is not
    // prefixed twice.
    if (subject.find(SuspiciousPrefix) == std::string::npos) {
      PutSubjectNote(mail.Get(), SuspiciousPrefix);
      Instance->LogWarn(this, "Suspicious subject found and noted in subject");
    } else {
      Instance->LogWarn(this, "Suspicious subject found but was already noted in subject");
    }
  }

  Instance->LogOK(this, "passed");
  return true;
}
