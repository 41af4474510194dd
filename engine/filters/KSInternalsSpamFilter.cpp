// The spam filters: up to two outside programs judged by their exit codes, for top-level incoming mails
// only. Spam goes to the spam mailbox, its recipients kept in two added fields; without a mailbox it is
// blocked. A filter that gives no exit code (not started, past its time, ended by a signal) counts as a
// finding, so a broken filter setup holds mail back instead of delivering it unchecked.
#include "KSInternals.h"

namespace {

// One spam filter for the check of Instance; true when it found no spam.
bool RunSpamFilter(IVarnoKestraneInstance* instance, IPlugin* plugin, IConfig* config, const std::string& command,
                   const std::string& title, const std::string& exitCodes) {
  if (command.empty()) return true;
  const TScannerRun scan = RunScannerProgram(instance, plugin, config, command, title);
  const TExecuteResult& run = scan.Run;

  if (run.Process.Outcome == ksrtl::TProcessOutcome::NotStarted) {
    instance->LogError(plugin, run.ErrorText() + " [" + scan.Command + "]");
    return false;
  }
  if (!run.Completed()) {
    instance->LogError(plugin, title + ": " + run.ErrorText() + " [" + scan.Command + "]");
    return false;
  }

  const int32_t code = static_cast<int32_t>(run.ExitCode);
  const bool clean = !IsFindingExitCode(code, exitCodes);
  if (clean)
    instance->LogOK(plugin, title + ": no spam found");
  else
    instance->LogWarn(plugin, title + ": Spam found (ExitCode: " + std::to_string(code) + ")");
  instance->LogDebug(plugin, title + ": ExitCode: " + std::to_string(code));
  return clean;
}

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

  if (!RunSpamFilter(Instance, this, config.Get(), first, "SpamFilter 1", config->GetSpamFilterExitCode()))
    return RedirectSpam(Instance, this, config.Get());
  if (!RunSpamFilter(Instance, this, config.Get(), second, "SpamFilter 2", config->GetSpamFilter2ExitCode()))
    return RedirectSpam(Instance, this, config.Get());
  Instance->LogOK(this, "passed");
  return true;
}
