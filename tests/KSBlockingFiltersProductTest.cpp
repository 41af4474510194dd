// The blocking filters as an administrator configures them: KSFastStart in a product folder checks mails
// built for each rule; the exit code, the log and the mail file are what the host server would see.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

// Ends every line, the last one included, with CR LF.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// A multipart mail with one text part and one attachment per header block given.
std::string MailWithParts(const std::vector<std::string>& attachmentHeaders) {
  // The header ends at the empty line, and the text part holds "hi".
  std::string mail =
      Crlf({"From: a@x.example", "To: b@y.example", "Subject: t", "MIME-Version: 1.0",
            "Content-Type: multipart/mixed; boundary=\"XX\"", "", "--XX", "Content-Type: text/plain", "", "hi"});
  // A header block may itself hold several lines joined by CR LF; every attachment body is the
  // same short text.
  for (const auto& header : attachmentHeaders) mail += Crlf({"--XX", header, "", "attached bytes"});
  // The closing delimiter ends the multipart body.
  return mail + "--XX--\r\n";
}

// Appends the empty line that ends the header, then a one-line body.
std::string SimpleMail(const std::vector<std::string>& header) {
  std::vector<std::string> lines = header;
  lines.insert(lines.end(), {"", "body"});
  return Crlf(lines);
}

class BlockingFiltersProduct : public TMailCheckProduct {
 protected:
  // Log texts of the given source in the order written, so back() is the line of the most recent
  // check.
  std::vector<std::string> Texts(const std::string& source) const { return P.LogTexts(source); }
};

TEST_F(BlockingFiltersProduct, InvalidExtensionsWhereverTheNameIsGiven) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1"});
  // Each case gives the name in a different place: a Content-Disposition filename, only a
  // Content-Type name, or an RFC 2231 filename*= whose %2E decodes to a dot. The warning quotes
  // the extension as written and the decoded name.
  const struct {
    std::string Header;
    std::string Warning;
  } cases[] = {
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"SETUP.EXE\"",
       "Attachments Invalid attachment file extension: \".EXE\" <=> \"SETUP.EXE\""},
      {"Content-Type: application/octet-stream; name=\"only-type.vbs\"",
       "Attachments Invalid attachment file extension: \".vbs\" <=> \"only-type.vbs\""},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename*=utf-8''run%2Ebat",
       "Attachments Invalid attachment file extension: \".bat\" <=> \"run.bat\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Warning);
    const std::string mail = MailWithParts({c.Header});
    EXPECT_EQ(Check(mail), 1);
    EXPECT_EQ(Texts("Attachments").back(), c.Warning);
    // A blocked mail is written back byte for byte unchanged.
    EXPECT_EQ(Written(), mail);
  }
  // A .txt attachment passes with 0.
  EXPECT_EQ(Check(MailWithParts({"Content-Type: text/plain; name=\"notes.txt\""})), 0);
  EXPECT_EQ(Texts("Attachments").back(), "Attachments passed");
}

TEST_F(BlockingFiltersProduct, DoubleExtensions) {
  Settings({"[Attachment Extensions]", "BlockDouble=1"});
  auto attachment = [](const std::string& name) {
    return "Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"" + name + "\"";
  };
  EXPECT_EQ(Check(MailWithParts({attachment("invoice.pdf.exe")})), 1);
  EXPECT_EQ(Texts("Attachments").back(),
            "Attachments Invalid attachment double file extension: \"*.*.exe\" <=> \"invoice.pdf.exe\"");
  // Names with two dots whose last extension is not banned pass.
  EXPECT_EQ(Check(MailWithParts({attachment("photos.2024.ZIP"), attachment("report.doc")})), 0);
  // With two double-extension attachments, the second one is the one reported.
  EXPECT_EQ(Check(MailWithParts({attachment("a.b.zip"), attachment("c.d.xyz")})), 1);
  EXPECT_EQ(Texts("Attachments").back(),
            "Attachments Invalid attachment double file extension: \"*.*.bmp\" <=> \"c.d.xyz\"");
}

TEST_F(BlockingFiltersProduct, FileNamePatternsInEachBlockMode) {
  const std::string mail =
      MailWithParts({"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"x.scr\""});
  // Both blocking modes give 1 and keep the attachment in the written mail.
  for (const char* mode : {"MarkAsVirus", "Remove"}) {
    SCOPED_TRACE(mode);
    Settings({"[Invalid Attachments Checks]", std::string("BlockMode=") + mode, "[Invalid Attachments]",
              "*.scr=\"screen saver\""});
    EXPECT_EQ(Check(mail), 1);
    EXPECT_EQ(Texts("Attachments").back(), "Attachments Invalid filename: \"*.scr\" => screen saver");
    EXPECT_EQ(Written(), mail) << "the attachment stays";
  }
  // BlockMode=None lets the same mail pass even though a pattern matches.
  Settings({"[Invalid Attachments Checks]", "BlockMode=None", "[Invalid Attachments]", "*.scr"});
  EXPECT_EQ(Check(mail), 0);

  // The pattern-list file's line keeps its blank before the '=' and so names no ".scr" file.
  Settings({"[Invalid Attachments Checks]", "BlockMode=MarkAsVirus"});
  P.WriteFile("VarnoKestrane.clf", "*.scr = \"screen saver\"\r\n");
  EXPECT_EQ(Check(mail), 0);
  // A comment line and a section header come before the pattern, and x.* matches x.scr by its name
  // part.
  P.WriteFile("VarnoKestrane.clf", "// FileTime: 2024-01-01\r\n[Invalid Attachments]\r\nx.*=worm\r\n");
  EXPECT_EQ(Check(mail), 1);
  EXPECT_EQ(Texts("Attachments").back(), "Attachments Invalid filename: \"x.*\" => worm");
}

TEST_F(BlockingFiltersProduct, VirusAndSuspiciousSubjects) {
  Settings({"[Subject Checks]", "BlockOnVirus=1", "WarnOnSuspicious=1", "[Virus Subjects]", "*virus*",
            "[No Virus Subjects]", "*no virus*", "[Suspicious Subjects]", "*here", "[No Suspicious Subjects]",
            "weekly*"});
  const std::string virus = SimpleMail({"From: a@x.example", "Subject: Your Virus Report"});
  // *virus* matches "Virus" regardless of case, and the mail is blocked but left unchanged.
  EXPECT_EQ(Check(virus), 1);
  EXPECT_EQ(Texts("Subject").back(), "Subject Virus subject found \"*virus*\" and marked as virus");
  EXPECT_EQ(Written(), virus);

  // *no virus* takes the subject out of the virus list, but *here marks it suspicious, so it
  // passes with a note put in front of the subject.
  EXPECT_EQ(Check(SimpleMail({"From: a@x.example", "Subject: no virus here"})), 0);
  EXPECT_EQ(Written(), SimpleMail({"From: a@x.example", "Subject: VarnoKestrane suspicious: no virus here"}));
  // Checking the written mail again adds no second note; the log says it was already noted and
  // then that it passed.
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00001.inp")}), 0);
  EXPECT_EQ(Written(), SimpleMail({"From: a@x.example", "Subject: VarnoKestrane suspicious: no virus here"}));
  const std::vector<std::string> texts = Texts("Subject");
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[texts.size() - 2], "Subject Suspicious subject found but was already noted in subject");
  EXPECT_EQ(texts.back(), "Subject passed");

  const std::string excepted = SimpleMail({"From: a@x.example", "Subject: Weekly news from here"});
  // weekly* in the exception list wins over *here, so the subject stays as written.
  EXPECT_EQ(Check(excepted), 0);
  EXPECT_EQ(Written(), excepted);
  EXPECT_EQ(Texts("Subject").back(), "Subject passed");

  // Section names and patterns in the pattern-list file match regardless of case and trailing
  // blanks.
  P.WriteFile("VarnoKestrane.clf", "// filetime: 2024-01-02   \r\n[virus subjects]  \r\n*loveletter*\r\n");
  EXPECT_EQ(Check(SimpleMail({"From: a@x.example", "Subject: RE: LoveLetter for you"})), 1);
  EXPECT_EQ(Texts("Subject").back(), "Subject Virus subject found \"*loveletter*\" and marked as virus");
}

TEST_F(BlockingFiltersProduct, TheSubjectNoteKeepsTheFieldAsWritten) {
  Settings({"[Subject Checks]", "WarnOnSuspicious=1", "[Suspicious Subjects]", "*"});
  // The encoded word and everything after it are kept byte for byte behind the note.
  EXPECT_EQ(Check(SimpleMail({"From: a@x.example", "Subject: =?utf-8?B?w6TDtsO8?=; part2"})), 0);
  EXPECT_EQ(Written(),
            SimpleMail({"From: a@x.example", "Subject: VarnoKestrane suspicious: =?utf-8?B?w6TDtsO8?=; part2"}));

  // Line breaks inside an encoded word never become header lines; the changed field is folded at 78.
  EXPECT_EQ(Check(SimpleMail({"From: a@x.example", "Subject: =?iso-8859-1?Q?a=0D=0ABcc:victim@x.test=0D=0AX:?="})), 0);
  // The note stays on the first line, and the unchanged encoded word moves to a continuation line
  // that starts with a blank.
  EXPECT_EQ(Written(), SimpleMail({"From: a@x.example", "Subject: VarnoKestrane suspicious:",
                                   " =?iso-8859-1?Q?a=0D=0ABcc:victim@x.test=0D=0AX:?="}));
}

TEST_F(BlockingFiltersProduct, FakedSendersOfTheOwnDomains) {
  // The two Received fields differ in the sending host, the id and the protocol word, SMTP against
  // ASMTP.
  const std::string host = "Received: from relay.example by mail.own.test with SMTP id 2; Mon, 1 Jan 2024";
  const std::string authenticated = "Received: from pc by mail.own.test with ASMTP id 1; Mon, 1 Jan 2024";
  Settings({"[ASmtp Checks]", "BlockMode=MarkAsVirus", "[ASmtp Adresses]", "*@own.test"});
  const std::string faked = "ASmtpCheck faked asmtp sender: \"boss@own.test\".";

  // A From address matching *@own.test under the SMTP field is logged as faked and blocked with 1.
  EXPECT_EQ(Check(SimpleMail({host, "From: Boss <boss@own.test>", "Subject: Hi"})), 1);
  EXPECT_EQ(Texts("ASmtpCheck").back(), faked);
  EXPECT_EQ(Check(SimpleMail({authenticated, "From: Boss <boss@own.test>", "Subject: Hi"})), 0);
  EXPECT_EQ(Texts("ASmtpCheck").back(), "ASmtpCheck passed");
  // The sender's own field below the host's proves nothing.
  EXPECT_EQ(Check(SimpleMail({host, authenticated, "From: Boss <boss@own.test>", "Subject: Hi"})), 1);
  EXPECT_EQ(Texts("ASmtpCheck").back(), faked);

  // The second argument names the mail file. The out_ file adds no ASmtpCheck line, so the count
  // stays at the three from the incoming checks above.
  EXPECT_EQ(Check(SimpleMail({"From: boss@own.test", "Subject: Hi"}), "out_00001.inp"), 0);
  EXPECT_EQ(Texts("ASmtpCheck").size(), 3u) << "outgoing mails are not examined";

  Settings({"[ASmtp Checks]", "BlockMode=None", "[ASmtp Adresses]", "*@own.test"});
  const std::string unchecked = SimpleMail({host, "From: Boss <boss@own.test>", "Subject: Hi"});
  // With BlockMode=None the faked mail passes untouched.
  EXPECT_EQ(Check(unchecked), 0);
  EXPECT_EQ(Written(), unchecked);
  EXPECT_EQ(Texts("ASmtpCheck").size(), 3u) << "the filter is off";

  Settings({"[ASmtp Checks]", "BlockMode=SubjectNote", "[ASmtp Adresses]", "*@own.test"});
  // SubjectNote passes the mail with 0 but puts a note in front of the subject.
  EXPECT_EQ(Check(SimpleMail({host, "From: Boss <boss@own.test>", "Subject: Hi"})), 0);
  const std::string noted =
      SimpleMail({host, "From: Boss <boss@own.test>", "Subject: VarnoKestrane - faked sender: Hi"});
  EXPECT_EQ(Written(), noted);
  // A second check logs the fake again but adds no second note and then passes.
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00001.inp")}), 0);
  EXPECT_EQ(Written(), noted);
  const std::vector<std::string> texts = Texts("ASmtpCheck");
  EXPECT_EQ(texts[texts.size() - 2], faked);
  EXPECT_EQ(texts.back(), "ASmtpCheck passed");
}

// A pattern-list file that exists but cannot be read (here a socket) is an error of each filter that reads
// it: logged, and the mail goes on unchanged.
TEST_F(BlockingFiltersProduct, AnUnreadablePatternFileIsLoggedAndTheMailPasses) {
  // A Unix socket bound at the pattern-list path is a file that exists yet cannot be read as text.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = P.Path("VarnoKestrane.clf");
  // sun_path is a fixed array, so the path plus its terminating zero must fit; address was
  // zero-initialized, so the copy needs no terminator of its own.
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  // Both the attachment-name filter and the subject filter read the pattern-list file, so each
  // should meet the error.
  Settings({"[Invalid Attachments Checks]", "BlockMode=MarkAsVirus", "[Subject Checks]", "BlockOnVirus=1",
            "[Virus Subjects]", "*"});
  const std::string mail = MailWithParts({"Content-Type: application/octet-stream; name=\"x.scr\""});
  EXPECT_EQ(Check(mail), 0);
  // The socket is closed only after the check, so the path is still a bound socket while the
  // product reads it.
  close(fd);
  EXPECT_EQ(Written(), mail);
  for (const char* filter : {"Attachments", "Subject"}) {
    SCOPED_TRACE(filter);
    const std::vector<std::string> texts = Texts(filter);
    ASSERT_EQ(texts.size(), 1u);
    // rfind from position 0 tests for a prefix: each filter logs exactly one line, starting with
    // its name and "Exception class".
    EXPECT_EQ(texts[0].rfind(std::string(filter) + " Exception class ", 0), 0u) << texts[0];
  }
}

}  // namespace
