// The install procedure. Its own texts are UTF-8 message identifiers, translated through the environment.
#include "InstallProcedure.h"

#include <cerrno>
#include <exception>
#include <initializer_list>
#include <set>

#include "KSFiles.h"
#include "KSFolderTree.h"
#include "KSGuiMessages.h"
#include "KSIniFile.h"
#include "KSProcess.h"
#include "KSRegistry.h"
#include "KSText.h"
#include "QDCompZLBPackage.h"

using namespace ksrtl;

namespace {

const char* const SCannotCreateTarget = N_("Der Zielordner \"%s\" kann nicht erstellt werden.");
const char* const STargetNotAbsolute = N_("Der Zielordner \"%s\" ist kein vollständiger Pfad.");
const char* const SBadFolderName =
    N_("Der Ordner \"%s\" kann nicht verwendet werden, weil sein Name ein Anführungszeichen oder einen "
       "Zeilenumbruch enthält.");
const char* const SUnsafePackage =
    N_("Das Package \"%s\" wird nicht verwendet, weil es oder sein Ordner auch von anderen Benutzern geändert "
       "werden kann.");
const char* const SConfiguring = N_("Konfigurieren...");
const char* const SManualConfiguration =
    N_("Aktivieren Sie in den Administrationsseiten des Varno Servers unter den allgemeinen Email-Einstellungen die "
       "Option \"E-Mails auf Viren scannen\" und ggf. auch \"Lokale und ausgehende E-Mails auf Viren scannen\". "
       "Danach tragen Sie als \"Kommandozeile des Virenscanners\" folgendes ein:");
const char* const SHostNotConfigured =
    N_("Die Einstellungen des Varno Servers in \"%s\" konnten nicht angepasst werden: %s");
const char* const SHostFolderInPlace = N_("an seiner Stelle steht ein Ordner.");
const char* const SHostReadOnly = N_("die Datei ist schreibgeschützt.");
const char* const SHostRefused = N_("die Konfigurationsbibliothek \"%s\" hat %s nicht geschrieben.");
const char* const SPackageUnusable = N_("Das Package \"%s\" kann nicht gelesen werden: %s");
const char* const SIncomplete = N_("Die Installation ist unvollständig.");
const char* const SNotInstalled = N_("Noch nicht installiert:");
const char* const SMoreNotInstalled = N_("und %s weitere");
const char* const SHostSettings = N_("die Einstellungen des Varno Servers in \"%s\"");
const char* const SLogFolderFailed = N_("Der Protokollordner \"%s\" kann nicht erstellt werden: %s.");

// So many lines of what is missing are listed; the rest are counted.
constexpr std::size_t MissingShown = 12;
const char* const SNoVirusScanner =
    N_("In VarnoKestrane ist noch kein Virenscanner eingetragen. Bis Sie im Konfigurationsprogramm auf der Seite "
       "\"Virenscanner\" einen eintragen, werden die E-Mails nicht auf Viren geprüft. Ist dort \"Intelli VirusScan\" "
       "eingeschaltet, prüft der \"Mail Virenscanner\" die Mail selbst, der 1. und 2. Virenscanner nur ihre Anhänge.");

const char* const ProductIni = "VarnoKestrane.ini";
const char* const HostIni = "Varno.ini";

// folder + '/' + name, also for the root and for an empty folder (both give "/name").
std::string Below(const std::string& folder, const std::string& name) {
  return (folder == "/" ? std::string() : WithoutTrailingDelimiter(folder)) + "/" + name;
}

// A quote breaks the host's quoted command line, a line break adds lines to the ini files.
bool UsableFolderName(const std::string& folder) { return folder.find_first_of("\"\r\n") == std::string::npos; }

// The scanner line names the program: a separator, the name, then its end (".exe" allowed).
bool NamesProgram(const std::string& lowerLine, const std::string& name) {
  for (std::size_t at = lowerLine.find(name); at != std::string::npos; at = lowerLine.find(name, at + 1)) {
    if (at == 0 || (lowerLine[at - 1] != '/' && lowerLine[at - 1] != '\\')) continue;
    std::size_t end = at + name.size();
    if (lowerLine.compare(end, 4, ".exe") == 0) end += 4;
    if (end == lowerLine.size() || lowerLine[end] == '"' || lowerLine[end] == ' ' || lowerLine[end] == '\t')
      return true;
  }
  return false;
}

// The host stores a flag digit and a comma before the command line.
std::string CommandOfScannerSetting(const std::string& setting) {
  std::size_t digits = 0;
  while (digits < setting.size() && setting[digits] >= '0' && setting[digits] <= '9') ++digits;
  if (digits > 0 && digits < setting.size() && setting[digits] == ',') return Trim(setting.substr(digits + 1));
  return Trim(setting);
}

class TDiscardStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t count) override {
    FPosition += count;
    if (FPosition > FSize) FSize = FPosition;
    return count;
  }
  int64_t Seek(int64_t offset, TSeekOrigin origin) override {
    const int64_t base = origin == soBeginning ? 0 : (origin == soCurrent ? FPosition : FSize);
    if (base + offset < 0) throw EStreamError("Invalid stream position");
    return FPosition = base + offset;
  }
  int64_t GetSize() override { return FSize; }
  void SetSize(int64_t size) override { FSize = size; }

 private:
  int64_t FPosition = 0;
  int64_t FSize = 0;
};

enum class TBranch : uint8_t { None, System, Program };

// Which folder an entry goes to, and its sub-folder there as the package stores it (its letter case kept,
// so "\Program\Plugins\" fills the product's "Plugins" folder).
TBranch BranchOf(const TFileInfo& entry, std::string& sub) {
  const std::string& path = entry.GetPath();
  const std::string probe = AnsiLowerCase(path) + "\\";
  if (StartsText("\\system\\", probe)) {
    sub = path.size() > 8 ? path.substr(8) : std::string();
    return TBranch::System;
  }
  if (StartsText("\\program\\", probe)) {
    sub = path.size() > 9 ? path.substr(9) : std::string();
    return TBranch::Program;
  }
  return TBranch::None;
}

}  // namespace

std::string ScannerCommandLine(const std::string& target) { return "\"" + target + "KSFastStart\" \"$FILE$\""; }

std::string WithoutTrailingDelimiter(const std::string& folder) {
  return folder.size() > 1 && folder.back() == PathDelim ? folder.substr(0, folder.size() - 1) : folder;
}

TInstallProcedure::TInstallProcedure(TInstallEnvironment environment) : FEnv(std::move(environment)) {
  if (!FEnv.HostLibrary) FEnv.HostLibrary = &ConfigDll();
}

std::string TInstallProcedure::Tr(const std::string& msgid) const {
  return FEnv.Translate ? FEnv.Translate(msgid) : msgid;
}

std::string TInstallProcedure::TrText(const std::string& text) const {
  return ksgui::TranslateMessage(
      text, [this](const std::string& msgid) { return Tr(msgid); }, PackageTexts());
}

std::string TInstallProcedure::Reason(int error) const {
  return ksgui::SystemReason(error, [this](const std::string& msgid) { return Tr(msgid); });
}

bool TInstallProcedure::ChoosePackageFile() {
  FPackageFile = FEnv.ProgramFile;
  const std::string beside = ChangeFileExt(FEnv.ProgramFile, ".zlp");
  if (!FileExists(beside)) return true;
  // Whoever could change it would choose what is unpacked, into the system folder as well.
  if (WritableByOthers(beside) || WritableByOthers(ExtractFileDir(beside))) {
    FEnv.ShowError(ksgui::FormatText(Tr(SUnsafePackage), {beside}));
    return false;
  }
  FPackageFile = beside;
  return true;
}

bool TInstallProcedure::Start() {
  if (!ChoosePackageFile()) return false;
  try {
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.Open(FPackageFile, false);
    package.Close();
  } catch (const std::exception& e) {
    // The message names the package where it does not already.
    const std::string message = TrText(e.what());
    FEnv.ShowError(message.find(FPackageFile) != std::string::npos
                       ? message
                       : ksgui::FormatText(Tr(SPackageUnusable), {FPackageFile, message}));
    return false;
  }

  HostFolder = WithoutTrailingDelimiter(FindVarnoFolder());
  TargetDir = Below(HostFolder.empty() ? GetProgramFilesDir() : HostFolder, "VarnoKestrane");
  FProposedTarget = TargetDir;
  SweepPartialFiles(TargetDir);
  WriteHostLibrary();
  CheckVarnoConfig();
  return true;
}

void TInstallProcedure::HostChosen(const std::string& folder) {
  const bool following = Trim(TargetDir) == FProposedTarget;
  HostFolder = folder;
  if (following) TargetDir = FProposedTarget = Below(HostFolder, "VarnoKestrane");
  CheckVarnoConfig();
}

// New files of installers that were stopped (killed, or the machine went down) before their files were
// complete; a folder that is not there yet holds none.
void TInstallProcedure::SweepPartialFiles(const std::string& target) const {
  try {
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.Open(FPackageFile, false);
    std::set<std::pair<std::string, std::string>> folders;
    for (int32_t i = 0; i < package.FileCount(); ++i) {
      std::string sub;
      const TBranch branch = BranchOf(package.Files(i), sub);
      if (branch != TBranch::None) folders.emplace(branch == TBranch::Program ? target : FEnv.SystemDir, sub);
    }
    package.Close();
    for (const auto& [root, sub] : folders) {
      TFolderTree tree;
      if (tree.OpenRoot(root, false) != TFolderOutcome::Opened) continue;
      tree.RemoveStaleFiles();
      const std::string local = StoredPathToLocal(sub);
      for (std::size_t from = 0; from < local.size();) {
        std::size_t end = local.find(PathDelim, from);
        if (end == std::string::npos) end = local.size();
        const std::string part = local.substr(from, end - from);
        from = end + 1;
        if (part.empty() || part == ".") continue;
        if (tree.Descend(part, false) != TFolderOutcome::Opened) break;
        tree.RemoveStaleFiles();
      }
    }
  } catch (const std::exception&) {
    // Nothing to sweep then: the start has shown whatever is wrong with the package.
  }
}

std::string TInstallProcedure::FindVarnoFolder() {
  try {
    TRegistry reg(FEnv.RegistryFile);
    if (!reg.OpenKeyReadOnly("\\SOFTWARE\\Varno Server")) return {};
    TStringList names;
    reg.GetKeyNames(names);
    int32_t bestMajor = 0, bestMinor = 0;
    std::string best;
    for (const auto& name : names) {
      const std::size_t dot = name.find('.');
      if (dot == std::string::npos) continue;
      const int32_t major = StrToIntDef(name.substr(0, dot), 0);
      const int32_t minor = StrToIntDef(name.substr(dot + 1), 0);
      if (major > bestMajor || (major == bestMajor && minor > bestMinor)) {
        bestMajor = major;
        bestMinor = minor;
        best = name;
      }
    }
    if (best.empty() || !reg.OpenKeyReadOnly("\\SOFTWARE\\Varno Server\\" + best)) return {};
    if (reg.GetDataType("ProgramPath") != rdString) return {};
    const std::string path = reg.ReadString("ProgramPath");
    return path.empty() ? path : IncludeTrailingPathDelimiter(path);
  } catch (const Exception& e) {
    FEnv.ShowError(TrText(e.GetMessage()));
    return {};
  }
}

std::string TInstallProcedure::GetProgramFilesDir() {
  try {
    TRegistry reg(FEnv.RegistryFile);
    if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion") && reg.ValueExists("ProgramFilesDir"))
      return reg.ReadString("ProgramFilesDir");
  } catch (const Exception& e) {
    FEnv.ShowError(TrText(e.GetMessage()));
  }
  return {};
}

void TInstallProcedure::WriteHostLibrary() {
  if (HostFolder.empty() || FEnv.EmbeddedHostLibrary.empty()) return;
  const std::string folder = Below(HostFolder, "DLL");
  const std::string library = JoinPath(folder, ConfigDllName);
  if (!DirectoryExists(folder) || FileExists(library)) return;
  try {
    // Never through a link planted in the library's place.
    TAtomicFile file(library, 0755, false);
    file.Write(FEnv.EmbeddedHostLibrary);
    file.Commit();
  } catch (const Exception&) {
    // Without the library the host is configured by hand: CheckVarnoConfig finds none.
  }
}

void TInstallProcedure::CheckVarnoConfig() {
  FOldScanner.clear();
  AutoConfigChecked = false;
  AutoConfigEnabled = false;
  // An empty field names no host; the root folder is never probed for one.
  if (HostFolder.empty()) {
    FVarnoIni.clear();
    return;
  }
  FVarnoIni = IncludeTrailingPathDelimiter(HostFolder) + HostIni;
  const std::string libraryFolder = IncludeTrailingPathDelimiter(HostFolder) + "DLL";
  if (!FileExists(FVarnoIni) && !FileExists(JoinPath(libraryFolder, ConfigDllName))) return;
  try {
    FEnv.HostLibrary->Load(libraryFolder);
    // A library that did not bind cannot change the settings: they are entered by hand.
    if (!FEnv.HostLibrary->GetBound()) return;
    FEnv.HostLibrary->GetConfigString(FVarnoIni, "VIRUSSCANNER", "UserScanner", FOldScanner);
    const std::string lower = AnsiLowerCase(FOldScanner);
    if (NamesProgram(lower, "brondil") || NamesProgram(lower, "brfaststart")) FOldScanner.clear();
    const bool entered = NamesProgram(lower, "ksfaststart") || NamesProgram(lower, "varnokestrane");
    // The product's own programs are never carried over as its scanner.
    if (entered) FOldScanner.clear();
    AutoConfigChecked = true;
    AutoConfigEnabled = !entered;
  } catch (...) {
    AutoConfigChecked = false;
    AutoConfigEnabled = false;
  }
}

bool TInstallProcedure::CanInstall() const {
  const std::string host = Trim(HostFolder);
  return !host.empty() && DirectoryExists(host);
}

// Also lists, in order and before the later steps, the files the install action is to write.
void TInstallProcedure::CheckPackage(TZLibPackage& package, const std::string& target) {
  TDiscardStream discard;
  std::vector<std::string> files;
  for (int32_t i = 0; i < package.FileCount(); ++i) {
    const TFileInfo& entry = package.Files(i);
    std::string sub;
    const TBranch branch = BranchOf(entry, sub);
    if (branch == TBranch::None) continue;
    const std::string folder = JoinPath(branch == TBranch::Program ? target : FEnv.SystemDir, StoredPathToLocal(sub));
    files.push_back(JoinPath(folder, entry.GetFileName()));
  }
  FPending.insert(FPending.begin(), files.begin(), files.end());
  for (int32_t i = 0; i < package.FileCount(); ++i) {
    const TFileInfo& entry = package.Files(i);
    std::string sub;
    if (BranchOf(entry, sub) == TBranch::None) continue;
    package.CheckExtractName(entry.GetStoredName(), sub);
    package.ExtractToStream(entry.GetStoredName(), discard);
  }
}

void TInstallProcedure::Unpack(const std::string& target) {
  // Every entry is checked first, so that a hostile or damaged package leaves the folders as they were.
  {
    TZLibPackage check;
    check.SetOpenReadOnly(true);
    check.SetExtractWithPaths(false);
    check.Open(FPackageFile, false);
    CheckPackage(check, target);
    check.Close();
  }

  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.SetExtractWithPaths(false);
  package.SetOnProgress([this](TZLibPackage&, const std::string& msg, int) {
    if (FEnv.Status) FEnv.Status(TrText(msg));
  });
  package.Open(FPackageFile, false);
  try {
    FProgressMax = package.FileCount() + 2;
    FProgress = 0;
    Step(0);
    for (int32_t i = 0; i < package.FileCount(); ++i) {
      const TFileInfo& entry = package.Files(i);
      const std::string& fileName = entry.GetFileName();
      std::string sub;
      switch (BranchOf(entry, sub)) {
        case TBranch::System: {
          // A shared file already there is never replaced.
          const std::string folder = JoinPath(FEnv.SystemDir, StoredPathToLocal(sub));
          if (!FileExists(JoinPath(folder, fileName))) package.ExtractFile(entry.GetStoredName(), FEnv.SystemDir, sub);
          Done();
          break;
        }
        case TBranch::Program: {
          package.ExtractFile(entry.GetStoredName(), target, sub);
          Done();
          const std::string folder = IncludeTrailingPathDelimiter(JoinPath(target, StoredPathToLocal(sub)));
          if (AnsiSameText(fileName, "Readme.txt") && FEnv.Open) FEnv.Open(folder + fileName);
          if (AnsiSameText(ExtractFileExt(fileName), ".so") && AnsiSameText(sub, "Plugins\\"))
            FPluginList.Add("Plugins\\" + fileName);
          break;
        }
        case TBranch::None:
          break;
      }
      Step(1);
    }
  } catch (...) {
    package.Close();
    throw;
  }
  package.Close();
}

void TInstallProcedure::Step(int32_t steps) {
  FProgress += steps;
  if (FEnv.Progress) FEnv.Progress(FProgress, FProgressMax);
}

// The settings the host's library did not write, empty when it wrote all four.
std::vector<std::string> TInstallProcedure::ConfigureHost(const std::string& target) {
  TVarnoConfBinding& host = *FEnv.HostLibrary;
  const std::string values[4][3] = {{"MAILPARAMETER", "VirusScanMail", "1"},
                                    {"MAILPARAMETER", "VirusScanner", "UserScanner"},
                                    {"MAILPARAMETER", "VirusScanOutMail", "1"},
                                    {"VIRUSSCANNER", "UserScanner", "0," + ScannerCommandLine(target)}};
  std::vector<std::string> refused;
  for (const auto& [section, key, value] : values)
    if (!host.SetConfigString(FVarnoIni, section, key, value)) refused.push_back("[" + section + "] " + key);
  return refused;
}

// Why the host's settings could not be adjusted: the file in the way, or the library's refusal.
std::string TInstallProcedure::HostFailure(const std::vector<std::string>& refused) const {
  std::string reason;
  TFileStatus st;
  if (GetFileStatus(FVarnoIni, st) && st.IsDirectory) {
    reason = Tr(SHostFolderInPlace);
  } else if (st.IsRegular && FileIsReadOnly(FVarnoIni)) {
    reason = Tr(SHostReadOnly);
  } else {
    std::string keys;
    for (const std::string& key : refused) keys += (keys.empty() ? "" : ", ") + key;
    reason = ksgui::FormatText(Tr(SHostRefused), {FEnv.HostLibrary->GetLibraryFile(), keys});
  }
  return ksgui::FormatText(Tr(SHostNotConfigured), {FVarnoIni, reason});
}

void TInstallProcedure::CreateLogFolder(const std::string& folder) {
  TFolderTree tree;
  if (tree.OpenRoot(folder, true) != TFolderOutcome::Opened)
    FLogFolderFailure = ksgui::FormatText(Tr(SLogFolderFailed), {folder, Reason(tree.Error())});
}

void TInstallProcedure::WriteProductIni(const std::string& target) {
  const std::string file = target + ProductIni;
  TMemIniFile ini(file);
  // The layout of an old version is replaced whole (by the new file, renamed over it).
  const bool oldLayout = !ini.ReadString("Common", "CheckIFrame", "").empty();
  TStringList text;
  if (FileExists(file) && !oldLayout) {
    TStringList plugins;
    ini.ReadSectionValues("Plugins", plugins);
    while (plugins.GetCount() > 0 && Trim(plugins.GetStrings(plugins.GetCount() - 1)).empty())
      plugins.Delete(plugins.GetCount() - 1);
    for (const auto& line : FPluginList)
      if (plugins.IndexOf(line) < 0) plugins.Add(line);
    ini.EraseSection("Plugins");
    ini.GetStrings(text);
    text.Add("");
    text.Add("[Plugins]");
    text.AddStrings(plugins);
  } else {
    // The engine writes no log into a folder that is not there.
    const std::string logFolder = IncludeTrailingPathDelimiter(HostFolder) + "Logfiles";
    CreateLogFolder(logFolder);
    text.Add("[Logging]");
    text.Add("LogFilePath=" + logFolder);
    // The host's previous scanner goes on checking mails and attachment files, now started by the product.
    const std::string scanner = CommandOfScannerSetting(FOldScanner);
    if (!scanner.empty()) {
      text.Add("[VirusScan]");
      text.Add("Command1=" + scanner);
      text.Add("MailScan=" + scanner);
    }
    // The plug-in libraries this package installed, and no other: an entered library that is missing
    // costs every check an error line.
    text.Add("[Plugins]");
    text.AddStrings(FPluginList);
  }
  text.SaveToFile(file);
}

std::string TInstallProcedure::FinalText(const std::string& target, bool manual, const std::string& hostFailure) {
  std::string text;
  const auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "\n\n") + part; };
  if (!hostFailure.empty()) add(hostFailure);
  if (manual) add(Tr(SManualConfiguration) + "\n\n" + ScannerCommandLine(target));
  if (!FLogFolderFailure.empty()) add(FLogFolderFailure);
  const TMemIniFile ini(target + ProductIni);
  const bool scanner = !ini.ReadString("VirusScan", "Command1", "").empty() ||
                       !ini.ReadString("VirusScan", "Command2", "").empty() ||
                       !ini.ReadString("VirusScan", "MailScan", "").empty();
  if (!scanner) add(Tr(SNoVirusScanner));
  return text;
}

std::string TInstallProcedure::IncompleteText(const std::string& cause) const {
  std::string text = Tr(SIncomplete) + "\n\n" + cause;
  if (FDone < FPending.size()) {
    text += "\n\n" + Tr(SNotInstalled);
    const std::size_t end = std::min(FPending.size(), FDone + MissingShown);
    for (std::size_t i = FDone; i < end; ++i) text += "\n" + FPending[i];
    if (end < FPending.size())
      text += "\n" + ksgui::FormatText(Tr(SMoreNotInstalled), {std::to_string(FPending.size() - end)});
  }
  return text;
}

TInstallResult TInstallProcedure::Install() {
  const std::string field = Trim(TargetDir);
  for (const std::string& folder : {field, HostFolder}) {
    if (UsableFolderName(folder)) continue;
    FEnv.ShowError(ksgui::FormatText(Tr(SBadFolderName), {folder}));
    return TInstallResult::NotStarted;
  }
  if (!IsAbsolutePath(field)) {
    FEnv.ShowError(ksgui::FormatText(Tr(STargetNotAbsolute), {field}));
    return TInstallResult::NotStarted;
  }
  {
    TFolderTree created;
    if (created.OpenRoot(field, true) != TFolderOutcome::Opened) {
      FEnv.ShowError(ksgui::FormatText(Tr(SCannotCreateTarget), {field}) + " " + Reason(created.Error()) + ".");
      return TInstallResult::NotStarted;
    }
  }
  const std::string target = IncludeTrailingPathDelimiter(field);
  if (FEnv.Busy) FEnv.Busy(true);
  std::string failure;
  FPending.clear();
  FDone = 0;
  FLogFolderFailure.clear();
  const bool configureHost = AutoConfigChecked && AutoConfigEnabled;
  if (configureHost) FPending.push_back(ksgui::FormatText(Tr(SHostSettings), {FVarnoIni}));
  FPending.push_back(target + ProductIni);
  try {
    FPluginList.Clear();
    Unpack(target);
    if (FEnv.Status) FEnv.Status(Tr(SConfiguring));
    bool manual = !AutoConfigChecked;
    std::string hostFailure;
    if (configureHost) {
      const std::vector<std::string> refused = ConfigureHost(target);
      if (!refused.empty()) {
        hostFailure = HostFailure(refused);
        AutoConfigChecked = false;
        AutoConfigEnabled = false;
        manual = true;
      }
      Done();
      Step(2);
    }
    WriteProductIni(target);
    Done();
    DeleteFile(target + "Selfrenew.ini");
    DeleteFile(target + "ASmtpCheck.ini");
    const std::string text = FinalText(target, manual, hostFailure);
    if (!text.empty()) FEnv.ShowInfo(text);
  } catch (const std::exception& e) {
    failure = TrText(e.what());
  } catch (...) {
    failure = Tr(ksgui::UnknownErrorText);
  }
  if (FEnv.Busy) FEnv.Busy(false);
  if (failure.empty()) {
    if (FEnv.Open) FEnv.Open(target + "VarnoKestraneConfig");
    if (FEnv.Finished) FEnv.Finished();
    return TInstallResult::Complete;
  }
  // An installation that ended early starts nothing: the configuration program would open over the box
  // and write a configuration of its own defaults (no log folder), which a rerun would then keep. The box
  // stands over the window, which closes once it is read.
  FEnv.ShowError(IncompleteText(failure));
  if (FEnv.Finished) FEnv.Finished();
  return TInstallResult::Incomplete;
}
