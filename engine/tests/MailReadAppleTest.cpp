// AppleSingle and AppleDouble as a Macintosh reads them: the real name it shows, the data fork that is the
// file's content, damage read as far as the data holds, and the data fork of a multipart/appledouble named
// by the header beside it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppleFileWriter.h"
#include "KSProductFolder.h"
#include "MailReadApple.h"
#include "MailReadFiles.h"
#include "support/MailText.h"

namespace {

using namespace appletest;

const std::string Exe(
    "MZ\x90\x00"
    "evil",
    8);
const std::string Finder = "APPLMACS" + std::string(24, '\0');

TEST(AppleFile, TheRealNameAndTheDataFork) {
  const struct {
    const char* What;
    std::string Data;
    bool Read;
    bool Double;
    std::vector<std::string> Names;
    std::vector<std::string> Forks;
  } cases[] = {
      {"AppleSingle",
       AppleFile({{RealName, "evil.exe"}, {FinderInfo, Finder}, {DataFork, Exe}}),
       true,
       false,
       {"evil.exe"},
       {Exe}},
      {"version 1",
       AppleFile({{DataFork, Exe}, {RealName, "a.exe"}}, false, 0x00010000),
       true,
       false,
       {"a.exe"},
       {Exe}},
      {"an AppleDouble header",
       AppleFile({{FinderInfo, Finder}, {RealName, "evil.exe"}}, true),
       true,
       true,
       {"evil.exe"},
       {}},
      {"the first and the last of a kind",
       AppleFile({{RealName, "a"}, {RealName, "b"}, {RealName, "c"}, {RealName, "a"}}),
       true,
       false,
       {"a"},
       {}},
      {"the first and the last, when they differ",
       AppleFile({{RealName, "a"}, {RealName, "b"}, {RealName, "c"}}),
       true,
       false,
       {"a", "c"},
       {}},
      {"an entry past the end is cut there",
       AppleFile({{RealName, "evil.exe"}}).substr(0, 26 + 12 + 5),
       true,
       false,
       {"evil."},
       {}},
      {"a table past the end is read as far as it goes",
       [] {
         std::string s = AppleFile({{RealName, "evil.exe"}});
         s[25] = '\x40';  // 64 entries
         return s;
       }(),
       true,
       false,
       {"evil.exe"},
       {}},
      {"an offset past the end",
       [] {
         std::string s = AppleFile({{RealName, "evil.exe"}});
         s[30] = '\x7F';
         return s;
       }(),
       true,
       false,
       {},
       {}},
      {"no such file", "MZ" + std::string(40, 'x'), false, false, {}, {}},
      {"too short", AppleFile({}).substr(0, 25), false, false, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TAppleFile file;
    EXPECT_EQ(ReadAppleFile(c.Data, file), c.Read);
    EXPECT_EQ(file.Double, c.Double);
    EXPECT_EQ(file.RealNames, c.Names);
    EXPECT_EQ(file.DataForks, c.Forks);
  }
  // A Mac OS Roman name is also read as a Macintosh shows it: 0xE1 is a middle dot.
  TAppleFile roman;
  ASSERT_TRUE(ReadAppleFile(AppleFile({{RealName,
                                        "evil\xE1"
                                        "exe"}}),
                            roman));
  EXPECT_EQ(AppleRealNames(roman), (std::vector<std::string>{"evil\xE1"
                                                             "exe",
                                                             "evil\xC2\xB7"
                                                             "exe"}));
}

std::string Part(const std::string& headers, const std::string& bytes) {
  return headers + "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(bytes, 76) + "\r\n";
}

TEST(AppleFile, InsideMailParts) {
  // An AppleSingle's data fork is the file, under its real name.
  auto single = MailFromText(Part("Content-Type: application/applefile; name=\"readme.txt\"",
                                  AppleFile({{RealName, "evil.exe"}, {DataFork, Exe}})));
  TInnerFiles inner = InnerFiles(*single);
  ASSERT_EQ(inner.Files.size(), 1u);
  EXPECT_EQ(inner.Files[0].Kind, "AppleSingle");
  EXPECT_EQ(inner.Files[0].Name, "evil.exe");
  EXPECT_EQ(inner.Files[0].Data, Exe);
  // Told by its content too, whatever its type says.
  inner = InnerFiles(*MailFromText(
      Part("Content-Type: application/octet-stream", AppleFile({{RealName, "evil.exe"}, {DataFork, Exe}}))));
  ASSERT_EQ(inner.Files.size(), 1u);
  EXPECT_EQ(inner.Files[0].Name, "evil.exe");
  // Without a real name it is the part's.
  inner = InnerFiles(
      *MailFromText(Part("Content-Type: application/applefile; name=\"r.txt\"", AppleFile({{DataFork, Exe}}))));
  ASSERT_EQ(inner.Files.size(), 1u);
  EXPECT_EQ(inner.Files[0].Name, "r.txt");

  // In a multipart/appledouble the header names the data fork beside it, which the Macintosh saves so.
  const std::string header = AppleFile({{FinderInfo, Finder}, {RealName, "evil.exe"}}, true);
  auto mail = MailFromText("Content-Type: multipart/appledouble; boundary=\"D\"\r\n\r\n--D\r\n" +
                           Part("Content-Type: application/applefile", header) + "--D\r\n" +
                           Part("Content-Type: application/pdf; name=\"report.pdf\"", Exe) + "--D--\r\n");
  ASSERT_EQ(mail->GetCount(), 2);
  inner = InnerFiles(mail->GetParts(0));
  ASSERT_EQ(inner.Files.size(), 1u);
  EXPECT_EQ(inner.Files[0].Kind, "AppleDouble");
  EXPECT_EQ(inner.Files[0].Name, "evil.exe");
  EXPECT_EQ(inner.Files[0].Data, "");
  EXPECT_EQ(mail->GetParts(1).GetFileNames(), (std::vector<std::string>{"report.pdf", "evil.exe"}));
  EXPECT_TRUE(AppleDoubleNames(mail->GetParts(0)).empty());
  // The two parts in either order; a part behind them is no data fork of that header.
  mail = MailFromText("Content-Type: multipart/appledouble; boundary=\"D\"\r\n\r\n--D\r\n" +
                      Part("Content-Type: application/pdf; name=\"report.pdf\"", Exe) + "--D\r\n" +
                      Part("Content-Type: application/applefile", header) + "--D\r\n" +
                      Part("Content-Type: text/plain; name=\"more.txt\"", "x") + "--D--\r\n");
  ASSERT_EQ(mail->GetCount(), 3);
  EXPECT_EQ(AppleDoubleNames(mail->GetParts(0)), std::vector<std::string>{"evil.exe"});
  EXPECT_TRUE(AppleDoubleNames(mail->GetParts(2)).empty());
  // Elsewhere an applefile names nothing beside it.
  auto mixed = MailFromText("Content-Type: multipart/mixed; boundary=\"D\"\r\n\r\n--D\r\n" +
                            Part("Content-Type: application/applefile", header) + "--D\r\n" +
                            Part("Content-Type: application/pdf; name=\"report.pdf\"", Exe) + "--D--\r\n");
  EXPECT_EQ(mixed->GetParts(1).GetFileNames(), std::vector<std::string>{"report.pdf"});
}

}  // namespace
