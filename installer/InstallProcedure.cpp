// The install procedure. Its own texts are UTF-8 message identifiers, translated through the environment.
#include "InstallProcedure.h"

#include <exception>

#include "KSFiles.h"
#include "KSIniFile.h"
#include "KSRegistry.h"
#include "KSText.h"
#include "QDCompZLBPackage.h"

using namespace ksrtl;

namespace {

const char* const SCannotCreateTarget = "Der Zielordner \"%s\" kann nicht erstellt werden.";
const char* const STargetNotAbsolute = "Der Zielordner \"%s\" ist kein vollständiger Pfad.";
const char* const SBadFolderName =
    "Der Ordner \"%s\" kann nicht verwendet werden, weil sein Name ein Anführungszeichen oder einen "
    "Zeilenumbruch enthält.";
const char* const SUnsafePackage =
    "Das Package \"%s\" wird nicht verwendet, weil es oder sein Ordner auch von anderen Benutzern geändert "
    "werden kann.";
const char* const SConfiguring = "Konfigurieren...";
const char* const SManualConfiguration =
    "Aktivieren Sie in den Administrationsseiten des Varno Servers unter den allgemeinen Email-Einstellungen die "
    "Option \"E-Mails auf Viren scannen\" und ggf. auch \"Lokale und ausgehende E-Mails auf Viren scannen\". "
    "Danach tragen Sie als \"Kommandozeile des Virenscanners\" folgendes ein:";
const char* const SHostNotConfigured = "Die Einstellungen des Varno Servers konnten nicht angepasst werden.";
const char* const SNoVirusScanner =
    "In VarnoKestrane ist noch kein Virenscanner eingetragen. Bis Sie im Konfigurationsprogramm auf der Seite "
    "\"Virenscanner\" einen eintragen, werden die E-Mails nicht auf Viren geprüft.";

const char* const ProductIni = "VarnoKestrane.ini";
const char* const HostIni = "Varno.ini";

std::string Format(const std::string& text, const std::string& arg) {
  const std::size_t at = text.find("%s");
  return at == std::string::npos ? text : text.substr(0, at) + arg + text.substr(at + 2);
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
  return !folder.empty() && folder.back() == PathDelim ? folder.substr(0, folder.size() - 1) : folder;
}

TInstallProcedure::TInstallProcedure(TInstallEnvironment environment) : FEnv(std::move(environment)) {
  if (!FEnv.HostLibrary) FEnv.HostLibrary = &ConfigDll();
}

std::string TInstallProcedure::Tr(const std::string& msgid) const {
  return FEnv.Translate ? FEnv.Translate(msgid) : msgid;
}

bool TInstallProcedure::ChoosePackageFile() {
  FPackageFile = FEnv.ProgramFile;
  const std::string beside = ChangeFileExt(FEnv.ProgramFile, ".zlp");
  if (!FileExists(beside)) return true;
  // Whoever could change it would choose what is unpacked, into the system folder as well.
  if (WritableByOthers(beside) || WritableByOthers(ExtractFileDir(beside))) {
    FEnv.ShowError(Format(Tr(SUnsafePackage), beside));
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
  } catch (const Exception& e) {
    FEnv.ShowError(Tr(e.GetMessage()));
    return false;
  } catch (const std::exception& e) {
    FEnv.ShowError(e.what());
    return false;
  }

  HostFolder = WithoutTrailingDelimiter(FindVarnoFolder());
  if (!HostFolder.empty())
    TargetDir = HostFolder + "/VarnoKestrane";
  else
    TargetDir = WithoutTrailingDelimiter(GetProgramFilesDir()) + "/VarnoKestrane";
  WriteHostLibrary();
  CheckVarnoConfig();
  return true;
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
    FEnv.ShowError(e.GetMessage());
    return {};
  }
}

std::string TInstallProcedure::GetProgramFilesDir() {
  try {
    TRegistry reg(FEnv.RegistryFile);
    if (reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion") && reg.ValueExists("ProgramFilesDir"))
      return reg.ReadString("ProgramFilesDir");
  } catch (const Exception& e) {
    FEnv.ShowError(e.GetMessage());
  }
  return {};
}

void TInstallProcedure::WriteHostLibrary() {
  if (HostFolder.empty() || FEnv.EmbeddedHostLibrary.empty()) return;
  const std::string folder = HostFolder + "/DLL";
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

void TInstallProcedure::CheckPackage(TZLibPackage& package) {
  TDiscardStream discard;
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
    CheckPackage(check);
    check.Close();
  }

  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.SetExtractWithPaths(false);
  package.SetOnProgress([this](TZLibPackage&, const std::string& msg, int) {
    if (FEnv.Status) FEnv.Status(msg);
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
          break;
        }
        case TBranch::Program: {
          package.ExtractFile(entry.GetStoredName(), target, sub);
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

bool TInstallProcedure::ConfigureHost(const std::string& target) {
  TVarnoConfBinding& host = *FEnv.HostLibrary;
  bool written = host.SetConfigString(FVarnoIni, "MAILPARAMETER", "VirusScanMail", "1");
  written = host.SetConfigString(FVarnoIni, "MAILPARAMETER", "VirusScanner", "UserScanner") && written;
  written = host.SetConfigString(FVarnoIni, "MAILPARAMETER", "VirusScanOutMail", "1") && written;
  written =
      host.SetConfigString(FVarnoIni, "VIRUSSCANNER", "UserScanner", "0," + ScannerCommandLine(target)) && written;
  return written;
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
    text.Add("[Logging]");
    text.Add("LogFilePath=" + IncludeTrailingPathDelimiter(HostFolder) + "Logfiles");
    // The host's previous scanner goes on checking mails and attachment files, now started by the product.
    const std::string scanner = CommandOfScannerSetting(FOldScanner);
    if (!scanner.empty()) {
      text.Add("[VirusScan]");
      text.Add("Command1=" + scanner);
      text.Add("MailScan=" + scanner);
    }
    text.Add("[Plugins]");
    text.Add("Plugins\\Denyfeed.so");
  }
  text.SaveToFile(file);
}

std::string TInstallProcedure::FinalText(const std::string& target, bool manual, bool hostFailed) {
  std::string text;
  if (hostFailed) text = Tr(SHostNotConfigured) + "\n\n";
  if (manual) text += Tr(SManualConfiguration) + "\n\n" + ScannerCommandLine(target);
  const TMemIniFile ini(target + ProductIni);
  const bool scanner = !ini.ReadString("VirusScan", "Command1", "").empty() ||
                       !ini.ReadString("VirusScan", "Command2", "").empty() ||
                       !ini.ReadString("VirusScan", "MailScan", "").empty();
  if (!scanner) text += (text.empty() ? "" : "\n\n") + Tr(SNoVirusScanner);
  return text;
}

bool TInstallProcedure::Install() {
  const std::string field = Trim(TargetDir);
  for (const std::string& folder : {field, HostFolder}) {
    if (UsableFolderName(folder)) continue;
    FEnv.ShowError(Format(Tr(SBadFolderName), folder));
    return false;
  }
  if (!IsAbsolutePath(field)) {
    FEnv.ShowError(Format(Tr(STargetNotAbsolute), field));
    return false;
  }
  if (!ForceDirectories(field)) {
    FEnv.ShowError(Format(Tr(SCannotCreateTarget), field));
    return false;
  }
  const std::string target = IncludeTrailingPathDelimiter(field);
  if (FEnv.Busy) FEnv.Busy(true);
  std::exception_ptr failure;
  try {
    FPluginList.Clear();
    Unpack(target);
    if (FEnv.Status) FEnv.Status(Tr(SConfiguring));
    bool manual = !AutoConfigChecked;
    bool hostFailed = false;
    if (AutoConfigChecked && AutoConfigEnabled) {
      hostFailed = !ConfigureHost(target);
      if (hostFailed) {
        AutoConfigChecked = false;
        AutoConfigEnabled = false;
        manual = true;
      }
      Step(2);
    }
    WriteProductIni(target);
    DeleteFile(target + "Selfrenew.ini");
    DeleteFile(target + "ASmtpCheck.ini");
    const std::string text = FinalText(target, manual, hostFailed);
    if (!text.empty()) FEnv.ShowInfo(text);
  } catch (...) {
    failure = std::current_exception();
  }
  if (FEnv.Busy) FEnv.Busy(false);
  if (FEnv.Open) FEnv.Open(target + "VarnoKestraneConfig");
  if (FEnv.Finished) FEnv.Finished();
  if (failure) std::rethrow_exception(failure);
  return true;
}
