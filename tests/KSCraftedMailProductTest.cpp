// Crafted mails through KSFastStart: a part, a file name or a script that a recipient's program shows is
// seen by the filters, however the mail's boundaries, headers and encodings are shaped. The mails are the
// mail model's crafted fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KSProductFolder.h"
#include "KSTestSupport.h"
#include "TnefWriter.h"

namespace {

namespace fs = std::filesystem;

const fs::path Crafted = fs::path(KS_TEST_DATA).parent_path().parent_path() / "engine/tests/data/mails/crafted";

std::string Fixture(const std::string& name) { return kstest::ReadFile(Crafted / name); }

// The mail forwarded as a message/rfc822 attachment of another.
std::string AttachedMail(const std::string& mail) {
  return "From: c@z.test\r\nSubject: fwd\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; "
         "boundary=\"=_fwd\"\r\n\r\n"
         "--=_fwd\r\nContent-Type: text/plain\r\n\r\nsee below\r\n--=_fwd\r\nContent-Type: message/rfc822\r\n\r\n" +
         mail + "\r\n--=_fwd--\r\n";
}

// The mail with each run of Base64 lines after an empty line decoded, the rest as it stands.
std::string Base64Decoded(const std::string& mail) {
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out = mail;
  for (std::size_t at = mail.find("base64\r\n\r\n"); at != std::string::npos;
       at = mail.find("base64\r\n\r\n", at + 1)) {
    uint32_t bits = 0;
    int have = 0;
    for (std::size_t i = at + 10; i < mail.size() && mail.compare(i, 2, "--") != 0; ++i) {
      const std::size_t v = alphabet.find(mail[i]);
      if (v == std::string::npos) continue;
      bits = bits << 6 | static_cast<uint32_t>(v);
      if ((have += 6) >= 8) out += static_cast<char>(bits >> (have -= 8));
    }
  }
  return out;
}

class CraftedMailProduct : public TMailCheckProduct {};

}  // namespace

TEST_F(CraftedMailProduct, HiddenAttachmentNamesBlockTheMail) {
  Settings({"[Invalid Attachments Checks]", "BlockMode=MarkAsVirus", "[Invalid Attachments]", "*.exe=program",
            "*.js=script"});
  const struct {
    const char* File;
    const char* Warning;
  } cases[] = {
      {"row01-outer-boundary-ends-inner.eml", "Invalid filename: \"*.exe\" => program"},
      {"row02-boundary-rfc2231.eml", "Invalid filename: \"*.exe\" => program"},
      {"row05b-mbox-envelope.eml", "Invalid filename: \"*.exe\" => program"},
      {"row06-name-on-a-text.eml", "Invalid filename: \"*.js\" => script"},
      {"row07-two-names.eml", "Invalid filename: \"*.exe\" => program"},
      {"row08-adjacent-words.eml", "Invalid filename: \"*.exe\" => program"},
      {"row16a-stray-angle-before-filename.eml", "Invalid filename: \"*.exe\" => program"},
      {"row16b-stray-word-before-name.eml", "Invalid filename: \"*.exe\" => program"},
      {"row16c-stray-angle-before-boundary.eml", "Invalid filename: \"*.exe\" => program"},
      {"row17a-quoted-pair.eml", "Invalid filename: \"*.exe\" => program"},
      {"row17b-comment-after-token.eml", "Invalid filename: \"*.exe\" => program"},
      {"row17c-comment-after-quoted.eml", "Invalid filename: \"*.exe\" => program"},
      {"row18-nested-past-the-limit.eml",
       "Invalid attachment: \"Att00000.txt\" => mail parts nested deeper than 100 levels"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string mail = Fixture(c.File);
    ASSERT_FALSE(mail.empty());
    EXPECT_EQ(Check(mail), 1);
    EXPECT_EQ(P.LogTexts("Attachments").back(), std::string("Attachments ") + c.Warning);
  }
}

TEST_F(CraftedMailProduct, HiddenNamesBlockByTheirExtension) {
  Settings({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  const struct {
    const char* File;
    // The name the filter judged, as the recipient's program shows it or the recipient's system saves it.
    const char* Name;
  } cases[] = {
      {"saved-name-trailing-dots.eml", "evil.exe"},
      {"saved-name-nul.eml", "evil.exe"},
      {"saved-name-lookalike-dot.eml", "evil.exe"},
      {"saved-name-format-char.eml", "evil.exe"},
      {"charset-utf16-without-mark.eml", "evil.exe"},
      {"charset-utf7-rfc2231.eml", "evil.exe"},
      {"charset-iso2022jp.eml", "evil.exe"},
      {"charset-unknown.eml", "evil.exe"},
      {"rfc2231-gap.eml", "evil.exe"},
      {"rfc2231-missing-first.eml", "evil.exe"},
      {"rfc2231-leading-zeros.eml", "evil.exe"},
      {"rfc2231-repeated-section.eml", "evil.exe"},
      {"blank-colon-disposition.eml", "evil.exe"},
      {"blank-colon-type.eml", "evil.exe"},
      {"bare-cr-disposition.eml", "evil.exe"},
      {"bare-cr-cr-lf.eml", "evil.exe"},
      {"bare-cr-mail.eml", "evil.exe"},
      {"bare-cr-boundary-in-body.eml", "evil.exe"},
      {"fields-behind-no-field.eml", "evil.exe"},
      {"blank-colon-form-feed.eml", "evil.exe"},
      {"parameter-unicode-space.eml", "evil.exe"},
      {"empty-boundary.eml", "evil.exe"},
      {"empty-boundary-extended.eml", "evil.exe"},
      // In an attached mail, which a nested check reads.
      {"row19a-message-global.eml", "evil.exe"},
      {"row19b-message-news.eml", "evil.exe"},
      {"row19c-message-partial-whole.eml", "evil.exe"},
      {"row19d-digest-default-type.eml", "evil.exe"},
      {"digest-unreadable-type.eml", "evil.exe"},
      {"charset-name-unclean.eml", "evil.exe"},
      {"encoded-word-extended-value.eml", "evil.exe"},
      {"encoded-word-across-quotes.eml", "evil.exe"},
      {"attached-mail-cr-line.eml", "evil.exe"},
      {"row19e-message-global-base64.eml", "evil.exe"},
      // Inside a TNEF stream, or encoded in a text body.
      {"row20a-tnef-vnd-type.eml", "evil.exe"},
      {"row20b-tnef-by-name.eml", "evil.exe"},
      {"row20c-tnef-by-content.eml", "evil.exe"},
      {"row20d-tnef-in-tnef.eml", "evil.exe"},
      // In the transfer encoding of a part's second field, which some programs decode it by.
      {"repeated-encoding-tnef.eml", "evil.exe"},
      {"repeated-encoding-signed.eml", "evil.exe"},
      // In an encoding read by its first word, or in one no reader knows (the raw bytes).
      {"encoding-first-word-tnef.eml", "evil.exe"},
      {"encoding-unknown-attached-mail.eml", "evil.exe"},
      // Encoded words in structural fields; a comment in a parameter's name.
      {"encoded-word-disposition.eml", "evil.exe"},
      {"encoded-word-parameter.eml", "evil.exe"},
      {"encoded-word-boundary.eml", "evil.exe"},
      {"encoded-word-multipart.eml", "evil.exe"},
      {"comment-in-parameter-name.eml", "evil.exe"},
      // Values cut, joined and unquoted as each reader does; a boundary on a part that is no multipart; a
      // field behind CRs that begin its line.
      {"rfc2231-value-cut.eml", "evil.exe"},
      {"rfc2231-decoded-whole.eml", "utf-8''evil.exe"},
      {"quote-inside-section.eml", "e\"vil.exe"},
      {"quote-inside-boundary.eml", "evil.exe"},
      {"boundary-without-multipart.eml", "evil.exe"},
      {"fields-behind-cr.eml", "evil.exe"},
      {"row21a-uuencode-in-text.eml", "evil.exe"},
      {"row21b-yenc-in-text.eml", "evil file.exe"},
      {"row21c-binhex-in-text.eml", "evil.exe"},
      {"row21d-x-uuencode-part.eml", "evil.exe"},
      {"row21e-uuencode-in-qp-text.eml", "evil.exe"},
      // In containers recipients' programs open: a calendar's inline files, an AppleSingle's real name, the
      // real name an AppleDouble header gives the data fork beside it.
      {"calendar-inline.eml", "evil.exe"},
      {"calendar-ics-attachment.eml", "evil.exe"},
      {"calendar-unfolded-by-python.eml", "evil.exe"},
      {"apple-single.eml", "evil.exe"},
      {"apple-double.eml", "evil.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string mail = Fixture(c.File);
    ASSERT_FALSE(mail.empty());
    EXPECT_EQ(Check(mail), 1);
    EXPECT_EQ(P.LogTexts("Attachments").back(),
              std::string("Attachments Invalid attachment file extension: \".exe\" <=> \"") + c.Name + "\"");
  }
  // A container forwarded inside an attached mail is opened by the nested check of that mail.
  for (const char* file :
       {"calendar-inline.eml", "calendar-ics-attachment.eml", "apple-single.eml", "apple-double.eml"}) {
    SCOPED_TRACE(std::string(file) + " in an attached mail");
    EXPECT_EQ(Check(AttachedMail(Fixture(file))), 1);
    EXPECT_EQ(P.LogTexts("Attachments").back(),
              "Attachments Invalid attachment file extension: \".exe\" <=> \"evil.exe\"");
  }
}

// Multiparts nested levels deep around an attachment "deep.exe".
std::string NestedMail(int levels) {
  std::string head = "From: a@x.test\r\nSubject: s\r\nContent-Type: multipart/mixed; boundary=\"b0\"\r\n\r\n";
  std::string tail;
  for (int i = 1; i <= levels; ++i) {
    head += "--b" + std::to_string(i - 1) + "\r\nContent-Type: multipart/mixed; boundary=\"b" + std::to_string(i) +
            "\"\r\n\r\n";
    tail = "--b" + std::to_string(i) + "--\r\n" + tail;
  }
  return head + "--b" + std::to_string(levels) +
         "\r\nContent-Type: application/octet-stream; name=\"deep.exe\"\r\n\r\nMZ\r\n" + tail + "--b0--\r\n";
}

// Count tiny parts, then an attachment "deep.exe".
std::string ManyPartsMail(int count) {
  std::string mail = "From: a@x.test\r\nSubject: s\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  mail.reserve(mail.size() + static_cast<std::size_t>(count) * 8 + 100);
  for (int i = 0; i < count; ++i) mail += "--b\r\n\r\nx\r\n";
  return mail + "--b\r\nContent-Type: application/octet-stream; name=\"deep.exe\"\r\n\r\nMZ\r\n--b--\r\n";
}

// A text holding count uuencoded files, then one "deep.exe".
std::string ManyEncodedFilesMail(int count) {
  std::string text;
  for (int i = 0; i <= count; ++i)
    text += "begin 644 " + std::string(i == count ? "deep.exe" : "f.txt") + "\r\n#35J0\r\n`\r\nend\r\n";
  return "From: a@x.test\r\nSubject: s\r\nContent-Type: text/plain\r\n\r\n" + text;
}

// A winmail.dat inside winmail.dat Levels times, the innermost holding "deep.exe".
std::string NestedTnefMail(int levels) {
  std::string stream = tneftest::TTnefWriter().File("deep.exe", "MZ").Str();
  for (int i = 1; i < levels; ++i) stream = tneftest::TTnefWriter().File("winmail.dat", stream).Str();
  return "From: a@x.test\r\nSubject: s\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
         "Content-Type: application/ms-tnef; name=\"winmail.dat\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Encode(stream, 76) + "\r\n--b--\r\n";
}

TEST_F(CraftedMailProduct, WhatTheLimitsCutBlocksUnderEveryNameCheck) {
  // Nested past the depth limit, at any depth, or holding more parts than are read: whichever check of
  // names is on blocks the part where reading stopped, which hides the attachment behind it.
  const std::vector<std::string> checks[] = {
      {"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"},
      {"[Attachment Extensions]", "BlockDouble=1"},
      {"[Invalid Attachments Checks]", "BlockMode=MarkAsVirus", "[Invalid Attachments]", "*.exe=program"},
  };
  const std::string deep =
      "Attachments Invalid attachment: \"Att00000.txt\" => mail parts nested deeper than 100 levels";
  const struct {
    std::string Mail;
    std::string Warning;
  } cases[] = {
      {NestedMail(100), deep},
      {NestedMail(101), deep},
      {NestedMail(5000), deep},
      {ManyPartsMail(200000), "Attachments Invalid attachment: \"Att99999.txt\" => more than 100000 mail parts"},
      {ManyEncodedFilesMail(1000), "Attachments Invalid attachment: \"\" => more than 1000 files inside mail parts"},
      {NestedTnefMail(9),
       "Attachments Invalid attachment: \"winmail.dat\" => TNEF streams nested deeper than 8 levels"},
      {NestedTnefMail(30),
       "Attachments Invalid attachment: \"winmail.dat\" => TNEF streams nested deeper than 8 levels"},
  };
  for (std::size_t k = 0; k < std::size(checks); ++k) {
    const std::vector<std::string>& check = checks[k];
    Settings(check);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
      // Under the sanitizers each mail meets one of the checks, in turn, and each check more than one limit.
      if (KS_SANITIZED && i % std::size(checks) != k) continue;
      const auto& c = cases[i];
      SCOPED_TRACE(check.back() + ", " + std::to_string(c.Mail.size()) + " bytes");
      EXPECT_EQ(Check(c.Mail), 1);
      EXPECT_EQ(P.LogTexts("Attachments").back(), c.Warning);
    }
  }
}

TEST_F(CraftedMailProduct, HiddenScriptsAreRemoved) {
  Settings({"[text/html Checks]", "DisableScripts=1"});
  P.WriteFile("BlockedScripts.dat", "run(\r\n");
  const struct {
    const char* File;
    // The script stands in the file as it is (not encoded).
    bool Plain;
  } cases[] = {
      {"row03-boundary-on-html.eml", true},
      {"row04-boundary-letter-case.eml", true},
      {"row05a-line-no-field-ends-header.eml", true},
      {"row10-uuencode.eml", false},
      {"row12-type-with-blank.eml", true},
      {"row14b-epilogue-with-text.eml", true},
      {"html-saved-name.eml", true},
      {"html-text-named.eml", true},
      {"html-charset-utf16.eml", false},
      {"html-xhtml.eml", true},
      {"html-script-forms.eml", true},
      {"encoding-comment.eml", false},
      {"encoding-quoted.eml", false},
      {"encoding-unknown.eml", true},
      {"encoding-first-word.eml", false},
      // Pages by what recipients' programs take them for: a data fork named so by its AppleDouble header,
      // an XML file whose content is XHTML or SVG.
      {"apple-double-page.eml", true},
      {"xml-xhtml-prefixed.eml", true},
      {"xml-svg.eml", false},
      {"encoded-word-type.eml", true},
      {"encoded-word-encoding.eml", false},
      {"html-charset-cut.eml", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    const std::string mail = Fixture(c.File);
    ASSERT_FALSE(mail.empty());
    EXPECT_EQ(Check(mail), 0);
    EXPECT_EQ(P.LogTexts("text/html").front(), "text/html Script removed.");
    const std::string after = P.ReadFile("mails/in_00001.inp");
    EXPECT_NE(after, mail);
    if (c.Plain) {
      for (const char* script : {"<script", ":script", "onload", "javascript", "srcdoc"})
        EXPECT_EQ(after.find(script), std::string::npos) << script << " in " << after;
    }
  }
}

TEST_F(CraftedMailProduct, AScriptOnlyAnotherCharsetShowsIsRemovedFromTheTextWritten) {
  // Python cuts the charset at "[" and reads ISO-2022-JP-3, whose escapes vanish inside "<script>": the
  // part goes back as UTF-8 from that reading, not as the bytes where the script still stood.
  Settings({"[text/html Checks]", "DisableScripts=1"});
  EXPECT_EQ(Check(Fixture("html-charset-cut.eml")), 0);
  const std::string after = P.ReadFile("mails/in_00001.inp");
  EXPECT_NE(after.find("charset=\"utf-8\""), std::string::npos) << after;
  const std::string decoded = Base64Decoded(after);
  EXPECT_EQ(decoded.find("ript>run("), std::string::npos) << decoded;
  EXPECT_NE(decoded.find("<p>Hello</p>"), std::string::npos) << "the page is kept";
}

TEST_F(CraftedMailProduct, ARewriteKeepsTheFoldingOfUnchangedFields) {
  // The subject note changes one field; the others are written back as they stood.
  Settings({"[Subject Checks]", "WarnOnSuspicious=1", "[Suspicious Subjects]", "*"});
  const std::string mail = Fixture("row15-folded-fields.eml");
  ASSERT_FALSE(mail.empty());
  EXPECT_EQ(Check(mail), 0);
  std::string expected = mail;
  expected.replace(expected.find("Subject: s\r\n"), 12, "Subject: VarnoKestrane suspicious: s\r\n");
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), expected);
}

TEST_F(CraftedMailProduct, AMailSettledForItsReadingSaysWhyAndKeepsItsLineEnds) {
  // Two Content-Type fields that readers take otherwise: the mail goes back with the one the filters read,
  // with its own LF line ends, and the log says why it changed.
  Settings({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  const std::string mail =
      "From: a@x.test\nSubject: s\nMIME-Version: 1.0\nContent-Type: text/plain\nContent-Type: text/html\n\n<p>hi</p>\n";
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(Written(), "From: a@x.test\nSubject: s\nMIME-Version: 1.0\nContent-Type: text/plain\n\n<p>hi</p>\n");
  const std::vector<std::string> lines = P.LogTexts("");
  EXPECT_NE(std::find(lines.begin(), lines.end(), " Mail written as it was read: one Content-Type field is kept of 2"),
            lines.end())
      << P.ReadFile("VarnoKestrane.log");
  // A clean mail with LF line ends that nothing changed stays byte for byte.
  const std::string clean = "From: a@x.test\nSubject: s\nMIME-Version: 1.0\nContent-Type: text/plain\n\nhi\n";
  EXPECT_EQ(Check(clean), 0);
  EXPECT_EQ(Written(), clean);
}

TEST_F(CraftedMailProduct, AWebArchiveIsCleanedAsAnAttachedMail) {
  // A browser opens an MHTML archive as a mail of pages: the nested check cleans its page, and the archive
  // goes back cleaned, at the top and inside an attached mail.
  Settings({"[text/html Checks]", "DisableScripts=1"});
  for (const char* file : {"mhtml-archive.eml", "mhtml-mimearchive.eml"}) {
    for (const bool attached : {false, true}) {
      SCOPED_TRACE(std::string(file) + (attached ? " in an attached mail" : ""));
      const std::string mail = attached ? AttachedMail(Fixture(file)) : Fixture(file);
      EXPECT_EQ(Check(mail), 0);
      const std::vector<std::string> lines = P.LogTexts("text/html");
      EXPECT_NE(std::find(lines.begin(), lines.end(), "text/html Script removed."), lines.end())
          << testing::PrintToString(lines);
      const std::string after = P.ReadFile("mails/in_00001.inp");
      EXPECT_NE(after, mail);
      EXPECT_EQ(Base64Decoded(after).find("<script"), std::string::npos);
      EXPECT_NE(Base64Decoded(after).find("<p>a</p>"), std::string::npos) << "the page is kept";
    }
  }
}

TEST_F(CraftedMailProduct, AScriptOnlySomeReadersShowIsWrittenBackAsTextForAll) {
  // The filters read each of these mails as a text, some mail programs as HTML: the mail goes back in a
  // form every program reads as the text the filters read, and the log says why.
  Settings({"[text/html Checks]", "DisableScripts=1"});
  const std::string head = "From: a@x.test\nSubject: s\nMIME-Version: 1.0\n";
  const std::string script = "<p>a</p><script>run()</script>\n";
  const struct {
    std::string Mail, Written, Reason;
  } cases[] = {
      // GMime and mailparser read the mail's header on past a line that is no field.
      {head + "x\nContent-Type: text/html\n\n" + script, head + "\nx\nContent-Type: text/html\n\n" + script,
       "fields behind a line that is no field are written as text of the body"},
      // mailparser takes a line that begins with a CR for a field.
      {head + "\rContent-Type: text/html\n\n" + script, head + "\n\nContent-Type: text/html\n\n" + script,
       "fields behind a line that is no field are written as text of the body"},
      // The JavaScript readers read the quotes inside the boundary as quoting.
      {head + "Content-Type: multipart/mixed; boundary==_\"B\"\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       head + "Content-Type: multipart/mixed; boundary=\"=_\\\"B\\\"\"\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       "the boundary is kept in the one form read"},
      // They take a backslash in an unquoted boundary as escaping the character behind it.
      {head + "Content-Type: multipart/mixed; boundary==_\\B\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       head + "Content-Type: multipart/mixed; boundary=\"=_\\\\B\"\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       "the boundary is kept in the one form read"},
      // Python cuts an unquoted RFC 2231 boundary at a special character.
      {head + "Content-Type: multipart/mixed; boundary*=''%3D%5FB/=x\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       head + "Content-Type: multipart/mixed; boundary=\"=_B/=x\"\n\n--=_B\nContent-Type: text/html\n\n" + script +
           "--=_B--\n",
       "the boundary is kept in the one form read"},
      // mailparser splits a text by its boundary.
      {head + "Content-Type: text/plain; boundary=\"B\"\n\n--B\nContent-Type: text/html\n\n" + script + "--B--\n",
       head + "Content-Type: text/plain\n\n--B\nContent-Type: text/html\n\n" + script + "--B--\n",
       "the boundary of a part that is no multipart is left out"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mail);
    EXPECT_EQ(Check(c.Mail), 0);
    EXPECT_EQ(Written(), c.Written);
    const std::vector<std::string> lines = P.LogTexts("");
    EXPECT_NE(std::find(lines.begin(), lines.end(), " Mail written as it was read: " + c.Reason), lines.end())
        << P.ReadFile("VarnoKestrane.log");
  }
}
