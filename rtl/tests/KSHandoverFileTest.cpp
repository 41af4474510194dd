/*
 * Tests handover files. THandoverFile writes data to a new owner-only file named from a prefix,
 * this process's id and a unique part, and removes it when destroyed unless HandTo has given it to
 * another process. A holder record named after the file with .pid added ties it to that process by
 * id and start time, so a reused id does not keep the file alive. Constructing any THandoverFile
 * sweeps the private folder. Files and records whose writer or holder has ended are removed, while
 * other extensions and names not of the expected form stay.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KSFiles.h"
#include "KSHandoverFile.h"
#include "KSProcess.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class HandoverFileTest : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    // TMPDIR points at the scratch folder so GetPrivateTempDir, and every file made below, lands
    // inside it.
    setenv("TMPDIR", Dir.c_str(), 1);
    Private = GetPrivateTempDir();
  }
  void TearDown() override { unsetenv("TMPDIR"); }
  // A child that runs until it is killed; not reaped until the test does it.
  static pid_t Sleeper() {
    TSpawnOptions options;
    options.Wait = false;
    // With Wait false, RunProcess returns at once with the child still running, so its pid can
    // serve as a live holder.
    const TProcessResult r = RunProcess("/bin/sleep", {"sleep", "30"}, options);
    EXPECT_EQ(r.Outcome, TProcessOutcome::Running);
    return r.Pid;
  }

  std::string Private;
};

TEST_F(HandoverFileTest, AFileOfItsOwnGoesWithItsWriter) {
  std::string first, second;
  {
    // The data holds a NUL, so the check below shows it is written byte for byte, not cut off as a
    // C string.
    THandoverFile a("VarnoKestrane", ".sbj", std::string("Hi; there\0x", 11));
    THandoverFile b("VarnoKestrane", ".sbj", "other");
    first = a.GetFileName();
    second = b.GetFileName();
    EXPECT_NE(first, second);
    // rfind at position 0 tests a prefix: the private folder, the given prefix, a dash, this pid
    // and a dash.
    EXPECT_EQ(first.rfind(Private + "VarnoKestrane-" + std::to_string(getpid()) + "-", 0), 0u) << first;
    EXPECT_EQ(first.substr(first.size() - 4), ".sbj");
    EXPECT_EQ(kstest::ReadFile(first), std::string("Hi; there\0x", 11));
    EXPECT_EQ(fs::status(first).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(HandoverFileTest, AHandedOverFileStaysWhileItsProgramRuns) {
  const pid_t child = Sleeper();
  std::string name;
  {
    THandoverFile file("VarnoKestrane", ".sbj", "subject");
    name = file.GetFileName();
    ASSERT_TRUE(file.HandTo(child));
  }
  ASSERT_TRUE(fs::exists(name));
  { THandoverFile next("VarnoKestrane", ".sbj", "x"); }
  EXPECT_TRUE(fs::exists(name)) << "its program still runs";

  kill(child, SIGKILL);
  // Ended but not yet reaped counts as ended.
  for (int i = 0; i < 200; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    std::getline(stat, line);
    if (line.find(") Z") != std::string::npos) break;
    usleep(5000);
  }
  { THandoverFile next("VarnoKestrane", ".sbj", "x"); }
  EXPECT_FALSE(fs::exists(name));
  // The holder record goes with the file.
  EXPECT_FALSE(fs::exists(name + ".pid"));
  waitpid(child, nullptr, 0);
}

TEST_F(HandoverFileTest, FilesOfEndedWritersAndOtherKindsAndStrayRecords) {
  // A writer that ended (an id no process has now: beyond the system's limit) left its file behind.
  const std::string stale = Private + "VarnoKestrane-999999999-1-abc.sbj";
  const std::string record = Private + "VarnoKestrane-1-2-gone.sbj.pid";
  const std::string otherKind = Private + "VarnoKestrane-999999999-1-abc.tmp";
  const std::string notOurs = Private + "VarnoKestrane-notes.sbj";
  for (const auto& f : {stale, record, otherKind, notOurs}) kstest::WriteFile(f, "x");
  { THandoverFile next("VarnoKestrane", ".sbj", "x"); }
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_FALSE(fs::exists(record));
  EXPECT_TRUE(fs::exists(otherKind));
  EXPECT_TRUE(fs::exists(notOurs));
}

TEST_F(HandoverFileTest, AReusedProcessIdIsNotTheOldHolder) {
  // The holder record names this process's id with another start time: the process it named has ended.
  THandoverFile file("VarnoKestrane", ".sbj", "s");
  const std::string name = file.GetFileName();
  // A holder record with this pid but start time 1 cannot match this process, so the sweep takes
  // the holder as ended even while file is still in scope.
  kstest::WriteFile(name + ".pid", std::to_string(getpid()) + "-1\n");
  { THandoverFile next("VarnoKestrane", ".sbj", "x"); }
  EXPECT_FALSE(fs::exists(name));
}

}  // namespace
