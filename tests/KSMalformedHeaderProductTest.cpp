// A header line that no field can carry ("\x01: x", a lone CR line) ends the header, as mail programs read
// it: the line and what follows are the body. It never stops the check: the scanners and filters see the
// mail as a program shows it, and a rewrite keeps the line where it stood.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// Header lines that cannot be fields: a control byte before the colon, and the bytes CR CR LF, which
// read as a line holding one CR.
const std::string Malformed[] = {"\x01: x", "\r"};

// The line ends the top header behind its Content-Type and begins the preamble, so the parts stay parts.
std::string MailWithExe(const std::string& badLine) {
  return Crlf({"From: a@x.test", "To: b@y.test", "Subject: s", "MIME-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"XX\"", badLine, "", "--XX", "Content-Type: text/plain", "",
               "hi", "--XX", "Content-Type: application/octet-stream",
               "Content-Disposition: attachment; filename=\"x.exe\"", "", "MZ", "--XX--"});
}

class MalformedHeaderProduct : public TMailCheckProduct {
 protected:
  bool LogHas(const std::string& text) const {
    for (const auto& line : P.LogLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST_F(MalformedHeaderProduct, TheFiltersStillSeeTheMail) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1"});
  for (const std::string& bad : Malformed) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(Check(MailWithExe(bad)), 1);
    EXPECT_EQ(P.LogTexts("Attachments").back(),
              "Attachments Invalid attachment file extension: \".exe\" <=> \"x.exe\"");
    EXPECT_FALSE(LogHas("EMailHeaderError"));
  }
}

TEST_F(MalformedHeaderProduct, TheScannersStillRun) {
  kstest::WriteScript(P.Path("virus"), "exit 5");
  Settings({"[VirusScan]", "MailScan=" + P.Path("virus")});
  for (const std::string& bad : Malformed) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(Check(Crlf({"From: a@x.test", bad, "Subject: s", "", "body"})), 1);
    EXPECT_TRUE(LogHas("Virus found (ExitCode: 5)"));
  }
}

TEST_F(MalformedHeaderProduct, ARewriteKeepsTheLineWhereItStood) {
  Settings({"[Subject Checks]", "WarnOnSuspicious=1", "[Suspicious Subjects]", "*"});
  // The line begins the body; the save puts the empty line that ends a header before it. A body read on
  // first use is cut at a lone CR too, as mail programs cut it, so CR CR LF is written as two line ends.
  const std::pair<std::string, std::string> cases[] = {{"\x01: x", "\x01: x\r\n"}, {"\r", "\r\n\r\n"}};
  for (const auto& [bad, written] : cases) {
    SCOPED_TRACE(testing::PrintToString(bad));
    EXPECT_EQ(Check(Crlf({"From: a@x.test", "Subject: s", bad, "X: y", "", "body"})), 0);
    EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), Crlf({"From: a@x.test", "Subject: VarnoKestrane suspicious: s", ""}) +
                                                    written + Crlf({"X: y", "", "body"}));
  }
}
