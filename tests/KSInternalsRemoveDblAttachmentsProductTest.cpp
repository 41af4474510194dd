// Duplicate attachments in a check through KSFastStart: the copies leave the mail file, and the mail
// scanner still sees the mail.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

std::string Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return std::to_string(n);
}

// Ten attachments, the seventh a copy of the third under another name; the header ends in a line that
// cannot be a field, which begins the body.
std::string MailWithCopies() {
  std::string mail =
      "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n"
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\x01: x\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n";
  for (int i = 1; i <= 10; ++i)
    mail +=
        "--XX\r\nContent-Type: application/pdf\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"part" +
        std::to_string(i) + ".pdf\"\r\n\r\n" + Base64Encode("content " + std::to_string(i == 7 ? 3 : i), 76);
  return mail + "--XX--\r\n";
}

class RemoveDblAttachmentsProduct : public ::testing::Test {
 protected:
  void SetUp() override { kstest::WriteScript(P.Path("exitn"), "exit \"$1\""); }
  int Check(const std::string& mailScanCode) {
    P.WriteIni({"[Logging]", "LogMode=4", "[VirusScan]", "IntelliVirusScan=1", "MailScan=exitn " + mailScanCode});
    P.WriteFile("VarnoKestrane.log", "");
    P.WriteFile("mails/in_00001.inp", MailWithCopies());
    return P.RunFastStart({P.Path("mails/in_00001.inp")});
  }

  TProductFolder P;
};

}  // namespace

TEST_F(RemoveDblAttachmentsProduct, TheCopyLeavesTheMailFileAndTheScannerRuns) {
  EXPECT_EQ(Check("0"), 0);
  const std::string mail = P.ReadFile("mails/in_00001.inp");
  EXPECT_EQ(Count(mail, "filename="), "9");
  EXPECT_EQ(Count(mail, "part7.pdf"), "0");
  EXPECT_EQ(Count(mail, "part3.pdf"), "1");
  EXPECT_EQ(Count(mail, "\r\n\x01: x\r\n"), "1") << "the line that is no field stays";
  EXPECT_EQ(
      P.LogTexts("RemoveDblAttachments"),
      (std::vector<std::string>{"RemoveDblAttachments Double attachment removed", "RemoveDblAttachments passed"}));
  EXPECT_EQ(P.LogTexts("VirusScan"),
            (std::vector<std::string>{"VirusScan Mail Virus Scan: exitn 0", "VirusScan Mail Virus Scan: no virus found",
                                      "VirusScan Mail Virus Scan: ExitCode: 0", "VirusScan passed"}));

  // A blocked mail is not written back.
  EXPECT_EQ(Check("1"), 1);
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), MailWithCopies());
}
