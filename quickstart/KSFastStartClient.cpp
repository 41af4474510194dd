// The client side of resident mode. It links the run-time layer only: the engine library is loaded
// when this process has to check the file itself, so a hand-over costs no engine start.
#include "KSFastStartClient.h"

#include <cstdio>

#include "KSCommandLine.h"
#include "KSDynLib.h"
#include "KSFiles.h"
#include "KSIniFile.h"
#include "KSLocalChannel.h"
#include "KSProcess.h"
#include "KSResident.h"
#include "KSSettingsLayout.h"
#include "KSStringList.h"
#include "KSText.h"

namespace {

// As the engine finds a switch among the process's parameters.
bool HasSwitch(const std::vector<std::string>& parameters, const std::string& name) {
  for (std::size_t i = 1; i < parameters.size(); ++i)
    if (IsCmdLineSwitch(parameters[i], name, true)) return true;
  return false;
}

// What the program reads of the engine's configuration before the engine does, and the bytes it read, which
// a check in this process takes as they are instead of reading the file again.
struct TEngineSettings {
  int64_t AnswerWaitMs = (DefaultMaxExecWaitTime + HandOverMarginSeconds) * 1000;
  bool PluginLibraries = false;
  bool ConfigRead = false;
  std::string ConfigText;
};

TEngineSettings ReadEngineSettings() {
  TEngineSettings settings;
  int32_t seconds = DefaultMaxExecWaitTime;
  try {
    const std::string fileName = ksrtl::GetProductDir() + "VarnoKestrane.ini";
    settings.ConfigRead = ksrtl::ReadWholeFileIfExists(fileName, settings.ConfigText, ksrtl::IniFileSizeLimit);
    const ksrtl::TMemIniFile ini(fileName, settings.ConfigText);
    seconds = ReadMaxExecWaitTime(ini);
    settings.PluginLibraries = PluginLibrariesConfigured(ini);
  } catch (const Exception&) {
    // The engine reads the same file and will say what is wrong with it; the engine that can load
    // plug-in libraries checks then, whatever the engine finds in it.
    settings.PluginLibraries = true;
  }
  // The engine's wait for one outside program, as its configuration gives it; -1 for no limit.
  settings.AnswerWaitMs = seconds <= 0 ? -1 : (static_cast<int64_t>(seconds) + HandOverMarginSeconds) * 1000;
  return settings;
}

std::string Seconds(int64_t ms) { return ksrtl::IntToStr(static_cast<int32_t>(ms / 1000)); }

// The first engine of this program's folder that loads, run now; 127, as the system's loader answers,
// without one. config: the configuration's bytes as this program read them, or none.
int32_t RunEngine(const std::vector<std::string>& libraries, const std::string& note, const std::string* config) {
  using TRun = int32_t (*)(const char*, const char*, int64_t);
  std::string error;
  for (const std::string& name : libraries) {
    const std::string path = ksrtl::GetProductDir() + name;
    if (name != libraries.back() && !ksrtl::FileExists(path)) continue;
    ksrtl::TLibHandle library = ksrtl::LoadLibrary(path);
    auto* run = library ? reinterpret_cast<TRun>(ksrtl::GetProcAddress(library, "RunWithNoteAndConfig")) : nullptr;
    if (run)
      return run(note.c_str(), config ? config->data() : nullptr, config ? static_cast<int64_t>(config->size()) : 0);
    error = ksrtl::DynLibError();
  }
  std::fprintf(stderr, "KSFastStart: the engine cannot be loaded: %s\n", error.c_str());
  return 127;
}

}  // namespace

int32_t HandOver(const std::vector<std::string>& parameters, int64_t waitMs, std::string& why, bool* noEngine) {
  if (noEngine) *noEngine = false;
  std::string commandLine;
  if (!HandOverCommandLine(parameters, ksrtl::GetProgramFileName(), ksrtl::GetCurrentDir(), commandLine)) {
    why = "its command line cannot be handed over";
    return -1;
  }
  // Only the engine of this program's own folder checks with its configuration.
  ksrtl::TLocalConnection engine;
  ksrtl::TChannelResult r =
      engine.Connect(ResidentObjectName(ResidentWindowClass, ksrtl::GetProductDir()), std::string(), waitMs);
  if (r.Status == ksrtl::TChannelStatus::NoListener) {
    why = "no resident engine";
    if (noEngine) *noEngine = true;
    return -1;
  }
  // Sent at once, so the engine finds it waiting; it greets when it takes the connection up, after the
  // checks queued before it, and passes over a request whose client has given up meanwhile.
  if (r.Ok()) r = engine.Send(WmResidentRequest, commandLine, 5000);
  if (r.Ok()) r = engine.ReceiveGreeting(ResidentWindowTitle, waitMs);
  if (r.Status == ksrtl::TChannelStatus::TimedOut) {
    why = "the resident engine did not take the check up within " + Seconds(waitMs) + " seconds";
    return -1;
  }
  int32_t answer = -1;
  if (r.Ok()) r = engine.ReceiveAnswer(answer, waitMs);
  if (r.Status == ksrtl::TChannelStatus::TimedOut) {
    why = "no answer from the resident engine within " + Seconds(waitMs) + " seconds";
    return -1;
  }
  if (!r.Ok()) {
    why = "the connection to the resident engine failed (" + std::string(ksrtl::ChannelStatusName(r.Status)) +
          (r.Text.empty() ? std::string() : ": " + r.Text) + ")";
    return -1;
  }
  if (answer == 0 || answer == 1) return answer;
  why = answer == -1 ? "the resident engine refused the check"
                     : "the resident engine answered " + ksrtl::IntToStr(answer);
  return -1;
}

bool HandOverCommandLine(const std::vector<std::string>& parameters, const std::string& program,
                         const std::string& currentDir, std::string& commandLine) {
  commandLine.clear();
  if (program.empty() || program.find('"') != std::string::npos) return false;
  commandLine = "\"" + program + "\"";
  for (std::size_t i = 1; i < parameters.size(); ++i) {
    std::string parameter = parameters[i];
    if (parameter.empty() || parameter.find('"') != std::string::npos) return false;
    // A relative name means the same file to the engine, whose current folder is another.
    const std::string name = ksrtl::Trim(parameter);
    if (!name.empty() && name[0] != '-' && name[0] != '/') {
      if (currentDir.empty() || currentDir.find('"') != std::string::npos) return false;
      parameter = ksrtl::JoinPath(currentDir, name);
    }
    commandLine += " \"" + parameter + "\"";
  }
  return true;
}

std::vector<std::string> EngineLibraries(bool resident, bool pluginLibraries) {
  if (resident || pluginLibraries) return {"libKSEngine.so"};
  return {"libKSEngineSolo.so", "libKSEngine.so"};
}

bool PluginLibrariesConfigured(const ksrtl::TMemIniFile& ini) {
  ksrtl::TStringList lines;
  ReadPluginLines(ini, lines);
  return lines.GetCount() > 0;
}

int32_t FastStart() {
  const std::vector<std::string> parameters = ksrtl::GetProcessParameters();
  const bool resident = HasSwitch(parameters, "daemon");
  try {
    if (resident) return RunEngine(EngineLibraries(true, false), std::string(), nullptr);
    const TEngineSettings settings = ReadEngineSettings();
    std::string why;
    bool noEngine = false;
    const int32_t verdict = HandOver(parameters, settings.AnswerWaitMs, why, &noEngine);
    if (verdict >= 0) return verdict;
    // Without an engine the bytes were read a moment ago and the check takes them; after a refusal or a
    // wait they may be old, and the check reads the file again.
    return RunEngine(EngineLibraries(false, settings.PluginLibraries),
                     "Checked in process " + ksrtl::IntToStr(ksrtl::CurrentProcessId()) + ": " + why + ".",
                     settings.ConfigRead && noEngine ? &settings.ConfigText : nullptr);
  } catch (const std::exception& e) {
    // The engine answers for itself; this is the program's own folder that cannot be found.
    std::fprintf(stderr, "KSFastStart: %s: %s\n", ExceptionClassName(e).c_str(), e.what());
    return resident ? 1 : 127;
  }
}
