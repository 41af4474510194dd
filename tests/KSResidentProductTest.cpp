// Resident mode as a host uses it: KSFastStart -daemon in a copy of the product folder with a runtime folder
// of its own, and KSFastStart <file> handing its checks over, or checking itself when no engine answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KSLocalChannel.h"
#include "KSProductFolder.h"
#include "KSResident.h"
#include "KSTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string HandedOver = "Handed over to the resident engine (process ";
const std::string CheckedHere = "Checked in process ";

std::vector<std::string> Settings() {
  return {"[Logging]", "LogMode=4", "[Subject Checks]", "BlockOnVirus=1", "[Virus Subjects]", "*virus*"};
}

std::string Mail(const std::string& subject) {
  return "From: a@x.example\r\nTo: b@y.example\r\nSubject: " + subject + "\r\n\r\nbody\r\n";
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

int Count(const std::vector<std::string>& lines, const std::string& part) {
  return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) { return Has(l, part); }));
}

// Ended within the limit; its exit code in code.
bool EndsWithin(int pid, int ms, int& code) {
  for (int waited = 0; waited <= ms; waited += 10) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) {
      code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Where the many checks of one test go fast: every check rewrites the configuration and flushes it to
// disk, which a memory file system skips.
std::string FastFolder() {
  struct stat st {};
  return ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0
             ? std::string("/dev/shm")
             : ::testing::TempDir();
}

std::string WmRequestFrame(const std::string& commandLine) {
  std::string frame("\x01\x04\0\0", 4);
  const uint32_t length = static_cast<uint32_t>(commandLine.size());
  frame.append(reinterpret_cast<const char*>(&length), 4);
  return frame + commandLine;
}

// The names of the engine of a product folder, as its programs find their folder.
TResidentNames NamesOf(const TProductFolder& folder) {
  return TResidentNames(fs::canonical(folder.Dir()).string() + "/");
}

// A connection to the engine's socket as a client makes it, through its folder (short addresses); -1 when
// there is none.
int ConnectTo(const fs::path& socket) {
  const int dir = ::open(socket.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const std::string path = "/proc/self/fd/" + std::to_string(dir) + "/" + socket.filename().string();
  int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(s);
    s = -1;
  }
  ::close(dir);
  return s;
}

// Connects and sends bytes; then waits for the first byte back, or leaves at once. -1 when it cannot
// connect, else the bytes it got back (0: closed unread, or it did not wait).
int SendTo(const fs::path& socket, const std::string& bytes, bool wait) {
  const int s = ConnectTo(socket);
  if (s < 0) return -1;
  ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  char byte = 0;
  const int result = wait && ::recv(s, &byte, 1, 0) > 0 ? 1 : 0;
  ::close(s);
  return result;
}

class ResidentProduct : public ::testing::Test {
 protected:
  explicit ResidentProduct(const std::string& parent = ::testing::TempDir()) : P(parent) {}

  void SetUp() override {
    fs::create_directories(Run);
    fs::permissions(Run, fs::perms::owner_all);
    P.WriteIni(Settings());
  }
  void TearDown() override {
    for (int pid : Engines) {
      ::kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }

  std::map<std::string, std::string> Env(std::map<std::string, std::string> more = {}) const {
    more["XDG_RUNTIME_DIR"] = Run;
    return more;
  }
  fs::path Object(const std::string& name) const { return fs::path(Run) / "varnotool" / name; }
  fs::path Socket() const { return Object(Names.Channel + ".sock"); }
  fs::path BlockFile() const { return Object(Names.SharedMem); }

  // A resident engine, once it has taken its block (after its channel).
  int StartEngine(const std::map<std::string, std::string>& env = {}) {
    const int pid = P.StartFastStart({"-daemon"}, Env(env));
    Engines.push_back(pid);
    for (int i = 0; i < 500 && BlockU32(0) != static_cast<uint32_t>(pid); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(BlockU32(0), static_cast<uint32_t>(pid));
    return pid;
  }
  void Forget(int pid) { Engines.erase(std::remove(Engines.begin(), Engines.end(), pid), Engines.end()); }

  int Check(const std::string& name, const std::string& subject) {
    P.WriteFile("mails/" + name, Mail(subject));
    return P.RunFastStart({P.Path("mails/" + name)}, Env());
  }

  // Empty while there is none.
  std::string Block() const {
    return fs::exists(BlockFile()) ? P.ReadFile("run/varnotool/" + Names.SharedMem) : std::string();
  }
  uint32_t BlockU32(std::size_t offset) const {
    const std::string b = Block();
    uint32_t v = 0;
    if (b.size() >= offset + 4) std::memcpy(&v, b.data() + offset, 4);
    return v;
  }
  double LastRequest() const {
    const std::string b = Block();
    double v = 0;
    if (b.size() >= 16) std::memcpy(&v, b.data() + 8, 8);
    return v;
  }
  void SetLastRequest(double value) const {
    std::fstream f(BlockFile(), std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(8);
    f.write(reinterpret_cast<const char*>(&value), sizeof value);
  }

  TProductFolder P;
  const std::string Run = P.Path("run");
  const TResidentNames Names = NamesOf(P);
  std::vector<int> Engines;
};

TEST_F(ResidentProduct, TheEngineChecksEachFileAsItsOwnProcessWould) {
  const std::map<std::string, std::string> clock = {{"KS_NOW", "2024-05-01 12:00:00"}, {"TZ", "UTC"}};
  const int engine = StartEngine(clock);
  struct stat st {};
  ASSERT_EQ(::stat((fs::path(Run) / "varnotool").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(BlockFile().c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1048);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(BlockU32(0), static_cast<uint32_t>(engine));
  EXPECT_EQ(BlockU32(4), 2u);
  EXPECT_EQ(BlockU32(16), 0u);

  // The same files, checked once through the engine and once per process in a second folder.
  TProductFolder own;
  own.WriteIni(Settings());
  const std::string ownRun = own.Path("run");
  fs::create_directories(ownRun);
  fs::permissions(ownRun, fs::perms::owner_all);
  std::map<std::string, std::string> ownEnv = clock;
  ownEnv["XDG_RUNTIME_DIR"] = ownRun;
  const struct {
    const char* Name;
    const char* Subject;
    int ExitCode;
  } cases[] = {{"in_00001.inp", "hello", 0}, {"in_00002.inp", "your virus report", 1}, {"out_00003.inp", "hi", 0}};
  uint32_t count = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Check(c.Name, c.Subject), c.ExitCode);
    EXPECT_EQ(BlockU32(16), ++count);
    own.WriteFile(std::string("mails/") + c.Name, Mail(c.Subject));
    EXPECT_EQ(own.RunFastStart({own.Path(std::string("mails/") + c.Name)}, ownEnv), c.ExitCode);
  }
  std::vector<std::string> resident = P.LogLines();
  std::vector<std::string> perProcess = own.LogLines();
  EXPECT_EQ(Count(resident, HandedOver), 3);
  EXPECT_EQ(Count(resident, CheckedHere), 0);
  EXPECT_EQ(Count(perProcess, CheckedHere), 3);
  EXPECT_EQ(Count(perProcess, ": no resident engine."), 3);
  // Apart from the line that says which way was taken, the log is the same.
  std::erase_if(resident, [](const auto& l) { return Has(l, HandedOver); });
  std::erase_if(perProcess, [](const auto& l) { return Has(l, CheckedHere); });
  EXPECT_EQ(resident, perProcess);
  EXPECT_EQ(P.ReadFile("mails/in_00002.inp"), Mail("your virus report"));
}

TEST_F(ResidentProduct, ASecondStartDoesNothingAndQuitEndsTheEngine) {
  const int engine = StartEngine();
  EXPECT_EQ(P.RunFastStart({"-daemon"}, Env()), 0);
  EXPECT_EQ(Check("in_00001.inp", "hello"), 0);
  EXPECT_EQ(Count(P.LogLines(), HandedOver + std::to_string(engine) + ")"), 1);

  EXPECT_EQ(P.RunFastStart({"-DAEMON", "-Quit"}, Env()), 0);
  int code = -2;
  ASSERT_TRUE(EndsWithin(engine, 3000, code));
  Forget(engine);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(Socket()));
  EXPECT_FALSE(fs::exists(BlockFile()));
  EXPECT_EQ(Check("in_00002.inp", "virus"), 1);
  EXPECT_EQ(Count(P.LogLines(), ": no resident engine."), 1);
}

// A client is served only by the engine of its own product folder, which checks with that folder's
// settings and logs there; two folders of one user each keep an engine of their own.
TEST_F(ResidentProduct, EachProductFolderIsServedByItsOwnEngineAlone) {
  TProductFolder other;
  std::vector<std::string> worms = Settings();
  std::replace(worms.begin(), worms.end(), std::string("*virus*"), std::string("*worm*"));
  other.WriteIni(worms);
  const TResidentNames otherNames = NamesOf(other);
  ASSERT_NE(otherNames.Channel, Names.Channel);
  const auto checkOther = [&](const std::string& name, const std::string& subject) {
    other.WriteFile("mails/" + name, Mail(subject));
    return other.RunFastStart({other.Path("mails/" + name)}, Env());
  };

  const int engine = StartEngine();
  EXPECT_EQ(checkOther("in_00001.inp", "worm"), 1);
  EXPECT_EQ(Count(other.LogLines(), ": no resident engine."), 1);
  EXPECT_EQ(BlockU32(16), 0u);
  EXPECT_TRUE(P.LogLines().empty());

  const int otherEngine = other.StartFastStart({"-daemon"}, Env());
  Engines.push_back(otherEngine);
  for (int i = 0; i < 500 && !fs::exists(Object(otherNames.SharedMem)); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(Object(otherNames.Channel + ".sock")));
  EXPECT_EQ(Check("in_00002.inp", "worm"), 0);
  EXPECT_EQ(checkOther("in_00003.inp", "worm"), 1);
  EXPECT_EQ(Check("in_00004.inp", "virus"), 1);
  EXPECT_EQ(checkOther("in_00005.inp", "virus"), 0);
  const std::vector<std::string> own = P.LogLines(), others = other.LogLines();
  EXPECT_EQ(Count(own, HandedOver + std::to_string(engine) + ")"), 2);
  EXPECT_EQ(Count(others, HandedOver + std::to_string(otherEngine) + ")"), 2);
  EXPECT_EQ(Count(own, "in_00003.inp") + Count(own, "in_00005.inp"), 0);
  EXPECT_EQ(Count(others, "in_00002.inp") + Count(others, "in_00004.inp"), 0);
  EXPECT_EQ(BlockU32(16), 2u);

  // Each quits alone.
  EXPECT_EQ(other.RunFastStart({"-daemon", "-quit"}, Env()), 0);
  int code = -2;
  ASSERT_TRUE(EndsWithin(otherEngine, 3000, code));
  Forget(otherEngine);
  EXPECT_EQ(::kill(engine, 0), 0);
  EXPECT_EQ(Check("in_00006.inp", "virus"), 1);
  EXPECT_EQ(BlockU32(16), 3u);
}

// An engine whose folder was moved away serves nobody: the folder that has taken the old path (a new
// installation, say) checks with its own settings, and the old engine goes.
TEST_F(ResidentProduct, AnEngineWhoseFolderWasMovedAwayServesNoOneAndEnds) {
  const kstest::TScratchDir runtime;
  fs::permissions(runtime.Path(), fs::perms::owner_all);
  const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime.Path().string()}};
  const int engine = P.StartFastStart({"-daemon"}, env);
  Engines.push_back(engine);
  const fs::path socket = runtime.Path() / "varnotool" / (Names.Channel + ".sock");
  for (int i = 0; i < 500 && !fs::exists(runtime.Path() / "varnotool" / Names.SharedMem); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(socket));
  P.WriteFile("mails/in_00001.inp", Mail("virus"));
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00001.inp")}, env), 1);
  EXPECT_EQ(Count(P.LogLines(), HandedOver), 1);

  const std::string moved = P.Dir() + ".old";
  fs::rename(P.Dir(), moved);
  fs::copy(moved, P.Dir(), fs::copy_options::recursive);
  fs::remove(P.Path("VarnoKestrane.log"));
  std::vector<std::string> worms = Settings();
  std::replace(worms.begin(), worms.end(), std::string("*virus*"), std::string("*worm*"));
  P.WriteIni(worms);
  P.WriteFile("mails/in_00002.inp", Mail("virus"));
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00002.inp")}, env), 0);
  EXPECT_EQ(Count(P.LogLines(), ": the resident engine refused the check."), 1);
  int code = -2;
  EXPECT_TRUE(EndsWithin(engine, 3000, code));
  Forget(engine);
  EXPECT_EQ(code, 0);
  P.WriteFile("mails/in_00003.inp", Mail("worm"));
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00003.inp")}, env), 1);
  EXPECT_EQ(Count(P.LogLines(), ": no resident engine."), 1);
  // The old folder saw the first mail alone.
  const std::vector<std::string> old = SplitLines(kstest::ReadFile(moved + "/VarnoKestrane.log"));
  EXPECT_GT(Count(old, "in_00001.inp"), 0);
  EXPECT_EQ(Count(old, "in_00002.inp") + Count(old, "in_00003.inp"), 0);
  fs::remove_all(moved);
}

TEST_F(ResidentProduct, TheClientLoadsTheEngineOnlyToCheckTheFileItself) {
  const int engine = StartEngine();
  for (const char* engineLibrary : {"libKSEngine.so", "libKSEngineSolo.so"})
    fs::rename(P.Path(engineLibrary), P.Path(std::string(engineLibrary) + ".away"));
  EXPECT_EQ(Check("in_00001.inp", "virus"), 1);
  EXPECT_EQ(Check("in_00002.inp", "hello"), 0);
  EXPECT_EQ(BlockU32(16), 2u);
  ::kill(engine, SIGKILL);
  waitpid(engine, nullptr, 0);
  Forget(engine);
  // Now it would have to check itself, and cannot: the answer of a program whose library is missing.
  EXPECT_EQ(Check("in_00003.inp", "hello"), 127);
}

// The program chooses its engine from the configuration before it tries the hand-over. A plug-in library
// entered meanwhile cannot run in the engine that carries its own C++ run-time: that engine passes it
// over and says so, and the next check runs it.
TEST_F(ResidentProduct, APluginLibraryEnteredAfterTheEngineWasChosenRunsFromTheNextCheck) {
#ifndef KS_SOLO_CARRIES_CXX_RUNTIME
  GTEST_SKIP() << "this build's solo engine shares the C++ run-time";
#endif
  {
    // A stand-in that refuses the check once it has entered the library.
    setenv("XDG_RUNTIME_DIR", Run.c_str(), 1);
    ksrtl::TLocalListener standIn;
    ASSERT_TRUE(standIn.Listen(Names.Channel, "varnotool VarnoKestrane Engine").Ok());
    std::thread enterAndRefuse([&] {
      ksrtl::TLocalConnection client;
      if (!standIn.Accept(client, 5000).Ok()) return;
      std::vector<std::string> settings = Settings();
      settings.insert(settings.end(), {"[Plugins]", "Plugins/probe.so"});
      P.WriteIni(settings);
      client.Close();
    });
    EXPECT_EQ(Check("in_00001.inp", "hello"), 0);
    enterAndRefuse.join();
  }
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(Count(P.LogLines(), "\tError\tLoadPlugins\tPlugin library \"" + P.Path("Plugins/probe.so") +
                                    "\" passed over: this engine carries its own C++ run-time"),
            1);
  EXPECT_EQ(Count(P.LogLines(), "\tProbe@Plugins/probe.so\texec"), 0);
  EXPECT_EQ(Check("in_00002.inp", "hello"), 0);
  EXPECT_EQ(Count(P.LogLines(), "\tProbe@Plugins/probe.so\texec"), 1);
}

TEST_F(ResidentProduct, AnIdleEngineEndsAfterItsLimitByTheClock) {
  // The clock stands still, so only the time of the last request moves.
  const int engine = StartEngine({{"KS_NOW", "2024-05-01 12:00:00"}});
  const double now = LastRequest();
  ASSERT_GT(now, 45000.0);
  SetLastRequest(now - 120.0 / 86400);  // exactly the limit: stays
  int code = -2;
  EXPECT_FALSE(EndsWithin(engine, 1500, code));
  SetLastRequest(now - 121.0 / 86400);
  ASSERT_TRUE(EndsWithin(engine, 2500, code));
  Forget(engine);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(Socket()));

  // A clock set back by more than the limit ends it as well.
  const int second = StartEngine({{"KS_NOW", "2024-05-01 12:00:00"}});
  SetLastRequest(LastRequest() + 180.0 / 86400);
  ASSERT_TRUE(EndsWithin(second, 2500, code));
  Forget(second);
}

TEST_F(ResidentProduct, AKilledOrRefusingEngineCostsOnlyTheFallback) {
  const int engine = StartEngine();
  EXPECT_EQ(Check("in_00001.inp", "hello"), 0);
  ::kill(engine, SIGKILL);
  waitpid(engine, nullptr, 0);
  Forget(engine);
  ASSERT_TRUE(fs::exists(Socket()));

  EXPECT_EQ(Check("in_00002.inp", "virus"), 1);
  const std::vector<std::string> lines = P.LogLines();
  EXPECT_EQ(Count(lines, ": no resident engine."), 1);
  EXPECT_TRUE(Has(lines.back(), "VarnoKestrane finished."));

  // The next engine replaces what the dead one left, and keeps the count of its block.
  const int next = StartEngine();
  EXPECT_EQ(BlockU32(0), static_cast<uint32_t>(next));
  EXPECT_EQ(BlockU32(16), 1u);
  EXPECT_EQ(Check("in_00003.inp", "virus"), 1);
  EXPECT_EQ(BlockU32(16), 2u);

  // The request lock held elsewhere: the engine refuses, the client checks itself, nothing is counted.
  const int lock = ::open(Object(Names.Mutex + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const double stamp = LastRequest();
  EXPECT_EQ(Check("in_00004.inp", "hello"), 0);
  EXPECT_EQ(Count(P.LogLines(), ": the resident engine refused the check."), 1);
  EXPECT_EQ(BlockU32(16), 2u);
  EXPECT_EQ(LastRequest(), stamp);
  ::close(lock);
  EXPECT_EQ(Check("in_00005.inp", "hello"), 0);
  EXPECT_EQ(BlockU32(16), 3u);

  // A client that gave up before the engine took its request up (and checked the file itself): the
  // engine passes the request over rather than check the file a second time.
  ::kill(next, SIGSTOP);
  P.WriteFile("mails/in_00006.inp", Mail("virus"));
  ASSERT_EQ(SendTo(Socket(), WmRequestFrame(P.Path("mails/in_00006.inp")), false), 0);
  ::kill(next, SIGCONT);
  EXPECT_EQ(Check("in_00007.inp", "hello"), 0);
  EXPECT_EQ(BlockU32(16), 4u);
  EXPECT_EQ(Count(P.LogLines(), "in_00006.inp"), 0);
}

// An outside program the engine starts for a check holds neither the engine's socket nor a client's
// connection nor its locks, so it can keep no client waiting and no next engine out.
TEST_F(ResidentProduct, AScannerTheEngineStartsInheritsNoneOfItsChannels) {
  kstest::WriteScript(P.Path("fds"), "ls -l /proc/$$/fd > \"$0.out\"; exit 0");
  std::vector<std::string> settings = Settings();
  settings.insert(settings.end(), {"[VirusScan]", "MailScan=\"" + P.Path("fds") + "\" \"$FILE$\""});
  P.WriteIni(settings);
  StartEngine();
  EXPECT_EQ(Check("in_00001.inp", "hello"), 0);
  EXPECT_EQ(Count(P.LogLines(), HandedOver), 1);
  const std::string fds = P.ReadFile("fds.out");
  EXPECT_FALSE(Has(fds, "socket:")) << fds;
  EXPECT_FALSE(Has(fds, "varnotool")) << fds;
}

// A client that connects and says nothing holds the engine only for its wait for a message (5 seconds);
// the engine then closes it and serves the next.
TEST_F(ResidentProduct, AClientThatSaysNothingIsClosedAfterTheWaitAndTheNextServed) {
  StartEngine();
  const int silent = ConnectTo(Socket());
  ASSERT_GE(silent, 0);
  EXPECT_EQ(Check("in_00001.inp", "virus"), 1);
  EXPECT_EQ(Count(P.LogLines(), HandedOver), 1);
  EXPECT_EQ(BlockU32(16), 1u);
  // Greeted, then closed unanswered (a bounded wait, should it stay open).
  const timeval limit{10, 0};
  ASSERT_EQ(::setsockopt(silent, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit), 0);
  std::string got(256, '\0');
  std::size_t total = 0;
  ssize_t n = 0;
  while ((n = ::recv(silent, got.data() + total, got.size() - total, 0)) > 0) total += static_cast<std::size_t>(n);
  EXPECT_EQ(n, 0);
  EXPECT_NE(got.substr(0, total).find("varnotool VarnoKestrane Engine"), std::string::npos);
  ::close(silent);
}

// A client that goes away while its check runs loses only the answer: the engine finishes the check and
// serves the next one.
TEST_F(ResidentProduct, AClientThatLeavesDuringItsCheckLosesOnlyTheAnswer) {
  kstest::WriteScript(P.Path("slow"), "touch \"$0.started\"; sleep 1; exit 0");
  std::vector<std::string> settings = Settings();
  settings.insert(settings.end(), {"[VirusScan]", "MailScan=\"" + P.Path("slow") + "\" \"$FILE$\""});
  P.WriteIni(settings);
  const int engine = StartEngine();
  P.WriteFile("mails/in_00001.inp", Mail("hello"));
  const int leaving = ConnectTo(Socket());
  ASSERT_GE(leaving, 0);
  const std::string request =
      WmRequestFrame("\"" + P.Path("KSFastStart") + "\" \"" + P.Path("mails/in_00001.inp") + "\"");
  ASSERT_EQ(::send(leaving, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  for (int i = 0; i < 500 && !P.Exists("slow.started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(P.Exists("slow.started"));
  ::close(leaving);

  // The check goes on to its end and is counted.
  for (int i = 0; i < 500 && BlockU32(16) != 1u; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(BlockU32(16), 1u);
  EXPECT_EQ(Check("in_00002.inp", "virus"), 1);
  EXPECT_EQ(::kill(engine, 0), 0);
  EXPECT_EQ(BlockU32(16), 2u);
  const std::vector<std::string> lines = P.LogLines();
  EXPECT_EQ(Count(lines, HandedOver), 2);
  EXPECT_EQ(Count(lines, "VarnoKestrane finished."), 2);
}

// A client that comes while a check runs is answered busy at once and checks its file itself, so no
// client waits behind another's scanners; the engine's check goes on and the next client is served.
TEST_F(ResidentProduct, ABusyEngineRefusesAtOnceAndTheClientChecksItself) {
  kstest::WriteScript(P.Path("slow"), "touch \"$0.started\"; sleep 3; exit 0");
  std::vector<std::string> settings = Settings();
  settings.insert(settings.end(), {"[VirusScan]", "MailScan=\"" + P.Path("slow") + "\" \"$FILE$\""});
  P.WriteIni(settings);
  StartEngine();
  P.WriteFile("mails/in_00001.inp", Mail("hello"));
  const int first = P.StartFastStart({P.Path("mails/in_00001.inp")}, Env());
  ASSERT_GT(first, 0);
  for (int i = 0; i < 500 && !P.Exists("slow.started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(P.Exists("slow.started"));
  fs::remove(P.Path("slow.started"));

  // Refused, it checks the mail itself, its own scanner run included.
  EXPECT_EQ(Check("in_00002.inp", "virus"), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(first, &status, 0), first);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::vector<std::string> lines = P.LogLines();
  EXPECT_EQ(Count(lines, ": the resident engine refused the check."), 1);
  EXPECT_EQ(Count(lines, HandedOver), 1);
  EXPECT_EQ(BlockU32(16), 1u);
  EXPECT_EQ(Check("in_00003.inp", "hello"), 0);
  EXPECT_EQ(Count(P.LogLines(), HandedOver), 2);
}

// The engine keeps its configuration and plug-in libraries between checks only while the ini holds the
// same bytes and the libraries are the same files: each check sees what a fresh start would.
TEST_F(ResidentProduct, TheConfigurationAndThePluginLibrariesAreTakenAgainWhenTheirFilesChange) {
  P.CopyFile("Plugins/example.so", "Plugins/lib.so");
  std::vector<std::string> settings = Settings();
  settings.insert(settings.end(), {"[Plugins]", "Plugins/lib.so"});
  P.WriteIni(settings);
  StartEngine();
  EXPECT_EQ(Check("in_00001.inp", "virus"), 1);
  EXPECT_EQ(Check("in_00002.inp", "worm"), 0);

  // Another pattern: the next check blocks by it.
  for (std::string& line : settings)
    if (line == "*virus*") line = "*worm*";
  P.WriteIni(settings);
  EXPECT_EQ(Check("in_00003.inp", "virus"), 0);
  EXPECT_EQ(Check("in_00004.inp", "worm"), 1);

  // Another library under the same name: the next check runs its code.
  P.CopyFile("Plugins/probe.so", "Plugins/lib.so.new");
  fs::rename(P.Path("Plugins/lib.so.new"), P.Path("Plugins/lib.so"));
  EXPECT_EQ(Check("in_00005.inp", "hello"), 0);
  const std::vector<std::string> lines = P.LogLines();
  EXPECT_EQ(Count(lines, HandedOver), 5);
  // The library runs on the clean mails (the chain stops at a blocked one); the probe names itself after
  // its file.
  EXPECT_EQ(Count(lines, "\tExample@Plugins/lib.so\t"), 2);
  EXPECT_EQ(Count(lines, "\tLib@Plugins/lib.so\texec"), 1);
  EXPECT_EQ(BlockU32(16), 5u);
}

// Writes bytes over the file in place, as cp over it does: the same file, other contents.
void RewriteInPlace(const std::string& path, const std::string& bytes) {
  struct stat before {
  }, after{};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  {
    std::ofstream out(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
    out << bytes;
  }
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  ASSERT_EQ(after.st_ino, before.st_ino);
}

// A plug-in library rewritten in place under the engine (cp over it, or a rewrite of the same size with its
// time put back) changes neither the code the engine runs nor the code its unloading runs: the engine
// serves on, and the next check runs the new library.
TEST_F(ResidentProduct, APluginLibraryRewrittenInPlaceIsTakenUpByTheNextCheck) {
  const std::string library = P.Path("Plugins/lib.so");
  const std::string example = P.ReadFile("Plugins/example.so");
  P.WriteFile("Plugins/lib.so", example);
  std::vector<std::string> settings = Settings();
  settings.insert(settings.end(), {"[Plugins]", "Plugins/lib.so"});
  P.WriteIni(settings);
  const int engine = StartEngine();
  EXPECT_EQ(Check("in_00001.inp", "hello"), 0);

  RewriteInPlace(library, P.ReadFile("Plugins/probe.so"));
  EXPECT_EQ(Check("in_00002.inp", "hello"), 0);
  RewriteInPlace(library, example);
  EXPECT_EQ(Check("in_00003.inp", "hello"), 0);
  // The same size, one word of its text otherwise, and the old time.
  std::string shouted = example;
  const std::size_t word = shouted.find("saw ");
  ASSERT_NE(word, std::string::npos);
  ASSERT_EQ(shouted.find("saw ", word + 1), std::string::npos);
  shouted.replace(word, 4, "SAW ");
  const auto time = fs::last_write_time(library);
  RewriteInPlace(library, shouted);
  fs::last_write_time(library, time);
  EXPECT_EQ(Check("in_00004.inp", "hello"), 0);

  EXPECT_EQ(::kill(engine, 0), 0);
  EXPECT_EQ(BlockU32(16), 4u);
  const std::vector<std::string> lines = P.LogLines();
  EXPECT_EQ(Count(lines, HandedOver + std::to_string(engine) + ")"), 4);
  EXPECT_EQ(Count(lines, "\tExample@Plugins/lib.so\tsaw " + P.Path("mails/in_00001.inp")), 1);
  EXPECT_EQ(Count(lines, "\tLib@Plugins/lib.so\texec"), 1);
  EXPECT_EQ(Count(lines, "\tExample@Plugins/lib.so\tsaw " + P.Path("mails/in_00003.inp")), 1);
  EXPECT_EQ(Count(lines, "\tExample@Plugins/lib.so\tSAW " + P.Path("mails/in_00004.inp")), 1);
}

TEST_F(ResidentProduct, NothingAnotherUserDoesReachesTheEngine) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a peer under a second user id; none here";
  StartEngine();
  P.WriteFile("mails/in_00001.inp", Mail("hello"));
  const std::string mail = P.Path("mails/in_00001.inp");
  const pid_t peer = fork();
  if (peer == 0) {
    if (!kstest::BecomeOtherUserKeepingAccess()) _exit(3);
    // It waits for an answer: what it gets is the connection closed unread, not even a greeting.
    _exit(SendTo(Socket(), WmRequestFrame(mail), true) == 0 ? 0 : 4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(peer, &status, 0), peer);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(BlockU32(16), 0u);
  EXPECT_EQ(Count(P.LogLines(), "in_00001.inp"), 0);
  EXPECT_EQ(Check("in_00002.inp", "hello"), 0);
  EXPECT_EQ(BlockU32(16), 1u);
}

TEST_F(ResidentProduct, ARuntimeFolderOthersCouldUseIsRefused) {
  const fs::path folder = fs::path(Run) / "varnotool";
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::all);
  EXPECT_EQ(P.RunFastStart({"-daemon"}, Env()), 1);
  EXPECT_FALSE(fs::exists(Socket()));
  EXPECT_FALSE(fs::exists(BlockFile()));
  // A check still gets its verdict, in its own process.
  EXPECT_EQ(Check("in_00001.inp", "virus"), 1);
  if (::geteuid() == 0) {
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    EXPECT_EQ(P.RunFastStart({"-daemon"}, Env()), 1);
    EXPECT_FALSE(fs::exists(Socket()));
  }
}

class ResidentProductMany : public ResidentProduct {
 protected:
  ResidentProductMany() : ResidentProduct(FastFolder()) {}
};

TEST_F(ResidentProductMany, EightClientsAtOnceEachGetTheVerdictOfTheirOwnMail) {
  std::vector<std::string> quiet = Settings();
  quiet[1] = "LogMode=0";
  P.WriteIni(quiet);
  StartEngine();
  // Under the sanitizers every client still runs at once, each with fewer checks.
  constexpr int Clients = 8, Checks = KS_SANITIZED ? 24 : 200;
  std::vector<std::thread> clients;
  std::vector<int> wrong(Clients, 0);
  for (int c = 0; c < Clients; ++c) {
    clients.emplace_back([&, c] {
      for (int i = 0; i < Checks; ++i) {
        // Every client's mails alternate, so a verdict for another's mail would show.
        const bool virus = (i + c) % 2 == 0;
        const std::string name = "in_" + std::to_string(c) + std::to_string(10000 + i) + ".inp";
        P.WriteFile("mails/" + name, Mail(virus ? "virus " + name : "hello " + name));
        if (P.RunFastStart({P.Path("mails/" + name)}, Env()) != (virus ? 1 : 0)) ++wrong[c];
      }
    });
  }
  for (auto& t : clients) t.join();
  EXPECT_EQ(wrong, std::vector<int>(Clients, 0));
  // Handed over while the engine was free, else checked by the client itself.
  EXPECT_GE(BlockU32(16), 1u);
  EXPECT_LE(BlockU32(16), static_cast<uint32_t>(Clients * Checks));
}

}  // namespace
