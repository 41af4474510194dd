/*
 * Starts outside programs through posix_spawn and, when asked, waits for them by polling waitpid
 * with a growing pause. FindProgram turns a name into the path of an executable file. RunProcess
 * builds the argument array, lets TSpawnSetup describe the child's descriptors, signals and
 * process group, spawns the child and then waits under an optional deadline. Children that are not
 * waited for, or not collected after a timeout, go into one mutex-guarded leftover list, and each
 * RunProcess first reaps without blocking any of them that have ended. The last helpers turn errno
 * and signal numbers into text.
 */
#include "KSProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "KSFiles.h"

// The caller's environment, passed to each child by posix_spawn.
extern char** environ;

namespace ksrtl {
namespace {

// Children that were left running (no wait, or past a limit that does not end them). They are reaped
// without blocking at every later start, so a resident engine collects no zombies.
struct TLeftovers {
  // Serialises Add and Reap so concurrent RunProcess calls do not race on Pids.
  std::mutex Lock;
  std::vector<pid_t> Pids;

  void Add(pid_t pid) {
    std::lock_guard<std::mutex> guard(Lock);
    Pids.push_back(pid);
  }
  void Reap() {
    std::lock_guard<std::mutex> guard(Lock);
    std::erase_if(Pids, [](pid_t pid) {
      int status = 0;
      const pid_t r = waitpid(pid, &status, WNOHANG);
      // A pid leaves the list once waitpid collects it, or on ECHILD when it is no longer a child
      // of this process; a result of 0 means still running, so it stays.
      return r == pid || (r < 0 && errno == ECHILD);
    });
  }
  ~TLeftovers() { Reap(); }
};

// A function-local static is built on first use, so the first RunProcess does not depend on the
// order of static initialisation.
TLeftovers& Leftovers() {
  static TLeftovers leftovers;
  return leftovers;
}

// 0 when path is a regular file we may run, else the errno that explains why not.
int CheckExecutable(const std::string& path) {
  struct stat st {};
  // ENOTDIR (a file where a folder was expected) is folded into ENOENT, so callers see one code
  // for "not there".
  if (stat(path.c_str(), &st) != 0) return errno == ENOTDIR ? ENOENT : errno;
  // A folder or device, even with execute bits, is not runnable and counts as denied.
  if (!S_ISREG(st.st_mode)) return EACCES;
  if (access(path.c_str(), X_OK) != 0) return errno;
  return 0;
}

void DecodeStatus(int status, TProcessResult& result) {
  if (WIFEXITED(status)) {
    result.Outcome = TProcessOutcome::Exited;
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.Outcome = TProcessOutcome::Signalled;
    result.Signal = WTERMSIG(status);
  } else {
    result.Outcome = TProcessOutcome::StatusLost;
  }
}

// Waits for pid until deadline (none when unlimited). True when the child was collected or is gone.
bool WaitUntil(pid_t pid, bool unlimited, std::chrono::steady_clock::time_point deadline, TProcessResult& result) {
  // The pause doubles while it is below 10 ms, giving sleeps of 1, 2, 4, 8 and then 16 ms from
  // then on.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) {
      DecodeStatus(status, result);
      return true;
    }
    // Any error but EINTR, such as ECHILD when the host reaped the child itself, means the child
    // is gone with its status unknown, so it still counts as collected.
    if (r < 0) {
      if (errno == EINTR) continue;
      result.Outcome = TProcessOutcome::StatusLost;
      result.Error = errno;
      return true;
    }
    const auto now = std::chrono::steady_clock::now();
    // The deadline is checked only after a waitpid, so a child that ended right at the limit is
    // still collected.
    if (!unlimited && now >= deadline) return false;
    auto step = pause;
    // The last sleep is cut to the time left: with 3 ms left and a pause of 8 ms, it sleeps 3 ms.
    if (!unlimited && deadline - now < step)
      step = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(step);
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

class TSpawnSetup {
 public:
  TSpawnSetup() {
    posix_spawn_file_actions_init(&FActions);
    posix_spawnattr_init(&FAttr);
  }
  ~TSpawnSetup() {
    posix_spawn_file_actions_destroy(&FActions);
    posix_spawnattr_destroy(&FAttr);
  }
  TSpawnSetup(const TSpawnSetup&) = delete;
  TSpawnSetup& operator=(const TSpawnSetup&) = delete;

  int Prepare(const std::string& workDir) {
    // /dev/null opened as the child's input and output, with stderr copied from stdout. The chdir
    // comes afterwards, and closing every descriptor from 3 up comes last, so 0 to 2 survive and
    // none of the host's descriptors reach the child.
    int rc = posix_spawn_file_actions_addopen(&FActions, 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_addopen(&FActions, 1, "/dev/null", O_WRONLY, 0);
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(&FActions, 1, 2);
    if (rc == 0 && !workDir.empty()) rc = posix_spawn_file_actions_addchdir_np(&FActions, workDir.c_str());
    if (rc == 0) rc = posix_spawn_file_actions_addclosefrom_np(&FActions, 3);
    if (rc != 0) return rc;

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    rc = posix_spawnattr_setsigdefault(&FAttr, &all);
    if (rc == 0) rc = posix_spawnattr_setsigmask(&FAttr, &none);
    // A process group of 0 makes the child the leader of a new group whose id is its own pid,
    // which lets the timeout path signal -pid.
    if (rc == 0) rc = posix_spawnattr_setpgroup(&FAttr, 0);
    // Without these flags the signal and group attributes set above would be ignored.
    if (rc == 0)
      rc = posix_spawnattr_setflags(&FAttr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
    return rc;
  }

  posix_spawn_file_actions_t FActions;
  posix_spawnattr_t FAttr;
};

}  // namespace

std::string FindProgram(const std::string& program, const std::string& baseDir, int& error) {
  // ENOENT from the start, so every early empty return reports "not found".
  error = ENOENT;
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) {
    std::string path;
    if (program.front() == '/')
      path = program;
    else if (!baseDir.empty())
      path = JoinPath(baseDir, program);
    else
      return {};
    error = CheckExecutable(path);
    return error == 0 ? path : std::string();
  }

  std::vector<std::string> folders;
  if (!baseDir.empty()) folders.push_back(baseDir);
  const char* envPath = std::getenv("PATH");
  std::string searchPath = envPath ? envPath : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  // The <= also visits a trailing empty entry: "/bin:" yields "/bin" and then "", which is
  // skipped; the loop ends when start reaches size + 1.
  while (start <= searchPath.size()) {
    std::size_t end = searchPath.find(':', start);
    if (end == std::string::npos) end = searchPath.size();
    std::string folder = searchPath.substr(start, end - start);
    // Empty and relative entries name the current folder, which is never searched.
    if (!folder.empty() && folder.front() == '/') folders.push_back(std::move(folder));
    start = end + 1;
  }

  bool denied = false;
  for (const auto& folder : folders) {
    std::string path = JoinPath(folder, program);
    const int e = CheckExecutable(path);
    if (e == 0) {
      error = 0;
      return path;
    }
    if (e == EACCES) denied = true;
  }
  // EACCES only when some candidate exists but cannot be run and none could; otherwise ENOENT.
  error = denied ? EACCES : ENOENT;
  return {};
}

TProcessResult RunProcess(const std::string& path, const std::vector<std::string>& argv, const TSpawnOptions& options) {
  TProcessResult result;
  Leftovers().Reap();

  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // The pointers borrow argv's strings, which outlive the spawn; an empty argv makes the path
  // itself argv[0].
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  if (args.empty()) args.push_back(const_cast<char*>(path.c_str()));
  args.push_back(nullptr);

  TSpawnSetup setup;
  int rc = setup.Prepare(options.WorkDir);
  pid_t pid = 0;
  if (rc == 0) rc = posix_spawn(&pid, path.c_str(), &setup.FActions, &setup.FAttr, args.data(), environ);
  // A failure to prepare or to spawn leaves Outcome as NotStarted, with Error holding the code.
  if (rc != 0) {
    result.Error = rc;
    return result;
  }
  result.Pid = pid;

  if (!options.Wait) {
    result.Outcome = TProcessOutcome::Running;
    Leftovers().Add(pid);
    return result;
  }

  // Beyond a year there is no limit worth keeping, and the deadline could not be represented.
  const bool unlimited = options.TimeoutMs <= 0 || options.TimeoutMs > int64_t(366) * 24 * 3600 * 1000;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(unlimited ? 0 : options.TimeoutMs);
  if (WaitUntil(pid, unlimited, deadline, result)) return result;

  result.Outcome = TProcessOutcome::TimedOut;
  if (!options.EndGroupOnTimeout) {
    Leftovers().Add(pid);
    return result;
  }
  // -pid reaches the whole group that setpgroup(0) made.
  kill(-pid, SIGKILL);
  kill(pid, SIGKILL);  // in case it left its group
  TProcessResult ended;
  // Allows up to 5 s to collect the killed child; what it reports is dropped, and the caller still
  // sees TimedOut.
  if (!WaitUntil(pid, false, std::chrono::steady_clock::now() + std::chrono::seconds(5), ended)) Leftovers().Add(pid);
  return result;
}

pid_t CurrentProcessId() noexcept { return ::getpid(); }

std::string SysErrorMessage(int code) {
  // strerrordesc_np gives locale-independent text and returns null for unknown codes.
  if (const char* text = strerrordesc_np(code)) return text;
  return "Unknown error " + std::to_string(code);
}

std::string SignalDescription(int signal) {
  std::string text = "signal " + std::to_string(signal);
  if (const char* d = sigdescr_np(signal)) text += std::string(" (") + d + ")";
  return text;
}

}  // namespace ksrtl
