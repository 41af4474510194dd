// The quick-start program: hands the check of its file to the resident engine of its folder and answers
// with its verdict; without one (no engine, a refusal, a broken connection, no answer in time) it loads
// the engine from its own folder and checks the file itself. With -daemon it runs the resident engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSIniFile.h"

// Seconds the hand-over waits beyond the configured wait for one outside program.
inline constexpr int32_t HandOverMarginSeconds = 10;

// The process's exit code: 0 pass, 1 virus or blocked; 127 when the engine cannot be loaded.
int32_t FastStart();

// The verdict (0 or 1) of the resident engine of this program's folder for the process's check; -1 with why there is
// none: no engine, a refusal, a broken connection, or nothing within waitMs (negative: no limit) while queued or after.
// noEngine, when given, tells whether there was no engine at all.
int32_t HandOver(const std::vector<std::string>& parameters, int64_t waitMs, std::string& why,
                 bool* noEngine = nullptr);

// The command line that names the same files from the engine's folder as parameters do from
// currentDir (relative names made absolute, each one quoted); false when one cannot be written so that
// the engine reads it back alike (a double quote, an empty parameter, no current folder).
bool HandOverCommandLine(const std::vector<std::string>& parameters, const std::string& program,
                         const std::string& currentDir, std::string& commandLine);

// The engine libraries of the program's folder in the order they are tried, to check a file itself or to
// run resident. The one that carries its own C++ run-time starts fastest, but a plug-in library needs the
// engine that shares the system's: that one serves a resident engine, a configuration that enters plug-in
// libraries, and in place of the first when it is missing or does not load.
std::vector<std::string> EngineLibraries(bool resident, bool pluginLibraries);

// Whether the configuration enters a plug-in library, read as the engine reads its plug-in list.
bool PluginLibrariesConfigured(const ksrtl::TMemIniFile& ini);
