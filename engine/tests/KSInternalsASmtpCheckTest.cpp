// The ASmtp filter: senders of the own domains need the host's proof of an authenticated submission.
#include <gtest/gtest.h>

#include "KSFakeCheck.h"
#include "KSInternals.h"

using namespace kstest;

namespace {

// The text the subject-note mode puts in front of the Subject field's first value.
const std::string Prefix = "VarnoKestrane - faked sender: ";
const std::string Faked = "faked asmtp sender: \"boss@own.test\".";

class ASmtpCheckTest : public TFilterTest {
 protected:
  void SetUp() override { Config->SetASmtpAdresses(ListOf({"*@other.test", "*@own.test"}).Get()); }
  // Sets the block mode, replaces the fake mail's fields and clears the log lines and global data,
  // so the asserts see only this run. It then executes a fresh TPluginASmtpCheck and returns its
  // verdict.
  bool Run(std::vector<TFakeField> fields, TASmtpBlockMode mode = asbmMarkAsVirus) {
    Config->SetASmtpBlockMode(mode);
    Mail->Fields = std::move(fields);
    Instance->Lines.clear();
    Instance->GlobalData.clear();
    return MakeRef<TPluginASmtpCheck>()->Execute(Instance.Get());
  }
  // Builds the expected log lines, all with the source "ASmtpCheck"; the tests use kind 3 for
  // "passed" and kind 1 for the warning.
  std::vector<TLogLine> Logged(std::initializer_list<std::pair<int32_t, std::string>> lines) const {
    std::vector<TLogLine> result;
    for (const auto& [kind, text] : lines) result.push_back({kind, "ASmtpCheck", text});
    return result;
  }
};

// Only the first Received field in field order is read, whatever stands above it. The token must
// have a blank on both sides: "by host with ASMTP" fails, "by host with ASMTP id 1" passes. A
// token split over two values does not count.
TEST_F(ASmtpCheckTest, TheProofIsTheTopmostReceivedField) {
  const TFakeField from{"From", {"Boss <boss@own.test>"}};
  const TFakeField other{"X-Other", {"x"}};
  const struct {
    const char* What;
    std::vector<TFakeField> Fields;
    bool Passes;
  } cases[] = {
      {"authenticated, any letter case",
       {{"received", {"from a by b with ASMTP id 1", "Mon, 1 Jan 2024"}}, from},
       true},
      {"plain SMTP", {{"Received", {"from a by b with SMTP id 1", "Mon, 1 Jan 2024"}}, from}, false},
      {"no Received field", {from}, false},
      {"the token needs its blanks", {{"Received", {"from a by b with asmtps id 1"}}, from}, false},
      {"token across the value join", {{"Received", {"from a by b with", "asmtp id"}}, from}, false},
      {"a field written by the sender below the host's",
       {{"Received", {"from relay by host with SMTP id 2"}}, {"Received", {"from a by b with ASMTP id 1"}}, from},
       false},
      {"the host's field above an older authenticated one",
       {{"Received", {"from a by host with asmtp id 3"}}, {"Received", {"from x by y with SMTP id 1"}}, from},
       true},
      {"other fields above the first Received field",
       {other, from, {"Received", {"by host with ASMTP"}}, other, {"Received", {"with SMTP"}}},
       false},
      {"other fields above an authenticated first Received field",
       {other, from, {"Received", {"by host with ASMTP id 1"}}, other, {"Received", {"with SMTP"}}},
       true},
  };
  // A pass logs only "passed". A block logs the warning and stores it as the reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Passes) {
      EXPECT_TRUE(Run(c.Fields));
      EXPECT_EQ(Instance->Lines, Logged({{3, "passed"}}));
    } else {
      EXPECT_FALSE(Run(c.Fields));
      EXPECT_EQ(Instance->Lines, Logged({{1, Faked}}));
      EXPECT_EQ(Instance->GlobalData["VirusReason"], Faked);
    }
  }
}

// In this mode the mail passes but the warning is still logged. Only the first Subject value gets
// the prefix, and its encoded word is kept as written.
TEST_F(ASmtpCheckTest, SubjectNoteModeNotesOnceAndStillWarns) {
  const std::vector<TFakeField> mail = {{"From", {"boss@own.test"}}, {"Subject", {"=?utf-8?Q?Gr=C3=BC=C3=9Fe?=", "b"}}};
  EXPECT_TRUE(Run(mail, asbmSubjectNote));
  EXPECT_EQ(Mail->Field("Subject")->Values, (std::vector<std::string>{Prefix + "=?utf-8?Q?Gr=C3=BC=C3=9Fe?=", "b"}));
  EXPECT_EQ(Instance->Lines, Logged({{1, Faked}, {3, "passed"}}));

  // Feeds the noted subject back in: the prefix is not added twice, but the warning and the reason
  // come again.
  const std::vector<std::string> noted = Mail->Field("Subject")->Values;
  EXPECT_TRUE(Run({{"From", {"boss@own.test"}}, {"Subject", noted}}, asbmSubjectNote));
  EXPECT_EQ(Mail->Field("Subject")->Values, noted);
  EXPECT_EQ(Instance->Lines, Logged({{1, Faked}, {3, "passed"}}));
  EXPECT_EQ(Instance->GlobalData["VirusReason"], Faked);
}

// The outgoing mails, the attachment files and mode asbmNone return true without a single log
// line.
TEST_F(ASmtpCheckTest, OtherSendersOutgoingMailsAndModeNonePass) {
  EXPECT_TRUE(Run({{"From", {"someone@elsewhere.test"}}}));
  EXPECT_EQ(Instance->Lines, Logged({{3, "passed"}}));

  for (TVarnoMailFileType type : {ftOutMail, ftAttachment}) {
    Instance->FileType = type;
    EXPECT_TRUE(Run({{"From", {"boss@own.test"}}}));
    EXPECT_TRUE(Instance->Lines.empty());
  }
  // Switches back to incoming mail, so that only the mode lets the own sender pass.
  Instance->FileType = ftInMail;
  EXPECT_TRUE(Run({{"From", {"boss@own.test"}}}, asbmNone));
  EXPECT_TRUE(Instance->Lines.empty());
  // MailRequests counts reads of the mail; only the first run here reaches the mail at all.
  EXPECT_EQ(Instance->MailRequests, 1) << "only the first run reads the mail";
}

// The trailing "*" lets the address with the injected line still match. In the reason the CRLF
// becomes one blank and the angle brackets are gone.
TEST_F(ASmtpCheckTest, TheSenderInTheReasonStaysOnOneLine) {
  Config->SetASmtpAdresses(ListOf({"*@own.test*"}).Get());
  EXPECT_FALSE(Run({{"From", {"<boss@own.test\r\nX-Injected: 1>"}}}));
  EXPECT_EQ(Instance->GlobalData["VirusReason"], "faked asmtp sender: \"boss@own.test X-Injected: 1\".");
}

}  // namespace
