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

namespace {

namespace fs = std::filesystem;

const fs::path Crafted = fs::path(KS_TEST_DATA).parent_path().parent_path() / "engine/tests/data/mails/crafted";

std::string Fixture(const std::string& name) { return kstest::ReadFile(Crafted / name); }

// What the signed-data of a mail whose only part it is carries.
ksrtl::TSignedData SignedContent(const std::string& mail) {
  TMail parsed;
  ksrtl::TMemoryStream stream(mail);
  parsed.LoadFromStream(stream);
  return ksrtl::ReadSignedData(parsed.DecodedContent());
}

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
