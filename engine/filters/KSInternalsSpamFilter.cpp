// The spam filters: up to two outside programs judged by their exit codes, for top-level incoming mails
// only. Spam goes to the spam mailbox, its recipients kept in two added fields; without a mailbox it is
// blocked. A filter that gives no exit code (not started, past its time, ended by a signal) counts as a
// finding, so a broken filter setup holds mail back instead of delivering it unchecked.
#include "KSInternals.h"

namespace {

// The verdict for a spam finding: true when the mail was turned to the spam mailbox (the check then
// writes it back), false when there is none and the mail is blocked.
bool RedirectSpam(IVarnoKestraneInstance* instance, IPlugin* plugin, IConfig* config) {
  instance->LogWarn(plugin, "Spam detected");
  // Not trimmed: only an empty value means no mailbox.
  const std::string mailbox = config->GetSpamFilterMailAddress();
  if (mailbox.empty()) return false;

  TRef<IMail> mail(instance->GetMail());
  TRef<IHeader> header(mail->GetHeader());
  const std::string to = header->GetHeaderStr("To");
  const std::string cc = header->GetHeaderStr("Cc");
  // Appended even where the sender wrote such fields, and with an empty text.
  const TRef<IHeaderItem> spamTo(header->Add("X-Spam-To", to));
  const TRef<IHeaderItem> spamCc(header->Add("X-Spam-Cc", cc));
  mail->SetTo(mailbox);
  mail->SetCc(std::string());
  return true;
}

}  // namespace

TPluginSpamFilter::TPluginSpamFilter() : TPlugin("SpamFilter", 1, 0) {}

bool TPluginSpamFilter::DoExecute(IVarnoKestraneInstance* Instance) {
  if (Instance->GetFileType() != ftInMail) return true;
  // A nested check is part of a mail that is filtered as a whole.
  TRef<IVarnoKestraneApp> app(Instance->GetApp());
  if (app && app->GetInstanceCount() > 1) return true;
  TRef<IConfig> config(Instance->GetConfig());
  const std::string first = config->GetSpamFilter();
  const std::string second = config->GetSpamFilter2();
  if (first.empty() && second.empty()) return true;

  if (!RunScanner(Instance, this, config.Get(), first, "SpamFilter 1", config->GetSpamFilterExitCode(), SpamFilterKind))
    return RedirectSpam(Instance, this, config.Get());
  if (!RunScanner(Instance, this, config.Get(), second, "SpamFilter 2", config->GetSpamFilter2ExitCode(),
                  SpamFilterKind))
    return RedirectSpam(Instance, this, config.Get());
  Instance->LogOK(this, "passed");
  return true;
}
