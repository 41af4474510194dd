#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "KSClock.h"

using namespace ksrtl;

namespace {

// Runs the tests within one time zone and puts the process's own back afterwards.
class KSClockZone : public testing::Test {
 protected:
  void Use(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
    ClearFixedTime();
  }
};

// Runs this test program again with the environment given, restricted to one test.
int RunSelf(const std::string& filter, const std::vector<std::string>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    const std::string arg = "--gtest_filter=" + filter;
    execl("/proc/self/exe", "self", arg.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(KSClockZone, DayNumbersCountFrom1899InLocalTime) {
  Use("UTC");
  EXPECT_EQ(UnixToDateTime(0), 25569.0);
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 3, 1), 61.0);
  EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:mm:ss", UnixToDateTime(1715934600)), "2024-05-17 08:30:00");
  EXPECT_EQ(DateTimeToUnix(EncodeDate(2024, 5, 17) + EncodeTime(8, 30, 0, 0)), 1715934600);

  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", UnixToDateTime(1711848600)), "2024-03-31 03:30");  // 01:30 UTC
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", UnixToDateTime(1704067200)), "2024-01-01 01:00");
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(1711848600)), 1711848600);
}

TEST_F(KSClockZone, FixedTimeStandsUntilCleared) {
  Use("UTC");
  SetFixedTime(1715934600);
  EXPECT_EQ(NowUnix(), 1715934600);
  EXPECT_EQ(FormatDate(Now()), "2024-05-17");
  EXPECT_EQ(FormatTime(Now()), "08:30:00");
  EXPECT_EQ(Date(), EncodeDate(2024, 5, 17));
  ClearFixedTime();
  EXPECT_NEAR(static_cast<double>(NowUnix()), static_cast<double>(std::time(nullptr)), 5.0);
}

// The resident engine's tick waits on this clock: a fixed time must not stop it, and no wait may end early.
TEST_F(KSClockZone, TheSteadyClockRunsWhileTheTimeIsFixed) {
  SetFixedTime(1715934600);
  const auto start = SteadyNow();
  const auto deadline = start + std::chrono::milliseconds(20);
  SleepUntil(deadline);
  EXPECT_GE(SteadyNow(), deadline);
  SleepUntil(start);
  EXPECT_EQ(NowUnix(), 1715934600);
}

TEST(KSClock, EncodingChecksItsArgumentsAndDecodingRounds) {
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  EXPECT_THROW(EncodeDate(2024, 13, 1), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  EXPECT_THROW(EncodeTime(0, 60, 0, 0), EConvertError);
  const TDateTimeParts late = DecodeDateTime(EncodeDate(2024, 12, 31) + 0.99999999);  // 23:59:59.9991
  EXPECT_EQ(late.Year, 2024);
  EXPECT_EQ(late.MSec, 999);
  const TDateTimeParts next = DecodeDateTime(EncodeDate(2024, 12, 31) + 0.999999999);  // rounds up
  EXPECT_EQ(next.Year, 2025);
  EXPECT_EQ(next.Month, 1);
  EXPECT_EQ(next.Hour, 0);
}

TEST(KSClock, FormatTokens) {
  const TDateTime t = EncodeDate(2007, 3, 4) + EncodeTime(5, 6, 7, 89);
  struct Case {
    const char* format;
    const char* text;
  } cases[] = {
      {"yyyy-mm-dd", "2007-03-04"}, {"hh:mm:ss", "05:06:07"},         {"[yyyy-mm-dd hh:mm]", "[2007-03-04 05:06]"},
      {"hh:nn", "05:06"},           {"YY/MM/DD zzz", "07/03/04 089"}, {"mm hh", "03 05"},
      {"dd.mm. x", "04.03. x"}};
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, t), c.text) << c.format;
}

TEST(KSClock, ParsesOneDateForm) {
  struct Case {
    const char* text;
    bool ok;
    TDateTime value;
  } cases[] = {{"2024-05-17", true, 45429.0},
               {"2024-05-17 12:00", true, 45429.5},
               {"2024-05-17T18:00:00", true, 45429.75},
               {"2024-5-17", false, 0},
               {"2024-02-30", false, 0},
               {"2024-05-17 24:00", false, 0},
               {"2024-05-17 12:00:", false, 0},
               {"2024-05-17 12:00:00 ", false, 0},
               {"", false, 0}};
  for (const auto& c : cases) {
    TDateTime v = -1;
    EXPECT_EQ(TryParseDateTime(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// Child half of the test below: only runs when the parent set the expected time.
TEST(KSClockEnvironment, Child) {
  const char* expect = std::getenv("KS_CLOCK_EXPECT");
  if (!expect) GTEST_SKIP();
  const int64_t expected = std::atoll(expect);
  if (expected == 0) {
    EXPECT_NEAR(static_cast<double>(NowUnix()), static_cast<double>(std::time(nullptr)), 5.0);
    return;
  }
  EXPECT_EQ(NowUnix(), expected);
  SetFixedTime(1);
  EXPECT_EQ(NowUnix(), 1);
  ClearFixedTime();
  EXPECT_EQ(NowUnix(), expected);
}

TEST(KSClockEnvironment, FixesTheTimeOfAProgram) {
  EXPECT_EQ(RunSelf("KSClockEnvironment.Child", {"KS_NOW=2024-05-17 08:30:00", "TZ=UTC", "KS_CLOCK_EXPECT=1715934600"}),
            0);
  EXPECT_EQ(RunSelf("KSClockEnvironment.Child", {"KS_NOW=@1000", "TZ=CET-1", "KS_CLOCK_EXPECT=1000"}), 0);
  EXPECT_EQ(
      RunSelf("KSClockEnvironment.Child", {"KS_NOW=2024-05-17 08:30:00", "TZ=CET-1", "KS_CLOCK_EXPECT=1715931000"}), 0);
  EXPECT_EQ(RunSelf("KSClockEnvironment.Child", {"KS_NOW=yesterday", "KS_CLOCK_EXPECT=0"}), 0);
}
