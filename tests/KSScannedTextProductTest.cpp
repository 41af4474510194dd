// The scanned-text note as outgoing mail carries it: KSFastStart in a product folder with a fixed clock,
// each mode's mail compared with its golden file.
#include <gtest/gtest.h>

#include <string>

#include "KSProductFolder.h"

namespace {

// A fixed clock, passed as KS_NOW, keeps the $DATE$ and $TIME$ in each note equal to the golden
// files.
const std::string Now = "2024-05-17 08:30:00";

std::string Data(const std::string& name) { return kstest::ReadFile(std::string(KS_TEST_DATA) + "/scanned/" + name); }

class ScannedTextProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    // The scanner exits 1 when the mail holds KS-TEST-VIRUS and 0 otherwise, which matches
    // MailScanVirusExitCode=1 in Ini.
    P.WriteFile("scan", "#!/bin/sh\ngrep -q KS-TEST-VIRUS \"$1\" && exit 1\nexit 0\n");
    // The script must be executable so that MailScan can run it.
    std::filesystem::permissions(P.Path("scan"), std::filesystem::perms::owner_all);
    P.WriteFile("footer.txt", "Example Ltd.\r\nThe mail service\r\n");
  }
  // Each call rewrites the whole ini, so a case sees only its own Scanned Text settings next to
  // the fixed logging and scanner sections.
  void Ini(const std::vector<std::string>& scannedText) {
    std::vector<std::string> lines = {
        "[Logging]", "LogMode=4", "[VirusScan]", "MailScan=scan $FILE$", "MailScanVirusExitCode=1", "[Scanned Text]"};
    lines.insert(lines.end(), scannedText.begin(), scannedText.end());
    P.WriteIni(lines);
  }
  int Check(const std::string& name) { return P.RunFastStart({P.Path("mails/" + name)}, {{"KS_NOW", Now}}); }
  std::vector<std::string> ScannedTextLines() { return P.LogTexts("ScannedText"); }

  TProductFolder P;
};

}  // namespace

TEST_F(ScannedTextProduct, EachModeGivesItsGoldenMail) {
  struct Case {
    std::vector<std::string> settings;
    const char* golden;
    bool changedAgain;
  } cases[] = {
      {{"Show=1"}, "Append.inp", false},
      {{"Show=1", "XHeader=XHeader", "Text=Scanned on $DATE$"}, "XHeader.inp", true},
      {{"Show=1", "XHeader=Both"}, "Both.inp", true},
      {{"Show=1", "Text=Checked", "PlainTextFormat=\"\\n-- \\n$ScannedText$ ($FILE(footer.txt)$$2$)\\n\"",
        "HtmlTextFormat=\"<p class=\\\"note\\\">$ScannedText$ at $TIME$</p>\""},
       "Formats.inp",
       true},
  };
  for (const auto& c : cases) {
    Ini(c.settings);
    // The mail is restored from the fixture before each case, so no case sees a note from the one
    // before it.
    P.WriteFile("mails/out_00001.inp", Data("out_00001.inp"));
    EXPECT_EQ(Check("out_00001.inp"), 0) << c.golden;
    const std::string once = P.ReadFile("mails/out_00001.inp");
    EXPECT_EQ(once, Data(c.golden)) << c.golden;
    // A second check of the mail that already has a note: only Append leaves it unchanged, while
    // the other modes rewrite it again.
    EXPECT_EQ(Check("out_00001.inp"), 0) << c.golden;
    EXPECT_EQ(P.ReadFile("mails/out_00001.inp") != once, c.changedAgain) << c.golden;
  }
  // Four cases with two checks each give eight passed lines.
  EXPECT_EQ(ScannedTextLines(), std::vector<std::string>(8, "ScannedText passed"));
}

TEST_F(ScannedTextProduct, IncomingMailsAndVirusesGetNoNote) {
  Ini({"Show=1"});
  const std::string clean = Data("out_00001.inp");
  // The mail is cut before its text and the marker is put in, so the scanner exits 1.
  const std::string infected = clean.substr(0, clean.find("Lunch at noon?")) + "KS-TEST-VIRUS\r\n--alt--\r\n";
  P.WriteFile("mails/in_00001.inp", clean);
  P.WriteFile("mails/out_00002.inp", infected);
  // An in_ mail is incoming, so it gets no note even though it is clean.
  EXPECT_EQ(Check("in_00001.inp"), 0);
  EXPECT_EQ(Check("out_00002.inp"), 1);
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), clean);
  EXPECT_EQ(P.ReadFile("mails/out_00002.inp"), infected);
  EXPECT_TRUE(ScannedTextLines().empty());

  // A setup without scanners says why nothing was added.
  P.WriteIni({"[Logging]", "LogMode=4", "[Scanned Text]", "Show=1"});
  P.WriteFile("mails/out_00003.inp", clean);
  EXPECT_EQ(Check("out_00003.inp"), 0);
  EXPECT_EQ(P.ReadFile("mails/out_00003.inp"), clean);
  // Only this check logs a reason; the two checks above logged no ScannedText line.
  EXPECT_EQ(ScannedTextLines(), std::vector<std::string>{"ScannedText No VirusScan executed"});
}
