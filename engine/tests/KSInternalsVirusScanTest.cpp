#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMainArguments.h"
#include "KSStringsAdapters.h"

namespace fs = std::filesystem;
using kstest::ReadFile;
using kstest::WriteFile;

namespace {

struct TLine {
  int32_t Kind;
  std::string Text;
  bool operator==(const TLine&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TLine& line) { return out << line.Kind << ":" << line.Text; }

class VirusScanTest : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    fs::create_directories(Dir / "mails");
    App = MakeRef<kstest::TFolderApp>(Dir.string());
    Exitn = Script("exitn", "exit \"$1\"");
    Rec = Script("rec", "pwd > \"$0.pwd\"; printf '%s\\n' \"$@\" > \"$0.out\"; exit 0");
    WriteFile(Dir / "mails" / "in_00001.inp", "From: a@x.example\r\n\r\nbody\r\n");
    WriteFile(Dir / "mails" / "x.exe", "MZ");
    WriteFile(Dir / "mails" / "x.txt", "text");
  }
  // Runs the filter on a file of the mails folder with the given settings; the verdict.
  bool Scan(const std::string& file, TVarnoMailFileType type, const std::string& ini) {
    WriteFile(Dir / "VarnoKestrane.ini", ini);
    TRef<IConfig> config = TConfig::Create("VarnoKestrane.ini", App.Get());
    Check = MakeRef<kstest::TFakeInstance>(config, TRef<IMail>(), std::string());
    Check->FileType = type;
    Check->UseFile((Dir / "mails" / file).string());
    TRef<IPlugin> plugin = MakeRef<TPluginVirusScan>();
    return plugin->Execute(Check.Get());
  }
  bool ScanMail(const std::string& ini) {
    return Scan("in_00001.inp", ftInMail, "[VirusScan]\nIntelliVirusScan=0\n" + ini);
  }

  TRef<kstest::TFolderApp> App;
  // What the filter logged, without the source (always the filter itself).
  std::vector<TLine> Lines() const {
    std::vector<TLine> lines;
    for (const auto& line : Check->Lines) lines.push_back({line.Kind, line.Text});
    return lines;
  }

  TRef<kstest::TFakeInstance> Check;
  std::string Exitn, Rec;
};

}  // namespace

TEST_F(VirusScanTest, WithoutScannersEveryFilePasses) {
  EXPECT_TRUE(Scan("in_00001.inp", ftInMail, ""));
  EXPECT_EQ(Lines(), (std::vector<TLine>{{4, "No VirusScanner available"}}));
}

TEST_F(VirusScanTest, ExitCodesAreJudgedByTheList) {
  struct Case {
    const char* list;
    int code;
    bool clean;
  } cases[] = {{"1-99", 5, false}, {"1-99", 100, true}, {"1-99", 0, true}, {"1-5,x", 3, false}, {"1-5,x", 7, false},
               {"5-3", 0, true},   {"10-20", 5, true},  {"0", 0, false},   {"1 ;4", 4, false}};
  for (const auto& c : cases) {
    const std::string code = std::to_string(c.code);
    EXPECT_EQ(ScanMail("Command1=" + Exitn + " " + code + "\nCommand1VirusExitCode=" + c.list + "\n"), c.clean)
        << c.list << " " << c.code;
    std::vector<TLine> expected = {{4, "Virus Scan 1: " + Exitn + " " + code}};
    if (c.clean) {
      expected.push_back({3, "Virus Scan 1: no virus found"});
      expected.push_back({4, "Virus Scan 1: ExitCode: " + code});
      expected.push_back({3, "passed"});
    } else {
      expected.push_back({1, "Virus Scan 1: Virus found (ExitCode: " + code + ")"});
      expected.push_back({4, "Virus Scan 1: ExitCode: " + code});
    }
    EXPECT_EQ(Lines(), expected) << c.list << " " << c.code;
    EXPECT_EQ(Check->GlobalData["VirusReason"], c.clean ? "" : expected[1].Text);
  }
}

TEST_F(VirusScanTest, TheFirstFindingEndsTheScan) {
  EXPECT_FALSE(ScanMail("Command1=" + Exitn + " 5\nCommand2=" + Rec + "\nMailScan=" + Rec + "\n"));
  EXPECT_FALSE(fs::exists(Rec + ".out"));
  ASSERT_EQ(Lines().size(), 3u);
  EXPECT_EQ(Lines().back(), (TLine{4, "Virus Scan 1: ExitCode: 5"}));
}

TEST_F(VirusScanTest, WhichScannersRun) {
  const std::string mailRec = Script("mailrec", "printf x > \"$0.out\"");
  struct Case {
    bool intelli;
    const char* file;
    TVarnoMailFileType type;
    bool general, mail;
  } cases[] = {{true, "in_00001.inp", ftInMail, false, true},
               {true, "x.exe", ftAttachment, true, false},
               {false, "in_00001.inp", ftOutMail, true, true},
               {false, "x.exe", ftAttachment, true, false}};
  for (const auto& c : cases) {
    fs::remove(Rec + ".out");
    fs::remove(mailRec + ".out");
    EXPECT_TRUE(Scan(c.file, c.type,
                     std::string("[VirusScan]\nIntelliVirusScan=") + (c.intelli ? "1" : "0") + "\nCommand2=" + Rec +
                         "\nMailScan=" + mailRec + "\n"));
    EXPECT_EQ(fs::exists(Rec + ".out"), c.general) << c.intelli << " " << c.file;
    EXPECT_EQ(fs::exists(mailRec + ".out"), c.mail) << c.intelli << " " << c.file;
    EXPECT_EQ(Lines().back(), (TLine{3, "passed"}));
  }
  // With IntelliVirusScan a mail without a mail scanner passes unscanned.
  fs::remove(Rec + ".out");
  EXPECT_TRUE(Scan("in_00001.inp", ftInMail, "[VirusScan]\nCommand1=" + Rec + "\n"));
  EXPECT_FALSE(fs::exists(Rec + ".out"));
  EXPECT_EQ(Lines(), (std::vector<TLine>{{3, "passed"}}));
}

TEST_F(VirusScanTest, ExtensionFilters) {
  const std::string scanner = "[VirusScan]\nCommand1=" + Rec + "\n";
  EXPECT_TRUE(Scan("x.txt", ftAttachment, scanner + "ScanOnlyExtensions=Ext\n"));
  EXPECT_EQ(Lines(), (std::vector<TLine>{{3, "passed (extension is \".txt\" not in the list)"}}));
  EXPECT_TRUE(Scan("x.txt", ftAttachment, scanner + "ScanOnlyExtensions=NotExt\n"));
  EXPECT_EQ(Lines(), (std::vector<TLine>{{3, "passed (extension \".txt\" is not scanned)"}}));
  EXPECT_FALSE(fs::exists(Rec + ".out"));
  // Entries without their dot match nothing; host mails (".inp") are not in the default list.
  EXPECT_TRUE(Scan("x.txt", ftAttachment, scanner + "ScanOnlyExtensions=NotExt\nNoScanFileExts=txt\n"));
  EXPECT_TRUE(fs::exists(Rec + ".out"));
  fs::remove(Rec + ".out");
  EXPECT_TRUE(ScanMail("Command1=" + Rec + "\nScanOnlyExtensions=Ext\n"));
  EXPECT_EQ(Lines(), (std::vector<TLine>{{3, "passed (extension is \".inp\" not in the list)"}}));
  EXPECT_TRUE(Scan("x.exe", ftAttachment, scanner + "ScanOnlyExtensions=Ext\n"));
  EXPECT_TRUE(fs::exists(Rec + ".out"));
}

TEST_F(VirusScanTest, ChdirRunsTheScannerInTheCheckedFilesFolder) {
  EXPECT_TRUE(ScanMail("Command1=" + Rec + " $CHDIR$ a\n"));
  EXPECT_EQ(ReadFile(Rec + ".pwd"), (Dir / "mails").string() + "\n");
  EXPECT_EQ(Lines().front(), (TLine{4, "Virus Scan 1: " + Rec + " a"}));
}

TEST_F(VirusScanTest, NoExitReportsZero) {
  EXPECT_TRUE(ScanMail("Command1=" + Exitn + " 7 $noExit$\n"));
  EXPECT_EQ(Lines()[2], (TLine{4, "Virus Scan 1: ExitCode: 0"}));
}

// "$noexit$" changes nothing here: there is no exit code to report as 0.
TEST_F(VirusScanTest, AScannerWithoutAnExitCodeIsAFinding) {
  const std::string hang = Script("hang", "exec sleep 30") + " $noexit$";
  const std::string sig = Script("sig", "kill -KILL $$") + " $noexit$";
  const std::string none = "\"" + (Dir / "none").string() + "\" x $noexit$";
  struct Case {
    std::string command, extra, error, reason;
  } cases[] = {
      {none, "", "No such file or directory [" + none + "]",
       "Could not execute virus scanner: No such file or directory [" + none + "]"},
      {hang, "[Common]\nMaxExecWaitTime=1\n",
       "Virus Scan 1: no result within 1 seconds, process group ended [" + hang + "]",
       "Virus scanner failed: Virus Scan 1: no result within 1 seconds, process group ended [" + hang + "]"},
      {sig, "", "Virus Scan 1: ended by signal 9 (Killed) [" + sig + "]",
       "Virus scanner failed: Virus Scan 1: ended by signal 9 (Killed) [" + sig + "]"},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(ScanMail("Command1=" + c.command + "\nCommand1VirusExitCode=5\n" + c.extra)) << c.command;
    ASSERT_EQ(Lines().size(), 2u) << c.command;
    EXPECT_EQ(Lines()[1], (TLine{0, c.error}));
    EXPECT_EQ(Check->GlobalData["VirusReason"], c.reason);
  }
}
