/*
 * Runs shell scripts written into a scratch folder through RunProcess and checks the
 * TProcessResult it returns: outcome, exit code, signal, error and pid. The fixture's Run puts the
 * program path in front of the arguments, so each script sees its own path in $0 and can write its
 * findings beside itself for Read to load. ProcessGone reads /proc to tell whether a pid has
 * ended. Several tests change process-wide state (signal handlers, the signal mask, PATH, the
 * current folder) and put it back once the program has run.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KSProcess.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class ProcessTest : public kstest::TScratchTest {
 protected:
  std::string Read(const std::string& name) const { return kstest::ReadFile(Dir / name); }
  // args is taken by value so the path can be inserted as the first argument without touching the
  // caller's vector.
  TProcessResult Run(const std::string& path, std::vector<std::string> args = {}, TSpawnOptions options = {}) {
    args.insert(args.begin(), path);
    return RunProcess(path, args, options);
  }
};

// A pid with no /proc entry counts as gone, and so does a zombie, which has ended but still has an
// entry until it is reaped. The state letter comes one space after the closing parenthesis of the
// command name, and rfind takes the last one so a name holding ')' cannot shift it: in "1234
// (sleep) Z ..." the ')' is at 11 and the state at 13.
bool ProcessGone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close != std::string::npos && line.size() > close + 2 && line[close + 2] == 'Z';
}

}  // namespace

TEST_F(ProcessTest, ReportsTheProgramsExitCode) {
  const std::string prog = Script("exitn", "exit \"$1\"");
  // The values reach from 0 to 255, the whole range an exit status can carry.
  for (int code : {0, 1, 5, 99, 100, 255}) {
    const auto r = Run(prog, {std::to_string(code)});
    EXPECT_EQ(r.Outcome, TProcessOutcome::Exited) << code;
    EXPECT_EQ(r.ExitCode, code);
  }
}

TEST_F(ProcessTest, PassesEveryArgumentExactlyAsItIs) {
  // Each argument is written followed by a NUL, so an empty argument still shows as a lone NUL and
  // none can run into the next.
  const std::string prog = Script("rec", "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > \"$0.out\"");
  // The values hold spaces, quotes, expansions, separators, an option-like word, an empty string
  // and a tab, and each must arrive unchanged, which only holds if nothing reinterprets them as
  // shell text.
  const std::vector<std::string> args = {"a b", "\"q\"", "$HOME", "x;y", "a|b",   "&",        "`id`",
                                         "-rf", "",      "*",     "\\",  "$(id)", "tab\there"};
  const auto r = Run(prog, args);
  ASSERT_EQ(r.Outcome, TProcessOutcome::Exited);
  std::string expected;
  for (const auto& a : args) expected += a + '\0';
  EXPECT_EQ(Read("rec.out"), expected);
}

TEST_F(ProcessTest, AFailedStartIsReportedNotTurnedIntoAnExitCode) {
  // The script made with false is the case expected to give EACCES, as is a folder given as the
  // program.
  const std::string plain = Script("plain", "exit 0", false);
  const std::string good = Script("good", "exit 0");
  struct Case {
    std::string path, workDir;
    int error;
  } cases[] = {{(Dir / "missing").string(), "", ENOENT},
               {plain, "", EACCES},
               {Dir.string(), "", EACCES},
               {good, (Dir / "no-such-folder").string(), ENOENT}};
  // A work folder that does not exist also ends as NotStarted with ENOENT, not as an exit code
  // from the child.
  for (const auto& c : cases) {
    TSpawnOptions options;
    options.WorkDir = c.workDir;
    const auto r = Run(c.path, {}, options);
    EXPECT_EQ(r.Outcome, TProcessOutcome::NotStarted) << c.path;
    EXPECT_FALSE(r.Started());
    EXPECT_EQ(r.Error, c.error) << c.path;
  }
  EXPECT_EQ(SysErrorMessage(ENOENT), "No such file or directory");
}

TEST_F(ProcessTest, RunsInTheGivenFolder) {
  fs::create_directories(Dir / "work dir");
  const std::string prog = Script("pwd", "pwd > \"$0.out\"");
  TSpawnOptions options;
  options.WorkDir = (Dir / "work dir").string();
  // The folder name holds a space, and pwd's output must match it exactly, newline included.
  ASSERT_EQ(Run(prog, {}, options).Outcome, TProcessOutcome::Exited);
  EXPECT_EQ(Read("pwd.out"), options.WorkDir + "\n");
}

TEST_F(ProcessTest, ChildInheritsNothingFromTheHost) {
  // What a host might leave behind: a descriptor without close-on-exec, ignored and blocked signals.
  const std::string marker = (Dir / "leaked").string();
  // Opened without O_CLOEXEC, so only RunProcess's own handling can keep it out of the child; the
  // script then looks for this path among its descriptors.
  const int leaked = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(leaked, 0);
  struct sigaction ignore {
  }, oldTerm{}, oldPipe{};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &ignore, &oldTerm);
  sigaction(SIGPIPE, &ignore, &oldPipe);
  sigset_t block, oldMask;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &block, &oldMask);

  // Everything is read before any redirection, so the shell's own descriptors are what is seen.
  const std::string prog =
      Script("env",
             "l0=$(readlink /proc/$$/fd/0); l1=$(readlink /proc/$$/fd/1)\n"
             "l2=$(readlink /proc/$$/fd/2)\n"
             "all=$(for f in /proc/$$/fd/*; do readlink \"$f\"; done)\n"
             "sig=$(grep -E '^(SigIgn|SigBlk):' /proc/$$/status)\n"
             "pg=$(cut -d' ' -f5 /proc/$$/stat)\n"
             "read line; rd=$?\n"
             "printf '%s\\n' \"$l0\" \"$l1\" \"$l2\" \"$all\" \"$sig\" \"$pg\" \"read=$rd\" > \"$0.out\"");
  const auto r = Run(prog);

  // Mask, handlers and descriptor are restored before any ASSERT, which returns early and would
  // leave them altered for later tests.
  pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  sigaction(SIGPIPE, &oldPipe, nullptr);
  close(leaked);

  ASSERT_EQ(r.Outcome, TProcessOutcome::Exited);
  const std::string out = Read("env.out");
  EXPECT_EQ(out.find(marker), std::string::npos) << out;
  // rfind from position 0 only matches at the start, so the first three lines, the child's stdin,
  // stdout and stderr, must all be /dev/null.
  EXPECT_EQ(out.rfind("/dev/null\n/dev/null\n/dev/null\n", 0), 0u) << out;
  EXPECT_NE(out.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out;
  // glibc keeps its two internal real-time signals ignored across the start; the ordinary ones are default.
  const auto ign = out.find("SigIgn:\t");
  ASSERT_NE(ign, std::string::npos) << out;
  // ign + 8 skips the 8 characters of "SigIgn:\t" to reach its 16 hex digits; the mask keeps the
  // bits of signals 1 to 31, so SIGTERM and SIGPIPE, ignored in the host, must be back to default.
  EXPECT_EQ(std::stoull(out.substr(ign + 8, 16), nullptr, 16) & 0x7FFFFFFFull, 0u) << out;
  // The fifth field of /proc/pid/stat is the process group, which must equal the child's own pid.
  EXPECT_NE(out.find("\n" + std::to_string(r.Pid) + "\n"), std::string::npos) << "own process group: " << out;
  // read returns 1 at end of input, which is what the child gets from /dev/null.
  EXPECT_NE(out.find("read=1"), std::string::npos) << "input is empty: " << out;
}

TEST_F(ProcessTest, TimeOutEndsTheWholeProcessGroup) {
  // The background sleep writes its pid for the test, then exec turns the child itself into a
  // sleep, so both belong to the child's group.
  const std::string prog = Script("hang", "sleep 30 & echo $! > \"$0.pid\"\nexec sleep 30");
  TSpawnOptions options;
  options.TimeoutMs = 700;
  const auto start = std::chrono::steady_clock::now();
  const auto r = Run(prog, {}, options);
  // Ending well under the 30-second sleeps shows the wait stopped at the 700 ms limit.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(r.Outcome, TProcessOutcome::TimedOut);
  EXPECT_TRUE(ProcessGone(r.Pid));
  const pid_t background = std::stoi(Read("hang.pid"));
  // The background sleep is not this process's child, so its end is polled for: 200 tries of 10
  // ms, 2 seconds at most.
  for (int i = 0; i < 200 && !ProcessGone(background); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(ProcessGone(background));
}

TEST_F(ProcessTest, ASignalIsAnOutcomeOfItsOwn) {
  // The shell kills itself, so the result carries the signal, not an exit code.
  const auto r = Run(Script("sig", "kill -KILL $$"));
  EXPECT_EQ(r.Outcome, TProcessOutcome::Signalled);
  EXPECT_EQ(r.Signal, SIGKILL);
  EXPECT_EQ(SignalDescription(SIGKILL), "signal 9 (Killed)");
}

TEST_F(ProcessTest, ProgramsLeftRunningAreReapedLater) {
  const std::string quick = Script("quick", "exit 3");
  TSpawnOptions noWait;
  // With Wait false RunProcess returns at once and the child is left unreaped.
  noWait.Wait = false;
  const auto r = Run(quick, {}, noWait);
  ASSERT_EQ(r.Outcome, TProcessOutcome::Running);

  TSpawnOptions leave;
  leave.TimeoutMs = 200;
  // EndGroupOnTimeout false leaves the program running after the timeout, so the test ends it
  // itself.
  leave.EndGroupOnTimeout = false;
  const auto slow = Run(Script("slow", "exec sleep 30"), {}, leave);
  ASSERT_EQ(slow.Outcome, TProcessOutcome::TimedOut);
  EXPECT_FALSE(ProcessGone(slow.Pid)) << "left running";
  kill(slow.Pid, SIGKILL);

  // The pause lets both children end before the next start.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  Run(quick);  // every start collects what has ended
  // No /proc entry at all means the child was reaped, not merely left as a zombie.
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(r.Pid)));
  EXPECT_FALSE(fs::exists("/proc/" + std::to_string(slow.Pid)));
}

TEST_F(ProcessTest, StatusIsLostWhenTheHostIgnoresChildren) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  // With SIGCHLD set to SIG_IGN the kernel reaps children itself, so waiting for one fails with
  // ECHILD and the exit code 7 cannot be recovered.
  sigaction(SIGCHLD, &ignore, &old);
  const auto r = Run(Script("quick", "exit 7"));
  sigaction(SIGCHLD, &old, nullptr);
  EXPECT_EQ(r.Outcome, TProcessOutcome::StatusLost);
  EXPECT_EQ(r.Error, ECHILD);
}

TEST_F(ProcessTest, FindProgramNeverLooksInTheCurrentFolder) {
  fs::create_directories(Dir / "product" / "bin");
  fs::create_directories(Dir / "cwd");
  Script("product/tool", "exit 0");
  Script("product/bin/sub", "exit 0");
  Script("product/plain", "exit 0", false);
  Script("cwd/onlyhere", "exit 0");
  const std::string product = (Dir / "product").string();

  const fs::path oldCwd = fs::current_path();
  const char* oldPath = getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  fs::current_path(Dir / "cwd");
  // The empty entry, "." and the relative "cwd" all lead to the current folder, where onlyhere
  // lives; FindProgram must find it through none of them.
  setenv("PATH", (":.:cwd:" + savedPath).c_str(), 1);

  struct Case {
    std::string name, found;
    int error;
  } cases[] = {{"tool", product + "/tool", 0},
               {"bin/sub", product + "/bin/sub", 0},
               {product + "/tool", product + "/tool", 0},
               {"onlyhere", "", ENOENT},
               {"./onlyhere", "", ENOENT},
               {"plain", "", EACCES},
               {"missing", "", ENOENT},
               {"", "", ENOENT}};
  // A name with a slash is taken relative to the product folder, so "./onlyhere" is missing there;
  // a file without execute permission gives EACCES and an empty name ENOENT.
  for (const auto& c : cases) {
    // Starting at -1 shows that error is also set, to 0, on success.
    int error = -1;
    EXPECT_EQ(FindProgram(c.name, product, error), c.found) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
  int error = -1;
  // sh is found through the rest of PATH, so the result is an absolute path.
  const std::string sh = FindProgram("sh", product, error);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(sh.front(), '/');

  setenv("PATH", savedPath.c_str(), 1);
  fs::current_path(oldCwd);
}
