// Files inside parts as mail programs show them: the files encoded in a text (uuencode, yEnc, BinHex 4.0),
// TNEF streams told by their type, name or content and opened inside one another, and how a part's content
// begins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EncodedFileWriter.h"
#include "KSProductFolder.h"
#include "MailReadFiles.h"
#include "TnefWriter.h"
#include "support/MailText.h"

namespace {

using namespace encodedtest;
using tneftest::TTnefWriter;

const std::string Exe("MZ\x90\x00\x03\x00\xFF\x0A\x0D=evil", 14);

struct TFound {
  std::string Kind;
  std::string Name;
  std::string Data;
  bool operator==(const TFound&) const = default;
};

void PrintTo(const TFound& f, std::ostream* os) {
  *os << f.Kind << " " << testing::PrintToString(f.Name) << " " << testing::PrintToString(f.Data);
}

std::vector<TFound> Found(const std::string& text, bool binHexBody = false) {
  TEncodedFileFinder finder(binHexBody);
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos; start = end + 1, end = text.find('\n', start))
    finder.Line(std::string_view(text).substr(start, end - start));
  if (start < text.size()) finder.Line(std::string_view(text).substr(start));
  std::vector<TFound> found;
  for (TInnerFile& f : finder.Finish()) found.push_back({f.Kind, f.Name, f.Data});
  return found;
}

TEST(EncodedFiles, FoundInTextAsMailProgramsShowThem) {
  const std::string uu = UULines(Exe) + "`\n";
  const struct {
    const char* What;
    std::string Text;
    std::vector<TFound> Expected;
  } cases[] = {
      {"uuencode between text", "Hello\nbegin 644 evil.exe\n" + uu + "end\nBye\n", {{"uuencode", "evil.exe", Exe}}},
      {"any mode, letter case and blanks, a CR before the line end",
       "BEGIN  0755\tdir\\evil.exe \r\n" + uu + "END\r\n",
       {{"uuencode", "dir\\evil.exe", Exe}}},
      {"begin-base64",
       "begin-base64 600 b64.exe\n" + Base64Encode(Exe, 0) + "\n====\n",
       {{"uuencode", "b64.exe", Exe}}},
      {"a begin line inside an open block starts a new one, an open block keeps what it had",
       "begin 644 first.exe\n" + uu + "begin 644 second.exe\n" + uu,
       {{"uuencode", "first.exe", Exe}, {"uuencode", "second.exe", Exe}}},
      {"no begin line without a mode and a name", "begin 644\nbegin here\nbegin x evil.exe\n", {}},
      {"yEnc with a name of blanks and a part line",
       "=ybegin part=1 line=128 size=14 name=evil file.exe \n=ypart begin=1 end=14\n" + YEnc(Exe) + "\n=yend size=14\n",
       {{"yEnc", "evil file.exe", Exe}}},
      {"a yEnc name after a comma, and not inside another word",
       "=ybegin line=128 filename=x size=14,name=evil.exe\n" + YEnc(Exe) + "\n=yend size=14\n",
       {{"yEnc", "evil.exe", Exe}}},
      {"BinHex after its marker line",
       "(This file must be converted with BinHex 4.0)\n\n" + BinHex("bin.exe", Exe),
       {{"BinHex", "bin.exe", Exe}}},
      {"BinHex runs",
       "(This file must be converted with BinHex 4.0)\n" + BinHex("run.exe", Exe, 1000),
       {{"BinHex", "run.exe", Exe + std::string(1000, Exe.back())}}},
      {"a BinHex marker without data shows no file", "(This file must be converted with BinHex 4.0)\nno data\n", {}},
      {"a BinHex marker behind other text on its line, in any letter case",
       "> Here: (THIS FILE MUST BE CONVERTED WITH BINHEX 4.0)\n" + BinHex("q.exe", Exe),
       {{"BinHex", "q.exe", Exe}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Found(c.Text), c.Expected) << c.What;
  // A BinHex part needs no marker line.
  EXPECT_EQ(Found(BinHex("part.exe", Exe), true), (std::vector<TFound>{{"BinHex", "part.exe", Exe}}));
}

TEST(EncodedFiles, BinHexRunsGrowNoFurtherThanTheHeaderAndTheTextAllow) {
  // A header that declares 4 GB and runs of a million bytes: the data stops at sixteen times the text.
  std::string text = "(This file must be converted with BinHex 4.0)\n" + BinHex("bomb.exe", "x", 1000000, 0xFFFFFFF0u);
  const std::vector<TFound> found = Found(text);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Name, "bomb.exe");
  EXPECT_LE(found[0].Data.size(), text.size() * 16 + 65536);
  EXPECT_LT(found[0].Data.size(), 1000000u);
  // A header that declares less than the runs make: the data fork as declared.
  text = "(This file must be converted with BinHex 4.0)\n" + BinHex("short.exe", Exe, 1000, 14);
  EXPECT_EQ(Found(text).at(0).Data, Exe);
}

std::string Mixed(const std::string& part) {
  return "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nhi\r\n--b\r\n" +
         part + "\r\n--b--\r\n";
}

std::vector<TFound> InnerOf(const std::string& mail, std::vector<std::string>* errors = nullptr) {
  auto loaded = MailFromText(mail);
  std::vector<TFound> found;
  TInnerFiles files = InnerFiles(loaded->GetParts(1));
  for (TInnerFile& f : files.Files)
    found.push_back({f.Kind + " " + std::to_string(f.Depth) + (f.Cut ? " cut" : ""), f.Name, f.Data});
  if (errors) *errors = files.Errors;
  return found;
}

TEST(InnerFiles, TnefByTypeNameOrContentAndInsideOneAnother) {
  const std::string evil = TTnefWriter().File("evil.exe", Exe).Str();
  const std::string base64 = "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(evil, 76);
  const std::vector<TFound> one{{"ms-tnef 1", "evil.exe", Exe}};
  EXPECT_EQ(InnerOf(Mixed("Content-Type: application/vnd.ms-tnef\r\n" + base64)), one);
  EXPECT_EQ(InnerOf(Mixed("Content-Type: application/octet-stream\r\nContent-Disposition: attachment; "
                          "filename=\"c:\\x\\Winmail.dat\"\r\n" +
                          base64)),
            one);
  EXPECT_EQ(InnerOf(Mixed("Content-Type: image/gif; name=\"logo.gif\"\r\n" + base64)), one);
  EXPECT_EQ(InnerOf(Mixed("Content-Type: image/gif; name=\"logo.gif\"\r\n\r\nGIF89a")), std::vector<TFound>{});

  // Streams inside streams are opened as far as the depth limit; the one there is cut.
  std::string stream = evil;
  for (int32_t level = 1; level <= MaxInnerDepth; ++level) stream = TTnefWriter().File("winmail.dat", stream).Str();
  const std::vector<TFound> inner = InnerOf(Mixed(
      "Content-Type: application/ms-tnef\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(stream, 76)));
  ASSERT_EQ(inner.size(), static_cast<std::size_t>(MaxInnerDepth));
  for (int32_t level = 1; level < MaxInnerDepth; ++level)
    EXPECT_EQ(inner[static_cast<std::size_t>(level - 1)].Kind, "ms-tnef " + std::to_string(level));
  EXPECT_EQ(inner.back().Kind, "ms-tnef " + std::to_string(MaxInnerDepth) + " cut");

  // Damage keeps the files read before it and says what it was.
  std::vector<std::string> errors;
  const std::string damaged = evil + "\x02\x0F\x80\x06\x00\xE8\x03\x00\x00short";
  EXPECT_EQ(InnerOf(Mixed("Content-Type: application/ms-tnef\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                          Base64Encode(damaged, 76)),
                    &errors),
            one);
  EXPECT_EQ(errors, std::vector<std::string>{"Unexpected end of TNEF data"});
}

TEST(InnerFiles, TnefFilesKeepEveryNameAndBinaryStreamsTheirBytes) {
  const std::string stream =
      TTnefWriter()
          .File("note.txt", Exe)
          .Properties(tneftest::TPropertyBlock().Counted(0x001F, 0x3001, tneftest::Utf16(u"evil\uFF0Eexe")).Str())
          .Str();
  // A stream in no transfer encoding holds bare CRs and LFs (the file does), which a line join would change.
  auto mail =
      MailFromText(Mixed("Content-Type: application/ms-tnef\r\nContent-Transfer-Encoding: binary\r\n\r\n" + stream));
  const TInnerFiles files = InnerFiles(mail->GetParts(1));
  EXPECT_EQ(files.Errors, std::vector<std::string>{});
  ASSERT_EQ(files.Files.size(), 1u);
  EXPECT_EQ(files.Files[0].Name, "note.txt");
  EXPECT_EQ(files.Files[0].Data, Exe);
  EXPECT_EQ(files.Files[0].OtherNames, std::vector<std::string>{"evil\xEF\xBC\x8E"
                                                                "exe"});
  EXPECT_EQ(mail->GetParts(1).DecodedContentStart(4), stream.substr(0, 4));
  EXPECT_EQ(mail->GetParts(1).BinaryContent(), stream);
  // A save writes it back as it stands, so the stream reaches the recipient whole.
  EXPECT_NE(SavedMail(*mail).find("\r\n\r\n" + stream + "\r\n--b--"), std::string::npos);
}

// Python's parser reads every block of a delivery report as a part's header.
TEST(InnerFiles, TheBlocksOfADeliveryReportShowTheirNames) {
  const std::string report =
      "Reporting-MTA: dns; x.example\r\n\r\nFinal-Recipient: rfc822; b@y.example\r\nContent-Disposition: "
      "attachment; filename=\"evil.exe\"\r\n\r\nContent-Type: application/x; name=\"run.js.\"\r\n";
  auto mail = MailFromText(Mixed("Content-Type: message/delivery-status\r\n\r\n" + report));
  EXPECT_EQ(DeliveryStatusNames(mail->GetParts(1)), (std::vector<std::string>{"evil.exe", "run.js.", "run.js"}));
  auto other = MailFromText(Mixed("Content-Type: text/plain\r\n\r\n" + report));
  EXPECT_EQ(DeliveryStatusNames(other->GetParts(1)), std::vector<std::string>{});
}

TEST(InnerFiles, FilesEncodedInEveryTextBody) {
  const std::string block = "begin 644 evil.exe\r\n" + UULines(Exe) + "`\r\nend\r\n";
  const std::vector<TFound> one{{"uuencode 1", "evil.exe", Exe}};
  // As the body stands, decoded from its transfer encoding, in HTML, in an x-uuencode part named only by
  // its begin line; and a TNEF stream among the encoded files is opened.
  EXPECT_EQ(InnerOf(Mixed("Content-Type: text/plain\r\n\r\nsee\r\n" + block)), one);
  EXPECT_EQ(InnerOf(Mixed("Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                          Base64Encode("see\r\n" + block, 76))),
            one);
  EXPECT_EQ(InnerOf(Mixed("Content-Type: text/html\r\n\r\n<pre>\r\n" + block + "</pre>")), one);
  EXPECT_EQ(
      InnerOf(Mixed("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: x-uuencode\r\n\r\n" + block)),
      one);
  const std::string tnef = TTnefWriter().File("inner.exe", Exe).Str();
  EXPECT_EQ(InnerOf(Mixed("Content-Type: text/plain\r\n\r\nbegin 644 winmail.dat\r\n" + UULines(tnef) + "end\r\n")),
            (std::vector<TFound>{{"uuencode 1", "winmail.dat", tnef}, {"ms-tnef 2", "inner.exe", Exe}}));
  // Not in an attachment that is no text.
  EXPECT_EQ(InnerOf(Mixed("Content-Type: application/octet-stream\r\n\r\n" + block)), std::vector<TFound>{});
}

TEST(InnerFiles, AContentIsToldByItsStart) {
  // Base64 longer than the window of lines read: only its start is decoded, the line the window cuts left out.
  const std::string bytes = std::string("\x78\x9F\x3E\x22", 4) + std::string(100000, 'x');
  for (const bool whole : {true, false}) {
    auto mail =
        MailFromText(Mixed("Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           Base64Encode(bytes, 76)));
    TMailPart& part = mail->GetParts(1);
    if (!whole) part.GetBody();
    EXPECT_EQ(part.DecodedContentStart(4), bytes.substr(0, 4));
    const std::string start = part.DecodedContentStart(10000);
    EXPECT_EQ(start, bytes.substr(0, start.size()));
    EXPECT_GE(start.size(), 3000u);
  }
  auto qp = MailFromText(Mixed("Content-Type: text/plain\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\nx=3Dy"));
  EXPECT_EQ(qp->GetParts(1).DecodedContentStart(2), "x=");
  // An encoding no reader knows is read as the bytes that stand there, as readers read it.
  auto unknown = MailFromText(Mixed("Content-Type: text/plain\r\nContent-Transfer-Encoding: x-gzip\r\n\r\nzz"));
  EXPECT_EQ(unknown->GetParts(1).DecodedContentStart(2), "zz");
}

TEST(InnerFiles, NoMoreThanTheRoomGiven) {
  const std::string uu = "begin 644 a.txt\r\n#35J0\r\n`\r\nend\r\n";
  const std::string tnef = TTnefWriter().File("a.txt", "1").File("b.txt", "2").File("c.txt", "3").Str();
  const std::string parts[] = {
      "Content-Type: text/plain\r\n\r\n" + uu + uu + uu,
      "Content-Type: application/ms-tnef\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(tnef, 76),
  };
  for (const std::string& part : parts) {
    SCOPED_TRACE(part);
    auto mail = MailFromText(Mixed(part));
    for (const std::size_t room : {std::size_t{2}, std::size_t{3}}) {
      const TInnerFiles files = InnerFiles(mail->GetParts(1), room);
      EXPECT_EQ(files.Files.size(), 2u + (room - 2));
      EXPECT_EQ(files.TooMany, room == 2);
    }
  }
}

}  // namespace
