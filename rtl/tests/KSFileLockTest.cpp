/*
 * Exercises the lock-file helpers. LockFileBeside names a ".lock" file next to a shared file, and
 * TFileLock takes that file with a wait bounded in milliseconds, answering Locked, Busy or Failed.
 * TSharedFileLock is expected to throw EInOutError when it cannot take the lock. The tests cover
 * two holders in one process, a waiter outliving a forked holder, and a symbolic link planted
 * where the lock file goes.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "KSFileLock.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class FileLockTest : public kstest::TScratchTest {};

TEST_F(FileLockTest, OneHolderAtATimeAndTheWaitIsBounded) {
  const std::string file = (Dir / "Statistic.txt").string();
  EXPECT_EQ(LockFileBeside(file), file + ".lock");
  TFileLock first(LockFileBeside(file));
  TFileLock second(LockFileBeside(file));
  ASSERT_EQ(first.Acquire(0), TLockOutcome::Locked);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.Acquire(50), TLockOutcome::Busy);
  // Busy must come only after the whole 50 ms wait, not at once.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_NE(second.GetErrorText().find("is held by another process"), std::string::npos);
  // The lock is held by first, so a shared lock with no wait throws instead of answering.
  EXPECT_THROW(TSharedFileLock(file, 0), EInOutError);
  first.Release();
  EXPECT_EQ(second.Acquire(0), TLockOutcome::Locked);
  EXPECT_TRUE(fs::exists(file + ".lock"));
  EXPECT_FALSE(fs::exists(file));  // the shared file itself is not touched
}

TEST_F(FileLockTest, AWaiterGetsTheLockOnceTheHolderEnds) {
  const std::string file = (Dir / "VarnoKestrane.ra").string();
  const pid_t child = fork();
  if (child == 0) {
    TSharedFileLock held(file, 1000);
    usleep(100 * 1000);
    _exit(0);
  }
  while (!fs::exists(file + ".lock")) usleep(1000);
  usleep(20 * 1000);
  TFileLock lock(LockFileBeside(file));
  EXPECT_EQ(lock.Acquire(5000), TLockOutcome::Locked);
  int status = 0;
  waitpid(child, &status, 0);
}

TEST_F(FileLockTest, ALinkInPlaceOfTheLockFileIsRefused) {
  const std::string file = (Dir / "x").string();
  kstest::WriteFile(Dir / "elsewhere", "keep");
  fs::create_symlink(Dir / "elsewhere", file + ".lock");
  TFileLock lock(LockFileBeside(file));
  // The link is refused when the lock file is opened, so the lock is not open and every later
  // Acquire answers Failed.
  EXPECT_FALSE(lock.GetOpen());
  EXPECT_EQ(lock.Acquire(0), TLockOutcome::Failed);
  EXPECT_NE(lock.GetErrorText().find("Cannot lock \"" + file + ".lock\". "), std::string::npos);
  EXPECT_THROW(TSharedFileLock(file, 0), EInOutError);
}

}  // namespace
