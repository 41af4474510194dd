// The installer's procedure without its window: finding the host server through the registry, proposing
// the product folder, deciding the host auto-configuration, and the install action itself (unpacking the
// package, the host's settings, the product's first configuration, starting the configuration program).
// The window only wires its controls to it; everything it shows or starts goes through the environment.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KSStringList.h"
#include "QDCompZLBPackage.h"
#include "VarnoConfExMini.h"

struct TInstallEnvironment {
  std::string ProgramFile;   // the program whose appended package is read (or the ".zlp" beside it)
  std::string RegistryFile;  // the registry stand-in
  std::string SystemDir;     // shared run-time files
  TVarnoConfBinding* HostLibrary = nullptr;
  std::string EmbeddedHostLibrary;  // the bytes written into a host's "DLL" folder that has none

  std::function<std::string(const std::string&)> Translate;  // UTF-8 msgid to the shown text
  std::function<void(const std::string&)> Open;              // the shell's "open"
  std::function<void(const std::string&)> ShowError;
  std::function<void(const std::string&)> ShowInfo;
  std::function<void(const std::string&)> Status;  // the status line while installing
  std::function<void(int32_t position, int32_t max)> Progress;
  std::function<void(bool busy)> Busy;  // the window disabled (and refusing to close)
  std::function<void()> Finished;       // the window closes, which ends the installer
};

enum class TInstallResult : uint8_t {
  NotStarted,  // stopped before anything was done: the message was shown, the window stays
  Complete,
  Incomplete  // ended early by an error: the final text said what is missing
};

class TInstallProcedure {
 public:
  explicit TInstallProcedure(TInstallEnvironment environment);

  // Start-up after the window translated itself: the package chosen and probed (false, with the error
  // shown, when it cannot be used: the window is then never shown), host and target proposed, the host
  // library written where it is missing, the auto-configuration decided.
  bool Start();

  // The newest host server's folder, with a trailing '/', or empty.
  std::string FindVarnoFolder();
  // The programs folder of the registry, or empty (a registry error is shown).
  std::string GetProgramFilesDir();
  // Decides the auto-configuration box from the host folder's "Varno.ini" and library.
  void CheckVarnoConfig();
  // A host folder was chosen: the target follows it while it is still the proposed one, then the
  // auto-configuration is decided again.
  void HostChosen(const std::string& folder);
  // The install action is enabled.
  bool CanInstall() const;
  // The install action. A complete installation starts the configuration program and calls Finished; an
  // error on the way ends it early: the error box says that it is incomplete, why, and what is missing,
  // nothing is started, and Finished is called once the box was shown.
  TInstallResult Install();
  void WriteProductIni(const std::string& target);

  // What the window shows and edits.
  std::string HostFolder;
  std::string TargetDir;
  bool AutoConfigChecked = false;
  bool AutoConfigEnabled = false;

  const std::string& GetVarnoIni() const noexcept { return FVarnoIni; }
  const std::string& GetOldScanner() const noexcept { return FOldScanner; }
  const std::string& GetPackageFile() const noexcept { return FPackageFile; }
  const ksrtl::TStringList& GetPluginList() const noexcept { return FPluginList; }

 private:
  std::string Tr(const std::string& msgid) const;
  // A text that may be one of the package component's, formatted with a name: translated as its format.
  std::string TrText(const std::string& text) const;
  // The system's reason for an error, in the window's language where the catalogue knows it.
  std::string Reason(int error) const;
  void SweepPartialFiles(const std::string& target) const;
  std::string IncompleteText(const std::string& cause) const;
  void CreateLogFolder(const std::string& folder);
  bool ChoosePackageFile();
  void WriteHostLibrary();
  void CheckPackage(TZLibPackage& package, const std::string& target);
  void Unpack(const std::string& target);
  void Done() { ++FDone; }
  std::vector<std::string> ConfigureHost(const std::string& target);
  std::string FinalText(const std::string& target, bool manual, const std::string& hostFailure);
  std::string HostFailure(const std::vector<std::string>& refused) const;
  void Step(int32_t steps);

  TInstallEnvironment FEnv;
  std::string FVarnoIni;
  std::string FOldScanner;
  std::string FPackageFile;
  ksrtl::TStringList FPluginList;
  std::string FProposedTarget;
  // What the install action is to do, one line each (files, the host's settings, the configuration), and
  // how many of them are done.
  std::vector<std::string> FPending;
  std::size_t FDone = 0;
  std::string FLogFolderFailure;
  int32_t FProgress = 0;
  int32_t FProgressMax = 100;
};

// The command that the host server runs for each file: "<target>KSFastStart" "$FILE$", target ending in '/'.
std::string ScannerCommandLine(const std::string& target);
// One trailing separator removed, as the folder fields hold folders; the root stays "/".
std::string WithoutTrailingDelimiter(const std::string& folder);
