// The mail part tree, its content and the mail object: golden read-and-write cycles over mails of the
// shapes real mail has, and the rules of the tree as tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "KSFiles.h"
#include "KSMailParts.h"
#include "KSTestSupport.h"
#include "MailRead.h"
#include "support/MailText.h"

namespace {

namespace fs = std::filesystem;
using kstest::ReadFile;
using kstest::WriteFile;

const fs::path MailData = fs::path(KS_TEST_DATA) / "mails";

// Every line gets its own CR LF, the last one too, so Crlf({"a", ""}) gives "a\r\n\r\n"; an empty
// list gives an empty string.
std::string Crlf(std::initializer_list<const char*> lines) {
  std::string s;
  for (const char* l : lines) s += std::string(l) + "\r\n";
  return s;
}

std::unique_ptr<TMail> FromText(const std::string& text) { return MailFromText(text); }

std::string Saved(TMail& mail) { return SavedMail(mail); }

// Matches by address, not by equal content, so only the very part held in a list counts. The
// attachment list is searched first: a part in both lists reports "A", a part in neither "-".
std::string ListOf(const TMail& mail, const TMailPart& part) {
  for (int32_t i = 0; i < mail.GetAttachmentCount(); ++i)
    if (&mail.GetAttachments(i) == &part) return "A";
  for (int32_t i = 0; i < mail.GetTextCount(); ++i)
    if (&mail.GetTexts(i) == &part) return "T";
  return "-";
}

// Writes one line per part, two spaces of indent per level, then walks the sub-parts in index
// order, so the dump is the tree in preorder and the same tree always dumps to the same text.
void DumpPart(const TMail& mail, TMailPart& part, int depth, std::string& out) {
  std::string decoded;
  // A part whose content fails to decode shows the exception class and message in place of a size,
  // so one bad part is recorded in the dump instead of ending the walk.
  try {
    decoded = std::to_string(part.DecodedContent().size());
  } catch (const Exception& e) {
    decoded = std::string(e.ClassName()) + ": " + e.GetMessage();
  }
  // Depth 3 gives six spaces; the cast feeds the count form of the std::string constructor.
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ') + "type=" + part.GetContentType() +
         " cte=" + part.GetContentTransferEncoding() + " file=" + part.GetFileName() + " list=" + ListOf(mail, part) +
         " lines=" + std::to_string(part.GetBody().GetCount()) + " decoded=" + decoded + "\n";
  for (int32_t i = 0; i < part.GetCount(); ++i) DumpPart(mail, part.GetParts(i), depth + 1, out);
}

std::string Dump(TMail& mail) {
  std::string out;
  // The mail is its own root part at depth 0, passed once as the mail that owns the lists and once
  // as the part to print.
  DumpPart(mail, mail, 0, out);
  return out;
}

// ---------------------------------------------------------------------------------------------------
// Golden files: the tree as the filters see it, and the bytes a save writes.

class MailGolden : public testing::TestWithParam<std::string> {};

// Each fixture is loaded twice: bodies read into memory at once (pass 0) and bodies read on first
// use (pass 1). Both passes must give the same dump and the same saved bytes, and neither loading,
// dumping nor saving may set the modified flag.
TEST_P(MailGolden, LoadAndSaveKeepWhatTheCycleKeeps) {
  const fs::path input = MailData / (GetParam() + ".eml");
  std::string savedBytes[2];
  std::string dumps[2];
  for (int lazy = 0; lazy < 2; ++lazy) {
    TMail mail;
    // Pass 0 keeps bodies in memory; pass 1 leaves them in the file until they are first used.
    mail.SetBodiesInMemory(lazy == 0);
    mail.LoadFromFile(input.string());
    EXPECT_FALSE(mail.GetModified());
    dumps[lazy] = Dump(mail);
    EXPECT_FALSE(mail.GetModified()) << "reading marked the mail";
    savedBytes[lazy] = Saved(mail);
    EXPECT_FALSE(mail.GetModified());
  }
  // Both passes are compared here, so the golden checks below only need the bytes from pass 0.
  EXPECT_EQ(dumps[0], dumps[1]) << "bodies read at once and on first use differ";
  EXPECT_EQ(savedBytes[0], savedBytes[1]);

  // Saved once, the mail is in its fixed form: loading and saving again changes nothing.
  auto again = FromText(savedBytes[0]);
  // Fixed point: the bytes of a save, loaded and saved again, must come back byte for byte.
  EXPECT_EQ(Saved(*again), savedBytes[0]);

  const fs::path treeFile = MailData / (GetParam() + ".tree");
  const fs::path outFile = MailData / (GetParam() + ".out");
  // In update mode the golden files are rewritten from this run first, so the two comparisons
  // below then only confirm that the write happened.
  if (kstest::UpdateGolden()) {
    WriteFile(treeFile, dumps[0]);
    WriteFile(outFile, savedBytes[0]);
  }
  EXPECT_EQ(dumps[0], ReadFile(treeFile));
  EXPECT_EQ(savedBytes[0], ReadFile(outFile));
}

INSTANTIATE_TEST_SUITE_P(Fixtures, MailGolden,
                         testing::Values("mixed", "alternative", "related", "nested", "missing-final", "eightbit", "uu",
                                         "long-header", "trailing-blanks", "rfc2231", "empty-subparts", "lf-only"),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "missing-final" is registered as "missing_final".
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

TEST(MailGolden, OnlyStructureChangesInAnUnchangedCycle) {
  // Body lines, preamble and field order stay; the epilogue goes, one empty line follows the closing boundary.
  const std::string in = ReadFile(MailData / "mixed.eml");
  TMail mail;
  mail.LoadFromFile((MailData / "mixed.eml").string());
  const std::string out = Saved(mail);
  // find takes the first occurrence, so mixed.eml's closing delimiter must be the first line of
  // that form; everything after it is the epilogue.
  const std::size_t cut = in.find("--b1--\r\n");
  // ASSERT stops the test here, so the expected string is never built from a cut at npos.
  ASSERT_NE(cut, std::string::npos);
  // The save equals the input up to the closing delimiter, then that delimiter and one empty line,
  // with nothing from the epilogue.
  EXPECT_EQ(out, in.substr(0, cut) + "--b1--\r\n\r\n");
}

// ---------------------------------------------------------------------------------------------------
// Content type, names and the lists

struct TTypeCase {
  // Raw header lines, each ending in CR LF, or empty for a mail with no fields; the test adds the
  // blank line and the body.
  const char* Header;
  const char* Type;
  const char* SubType;
  // The expected answers of IsText and IsAttachment, which are judged independently: one case
  // expects both to be true.
  bool Text;
  bool Attachment;
};

// From the table: no Content-Type reads as text/plain; a disposition alone gives an empty type;
// "text" alone repeats as its own subtype; an inline image still counts as an attachment; inline
// text counts as one only when it carries a filename; a pdf with a name but no disposition is
// neither.
TEST(MailPart, ContentTypeAndAttachmentRules) {
  const TTypeCase cases[] = {
      {"", "text", "plain", true, false},
      {"Content-Disposition: attachment\r\n", "", "", false, true},
      {"Content-Type: text\r\n", "text", "text", true, false},
      {"Content-Type: image/gif\r\nContent-Disposition: inline\r\n", "image", "gif", false, true},
      {"Content-Type: text/plain\r\nContent-Disposition: inline\r\n", "text", "plain", true, false},
      {"Content-Type: text/plain\r\nContent-Disposition: inline; filename=\"a.txt\"\r\n", "text", "plain", true, true},
      {"Content-Type: application/pdf; name=\"a.pdf\"\r\n", "application", "pdf", false, false},
  };
  for (const TTypeCase& c : cases) {
    auto mail = FromText(std::string(c.Header) + "\r\nbody\r\n");
    EXPECT_EQ(mail->GetContentTypeType(), c.Type) << c.Header;
    EXPECT_EQ(mail->GetContentTypeSubType(), c.SubType) << c.Header;
    EXPECT_EQ(mail->IsText(), c.Text) << c.Header;
    EXPECT_EQ(mail->IsAttachment(), c.Attachment) << c.Header;
  }
}

TEST(MailPart, ContentTypeSetters) {
  auto mail = FromText("Content-Disposition: attachment\r\n\r\n");
  // The part has no Content-Type, so setting only the subtype makes the type "text" and gives
  // "text/html".
  mail->SetContentTypeSubType("html");
  EXPECT_EQ(mail->GetContentType(), "text/html");
  auto typed = FromText("Content-Type: text/html; charset=\"iso-8859-1\"\r\n\r\n");
  typed->SetContentTypeSubType("plain");
  // Changing the subtype keeps the parameters exactly as they were written.
  EXPECT_EQ(typed->GetHeader().GetHeader("Content-Type")->GetValuesAsText(), "text/plain; charset=\"iso-8859-1\"");
  typed->SetContentTypeType("image");
  EXPECT_EQ(typed->GetContentType(), "image/plain");
  // A Content-Type that holds only a parameter; SetContentType puts the type first and keeps the
  // parameter behind it.
  auto params = FromText("Content-Type: charset=x\r\n\r\n");
  params->SetContentType("text/plain");
  EXPECT_EQ(params->GetHeader().GetHeader("Content-Type")->GetValuesAsText(), "text/plain; charset=x");
}

// The name is matched without regard to case and trailing blanks, three further spellings all mean
// uuencode, and "binary" or an empty value give eUnknown.
TEST(MailPart, EncodeTypes) {
  const std::pair<const char*, TEncodeType> cases[] = {
      {"Base64", eBase64},  {"quoted-printable", eQuotedPrintable},
      {"8BIT", e8bit},      {"uuencode", eUUE},
      {"x-uuencode", eUUE}, {"X-UUE", eUUE},
      {"uue", eUUE},        {"base64 ", eBase64},
      {"binary", eUnknown}, {"", eUnknown},
  };
  for (const auto& [value, type] : cases) {
    auto mail = FromText("Content-Transfer-Encoding: " + std::string(value) + "\r\n\r\nx\r\n");
    EXPECT_EQ(mail->GetEncodeType(), type) << value;
  }
  // With no Content-Transfer-Encoding field the part reports 7bit.
  EXPECT_EQ(FromText("\r\n")->GetContentTransferEncoding(), "7bit");
}

// Names as some reader shows them are judged too: an unquoted value cut where Python's parser ends a token,
// a value whose decoded text is an encoded word decoded once more, sections that join into an encoded word.
TEST(MailPart, EveryNameAReaderShowsIsJudged) {
  // Each field stands alone in a single-part mail; the test only requires evil.exe to be among the
  // names, and other readings may be listed beside it.
  const char* const fields[] = {
      "Content-Disposition: attachment; filename=evil.exe?x",
      "Content-Disposition: attachment; filename=evil.exe x",
      "Content-Disposition: attachment; filename=evil.exe[1]",
      "Content-Disposition: attachment; filename=evil.exe,x",
      "Content-Disposition: attachment; filename=evil.exe<x>",
      "Content-Type: application/octet-stream; name=evil.exe@x",
      "Content-Type: application/octet-stream; name=evil.exe=x",
      "Content-Disposition: attachment; filename*=utf-8''%3D%3Futf-8%3FQ%3Fevil.exe%3F%3D",
      "Content-Disposition: attachment; filename=\"=?utf-8?Q?=3D=3Futf-8=3FQ=3Fevil.exe=3F=3D?=\"",
      "Content-Disposition: attachment; filename*0=\"=?utf-8?Q?evil\"; filename*1=\".exe?=\"",
  };
  for (const char* field : fields) {
    auto mail = FromText(std::string(field) + "\r\n\r\nMZ\r\n");
    const std::vector<std::string> names = mail->GetFileNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "evil.exe"), names.end()) << field;
  }
  // A quoted value is one token to every reader.
  auto quoted = FromText("Content-Disposition: attachment; filename=\"evil.exe x.txt\"\r\n\r\nMZ\r\n");
  // Read as one token, the quoted value yields no evil.exe.
  const std::vector<std::string> names = quoted->GetFileNames();
  EXPECT_EQ(std::find(names.begin(), names.end(), "evil.exe"), names.end());
}

// Each header is put on the second part of a two-part mixed mail, and GetFileName must return the
// one name shown. From the table: filename* wins over filename, sections are ordered by number and
// not by place in the field, blanks around '=' are allowed, an attachment without any name gets
// Att00001.txt, and a text part without a name gets an empty string.
TEST(MailPart, FileNamesAsTheRecipientSeesThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"Content-Type: application/octet-stream; name=\"x.exe\"\r\nContent-Disposition: attachment\r\n", "x.exe"},
      {"Content-Type: application/octet-stream; name=\"x.exe\"\r\n", "x.exe"},
      {"Content-Disposition: attachment; filename*=UTF-8''x%2Eexe\r\n", "x.exe"},
      {"Content-Disposition: attachment; filename*0=\"x.\"; filename*1=\"exe\"\r\n", "x.exe"},
      {"Content-Disposition: attachment; filename*1*=%65xe; filename*0*=iso-8859-1'de'x.\r\n", "x.exe"},
      {"Content-Disposition: attachment; filename=\"a.txt\"; filename*=UTF-8''x.exe\r\n", "x.exe"},
      {"Content-Type: x/y; name*=''x.exe\r\nContent-Disposition: attachment\r\n", "x.exe"},
      {"Content-Disposition: attachment; filename=\"=?iso-8859-1?Q?x=2Eexe?=\"\r\n", "x.exe"},
      // Sections are joined in number order whatever their gaps, as lenient readers join them.
      {"Content-Disposition: attachment; filename*0=\"x\"; filename*2=\"y\"\r\n", "xy"},
      {"Content-Disposition: attachment; filename = \"x.exe\"\r\n", "x.exe"},
      {"Content-Type: x/y; name =x.exe\r\n", "x.exe"},
      {"Content-Disposition: attachment\r\n", "Att00001.txt"},
      {"Content-Type: text/plain\r\n", ""},
  };
  for (const auto& [header, name] : cases) {
    // Each header string already ends in CR LF, so the "\r\n" added after it is the blank line
    // that ends the part header.
    auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b", "", "first", "--b"}) +
                         header + "\r\nsecond\r\n--b--\r\n");
    ASSERT_EQ(mail->GetCount(), 2) << header;
    EXPECT_EQ(mail->GetParts(1).GetFileName(), name) << header;
  }
}

// SavedFileNames lists the name as written, followed by its saved form only when that form
// differs. Built with an explicit length, the name holding "\0" keeps the bytes after the NUL,
// which a plain literal would cut off.
TEST(MailPart, NamesAsTheRecipientsSystemSavesThem) {
  // The name as written, and the saved form where it differs (empty when it does not).
  const std::pair<std::string, std::string> cases[] = {
      {"report.pdf", ""},
      {"evil.exe.", "evil.exe"},
      {"evil.exe . .\t", "evil.exe"},
      {std::string("evil.exe\0.txt", 13), "evil.exe"},
      {"evil.exe\r\n.txt", "evil.exe"},
      {"evil.exe\x7Fx", "evil.exe"},
      // A C1 control; right-to-left override, zero-width space, soft hyphen, byte order mark.
      {"evil.exe\xC2\x85.txt", "evil.exe"},
      {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},
      {"evil.e\xE2\x80\x8Bxe", "evil.exe"},
      {"evil.\xC2\xADscr\xEF\xBB\xBF", "evil.scr"},
      // Fullwidth, one-dot leader, ideographic and small full stops; trailing no-break and ideographic blanks.
      {"run\xEF\xBC\x8Escr", "run.scr"},
      {"run\xE2\x80\xA4scr\xE3\x80\x82", "run.scr"},
      {"run\xEF\xB9\x92scr\xC2\xA0\xE3\x80\x80", "run.scr"},
      // Middle and raised dots; trailing line and paragraph separators.
      {"page\xC2\xB7html\xE2\x80\xA8", "page.html"},
      {"page\xE2\xB8\xB3htm\xE2\x80\xA9", "page.htm"},
      // Bytes that are no UTF-8 stay as they are; a name of dots alone saves as nothing.
      {"caf\xE9.exe.", "caf\xE9.exe"},
      {"\xE2\x80.exe ", "\xE2\x80.exe"},
      {"...", ""},
      {"", ""},
  };
  for (const auto& [name, saved] : cases) {
    std::vector<std::string> expected{name};
    // An empty saved form means "no second entry", so "..." and "" both expect a list of one.
    if (!saved.empty()) expected.push_back(saved);
    EXPECT_EQ(SavedFileNames(name), expected) << kstest::Escaped(name);
  }
}

// The expected order is the disposition's filename as written, then its saved form, then the
// Content-Type names in field order: "c.exe.", "c.exe", "a.txt", "b.htm".
TEST(MailPart, EveryRepeatedFieldNamesThePart) {
  // One reader takes the first of two fields, another the last: the names of both are judged, and both
  // types answer whether the part may be HTML.
  auto mail =
      FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "--b",
                     "Content-Type: text/plain; name=\"a.txt\"", "Content-Disposition: inline",
                     "Content-Type: text/html; name=\"b.htm\"", "Content-Disposition: attachment; filename=\"c.exe.\"",
                     "", "x", "--b", "Content-Type: text/plain", "", "y", "--b--"}));
  ASSERT_EQ(mail->GetCount(), 2);
  EXPECT_EQ(mail->GetParts(0).GetFileNames(), (std::vector<std::string>{"c.exe.", "c.exe", "a.txt", "b.htm"}));
  // GetContentType reads the first Content-Type field only, while IsHtmlInSomeReading also sees
  // the second one, text/html.
  EXPECT_EQ(mail->GetParts(0).GetContentType(), "text/plain");
  EXPECT_TRUE(mail->GetParts(0).IsHtmlInSomeReading());
  EXPECT_FALSE(mail->GetParts(1).IsHtmlInSomeReading());
  // Type and subtype are matched without regard to case, and the comment "(page)" and the blank
  // before ';' do not hide the HTML.
  EXPECT_TRUE(FromText("Content-Type: Text/HTML (page) ; charset=utf-8\r\n\r\nx\r\n")->IsHtmlInSomeReading());
  EXPECT_FALSE(FromText("\r\nx\r\n")->IsHtmlInSomeReading());
}

// GMime reads a type and a parameter without the ';' between them as both.
TEST(MailPart, TypesAndCharsetsEveryReaderReads) {
  // Each case gives one or more raw Content-Type fields, whether some reader takes the part as
  // HTML, and the charsets every reading gives, in order.
  const struct {
    const char* Header;
    bool Html;
    std::vector<std::string> Charsets;
  } cases[] = {
      {"Content-Type: text/html; charset=utf-7", true, {"utf-7"}},
      {"Content-Type: text/html charset=utf-7", true, {"utf-7"}},
      {"Content-Type: text/html\tCHARSET = \"utf-7\" x=y", true, {"utf-7"}},
      {"Content-Type: text/plain; charset=us-ascii\r\nContent-Type: text/html; charset=utf-16le",
       true,
       {"us-ascii", "utf-16le"}},
      {"Content-Type: text/plain; format=flowed charset=utf-7", false, {}},
      {"Content-Type: text/plain; name=\"a charset=b.html\"", false, {}},
      {"Content-Type: text html charset=utf-7", false, {}},
      // GMime's type and subtype are tokens, what follows them passed over; Python cuts a charset so.
      {"Content-Type: text/html/x", true, {}},
      {"Content-Type: text / html,name=\"a.htm\"", true, {}},
      {"Content-Type: text/html; charset=ISO-2022-JP-3[x", true, {"ISO-2022-JP-3[x", "ISO-2022-JP-3"}},
  };
  for (const auto& c : cases) {
    const auto part = FromText(std::string(c.Header) + "\r\n\r\nx\r\n");
    EXPECT_EQ(part->IsHtmlInSomeReading(), c.Html) << c.Header;
    // The last case expects two charsets: the value as written and the value cut before the '['.
    EXPECT_EQ(part->GetCharsets(), c.Charsets) << c.Header;
  }
}

// From the table: the pkcs7-mime type counts with or without the x- prefix, in any case, behind a
// comment, in any of two repeated fields and whatever its smime-type; the name smime.p7m counts in
// any case, with a trailing dot and in RFC 2231 form. A signature part (p7s) and a name that only
// contains p7m do not count.
TEST(MailPart, APartMayHoldASignedMailByAnyTypeOrName) {
  const struct {
    const char* Header;
    bool Signed;
  } cases[] = {
      {"Content-Type: application/pkcs7-mime; smime-type=signed-data", true},
      {"Content-Type: Application/X-PKCS7-MIME (old) ; name=\"x\"", true},
      // The structure tells its type, not the label.
      {"Content-Type: application/pkcs7-mime; smime-type=enveloped-data", true},
      {"Content-Type: application/octet-stream\r\nContent-Type: application/pkcs7-mime", true},
      {"Content-Type: text/plain; name=\"smime.p7m\"", true},
      {"Content-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"SMIME.P7M.\"", true},
      {"Content-Type: application/octet-stream; name*=utf-8''smime.p7m", true},
      {"Content-Type: application/pkcs7-signature; name=\"smime.p7s\"", false},
      {"Content-Type: application/octet-stream; name=\"p7m.bin\"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(FromText(std::string(c.Header) + "\r\n\r\nx\r\n")->IsSignedMail(), c.Signed) << c.Header;
}

TEST(MailPart, NamesInEveryCharsetAndJoinOfTheirReaders) {
  // Each header names evil.exe for some reader: converted from its charset (UTF-16 without a mark in
  // both byte orders, an unknown charset as Latin-1), its RFC 2231 sections joined as that reader joins
  // them, and saved as the recipient's system saves it.
  const char* const headers[] = {
      "Content-Type: x/y; name=\"=?utf-16?B?AGUAdgBpAGwALgBlAHgAZQ==?=\"",
      "Content-Type: x/y; name=\"=?UTF-16?B?ZQB2AGkAbAAuAGUAeABlAA==?=\"",
      "Content-Type: x/y; name=\"=?utf-16?B?//5lAHYAaQBsAC4AZQB4AGUA?=\"",
      "Content-Type: x/y; name=\"=?utf-16*en?B?AGUAdgBpAGwALgBlAHgAZQ==?=\"",
      "Content-Type: x/y; name=\"=?utf-32?B?AAAAZQAAAHYAAABpAAAAbAAAAC4AAABlAAAAeAAAAGU=?=\"",
      "Content-Type: x/y; name=\"=?utf-7?Q?evil+AC4-exe?=\"",
      "Content-Type: x/y; name=\"=?iso-2022-jp?B?ZXZpbBskQiElGyhCZXhl?=\"",
      // A code unit split between two adjacent words.
      "Content-Type: x/y; name=\"=?utf-16be?B?AGUA?= =?UTF-16BE?B?dgBpAGwALgBlAHgAZQ==?=\"",
      "Content-Type: x/y; name=\"=?x-unknown?Q?evil.exe=A0?=\"",
      "Content-Type: x/y; name=\"evil.exe\xA0\"",
      "Content-Disposition: attachment; filename*=utf-16''%00%65%00%76%00%69%00%6C%00%2E%00%65%00%78%00%65",
      "Content-Disposition: attachment; filename*=utf-7'en'evil+AC4-exe",
      ("Content-Disposition: attachment; filename*0*=utf-16''%00%65%00%76%00%69; "
       "filename*1*=%00%6C%00%2E%00%65%00%78%00%65"),
      "Content-Disposition: attachment; filename*00=\"ev\"; filename*01=\"il.exe\"",
      "Content-Disposition: attachment; filename*0=\"ev\"; filename*2=\"il.exe\"",
      "Content-Disposition: attachment; filename*2=\"il.exe\"; filename*1=\"ev\"",
      "Content-Disposition: attachment; filename*0=\"evil.exe\"; filename*2=\".txt\"",
      "Content-Disposition: attachment; filename*0=\"ev\"; filename*1=\"il.exe\"; filename*1=\"XX\"",
      "Content-Disposition: attachment; filename*0=\"evil\"; filename*1=\".ex\"; filename*1=\"e\"",
      "Content-Disposition: attachment; filename*1*=utf-8''ev; filename*2=\"il.exe\"",
      "Content-Disposition: attachment; filename*0=\"ev\"; filename*10=\".exe\"; filename*1=\"il\"",
  };
  // Each pointer is copied into a std::string so that the "+" below joins strings.
  for (const std::string header : headers) {
    auto mail = FromText(header + "\r\n\r\nx\r\n");
    const std::vector<std::string> names = mail->GetFileNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "evil.exe"), names.end()) << header;
  }
  // A plain UTF-8 encoded word yields exactly one name, with no saved-form entry, because saving
  // does not change that name.
  EXPECT_EQ(FromText("Content-Type: x/y; name=\"=?utf-8?Q?r=C3=A9sum=C3=A9.pdf?=\"\r\n\r\n")->GetFileNames(),
            (std::vector<std::string>{"r\xC3\xA9sum\xC3\xA9.pdf"}));
}

TEST(MailPart, FileNameSetterAndRemoval) {
  // The disposition starts as inline with a size parameter; SetFileName replaces the whole value,
  // so both are gone afterwards.
  auto mail = FromText("Content-Disposition: inline; size=3\r\n\r\n");
  mail->SetFileName("a b.txt");
  EXPECT_EQ(mail->GetHeader().GetHeader("Content-Disposition")->GetValuesAsText(), "attachment; filename=\"a b.txt\"");
  mail->SetFileName("");
  // An empty name removes the Content-Disposition field altogether rather than leaving it empty.
  EXPECT_EQ(mail->GetHeader().GetHeader("Content-Disposition"), nullptr);
  mail->SetBoundary("q");
  // With no Content-Type present, SetBoundary creates one that holds only the boundary parameter.
  EXPECT_EQ(mail->GetHeader().GetHeader("Content-Type")->GetValuesAsText(), "boundary=\"q\"");
  EXPECT_EQ(mail->BoundaryEnd(), "--q--");
  mail->SetBoundary("");
  // Clearing the boundary takes out the parameter but leaves the field in place with zero values.
  EXPECT_EQ(mail->GetHeader().GetHeader("Content-Type")->GetCount(), 0);
}

TEST(MailObject, ListsFollowTheTree) {
  struct TCase {
    std::string Text;
    int32_t Attachments;
    int32_t Texts;
  };
  // From the cases: a single-part mail is one text; a pdf marked as attachment is the one
  // attachment; both alternatives are texts; a gif with no disposition is an attachment; a part
  // without any header is a text, even when the boundary parameter has blanks around '='.
  const TCase cases[] = {
      {"Subject: x\r\n\r\nbody\r\n", 0, 1},
      {Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "", "t", "--b",
             "Content-Type: application/pdf", "Content-Disposition: attachment; filename=a.pdf", "", "p", "--b--"}),
       1, 1},
      {Crlf({"Content-Type: multipart/alternative; boundary=b", "", "--b", "Content-Type: text/plain", "", "t", "--b",
             "Content-Type: text/html", "", "h", "--b--"}),
       0, 2},
      {Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: image/gif", "", "g", "--b--"}), 1,
       0},
      {Crlf({"Content-Type: multipart/mixed; boundary = \"b\"", "", "--b", "", "t", "--b",
             "Content-Disposition: attachment", "", "p", "--b--"}),
       1, 1},
  };
  for (const TCase& c : cases) {
    auto mail = FromText(c.Text);
    EXPECT_EQ(mail->GetAttachmentCount(), c.Attachments) << c.Text;
    EXPECT_EQ(mail->GetTextCount(), c.Texts) << c.Text;
  }
  auto single = FromText("Subject: x\r\n\r\nbody\r\n");
  // A mail without sub-parts lists itself as its only text.
  EXPECT_EQ(&single->GetTexts(0), single.get());
  // That text is the root itself, and deleting the root through DeleteText throws.
  EXPECT_THROW(single->DeleteText(&single->GetTexts(0)), Exception);
}

TEST(MailObject, DeleteAttachmentRebuildsAndMarks) {
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "", "t", "--b",
                             "Content-Disposition: attachment; filename=a.pdf", "", "p", "--b--"}));
  ASSERT_EQ(mail->GetAttachmentCount(), 1);
  // The list is rebuilt at once, so the count drops to zero, and the change sets the modified
  // flag.
  mail->DeleteAttachment(&mail->GetAttachments(0));
  EXPECT_EQ(mail->GetAttachmentCount(), 0);
  EXPECT_TRUE(mail->GetModified());
  try {
    // Passing the mail itself as the attachment to delete throws with this exact message.
    mail->DeleteAttachment(mail.get());
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.GetMessage(), "Cannot delete myself.");
  }
}

// A deleted part takes its subtree out of the lists without a rebuild; they are what a rebuild gives.
TEST(MailObject, DeletingAPartWithSubPartsLeavesTheListsAsARebuild) {
  // Top level: a text, an alternative holding two texts and a gif, a mixed part holding a
  // preamble, a text and an attachment, and a last attachment. That gives 3 attachments (gif, x,
  // last) and 4 texts (t, t2, h, inner).
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=b",
                             "",
                             "--b",
                             "",
                             "t",
                             "--b",
                             "Content-Type: multipart/alternative; boundary=c",
                             "",
                             "--c",
                             "",
                             "t2",
                             "--c",
                             "Content-Type: text/html",
                             "",
                             "h",
                             "--c",
                             "Content-Type: image/gif",
                             "",
                             "g",
                             "--c--",
                             "--b",
                             "Content-Type: multipart/mixed; boundary=d",
                             "",
                             "p",
                             "--d",
                             "",
                             "inner",
                             "--d",
                             "Content-Disposition: attachment",
                             "",
                             "x",
                             "--d--",
                             "--b",
                             "Content-Disposition: attachment",
                             "",
                             "last",
                             "--b--"}));
  // Snapshots both lists as pointers, with a nullptr between them so that a part moving from one
  // list to the other also shows as a difference.
  auto lists = [&] {
    std::vector<TMailPart*> parts;
    for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i) parts.push_back(&mail->GetAttachments(i));
    parts.push_back(nullptr);
    for (int32_t i = 0; i < mail->GetTextCount(); ++i) parts.push_back(&mail->GetTexts(i));
    return parts;
  };
  ASSERT_EQ(mail->GetAttachmentCount(), 3);
  ASSERT_EQ(mail->GetTextCount(), 4);
  // Deleting index 1 removes the alternative (t2, h, gif); index 1 is then the mixed part (inner,
  // x). That leaves the text t and the last attachment: 1 and 1.
  for (const int32_t index : {1, 1}) {  // the alternative part, then the mixed one with the parts below it
    mail->Delete(index);
    const std::vector<TMailPart*> kept = lists();
    // The rebuild runs after the snapshot, so any difference means Delete left the lists in
    // another state than a full rebuild gives.
    mail->UpdateMailPartList();
    EXPECT_EQ(kept, lists());
  }
  EXPECT_EQ(mail->GetAttachmentCount(), 1);
  EXPECT_EQ(mail->GetTextCount(), 1);
}

TEST(MailObject, HeaderShortcutsReadWholeFields) {
  auto mail =
      FromText(Crlf({"Subject: a;b", "To: x <a@x.test>; b@y.test", "Date: Mon; 1", "Subject: second"}) + "\r\n");
  // The Subject's values are joined with "; ", and the second Subject field is ignored.
  EXPECT_EQ(mail->GetSubject(), "a; b");
  EXPECT_EQ(mail->GetTo(), "x <a@x.test>; b@y.test");
  // Unlike Subject and To, the Date shortcut returns only the part before the ';'.
  EXPECT_EQ(mail->GetDate(), "Mon");
  // The literal is split so that the 'e' is not read as part of the \xDF hex escape.
  mail->SetSubject(
      "Gr\xFC\xDF"
      "e");
  // A non-ASCII subject is stored as an encoded word and comes back as the original bytes.
  EXPECT_NE(mail->GetHeader().GetHeaderStr("Subject").find("=?"), std::string::npos);
  EXPECT_EQ(mail->GetSubject(),
            "Gr\xFC\xDF"
            "e");
  EXPECT_TRUE(mail->GetModified());
  ksrtl::TStringList to;
  to.Add("a@x.test");
  to.Add("b@y.test");
  // Two addresses written as a list are read back as two entries, in their original order.
  mail->SetToList(to);
  ksrtl::TStringList back;
  mail->GetToList(back);
  ASSERT_EQ(back.GetCount(), 2);
  EXPECT_EQ(back.GetStrings(1), "b@y.test");
}

// ---------------------------------------------------------------------------------------------------
// The modified flag: reading never marks, every change through any view does.

TEST(MailObject, EveryChangeMarksTheMail) {
  const std::string text =
      Crlf({"Content-Type: multipart/mixed; boundary=b", "", "--b", "Content-Type: text/plain", "", "t", "--b--"});
  struct TCase {
    const char* Name;
    // A plain function pointer, so each case's lambda must capture nothing; it changes the
    // sub-part through one view.
    void (*Change)(TMailPart& sub);
  };
  // Each case changes the sub-part, not the mail, so the mark must travel up to the root from the
  // header, a header field, the body list, the content, the sub-part list and Assign.
  const TCase cases[] = {
      {"header value", [](TMailPart& p) { p.GetHeader().GetHeader("Content-Type")->SetValue("text/html"); }},
      {"header field added", [](TMailPart& p) { p.GetHeader().Add("X-A", "1"); }},
      {"body list", [](TMailPart& p) { p.GetBody().Add("more"); }},
      {"content", [](TMailPart& p) { p.SetContent(eBase64, std::string("x")); }},
      {"sub-part added", [](TMailPart& p) { p.Add(); }},
      {"assigned", [](TMailPart& p) { p.Assign(*p.GetMail()); }},
  };
  for (const TCase& c : cases) {
    auto mail = FromText(text);
    TMailPart& sub = mail->GetParts(0);
    // Reading the body, decoding it and looking up a file name must all leave the flag unset.
    sub.GetBody();
    sub.DecodedContent();
    mail->GetFileName();
    EXPECT_FALSE(mail->GetModified()) << c.Name;
    c.Change(sub);
    EXPECT_TRUE(mail->GetModified()) << c.Name;
    // A save clears the flag again.
    Saved(*mail);
    EXPECT_FALSE(mail->GetModified()) << c.Name;
  }
}

// ---------------------------------------------------------------------------------------------------
// Saving

TEST(MailSave, MultipartWithoutSubPartsLosesItsBoundary) {
  // Clear removes the sub-parts but leaves the multipart header with its boundary.
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"b\"", "", "pre", "--b", "", "x", "--b--"}));
  mail->Clear();
  const std::string first = Saved(*mail);
  // The first save writes no delimiter lines even though its header still names the boundary; only
  // the second save shows the parameter gone.
  EXPECT_EQ(first.find("\r\n--b"), std::string::npos);
  EXPECT_NE(first.find("boundary"), std::string::npos);  // the header was written before the boundary went
  EXPECT_EQ(Saved(*mail).find("boundary"), std::string::npos);
}

// The body lines after "--other" stay data and do not start a part.
TEST(MailSave, ARepeatedBoundaryParameterCannotTurnBodyIntoStructure) {
  // The first boundary counts, as mail programs read it ("rel" after its quotes); a save must not let the
  // second one count later.
  auto mail = FromText(Crlf({"Content-Type: multipart/related; boundary=\"rel\"x; boundary=\"other\"", "", "--rel",
                             "Content-Type: application/x-msdownload", "", "MZ", "--other", "X: y", "", "z"}));
  // Only "--rel" delimits, so there is one sub-part; "--other" and the lines after it stay in that
  // part's body.
  ASSERT_EQ(mail->GetCount(), 1);
  const std::string once = Saved(*mail);
  auto back = FromText(once);
  EXPECT_EQ(back->GetCount(), 1);
  auto third = FromText(Saved(*back));
  ASSERT_EQ(third->GetCount(), 1);
  // After two saves the one part still holds all five body lines: "MZ", "--other", "X: y", "" and
  // "z".
  EXPECT_EQ(third->GetParts(0).GetBody().GetCount(), 5);
}

TEST(MailSave, ARewrittenStructuralFieldTakesItsRepeatsAlong) {
  // Two equal Content-Type fields read as one; once the save gives the part a fresh boundary, the second
  // would name the old one to a mail program that reads the last field.
  auto mail = FromText(
      Crlf({"Content-Type: multipart/mixed; boundary=\"b1\"", "Content-Type: multipart/mixed; boundary=\"b1\"", "",
            "--b1", "Content-Type: text/plain", "", "x", "--b1", "Content-Type: text/plain", "", "y", "--b1--"}));
  // Content that holds the line "--b1" forces a new boundary on the save.
  mail->GetParts(0).SetContent(e7bit, std::string("--b1"));
  const std::string once = Saved(*mail);
  // Neither of the two old fields may remain with the old boundary in the saved text.
  EXPECT_EQ(once.find("Content-Type: multipart/mixed; boundary=\"b1\""), std::string::npos);
  auto back = FromText(once);
  ASSERT_EQ(back->GetCount(), 2);
  // The reloaded mail is not marked modified, and saving it again gives the same bytes.
  EXPECT_FALSE(back->GetModified());
  EXPECT_EQ(Saved(*back), once);
}

// The input uses bare LF line ends, has no closing delimiters, and its data ends with "MZ\r" and
// no final line end.
TEST(MailSave, DataEndingInABareCrKeepsTheBoundaryLineApart) {
  // A bare CR is no line end to most readers: written straight behind it, the closing boundary would be
  // part of the data's last line.
  auto mail = FromText(
      "Content-Type: multipart/mixed; boundary=b3\n--b3\nContent-Type: multipart/mixed; boundary=b4\n--b4\n"
      "Content-Type: application/octet-stream\n\nMZ\r");
  const std::string once = Saved(*mail);
  // The CR must never be directly followed by the delimiter.
  EXPECT_EQ(once.find("\r--b4"), std::string::npos) << kstest::Escaped(once);
  // The mail keeps its LF line ends; the data's own CR keeps the CR LF that ends it.
  EXPECT_NE(once.find("MZ\r\r\n--b4--\n"), std::string::npos) << kstest::Escaped(once);
}

TEST(MailSave, SubPartsWithoutBoundaryGetOne) {
  TMail mail;
  // Built in memory: the mail is made multipart, and its parts are added without a boundary
  // parameter anywhere.
  mail.SetMultipartSection(true);
  mail.Add().SetContent(e7bit, std::string("one"));
  mail.Add().SetContent(e7bit, std::string("two"));
  const std::string saved = Saved(mail);
  // The save must invent a boundary, or the reloaded mail would not split into the two parts.
  auto back = FromText(saved);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetParts(1).DecodedContent(), "two");
}

TEST(MailSave, BoundaryInsideContentIsReplaced) {
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"b1\"", "", "--b1", "Content-Type: text/plain",
                             "", "x", "--b1", "Content-Type: text/plain", "", "y", "--b1--"}));
  // The new content holds a line equal to the current delimiter, followed by a part header.
  mail->GetParts(0).SetContent(e7bit, std::string("x\r\n--b1\r\nContent-Type: application/x-msdownload\r\n\r\nMZ"));
  const std::string saved = Saved(*mail);
  EXPECT_NE(mail->GetBoundary(), "b1");
  auto back = FromText(saved);
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetParts(0).GetBody().GetStrings(1), "--b1");
  EXPECT_EQ(back->GetParts(1).DecodedContent(), "y");
}

TEST(MailSave, NestedBoundaryInDescendantIsReplaced) {
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"o\"", "", "--o",
                             "Content-Type: multipart/alternative; boundary=\"i\"", "", "--i", "", "a", "--i--", "",
                             "--o", "", "b", "--o--"}));
  // A grandchild holding the outer closing delimiter forces the outer boundary to change, not just
  // the boundary of its direct parent.
  mail->GetParts(0).GetParts(0).SetContent(e7bit, std::string("--o--"));
  auto back = FromText(Saved(*mail));
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetParts(1).DecodedContent(), "b");
}

TEST(MailSave, SaveToFileReplacesAndKeepsTheOldFileOnFailure) {
  const kstest::TScratchDir scratch;
  const fs::path dir = scratch.Path();
  const fs::path file = dir / "in_00001.inp";
  WriteFile(file, "Subject: s\r\n\r\nbody\r\n");
  // The permissions are set to a mode other than the default, so a save that recreated the file
  // with default permissions would show in the check below.
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  TMail mail;
  mail.LoadFromFile(file.string());
  mail.SetSubject("t");
  mail.SaveToFile(file.string());
  EXPECT_EQ(ReadFile(file), "Subject: t\r\n\r\nbody\r\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // A target directory that does not exist raises EFCreateError.
  EXPECT_THROW(mail.SaveToFile((dir / "missing" / "x.inp").string()), EFCreateError);
  // The first entry listed in the directory must be the mail file itself.
  EXPECT_EQ(fs::directory_iterator(dir)->path(), file);  // no temporary file left behind
}

// Bodies are read on first use, yet the source file is removed before the save; the save must
// still equal the golden output of mixed.eml.
TEST(MailSave, LocatedBodiesSurviveTheirFile) {
  const kstest::TScratchDir scratch;
  const fs::path file = scratch / "m.eml";
  WriteFile(file, ReadFile(MailData / "mixed.eml"));
  TMail mail;
  mail.SetBodiesInMemory(false);
  mail.LoadFromFile(file.string());
  const std::string expected = ReadFile(MailData / "mixed.out");
  fs::remove(file);
  EXPECT_EQ(Saved(mail), expected);
}

TEST(MailLoad, MissingOrSpecialFilesRaise) {
  const kstest::TScratchDir scratch;
  TMail mail;
  // Both a missing path and a directory raise EFOpenError.
  EXPECT_THROW(mail.LoadFromFile(scratch / "none"), EFOpenError);
  EXPECT_THROW(mail.LoadFromFile(scratch.Path().string()), EFOpenError);
  // After the failed loads the mail holds no sub-parts.
  EXPECT_EQ(mail.GetCount(), 0);
}

TEST(MailLoad, DeepNestingStopsAtTheLimit) {
  std::string text;
  const int levels = 5000;
  // Each level is a multipart header, a blank line and an opening delimiter, so each part's body
  // starts the next level's header.
  for (int i = 0; i < levels; ++i)
    text += "Content-Type: multipart/mixed; boundary=\"b" + std::to_string(i) + "\"\r\n\r\n--b" + std::to_string(i) +
            "\r\n";
  text += "\r\ninnermost\r\n";
  auto mail = FromText(text);
  int depth = 0;
  // Follows the first sub-part down and counts the steps; the load stops nesting at MaxLoadDepth,
  // well below the 5000 levels written.
  for (TMailPart* p = mail.get(); p->GetCount() > 0; p = &p->GetParts(0)) ++depth;
  EXPECT_EQ(depth, TMailPart::MaxLoadDepth);
  // The deepest part loses its unused boundary after one save; from then on the form is fixed.
  auto once = FromText(Saved(*mail));
  const std::string fixed = Saved(*once);
  auto back = FromText(fixed);
  // Only the lengths are compared here; the next check requires the single top-level sub-part to
  // survive.
  EXPECT_TRUE(Saved(*back).size() == fixed.size());
  EXPECT_EQ(back->GetCount(), 1);
}

TEST(MailLoad, AlternatingEmptySubPartsAreDropped) {
  std::string text = "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  // Each round writes one part with a header field and no body and one part with neither; 4000
  // delimiters give 2000 sub-parts, so one part of each pair is dropped.
  for (int i = 0; i < 2000; ++i) text += "--b\r\nX: y\r\n\r\n--b\r\n\r\n";
  text += "--b--\r\n";
  auto mail = FromText(text);
  EXPECT_EQ(mail->GetCount(), 2000);
}

TEST(MailLoad, AHeaderWithoutBodyEndsAtTheBoundary) {
  // A part may end right after its header; the next part must not be read as more of that header.
  auto mail = FromText(Crlf({"Content-Type: multipart/mixed; boundary=\"o\"", "", "--o", "Content-Type: text/plain",
                             "--o", "Content-Type: application/x-msdownload; name=\"x.exe\"",
                             "Content-Disposition: attachment", "", "MZ", "--o--"}));
  // The second delimiter ends the first part's header, so its header lines start a new part and
  // are not read as more of the first header.
  ASSERT_EQ(mail->GetCount(), 2);
  // The first part has a header and no body lines.
  EXPECT_EQ(mail->GetParts(0).GetBody().GetCount(), 0);
  ASSERT_EQ(mail->GetAttachmentCount(), 1);
  EXPECT_EQ(mail->GetAttachments(0).GetFileName(), "x.exe");
  auto back = FromText(Saved(*mail));
  ASSERT_EQ(back->GetCount(), 2);
  // After a save and a reload, the second part still carries the name x.exe.
  EXPECT_EQ(back->GetParts(1).GetFileName(), "x.exe");
}

TEST(MailPart, AssignFromOwnSubtreeWorksOnASnapshot) {
  const std::string text = ReadFile(MailData / "nested.eml");
  auto unwrap = FromText(text);
  // The content is copied before the part that supplies it is replaced, so the mail ends up as the
  // message/rfc822 part's copy, with that part's body lines.
  unwrap->Assign(unwrap->GetParts(1));  // the mail takes the place of its own message/rfc822 part
  EXPECT_EQ(unwrap->GetContentType(), "message/rfc822");
  EXPECT_EQ(unwrap->GetCount(), 0);
  EXPECT_EQ(unwrap->GetBody().GetStrings(0), "Subject: inner");

  auto self = FromText(text);
  const std::string before = Saved(*self);
  // Assigning a mail to itself leaves the saved bytes unchanged.
  self->Assign(*self);
  EXPECT_EQ(Saved(*self), before);

  auto ancestor = FromText(text);
  // The first sub-part takes a copy of the whole mail, including itself; it gets the mail's three
  // sub-parts, and the mail keeps its own three.
  ancestor->GetParts(0).Assign(*ancestor);
  EXPECT_EQ(ancestor->GetParts(0).GetCount(), 3);
  EXPECT_EQ(ancestor->GetCount(), 3);
}

TEST(MailPart, IndexErrors) {
  // A mail with an empty header and no body has no sub-parts and no attachments, so index 0 is out
  // of range for each of the three calls.
  auto mail = FromText("\r\n");
  EXPECT_THROW(mail->GetParts(0), EListError);
  EXPECT_THROW(mail->Delete(0), EListError);
  EXPECT_THROW(mail->GetAttachments(0), EListError);
}

}  // namespace
