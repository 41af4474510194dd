// Record files that are no files: a FIFO or a link to a device in the place of a file the engine reads
// or appends to never hangs or floods a check; the check logs one error line naming the file and goes on.
// And a log folder that is missing is made.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KSProductFolder.h"

namespace {

// Long enough for any check on a loaded machine, short against "for ever".
constexpr auto CheckLimit = std::chrono::seconds(60);

// The check's exit code, or -2 when it was still running at the limit (then killed).
int RunBounded(const TProductFolder& p, const std::string& mail) {
  const int pid = p.StartFastStart({mail});
  const auto end = std::chrono::steady_clock::now() + CheckLimit;
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -2;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> ErrorTexts(const TProductFolder& p) {
  std::vector<std::string> errors;
  for (const auto& fields : p.LogFields())
    if (fields.size() == 7 && fields[4] == "Error") errors.push_back(fields[6]);
  return errors;
}

struct TRecordCase {
  const char* File;     // relative to the product folder
  int Verdict;          // of the check, which reaches the file
  const char* Message;  // what names the file in the error line
};

void PrintTo(const TRecordCase& c, std::ostream* out) { *out << c.File; }

// A blocked subject makes the verdict 1, which the alarm window records.
const std::vector<std::string> RecordIni = {"[Logging]",        "LogInOut=1",       "[Red Alert]",
                                            "VirusMailCount=3", "MinuteSpan=10",    "[Subject Checks]",
                                            "BlockOnVirus=1",   "[Virus Subjects]", "*BLOCKED*"};

class RecordFileProduct : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(RecordFileProduct, AFifoOrADeviceInItsPlaceIsOneErrorLineAndTheCheckGoesOn) {
  const TRecordCase& c = GetParam();
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "link to /dev/zero");
    TProductFolder p;
    p.WriteIni(RecordIni);
    // The folder and every other file exist as after a first check.
    const std::string first = p.WriteMail("in_00001.inp");
    ASSERT_EQ(p.RunFastStart({first}), 0);
    const std::string file = p.Path(c.File);
    std::filesystem::remove(file);
    if (fifo)
      ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    else
      std::filesystem::create_symlink("/dev/zero", file);
    std::filesystem::remove(p.Path("VarnoKestrane.log"));

    p.WriteFile("mails/in_00002.inp", std::string("From: a@x.example\r\nTo: b@y.example\r\nSubject: ") +
                                          (c.Verdict ? "BLOCKED" : "hello") + "\r\n\r\nbody\r\n");
    EXPECT_EQ(RunBounded(p, p.Path("mails/in_00002.inp")), c.Verdict);
    const std::vector<std::string> errors = ErrorTexts(p);
    ASSERT_EQ(errors.size(), 1u) << p.ReadFile("VarnoKestrane.log");
    EXPECT_NE(errors[0].find("\"" + file + "\""), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find(c.Message), std::string::npos) << errors[0];
    // What stands in the file's place is left as it is.
    struct stat st {};
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(fifo ? S_ISFIFO(st.st_mode) : S_ISLNK(st.st_mode));
  }
}

INSTANTIATE_TEST_SUITE_P(EachRecordFile, RecordFileProduct,
                         ::testing::Values(TRecordCase{"VarnoKestrane.ini", 0, "It is not a regular file."},
                                           TRecordCase{"VarnoKestrane.app", 0, "It is not a regular file."},
                                           TRecordCase{"Temp/Statistic.txt", 0, "It is not a regular file."},
                                           TRecordCase{"Temp/VarnoKestrane.ra", 1, "It is not a regular file."},
                                           TRecordCase{"KSInMails.log", 0, "It is not a regular file."}),
                         [](const auto& info) {
                           std::string name = info.param.File;
                           for (char& ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

// A log folder that nobody made (a fresh install names one) is made, one level, and gets the lines.
TEST(RecordFileProduct, AMissingLogFolderIsMade) {
  TProductFolder p;
  p.WriteIni({"[Logging]", "LogMode=4", "LogInOut=1", "LogFilePath=Logfiles"});
  ASSERT_EQ(p.RunFastStart({p.WriteMail("in_00001.inp")}), 0);
  EXPECT_NE(p.ReadFile("Logfiles/VarnoKestrane.log").find("VarnoKestrane finished."), std::string::npos);
  EXPECT_NE(p.ReadFile("Logfiles/KSInMails.log").find("[a@x.example]"), std::string::npos);
  // Only one level: a log folder inside a folder that is missing stays missing.
  p.WriteIni({"[Logging]", "LogMode=4", "LogFilePath=Nowhere/Logfiles"});
  ASSERT_EQ(p.RunFastStart({p.WriteMail("in_00002.inp")}), 0);
  EXPECT_FALSE(p.Exists("Nowhere"));
}

}  // namespace
