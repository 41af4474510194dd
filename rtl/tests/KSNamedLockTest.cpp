/*
 * Tests TNamedMutex, a lock named by a plain name that maps to a .lock file in the varnotool
 * folder under XDG_RUNTIME_DIR. Two objects of one name exclude each other, Acquire waits at most
 * its limit, and names with path parts throw.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "KSFiles.h"
#include "KSNamedLock.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class NamedLockTest : public kstest::TScratchTest {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1); }
};

TEST_F(NamedLockTest, OneHolderAtATime) {
  TNamedMutex first("VarnoIni");
  TNamedMutex second("VarnoIni");
  EXPECT_EQ(first.GetFileName(), (Dir / "varnotool" / "VarnoIni.lock").string());
  EXPECT_FALSE(first.GetHeld());  // created, not taken
  ASSERT_TRUE(first.Acquire(0));
  EXPECT_FALSE(second.Acquire(30));  // the wait is bounded
  first.Release();
  // Once the first releases it, the second takes it without waiting.
  EXPECT_TRUE(second.Acquire(0));
}

TEST_F(NamedLockTest, OnlyPlainNames) {
  for (const char* name : {"", ".", "..", "a/b", "../x"}) EXPECT_THROW(TNamedMutex{name}, EInOutError) << name;
}

}  // namespace
