// The virus scanners: up to two general scanners and one for whole mails, each judged by its exit code.
// A scanner that gives no exit code (not started, past its time, ended by a signal) counts as a finding,
// so a broken scanner setup blocks mail instead of passing it.
#include "KSInternals.h"

namespace {

std::string Quote(const std::string& s) { return "\"" + s + "\""; }

}  // namespace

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
    if (!RunScanner(Instance, this, config.Get(), config->GetVirusScan(), "Virus Scan 1",
                    config->GetVirusScanExitCode(), VirusScannerKind))
      return false;
    if (!RunScanner(Instance, this, config.Get(), config->GetVirusScan2(), "Virus Scan 2",
                    config->GetVirusScan2ExitCode(), VirusScannerKind))
      return false;
  }
  if (isMail && !RunScanner(Instance, this, config.Get(), config->GetMailVirusScan(), "Mail Virus Scan",
                            config->GetMailVirusScanExitCode(), VirusScannerKind))
    return false;

  Instance->LogOK(this, "passed");
  return true;
}
