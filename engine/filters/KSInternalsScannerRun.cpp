// One run of a virus scanner or spam filter for a check, judged by its exit code: both filters start,
// judge and log their programs here and differ only in their words and in whether a result becomes the
// check's "VirusReason". A program that gives no exit code (not started, past its time, ended by a signal)
// is a finding, so a broken setup holds mail back instead of passing it unchecked.
#include "KSFiles.h"
#include "KSInternals.h"
#include "Utils.h"

namespace {

// Whether the exit code is a finding by the exit-code list; an empty or invalid list makes every code
// but 0 one.
bool IsFindingExitCode(int32_t exitCode, const std::string& exitCodes) {
  try {
    if (!exitCodes.empty()) return IsInNumberList(exitCode, exitCodes);
  } catch (const Exception&) {
    // An invalid list: only 0 is clean.
  }
  return exitCode != 0;
}

// A failure's line, and the check's "VirusReason" when the kind keeps one.
void ReportFailure(IVarnoKestraneInstance* instance, IPlugin* plugin, const TScannerKind& kind, const char* reason,
                   const std::string& text) {
  instance->LogError(plugin, text);
  if (kind.KeepsReason) instance->SetGlobalData("VirusReason", reason + text);
}

}  // namespace

const TScannerKind VirusScannerKind = {
    "Virus found", "no virus found", true, "Could not execute virus scanner: ", "Virus scanner failed: ", false};
const TScannerKind SpamFilterKind = {"Spam found", "no spam found", false, "", "", true};

bool RunScanner(IVarnoKestraneInstance* Instance, IPlugin* Plugin, IConfig* Config, std::string Command,
                const std::string& Title, const std::string& ExitCodes, const TScannerKind& Kind) {
  if (Command.empty()) return true;
  std::string workDir;
  // In the folder of the checked file, unlike the programs of the program lists.
  if (RemoveCmdToken(Command, "$chdir$")) {
    TRef<IArguments> arguments(Instance->GetArguments());
    workDir = ksrtl::ExtractFilePath(arguments->GetFilename());
  }
  const std::optional<std::string> checkFile = CheckFileOf(Instance);
  Instance->LogDebug(Plugin, Title + ": " + CmdMacrosToCmd(Command, checkFile));
  const TExecuteResult run = ExecuteProcessEx(Command, Config->GetMaxExecWaitTime(), workDir, checkFile);

  // The command as configured, without "$chdir$" and before its macros are replaced.
  const std::string failure = run.ErrorText() + " [" + Command + "]";
  if (run.Process.Outcome == ksrtl::TProcessOutcome::NotStarted) {
    ReportFailure(Instance, Plugin, Kind, Kind.NotStartedReason,
                  Kind.TitleWhenNotStarted ? Title + ": " + failure : failure);
    return false;
  }
  if (!run.Completed()) {
    ReportFailure(Instance, Plugin, Kind, Kind.FailedReason, Title + ": " + failure);
    return false;
  }

  const int32_t code = static_cast<int32_t>(run.ExitCode);
  const bool clean = !IsFindingExitCode(code, ExitCodes);
  if (clean) {
    Instance->LogOK(Plugin, Title + ": " + Kind.NothingFound);
  } else {
    const std::string text = Title + ": " + Kind.Found + " (ExitCode: " + std::to_string(code) + ")";
    if (Kind.KeepsReason)
      Instance->VirusReason(Plugin, text);
    else
      Instance->LogWarn(Plugin, text);
  }
  Instance->LogDebug(Plugin, Title + ": ExitCode: " + std::to_string(code));
  return clean;
}
