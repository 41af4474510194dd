// The engine's own view of its check entry and per-check objects, for the engine and its tests: the
// application object with its configuration, plug-in list and running checks, one check instance per file,
// the log, and the plug-in list with its libraries. Programs see KSMain.h alone.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "KSAppendFile.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSIntf.h"
#include "KSMain.h"
#include "KSMainArguments.h"

// Operations of a check that only the application object calls.
struct IVarnoKestraneInstanceEx : IVarnoKestraneInstance {
  static constexpr TGUID IID = {0x9C7DA524, 0x0F29, 0x4876, {0x88, 0x2A, 0xD0, 0x6C, 0x2C, 0x98, 0x19, 0x7D}};
  using Base = IVarnoKestraneInstance;
  virtual bool Execute() = 0;
  // False when the alarm is due.
  virtual bool AddRedAlertFile() = 0;
  virtual void WriteStatistic(bool RedAlert, int32_t ExitCode) = 0;

 protected:
  ~IVarnoKestraneInstanceEx() = default;
};

// One top-level check of Arguments (the command line as read once) with a fresh application object, with Note (when not
// empty) as a log line of kind Debug once the check has accepted its file: where and why the check runs in this
// process. 0 on any exception. ConfigText, when given, stands for the bytes of VarnoKestrane.ini as the caller has just
// read them.
int32_t RunOnceNoted(TRef<TArguments> Arguments, const std::string& Note, const std::string* ConfigText = nullptr);
// The current application object; empty when none exists. For code with no check at hand: a check has
// its own (GetApp).
TRef<IVarnoKestraneApp> GetVarnoKestraneApp();
// "Exception class %s: %s" as an error of the newest running check; nothing without a running check.
void LogException(IPlugin* Plugin, const std::exception& E);
// The same for the exception being handled (call it inside a catch block).
void LogException(IPlugin* Plugin);

// Resident mode (-daemon); a log entry with no running check (the configuration save at the
// application's end, a check whose application object could not be built), in the default log of the
// engine folder when there is no configuration.
int32_t RunResident(TArguments& Arguments);
// One check of the resident engine: the application object Kept holds from the last check serves again
// while the configuration file holds exactly the bytes that object stands for (its plug-in libraries stay
// loaded while their files stay the same), so the check sees the settings a fresh start would; else a
// fresh one takes its place. 0 on any exception, as RunOnceNoted.
int32_t RunKeptOnce(TRef<IVarnoKestraneApp>& Kept, const std::string& CommandLine, const std::string& Note);
void LogWithoutCheck(IConfig* Config, const std::string& EngineFolder, int32_t Kind, const std::string& Text);
// The folder of the logs, with a trailing '/': LogFilePath, or the engine folder.
std::string LogFolder(IConfig* Config, const std::string& EngineFolder);
// A log larger than its limit moves to its ".bak" file.
void LimitLogFileSize(const std::string& FileName, uint32_t MaxKiB);
// Opens a log file for appending, making it, and its folder (one level) when that is missing.
ksrtl::TAppendOutcome OpenForAppending(ksrtl::TAppendFile& File, const std::string& FileName);
// One record appended to a log file opened so; raises EFOpenError for anything but a regular file and
// EInOutError when it cannot be written.
void AppendToLogFile(const std::string& FileName, const std::string& Record);

// ---------------------------------------------------------------------------------------------------

class TPluginList : public TInterfaced<IPluginListEx> {
 public:
  // EngineFolder: where relative library names lie; empty, the program's folder.
  explicit TPluginList(std::string EngineFolder = std::string());
  ~TPluginList() override;

  int32_t GetCount() override;
  IPlugin* GetPlugins(int32_t Index) override;
  int32_t Add(IPlugin* Plugin, uint32_t Handle) override;
  void Delete(int32_t Index) override;
  IPlugin* LoadPlugin(const std::string& FileName) override;
  IPlugin* FindPlugin(const std::string& Name) override;

  void Clear();
  IPlugin* LoadPluginEx(const std::string& FileName, std::string& Error) override;
  // For the resident engine: a library loaded once stays loaded after its entries have gone, for the next
  // check, as long as its file stays the same (a changed file is loaded anew).
  void KeepLibraries() noexcept { FKeepLibraries = true; }
  // The entries of libraries leave the list, which then holds the engine's own plug-ins as at its start.
  void DropLibraryPlugins();
  // The path a plug-in line or a LoadPlugin name stands for: relative names lie in the engine folder.
  static std::string ResolveLibraryPath(const std::string& Name, const std::string& EngineFolder);

 private:
  struct TLibrary {
    void* Handle = nullptr;
    int32_t Users = 0;
    bool StillReferenced = false;
  };
  void ReleaseEntry(TRef<IPlugin> plugin, uint32_t handle) noexcept;
  void ReleaseLibrary(uint32_t handle, bool pluginGone) noexcept;

  std::string FEngineFolder;
  std::vector<TRef<IPlugin>> FPluginRefs;
  std::vector<uint32_t> FHandles;
  std::vector<std::pair<uint32_t, TLibrary>> FLibraries;
  uint32_t FNextHandle = 1;
  struct TKeptLibrary {
    std::string Path;
    ksrtl::TFileStatus Status;
    void* Handle = nullptr;
  };
  void ForgetChangedLibrary(const std::string& path) noexcept;
  bool IsKept(const std::string& path) const noexcept;
  void KeepLoaded(const std::string& path, const ksrtl::TFileStatus& status) noexcept;
  bool FKeepLibraries = false;
  std::vector<TKeptLibrary> FKeptLibraries;
};

// The log's view of where a plug-in's code lives: empty for the engine's own plug-ins, else the
// library's path relative to the engine folder, or the full path when that is shorter.
std::string PluginLocation(IPlugin* Plugin, const std::string& EngineFolder);

// ---------------------------------------------------------------------------------------------------

class TVarnoKestraneApp : public TInterfaced<IVarnoKestraneApp, INestedMailInfo> {
 public:
  // Builds the application object and makes it GlobalApp. When building fails, GlobalApp is left
  // empty and the error is raised. EngineFolder empty: the folder of the running program. A failure
  // after the configuration was read hands it out through ReadConfig (the object does not save it
  // again), so a check can log where the configuration puts its log. ConfigText as for RunOnceNoted.
  static TRef<IVarnoKestraneApp> Create(const std::string& EngineFolder = std::string(),
                                        TRef<IConfig>* ReadConfig = nullptr, const std::string* ConfigText = nullptr);
  ~TVarnoKestraneApp() override;

  IConfig* GetConfig() override;
  int32_t GetInstanceCount() override;
  IVarnoKestraneInstance* GetInstances(int32_t Index) override;
  std::string GetVarnoKestranePath() override;
  IPluginList* GetPlugins() override;
  int32_t RunInstance(const std::string& CommandLine) override;
  // RunInstance of a command line read already, with a Debug line once the file is accepted (none when Note
  // is empty).
  int32_t RunInstanceNoted(TRef<TArguments> Arguments, const std::string& Note);

  void SetMailInfo(int32_t Level, const std::string& Record) override;
  bool GetMailInfo(int32_t Level, std::string& Record) override;
  void DropMailInfo(int32_t Level) override;

 private:
  explicit TVarnoKestraneApp(std::string engineFolder);
  void Setup(const std::string* configText);
  void SaveConfig() noexcept;
  void LogConfigWriteError() noexcept;
  // For RunKeptOnce: whether the object stands for the configuration file as it is now (configText, its
  // bytes), and the start and end of one more check.
  bool ServesAgain(std::string& configText);
  void BeginCheck();
  void EndCheck();
  friend int32_t RunKeptOnce(TRef<IVarnoKestraneApp>& Kept, const std::string& CommandLine, const std::string& Note);
  void StartRedAlertAction(IVarnoKestraneInstance* instance);

  std::string FEngineFolder;
  std::vector<TRef<IVarnoKestraneInstanceEx>> FInstances;
  TRef<IConfig> FConfig;
  TRef<IPluginList> FPlugins;
  // Index: nesting level; empty where a level holds no record.
  std::vector<std::string> FMailInfos;
};

// ---------------------------------------------------------------------------------------------------

// What a check needs of its mail besides IMail: loading on first use, the change mark and the save.
class TCheckMail {
 public:
  virtual ~TCheckMail();
  // The non-owning adapter over the mail (a new reference); none while no mail object exists.
  virtual IMail* GetIntf() = 0;
  // The mail model behind it.
  virtual TMail* GetModel() = 0;
  virtual void Clear() = 0;
  virtual void LoadFromFile(const std::string& FileName, bool BodiesInMemory) = 0;
  virtual bool GetModified() = 0;
  // Why the save writes the mail otherwise than it was read though no filter changed it.
  virtual std::vector<std::string> ReadingChanges() = 0;
  virtual std::string GetMailFileName() = 0;
  // Writes the mail over its file. False, nothing written, when the file at its path is no longer the one
  // it was read from (another file, or none; checked just before the rename). Raises EFCreateError when
  // the new file cannot be created (the host may still hold it), other errors when it cannot be written.
  virtual bool Save() = 0;
};

// The mail of one check, and mails parsed apart from it (owning adapters; none when parsing fails).
std::unique_ptr<TCheckMail> NewCheckMail();
IMail* LoadMailIntfFromMemory(const char* Text, int32_t Length);
IMail* LoadMailIntfFromFile(const std::string& FileName);

// One check. It holds the application object that made it (App, a counted reference; none: a check without
// configuration or plug-ins, whose folder is the program's) for its whole life, so none of its operations
// looks up the current application.
class TVarnoKestraneInstance : public TInterfaced<IVarnoKestraneInstanceEx, ICheckMailModel> {
 public:
  TVarnoKestraneInstance(const std::string& CommandLine, IVarnoKestraneApp* App);
  TVarnoKestraneInstance(TRef<TArguments> Arguments, IVarnoKestraneApp* App);
  ~TVarnoKestraneInstance() override;

  IArguments* GetArguments() override;
  IPluginList* GetPlugins() override;
  IConfig* GetConfig() override;
  TVarnoMailType GetMailType() override;
  TVarnoMailFileType GetFileType() override;
  IMail* GetMail() override;
  std::string GetVarnoKestranePath() override;
  IVarnoKestraneApp* GetApp() override;
  void Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) override;
  void LogError(IPlugin* Plugin, const std::string& Text) override;
  void LogWarn(IPlugin* Plugin, const std::string& Text) override;
  void LogExtra(IPlugin* Plugin, const std::string& Text) override;
  void LogOK(IPlugin* Plugin, const std::string& Text) override;
  void LogDebug(IPlugin* Plugin, const std::string& Text) override;
  void VirusReason(IPlugin* Plugin, const std::string& Text) override;
  IStringList* NewStringList() override;
  IMail* LoadMailFromMemory(const char* Text, int32_t Length) override;
  IMail* LoadMailFromFile(const std::string& FileName) override;
  void SetGlobalData(const std::string& Name, const std::string& Value) override;
  std::string GetGlobalData(const std::string& Name) override;
  bool Initialize() override;

  bool Execute() override;
  bool AddRedAlertFile() override;
  TMail* GetMailModel() override;
  void WriteStatistic(bool RedAlert, int32_t ExitCode) override;

  // The in/out mail log line of this check.
  void LogInOut();
  // The mail-info file "Temp/VarnoKestrane.mai" of the engine folder.
  std::string MailInfoFileName();
  // A file of the engine folder's "Temp".
  std::string TempFileName(const std::string& name);
  // 1 for a top-level check (also one the application does not run), 2 and more for nested ones.
  int32_t NestingLevel();

 private:
  void WriteLogEntry(IPlugin* plugin, int32_t kind, const std::string& text);
  // Its bookkeeping is the enclosing check's.
  bool Nested();
  // False when a change cannot be written back: the check then answers 1.
  bool WriteBack();
  bool HoldBack();
  void MailNotRead(const std::exception& error);
  // The read stage: the mail is read once; a failure other than an unreadable file waits in FMailError for
  // the first GetMail, which raises it to the filter that asked.
  void ReadMail();
  std::exception_ptr FMailError;

  TRef<IVarnoKestraneApp> FApp;
  std::unique_ptr<TCheckMail> FMail;
  std::string FMailFile;
  TRef<IArguments> FArguments;
  std::vector<std::pair<std::string, std::string>> FGlobalData;
  void ReadMailInfo(int32_t level);
  void WriteMailInfo(int32_t level, TVarnoMailFileType fileType, const std::string& fileName);

  bool FFirstLog = true;
  // The log, open from the check's first entry to its end.
  ksrtl::TAppendFile FLogFile;
  // Its first lost entry is told on standard error.
  bool FLogFailed = false;
  TVarnoMailType FMailType = mtUnknown;
};
