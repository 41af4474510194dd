// Starting outside programs without a shell: an argument vector in, an outcome out. The engine lives
// inside a host's process, so nothing here installs a signal handler or touches the host's descriptors.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KSException.h"

namespace ksrtl {

struct TSpawnOptions {
  std::string WorkDir;            // empty: the caller's current folder
  int64_t TimeoutMs = 0;          // <= 0: no limit
  bool Wait = true;               // false: started and left to run
  bool EndGroupOnTimeout = true;  // false: a program past the limit is left running
};

enum class TProcessOutcome : uint8_t {
  NotStarted,  // Error tells why
  Exited,      // ExitCode holds the program's code
  Signalled,   // Signal holds the signal that ended it
  TimedOut,    // past the limit; its group was ended unless the options said otherwise
  Running,     // started without waiting
  StatusLost   // ended, but its status could not be read (the host reaps children itself)
};

struct TProcessResult {
  TProcessOutcome Outcome = TProcessOutcome::NotStarted;
  int Error = 0;
  int ExitCode = 0;
  int Signal = 0;
  pid_t Pid = 0;
  bool Started() const noexcept { return Outcome != TProcessOutcome::NotStarted; }
};

// The file a program name stands for: a name with '/' is taken as it is when absolute, else relative to
// baseDir; a bare name is looked up in baseDir, then in the absolute folders of PATH, never in the
// current folder. Empty with error set (ENOENT, EACCES) when there is no executable file of that name.
KS_EXPORT std::string FindProgram(const std::string& program, const std::string& baseDir, int& error);

// Starts path with argv (argv[0] is the name the program sees) and the caller's environment. The child
// gets /dev/null as input and output, no other descriptor, default signal handling, an empty signal
// mask and a process group of its own. A start that fails (exec, working folder) is reported as
// NotStarted, never as an exit code.
KS_EXPORT TProcessResult RunProcess(const std::string& path, const std::vector<std::string>& argv,
                                    const TSpawnOptions& options);

// This process's identifier.
KS_EXPORT pid_t CurrentProcessId() noexcept;

// Text for an errno value that does not depend on the process locale.
KS_EXPORT std::string SysErrorMessage(int code);
// "signal 9 (Killed)"
KS_EXPORT std::string SignalDescription(int signal);

}  // namespace ksrtl
