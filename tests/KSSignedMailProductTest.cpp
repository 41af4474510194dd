// S/MIME signed mails through KSFastStart: the mail inside an opaque signed-data is checked as an attached
// mail, at the top, as a part, by name, by content and inside an attached mail, in DER and in BER; a
// script removed from it goes back inside the signed-data; what cannot be read there is left alone unless
// it begins as signed-data. The mails are the mail model's crafted fixtures, signed with a throwaway key
// by OpenSSL.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KSProductFolder.h"
#include "KSSignedData.h"
#include "KSTestSupport.h"
#include "MailRead.h"
#include "TnefWriter.h"

namespace {

namespace fs = std::filesystem;

const fs::path Crafted = fs::path(KS_TEST_DATA).parent_path().parent_path() / "engine/tests/data/mails/crafted";

std::string Fixture(const std::string& name) { return kstest::ReadFile(Crafted / name); }

// The signed-data of a mail whose only part it is, and what it carries.
std::string SignedDataOf(const std::string& mail) {
  TMail parsed;
  ksrtl::TMemoryStream stream(mail);
  parsed.LoadFromStream(stream);
  return parsed.DecodedContent();
}

ksrtl::TSignedData SignedContent(const std::string& mail) { return ksrtl::ReadSignedData(SignedDataOf(mail)); }

class SignedMailProduct : public TMailCheckProduct {};

}  // namespace

TEST_F(SignedMailProduct, TheSignedMailIsCheckedAsAnAttachedMail) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  for (const char* file : {"smime-signed-top.eml", "smime-ber-in-multipart.eml", "smime-by-name-in-attached-mail.eml",
                           "smime-by-content.eml"}) {
    SCOPED_TRACE(file);
    const std::string mail = Fixture(file);
    EXPECT_EQ(Check(mail), 1);
    EXPECT_EQ(P.LogTexts("Attachments").back(),
              "Attachments Invalid attachment file extension: \".exe\" <=> \"evil.exe\"");
    EXPECT_EQ(Written(), mail);
  }
}

TEST_F(SignedMailProduct, WhatCannotBeReadInsideIsLeftUnlessItBeginsAsSignedData) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  // Enveloped-data needs the recipient's key, and a clean signed mail passes as it came.
  for (const char* file : {"smime-enveloped.eml", "smime-clean.eml"}) {
    SCOPED_TRACE(file);
    const std::string mail = Fixture(file);
    EXPECT_EQ(Check(mail), 0);
    EXPECT_EQ(Written(), mail);
  }
  // A damaged signed-data may still show its mail to a lenient reader.
  EXPECT_EQ(Check(Fixture("smime-damaged.eml")), 1);
  const std::vector<std::string> log = P.LogTexts("ExtractEml");
  EXPECT_NE(std::find(log.begin(), log.end(), "ExtractEml Unreadable signed mail: \"smime.p7m\""), log.end());
}

TEST_F(SignedMailProduct, AScriptRemovedInsideGoesBackIntoTheSignedData) {
  Settings({"[text/html Checks]", "DisableScripts=1"});
  const std::string mail = Fixture("smime-script.eml");
  ASSERT_NE(SignedContent(mail).Content.find("<script>"), std::string::npos);
  EXPECT_EQ(Check(mail), 0);
  const ksrtl::TSignedData after = SignedContent(Written());
  ASSERT_EQ(after.Outcome, ksrtl::TSignedDataOutcome::Content);
  EXPECT_EQ(after.Content.find("<script"), std::string::npos) << after.Content;
  EXPECT_NE(after.Content.find("<p>a</p>"), std::string::npos) << after.Content;
  // The header of the mail around it is kept.
  EXPECT_EQ(Written().substr(0, Written().find("\r\n\r\n")), mail.substr(0, mail.find("\r\n\r\n")));
}

// The signed-data in a part without a transfer encoding, its bare CR and LF bytes as they stand, and one
// that is a file inside a TNEF stream, whose mail mail programs show too.
TEST_F(SignedMailProduct, SignedDataInBinaryAndInsideATnefStreamIsOpened) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  const std::string der = SignedDataOf(Fixture("smime-signed-top.eml"));
  ASSERT_EQ(ksrtl::ReadSignedData(der).Outcome, ksrtl::TSignedDataOutcome::Content);
  // Joining lines with CR LF would change it: it holds a CR or an LF that is no CR LF pair.
  bool bare = false;
  for (std::size_t i = 0; i < der.size(); ++i)
    bare = bare || (der[i] == '\n' && (i == 0 || der[i - 1] != '\r')) ||
           (der[i] == '\r' && (i + 1 == der.size() || der[i + 1] != '\n'));
  ASSERT_TRUE(bare);
  const std::string head = "From: a@x.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
  const std::string binary =
      head +
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
      "hi\r\n--b\r\nContent-Type: application/pkcs7-mime; smime-type=signed-data\r\n"
      "Content-Transfer-Encoding: binary\r\n\r\n" +
      der + "\r\n--b--\r\n";
  EXPECT_EQ(Check(binary), 1);
  EXPECT_EQ(P.LogTexts("Attachments").back(),
            "Attachments Invalid attachment file extension: \".exe\" <=> \"evil.exe\"");
  const std::string inTnef = head +
                             "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: "
                             "application/ms-tnef\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                             Base64Encode(tneftest::TTnefWriter().File("smime.p7m", der).Str(), 76) + "--b--\r\n";
  EXPECT_EQ(Check(inTnef), 1);
  EXPECT_EQ(P.LogTexts("Attachments").back(),
            "Attachments Invalid attachment file extension: \".exe\" <=> \"evil.exe\"");
  EXPECT_EQ(Written(), inTnef);
}
