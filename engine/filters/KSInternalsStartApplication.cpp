// Starting the administrator's own programs for a check: the program lists and the alarm action. The
// configured line is a template: control tokens count only where the administrator wrote them, and each
// macro value (much of it the sender's text) is one argument that nothing scans again. The program part
// takes no macro, so no mail can choose what runs. The result is only reported; it never blocks a mail.
#include <cerrno>
#include <optional>

#include "KSFiles.h"
#include "KSHandoverFile.h"
#include "KSInternals.h"
#include "KSText.h"
#include "Utils.h"

namespace {

constexpr int32_t StillActive = 259;

bool HasToken(const std::string& commandLine, std::string_view token) {
  return ksrtl::AnsiPosText(token, commandLine) != 0;
}

// "$chdir$": the folder of the configured program; none (the current folder) for a bare name.
std::string ProgramFolder(const std::string& commandLine) {
  const std::string program = ksrtl::StoredPathToLocal(ExtractCmdFileName(commandLine));
  if (program.find('/') == std::string::npos) return std::string();
  return ksrtl::ExtractFileDir(ksrtl::ResolvePath(program, ksrtl::GetProductDir()));
}

// A text from the mail stays inside the quotes the administrator put around its macro.
std::string WithoutQuotes(const std::string& text) { return DelChars(text, "\""); }

std::string AttachmentFileNames(IMail* mail) {
  std::string names;
  const int32_t count = mail->GetAttachmentCount();
  for (int32_t i = 0; i < count; ++i) {
    TRef<IMailAttachment> attachment(mail->GetAttachments(i));
    if (!names.empty()) names += ' ';
    names += "\"" + WithoutQuotes(attachment ? attachment->GetFileName() : std::string()) + "\"";
  }
  return names;
}

std::string FirstRecipient(IMail* mail) {
  TRef<IStringList> to(mail->GetToList());
  if (!to || to->GetCount() == 0) return std::string();
  return WithoutQuotes(mail->ExtractEmailAddress(to->GetStrings(0)));
}

}  // namespace

void LogLastError(IVarnoKestraneInstance* Instance, IPlugin* Plugin) {
  const int code = errno;
  if (code != 0) Instance->LogError(Plugin, "Execute error: " + ksrtl::SysErrorMessage(code));
}

void LogLastError(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& Command) {
  const int code = errno;
  if (code != 0) Instance->LogError(Plugin, "Execute error: " + ksrtl::SysErrorMessage(code) + " [" + Command + "]");
}

int32_t StartApplication(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& CommandLine) {
  TRef<IMail> mail(Instance->GetMail());
  if (!mail) return 0;

  ksrtl::TSpawnOptions options;
  options.EndGroupOnTimeout = false;  // a program past the wait runs on
  if (HasToken(CommandLine, "$chdir$")) options.WorkDir = ProgramFolder(CommandLine);
  options.Wait = !HasToken(CommandLine, "$nowait$");
  // "$hide$": there are no windows to hide.
  if (HasToken(CommandLine, "$savemail$")) mail->Save();
  const bool isMail = Instance->GetFileType() != ftAttachment;
  if (HasToken(CommandLine, "$onlymail$") && !isMail) return -1;
  if (HasToken(CommandLine, "$onlyattachment$") && isMail) return -1;

  std::string line = CommandLine;
  for (const char* token : {"$onlyattachment$", "$onlymail$", "$savemail$", "$nowait$", "$hide$", "$chdir$"})
    RemoveCmdToken(line, token);
  line = ksrtl::Trim(line);

  const std::optional<std::string> checkFile = CheckFileOf(Instance);
  std::string file = checkFile.value_or(std::string());
  TCmdParts parts = ScanCmdMacros(ExtractCmdArguments(line), &file, checkFile ? StartAppMacroValue : nullptr);
  // Each value is taken from the mail only when its macro is there.
  auto put = [&parts](std::string_view macro, bool all, auto value) {
    if (HasCmdMacro(parts, macro)) ReplaceCmdMacro(parts, macro, value(), all);
  };
  put("$mailfile$", true, [&] { return mail->GetMailFileName(); });
  // A subject file of this start's own, so that parallel checks never share or remove each other's.
  std::optional<ksrtl::THandoverFile> subject;
  if (HasCmdMacro(parts, "$subject$")) {
    subject.emplace("VarnoKestrane", ".sbj", mail->GetSubject());
    ReplaceCmdMacro(parts, "$subject$", subject->GetFileName(), false);
  }
  put("$sender$", true, [&] { return WithoutQuotes(mail->ExtractEmailAddress(mail->GetFrom())); });
  put("$recipient$", true, [&] { return FirstRecipient(mail.Get()); });
  put("$attachmentcount$", true, [&] { return ksrtl::IntToStr(mail->GetAttachmentCount()); });
  put("$attachmentfilenames$", false, [&] { return AttachmentFileNames(mail.Get()); });

  std::vector<std::string> arguments = {ExtractCmdFileName(line)};
  std::erase(arguments.front(), '\0');
  for (std::string& argument : SplitCmdParts(parts)) arguments.push_back(std::move(argument));
  // 0 waits without limit; so does a negative time, as an unsigned count of milliseconds would.
  TRef<IConfig> config(Instance->GetConfig());
  const int32_t wait = config ? config->GetMaxExecWaitTime() : 0;
  options.TimeoutMs = wait > 0 ? int64_t(wait) * 1000 : 0;

  const TExecuteResult run = StartProgram(std::move(arguments), options);
  switch (run.Process.Outcome) {
    case ksrtl::TProcessOutcome::NotStarted:
      errno = run.Process.Error;
      // The line as configured, without its control tokens and before its macros: with five lists and
      // an alarm action the administrator must see which one failed, and no mail text comes into it.
      LogLastError(Instance, Plugin, line);
      return -1;
    case ksrtl::TProcessOutcome::Exited:
      return run.Process.ExitCode;
    case ksrtl::TProcessOutcome::Running:
    case ksrtl::TProcessOutcome::TimedOut:
      // The program still runs and may not have read its subject file yet: the file is its own now.
      if (subject) subject->HandTo(run.Process.Pid);
      return run.Process.Outcome == ksrtl::TProcessOutcome::Running ? -1 : StillActive;
    default:
      // Ended by a signal, or its status was lost: no exit code to read.
      return -1;
  }
}
