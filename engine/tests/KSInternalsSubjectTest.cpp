// The subject filter: virus and suspicious patterns with their exceptions, from the configuration and the
// pattern-list file, and the note put in front of the subject field's own text.
#include <gtest/gtest.h>

#include "KSFakeCheck.h"
#include "KSInternals.h"

using namespace kstest;

namespace {

const std::string Prefix = "VarnoKestrane suspicious: ";

class SubjectTest : public TFilterTest {
 protected:
  bool Run(const std::vector<std::string>& subjectValues) {
    Mail->Fields = {{"From", {"a@x.test"}}, {"Subject", subjectValues}};
    Instance->Lines.clear();
    Instance->GlobalData.clear();
    return MakeRef<TPluginSubject>()->Execute(Instance.Get());
  }
  std::vector<std::string> Subject() const { return Mail->Field("Subject")->Values; }
  std::vector<TLogLine> Logged(std::initializer_list<std::pair<int32_t, std::string>> lines) const {
    std::vector<TLogLine> result;
    for (const auto& [kind, text] : lines) result.push_back({kind, "Subject", text});
    return result;
  }
};

TEST_F(SubjectTest, VirusSubjectsBlockUnlessExcepted) {
  Config->SetBlockOnVirusSubjects(true);
  Config->SetVirusSubjects(ListOf({"*virus*", "exact"}).Get());
  Config->SetNoVirusSubjects(ListOf({"*no virus*"}).Get());
  const struct {
    std::string Subject;
    std::string Pattern;  // empty: passes
  } cases[] = {
      {"Your VIRUS report", "*virus*"}, {"EXACT", "exact"}, {"not exact", ""}, {"no virus here", ""}, {"", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Subject);
    const bool result = Run({c.Subject});
    if (c.Pattern.empty()) {
      EXPECT_TRUE(result);
      EXPECT_EQ(Instance->Lines, Logged({{3, "passed"}}));
    } else {
      EXPECT_FALSE(result);
      EXPECT_EQ(Instance->Lines, Logged({{1, "Virus subject found \"" + c.Pattern + "\" and marked as virus"}}));
      EXPECT_EQ(Instance->GlobalData["VirusReason"], "Virus subject found: " + c.Pattern);
    }
  }
}

TEST_F(SubjectTest, PatternFileEntriesComeFirstAndAddToTheLists) {
  WriteClf(
      "// FileTime: 2024-01-01\r\n[Virus Subjects]\r\n// comment\r\n*LOVE*\r\n[No Warning Subjects]\r\n"
      "*newsletter*\r\n[Warning Subjects]\r\n*free*\r\n");
  Config->SetBlockOnVirusSubjects(true);
  Config->SetVirusSubjects(ListOf({"*love*", "*worm*"}).Get());
  Config->SetWarnOnSuspiciousSubjects(true);
  EXPECT_FALSE(Run({"RE: LoveLetter for you"}));
  EXPECT_EQ(Instance->GlobalData["VirusReason"], "Virus subject found: *LOVE*");
  EXPECT_FALSE(Run({"a worm"}));
  EXPECT_TRUE(Run({"free newsletter"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{"free newsletter"});
  EXPECT_TRUE(Run({"Free stuff"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix + "Free stuff"});
}

TEST_F(SubjectTest, SuspiciousSubjectsAreNotedOnce) {
  Config->SetBlockOnVirusSubjects(true);
  Config->SetVirusSubjects(ListOf({"*virus*"}).Get());
  Config->SetNoVirusSubjects(ListOf({"*no virus*"}).Get());
  Config->SetWarnOnSuspiciousSubjects(true);
  // Stars do not backtrack: "*virus*" would stop at the 'V' of the prefix.
  Config->SetSuspiciousSubjects(ListOf({"*here", "offer*"}).Get());

  // An exception of the virus look-up still goes through the suspicious one.
  EXPECT_TRUE(Run({"no virus here"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix + "no virus here"});
  EXPECT_EQ(Instance->Lines, Logged({{1, "Suspicious subject found and noted in subject"}, {3, "passed"}}));

  EXPECT_TRUE(Run({Prefix + "no virus here"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix + "no virus here"});
  EXPECT_EQ(Instance->Lines, Logged({{1, "Suspicious subject found but was already noted in subject"}, {3, "passed"}}));

  // The prefix in other letter case is no note.
  EXPECT_TRUE(Run({"Offer: varnokestrane SUSPICIOUS: x"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix + "Offer: varnokestrane SUSPICIOUS: x"});

  // A virus subject is blocked, never noted.
  EXPECT_FALSE(Run({"offer virus"}));
  EXPECT_EQ(Subject(), std::vector<std::string>{"offer virus"});
}

TEST_F(SubjectTest, TheNoteGoesInFrontOfTheFieldsOwnText) {
  Config->SetWarnOnSuspiciousSubjects(true);
  Config->SetSuspiciousSubjects(ListOf({"*"}).Get());
  // An encoded word keeps its character set, and the values after a ';' stay.
  EXPECT_TRUE(Run({"=?utf-8?B?w6TDtsO8?=", "part2"}));
  EXPECT_EQ(Subject(), (std::vector<std::string>{Prefix + "=?utf-8?B?w6TDtsO8?=", "part2"}));
  EXPECT_EQ(Mail->SetSubjectCalls, 0) << "the decoded text is never written back";

  // A field without a value, and a mail without a subject field.
  EXPECT_TRUE(Run({}));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix});
  Mail->Fields = {{"From", {"a@x.test"}}};
  EXPECT_TRUE(MakeRef<TPluginSubject>()->Execute(Instance.Get()));
  EXPECT_EQ(Subject(), std::vector<std::string>{Prefix});
}

TEST_F(SubjectTest, SwitchedOffAndAttachmentFiles) {
  Config->SetVirusSubjects(ListOf({"*"}).Get());
  Config->SetSuspiciousSubjects(ListOf({"*"}).Get());
  EXPECT_TRUE(Run({"virus"}));
  EXPECT_EQ(Instance->Lines, Logged({{3, "passed"}}));
  EXPECT_EQ(Subject(), std::vector<std::string>{"virus"});

  Config->SetBlockOnVirusSubjects(true);
  Instance->FileType = ftAttachment;
  Instance->MailRequests = 0;
  EXPECT_TRUE(Run({"virus"}));
  EXPECT_TRUE(Instance->Lines.empty());
  EXPECT_EQ(Instance->MailRequests, 0);
}

}  // namespace
