/*
 * Tests ShellOpen with a recording opener script placed first in PATH, which appends each argument
 * it receives to a file in the scratch folder. Programs are started directly, documents and web
 * addresses go to the opener, and other kinds of target are refused.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "KSShell.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class ShellTest : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    // A recording opener first in PATH.
    Script("bin/xdg-open", "printf '%s\\n' \"$@\" >> '" + (Dir / "opened").string() + "'");
    // PATH is saved so TearDown can put it back for later tests.
    OldPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", ((Dir / "bin").string() + ":" + OldPath).c_str(), 1);
  }
  void TearDown() override { setenv("PATH", OldPath.c_str(), 1); }
  // The programs run on their own: wait a bounded time for their trace.
  std::string WaitFor(const std::string& name, const std::string& lines) {
    std::string text;
    // Up to 500 tries of 10 ms, 5 seconds in all; the last text read is returned even if it never
    // matched, so the caller's check shows what did arrive.
    for (int i = 0; i < 500; ++i) {
      if (!kstest::Exists(Dir / name)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        continue;
      }
      text = kstest::ReadFile(Dir / name);
      if (text == lines) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }

  std::string OldPath;
};

TEST_F(ShellTest, ProgramsStartDocumentsAndAddressesGoToTheOpener) {
  const std::string program = Script("prog", "touch '" + (Dir / "started").string() + "'");
  // An executable is run itself and not waited for, so the outcome is Running.
  EXPECT_EQ(ShellOpen(program).Outcome, TProcessOutcome::Running);
  WaitFor("started", "");
  EXPECT_TRUE(fs::exists(Dir / "started"));

  const std::string doc = (Dir / "Readme.txt").string();
  kstest::WriteFile(doc, "read me");
  EXPECT_TRUE(ShellOpen(doc).Started());
  EXPECT_EQ(WaitFor("opened", doc + "\n"), doc + "\n");
  EXPECT_TRUE(ShellOpen("https://www.example.org/").Started());
  // The opener appends, so the expected text holds both targets in call order.
  EXPECT_EQ(WaitFor("opened", doc + "\nhttps://www.example.org/\n"), doc + "\nhttps://www.example.org/\n");
}

TEST_F(ShellTest, OtherSchemesRelativeAndMissingNamesAreRefused) {
  for (const std::string t : {"file:///etc/passwd", "javascript:alert(1)", "Readme.txt", "", "/no/such/file"})
    EXPECT_FALSE(ShellOpen(t).Started()) << t;
  EXPECT_FALSE(fs::exists(Dir / "opened"));
}

}  // namespace
