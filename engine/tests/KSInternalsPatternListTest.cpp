// The pattern-list file: how its lines fall into the five lists, the usable form of a list, and the writer.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KSClock.h"
#include "KSInternals.h"
#include "KSStringsAdapters.h"
#include "KSTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Puts a '|' between entries, so an empty list and a list holding one empty entry both give "".
std::string Joined(IStringList* list) {
  std::string text;
  for (int32_t i = 0; i < list->GetCount(); ++i) text += (i ? "|" : "") + list->GetStrings(i);
  return text;
}

// Adds the lines in the given order, blank ones included, so tests can feed blanks and leading
// spaces to the parser.
TRef<IStringList> Lines(const std::vector<std::string>& lines) {
  TRef<IStringList> list = NewStringListAdatper();
  for (const auto& line : lines) list->Add(line);
  return list;
}

// Invalid attachments, virus, no virus, suspicious, no suspicious.
std::vector<std::string> Lists(TClfFile& clf) {
  // The order here is the order of every Expected vector in ParseCases and of the lists compared
  // in the round-trip test.
  return {Joined(clf.InvalidAttachments.Get()), Joined(clf.VirusSubjects.Get()), Joined(clf.NoVirusSubjects.Get()),
          Joined(clf.SuspiciousSubjects.Get()), Joined(clf.NoSuspiciousSubjects.Get())};
}

// FileTime is what the marker line should leave in TClfFile::FileTime, "" when no marker is
// recognised; Expected holds the five joined lists in the order Lists gives them.
struct TParseCase {
  const char* What;
  std::vector<std::string> Input;
  std::string FileTime;
  std::vector<std::string> Expected;
};

// In the last case the blank right after the first header is dropped, the two blanks after "// c"
// become one, and the blank before the next header is dropped, which gives "// c||v".
const TParseCase ParseCases[] = {
    {"file-time marker in any case, blanks after the date trimmed",
     {"// filetime: 2024-01-02   ", "[virus subjects]  ", "*loveletter*"},
     "2024-01-02",
     {"", "*loveletter*", "", "", ""}},
    {"no blank after the slashes: a comment entry, not the file time",
     {"//FileTime: 2024-01-02", "a.exe"},
     "",
     {"//FileTime: 2024-01-02|a.exe", "", "", "", ""}},
    {"lines before any header and a file without headers",
     {"*.scr=screen saver", "  *.pif"},
     "",
     {"*.scr=screen saver|  *.pif", "", "", "", ""}},
    {"the warning names fill the suspicious lists",
     {"[Warning Subjects]", "w", "[No Warning Subjects]", "nw", "[Suspicious Subjects]", "s"},
     "",
     {"", "", "", "w|s", "nw"}},
    {"a header with a blank before its bracket is an entry",
     {"[Virus Subjects]", "v", " [No Virus Subjects]", "n"},
     "",
     {"", "v| [No Virus Subjects]|n", "", "", ""}},
    {"a header without its closing bracket loses its last letter and drops its lines",
     {"[No Virus Subjects", "n", "[Virus Subjects]", "v"},
     "",
     {"", "v", "", "", ""}},
    {"blanks inside the brackets name no list",
     {"[ Virus Subjects ]", "v", "[No Virus Subjects]", "n"},
     "",
     {"", "", "n", "", ""}},
    {"an unknown header drops its lines; a repeated header adds to its list",
     {"[Virus Subjects]", "a", "[Other]", "dropped", "[VIRUS SUBJECTS]", "b"},
     "",
     {"", "a|b", "", "", ""}},
    {"one blank line kept behind a comment, none right after a header",
     {"[Virus Subjects]", "", "// c", "", "", "v", "", "[No Virus Subjects]", "// d", "[Suspicious Subjects]", "", "s"},
     "",
     {"", "// c||v", "// d", "s", ""}},
};

TEST(ClfFileTest, LinesFallIntoTheirLists) {
  for (const auto& c : ParseCases) {
    SCOPED_TRACE(c.What);
    // A fresh TClfFile for each case, so no list or file time carries over from an earlier case.
    TClfFile clf(nullptr);
    clf.LoadFromStrings(Lines(c.Input).Get());
    EXPECT_EQ(clf.FileTime, c.FileTime);
    EXPECT_EQ(Lists(clf), c.Expected);
  }
}

TEST(ClfFileTest, EachParseStartsAfreshAndKeepsAnUnmarkedFileTime) {
  TClfFile clf(nullptr);
  clf.LoadFromStrings(Lines({"// FileTime: 2020-05-06", "[Virus Subjects]", "a"}).Get());
  // This input has no marker, yet the earlier file time stays while the lists are rebuilt; only
  // the empty input below clears the file time as well.
  clf.LoadFromStrings(Lines({"[Virus Subjects]", "b"}).Get());
  EXPECT_EQ(clf.FileTime, "2020-05-06");
  EXPECT_EQ(Joined(clf.VirusSubjects.Get()), "b");
  clf.LoadFromStrings(Lines({}).Get());
  EXPECT_EQ(clf.FileTime, "");
  EXPECT_EQ(Joined(clf.VirusSubjects.Get()), "");
}

// Entries that are empty, all blanks, or begin with "//" after leading blanks are dropped; the
// other entries keep their blanks.
TEST(ClfFileTest, NormalListDropsBlankAndCommentEntriesOnly) {
  TClfFile clf(nullptr);
  TRef<IStringList> list = Lines({"  a", "// c", "", "   ", "  // d", "b "});
  TRef<IStringList> normal = clf.NormalList(list.Get());
  EXPECT_EQ(Joined(normal.Get()), "  a|b ");
  EXPECT_EQ(list->GetCount(), 6) << "the given list stays as it was";
}

class ClfFileFilesTest : public kstest::TScratchTest {
 protected:
  // Undoes the clock fixed by the save test, so later tests see the real time again.
  void TearDown() override { ksrtl::ClearFixedTime(); }
};

// The file time and list loaded first must be gone after loading a file that does not exist, while
// FileName still records the path asked for.
TEST_F(ClfFileFilesTest, AMissingFileGivesEmptyLists) {
  TClfFile clf(nullptr);
  clf.LoadFromStrings(Lines({"// FileTime: x", "a"}).Get());
  const std::string name = (Dir / "VarnoKestrane.clf").string();
  clf.Load(name);
  EXPECT_EQ(clf.FileName, name);
  EXPECT_EQ(clf.FileTime, "");
  EXPECT_EQ(Lists(clf), std::vector<std::string>(5, ""));
}

TEST_F(ClfFileFilesTest, SaveWritesEverySectionAndReadsBackTheSameLists) {
  // A fixed clock, so Save stamps the known date 2024-03-09 into the marker.
  ksrtl::SetFixedTime(ksrtl::DateTimeToUnix(ksrtl::EncodeDate(2024, 3, 9) + ksrtl::EncodeTime(12, 0, 0, 0)));
  TClfFile clf(nullptr);
  clf.LoadFromStrings(
      Lines({"*.scr=\"screen saver\"", "// comment", "", "[No Warning Subjects]", "ok*", "[Virus Subjects]", "*love*"})
          .Get());
  const std::string name = (Dir / "out.clf").string();
  clf.Save(name);
  EXPECT_EQ(clf.FileTime, "2024-03-09");
  // Sections come in a fixed order, each closed by a blank line, with CRLF endings. The lines read
  // under the warning header are written under the suspicious header. The comment and blank entry
  // of the first list are kept as they were read.
  EXPECT_EQ(kstest::ReadFile(name),
            "// FileTime: 2024-03-09\r\n\r\n"
            "[Invalid Attachments]\r\n*.scr=\"screen saver\"\r\n// comment\r\n\r\n\r\n"
            "[Suspicious Subjects]\r\n\r\n"
            "[No Suspicious Subjects]\r\nok*\r\n\r\n"
            "[Virus Subjects]\r\n*love*\r\n\r\n"
            "[No Virus Subjects]\r\n\r\n");

  // A second object read from the written file must give the same five lists, the kept blank entry
  // included.
  TClfFile again(nullptr);
  again.Load(name);
  EXPECT_EQ(again.FileTime, "2024-03-09");
  EXPECT_EQ(Lists(again), Lists(clf));
}

}  // namespace
