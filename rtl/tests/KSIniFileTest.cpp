/*
 * Tests TMemIniFile, an INI file kept in memory. Golden pairs under KS_TEST_DATA/ini check how
 * text is loaded and then rendered. The other tests check lookups, writes, number and boolean
 * parsing, and writing back to disk. Section and key names match regardless of case, bytes above
 * ASCII included, but the caller's names are never trimmed. UpdateFile writes CRLF text in place
 * of the old file, keeping its mode. It writes nothing when there is no change of its own since it
 * last loaded or wrote, so another writer's change is not undone.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KSIniFile.h"
#include "KSTestSupport.h"

using ksrtl::TMemIniFile;
using ksrtl::TStringList;
using kstest::ReadFile;

namespace {

using TItems = std::vector<std::string>;

// Copies the list's lines in order into a vector, so whole lists can be compared.
TItems Items(const TStringList& list) { return {list.begin(), list.end()}; }

TItems Sections(const TMemIniFile& ini) {
  TStringList list;
  ini.ReadSections(list);
  return Items(list);
}

TItems SectionLines(const TMemIniFile& ini, const std::string& section) {
  TStringList list;
  ini.ReadSectionValues(section, list);
  return Items(list);
}

class KSIniFileDisk : public testing::Test {
 protected:
  kstest::TScratchDir Scratch;
  // The trailing slash lets file names be appended by plain concatenation.
  std::string Dir = Scratch.Path().string() + "/";
};

std::string Golden(const std::string& name) { return std::string(KS_TEST_DATA) + "/ini/" + name; }

}  // namespace

// Each input is read by the loading rules and rendered as it would be written; the rendering parses
// back to itself.
TEST(KSIniFileGolden, LoadingRulesGiveTheExpectedText) {
  // Each name stands for a pair of files: the input .ini and its expected rendering.
  for (const char* name : {"blanks", "duplicates", "structure", "lineends", "bytes"}) {
    TMemIniFile ini(Golden(std::string(name) + ".ini"));
    const std::string text = ini.GetText();
    EXPECT_EQ(text, ReadFile(Golden(std::string(name) + ".expected"))) << name;
    // Starts empty with no file name; parsing the rendering and rendering again must give the same
    // text, so the rendering is stable.
    TMemIniFile again("");
    again.SetText(text);
    EXPECT_EQ(again.GetText(), text) << name;
  }
}

TEST(KSIniFileGolden, ReadsIgnoreBlanksAroundNamesAndValues) {
  TMemIniFile ini(Golden("blanks.ini"));
  EXPECT_EQ(Sections(ini), (TItems{"Common"}));
  EXPECT_EQ(ini.ReadString("common", "KEY", "?"), "value");
  EXPECT_EQ(ini.ReadString("Common", "Tab", "?"), "x");
  EXPECT_EQ(ini.ReadString("Common", "K2", "?"), "");
  EXPECT_EQ(ini.ReadString(" Common ", "Key", "?"), "?");  // callers' names are taken as given
}

TEST(KSIniFileGolden, DuplicatesMergeAndTheFirstKeyCounts) {
  TMemIniFile ini(Golden("duplicates.ini"));
  EXPECT_EQ(Sections(ini), (TItems{"A", "B"}));
  EXPECT_EQ(ini.ReadString("a", "k", "?"), "1");
  // Of the duplicate k lines, only the first one's value is read.
  EXPECT_EQ(ini.ReadString("A", "j", "?"), "4");
  ini.WriteString("A", "K", "9");
  // WriteString replaces only the first matching line, taking the caller's spelling K, and leaves
  // the later duplicates as they were.
  EXPECT_EQ(SectionLines(ini, "A"), (TItems{"K=9", "k=2", "k=3", "j=4"}));
  ini.DeleteKey("A", "k");
  // With the first line gone, the next duplicate, k=2, becomes the one read.
  EXPECT_EQ(ini.ReadString("A", "k", "?"), "2");
}

TEST(KSIniFileGolden, StructureLinesWithoutKeysAndEmptySections) {
  TMemIniFile ini(Golden("structure.ini"));
  // The empty name is a real section, and Empty is listed even though it holds no lines.
  EXPECT_EQ(Sections(ini), (TItems{"S", "", "Empty"}));
  // Lines such as [x]y and [ are not taken as headers and stay ordinary lines of S, as do lines
  // without =.
  EXPECT_EQ(SectionLines(ini, "s"), (TItems{"noequals", "[x]y", "[", "Action=a=b", "=nokey"}));
  // Only the first = splits key from value.
  EXPECT_EQ(ini.ReadString("S", "Action", ""), "a=b");
  EXPECT_EQ(ini.ReadString("S", "", ""), "nokey");
  // A line without = holds no key, so reads fall back to the default.
  EXPECT_FALSE(ini.ValueExists("S", "noequals"));
  EXPECT_EQ(ini.ReadString("S", "noequals", "def"), "def");
  EXPECT_EQ(ini.ReadString("S", "before", "def"), "def");
  EXPECT_TRUE(ini.SectionExists(""));
  EXPECT_FALSE(ini.SectionExists("Empty"));  // a section without lines counts as missing
  EXPECT_FALSE(ini.SectionExists("Missing"));
}

TEST(KSIniFileGolden, BytesAboveAsciiFoldAndNulIsAnOrdinaryByte) {
  TMemIniFile ini(Golden("bytes.ini"));
  // Names spelled in another case, both above and within ASCII, find the same section and key.
  EXPECT_EQ(ini.ReadString("\xE4RGER", "\xC4", "?"), "\xFF");
  // The key and value hold a NUL, so they are built with explicit lengths.
  EXPECT_EQ(ini.ReadString("\xC4rger", std::string("NUL\0KEY", 7), "?"), std::string("v\0x", 3));
}

TEST(KSIniFile, WritesReplaceTheFirstLineOrAppend) {
  TMemIniFile ini("");
  ini.SetText("[Logging]\r\nlogmode=1\r\nOther=x\r\n[Tail]\r\n");
  ini.WriteInteger("Logging", "LogMode", 4);  // the caller's spelling of the key; the header keeps its own
  ini.WriteBool("LOGGING", "New", true);      // a new key at the end of its section
  ini.WriteBool("Fresh", "Off", false);       // a new section at the end of the file
  // Lines end in CRLF and each section is followed by one blank line.
  EXPECT_EQ(ini.GetText(), "[Logging]\r\nLogMode=4\r\nOther=x\r\nNew=1\r\n\r\n[Tail]\r\n\r\n[Fresh]\r\nOff=0\r\n\r\n");
  ini.EraseSection("logging");
  // Erasing a section that is not there changes nothing.
  ini.EraseSection("missing");
  EXPECT_EQ(Sections(ini), (TItems{"Tail", "Fresh"}));
  ini.Clear();
  EXPECT_EQ(ini.GetText(), "");
}

TEST(KSIniFile, IntegersAreDecimalAndBooleansAnyNonZero) {
  struct Case {
    const char* text;
    int32_t value;  // 77 is the default
  } cases[] = {{"12", 12},
               {"-12", -12},
               {"+5", 5},
               {"007", 7},
               {"2147483647", 2147483647},
               {"-2147483648", -2147483647 - 1},
               {"2147483648", 77},
               {"0x10", 77},
               {"$10", 77},
               {"1.5", 77},
               {"", 77},
               {"-", 77},
               {"1 2", 77},
               {"99999999999999999999", 77}};
  // A fresh object per case, so no earlier write leaks into the next.
  for (const auto& c : cases) {
    TMemIniFile ini("");
    ini.WriteString("S", "I", c.text);
    EXPECT_EQ(ini.ReadInteger("S", "I", 77), c.value) << c.text;
  }
  TMemIniFile ini("");
  ini.SetText("[S]\r\nzero=0\r\nneg=-3\r\nword=yes\r\n");
  EXPECT_FALSE(ini.ReadBool("S", "zero", true));
  EXPECT_TRUE(ini.ReadBool("S", "neg", false));
  EXPECT_TRUE(ini.ReadBool("S", "word", true));
  // A value that is not a number gives back whatever default is passed.
  EXPECT_FALSE(ini.ReadBool("S", "word", false));
  EXPECT_TRUE(ini.ReadBool("S", "missing", true));
}

TEST_F(KSIniFileDisk, MissingFileIsEmptyUnreadableOneRaises) {
  TMemIniFile missing(Dir + "missing.ini");
  EXPECT_EQ(missing.GetText(), "");
  TMemIniFile beneathAFile(Dir + "missing.ini/x.ini");
  // A path below a missing folder also loads as empty instead of throwing.
  EXPECT_EQ(beneathAFile.GetText(), "");
  std::filesystem::create_directory(Dir + "folder.ini");
  // A folder exists but cannot be read as a file, so loading throws.
  EXPECT_THROW(TMemIniFile(Dir + "folder.ini"), Exception);
}

TEST_F(KSIniFileDisk, UpdateFileWritesCrLfInPlaceOfTheOldFileKeepingItsMode) {
  const std::string path = Dir + "a.ini";
  // The file is written with LF line ends; the rewrite below must come out in CRLF.
  kstest::WriteFile(path, "[S]\nk=1\n");
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  TMemIniFile ini(path);
  ini.WriteString("S", "k", "2");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=2\r\n\r\n");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ini.WriteString("S", "k", "3");
  // Reload drops the unsaved k=3 and reads the file again.
  ini.Reload();
  EXPECT_EQ(ini.ReadString("S", "k", ""), "2");
  // The folder none is missing, so the file cannot be created.
  EXPECT_THROW(TMemIniFile(Dir + "none/x.ini").UpdateFile(), EFCreateError);
  // With no file name there is nothing to write to.
  EXPECT_THROW(TMemIniFile("").UpdateFile(), Exception);
}

// A rewrite that changes nothing of its own leaves the file alone, bytes, time and all, and so cannot
// put back what another writer replaced meanwhile; a real change is still written.
TEST_F(KSIniFileDisk, UpdateFileWithoutChangesLeavesTheFileAlone) {
  const std::string path = Dir + "a.ini";
  kstest::WriteFile(path, "[S]\r\nk=1\r\n\r\n");
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  // The times are set to a fixed past value, so any rewrite would show as a changed modification
  // time.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), old, 0), 0);
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);

  TMemIniFile ini(path);
  // k already holds 1, so this write changes nothing.
  ini.WriteString("S", "k", "1");
  ini.UpdateFile();
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // The same inode and time show the file was neither replaced nor touched.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);

  kstest::WriteFile(path, "[S]\r\nk=9\r\n\r\n");
  // Another writer changed k to 9, and with nothing of its own to write, UpdateFile leaves that
  // change alone.
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=9\r\n\r\n");

  ini.WriteString("S", "k", "2");
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=2\r\n\r\n");
  // What it wrote is now what the file holds for it.
  kstest::WriteFile(path, "[S]\r\nk=7\r\n\r\n");
  // With nothing changed since its own write, the outside change to 7 is kept.
  ini.UpdateFile();
  EXPECT_EQ(ReadFile(path), "[S]\r\nk=7\r\n\r\n");
}
