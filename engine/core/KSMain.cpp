// The check entry and the application object.
#include <algorithm>
#include <cstdio>
#include <string>

#include "KSConfig.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSText.h"

namespace {

// The application object of the current top-level check, or of the configuration program.
TRef<IVarnoKestraneApp> GlobalApp;

std::string Format1(const char* format, const std::string& value) {
  std::string text = format;
  const size_t at = text.find("%d");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

// The one error line of a check that ends before its verdict (call it inside a catch block): the
// cause, and that the file passes, since an engine that cannot check does not stop mail.
std::string NoVerdictText() {
  std::string className, message;
  CurrentExceptionInfo(className, message);
  return "Exception class " + className + ": " + message +
         " (the check ends without a verdict: the file passes unchecked)";
}

// The configuration save at a last release must not raise: it reports here.
void ReportConfigSaveError(const std::string& fileName, const std::string& className, const std::string& message) {
  if (!GlobalApp || GlobalApp->GetInstanceCount() < 1) return;
  TRef<IVarnoKestraneInstance> newest(GlobalApp->GetInstances(GlobalApp->GetInstanceCount() - 1));
  newest->LogError(nullptr, "Error writing \"" + fileName + "\". Exception class " + className + ": " + message);
}

}  // namespace

TRef<IVarnoKestraneApp> GetVarnoKestraneApp() { return GlobalApp; }

void EndVarnoKestraneApp() { GlobalApp.Reset(); }

TRef<IVarnoKestraneApp> NewVarnoKestraneApp(const std::string& EngineFolder) {
  return TVarnoKestraneApp::Create(EngineFolder);
}

TRef<IVarnoKestraneInstance> NewVarnoKestraneInstance(const std::string& CommandLine, IVarnoKestraneApp* App) {
  return MakeRef<TVarnoKestraneInstance>(CommandLine, App);
}

void LoadPluginLibraries(IVarnoKestraneInstance* Instance) {
  TRef<IPlugin> loader = MakeRef<TPluginLoadPlugins>();
  loader->Init(Instance);
}

TRef<IArguments> NewArguments(const std::string& CommandLine) { return MakeRef<TArguments>(CommandLine); }

// One path for both entries, so neither raises into its host.
int32_t Run() { return RunWithNote(nullptr); }

int32_t RunWithNote(const char* Note) { return RunWithNoteAndConfig(Note, nullptr, 0); }

int32_t RunWithNoteAndConfig(const char* Note, const char* ConfigText, int64_t ConfigLength) {
  // Linux has no console device to attach: standard output stays as the host set it up.
  std::string config;
  // The process's command line, read once: resident mode or the check takes it as it is.
  TRef<TArguments> arguments;
  try {
    arguments = MakeRef<TArguments>(std::string());
    if (arguments->FindCmdLineSwitch("daemon", true)) return RunResident(*arguments);
    if (ConfigText && ConfigLength >= 0) config.assign(ConfigText, static_cast<std::size_t>(ConfigLength));
  } catch (...) {
    // Nothing crosses this C entry but its answer.
    std::string className, message;
    CurrentExceptionInfo(className, message);
    std::fprintf(stderr, "Exception class %s: %s\n", className.c_str(), message.c_str());
    return 1;
  }
  return RunOnceNoted(std::move(arguments), Note ? Note : "", ConfigText && ConfigLength >= 0 ? &config : nullptr);
}

int32_t RunOnceNoted(TRef<TArguments> Arguments, const std::string& Note, const std::string* ConfigText) {
  int32_t result = 0;
  TRef<IConfig> readConfig;
  try {
    TRef<IVarnoKestraneApp> app = TVarnoKestraneApp::Create(std::string(), &readConfig, ConfigText);
    result = static_cast<TVarnoKestraneApp*>(app.Get())->RunInstanceNoted(std::move(Arguments), Note);
  } catch (...) {
    // Only building the application object raises this far; its log is where the configuration read
    // so far puts it, else in the program's folder.
    result = 0;
    LogWithoutCheck(readConfig.Get(), ksrtl::ExcludeTrailingPathDelimiter(ksrtl::GetProductDir()), 0, NoVerdictText());
  }
  GlobalApp.Reset();
  return result;
}

int32_t RunKeptOnce(TRef<IVarnoKestraneApp>& Kept, const std::string& CommandLine, const std::string& Note) {
  int32_t result = 0;
  TRef<IConfig> readConfig;
  try {
    std::string configText;
    auto* kept = static_cast<TVarnoKestraneApp*>(Kept.Get());
    const bool again = kept && kept->ServesAgain(configText);
    if (again) {
      kept->BeginCheck();
    } else {
      // The old object ends first, as a fresh start finds no other.
      Kept.Reset();
      Kept = TVarnoKestraneApp::Create(std::string(), &readConfig, nullptr);
      kept = static_cast<TVarnoKestraneApp*>(Kept.Get());
      static_cast<TPluginList*>(kept->FPlugins.Get())->KeepLibraries();
    }
    result = kept->RunInstanceNoted(MakeRef<TArguments>(CommandLine), Note);
    kept->EndCheck();
  } catch (...) {
    result = 0;
    LogWithoutCheck(readConfig.Get(), ksrtl::ExcludeTrailingPathDelimiter(ksrtl::GetProductDir()), 0, NoVerdictText());
    Kept.Reset();
  }
  GlobalApp.Reset();
  return result;
}

// ---------------------------------------------------------------------------------------------------

TVarnoKestraneApp::TVarnoKestraneApp(std::string engineFolder) : FEngineFolder(std::move(engineFolder)) {}

TRef<IVarnoKestraneApp> TVarnoKestraneApp::Create(const std::string& EngineFolder, TRef<IConfig>* ReadConfig,
                                                  const std::string* ConfigText) {
  std::string folder = EngineFolder.empty() ? ksrtl::GetProductDir() : EngineFolder;
  folder = ksrtl::ExcludeTrailingPathDelimiter(folder);
  TRef<TVarnoKestraneApp> app(new TVarnoKestraneApp(folder));
  app->AddRef();
  GlobalApp = app;
  try {
    app->Setup(ConfigText);
  } catch (...) {
    // The save that just failed is not tried again at the object's end: the caller reports it once.
    if (ReadConfig) *ReadConfig = std::move(app->FConfig);
    // No half-built object stays reachable.
    if (GlobalApp.Get() == static_cast<IVarnoKestraneApp*>(app.Get())) GlobalApp.Reset();
    throw;
  }
  return app;
}

void TVarnoKestraneApp::Setup(const std::string* configText) {
  SetConfigSaveErrorHook(ReportConfigSaveError);
  // No folder is listed for the debris of killed writers unless this check replaces a file in it: its
  // first replace there sweeps the folder (a writer leaves debris only when killed between its link and
  // its rename).
  ksrtl::ForgetSweptFolders();
  FConfig = TConfig::Create("VarnoKestrane.ini", this, configText, false);
  // A configuration that cannot be completed on disk (a full disk, a folder that takes no file) is
  // still the one read: the check goes on with it.
  try {
    FConfig->BuildConfigFile();
  } catch (...) {
    LogConfigWriteError();
  }
  const std::string report = static_cast<TConfig*>(FConfig.Get())->TakeReport();
  if (!report.empty()) LogWithoutCheck(FConfig.Get(), FEngineFolder, 0, report);
  FPlugins = MakeRef<TPluginList>(FEngineFolder);
  InstallInternalPlugins(this);
}

TVarnoKestraneApp::~TVarnoKestraneApp() {
  FInstances.clear();
  FPlugins.Reset();
  SaveConfig();
  FConfig.Reset();
}

// Saved at the end, not by the last release, so a failure still has a log to go to and never raises. A
// change of the application's own never undoes what another program wrote since the file was read.
void TVarnoKestraneApp::SaveConfig() noexcept {
  if (!FConfig) return;
  try {
    if (!static_cast<TConfig*>(FConfig.Get())->SaveIfUnchanged())
      LogWithoutCheck(FConfig.Get(), FEngineFolder, 0,
                      "The changed settings are not written to \"" + FConfig->GetFileName() +
                          "\": another program has changed the file since it was read.");
  } catch (...) {
    LogConfigWriteError();
  }
}

// Inside a catch block.
void TVarnoKestraneApp::LogConfigWriteError() noexcept {
  try {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    LogWithoutCheck(FConfig.Get(), FEngineFolder, 0,
                    "Error writing \"" + FConfig->GetFileName() + "\". Exception class " + className + ": " + message);
  } catch (...) {
  }
}

bool TVarnoKestraneApp::ServesAgain(std::string& configText) {
  if (!FConfig || !FPlugins || !FInstances.empty()) return false;
  try {
    if (!ksrtl::ReadWholeFileIfExists(FConfig->GetFileName(), configText, ksrtl::IniFileSizeLimit)) return false;
  } catch (const Exception&) {
    return false;
  }
  return static_cast<TConfig*>(FConfig.Get())->StandsFor(configText);
}

void TVarnoKestraneApp::BeginCheck() {
  GlobalApp = TRef<IVarnoKestraneApp>::Borrow(this);
  // As at a fresh start: each folder is swept again by the first replace in it.
  ksrtl::ForgetSweptFolders();
}

void TVarnoKestraneApp::EndCheck() {
  // The libraries' plug-ins go as at a fresh start's end; their libraries stay loaded for the next check.
  static_cast<TPluginList*>(FPlugins.Get())->DropLibraryPlugins();
  SaveConfig();
}

IConfig* TVarnoKestraneApp::GetConfig() { return TRef<IConfig>(FConfig).Detach(); }

int32_t TVarnoKestraneApp::GetInstanceCount() { return static_cast<int32_t>(FInstances.size()); }

IVarnoKestraneInstance* TVarnoKestraneApp::GetInstances(int32_t Index) {
  if (Index < 0 || Index >= GetInstanceCount())
    throw EListError("List index out of bounds (" + ksrtl::IntToStr(Index) + ")");
  return TRef<IVarnoKestraneInstance>(FInstances[static_cast<size_t>(Index)]).Detach();
}

std::string TVarnoKestraneApp::GetVarnoKestranePath() { return FEngineFolder; }

IPluginList* TVarnoKestraneApp::GetPlugins() { return TRef<IPluginList>(FPlugins).Detach(); }

int32_t TVarnoKestraneApp::RunInstance(const std::string& CommandLine) {
  return RunInstanceNoted(MakeRef<TArguments>(CommandLine), std::string());
}

int32_t TVarnoKestraneApp::RunInstanceNoted(TRef<TArguments> Arguments, const std::string& Note) {
  int32_t exitCode = 0;
  bool redAlert = false;
  TRef<IVarnoKestraneInstanceEx> instance = MakeRef<TVarnoKestraneInstance>(std::move(Arguments), this);
  FInstances.push_back(instance);
  // Records left by an earlier top-level check's nested checks mean nothing to this one.
  if (FInstances.size() == 1) FMailInfos.clear();
  // The instance leaves the list of running checks however the check ends.
  struct TGuard {
    std::vector<TRef<IVarnoKestraneInstanceEx>>& List;
    IVarnoKestraneInstanceEx* Item;
    ~TGuard() {
      for (auto it = List.end(); it != List.begin();) {
        --it;
        if (it->Get() == Item) {
          List.erase(it);
          break;
        }
      }
    }
  } guard{FInstances, instance.Get()};

  // Once the chain has given its verdict nothing turns it around: a found virus is never delivered
  // because the alarm or the bookkeeping failed afterwards.
  bool decided = false;
  try {
    if (!instance->Initialize()) return 0;
    // Only a check that runs says where: a declined file leaves the log as it was.
    if (!Note.empty()) instance->LogDebug(nullptr, Note);
    if (!instance->Execute()) exitCode = 1;
    decided = true;
    if (exitCode != 0) {
      if (instance->GetGlobalData("IgnoreResult") == "0")
        instance->LogWarn(nullptr, Format1("returned ExitCode: %d", ksrtl::IntToStr(exitCode)));
      redAlert = !instance->AddRedAlertFile();
      if (redAlert) {
        instance->LogWarn(nullptr, "!!! RedAlert !!!");
        StartRedAlertAction(instance.Get());
      }
    }
  } catch (...) {
    if (decided)
      LogException(nullptr);
    else
      instance->LogError(nullptr, NoVerdictText());
  }
  try {
    instance->WriteStatistic(redAlert, exitCode);
  } catch (...) {
    LogException(nullptr);
  }
  if (instance->GetGlobalData("IgnoreResult") != "0") exitCode = 0;
  instance->LogDebug(nullptr, "VarnoKestrane finished.");
  return exitCode;
}

void TVarnoKestraneApp::SetMailInfo(int32_t Level, const std::string& Record) {
  if (Level < 2) return;
  FMailInfos.resize(static_cast<size_t>(Level) + 1);
  FMailInfos[static_cast<size_t>(Level)] = Record;
}

bool TVarnoKestraneApp::GetMailInfo(int32_t Level, std::string& Record) {
  for (int32_t level = std::min(Level, static_cast<int32_t>(FMailInfos.size()) - 1); level >= 2; --level) {
    if (FMailInfos[static_cast<size_t>(level)].empty()) continue;
    Record = FMailInfos[static_cast<size_t>(level)];
    return true;
  }
  return false;
}

void TVarnoKestraneApp::DropMailInfo(int32_t Level) {
  if (Level >= 0 && FMailInfos.size() > static_cast<size_t>(Level) + 1)
    FMailInfos.resize(static_cast<size_t>(Level) + 1);
}

void TVarnoKestraneApp::StartRedAlertAction(IVarnoKestraneInstance* instance) {
  TRef<IConfig> config(GetConfig());
  const std::string action = config->GetRedAlertAction();
  // The system's simple beep: a library inside a host's process has no terminal of its own to sound, so
  // the log's warning stands for it.
  if (action.empty()) return;
  const std::string ext = ksrtl::AnsiLowerCase(ksrtl::ExtractFileExt(action));
  if (ext == ".wav" || ext == ".mp3" || ext == ".asf" || ext == ".wma") {
    const std::string player = ksrtl::JoinPath(FEngineFolder, "RedAlert");
    StartApplication(instance, nullptr, "\"" + player + "\" \"" + action + "\" $nowait$");
  } else {
    StartApplication(instance, nullptr, action);
  }
}
