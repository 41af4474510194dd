#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "KSClock.h"
#include "KSMainResident.h"
#include "KSTestSupport.h"

namespace {

constexpr double Second = 1.0 / 86400;

TEST(ResidentIdle, MoreThanTheLimitEitherWayEndsTheEngine) {
  const double last = 45000.5;
  struct {
    double Now;
    uint32_t Idle;
    bool Expired;
  } cases[] = {
      {last + 120 * Second, 2, false},       // exactly the limit
      {last + 120.0004 * Second, 2, false},  // rounds to the limit
      {last + 121 * Second, 2, true},
      {last + 60 * Second, 2, false},
      {last - 180 * Second, 2, true},  // the clock set back
      {last - 119 * Second, 2, false},
      {last + 1 * Second, 0, true},
      {last, 0, false},
      {last + 600 * Second, 10, false},
      {last + 601 * Second, 10, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResidentIdleExpired(c.Now, last, c.Idle), c.Expired) << (c.Now - last) / Second << " s, " << c.Idle;
  // A time that a client wrote as no number at all, or far off.
  EXPECT_TRUE(ResidentIdleExpired(last, std::nan(""), 2));
  EXPECT_TRUE(ResidentIdleExpired(last, 1e300, 0xFFFFFFFF));
}

class ResidentRequest : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1);
    ksrtl::SetFixedTime(1714564800);
    std::memset(&Block, 0, sizeof Block);
    Block.LastRequest = 1.5;
    Block.RequestCount = 41;
  }
  void TearDown() override { ksrtl::ClearFixedTime(); }
  // The answer, with the command line the check was given.
  int32_t Handle(const std::string* payload, int32_t verdict = 1) {
    Seen.clear();
    return HandleResidentRequest(Block, ResidentMutexName, payload, [&](const std::string& commandLine) {
      Seen = commandLine;
      return verdict;
    });
  }
  TResidentBlock Block{};
  std::string Seen;
};

TEST_F(ResidentRequest, TheBlocksCommandLineOrThePayloadIsCheckedThenCountedAndStamped) {
  const std::string line1024(1024, 'c');
  std::memcpy(Block.CommandLine, line1024.c_str(), 1025);
  EXPECT_EQ(Handle(nullptr), 1);
  EXPECT_EQ(Seen, line1024);
  EXPECT_EQ(Block.RequestCount, 42u);
  EXPECT_DOUBLE_EQ(Block.LastRequest, ksrtl::UnixToDateTime(1714564800));

  // A field without a zero is taken up to its end.
  std::memset(Block.CommandLine, 'x', sizeof Block.CommandLine);
  std::memcpy(Block.Unused, "yyy", 3);
  EXPECT_EQ(Handle(nullptr, 0), 0);
  EXPECT_EQ(Seen, std::string(1025, 'x'));

  // A request that carries its command line is checked by that one; the block's field stays.
  const std::string payload = "\"/p/KSFastStart\" \"/m/in_00001.inp\"";
  EXPECT_EQ(Handle(&payload), 1);
  EXPECT_EQ(Seen, payload);
  EXPECT_EQ(Block.CommandLine[0], 'x');
  EXPECT_EQ(Block.RequestCount, 44u);

  // Counted also when the check raises.
  Block.RequestCount = 0xFFFFFFFF;
  EXPECT_THROW(HandleResidentRequest(Block, ResidentMutexName, &payload,
                                     [](const std::string&) -> int32_t { throw std::runtime_error("inside"); }),
               std::runtime_error);
  EXPECT_EQ(Block.RequestCount, 0u);
}

TEST_F(ResidentRequest, HeldRequestLockRefusesAndLeavesTheBlockAsItWas) {
  std::filesystem::create_directories(Dir / "varnotool");
  std::filesystem::permissions(Dir / "varnotool", std::filesystem::perms::owner_all);
  const int lock = ::open((Dir / "varnotool" / (std::string(ResidentMutexName) + ".lock")).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_EQ(::flock(lock, LOCK_EX), 0);
  const std::string payload = "\"/p/KSFastStart\" \"/m/in_00001.inp\"";
  EXPECT_EQ(Handle(&payload), -1);
  EXPECT_EQ(Seen, "");
  EXPECT_EQ(Block.RequestCount, 41u);
  EXPECT_EQ(Block.LastRequest, 1.5);
  ::close(lock);
  EXPECT_EQ(Handle(&payload), 1);
  EXPECT_EQ(Block.RequestCount, 42u);

  // A runtime folder that cannot be used refuses as well.
  std::filesystem::permissions(Dir / "varnotool", std::filesystem::perms::all);
  EXPECT_EQ(Handle(&payload), -1);
  EXPECT_EQ(Block.RequestCount, 42u);
}

}  // namespace
