/*
 * Tests the plugin that informs the administrator about an infected mail. After an infected
 * verdict, Done writes a notification into the administrator's mailbox folder with the infected
 * mail attached, replaces the checked mail by a notice for the recipient, and sets IgnoreResult to
 * "1". Execute moves ".vir" files into the same mailbox. Run writes the ini file and the mail,
 * builds a TFolderApp, a TConfig and a TFakeInstance holding the loaded mail and the reason, calls
 * Execute when asked, then Done with the verdict. The written mails are compared through outlines
 * from the engine's reader and Python's, which must agree.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMailOutline.h"
#include "KSMailReadOutline.h"
#include "KSMainInternals.h"

namespace fs = std::filesystem;
using kstest::ReadFile;
using kstest::TLogLine;
using kstest::WriteFile;

namespace {

// The reason that each run stores as VirusReason; it reappears in the notice and in the
// notification.
const std::string Reason = "Mail Virus Scan: Virus found (ExitCode: 1)";

// The default infected mail. A test can replace the To and Subject lines and the body.
std::string Infected(const std::string& header = "To: user@example.com\r\nSubject: Hello\r\n",
                     const std::string& body = "hello KS-TEST-VIRUS\r\n") {
  return "Message-Id: <m1@example.com>\r\nFrom: Sender <sender@example.org>\r\n" + header +
         "Date: Fri, 17 May 2024 08:30:00 +0200\r\n\r\n" + body;
}

// The outline of the notification's header and text part, given what stands for the infected mail.
std::string AdminOutline(const std::string& to, const std::string& subject, const std::string& lastHeaderLine,
                         const std::string& attached, const std::string& boundary = "----=_NextPart_VarnoKestrane") {
  // The sender is always the engine's MAILER-DAEMON address and the subject is passed in whole.
  // The text part's charset and the attached part's headers are fixed. The boundary changes only
  // when the infected mail already holds the default one.
  return "multipart/mixed\n"
         "| Message-Id: <m1@example.com>\n"
         "| From: Varno Kestrane <MAILER-DAEMON@example.com>\n"
         "| To: " +
         to + "\n| Date: Fri, 17 May 2024 08:30:00 +0200\n| Subject: " + subject +
         "\n"
         "| MIME-Version: 1.0\n"
         "| Content-Type: multipart/mixed; boundary=\"" +
         boundary +
         "\"\n"
         "| X-Mailer: Varno Kestrane\n"
         "  text/plain\n"
         "  | Content-Type: text/plain; charset=\"iso-8859-1\"\n"
         "  | Content-Transfer-Encoding: 8bit\n"
         "  = " +
         lastHeaderLine +
         "\n"
         "  message/rfc822\n"
         "  | Content-Type: message/rfc822; name=\"OrginalEmail.eml\"\n"
         "  | Content-Transfer-Encoding: 7bit\n"
         "  | Content-Disposition: attachment; filename=\"OrginalEmail.eml\"\n" +
         attached;
}

// The default mail as it appears inside the notification, one level deeper. To is shown with angle
// brackets, and the body's last line follows "=".
const std::string AttachedHello =
    "    text/plain\n"
    "    | Message-Id: <m1@example.com>\n"
    "    | From: Sender <sender@example.org>\n"
    "    | To: <user@example.com>\n"
    "    | Subject: Hello\n"
    "    | Date: Fri, 17 May 2024 08:30:00 +0200\n"
    "    = hello KS-TEST-VIRUS\n";

// The log lines, the IgnoreResult global after Done, and Execute's answer (true when Execute was
// not called).
struct TRun {
  std::vector<TLogLine> Lines;
  std::string IgnoreResult;
  bool Answer = true;
};

class InformOnVirusTest : public kstest::TScratchTest {
 protected:
  // The recipient template uses $VIRUSREASON$. The mailbox is the Store folder that holds a file
  // named like the administrator's address. Settings turn the plugin on with that address.
  void SetUp() override {
    WriteFile(Engine / "KSVirusMail.txt", "Blocked: $VIRUSREASON$\r\n");
    WriteFile(Store / "admin" / "admin@example.com", "");
    Settings = "[Common]\r\nInformOnVirus=1\r\nAdminAddress=admin@example.com\r\n";
  }

  // Done (and Execute, when asked) over <store>/in_00001.inp holding mail.
  TRun Run(const std::string& mail, bool verdict = false, TVarnoMailFileType type = ftInMail, int32_t instances = 1,
           bool execute = false, const std::string& checkedFile = "in_00001.inp") {
    // The settings are written before TConfig::Create, so a test's changes to Settings take effect
    // on the next run.
    WriteFile(Engine / "VarnoKestrane.ini", Settings);
    WriteFile(MailFile(), mail);
    TRef<kstest::TFolderApp> app = MakeRef<kstest::TFolderApp>(Engine.string());
    // More than one instance means a nested check.
    app->InstanceCount = instances;
    TRef<IConfig> config = TConfig::Create("VarnoKestrane.ini", app.Get());
    TRef<IMail> loaded(LoadMailIntfFromFile(MailFile()));
    TRef<kstest::TFakeInstance> check = MakeRef<kstest::TFakeInstance>(config, loaded, Engine.string());
    check->FileType = type;
    check->App = app;
    // The checked file may differ from the mail file, as for the attachment file "x.exe".
    check->UseFile((Store / checkedFile).string());
    // Starts from "0". The tests expect "1" only after a notification was written.
    check->SetGlobalData("IgnoreResult", "0");
    check->SetGlobalData("VirusReason", Reason);
    TRef<IPlugin> plugin = MakeRef<TPluginInformOnVirus>();
    TRun run;
    // Execute, when asked, comes before Done, as in the chain.
    if (execute) run.Answer = plugin->Execute(check.Get());
    plugin->Done(check.Get(), verdict);
    run.Lines = check->Lines;
    run.IgnoreResult = check->GlobalData["IgnoreResult"];
    return run;
  }
  std::string MailFile() const { return (Store / "in_00001.inp").string(); }
  // The listing of the mailbox, used to check which notifications appeared.
  std::string Mailbox() const { return kstest::ListTree(Store / "admin"); }
  // The lines of a successful notification. The first is left out when the administrator's
  // template exists.
  std::vector<TLogLine> Notified(bool adminTemplate = false) const {
    std::vector<TLogLine> lines;
    if (!adminTemplate) lines.push_back({4, "InformOnVirus", "KSVirusAdminMail.txt does not exist."});
    lines.push_back({4, "InformOnVirus", "File replaced: " + MailFile()});
    lines.push_back({3, "InformOnVirus", "passed"});
    return lines;
  }
  // Both readers see the same outline; that outline.
  static std::string Outline(const fs::path& file) {
    const std::string own = kstest::MailOutline(file);
    EXPECT_EQ(kstest::PythonMailOutline(file), own) << file;
    return own;
  }

  // The engine files and the mail store are apart; the mailbox lies in the store beside the
  // checked mail.
  const fs::path Engine = Dir / "engine";
  const fs::path Store = Dir / "store";
  std::string Settings;
};

}  // namespace

TEST_F(InformOnVirusTest, TheAdministratorGetsTheMailAndTheRecipientANotice) {
  const std::string infected = Infected();
  // The mail is replaced and IgnoreResult becomes "1". The notification is the first numbered file
  // in the mailbox.
  const TRun run = Run(infected);
  EXPECT_EQ(run.Lines, Notified());
  EXPECT_EQ(run.IgnoreResult, "1");
  ASSERT_EQ(Mailbox(), "In_00001.mai\nadmin@example.com\n");

  const std::string admin = ReadFile(Store / "admin" / "In_00001.mai");
  // With no administrator template, the text names the recipient, the reason and the infected
  // mail's header.
  const std::string text = "user@example.com has received an virus.\r\nReason: " + Reason +
                           "\r\n\r\noriginal Mail-Header:\r\nMessage-Id: <m1@example.com>\r\n"
                           "From: Sender <sender@example.org>\r\nTo: user@example.com\r\nSubject: Hello\r\n"
                           "Date: Fri, 17 May 2024 08:30:00 +0200\r\n";
  // Message-Id, To and Date come from the infected mail, and the subject becomes "Virus: Hello!".
  // Long Content-Type parameters are folded onto lines starting with four blanks. The infected
  // mail is attached byte for byte, with no transfer encoding.
  EXPECT_EQ(admin,
            "Message-Id: <m1@example.com>\r\nFrom: \"Varno Kestrane\" <MAILER-DAEMON@example.com>\r\n"
            "To: user@example.com\r\nDate: Fri, 17 May 2024 08:30:00 +0200\r\nSubject: Virus: Hello!\r\n"
            "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n    boundary=\"----=_NextPart_VarnoKestrane\"\r\n"
            "X-Mailer: Varno Kestrane\r\n\r\nThis is a multi-part message in MIME format.\r\n"
            "------=_NextPart_VarnoKestrane\r\nContent-Type: text/plain;\r\n    charset=\"iso-8859-1\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\n\r\n" +
                text +
                "------=_NextPart_VarnoKestrane\r\nContent-Type: message/rfc822;\r\n    name=\"OrginalEmail.eml\"\r\n"
                "Content-Transfer-Encoding: 7bit\r\nContent-Disposition: attachment;\r\n"
                "    filename=\"OrginalEmail.eml\"\r\n\r\n" +
                infected + "------=_NextPart_VarnoKestrane--\r\n");
  EXPECT_EQ(
      Outline(Store / "admin" / "In_00001.mai"),
      AdminOutline("<user@example.com>", "Virus: Hello!", "Date: Fri, 17 May 2024 08:30:00 +0200", AttachedHello));

  // The checked file now holds the notice: the subject gets "Varno Kestrane - Virus: " in front.
  EXPECT_EQ(Outline(MailFile()),
            "text/plain\n"
            "| Message-Id: <m1@example.com>\n"
            "| From: Sender <sender@example.org>\n"
            "| To: <user@example.com>\n"
            "| Subject: Varno Kestrane - Virus: Hello\n"
            "| Date: Fri, 17 May 2024 08:30:00 +0200\n"
            "| Content-Type: text/plain\n"
            "| Content-Transfer-Encoding: 7bit\n"
            "= Date: Fri, 17 May 2024 08:30:00 +0200\n");
  // The template's line, with the reason filled in, is followed directly by the original header.
  EXPECT_NE(ReadFile(MailFile()).find("\r\n\r\nBlocked: " + Reason + "\r\nMessage-Id: <m1@example.com>\r\n"),
            std::string::npos);
}

// In all these cases IgnoreResult stays "0", the mail keeps its bytes and the mailbox gets no
// file. Only the missing-template case and the address problems log anything.
TEST_F(InformOnVirusTest, StopsWithoutANotification) {
  const std::vector<TLogLine> none;
  // Builds a single warning line of kind 1.
  auto warn = [](const std::string& text) { return std::vector<TLogLine>{{1, "InformOnVirus", text}}; };
  struct Case {
    const char* name;
    std::string mail;
    bool verdict;
    TVarnoMailFileType type;
    int32_t instances;
    std::string settings;
    std::vector<TLogLine> lines;
  } cases[] = {
      {"clean", Infected(), true, ftInMail, 1, "", none},
      {"nested", Infected(), false, ftInMail, 2, "", none},
      {"outgoing", Infected(), false, ftOutMail, 1, "", none},
      {"switched off", Infected(), false, ftInMail, 1, "[Common]\r\nAdminAddress=admin@example.com\r\n", none},
      {"no template",
       Infected(),
       false,
       ftInMail,
       1,
       "no template",
       {{4, "InformOnVirus", "KSVirusMail.txt does not exist."}}},
      {"notified before", Infected("To: user@example.com\r\nSubject: Re: VIRUS: x\r\n"), false, ftInMail, 1, "", none},
      {"unknown admin", Infected(), false, ftInMail, 1,
       "[Common]\r\nInformOnVirus=1\r\nAdminAddress=boss@example.com\r\n",
       warn("Admin Address \"boss@example.com\" does not exist. No user inform mail generated.")},
      {"no admin", Infected(), false, ftInMail, 1, "[Common]\r\nInformOnVirus=1\r\n",
       warn("Admin Address \"\" does not exist. No user inform mail generated.")},
      {"admin in To", Infected("To: user@example.com, Admin <ADMIN@example.com>\r\nSubject: Hello\r\n"), false,
       ftInMail, 1, "",
       warn("Admin Address \"admin@example.com\" is in the \"TO:\" list. No user inform mail generated.")},
      {"admin in Cc", Infected("To: user@example.com\r\nCc: admin@Example.COM\r\nSubject: Hello\r\n"), false, ftInMail,
       1, "", warn("Admin Address \"admin@example.com\" is in the \"CC:\" list. No user inform mail generated.")},
      {"admin in Bcc", Infected("To: user@example.com\r\nBcc: x@y, <admin@example.com>\r\nSubject: Hello\r\n"), false,
       ftInMail, 1, "",
       warn("Admin Address \"admin@example.com\" is in the \"BCC:\" list. No user inform mail generated.")},
  };
  for (const auto& c : cases) {
    // "no template" is a marker, not settings. The default settings are used while the template is
    // renamed away.
    Settings = c.settings.empty() ? "[Common]\r\nInformOnVirus=1\r\nAdminAddress=admin@example.com\r\n" : c.settings;
    if (c.settings == "no template") {
      Settings = "[Common]\r\nInformOnVirus=1\r\nAdminAddress=admin@example.com\r\n";
      fs::rename(Engine / "KSVirusMail.txt", Engine / "saved.txt");
    }
    const TRun run = Run(c.mail, c.verdict, c.type, c.instances);
    // Restores the template so the later cases find it.
    if (c.settings == "no template") fs::rename(Engine / "saved.txt", Engine / "KSVirusMail.txt");
    EXPECT_EQ(run.Lines, c.lines) << c.name;
    EXPECT_EQ(run.IgnoreResult, "0") << c.name;
    EXPECT_EQ(ReadFile(MailFile()), c.mail) << c.name;
    EXPECT_EQ(Mailbox(), "admin@example.com\n") << c.name;
  }
}

// Whole addresses count: one that merely contains the administrator's is another recipient.
TEST_F(InformOnVirusTest, OnlyTheAdministratorsOwnAddressStopsIt) {
  // Each To value contains the administrator's address only as part of a longer one, or only in a
  // display name; each one still gets a notification.
  for (const char* to : {"sysadmin@example.com", "admin@example.com.evil", "\"admin@example.com\" <user@example.com>",
                         "admin@example.community"}) {
    // Each run starts from a mailbox holding only the address file.
    fs::remove_all(Store / "admin");
    WriteFile(Store / "admin" / "admin@example.com", "");
    const TRun run = Run(Infected(std::string("To: ") + to + "\r\nSubject: Hello\r\n"));
    EXPECT_EQ(run.Lines, Notified()) << to;
    EXPECT_EQ(run.IgnoreResult, "1") << to;
  }
}

// Numbers 1 and 3 are taken, so the notification gets 2 and the old files keep their contents.
TEST_F(InformOnVirusTest, NotificationsTakeTheFirstFreeNumber) {
  WriteFile(Store / "admin" / "In_00001.mai", "one");
  WriteFile(Store / "admin" / "In_00003.mai", "three");
  // The administrator's template, its reason in any letter case, without a final line break.
  WriteFile(Engine / "KSVirusAdminMail.txt", "Found: $virusreason$ ($other$)");
  EXPECT_EQ(Run(Infected()).Lines, Notified(true));
  EXPECT_EQ(Mailbox(), "In_00001.mai\nIn_00002.mai\nIn_00003.mai\nadmin@example.com\n");
  const std::string admin = ReadFile(Store / "admin" / "In_00002.mai");
  // The reason is filled in despite the lowercase name, "$other$" stays as written, and a line
  // break is added before the original header.
  EXPECT_NE(admin.find("\r\n\r\nFound: " + Reason + " ($other$)\r\nMessage-Id: <m1@example.com>\r\n"),
            std::string::npos);
  EXPECT_EQ(ReadFile(Store / "admin" / "In_00001.mai"), "one");
}

TEST_F(InformOnVirusTest, AFullMailboxKeepsTheMailBlocked) {
  // Takes numbers 1 to 99997. The name buffer holds "In_99997.mai", 12 characters, and its
  // terminating null.
  for (int n = 1; n <= 99997; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "In_%05d.mai", n);
    WriteFile(Store / "admin" / name, "");
  }
  // No notification is written and In_99998 is not created. A kind 0 error is logged, the mail
  // stays unchanged and IgnoreResult stays "0".
  const TRun run = Run(Infected());
  EXPECT_EQ(run.Lines, (std::vector<TLogLine>{
                           {4, "InformOnVirus", "KSVirusAdminMail.txt does not exist."},
                           {0, "InformOnVirus", "Too many mails in mail folder. No user inform mail generated."},
                           {3, "InformOnVirus", "passed"}}));
  EXPECT_EQ(run.IgnoreResult, "0");
  EXPECT_EQ(ReadFile(MailFile()), Infected());
  EXPECT_FALSE(kstest::Exists(Store / "admin" / "In_99998.mai"));
  // 99997 notifications plus the address file give 99998 entries.
  EXPECT_EQ(std::distance(fs::directory_iterator(Store / "admin"), fs::directory_iterator()), 99998);
}

// Nothing the infected mail holds becomes a header field or a part of a notification.
TEST_F(InformOnVirusTest, TheInfectedMailAddsNoFieldsAndNoParts) {
  // An encoded word whose decoded text holds a CRLF and a "Bcc:" line.
  const std::string crafted = "=?iso-8859-1?Q?x=0D=0ABcc:_victim@example.net?=";
  const TRun run = Run(Infected("To: user@example.com\r\nSubject: " + crafted + "\r\n"));
  // The decoded line break becomes a blank, so the text stays inside the Subject of both the
  // notification and the attached mail's outline.
  EXPECT_EQ(run.Lines, Notified());
  EXPECT_EQ(
      Outline(Store / "admin" / "In_00001.mai"),
      AdminOutline("<user@example.com>", "Virus: x Bcc: victim@example.net!", "Date: Fri, 17 May 2024 08:30:00 +0200",
                   "    text/plain\n"
                   "    | Message-Id: <m1@example.com>\n"
                   "    | From: Sender <sender@example.org>\n"
                   "    | To: <user@example.com>\n"
                   "    | Subject: x Bcc: victim@example.net\n"
                   "    | Date: Fri, 17 May 2024 08:30:00 +0200\n"
                   "    = hello KS-TEST-VIRUS\n"));
  const std::string notice = Outline(MailFile());
  // The notice gets no Bcc field either, and its subject keeps the text on one line.
  EXPECT_EQ(notice.find("| Bcc"), std::string::npos) << notice;
  EXPECT_NE(notice.find("| Subject: Varno Kestrane - Virus: x Bcc: victim@example.net\n"), std::string::npos) << notice;

  // Line breaks inside raw values, and text that is no plain ASCII.
  fs::remove(Store / "admin" / "In_00001.mai");
  // A lone CR inside the Message-Id line, an encoded name in To, and raw 8-bit bytes in the
  // subject.
  Run("Message-Id: <m1@example.com>\rBcc: victim@example.net\r\nFrom: Sender <sender@example.org>\r\n"
      "To: =?iso-8859-1?Q?J=F6rg_M=2E?= <joerg@example.com>, user@example.com\r\n"
      "Subject: Gr\xFC\xDF"
      "e\r\nDate: Fri, 17 May 2024 08:30:00 +0200\r\n\r\nhello KS-TEST-VIRUS\r\n");
  const std::string admin = ReadFile(Store / "admin" / "In_00001.mai");
  // The To name and the subject are rewritten as UTF-8 encoded words, and the bare address in To
  // gains angle brackets.
  EXPECT_EQ(admin.substr(0, admin.find("MIME-Version")),
            "Message-Id: <m1@example.com>\r\n"
            "From: \"Varno Kestrane\" <MAILER-DAEMON@example.com>\r\n"
            "To: =?UTF-8?B?SsO2cmcgTS4=?= <joerg@example.com>, <user@example.com>\r\n"
            "Date: Fri, 17 May 2024 08:30:00 +0200\r\n"
            "Subject: Virus: =?UTF-8?B?R3LDvMOfZSE=?=\r\n");
  // A lone CR ends a header line, for Python as for the mail model, so the attached mail shows a Bcc field
  // of its own and its Message-Id is the id alone; the notification's header shows no Bcc with either
  // reader. Python shows the text (printed here in Latin-1), the mail model its UTF-8 bytes.
  auto head = [](const std::string& outline) { return outline.substr(0, outline.find("  message/rfc822")); };
  // The expected header from the three characters as each reader prints them.
  auto rest = [](const std::string& oe, const std::string& ue, const std::string& ss) {
    return "| From: Varno Kestrane <MAILER-DAEMON@example.com>\n"
           "| To: J" +
           oe +
           "rg M. <joerg@example.com>, <user@example.com>\n| Date: Fri, 17 May 2024 08:30:00 +0200\n| Subject: Virus: "
           "Gr" +
           ue + ss +
           "e!\n| MIME-Version: 1.0\n"
           "| Content-Type: multipart/mixed; boundary=\"----=_NextPart_VarnoKestrane\"\n"
           "| X-Mailer: Varno Kestrane\n  text/plain\n  | Content-Type: text/plain; charset=\"iso-8859-1\"\n"
           "  | Content-Transfer-Encoding: 8bit\n  = Date: Fri, 17 May 2024 08:30:00 +0200\n";
  };
  EXPECT_EQ(head(kstest::PythonMailOutline(Store / "admin" / "In_00001.mai")),
            "multipart/mixed\n| Message-Id: <m1@example.com>\n" + rest("\xF6", "\xFC", "\xDF"));
  EXPECT_EQ(head(kstest::MailOutline(Store / "admin" / "In_00001.mai")),
            "multipart/mixed\n| Message-Id: <m1@example.com>\n" + rest("\xC3\xB6", "\xC3\xBC", "\xC3\x9F"));
}

// The subject and the To text keep their characters whatever charset they came in: each encoded word is
// read in its own charset, raw 8-bit text as UTF-8 when it is that and as Windows-1252 otherwise, and
// the fields are written as UTF-8 encoded words where they are not plain ASCII. Python's email shows the
// original text (printed here in Latin-1, other characters as \\u escapes).
TEST_F(InformOnVirusTest, TheNotificationKeepsTheCharactersOfSubjectAndTo) {
  // Builds a long subject by repeating a text a given number of times.
  auto Repeat = [](const std::string& text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
  };
  const std::string japanese = "=?ISO-2022-JP?B?GyRCJDMkcyRLJEEkTxsoQg==?=";  // konnichiwa
  // How Python's outline prints the decoded words of the line above.
  const std::string jaShown = "\\u3053\\u3093\\u306b\\u3061\\u306f";
  const struct {
    std::string Subject, SubjectShown, To, ToShown;
  } cases[] = {
      {"=?UTF-8?Q?Gr=C3=BC=C3=9Fe?= aus =?utf-8?b?S8O2bG4=?=",
       "Gr\xFC\xDF"
       "e aus K\xF6ln",
       "=?utf-8?q?J=C3=B6rg?= <joerg@example.com>, user@example.com",
       "J\xF6rg <joerg@example.com>, <user@example.com>"},
      {japanese, jaShown, japanese + " <jp@example.com>", jaShown + " <jp@example.com>"},
      {"Re: " + japanese + " " + japanese + " !", "Re: " + jaShown + jaShown + " !", "user@example.com",
       "<user@example.com>"},
      // A character split across two words, raw UTF-8, raw Windows-1252.
      {"=?utf-8?q?Gr=C3?= =?utf-8?q?=BC=C3=9Fe?=",
       "Gr\xFC\xDF"
       "e",
       "\"M\xC3\xBCller, Hans\" <h@example.com>, \"Doe, John\" <j@example.com>",
       "M\xFCller, Hans <h@example.com>, Doe, John <j@example.com>"},
      {"\x80 5 f\xFCr dich", "\\u20ac 5 f\xFCr dich", "user@example.com", "<user@example.com>"},
      // Long enough for several words, none of which may split a character.
      {Repeat("\xE6\x97\xA5", 40), Repeat("\\u65e5", 40), "user@example.com", "<user@example.com>"},
  };
  // Each case checks the decoded Subject and To in Python's outline. The written header up to
  // MIME-Version must be pure ASCII and must not name iso-8859-1.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Subject);
    // Removes the last notification so this case's is In_00001.mai again.
    fs::remove(Store / "admin" / "In_00001.mai");
    Run(Infected("To: " + c.To + "\r\nSubject: " + c.Subject + "\r\n"));
    const std::string outline = kstest::PythonMailOutline(Store / "admin" / "In_00001.mai");
    const std::string header = outline.substr(0, outline.find("  text/plain"));
    EXPECT_NE(header.find("\n| Subject: Virus: " + c.SubjectShown + "!\n"), std::string::npos) << header;
    EXPECT_NE(header.find("\n| To: " + c.ToShown + "\n"), std::string::npos) << header;
    const std::string admin = ReadFile(Store / "admin" / "In_00001.mai");
    const std::string written = admin.substr(0, admin.find("\r\nMIME-Version"));
    // Every byte of the written header must be below 0x80.
    for (const char ch : written) EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << written;
    EXPECT_EQ(written.find("iso-8859-1"), std::string::npos) << written;
  }
}

// A mail that carries the notification's boundary gets a fresh one; the closing one stands on its own line.
TEST_F(InformOnVirusTest, TheAttachedMailCannotEndItsPart) {
  // A body line with the notification's default boundary and a closing line without a final line
  // break.
  const std::string forged =
      "------=_NextPart_VarnoKestrane\r\nContent-Type: text/html\r\n\r\n<b>forged</b>\r\n"
      "------=_NextPart_VarnoKestrane--";
  const std::string infected =
      Infected("To: user@example.com\r\nSubject: Hello\r\n", "hello KS-TEST-VIRUS\r\n" + forged);
  Run(infected);
  const std::string admin = ReadFile(Store / "admin" / "In_00001.mai");
  std::smatch match;
  // The fresh boundary is the default one plus "_" and 16 hexadecimal digits.
  ASSERT_TRUE(std::regex_search(admin, match, std::regex("boundary=\"(----=_NextPart_VarnoKestrane_[0-9a-f]{16})\"")));
  const std::string boundary = match[1];
  // A CRLF is added after the attached mail, so the closing boundary starts a line of its own.
  EXPECT_NE(admin.find(infected + "\r\n--" + boundary + "--\r\n"), std::string::npos) << "closing line of its own";
  EXPECT_EQ(Outline(Store / "admin" / "In_00001.mai"),
            AdminOutline("<user@example.com>", "Virus: Hello!", "Date: Fri, 17 May 2024 08:30:00 +0200",
                         "    text/plain\n"
                         "    | Message-Id: <m1@example.com>\n"
                         "    | From: Sender <sender@example.org>\n"
                         "    | To: <user@example.com>\n"
                         "    | Subject: Hello\n"
                         "    | Date: Fri, 17 May 2024 08:30:00 +0200\n"
                         "    = ------=_NextPart_VarnoKestrane--\n",
                         boundary));
}

// With a clean verdict and Execute called, each regular ".vir" file is moved whole. The names
// match in any letter case. A symbolic link is warned about and stays, and a directory is passed
// over without a line.
TEST_F(InformOnVirusTest, VirFilesGoToTheMailboxWhole) {
  WriteFile(Store / "a.vir", "first");
  WriteFile(Store / "B.VIR", "second");
  WriteFile(Store / "secret.txt", "not for the mailbox");
  fs::create_symlink(Store / "secret.txt", Store / "link.vir");
  fs::create_directory(Store / "dir.vir");
  const TRun run = Run(Infected(), true, ftInMail, 1, true);
  EXPECT_TRUE(run.Answer);
  std::vector<TLogLine> debug, warnings;
  // Kind 4 lines are the moves; every other kind is collected as a warning.
  for (const auto& line : run.Lines) (line.Kind == 4 ? debug : warnings).push_back(line);
  EXPECT_EQ(debug, (std::vector<TLogLine>{
                       {4, "InformOnVirus", "Moved .vir file to the admin's mail account. (In_00001.mai)"},
                       {4, "InformOnVirus", "Moved .vir file to the admin's mail account. (In_00002.mai)"}}));
  EXPECT_EQ(warnings,
            (std::vector<TLogLine>{{1, "InformOnVirus", "\"link.vir\" is not a regular file and stays where it is."}}));
  EXPECT_EQ(Mailbox(), "In_00001.mai\nIn_00002.mai\nadmin@example.com\n");
  const std::string both = ReadFile(Store / "admin" / "In_00001.mai") + ReadFile(Store / "admin" / "In_00002.mai");
  // The move order is not fixed, so both orders of the two contents are accepted.
  EXPECT_TRUE(both == "firstsecond" || both == "secondfirst") << both;
  EXPECT_FALSE(kstest::Exists(Store / "a.vir"));
  EXPECT_TRUE(kstest::Exists(Store / "link.vir"));
  EXPECT_EQ(ReadFile(MailFile()), Infected()) << "a clean verdict changes no mail";

  // Nested checks and a setup without administrator move nothing.
  WriteFile(Store / "c.vir", "third");
  // With two instances the check is nested, so Execute moves nothing and logs nothing.
  EXPECT_TRUE(Run(Infected(), true, ftInMail, 2, true).Lines.empty());
  // No administrator, and the checked file is an attachment, so c.vir stays where it is.
  Settings = "[Common]\r\nInformOnVirus=1\r\n";
  EXPECT_TRUE(Run(Infected(), true, ftAttachment, 1, true, "x.exe").Lines.empty());
  EXPECT_TRUE(kstest::Exists(Store / "c.vir"));
}

// The mailbox is found only through a regular file named like the address in a folder beside the
// checked mail. An empty address, or one holding a path, finds no mailbox.
TEST_F(InformOnVirusTest, TheMailboxIsTheFolderWithTheAdministratorsFile) {
  WriteFile(Store / "in_00001.inp", Infected());
  // A directory named like the address does not mark a mailbox.
  fs::create_directories(Store / "other" / "admin@example.com");
  TRef<kstest::TFolderApp> app = MakeRef<kstest::TFolderApp>(Engine.string());
  struct Case {
    std::string address, mailbox;
  } cases[] = {{"admin@example.com", (Store / "admin").string()}, {"", ""}, {"../admin/admin@example.com", ""}};
  for (const auto& c : cases) {
    WriteFile(Engine / "VarnoKestrane.ini", "[Common]\r\nAdminAddress=" + c.address + "\r\n");
    TRef<IConfig> config = TConfig::Create("VarnoKestrane.ini", app.Get());
    // Finding the mailbox needs no mail, so the instance gets an empty mail reference.
    TRef<kstest::TFakeInstance> check = MakeRef<kstest::TFakeInstance>(config, TRef<IMail>(), Engine.string());
    check->UseFile(MailFile());
    EXPECT_EQ(FindMailAdminDir(check.Get()), c.mailbox) << c.address;
  }
  // With no mail database, an existing file gives true and a missing one gives false.
  EXPECT_TRUE(AddMailFileToMailDb(nullptr, MailFile(), ""));
  EXPECT_FALSE(AddMailFileToMailDb(nullptr, (Store / "none").string(), ""));
}
