// The virus scanners: up to two general scanners and one for whole mails, each judged by its exit code.
// A scanner that gives no exit code (not started, past its time, ended by a signal) counts as a finding,
// so a broken scanner setup blocks mail instead of passing it.
#include "KSFiles.h"
#include "KSInternals.h"
#include "Utils.h"

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

// One scanner for the check of Instance; true when it found nothing.
bool RunVirusScanner(IVarnoKestraneInstance* instance, IPlugin* plugin, IConfig* config, const std::string& command,
                     const std::string& title, const std::string& exitCodes) {
  if (command.empty()) return true;
  const TScannerRun scan = RunScannerProgram(instance, plugin, config, command, title);
  const TExecuteResult& run = scan.Run;

  if (run.Process.Outcome == ksrtl::TProcessOutcome::NotStarted) {
    const std::string text = run.ErrorText() + " [" + scan.Command + "]";
    instance->LogError(plugin, text);
    instance->SetGlobalData("VirusReason", "Could not execute virus scanner: " + text);
    return false;
  }
  if (!run.Completed()) {
    const std::string text = title + ": " + run.ErrorText() + " [" + scan.Command + "]";
    instance->LogError(plugin, text);
    instance->SetGlobalData("VirusReason", "Virus scanner failed: " + text);
    return false;
  }

  const int32_t code = static_cast<int32_t>(run.ExitCode);
  const bool clean = !IsFindingExitCode(code, exitCodes);
  if (clean)
    instance->LogOK(plugin, title + ": no virus found");
  else
    instance->VirusReason(plugin, title + ": Virus found (ExitCode: " + std::to_string(code) + ")");
  instance->LogDebug(plugin, title + ": ExitCode: " + std::to_string(code));
  return clean;
}

}  // namespace

TScannerRun RunScannerProgram(IVarnoKestraneInstance* Instance, IPlugin* Plugin, IConfig* Config, std::string Command,
                              const std::string& Title) {
  std::string workDir;
  // In the folder of the checked file, unlike the programs of the program lists.
  if (RemoveCmdToken(Command, "$chdir$")) {
    TRef<IArguments> arguments(Instance->GetArguments());
    workDir = ksrtl::ExtractFilePath(arguments->GetFilename());
  }
  const std::optional<std::string> checkFile = CheckFileOf(Instance);
  Instance->LogDebug(Plugin, Title + ": " + CmdMacrosToCmd(Command, checkFile));
  TExecuteResult run = ExecuteProcessEx(Command, Config->GetMaxExecWaitTime(), workDir, checkFile);
  return {std::move(run), std::move(Command)};
}

bool IsFindingExitCode(int32_t ExitCode, const std::string& ExitCodes) {
  try {
    if (!ExitCodes.empty()) return IsInNumberList(ExitCode, ExitCodes);
  } catch (const Exception&) {
    // An invalid list: only 0 is clean.
  }
  return ExitCode != 0;
}

bool AnyVirusScannerConfigured(IConfig* Config) {
  return !Config->GetVirusScan().empty() || !Config->GetVirusScan2().empty() || !Config->GetMailVirusScan().empty();
}

TPluginVirusScan::TPluginVirusScan() : TPlugin("VirusScan", 1, 0) {}

bool TPluginVirusScan::DoExecute(IVarnoKestraneInstance* Instance) {
  TRef<IConfig> config(Instance->GetConfig());
  if (!AnyVirusScannerConfigured(config.Get())) {
    Instance->LogDebug(this, "No VirusScanner available");
    return true;
  }
  const bool isMail = Instance->GetFileType() != ftAttachment;

  // With IntelliVirusScan a mail goes to the mail scanner only.
  if (!(config->GetIntelliVirusScan() && isMail)) {
    TRef<IArguments> arguments(Instance->GetArguments());
    const std::string ext = arguments->GetFileExt();
    const TScanOnlyExtensions only = config->GetScanOnlyExtensions();
    if (only == soeExt && TRef<IStringList>(config->GetVirusScanFileExts())->IndexOf(ext) < 0) {
      Instance->LogOK(this, "passed (extension is " + Quote(ext) + " not in the list)");
      return true;
    }
    if (only == soeNotExt && TRef<IStringList>(config->GetNoVirusScanFileExts())->IndexOf(ext) >= 0) {
      Instance->LogOK(this, "passed (extension " + Quote(ext) + " is not scanned)");
      return true;
    }
    if (!RunVirusScanner(Instance, this, config.Get(), config->GetVirusScan(), "Virus Scan 1",
                         config->GetVirusScanExitCode()))
      return false;
    if (!RunVirusScanner(Instance, this, config.Get(), config->GetVirusScan2(), "Virus Scan 2",
                         config->GetVirusScan2ExitCode()))
      return false;
  }
  if (isMail && !RunVirusScanner(Instance, this, config.Get(), config->GetMailVirusScan(), "Mail Virus Scan",
                                 config->GetMailVirusScanExitCode()))
    return false;

  Instance->LogOK(this, "passed");
  return true;
}
