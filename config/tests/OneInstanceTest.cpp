#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QApplication>
#include <QDialog>
#include <QProcess>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <thread>

#include "ConfigHarness.h"
#include "KSLocalChannel.h"
#include "KSNamedLock.h"
#include "KSProcess.h"
#include "KSProductFolder.h"
#include "KSTestSupport.h"
#include "OneInstance.h"

namespace {

TEST(OneInstanceRecords, IdentifierRecord) {
  const std::string record = EncodeIdRecord("Quillmoor\\Varno Server\\VarnoKestrane");
  ASSERT_EQ(record.size(), 256u);
  EXPECT_EQ(record[0], 36);
  EXPECT_EQ(record.substr(1, 36), "Quillmoor\\Varno Server\\VarnoKestrane");
  EXPECT_EQ(DecodeIdRecord(record), "Quillmoor\\Varno Server\\VarnoKestrane");
  EXPECT_EQ(EncodeIdRecord(std::string(300, 'x'))[0], static_cast<char>(255));
  EXPECT_EQ(DecodeIdRecord(EncodeIdRecord(std::string(300, 'x'))), std::string(255, 'x'));
  EXPECT_EQ(DecodeIdRecord(std::string("\x05"
                                       "abc",
                                       4)),
            std::nullopt);  // shorter than its length
  EXPECT_EQ(DecodeIdRecord(std::string()), std::nullopt);
}

TEST(OneInstanceRecords, ParametersRecord) {
  const std::string record = EncodeParamsRecord({"/p/VarnoKestraneConfig", "a", "b"});
  EXPECT_EQ(record, std::string("\x03\0\0\0/p/VarnoKestraneConfig\0a\0b\0\0", 4 + 23 + 2 + 2 + 1));
  struct TCase {
    std::string Record;
    std::vector<std::string> Params;
  };
  const TCase cases[] = {
      {record, {"/p/VarnoKestraneConfig", "a", "b"}},
      {std::string("\x03\0\0\0p\0\0b\0\0", 10), {"p"}},    // an empty string ends the list
      {std::string("\x09\0\0\0p\0q\0\0", 9), {"p", "q"}},  // N larger than the strings present
      {std::string("\x02\0\0\0pq", 6), {}},                // no terminator within the record
      {std::string("\xff\xff\xff\xff", 4), {}},            // a huge N reserves nothing
      {std::string("\x01\0", 2), {}},                      // shorter than its count
      {std::string("\x01\0\0\0x\0y\0\0", 9), {"x"}},       // N bounds the count
  };
  for (const TCase& c : cases) EXPECT_EQ(DecodeParamsRecord(c.Record), c.Params);
}

// A scratch runtime folder of this user, for the case's process and the programs it starts.
class TOneInstanceProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    Runtime = Product.Path("runtime");
    std::filesystem::create_directories(Runtime);
    chmod(Runtime.c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", Runtime.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  void TearDown() override {
    if (First.Pid > 0) {
      kill(First.Pid, SIGTERM);
      waitpid(First.Pid, nullptr, 0);
    }
  }
  ksrtl::TProcessResult StartProgram(bool wait, int64_t timeoutMs = 20000) {
    ksrtl::TSpawnOptions options;
    options.Wait = wait;
    options.TimeoutMs = timeoutMs;
    const std::string program = Product.Path("VarnoKestraneConfig");
    return ksrtl::RunProcess(program, {program, "a", "b"}, options);
  }
  // The running program answers from its event loop, so its window is up and its start has written.
  bool WaitForChannel() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& channel : ksrtl::ListLocalChannels("TPUtilWindow-")) {
        ksrtl::TLocalConnection peer;
        int32_t answer = 0;
        if (peer.Connect(channel, std::string(), 200).Ok() &&
            peer.Send(OneInstanceProbeMessage, std::string("\0\0\0\0\1\0\0\0", 8), 200).Ok() &&
            peer.ReceiveAnswer(answer, 200).Ok() && answer == 2)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  TProductFolder Product;
  std::string Runtime;
  ksrtl::TProcessResult First;
};

TEST_F(TOneInstanceProcess, SecondStartHandsOverAndEnds) {
  First = StartProgram(false);
  ASSERT_EQ(First.Outcome, ksrtl::TProcessOutcome::Running);
  ASSERT_TRUE(WaitForChannel());
  // The second start must not touch the running program's configuration.
  struct stat before {};
  ASSERT_EQ(stat(Product.Path("VarnoKestrane.ini").c_str(), &before), 0);
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  const ksrtl::TProcessResult second = StartProgram(true);
  EXPECT_EQ(second.Outcome, ksrtl::TProcessOutcome::Exited);
  EXPECT_EQ(second.ExitCode, 0);
  struct stat after {};
  ASSERT_EQ(stat(Product.Path("VarnoKestrane.ini").c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini"), ini);
  // This process is a peer too: the running program owns its identifier and no other.
  EXPECT_FALSE(CheckInstance(ConfigInstanceId));
  EXPECT_TRUE(CheckInstance("Other"));
  EXPECT_TRUE(CheckInstance("quillmoor\\varno server\\varnokestrane"));
  EXPECT_EQ(kill(First.Pid, 0), 0) << "the first instance keeps running";
}

// A newcomer that cannot get the lock within 5 seconds ends as if an instance had answered.
TEST_F(TOneInstanceProcess, HeldLockEndsTheNewcomer) {
  ksrtl::TNamedMutex lock("OrbelOneInstanceAppCommunication Message Identifier");
  ASSERT_TRUE(lock.Acquire(0));
  const ksrtl::TProcessResult result = StartProgram(true);
  EXPECT_EQ(result.Outcome, ksrtl::TProcessOutcome::Exited);
  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_FALSE(Product.Exists("VarnoKestrane.ini"));
}

// The window answering a second start while its modal dialog is open: the dialog, which takes the input,
// comes to the front, not the window it blocks.
class TSecondStartTest : public TConfigHarness {
 protected:
  void SetUp() override {
    TConfigHarness::SetUp();
    setenv("XDG_RUNTIME_DIR", Runtime.Path().c_str(), 1);
  }
  kstest::TScratchDir Runtime;
};

TEST_F(TSecondStartTest, TheModalDialogComesToTheFront) {
  ASSERT_TRUE(Start());
  QDialog& dialog = *Window().FormScannedTextExtended;
  dialog.setWindowModality(Qt::ApplicationModal);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  Window().raise();
  Window().activateWindow();
  QCoreApplication::processEvents();
  QProcess second;
  second.start(QString::fromStdString(Product.Path("VarnoKestraneConfig")), {});
  // This program answers from its event loop, so the wait goes on serving it.
  ASSERT_TRUE(QTest::qWaitFor([&second] { return second.state() == QProcess::NotRunning; }, 20000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(QTest::qWaitFor([&dialog] { return QApplication::activeWindow() == &dialog; }, 2000))
      << (QApplication::activeWindow() ? QApplication::activeWindow()->objectName().toStdString() : "none");
  EXPECT_TRUE(dialog.isVisible());
}

// Each start's single-instance files go when it ends, and a start removes those that a killed one left:
// after three starts (two killed, the last ended) the runtime folder holds none.
TEST_F(TSecondStartTest, NoLockFilesPileUpAfterThreeStarts) {
  const std::filesystem::path folder = Runtime.Path() / "varnotool";
  auto files = [&folder] {
    std::set<std::string> names;
    if (std::filesystem::is_directory(folder))
      for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.path().filename().string().rfind("TPUtilWindow-", 0) == 0) names.insert(entry.path().filename());
    return names;
  };
  auto filesOf = [](pid_t pid) {
    const std::string name = "TPUtilWindow-" + std::to_string(pid);
    return std::set<std::string>{name + ".lock", name + ".sock"};
  };
  auto startAndKill = [&] {
    const std::string program = Product.Path("VarnoKestraneConfig");
    ksrtl::TSpawnOptions options;
    options.Wait = false;
    const ksrtl::TProcessResult started = ksrtl::RunProcess(program, {program}, options);
    EXPECT_EQ(started.Outcome, ksrtl::TProcessOutcome::Running);
    const std::string socket = "TPUtilWindow-" + std::to_string(started.Pid) + ".sock";
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(folder / socket); }, 20000));
    const std::set<std::string> running = files();
    kill(started.Pid, SIGKILL);
    waitpid(started.Pid, nullptr, 0);
    EXPECT_EQ(files(), filesOf(started.Pid)) << "killed, it leaves its files";
    return running == filesOf(started.Pid);
  };
  EXPECT_TRUE(startAndKill());
  EXPECT_TRUE(startAndKill()) << "the second start removed the first one's files";
  ASSERT_TRUE(Start());
  EXPECT_EQ(files(), filesOf(getpid()));
  EndConfigProgram();
  EXPECT_TRUE(files().empty());
}

// The answering side within one process: its own pid is never answered, the identifier exactly.
TEST(OneInstanceComponent, AnswersByTheRules) {
  const kstest::TScratchDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  {
    TOneInstance component(nullptr);
    component.SetId("Quillmoor\\Varno Server\\VarnoKestrane");
    component.SetAutoActivateApp(false);
    std::vector<std::string> received;
    int calls = 0;
    component.SetOnGetParams([&](TOneInstance&, const std::vector<std::string>& args) {
      received = args;
      ++calls;
    });
    EXPECT_EQ(component.WndProc(OneInstanceProbeMessage, 0, static_cast<uint32_t>(getpid()), {}), 0);
    EXPECT_EQ(component.WndProc(OneInstanceProbeMessage, 0, static_cast<uint32_t>(getpid()) + 1, {}), 2);
    EXPECT_EQ(component.WndProc(WM_COPYDATA_MESSAGE, 0, 1, EncodeIdRecord("Quillmoor\\Varno Server\\VarnoKestrane")),
              2);
    EXPECT_EQ(component.WndProc(WM_COPYDATA_MESSAGE, 0, 1, EncodeIdRecord("Other")), 0);
    EXPECT_EQ(component.WndProc(WM_COPYDATA_MESSAGE, 0, 1, std::string("\xff", 1)), 0);
    EXPECT_EQ(component.WndProc(WM_COPYDATA_MESSAGE, 0, 2, EncodeParamsRecord({"/peer", "a", "b"})), 0);
    EXPECT_EQ(calls, 0) << "handed over later, from the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
    EXPECT_EQ(received, (std::vector<std::string>{"/peer", "a", "b"}));
    component.SetOnAllow([](TOneInstance&, bool& allow) { allow = true; });
    EXPECT_EQ(component.WndProc(WM_COPYDATA_MESSAGE, 0, 1, EncodeIdRecord("Quillmoor\\Varno Server\\VarnoKestrane")),
              0);
    component.SetActive(false);
    EXPECT_EQ(component.WndProc(OneInstanceProbeMessage, 0, 1, {}), 0);
    EXPECT_EQ(ksrtl::ListLocalChannels("TPUtilWindow-").size(), 1u);
  }
  EXPECT_TRUE(ksrtl::ListLocalChannels("TPUtilWindow-").empty());
}

}  // namespace
