// The log file of the checks: one entry per call, written whole with one write, in the single-line or
// the multi-line form. Nothing here raises: a lost entry never changes a verdict.

#include <cerrno>
#include <cstdio>
#include <string>

#include "KSAppendFile.h"
#include "KSClock.h"
#include "KSFiles.h"
#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSProcess.h"
#include "KSText.h"
#include "Utils.h"

namespace {

const char* const FileTypeNames[3] = {"IN", "OUT", "ATT"};

struct TLogSettings {
  std::string FileName;
  uint32_t MaxKiB = 0;
  bool SingleLine = true;
  int32_t LogMode = 1;
};

TLogSettings ReadLogSettings(IConfig* config, const std::string& engineFolder) {
  TLogSettings settings;
  if (!config) {
    // No configuration could be read: its defaults.
    settings.FileName = ksrtl::IncludeTrailingPathDelimiter(engineFolder) + "VarnoKestrane.log";
    settings.MaxKiB = 128;
    return settings;
  }
  settings.FileName = LogFolder(config, engineFolder) + "VarnoKestrane.log";
  settings.MaxKiB = config->GetLogMaxFileSize();
  settings.SingleLine = config->GetLogSingleLine();
  settings.LogMode = config->GetLogMode();
  return settings;
}

void CurrentTime(std::string& date, std::string& time) {
  const ksrtl::TDateTime now = ksrtl::Now();
  date = ksrtl::FormatDate(now);
  time = ksrtl::FormatTime(now);
}

bool OverLimit(int64_t size, uint32_t maxKiB) {
  // 64 bits: a large limit must not wrap to a small one.
  return size > 0 && static_cast<uint64_t>(size) > static_cast<uint64_t>(maxKiB) * 1024u;
}

// The size rule, then the file opened (made when missing); true when this made it.
bool OpenLogFile(ksrtl::TAppendFile& file, const TLogSettings& settings) {
  LimitLogFileSize(settings.FileName, settings.MaxKiB);
  return OpenForAppending(file, settings.FileName) == ksrtl::TAppendOutcome::Created;
}

// A check keeps its log open from its first entry on: the first entry opens it, as every entry did when
// each opened the file for itself (so a filtered-out entry still makes the file), and every later entry,
// written or filtered out, looks whether the name still leads there (another check may have moved the
// file to its backup) and applies the size rule. True when the file is new.
bool PrepareLogFile(ksrtl::TAppendFile& file, const TLogSettings& settings) {
  if (!file.IsOpen() || file.GetFileName() != settings.FileName) return OpenLogFile(file, settings);
  int64_t size = -1;
  if (file.StillNamed(size) && !OverLimit(size, settings.MaxKiB)) return false;
  return OpenLogFile(file, settings);
}

std::string SourceOf(IPlugin* plugin, const std::string& engineFolder) {
  if (!plugin) return std::string();
  std::string source = plugin->GetName();
  const std::string location = PluginLocation(plugin, engineFolder);
  if (!location.empty()) source += "@" + location;
  return source;
}

std::string KindWord(int32_t kind) { return PriNames[kind < 0 ? 0 : kind > 5 ? 5 : kind]; }

std::string SingleLine(const std::string& fileType, const std::string& name, int32_t kind, const std::string& source,
                       const std::string& text) {
  std::string date, time;
  CurrentTime(date, time);
  // A name or text may hold any byte: none may add a line or a field.
  return date + "\t" + time + "\t" + fileType + "\t" + LogLineField(name) + "\t" + KindWord(kind) + "\t" +
         LogLineField(source) + "\t" + LogLineField(text) + "\r\n";
}

std::string MultiLineEntry(IPlugin* plugin, int32_t kind, const std::string& source, const std::string& text) {
  const std::string message = (kind == 0 ? "ERROR: " : "") + text;
  return (plugin ? " [" + LogLineField(source) + "] " + message : " " + message) + "\r\n";
}

}  // namespace

std::string LogFolder(IConfig* Config, const std::string& EngineFolder) {
  const std::string folder = ksrtl::Trim(Config->GetLogFilePath());
  return ksrtl::IncludeTrailingPathDelimiter(folder.empty() ? EngineFolder : ksrtl::ResolvePath(folder, EngineFolder));
}

void LimitLogFileSize(const std::string& FileName, uint32_t MaxKiB) {
  if (OverLimit(ksrtl::FileSize(FileName), MaxKiB)) {
    BackupFile(FileName);
    if (ksrtl::FileExists(FileName)) ksrtl::DeleteFile(FileName);
  }
}

ksrtl::TAppendOutcome OpenForAppending(ksrtl::TAppendFile& File, const std::string& FileName) {
  ksrtl::TAppendOutcome outcome = File.Open(FileName);
  // A log folder that is missing is made, one level, as Temp is: a fresh install may name one nobody made.
  if (outcome == ksrtl::TAppendOutcome::Failed && File.Error() == ENOENT &&
      ksrtl::CreateDir(ksrtl::ExtractFileDir(FileName)))
    outcome = File.Open(FileName);
  return outcome;
}

void AppendToLogFile(const std::string& FileName, const std::string& Record) {
  ksrtl::TAppendFile file;
  const ksrtl::TAppendOutcome outcome = OpenForAppending(file, FileName);
  if (outcome == ksrtl::TAppendOutcome::NotRegular)
    throw EFOpenError("Cannot open file \"" + FileName + "\". It is not a regular file.");
  if (outcome == ksrtl::TAppendOutcome::Failed || !file.Append(Record))
    throw EInOutError("Cannot write \"" + FileName + "\". " + ksrtl::SysErrorMessage(file.Error()));
}

void TVarnoKestraneInstance::Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) {
  WriteLogEntry(Plugin, Kind, Text);
}
void TVarnoKestraneInstance::LogError(IPlugin* Plugin, const std::string& Text) { WriteLogEntry(Plugin, 0, Text); }
void TVarnoKestraneInstance::LogWarn(IPlugin* Plugin, const std::string& Text) { WriteLogEntry(Plugin, 1, Text); }
void TVarnoKestraneInstance::LogExtra(IPlugin* Plugin, const std::string& Text) { WriteLogEntry(Plugin, 2, Text); }
void TVarnoKestraneInstance::LogOK(IPlugin* Plugin, const std::string& Text) { WriteLogEntry(Plugin, 3, Text); }
void TVarnoKestraneInstance::LogDebug(IPlugin* Plugin, const std::string& Text) { WriteLogEntry(Plugin, 4, Text); }

void TVarnoKestraneInstance::VirusReason(IPlugin* Plugin, const std::string& Text) {
  LogWarn(Plugin, Text);
  SetGlobalData("VirusReason", Text);
}

void TVarnoKestraneInstance::WriteLogEntry(IPlugin* plugin, int32_t kind, const std::string& text) {
  try {
    if (!FApp) return;
    TRef<IConfig> config(FApp->GetConfig());
    if (!config) return;
    const std::string engineFolder = FApp->GetVarnoKestranePath();
    const TLogSettings settings = ReadLogSettings(config.Get(), engineFolder);
    const bool isNew = PrepareLogFile(FLogFile, settings);
    const TVarnoMailFileType fileType = GetFileType();
    const std::string name = FArguments ? FArguments->GetName() : std::string();
    // The multi-line form keeps a text as it is, but no name may start a line of its own.
    const std::string headerName = LogLineField(name);
    std::string entry;
    if (settings.SingleLine) {
      if (kind <= settings.LogMode)
        entry = SingleLine(FileTypeNames[fileType], name, kind, SourceOf(plugin, engineFolder), text);
    } else {
      const bool nested = FApp->GetInstanceCount() > 1;
      if (FFirstLog) {
        // Every check that logs anything leaves its header, even for an entry that is filtered out.
        FFirstLog = false;
        std::string date, time;
        CurrentTime(date, time);
        if (nested) {
          entry += date + " " + time + " eml Attachment:" + headerName + "\r\n";
        } else {
          if (!isNew && fileType != ftAttachment) entry += "\r\n***************\r\n";
          entry += date + " " + time + " " + headerName + "\r\n";
          if (settings.LogMode >= 4)
            entry +=
                " Arguments: " + LogLineField(ExtractCmdArguments(FArguments ? FArguments->GetCommandLine() : "")) +
                "\r\n";
        }
      }
      if (kind <= settings.LogMode) entry += MultiLineEntry(plugin, kind, SourceOf(plugin, engineFolder), text);
    }
    // The file is opened, and so created, even when nothing is written.
    if (entry.empty() || (FLogFile.IsOpen() && FLogFile.Append(entry)) || FLogFailed) return;
    // Nothing else can tell that the log loses entries (a full disk, a folder that takes no file):
    // standard error, once a check.
    FLogFailed = true;
    const std::string why = FLogFile.Error() ? ": " + ksrtl::SysErrorMessage(FLogFile.Error()) : std::string();
    std::fputs(("VarnoKestrane: the log \"" + settings.FileName + "\" cannot be written" + why + "\n").c_str(), stderr);
  } catch (...) {
  }
}

void LogWithoutCheck(IConfig* Config, const std::string& EngineFolder, int32_t Kind, const std::string& Text) {
  try {
    const TLogSettings settings = ReadLogSettings(Config, EngineFolder);
    ksrtl::TAppendFile file;
    OpenLogFile(file, settings);
    if (Kind > settings.LogMode) return;
    file.Append(settings.SingleLine ? SingleLine("", "", Kind, "", Text) : MultiLineEntry(nullptr, Kind, "", Text));
  } catch (...) {
  }
}

void LogException(IPlugin* Plugin, const std::exception& E) {
  TRef<IVarnoKestraneApp> app = GetVarnoKestraneApp();
  if (!app || app->GetInstanceCount() < 1) return;
  try {
    TRef<IVarnoKestraneInstance> newest(app->GetInstances(app->GetInstanceCount() - 1));
    newest->LogError(Plugin, "Exception class " + ExceptionClassName(E) + ": " + E.what());
  } catch (...) {
  }
}

void LogException(IPlugin* Plugin) {
  TRef<IVarnoKestraneApp> app = GetVarnoKestraneApp();
  if (!app || app->GetInstanceCount() < 1) return;
  try {
    TRef<IVarnoKestraneInstance> newest(app->GetInstances(app->GetInstanceCount() - 1));
    LogCaughtException(newest.Get(), Plugin);
  } catch (...) {
  }
}
