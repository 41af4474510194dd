// Calendars as calendar programs open them: the inline files of ATTACH, whatever the line ends, folds,
// quoting, letter case and order of the parameters, in each reading a program gives the text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KSProductFolder.h"
#include "MailReadCalendar.h"
#include "TnefWriter.h"
#include "support/MailText.h"

namespace {

// The length is given because the literal holds a NUL byte, which would otherwise end the string
// early.
const std::string Exe(
    "MZ\x90\x00"
    "evil",
    8);
// The Base64 text that the cases expect to decode to Exe.
const std::string Exe64 = "TVqQAGV2aWw=";

// All the names sit in one vector, so the file's name and its other names are compared together by
// the defaulted ==.
struct TFound {
  std::vector<std::string> Names;  // the file's name, then its other names
  std::string Data;
  bool operator==(const TFound&) const = default;
};

// Lets gtest print a TFound readably in failure messages.
void PrintTo(const TFound& f, std::ostream* os) {
  *os << testing::PrintToString(f.Names) << " " << testing::PrintToString(f.Data);
}

// Flattens each TInnerFile into a TFound, expecting every file found here to be of kind
// "iCalendar".
std::vector<TFound> Found(const std::vector<TInnerFile>& files) {
  std::vector<TFound> found;
  for (const TInnerFile& f : files) {
    EXPECT_EQ(f.Kind, "iCalendar");
    TFound one{{f.Name}, f.Data};
    one.Names.insert(one.Names.end(), f.OtherNames.begin(), f.OtherNames.end());
    found.push_back(one);
  }
  return found;
}

std::vector<TFound> Files(const std::string& text, const std::string& charset = "") {
  // This starts true, so the check below shows that CalendarFiles cleared it. With MaxInnerFiles
  // of room, none of these texts should run out.
  bool tooMany = true;
  std::vector<TFound> found = Found(CalendarFiles(text, charset, MaxInnerFiles, tooMany));
  EXPECT_FALSE(tooMany);
  return found;
}

// Wraps property lines in one VEVENT of a VCALENDAR with CRLF ends; the caller's lines must carry
// their own line ends.
std::string Event(const std::string& lines) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nUID:1\r\n" + lines + "END:VEVENT\r\nEND:VCALENDAR\r\n";
}

TEST(CalendarFiles, EveryInlineFileAsCalendarProgramsReadIt) {
  // The expected result of most cases: one file named evil.exe holding Exe.
  const std::vector<TFound> evil = {{{"evil.exe"}, Exe}};
  const struct {
    const char* What;
    std::string Text;
    std::vector<TFound> Expected;
  } cases[] = {
      {"the usual form", Event("ATTACH;ENCODING=BASE64;VALUE=BINARY;FILENAME=evil.exe:" + Exe64 + "\r\n"), evil},
      {"folded inside the name and the data, with a blank and a TAB",
       Event("ATTACH;ENCODING=BASE64;VALUE=BINARY;FILENA\r\n ME=evil.exe:TVqQ\r\n\tAGV2aWw=\r\n"), evil},
      {"lower case, another order, a quoted name holding ';' and ':'",
       Event("attach;x-filename=\"a;b:evil.exe\";value=binary;encoding=base64;fmttype=x/y:" + Exe64 + "\r\n"),
       {{{"a;b:evil.exe"}, Exe}}},
      {"every name a program takes",
       Event("ATTACH;VALUE=BINARY;FILENAME=a.pdf;X-FILENAME=b.exe;X-APPLE-FILENAME=c.js;"
             "X-ORACLE-FILENAME=d.vbs:" +
             Exe64 + "\r\n"),
       {{{"a.pdf", "b.exe", "c.js", "d.vbs"}, Exe}}},
      {"a list of names",
       Event("ATTACH;ENCODING=BASE64;FILENAME=a.pdf,\"evil.exe\":" + Exe64 + "\r\n"),
       {{{"a.pdf", "evil.exe"}, Exe}}},
      {"ENCODING alone, in a VTODO, LF line ends",
       "BEGIN:VCALENDAR\nBEGIN:VTODO\nATTACH;ENCODING=BASE64;FILENAME=evil.exe:" + Exe64 + "\nEND:VTODO\n", evil},
      {"a bare CR ends a line", "BEGIN:VCALENDAR\rATTACH;VALUE=BINARY;FILENAME=evil.exe:" + Exe64 + "\rEND:VCALENDAR\r",
       evil},
      // Python's reader drops a run of line ends before the blank, and toggles quotes wherever they stand.
      {"a fold across an empty line",
       Event("ATTACH;VALUE=BINARY;ENCODING=BASE64\r\n\r\n ;FILENAME=evil.exe:" + Exe64 + "\r\n"), evil},
      {"a quote inside an unquoted value",
       Event("ATTACH;X-A=a\"b:c\";FILENAME=evil.exe;ENCODING=BASE64:" + Exe64 + "\r\n"), evil},
      {"RFC 6868 escapes",
       Event("ATTACH;VALUE=BINARY;FILENAME=evil.exe^n:" + Exe64 + "\r\n"),
       {{{"evil.exe^n", "evil.exe\n"}, Exe}}},
      {"a file without a name is still a file", Event("ATTACH;ENCODING=BASE64:" + Exe64 + "\r\n"), {{{""}, Exe}}},
      {"two files",
       Event("ATTACH;VALUE=BINARY;FILENAME=a.exe:" + Exe64 + "\r\nATTACH;VALUE=BINARY;FILENAME=b.pdf:JVBERg==\r\n"),
       {{{"a.exe"}, Exe}, {{"b.pdf"}, "%PDF"}}},
      {"an address is no file", Event("ATTACH;FILENAME=evil.exe:https://x.test/evil.exe\r\n"), {}},
      {"other properties are not looked at", Event("X-ATTACH;VALUE=BINARY;FILENAME=a.exe:" + Exe64 + "\r\n"), {}},
      {"damage: an open quote, no value",
       Event("ATTACH;VALUE=BINARY;FILENAME=\"evil.exe\r\nATTACH;VALUE=BINARY\r\n"),
       {}},
  };
  for (const auto& c : cases) {
    // Each case runs under its own trace, so a failure names the case.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(Files(c.Text), c.Expected);
  }
}

TEST(CalendarFiles, NamesInTheTextsCharsetAndRoom) {
  // A middle dot in Windows-1252 is a dot once the recipient's system saves the name.
  const std::string text = Event(
      "ATTACH;VALUE=BINARY;FILENAME=evil\xB7"
      "exe:" +
      Exe64 + "\r\n");
  // The name comes first in its raw bytes, then converted from the given charset to UTF-8.
  const std::vector<TFound> found = Files(text, "windows-1252");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].Names, (std::vector<std::string>{"evil\xB7"
                                                      "exe",
                                                      "evil\xC2\xB7"
                                                      "exe"}));
  // More files than there is room for: the first are kept.
  bool tooMany = false;
  const std::string three = Event(
      "ATTACH;VALUE=BINARY;FILENAME=a:QQ==\r\nATTACH;VALUE=BINARY;FILENAME=b:Qg==\r\n"
      "ATTACH;VALUE=BINARY;FILENAME=c:Qw==\r\n");
  // Room for 2 files out of 3: the first two come back and tooMany is set.
  EXPECT_EQ(Found(CalendarFiles(three, "", 2, tooMany)), (std::vector<TFound>{{{"a"}, "A"}, {{"b"}, "B"}}));
  EXPECT_TRUE(tooMany);
  // One file under ever new names is too many files too: each name would be judged.
  std::string renamed;
  // Twenty ATTACH lines carry the same data under the names a0 to a19.
  for (int i = 0; i < 20; ++i) renamed += "ATTACH;VALUE=BINARY;FILENAME=a" + std::to_string(i) + ":QQ==\r\n";
  // With room for 2, one file comes back but tooMany is still set. With room for 3, that one file
  // carries the first name plus 19 other names and tooMany is clear.
  EXPECT_EQ(CalendarFiles(Event(renamed), "", 2, tooMany).size(), 1u);
  EXPECT_TRUE(tooMany);
  EXPECT_EQ(CalendarFiles(Event(renamed), "", 3, tooMany).front().OtherNames.size(), 19u);
  EXPECT_FALSE(tooMany);
}

TEST(CalendarFiles, CalendarPartsAndTheFilesInside) {
  // A calendar part is recognized by its type, by a later Content-Type line, or by an .ICS or .vcs
  // name in either letter case and in either header.
  for (const char* header : {"Content-Type: text/calendar; method=REQUEST", "Content-Type: application/ics",
                             "Content-Type: text/plain\r\nContent-Type: text/x-vcalendar",
                             "Content-Type: application/octet-stream; name=\"INVITE.ICS\"",
                             "Content-Disposition: attachment; filename=\"a.vcs\""}) {
    SCOPED_TRACE(header);
    EXPECT_TRUE(IsCalendarPart(*MailFromText(std::string(header) + "\r\n\r\nx\r\n")));
  }
  // A name that merely contains "ics" is not enough.
  EXPECT_FALSE(IsCalendarPart(*MailFromText("Content-Type: text/plain; name=\"ics.txt\"\r\n\r\nx\r\n")));
  // By its content, whatever its type says, however much white space comes first.
  EXPECT_TRUE(IsCalendarPart(*MailFromText("Content-Type: application/octet-stream\r\n\r\n \r\nbegin:vcalendar\r\n")));
  // The content test skips 5000 line breaks before BEGIN:VCALENDAR. Text before it on the same
  // line makes the part no calendar.
  EXPECT_TRUE(IsCalendarPart(
      *MailFromText("Content-Type: image/gif\r\n\r\n" + std::string(5000, '\n') + "BEGIN:VCALENDAR\r\n")));
  EXPECT_FALSE(IsCalendarPart(
      *MailFromText("Content-Type: text/plain\r\n\r\n" + std::string(5000, '\n') + "Hello, BEGIN:VCALENDAR\r\n")));

  // A calendar in UTF-16 is read converted; one inside a TNEF stream, by its name, is opened there.
  std::string utf16;
  // UTF-16LE for ASCII text: each byte is followed by a NUL.
  for (const char c : Event("ATTACH;VALUE=BINARY;FILENAME=evil.exe:" + Exe64 + "\r\n")) utf16 += std::string{c, '\0'};
  auto wide =
      MailFromText("Content-Type: text/calendar; charset=utf-16le\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                   Base64Encode(utf16, 76) + "\r\n");
  TInnerFiles inner = InnerFiles(*wide);
  ASSERT_EQ(inner.Files.size(), 1u);
  EXPECT_EQ(inner.Files[0].Name, "evil.exe");
  EXPECT_EQ(inner.Files[0].Data, Exe);

  const std::string ics = Event("ATTACH;VALUE=BINARY;FILENAME=evil.exe:" + Exe64 + "\r\n");
  // The .ics travels as a file inside a TNEF stream. The calendar is reported first and its inline
  // file second, at depth 2 and of kind iCalendar.
  auto tnef = MailFromText("Content-Type: application/ms-tnef\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
                           Base64Encode(tneftest::TTnefWriter().File("invite.ics", ics).Str(), 76) + "\r\n");
  inner = InnerFiles(*tnef);
  ASSERT_EQ(inner.Files.size(), 2u);
  EXPECT_EQ(inner.Files[0].Name, "invite.ics");
  EXPECT_EQ(inner.Files[1].Name, "evil.exe");
  EXPECT_EQ(inner.Files[1].Depth, 2);
  EXPECT_EQ(inner.Files[1].Kind, "iCalendar");
}

}  // namespace
