// A plug-in sees the mail of a check through the contract's table positions and changes it; a clean
// mail that was changed is written back with its file time moved on, an unchanged one is left alone.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

const std::string Mail =
    "From: a@x.test\r\nSubject: s; more\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
    "preamble\r\n--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
    "--b1\r\nContent-Type: application/octet-stream; name=\"x.exe\"\r\nContent-Disposition: attachment\r\n"
    "Content-Transfer-Encoding: base64\r\n\r\nTVo=\r\n--b1--\r\nepilogue\r\n";

struct TRun {
  int ExitCode;
  std::string Bytes;
  std::vector<std::string> Log;
  bool TimeMoved;
  bool Unchanged;
};

TRun RunWith(const std::string& action) {
  TProductFolder s;
  s.WriteIni({"[Logging]", "LogMode=4", "[Plugins]", "Plugins/probemail.so"});
  s.WriteFile("mails/in_00001.inp", Mail);
  const std::string file = s.Path("mails/in_00001.inp");
  // An old time, so that a write-back cannot leave it in place by chance.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  utimensat(AT_FDCWD, file.c_str(), old, 0);
  const time_t start = std::time(nullptr);
  TRun run;
  run.ExitCode = s.RunFastStart({file}, {{"PROBEMAIL_DO", action}});
  struct stat after {};
  stat(file.c_str(), &after);
  // Written back, the file's time stands two seconds past the write.
  run.TimeMoved = after.st_mtime >= start + 2 && after.st_mtime <= std::time(nullptr) + 2;
  run.Unchanged = after.st_mtime == 1000000000;
  run.Bytes = s.ReadFile("mails/in_00001.inp");
  run.Log = s.LogLines();
  return run;
}

bool LogHas(const TRun& run, const std::string& text) {
  return std::any_of(run.Log.begin(), run.Log.end(),
                     [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

TEST(MailPlugin, ReadingLeavesTheMailAlone) {
  const TRun run = RunWith("read");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(LogHas(run, "probemail: subject=s; more"));
  EXPECT_TRUE(LogHas(run, "probemail: file=x.exe"));
  EXPECT_TRUE(LogHas(run, "probemail: text=hello"));
  EXPECT_EQ(run.Bytes, Mail);
  EXPECT_TRUE(run.Unchanged);
}

TEST(MailPlugin, AChangedMailIsWrittenBack) {
  const TRun run = RunWith("change");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(run.TimeMoved);
  EXPECT_NE(
      run.Bytes.find("--b1\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\nX-Probe: seen\r\n\r\n"
                     "changed by plug-in\r\n--b1\r\n"),
      std::string::npos)
      << run.Bytes;
  EXPECT_NE(run.Bytes.find("TVo=\r\n--b1--\r\n\r\n"), std::string::npos);
  EXPECT_EQ(run.Bytes.find("epilogue"), std::string::npos);
  EXPECT_NE(run.Bytes.find("Subject: s; more\r\n"), std::string::npos);
}

TEST(MailPlugin, AStaleAdapterRaisesAndTheCheckGoesOn) {
  const TRun run = RunWith("stale");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_TRUE(LogHas(run, "Exception class Exception: The mail part no longer exists."));
  EXPECT_FALSE(LogHas(run, "probemail: after delete"));
}

}  // namespace
