// The quick-start program: hands the check of its file to a resident engine of this user and answers
// with its verdict; without one (no engine, a refusal, a broken connection, no answer in time) it loads
// the engine from its own folder and checks the file itself. With -daemon it runs the resident engine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Seconds the hand-over waits beyond the configured wait for one outside program.
inline constexpr int32_t HandOverMarginSeconds = 10;

// The process's exit code: 0 pass, 1 virus or blocked; 127 when the engine cannot be loaded.
int32_t FastStart();

// The resident engine's verdict (0 or 1) for the process's check; -1 with why there is none: no engine,
// a refusal, a broken connection, or nothing within waitMs (negative: no limit) while queued or after.
int32_t HandOver(const std::vector<std::string>& parameters, int64_t waitMs, std::string& why);

// The command line that names the same files from the engine's folder as parameters do from
// currentDir (relative names made absolute, each one quoted); false when one cannot be written so that
// the engine reads it back alike (a double quote, an empty parameter, no current folder).
bool HandOverCommandLine(const std::vector<std::string>& parameters, const std::string& program,
                         const std::string& currentDir, std::string& commandLine);
