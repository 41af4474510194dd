// One check of one file: what the file is, which mail it belongs to, and the three phases of the chain.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "KSClock.h"
#include "KSException.h"
#include "KSFiles.h"
#include "KSMainInternals.h"
#include "KSStreams.h"
#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"

namespace {

constexpr int64_t BodiesInMemoryLimit = 8 * 1024 * 1024;
// The mail-info record holds a direction and a file name.
constexpr int64_t MailInfoFileLimit = 65536;

[[noreturn]] void RaiseNoMail() { throw Exception("The mail of this check cannot be read"); }

}  // namespace

TCheckMail::~TCheckMail() = default;

TVarnoKestraneInstance::TVarnoKestraneInstance(const std::string& CommandLine, IVarnoKestraneApp* App)
    : TVarnoKestraneInstance(MakeRef<TArguments>(CommandLine), App) {}

TVarnoKestraneInstance::TVarnoKestraneInstance(TRef<TArguments> Arguments, IVarnoKestraneApp* App)
    : FApp(TRef<IVarnoKestraneApp>::Borrow(App)), FMail(NewCheckMail()), FArguments(std::move(Arguments)) {}

TVarnoKestraneInstance::~TVarnoKestraneInstance() = default;

IArguments* TVarnoKestraneInstance::GetArguments() { return TRef<IArguments>(FArguments).Detach(); }

IPluginList* TVarnoKestraneInstance::GetPlugins() { return FApp ? FApp->GetPlugins() : nullptr; }

IConfig* TVarnoKestraneInstance::GetConfig() { return FApp ? FApp->GetConfig() : nullptr; }

TVarnoMailType TVarnoKestraneInstance::GetMailType() { return FMailType; }

TVarnoMailFileType TVarnoKestraneInstance::GetFileType() {
  if (FArguments->GetFileExt() == ".inp") {
    const std::string name = ksrtl::AnsiLowerCase(FArguments->GetName());
    if (name.rfind("in_", 0) == 0) return ftInMail;
    if (name.rfind("out_", 0) == 0) return ftOutMail;
  }
  return ftAttachment;
}

// Loaded at most once: a mail file that cannot be read is logged here, once, and the check goes on with
// an empty mail (the scanners still get the file). Any other failure is raised by the first GetMail, so
// the filter that asks first logs it in its name and goes on as it would with a mail it failed to read.
void TVarnoKestraneInstance::ReadMail() {
  if (FMailFile.empty()) return;
  const std::string fileName = FMailFile;
  FMailFile.clear();
  try {
    FMail->Clear();
    TRef<IConfig> config(GetConfig());
    const int64_t size = ksrtl::FileSize(fileName);
    const bool bodiesInMemory =
        (config && config->GetShowScannedText() && GetFileType() == ftOutMail) || size <= BodiesInMemoryLimit;
    try {
      if (ksrtl::FileExists(fileName)) FMail->LoadFromFile(fileName, bodiesInMemory);
    } catch (const EFOpenError& e) {
      MailNotRead(e);
    } catch (const EReadError& e) {
      MailNotRead(e);
    }
  } catch (...) {
    FMailError = std::current_exception();
  }
}

IMail* TVarnoKestraneInstance::GetMail() {
  // An attachment check reads its mail only when a filter asks for it: most need none.
  ReadMail();
  if (FMailError) std::rethrow_exception(std::exchange(FMailError, nullptr));
  IMail* mail = FMail->GetIntf();
  if (!mail) RaiseNoMail();
  return mail;
}

TMail* TVarnoKestraneInstance::GetMailModel() {
  ReadMail();
  return FMail->GetModel();
}

void TVarnoKestraneInstance::MailNotRead(const std::exception& error) {
  // The empty mail has no file name, so nothing is ever written back over the unread file.
  FMail->Clear();
  LogError(nullptr, std::string("The mail file cannot be read. ") + error.what());
}

std::string TVarnoKestraneInstance::GetVarnoKestranePath() {
  return FApp ? FApp->GetVarnoKestranePath() : ksrtl::ExcludeTrailingPathDelimiter(ksrtl::GetProductDir());
}

IVarnoKestraneApp* TVarnoKestraneInstance::GetApp() { return TRef<IVarnoKestraneApp>(FApp).Detach(); }

IStringList* TVarnoKestraneInstance::NewStringList() { return NewStringListAdatper().Detach(); }

IMail* TVarnoKestraneInstance::LoadMailFromMemory(const char* Text, int32_t Length) {
  if (!Text || Length < 1) return nullptr;
  try {
    return LoadMailIntfFromMemory(Text, Length);
  } catch (...) {
    return nullptr;
  }
}

IMail* TVarnoKestraneInstance::LoadMailFromFile(const std::string& FileName) {
  try {
    return LoadMailIntfFromFile(FileName);
  } catch (...) {
    return nullptr;
  }
}

void TVarnoKestraneInstance::SetGlobalData(const std::string& Name, const std::string& Value) {
  for (auto it = FGlobalData.begin(); it != FGlobalData.end(); ++it) {
    if (!ksrtl::AnsiSameText(it->first, Name)) continue;
    if (Value.empty())
      FGlobalData.erase(it);
    else
      it->second = Value;
    return;
  }
  if (!Value.empty()) FGlobalData.emplace_back(Name, Value);
}

std::string TVarnoKestraneInstance::GetGlobalData(const std::string& Name) {
  for (const auto& [name, value] : FGlobalData)
    if (ksrtl::AnsiSameText(name, Name)) return value;
  return std::string();
}

std::string TVarnoKestraneInstance::MailInfoFileName() { return TempFileName("VarnoKestrane.mai"); }

std::string TVarnoKestraneInstance::TempFileName(const std::string& name) {
  return ksrtl::JoinPath(GetVarnoKestranePath(), "Temp/" + name);
}

int32_t TVarnoKestraneInstance::NestingLevel() {
  if (!FApp) return 1;
  const IVarnoKestraneInstance* self = this;
  for (int32_t i = 0; i < FApp->GetInstanceCount(); ++i)
    if (TRef<IVarnoKestraneInstance>(FApp->GetInstances(i)).Get() == self) return i + 1;
  return 1;
}

void TVarnoKestraneInstance::ReadMailInfo(int32_t level) {
  ksrtl::TStringList lines;
  std::string record;
  TRef<INestedMailInfo> records = level > 1 ? FApp.Query<INestedMailInfo>() : TRef<INestedMailInfo>();
  if (records && records->GetMailInfo(level, record)) {
    lines.SetText(record);
  } else {
    const std::string infoFile = MailInfoFileName();
    ksrtl::ForceDirectories(ksrtl::ExtractFileDir(infoFile), 0700);
    try {
      if (ksrtl::ReadWholeFileIfExists(infoFile, record, MailInfoFileLimit)) lines.SetText(record);
    } catch (const EFOpenError& e) {
      // As for a mail file that cannot be read: one error line, and the check goes on without the record.
      LogError(nullptr, std::string("The mail-info file cannot be read. ") + e.what());
    }
  }
  if (lines.GetCount() < 2) {
    lines.Add(std::string());
    lines.Add(std::string());
  }
  if (ksrtl::AnsiSameText(lines.GetStrings(0), "inmail"))
    FMailType = mtInMail;
  else if (ksrtl::AnsiSameText(lines.GetStrings(0), "outmail"))
    FMailType = mtOutMail;
  FMailFile = lines.GetStrings(1);
}

void TVarnoKestraneInstance::WriteMailInfo(int32_t level, TVarnoMailFileType fileType, const std::string& fileName) {
  FMailType = fileType == ftInMail ? mtInMail : mtOutMail;
  const std::string record = std::string(fileType == ftInMail ? "inmail" : "outmail") + "\r\n" + fileName + "\r\n";
  // A nested check keeps its record in the process: the file belongs to the host's checks.
  TRef<INestedMailInfo> records = level > 1 ? FApp.Query<INestedMailInfo>() : TRef<INestedMailInfo>();
  if (records) {
    records->SetMailInfo(level, record);
    return;
  }
  const std::string infoFile = MailInfoFileName();
  // Temp holds mail content (nested checks' files): for this user only.
  ksrtl::ForceDirectories(ksrtl::ExtractFileDir(infoFile), 0700);
  // Rewritten whole, so a parallel attachment check reads the old record or the new one. Not flushed to
  // disk: it only serves the checks of this mail's attachments, which a power failure ends too. A record
  // that cannot be written (a full disk) costs those checks their mail, never this check its filters.
  try {
    ksrtl::WriteWholeFile(infoFile, record, 0666, false);
  } catch (const Exception& e) {
    LogError(nullptr, std::string("The mail-info file cannot be written. ") + e.what());
  }
}

bool TVarnoKestraneInstance::Initialize() {
  SetGlobalData("IgnoreResult", "0");
  SetGlobalData("Result", "1");
  SetGlobalData("VirusReason", "Unknown reason. See log file.");
  FMailType = mtUnknown;
  const std::string fileName = FArguments->GetFilename();
  if (fileName.empty()) {
    LogDebug(nullptr, "No filename.");
    return false;
  }
  if (fileName == "mails\\tempm") {
    LogDebug(nullptr, "Known Varno Server bug.");
    return false;
  }
  const TVarnoMailFileType fileType = GetFileType();
  if (fileType != ftAttachment) FMailFile = fileName;

  const int32_t level = NestingLevel();
  if (fileType == ftAttachment)
    ReadMailInfo(level);
  else
    WriteMailInfo(level, fileType, fileName);

  TRef<IConfig> config(GetConfig());
  const TMailCheckMode mode = config ? config->GetMailCheckMode() : mcmAll;
  if (FMailType == mtInMail && mode == mcmOutgoing) return false;
  if (FMailType == mtOutMail && mode == mcmIncomming) return false;
  return true;
}

bool TVarnoKestraneInstance::Execute() {
  // The read stage: a mail check's mail is read before any filter's Init, so no filter reads it by asking.
  if (GetFileType() != ftAttachment) ReadMail();

  TRef<IPluginList> plugins(GetPlugins());
  IVarnoKestraneInstance* self = this;
  std::vector<bool> skip;
  auto skipped = [&](int32_t index) { return index < static_cast<int32_t>(skip.size()) && skip[index]; };

  // Init: only the plug-ins present now; those appended meanwhile (loaded libraries) get none.
  const int32_t initCount = plugins->GetCount();
  skip.assign(static_cast<size_t>(initCount), false);
  for (int32_t i = 0; i < initCount; ++i) {
    TRef<IPlugin> plugin(plugins->GetPlugins(i));
    if (!plugin->Init(self)) skip[static_cast<size_t>(i)] = true;
  }

  bool result = true;
  const int32_t executeCount = plugins->GetCount();
  for (int32_t i = 0; i < executeCount; ++i) {
    if (skipped(i)) continue;
    TRef<IPlugin> plugin(plugins->GetPlugins(i));
    try {
      result = plugin->Execute(self);
    } catch (...) {
      LogException(plugin.Get());
    }
    // A confirmation that raises ends the asking, in the asked plug-in's name.
    TRef<IPlugin> asked;
    try {
      for (int32_t j = 0; j < plugins->GetCount(); ++j) {
        if (j == i || skipped(j)) continue;
        asked.Reset();
        asked = TRef<IPlugin>(plugins->GetPlugins(j));
        if (!asked->ConfirmResult(self, plugin.Get(), j > i, result)) {
          result = !result;
          break;
        }
      }
    } catch (...) {
      LogException(asked.Get());
    }
    if (!result) break;
  }

  try {
    for (int32_t i = 0; i < plugins->GetCount(); ++i) {
      if (skipped(i)) continue;
      TRef<IPlugin> plugin(plugins->GetPlugins(i));
      plugin->Done(self, result);
    }
  } catch (...) {
    LogException(nullptr);
  }

  SetGlobalData("Result", result ? "1" : "0");
  // The verdict stands: what fails from here on is logged and changes nothing of it, but for a change
  // the filters made that cannot be written back: the mail is then held back rather than passed without it.
  try {
    if (result && GetFileType() != ftAttachment && FMail->GetModified() && !WriteBack()) {
      result = false;
      SetGlobalData("Result", "0");
    }
    TRef<IConfig> config(GetConfig());
    if (config && config->GetLogInOut() && FApp && FApp->GetInstanceCount() == 1) LogInOut();
  } catch (...) {
    LogException(nullptr);
  }
  return result;
}

bool TVarnoKestraneInstance::WriteBack() {
  const std::string fileName = FMail->GetMailFileName();
  if (fileName.empty()) return true;
  // A change no filter logged: the mail goes back in the one reading every mail program shows alike.
  for (const std::string& reason : FMail->ReadingChanges()) LogExtra(nullptr, "Mail written as it was read: " + reason);
  // A name without a folder lies in the current folder.
  const std::string folder = ksrtl::ExtractFileDir(fileName);
  if (!ksrtl::DirectoryExists(folder.empty() ? std::string(".") : folder)) {
    LogError(nullptr, "The changed mail cannot be saved: the folder of \"" + fileName + "\" does not exist.");
    return true;
  }
  // The host may still hold the file for a moment.
  for (int attempt = 1;; ++attempt) {
    try {
      if (FMail->Save()) break;
      // Another file at the path (or none) is not this check's to write over.
      LogError(nullptr, "The changed mail is not written back: \"" + fileName +
                            "\" is no longer the file this check read (it was replaced or removed meanwhile).");
      return true;
    } catch (const EFCreateError&) {
      if (attempt == 4) return HoldBack();
      ksrtl::SleepMilliseconds(10);
    } catch (...) {
      return HoldBack();
    }
  }
  // An embedded mail's check is recognised by its changed file time, so an unsaved file keeps its time.
  timespec time{};
  if (ksrtl::GetFileModTime(fileName, time)) {
    time.tv_sec += 2;
    ksrtl::SetFileModTime(fileName, time);
  }
  return true;
}

// Inside a catch block. The file keeps its bytes, so its time must not tell a nested check that it changed.
bool TVarnoKestraneInstance::HoldBack() {
  std::string className, message;
  CurrentExceptionInfo(className, message);
  LogError(nullptr, "Exception class " + className + ": " + message +
                        " (the changed mail cannot be written back: it is held back, since it would pass without"
                        " what the filters changed)");
  return false;
}
