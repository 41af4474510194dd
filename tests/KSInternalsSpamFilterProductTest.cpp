// The spam filters as an administrator configures them: KSFastStart in a product folder, with small
// scripts as spam filters and with a real one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "KSProductFolder.h"

namespace {

// One SpamFilter log line reduced to its kind and its text; the defaulted == lets a test compare
// whole vectors of them in one EXPECT_EQ.
struct TLine {
  std::string Kind, Text;
  bool operator==(const TLine&) const = default;
};

// Lets gtest print a mismatched TLine as "Kind: Text" in its failure message.
std::ostream& operator<<(std::ostream& out, const TLine& line) { return out << line.Kind << ": " << line.Text; }

// The To header holds two addresses, one in angle brackets, so the tests can see the whole list
// carried over unchanged into X-Spam-To.
const std::string Head = "From: a@x.example\r\nTo: a@x.test, <c@x.test>\r\n";
// Rest holds the last headers, the empty line and the body; the tests cut it at "\r\n\r\n" to
// predict where the engine adds its header lines.
const std::string Rest = "Subject: offer\r\nMIME-Version: 1.0\r\n\r\nbody\r\n";

class SpamFilterProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    // rec writes each of its arguments on its own line to "<script path>.out" and exits 0; rec.out
    // existing afterwards proves that the filter ran.
    Script("rec", "printf '%s\\n' \"$@\" > \"$0.out\"; exit 0");
    // exitn exits with its first argument, so the command line in the ini picks the exit code the
    // engine sees.
    Script("exitn", "exit \"$1\"");
    // exec swaps the shell for a 30-second sleep, so only the engine's wait limit can end this
    // filter early.
    Script("hang", "exec sleep 30");
    // The shell kills itself with SIGKILL, so the filter ends by signal and gives no exit code.
    Script("sig", "kill -KILL $$");
  }

  void Script(const std::string& name, const std::string& body) { kstest::WriteScript(P.Path(name), body); }
  // The settings of section "SpamFilter" after the given lines.
  void Ini(const std::vector<std::string>& spamFilter, const std::vector<std::string>& before = {}) {
    // Each ini starts with Logging at LogMode=4, then the caller's extra sections, and ends with
    // SpamFilter, so the spamFilter lines always land in that last section.
    std::vector<std::string> ini = {"[Logging]", "LogMode=4"};
    ini.insert(ini.end(), before.begin(), before.end());
    ini.emplace_back("[SpamFilter]");
    ini.insert(ini.end(), spamFilter.begin(), spamFilter.end());
    P.WriteIni(ini);
  }
  std::vector<TLine> Lines() const {
    std::vector<TLine> lines;
    // Keeps only seven-field log records whose field 5 is "SpamFilter", taking field 4 as the kind
    // and field 6 as the text; lines from other sections never enter the comparison.
    for (const auto& f : P.LogFields())
      if (f.size() == 7 && f[5] == "SpamFilter") lines.push_back({f[4], f[6]});
    return lines;
  }
  // A check of an incoming mail with a fresh log; its exit code.
  int Check(const std::string& mail, const std::map<std::string, std::string>& env = {}) {
    // Empties the log first so that Lines() sees only this check, then writes the mail over any
    // earlier rewrite at the same path.
    P.WriteFile("VarnoKestrane.log", "");
    P.WriteFile("mails/in_00001.inp", mail);
    return P.RunFastStart({P.Path("mails/in_00001.inp")}, env);
  }
  std::string Mail() const { return P.ReadFile("mails/in_00001.inp"); }

  // The product folder that every helper uses; paths for scripts and commands are built with
  // P.Path.
  TProductFolder P;
};

}  // namespace

// exitn 1 lies in ExitCode=1-99, so the first filter finds spam and the mail is rerouted to the
// configured mailbox.
TEST_F(SpamFilterProduct, SpamGoesToTheSpamMailboxWithItsRecipientsKept) {
  const std::string exitn = P.Path("exitn");
  Ini({"SpamFilter=" + exitn + " 1", "ExitCode=1-99", "SpamFilter2=" + P.Path("rec"), "MailAddress=spam@local.test"});
  // Exit code 0: with a spam mailbox set, the mail is not blocked but rewritten.
  EXPECT_EQ(Check(Head + "Cc: b@x.test\r\n" + Rest), 0);
  // To becomes the mailbox, Cc stays in place but empty, and the old To and Cc values follow the
  // remaining headers as X-Spam-To and X-Spam-Cc, just before the empty line.
  EXPECT_EQ(Mail(), "From: a@x.example\r\nTo: spam@local.test\r\nCc: \r\n" + Rest.substr(0, Rest.find("\r\n\r\n")) +
                        "\r\nX-Spam-To: a@x.test, <c@x.test>\r\nX-Spam-Cc: b@x.test\r\n\r\nbody\r\n");
  // In order: the command run, the finding with its exit code, the exit code again, then the
  // verdict for the whole mail.
  EXPECT_EQ(Lines(), (std::vector<TLine>{{"Debug", "SpamFilter 1: " + exitn + " 1"},
                                         {"Warning", "SpamFilter 1: Spam found (ExitCode: 1)"},
                                         {"Debug", "SpamFilter 1: ExitCode: 1"},
                                         {"Warning", "Spam detected"}}));
  EXPECT_FALSE(P.Exists("rec.out")) << "the second filter does not run after a finding";

  // A mail without Cc gets both fields all the same, and an empty Cc.
  EXPECT_EQ(Check(Head + Rest), 0);
  // With no Cc in the source, X-Spam-Cc is empty and an empty Cc is appended after it at the end
  // of the header.
  EXPECT_EQ(Mail(), "From: a@x.example\r\nTo: spam@local.test\r\n" + Rest.substr(0, Rest.find("\r\n\r\n")) +
                        "\r\nX-Spam-To: a@x.test, <c@x.test>\r\nX-Spam-Cc: \r\nCc: \r\n\r\nbody\r\n");
}

// Only the second filter is set, with its own finding code 3, and MailAddress is empty, so there
// is no spam mailbox.
TEST_F(SpamFilterProduct, SpamWithoutASpamMailboxIsBlockedAndTheMailKept) {
  Ini({"SpamFilter2=" + P.Path("exitn") + " 3", "ExitCode2=3", "MailAddress="});
  const std::string mail = Head + "Cc: b@x.test\r\n" + Rest;
  // Exit code 1 blocks the mail; the file stays byte for byte as it was written.
  EXPECT_EQ(Check(mail), 1);
  EXPECT_EQ(Mail(), mail);
  // The first filter is not set: skipped without a line.
  EXPECT_EQ(Lines(), (std::vector<TLine>{{"Debug", "SpamFilter 2: " + P.Path("exitn") + " 3"},
                                         {"Warning", "SpamFilter 2: Spam found (ExitCode: 3)"},
                                         {"Debug", "SpamFilter 2: ExitCode: 3"},
                                         {"Warning", "Spam detected"}}));
}

TEST_F(SpamFilterProduct, CleanMailPassesBothFiltersUnchanged) {
  // Bare script names are run from the product folder; exit 5 lies outside ExitCode2=1-4, so the
  // second filter passes the mail too.
  Ini({"SpamFilter=exitn 0", "SpamFilter2=exitn 5 $CHDIR$", "ExitCode2=1-4"});
  const std::string mail = Head + Rest;
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(Mail(), mail);
  // "exitn 5" is logged without $CHDIR$, so that placeholder does not appear in the logged
  // command.
  EXPECT_EQ(Lines(), (std::vector<TLine>{{"Debug", "SpamFilter 1: exitn 0"},
                                         {"Passed", "SpamFilter 1: no spam found"},
                                         {"Debug", "SpamFilter 1: ExitCode: 0"},
                                         {"Debug", "SpamFilter 2: exitn 5"},
                                         {"Passed", "SpamFilter 2: no spam found"},
                                         {"Debug", "SpamFilter 2: ExitCode: 5"},
                                         {"Passed", "passed"}}));
}

// Only the rec filter is set; if it ran at all, rec.out would exist.
TEST_F(SpamFilterProduct, OnlyIncomingMailsAreFiltered) {
  Ini({"SpamFilter=" + P.Path("rec")});
  P.WriteFile("VarnoKestrane.log", "");
  // An out_ mail and an attachment file are both checked, and neither may start the filter or
  // write a SpamFilter line.
  const std::string out = P.WriteMail("out_00001.inp");
  EXPECT_EQ(P.RunFastStart({out}), 0);
  P.WriteFile("mails/att/a.txt", "text");
  EXPECT_EQ(P.RunFastStart({P.Path("mails/att/a.txt")}), 0);
  EXPECT_FALSE(P.Exists("rec.out"));
  EXPECT_EQ(Lines(), std::vector<TLine>{});

  // Neither filter set: nothing to say for an incoming mail either.
  Ini({});
  EXPECT_EQ(Check(Head + Rest), 0);
  EXPECT_EQ(Lines(), std::vector<TLine>{});
}

// A filter that gives no exit code has not cleared the mail: it is handled as spam.
TEST_F(SpamFilterProduct, AFilterWithoutAnExitCodeCountsAsSpam) {
  // A quoted path to a file that does not exist, plus an argument; the expected error quotes the
  // command exactly as configured.
  const std::string none = "\"" + P.Path("none") + "\" x";
  struct Case {
    std::string command, error;
  } cases[] = {
      {none, "SpamFilter 1: No such file or directory [" + none + "]"},
      {P.Path("hang") + " $noexit$",
       "SpamFilter 1: no result within 1 seconds, process group ended [" + P.Path("hang") + " $noexit$]"},
      {P.Path("sig"), "SpamFilter 1: ended by signal 9 (Killed) [" + P.Path("sig") + "]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    // MaxExecWaitTime=1 in [Common] limits the wait for a filter to one second, which is what ends
    // hang.
    Ini({"SpamFilter=" + c.command, "MailAddress=spam@local.test"}, {"[Common]", "MaxExecWaitTime=1"});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Check(Head + Rest), 0);
    // A bound well under hang's 30-second sleep shows that the engine stopped waiting on its own
    // limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    // The mailbox is set, so a filter that failed still reroutes the mail as spam.
    EXPECT_NE(Mail().find("\r\nTo: spam@local.test\r\n"), std::string::npos);
    const std::vector<TLine> lines = Lines();
    // Three lines: the command, the error and the verdict; no "ExitCode" debug line, since the
    // filter gave none.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], (TLine{"Error", c.error}));
    EXPECT_EQ(lines[2], (TLine{"Warning", "Spam detected"}));
  }
  // Without a mailbox such a mail is blocked.
  Ini({"SpamFilter=" + P.Path("hang"), "MailAddress="}, {"[Common]", "MaxExecWaitTime=1"});
  // With MailAddress empty the same failure blocks the mail (exit 1) and leaves it unchanged.
  EXPECT_EQ(Check(Head + Rest), 1);
  EXPECT_EQ(Mail(), Head + Rest);
}

// Debian's SpamAssassin, offline, with a scratch home for its user files. It is slow to start: a few runs
// only, with room for a busy machine.
TEST_F(SpamFilterProduct, SpamAssassinSendsTheTestSpamToTheSpamMailbox) {
  // Fails rather than skips when spamassassin is not on PATH.
  ASSERT_EQ(std::system("command -v spamassassin > /dev/null"), 0) << "spamassassin is missing (Debian package)";
  // HOME points at a scratch folder for SpamAssassin's per-user files; writing .keep creates that
  // folder.
  const std::map<std::string, std::string> env = {{"HOME", P.Path("home")}};
  P.WriteFile("home/.keep", "");
  // The body carries the standard GTUBE test line, which SpamAssassin always scores as spam.
  const std::string gtube = Head + "Subject: Test spam mail (GTUBE)\r\nMessage-ID: <GTUBE1.1010101@example.net>\r\n" +
                            "Date: Wed, 23 Jul 2003 23:30:00 +0200\r\nMIME-Version: 1.0\r\n" +
                            "Content-Type: text/plain; charset=us-ascii\r\n\r\nThis is the GTUBE.\r\n\r\n" +
                            "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X\r\n\r\n";
  // A 300-second limit leaves room for SpamAssassin's slow start on a busy machine.
  const std::vector<std::string> common = {"[Common]", "MaxExecWaitTime=300"};

  // "-e 1" makes spamassassin exit 1 on spam, "-L" keeps it to local tests, and $FILE$ becomes the
  // mail's path.
  Ini({"SpamFilter=spamassassin -e 1 -L \"$FILE$\"", "ExitCode=1", "MailAddress=spam@local.test"}, common);
  EXPECT_EQ(Check(gtube, env), 0);
  EXPECT_NE(Mail().find("\r\nTo: spam@local.test\r\n"), std::string::npos) << Mail();
  EXPECT_NE(Mail().find("\r\nX-Spam-To: a@x.test, <c@x.test>\r\n"), std::string::npos);
  // Entry 1 is the filter's verdict, after the command line; at() fails the test instead of
  // reading past the end.
  EXPECT_EQ(Lines().at(1), (TLine{"Warning", "SpamFilter 1: Spam found (ExitCode: 1)"}));

  const std::string plain = Head + "Subject: lunch\r\nDate: Wed, 23 Jul 2003 23:30:00 +0200\r\n" +
                            "Message-ID: <lunch.1@x.example>\r\n\r\nSee you at noon.\r\n";
  // A harmless mail passes, and its file is left byte for byte as written.
  EXPECT_EQ(Check(plain, env), 0);
  EXPECT_EQ(Mail(), plain);
  EXPECT_EQ(Lines().at(1), (TLine{"Passed", "SpamFilter 1: no spam found"}));

  // "-e" alone answers spam with 5, which the default list "1-99" takes.
  Ini({"SpamFilter=spamassassin -e -L \"$FILE$\"", "MailAddress="}, common);
  // The exit code 5 lies in the default range, and with no mailbox the mail is blocked and left as
  // it was.
  EXPECT_EQ(Check(gtube, env), 1);
  EXPECT_EQ(Mail(), gtube);
  EXPECT_EQ(Lines().at(1), (TLine{"Warning", "SpamFilter 1: Spam found (ExitCode: 5)"}));
}
