// Checks on a product folder without a free byte (the KSFullDisk preload fails every write there): a
// record that cannot be written is an error line, the filters and scanners run, the verdict stands, and a
// change made for the reader that cannot be written back holds the mail back.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

const std::string FullDisk = std::string(KS_BIN_DIR) + "/preload/KSFullDisk.so";

const std::string Head = "From: a@x.example\r\nTo: b@y.example\r\nSubject: t\r\nMIME-Version: 1.0\r\n";
const std::string Banned =
    Head + CrlfLines({"Content-Type: multipart/mixed; boundary=\"XX\"", "", "--XX", "Content-Type: text/plain", "",
                      "hi", "--XX", "Content-Type: application/octet-stream",
                      "Content-Disposition: attachment; filename=\"SETUP.EXE\"", "", "MZ", "--XX--"});

class FullDiskProduct : public ::testing::Test {
 protected:
  // The environment of a check on the full product folder.
  std::map<std::string, std::string> Full() const { return {{"LD_PRELOAD", FullDisk}, {"KS_FULL_DISK", P.Dir()}}; }
  // The short ini a fresh install has (so each check tries to complete it), logging outside the folder.
  void Settings(std::vector<std::string> lines) const {
    lines.insert(lines.begin(), {"[Logging]", "LogMode=4", "LogFilePath=" + Logs.Path().string()});
    P.WriteIni(lines);
  }
  std::vector<std::string> Errors() const {
    std::vector<std::string> errors;
    for (const std::string& line : SplitLines(kstest::ReadFileIfExists(Logs / "VarnoKestrane.log")))
      if (line.find("\tError\t") != std::string::npos) errors.push_back(line.substr(line.rfind('\t') + 1));
    return errors;
  }

  TProductFolder P;
  kstest::TScratchDir Logs;
};

bool Has(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST_F(FullDiskProduct, EveryVerdictStandsAndEachLostRecordIsAnErrorLine) {
  const std::string scanner = kstest::WriteScript(Logs / "scanner", "exit 1");
  const struct {
    const char* Name;
    std::vector<std::string> Ini;
    std::string Mail;
    int Code, CodeWithRoom;
    std::string Error;  // besides the configuration, the mail-info file and the statistics
  } cases[] = {
      {"clean", {}, Head + "\r\nbody\r\n", 0, 0, ""},
      {"banned attachment", {"[Attachment Extensions]", "BlockInvalid=1"}, Banned, 1, 1, ""},
      {"virus", {"[VirusScan]", "MailScan=" + scanner}, Head + "\r\nbody\r\n", 1, 1, ""},
      {"script removed",
       {"[text/html Checks]", "DisableScripts=1"},
       Head + "Content-Type: text/html\r\n\r\n<p>a</p><script>alert(1)</script>\r\n",
       1,
       0,
       "(the changed mail cannot be written back: it is held back, since it would pass without what the filters "
       "changed)"},
  };
  // A folder that has been at work: Temp is there.
  std::filesystem::create_directories(P.Path("Temp"));
  int number = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Settings(c.Ini);
    const std::string ini = P.ReadFile("VarnoKestrane.ini");
    std::filesystem::remove(Logs / "VarnoKestrane.log");
    // A new mail each time, so that each has its mail-info file to write.
    const std::string mail = P.Path("mails/in_0000" + std::to_string(++number) + ".inp");
    kstest::WriteFile(mail, c.Mail);
    EXPECT_EQ(P.RunFastStart({mail}, Full()), c.Code);
    EXPECT_EQ(kstest::ReadFile(mail), c.Mail);
    EXPECT_EQ(P.ReadFile("VarnoKestrane.ini"), ini);
    const auto errors = Errors();
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [&](const std::string& e) {
                              return e.rfind("Error writing \"" + P.Path("VarnoKestrane.ini") + "\".", 0) == 0;
                            }),
              1);
    EXPECT_TRUE(Has(errors, "The mail-info file cannot be written. Cannot write file \"" +
                                P.Path("Temp/VarnoKestrane.mai") + "\". No space left on device"));
    EXPECT_TRUE(Has(errors, "Cannot write file \"" + P.Path("Temp/Statistic.txt") + "\". No space left on device"));
    EXPECT_TRUE(c.Error.empty() || Has(errors, c.Error));
    // The same check with room writes what it could not.
    EXPECT_EQ(P.RunFastStart({mail}), c.CodeWithRoom);
  }
  EXPECT_NE(P.ReadFile("Temp/Statistic.txt").find("\r\nMails=4\r\nVirus=2\r\n"), std::string::npos);
}

// A folder that takes no file at all is no different: here Temp is a file.
TEST_F(FullDiskProduct, ATempThatIsAFileKeepsTheVerdict) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1"});
  std::filesystem::remove_all(P.Path("Temp"));
  P.WriteFile("Temp", "a file");
  P.WriteFile("mails/in_00001.inp", Banned);
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00001.inp")}), 1);
  EXPECT_EQ(Errors(), (std::vector<std::string>{"The mail-info file cannot be written. Cannot create file \"" +
                                                P.Path("Temp/VarnoKestrane.mai") + "\". Not a directory"}));
}

// The log itself is the one record without a log line: standard error says it once a check.
TEST_F(FullDiskProduct, ALogThatCannotBeWrittenSaysSoOnStandardError) {
  P.WriteIni({"[Logging]", "LogMode=4"});
  ASSERT_EQ(P.RunFastStart({P.WriteMail("in_00001.inp")}), 0);
  const std::string log = P.ReadFile("VarnoKestrane.log");
  kstest::WriteScript(P.Path("check"), "exec \"$(dirname \"$0\")/KSFastStart\" \"$@\" 2>\"" + (Logs / "err") + "\"");
  EXPECT_EQ(P.RunProgram("check", {P.Path("mails/in_00001.inp")}, Full()), 0);
  EXPECT_EQ(kstest::ReadFile(Logs / "err"), "VarnoKestrane: the log \"" + P.Path("VarnoKestrane.log") +
                                                "\" cannot be written: No space left on device\n");
  EXPECT_EQ(P.ReadFile("VarnoKestrane.log"), log);
}

}  // namespace
