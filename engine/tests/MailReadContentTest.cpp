// Content of a mail part: raw and decoded forms per transfer encoding, the size-then-fill protocol, and
// replacing content.
#include <gtest/gtest.h>

#include "KSMailParts.h"
#include "KSTestSupport.h"
#include "MailRead.h"
#include "support/MailText.h"

namespace {

TMailPart& PartWith(TMail& mail, const std::string& encoding, std::initializer_list<const char*> lines) {
  mail.Reset();
  if (!encoding.empty()) mail.GetHeader().Add("Content-Transfer-Encoding", encoding);
  ksrtl::TStringList body;
  for (const char* l : lines) body.Add(l);
  mail.SetBody(body);
  return mail;
}

std::vector<std::string> BodyLines(TMailPart& part) { return {part.GetBody().begin(), part.GetBody().end()}; }

struct TContentCase {
  const char* Encoding;
  std::initializer_list<const char*> Lines;
  std::string Raw;
  std::string Decoded;
};

TEST(MailContent, RawAndDecodedPerEncoding) {
  const std::string b76(76, 'Q'), b60(60, 'Q');
  const TContentCase cases[] = {
      {"base64", {"QUJD"}, "QUJD", "ABC"},
      {"base64", {"QUI="}, "QUI=", "AB"},
      {"base64", {"", "QU JD  ", ""}, "QU JD  ", "ABC"},
      {"quoted-printable", {"a=3Db", "c"}, "a=3Db\r\nc", "a=b\r\nc"},
      {"7bit", {"one", "two"}, "one\r\ntwo", "one\r\ntwo"},
      {"binary", {"<iframe>", "x"}, "<iframe>\r\nx", "<iframe>\r\nx"},
      {"uuencode", {"begin 644 a", "86)C", "`", "end"}, "86)C", "abc"},
      {"uuencode", {"86)C", "END!"}, "86)CEND!", std::string("abc\x96\xE9\x01", 6)},
      // Standard uuencode: begin line, a length character on every line, the zero-length line, end.
      {"x-uuencode", {"begin 644 x", "#86)C", "`", "end"}, "#86)C`", "abc"},
      {"X-UUE",
       {"begin 600 f.txt", "M5&AE('%U:6-K(&)R;W=N(&9O>\"!J=6UP<R!O=F5R('1H92!L87IY(&1O9R$A", "%(2%A8F, ", "`", "end",
        ""},
       "M5&AE('%U:6-K(&)R;W=N(&9O>\"!J=6UP<R!O=F5R('1H92!L87IY(&1O9R$A%(2%A8F, `",
       "The quick brown fox jumps over the lazy dog!!!!abc"},
      {"uue", {"begin 644 x", "%(2%A8F,", "end"}, "%(2%A8F,", "!!abc"},  // trailing blanks stripped, no zero line
  };
  TMail mail;
  for (const TContentCase& c : cases) {
    TMailPart& part = PartWith(mail, c.Encoding, c.Lines);
    EXPECT_EQ(part.GetFileContent(), c.Raw) << c.Encoding;
    EXPECT_EQ(part.DecodedContent(), c.Decoded) << c.Encoding;
    const std::size_t room = part.DecodedContent(nullptr);
    std::string buffer(room, '\0');
    EXPECT_GE(room, c.Decoded.size());
    EXPECT_EQ(buffer.substr(0, part.DecodedContent(buffer.data())), c.Decoded) << c.Encoding;
  }
  TMailPart& qui = PartWith(mail, "base64", {"QUI="});
  EXPECT_EQ(qui.DecodedContent(nullptr), 3u);
  TMailPart& pair = PartWith(mail, "base64", {});
  ksrtl::TStringList lines;
  lines.Add(std::string(76, 'Q'));
  lines.Add(std::string(60, 'Q'));
  pair.SetBody(lines);
  EXPECT_EQ(pair.GetFileContent().size(), 136u);
  EXPECT_EQ(pair.DecodedContent().size(), 102u);
}

// Every reading readers give an encoding is read: one they do not know as the raw bytes, a known name with
// other characters behind it also in that encoding (its first word); the filters read the first, and a
// save writes it so that every reader takes it alike.
TEST(MailContent, AnEncodingIsReadInEveryReadingReadersGiveIt) {
  const std::string html = "<p>x</p>";
  const std::string encoded = "PHA+eDwvcD4=";
  struct TCase {
    const char* Encoding;
    std::string Read;                // what the filters read
    std::vector<std::string> Other;  // what the other readings decode to
    const char* Saved;               // the field a save writes; null: as it stands
  } cases[] = {
      {"x-binhex", encoded, {}, nullptr},
      {"8bits", encoded, {}, nullptr},
      {"none", encoded, {}, nullptr},
      {"base64,", html, {encoded}, "base64"},
      {"base64/", html, {encoded}, "base64"},
      {"base64 x", html, {encoded}, "base64"},
      {"Base64 (a comment)", html, {encoded}, "base64"},
      {"\"base64\"", html, {encoded}, "base64"},
      {"quoted-printable,", "PHA+eDwvcD4", {encoded}, "quoted-printable"},
      {"base64\x01", html, {encoded}, "base64"},  // a control character is part of the name to some
      {"base64 ", html, {encoded}, "base64"},     // Python strips no blank behind it
      {"base64", html, {}, nullptr},
      {"BASE64", html, {}, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoding);
    auto mail = MailFromText(std::string("Content-Type: text/html\r\nContent-Transfer-Encoding: ") + c.Encoding +
                             "\r\n\r\n" + encoded + "\r\n");
    EXPECT_EQ(mail->DecodedContent(), c.Read);
    std::vector<std::string> other;
    for (const auto& reading : mail->OtherEncodingReadings()) other.push_back(reading->DecodedContent());
    EXPECT_EQ(other, c.Other);
    EXPECT_EQ(mail->GetModified(), c.Saved != nullptr);
    EXPECT_EQ(mail->ReadingChanges().empty(), c.Saved == nullptr);
    auto back = MailFromText(SavedMail(*mail));
    EXPECT_EQ(back->GetContentTransferEncoding(), std::string(c.Saved ? c.Saved : c.Encoding));
    EXPECT_EQ(back->DecodedContent(), c.Read);
    EXPECT_FALSE(back->GetModified());
  }
}

// Python reads a text in uuencode without a begin line as its raw bytes: that reading is judged, and the
// save writes the part in Base64, which every reader decodes to the bytes the filters read. With a begin
// line every reader decodes it, and it goes back as it came.
TEST(MailContent, AUuencodedTextWithoutABeginLineIsReadRawToo) {
  const std::string head = "Content-Type: text/html\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n";
  auto bare = MailFromText(head + "<p>a</p><script>run()</script>\r\n");
  std::vector<std::string> other;
  for (const auto& reading : bare->OtherEncodingReadings()) other.push_back(reading->DecodedContent());
  EXPECT_EQ(other, std::vector<std::string>{"<p>a</p><script>run()</script>"});
  const std::string read = bare->DecodedContent();
  auto back = MailFromText(SavedMail(*bare));
  EXPECT_EQ(back->GetContentTransferEncoding(), "base64");
  EXPECT_EQ(back->DecodedContent(), read);
  EXPECT_FALSE(back->GetModified());
  const std::string begun = head + "begin 644 a.htm\r\n#86)C\r\n`\r\nend\r\n";
  auto standard = MailFromText(begun);
  EXPECT_FALSE(standard->GetModified());
  EXPECT_EQ(SavedMail(*standard), begun);
}

TEST(MailContent, SetContentRoundTrips) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  bytes.replace(57 * 10, 3, "\x96\xE9\x00", 3);  // a UU data line that begins "END"
  TMail mail;
  for (TEncodeType type : {eBase64, eUUE, eQuotedPrintable}) {
    // Line ends in quoted-printable text stay line ends, so that text holds none.
    if (type == eQuotedPrintable)
      for (char& c : bytes)
        if (c == '\r' || c == '\n') c = 'x';
    mail.Reset();
    mail.SetContent(type, bytes);
    EXPECT_EQ(mail.GetContentTransferEncoding(), EncodeTypeNames[type]);
    for (const std::string& line : mail.GetBody()) EXPECT_LE(line.size(), 76u);
    EXPECT_EQ(mail.DecodedContent(), bytes) << EncodeTypeNames[type];
  }
  mail.Reset();
  mail.SetContent(eBase64, std::string(100, 'x'));
  ASSERT_EQ(mail.GetBody().GetCount(), 2);
  EXPECT_EQ(mail.GetBody().GetStrings(1).size(), 60u);

  mail.Reset();
  mail.SetContent(eCurrent, std::string("a\r\nb"));
  EXPECT_EQ(mail.GetHeader().GetHeaderStr("Content-Transfer-Encoding"), "7bit");
  EXPECT_EQ(mail.GetBody().GetCount(), 2);

  mail.Reset();
  mail.SetContent(eQuotedPrintable, std::string("a=b \xE9"));
  EXPECT_EQ(mail.GetBody().GetStrings(0), "a=3Db =E9");

  mail.Reset();
  mail.GetHeader().Add("Content-Transfer-Encoding", "binary");
  mail.SetContent(eCurrent, std::string("x\ry"));
  EXPECT_EQ(mail.GetContentTransferEncoding(), "binary");
  EXPECT_EQ(mail.GetBody().GetCount(), 2);

  ksrtl::TMemoryStream stream(std::string("skip-me:payload"));
  stream.SetPosition(8);
  mail.SetContent(e8bit, &stream);
  EXPECT_EQ(mail.DecodedContent(), "payload");
  EXPECT_EQ(stream.GetPosition(), stream.GetSize());
  mail.SetContent(e8bit, static_cast<ksrtl::TStream*>(nullptr));
  EXPECT_EQ(mail.GetBody().GetCount(), 0);
}

// A text the part takes over gives the body, field and verdict of the same text copied in, in every
// encoding, over a body held as lines and over one located in the mail it was read from.
TEST(MailContent, SetContentFromATextTakenOverIsSetContentFromACopy) {
  std::string bytes;
  for (int i = 0; i < 3000; ++i) bytes.push_back(static_cast<char>(i * 7));
  const std::string texts[] = {"",
                               "one line without an end",
                               "a\r\nb\nc\rd\r",
                               "x\r\n",
                               "--b\r\n\r\n--b--\r\nend",
                               std::string(57 * 3, 'q'),
                               std::string(57 * 3 + 1, 'q'),
                               std::string(200000, '\0'),
                               bytes};
  struct TStart {
    const char* Field;  // the part's Content-Transfer-Encoding; null: none
    bool Located;
    const char* LineEnd;  // the mail's, which a save keeps
  } starts[] = {
      {nullptr, false, "\r\n"}, {"binary", false, "\r\n"}, {"quoted-printable", true, "\r\n"}, {"7bit", true, "\n"}};
  for (const TStart& start : starts) {
    for (TEncodeType type : {eCurrent, e7bit, e8bit, eBase64, eQuotedPrintable, eUUE}) {
      for (const std::string& text : texts) {
        SCOPED_TRACE(testing::Message() << (start.Field ? start.Field : "none") << " " << start.Located << " "
                                        << EncodeTypeNames[type] << " " << text.size());
        std::unique_ptr<TMail> copied, taken;
        for (std::unique_ptr<TMail>* mail : {&copied, &taken}) {
          const std::string eol = start.LineEnd;
          const std::string field =
              start.Field ? std::string("Content-Transfer-Encoding: ") + start.Field + eol : std::string();
          *mail = MailFromText("Content-Type: text/html" + eol + field + eol + "old=" + eol + "body" + eol);
          if (!start.Located) (*mail)->GetBody();
        }
        copied->SetContent(type, text);
        taken->SetContent(type, std::string(text));
        EXPECT_EQ(taken->GetContentTransferEncoding(), copied->GetContentTransferEncoding());
        EXPECT_TRUE(taken->GetModified());
        // Each way of reading the body before it is asked for as lines, which it may not have been held as.
        EXPECT_EQ(taken->DecodedContent(), copied->DecodedContent());
        std::string buffer(taken->DecodedContent(nullptr), '\0');
        EXPECT_EQ(buffer.size(), copied->DecodedContent(nullptr));
        buffer.resize(taken->DecodedContent(buffer.data()));
        EXPECT_EQ(buffer, copied->DecodedContent());
        EXPECT_EQ(taken->GetFileContent(), copied->GetFileContent());
        EXPECT_EQ(taken->DecodedContentStart(100), copied->DecodedContentStart(100));
        EXPECT_EQ(SavedMail(*taken), SavedMail(*copied));
        EXPECT_EQ(BodyLines(*taken), BodyLines(*copied));
      }
    }
  }
  // A new body line that is a boundary line of the part around it gets that part a fresh boundary.
  for (TEncodeType type : {eQuotedPrintable, eCurrent}) {
    SCOPED_TRACE(EncodeTypeNames[type]);
    auto mail = MailFromText(
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/html\r\n\r\nold\r\n--b--\r\n");
    mail->GetParts(0).SetContent(type, std::string("--b\r\n--b--"));
    auto back = MailFromText(SavedMail(*mail));
    EXPECT_NE(back->GetBoundary(), "b");
    ASSERT_EQ(back->GetCount(), 1);
    EXPECT_EQ(back->GetParts(0).DecodedContent(), "--b\r\n--b--");
  }
}

// The start of a content held as lines is the start of the content, also where a long line holds it.
TEST(MailContent, TheStartOfAContentIsItsFirstBytes) {
  const std::string longLine(100000, 'L');
  struct TCase {
    const char* Encoding;
    std::vector<std::string> Lines;
  } cases[] = {
      {"", {longLine, "second"}},
      {"8bit", {"a", "", "b", longLine}},
      {"binary", {"", longLine}},
      {"x-unknown", {"ab", "cd"}},
      {"quoted-printable", {longLine + "=3D", "x=", "y"}},
      {"base64", {"QUJD", "REVG"}},
      {"uuencode", {"begin 644 a", "86)C", "`", "end"}},
  };
  TMail mail;
  for (const TCase& c : cases) {
    mail.Reset();
    if (*c.Encoding) mail.GetHeader().Add("Content-Transfer-Encoding", c.Encoding);
    ksrtl::TStringList body;
    for (const std::string& line : c.Lines) body.Add(line);
    mail.SetBody(body);
    const std::string content = mail.DecodedContent();
    for (std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{5000},
                              content.size(), content.size() + 10}) {
      SCOPED_TRACE(testing::Message() << c.Encoding << " " << count);
      EXPECT_EQ(mail.DecodedContentStart(count), content.substr(0, count));
    }
  }
}

// A decoded content as large as a mail read from its file is handed over rather than kept beside a copy:
// every later call decodes it again, to the same bytes.
TEST(MailContent, ALargeDecodedContentIsDecodedAgainWhenAskedAgain) {
  TMail mail;
  mail.GetHeader().Add("Content-Transfer-Encoding", "quoted-printable");
  ksrtl::TStringList body;
  const std::string line = std::string(70, 'q') + "=3D=";
  for (int64_t n = 0; n < TMail::WholeReadLimit + 1000; n += 71) body.Add(line);
  mail.SetBody(body);
  const std::string first = mail.DecodedContent();
  ASSERT_GE(first.size(), static_cast<std::size_t>(TMail::WholeReadLimit));
  EXPECT_EQ(first.substr(0, 72), std::string(70, 'q') + "=q");
  EXPECT_EQ(mail.DecodedContent(), first);
  std::string buffer(mail.DecodedContent(nullptr), '\0');
  buffer.resize(mail.DecodedContent(buffer.data()));
  EXPECT_EQ(buffer, first);
  EXPECT_EQ(mail.DecodedContent(), first);
  body.Clear();
  body.Add("small=3D");
  mail.SetBody(body);
  EXPECT_EQ(mail.DecodedContent(), "small=");
}

TEST(MailContent, StreamWritesExactlyTheDecodedBytes) {
  TMail mail;
  TMailPart& part = PartWith(mail, "base64", {"QUI="});
  ksrtl::TMemoryStream out;
  part.DecodedContentStream(out);
  EXPECT_EQ(out.GetBytes(), "AB");
}

// The decoded content is worked out once for the size and the fill call, but every kind of change to
// the body or its transfer encoding gives the new bytes.
TEST(MailContent, DecodedContentFollowsEveryChange) {
  TMail mail;
  TMailPart& part = PartWith(mail, "quoted-printable", {"a=3Db"});
  const std::size_t room = part.DecodedContent(nullptr);
  std::string buffer(room, '\0');
  EXPECT_EQ(buffer.substr(0, part.DecodedContent(buffer.data())), "a=b");
  EXPECT_EQ(part.DecodedContent(), "a=b");

  part.GetBody().SetStrings(0, "c=3Dd");
  EXPECT_EQ(part.DecodedContent(), "c=d");
  part.GetBody().Add("e");
  EXPECT_EQ(part.DecodedContent(), "c=d\r\ne");
  part.SetContentTransferEncoding("7bit");
  EXPECT_EQ(part.DecodedContent(), "c=3Dd\r\ne");
  part.GetHeader().Replace("Content-Transfer-Encoding", "base64");
  part.GetBody().Clear();
  part.GetBody().Add("QUJD");
  EXPECT_EQ(part.DecodedContent(), "ABC");
  part.SetContent(eQuotedPrintable, std::string("x=y"));
  EXPECT_EQ(part.DecodedContent(), "x=y");
  ksrtl::TStringList lines;
  lines.Add("QUI=");
  part.SetContentTransferEncoding("base64");
  part.SetBody(lines);
  EXPECT_EQ(part.DecodedContent(), "AB");
}

// A mail read from its file on first use: the size and fill calls agree, a second fill gives the same
// bytes after the kept copy was let go, and each encoding decodes as it does in memory.
TEST(MailContent, PartsReadOnFirstUseDecodeAsInMemory) {
  kstest::TScratchDir scratch;
  const std::string file = scratch / "large.eml";
  std::string body;
  for (int i = 0; i < 2000; ++i) body += "QUJDQUJD\r\n";
  kstest::WriteFile(file,
                    "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                    "Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
                    "a=3Db=\r\nc\r\n--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                    "Content-Transfer-Encoding: base64\r\n\r\n" +
                        body +
                        "--b\r\nContent-Type: application/octet-stream; name=\"y.bin\"\r\n"
                        "Content-Transfer-Encoding: base64\r\n\r\nQUJDRA==\r\nQU\r\n\r\nJD =\r\nQUJ\r\n--b--\r\n");
  for (const int64_t limit : {int64_t{0}, int64_t{1} << 30}) {
    TMail mail;
    mail.SetLargeFileLimit(limit);
    mail.LoadFromFile(file);
    ASSERT_EQ(mail.GetCount(), 3) << limit;
    TMailPart& text = mail.GetParts(0);
    TMailPart& data = mail.GetParts(1);
    EXPECT_EQ(text.DecodedContent(), "a=bc") << limit;
    for (int round = 0; round < 2; ++round) {
      std::string buffer(data.DecodedContent(nullptr), '\0');
      ASSERT_GE(buffer.size(), 12000u);
      buffer.resize(data.DecodedContent(buffer.data()));
      std::string expected;
      for (int i = 0; i < 2000; ++i) expected += "ABCABC";
      EXPECT_EQ(buffer, expected) << limit;
    }
    EXPECT_EQ(data.DecodedContent().size(), 12000u) << limit;
    // Pads inside, a group across lines, a skipped blank and a short last group, as in one piece.
    TMailPart& odd = mail.GetParts(2);
    std::string buffer(odd.DecodedContent(nullptr), '\0');
    EXPECT_EQ(buffer.size(), CalcBase64DecodeBufSize(17)) << limit;
    buffer.resize(odd.DecodedContent(buffer.data()));
    EXPECT_EQ(buffer, TextDecode("QUJDRA==QUJD =QUJ", meBase64)) << limit;
  }
}

// Lines that end in a lone LF read as CR LF in the content, which is then longer than the body's place in
// the file: quoted-printable read on first use still decodes as in memory.
TEST(MailContent, QuotedPrintableWithLoneLineFeedsDecodesAsInMemory) {
  kstest::TScratchDir scratch;
  const std::string file = scratch / "lf.eml";
  std::string body, expected;
  for (int i = 0; i < 3000; ++i) {
    body += i % 2 ? "a=3D\n" : "b=\n";
    expected += i % 2 ? "a=\r\n" : "b";
  }
  expected.erase(expected.size() - 2);
  kstest::WriteFile(file, "Content-Type: text/plain\nContent-Transfer-Encoding: quoted-printable\n\n" + body);
  for (const int64_t limit : {int64_t{0}, int64_t{1} << 30}) {
    TMail mail;
    mail.SetLargeFileLimit(limit);
    mail.LoadFromFile(file);
    EXPECT_EQ(mail.DecodedContent(), expected) << limit;
    std::string buffer(mail.DecodedContent(nullptr), '\0');
    buffer.resize(mail.DecodedContent(buffer.data()));
    EXPECT_EQ(buffer, expected) << limit;
  }
}

// Bodies are read from the file through a block of 64 KiB: a line end split between two blocks (CR LF, a
// lone CR, CR then CR LF), a line longer than a block and every line-end form must cut, decode and save
// as the same bytes read whole do, under each line rule: at LF (the rule of a large body) and at any
// line end (a body that fits in memory).
TEST(MailContent, BodiesReadInBlocksAsWhole) {
  kstest::TScratchDir scratch;
  const std::string file = scratch / "in_00001.inp";
  const std::string block(65535, 'a');
  std::string mixed;
  const char* const ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r"};
  for (int i = 0; mixed.size() < 200000; ++i) mixed += std::string(static_cast<std::size_t>(i % 97), 'm') + ends[i % 5];
  std::string base64;
  for (int i = 0; base64.size() < 150000; ++i) base64 += "QUJDRA==QUJD\n";
  const auto part = [](const std::string& head, const std::string& body) {
    return "--b\r\nContent-Type: " + head + "\r\n\r\n" + body + "\r\n";
  };
  const std::string mail =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" + part("text/plain", block + "\r\nx") +
      part("text/plain", block + "\rc\nd") + part("text/plain", block + "\r\r\nx") +
      part("text/plain", std::string(200000, 'L') + "\r\nend") + part("text/plain", mixed) +
      part("text/plain", block + "\r\n--b\r\n" + block) +
      part("application/x-b; name=\"q.bin\"\r\nContent-Transfer-Encoding: base64", base64) + "--b--\r\n";
  kstest::WriteFile(file, mail);
  // What a mail shows: its parts, each part's lines, its save (from the located bodies, and again from
  // their lines once read, which must be the same bytes).
  const auto shown = [](TMail& m) {
    const std::string saved = SavedMail(m);
    std::string out = kstest::MailParts(m) + saved;
    for (int32_t i = 0; i < m.GetCount(); ++i) out += m.GetParts(i).GetBody().GetText() + "|";
    EXPECT_TRUE(SavedMail(m) == saved) << "the save of the located bodies differs from that of their lines";
    return out;
  };
  const auto load = [&](int64_t limit) {
    auto m = std::make_unique<TMail>();
    m->SetBodiesInMemory(false);
    m->SetLargeFileLimit(limit);
    m->LoadFromFile(file);
    return m;
  };
  const auto size = static_cast<int64_t>(mail.size());
  // At LF: from a stream (in memory) and as a large file. At any line end: whole in memory, and from the
  // file for bodies that fit.
  auto fromText = MailFromText(mail);
  // (Compared as a whole: the texts are too large for a readable difference.)
  EXPECT_TRUE(shown(*load(0)) == shown(*fromText));
  EXPECT_TRUE(shown(*load(int64_t{1} << 30)) == shown(*load(size)));
  // The line-end forms cut alike only where every line ends in CR LF, and a body line that begins with
  // the boundary still gets the mail a fresh one.
  EXPECT_EQ(SavedMail(*load(0)).find("\r\n--b\r\n" + block), std::string::npos);
}

// A body read from its file again for the fill call is decoded into the room the size call answered and
// never past it, even when the file changed between the two calls to one that decodes to more.
TEST(MailContent, AFillCallNeverWritesPastTheRoom) {
  kstest::TScratchDir scratch;
  const std::string file = scratch / "in_00001.inp";
  struct TCase {
    const char* Encoding;
    std::string Line;
    std::string Denser;  // as long, decodes to more: more characters kept, or more line ends
  };
  const TCase cases[] = {{"base64", "QUJDQUJD\r\n", "QUJDQUJDQU"}, {"7bit", "QUJDQUJDQ\n", "QUJD\nQUJ\n\n"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Encoding);
    const std::string head =
        std::string("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: ") + c.Encoding + "\r\n\r\n";
    std::string body, denser;
    for (int i = 0; i < 3000; ++i) body += c.Line, denser += c.Denser;
    kstest::WriteFile(file, head + body);
    TMail mail;
    mail.SetLargeFileLimit(0);
    mail.LoadFromFile(file);
    const std::size_t room = mail.DecodedContent(nullptr);
    kstest::WriteFile(file, head + denser);
    std::string buffer(room + 16, '#');
    EXPECT_THROW(mail.DecodedContent(buffer.data()), EMailDecodeError);
    EXPECT_EQ(buffer.substr(room), std::string(16, '#'));
  }
}

}  // namespace
