/*
 * Tests TConfigFile, the ini file object. It reads with section and key names matched regardless
 * of case and with strictly decimal integers. A write marks the file modified only when the stored
 * value changes. The tests also cover rewriting a whole section, deleting and discarding,
 * resolving names against the engine folder, and saves that fail. Each test opens a file in a
 * scratch folder through a TFolderApp. Changes stay in memory until Save, or until the last
 * release when the file is marked, so many checks read the file only after the TRef's block has
 * closed.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSStringsAdapters.h"

namespace {

using TItems = std::vector<std::string>;

// Copies a string list into a vector so that a whole list can be compared with one EXPECT_EQ.
std::vector<std::string> Items(IStringList* list) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < list->GetCount(); ++i) items.push_back(list->GetStrings(i));
  return items;
}

using kstest::TFolderApp;

class KSConfigFile : public testing::Test {
 protected:
  void SetUp() override { App = MakeRef<TFolderApp>(Dir); }
  // The hook captures locals of the test that set it, so it is cleared here to keep it from
  // outliving them.
  void TearDown() override { SetConfigSaveErrorHook(nullptr); }

  TRef<TConfigFile> Open(const std::string& name = "test.ini") { return MakeRef<TConfigFile>(name, App.Get()); }
  std::string Path(const std::string& name = "test.ini") const { return Dir + "/" + name; }
  void Write(const std::string& text, const std::string& name = "test.ini") const {
    kstest::WriteFile(Path(name), text);
  }
  std::string Read(const std::string& name = "test.ini") const { return kstest::ReadFile(Path(name)); }
  // Sets the file's time into the past, so that a rewrite shows.
  void Age(const std::string& name = "test.ini") const {
    // Sets the file's time one hour back, so a rewrite within this test is certain to change the
    // time, whatever the clock's resolution.
    std::filesystem::last_write_time(Path(name), std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
  }
  std::filesystem::file_time_type Time(const std::string& name = "test.ini") const {
    return std::filesystem::last_write_time(Path(name));
  }

  // Scratch is declared before Dir, so it is built first; Dir is initialised from Scratch.Path(),
  // and swapping these two declarations would read a folder that does not exist yet.
  kstest::TScratchDir Scratch;
  std::string Dir = Scratch.Path().string();
  TRef<TFolderApp> App;
};

// The leading comment line serves as a marker: a rewrite drops it, so any text other than this one
// shows the file was written.
const char* const Original = ";comment\r\n[S]\r\nText=Value\r\nNum=04\r\nWord=abc\r\nFlag=5\r\n";

}  // namespace

// Each case writes one value into a fresh copy of Original and compares the modified mark with the
// file after release. For example, WriteInteger 4 over "Num=04" counts as equal because the
// numbers match, and WriteBool true over "Flag=5" counts as equal because 5 reads as true.
// Deleting a key or section that does not exist still counts as a change.
TEST_F(KSConfigFile, WritesMarkTheFileOnlyWhenTheStoredValueChanges) {
  struct Case {
    const char* what;
    std::function<void(IConfigFile&)> write;
    bool modified;
  } cases[] = {
      {"equal text", [](IConfigFile& f) { f.WriteString("s", "TEXT", "Value"); }, false},
      {"text differing in case", [](IConfigFile& f) { f.WriteString("S", "Text", "value"); }, true},
      {"integer equal by value", [](IConfigFile& f) { f.WriteInteger("S", "Num", 4); }, false},
      {"0 over a non-number", [](IConfigFile& f) { f.WriteInteger("S", "Word", 0); }, false},
      {"0 to a missing key", [](IConfigFile& f) { f.WriteInteger("S", "Missing", 0); }, true},
      {"true over 5", [](IConfigFile& f) { f.WriteBool("S", "Flag", true); }, false},
      {"false over 5", [](IConfigFile& f) { f.WriteBool("S", "Flag", false); }, true},
      {"false over a non-number", [](IConfigFile& f) { f.WriteBool("S", "Word", false); }, false},
      {"empty text to a missing section", [](IConfigFile& f) { f.WriteString("New", "K", ""); }, true},
      {"delete a missing key", [](IConfigFile& f) { f.DeleteValue("S", "Missing"); }, true},
      {"delete a missing section", [](IConfigFile& f) { f.DeleteSection("Missing"); }, true},
      {"clear", [](IConfigFile& f) { f.Clear(); }, true},
  };
  for (const auto& c : cases) {
    Write(Original);
    Age();
    const auto before = Time();
    {
      TRef<TConfigFile> file = Open();
      c.write(*file);
      EXPECT_EQ(file->GetModified(), c.modified) << c.what;
    }
    if (c.modified) {
      EXPECT_NE(Read(), Original) << c.what;  // rewritten: the comment is gone
    } else {
      EXPECT_EQ(Read(), Original) << c.what;
      // The unchanged time shows that the release wrote nothing at all, not even the same bytes.
      EXPECT_EQ(Time(), before) << c.what;
    }
  }
}

// Writes equal by value still replace the stored text: "Word=abc" becomes "Word=0" and the key
// name takes the new case "num". The mark stays clear, so these edits reach the disk only when
// another change causes a save.
TEST_F(KSConfigFile, AWriteThatLeavesTheMarkClearStillChangesTheText) {
  Write(Original);
  TRef<TConfigFile> file = Open();
  file->WriteInteger("S", "Word", 0);
  file->WriteInteger("s", "num", 4);
  EXPECT_EQ(file->ReadString("S", "Word", "?"), "0");
  TRef<IStringList> lines(file->ReadSection("S"));
  EXPECT_EQ(Items(lines.Get()), (TItems{"Text=Value", "num=4", "Word=0", "Flag=5"}));
  EXPECT_FALSE(file->GetModified());
  file->WriteString("S", "Text", "Other");
  file->Save();
  // The saved text ends each section with an empty line and has lost the ";comment" line of
  // Original.
  EXPECT_EQ(Read(), "[S]\r\nText=Other\r\nnum=4\r\nWord=0\r\nFlag=5\r\n\r\n");
  EXPECT_FALSE(file->GetModified());
}

TEST_F(KSConfigFile, ReadsFollowTheIniRules) {
  Write("[Common]\r\nEmpty=\r\nNum= -12 \r\nBad=12x\r\nBig=2147483648\r\nHex=0x10\r\nnoequals\r\n");
  // Detach hands the reference over to a TRef of the interface type, so the reads below go through
  // IConfigFile.
  TRef<IConfigFile> file(Open().Detach());
  EXPECT_EQ(file->ReadString("COMMON", "empty", "def"), "");  // present but empty is not the default
  EXPECT_EQ(file->ReadString("Common", "Missing", "def"), "def");
  // The value " -12 " has spaces around it and still reads as -12. "12x", 2147483648 (one above
  // the int32 maximum) and "0x10" each fall back to the default 7.
  EXPECT_EQ(file->ReadInteger("Common", "Num", 0), -12);
  EXPECT_EQ(file->ReadInteger("Common", "Bad", 7), 7);
  EXPECT_EQ(file->ReadInteger("Common", "Big", 7), 7);
  EXPECT_EQ(file->ReadInteger("Common", "Hex", 7), 7);  // decimal only
  EXPECT_TRUE(file->ReadBool("Common", "Num", false));
  // "12x" is not a number, so ReadBool returns its default; the test passes true here so that the
  // result can be told apart from a false reading.
  EXPECT_TRUE(file->ReadBool("Common", "Bad", true));
  EXPECT_FALSE(file->ReadBool("Common", "Empty", false));
  EXPECT_TRUE(file->ValueExists("common", "EMPTY"));
  EXPECT_FALSE(file->ValueExists("Common", "noequals"));
  TRef<IStringList> lines(file->ReadSection("Common"));
  // Six lines: the five keyed lines plus "noequals". A line without '=' is listed by ReadSection
  // but is not a value for ValueExists.
  EXPECT_EQ(lines->GetCount(), 6);
  EXPECT_EQ(lines->GetStrings(5), "noequals");
  EXPECT_EQ(TRef<IStringList>(file->ReadSection("Missing"))->GetCount(), 0);
}

// WriteSection matches [A] regardless of case, then puts the section at the end under the name
// given. Its entries are then parsed again as file text, so the "[Other]" entry starts a new
// section and the ";comment" entry is dropped.
TEST_F(KSConfigFile, WriteSectionMovesItToTheEndAndReparses) {
  Write("[A]\r\nx=1\r\n[B]\r\ny=2\r\n");
  TRef<TConfigFile> file = Open();
  TRef<IStringList> entries = NewStringListAdatper();
  for (const char* s : {"word", "", ";comment", "[Other]", "last"}) entries->Add(s);
  file->WriteSection("a", entries.Get());
  EXPECT_TRUE(file->GetModified());
  TRef<IStringList> lines(file->GetLines());
  EXPECT_EQ(Items(lines.Get()), (TItems{"[B]", "y=2", "", "[a]", "word", "", "[Other]", "last", ""}));

  // An empty WriteSection leaves a name that ReadSections lists and Save writes as "[Bare]", while
  // SectionExists reports false for it.
  file->WriteSection("Bare", TRef<IStringList>(NewStringListAdatper()).Get());
  EXPECT_FALSE(file->SectionExists("Bare"));
  EXPECT_TRUE(file->SectionExists("other"));
  TRef<IStringList> sections(file->ReadSections());
  EXPECT_EQ(Items(sections.Get()), (TItems{"B", "a", "Other", "Bare"}));
  EXPECT_THROW(file->WriteSection("B", nullptr), Exception);
  EXPECT_THROW(file->SetLines(nullptr), Exception);
  file->Save();
  EXPECT_EQ(Read(), "[B]\r\ny=2\r\n\r\n[a]\r\nword\r\n\r\n[Other]\r\nlast\r\n\r\n[Bare]\r\n\r\n");
}

// DeleteFile removes the file and clears the mark, so the change made before it is not written at
// release. A write after DeleteFile creates the file again at release.
TEST_F(KSConfigFile, DeleteFileDiscardChangesAndSetLines) {
  Write(Original);
  {
    TRef<TConfigFile> file = Open();
    file->WriteString("S", "Text", "changed");
    file->DeleteFile();
    EXPECT_FALSE(file->GetModified());
  }
  EXPECT_FALSE(std::filesystem::exists(Path()));
  {
    TRef<TConfigFile> file = Open();
    file->DeleteFile();
    file->WriteString("S", "K", "v");
  }
  EXPECT_EQ(Read(), "[S]\r\nK=v\r\n\r\n");
  {
    TRef<TConfigFile> file = Open();
    file->WriteString("S", "K", "other");
    file->DeleteSection("S");
    // DiscardChanges goes back to the file's text on disk: K is "v" again, and since the mark is
    // clear, the release leaves the file as it was.
    file->DiscardChanges();
    EXPECT_FALSE(file->GetModified());
    EXPECT_EQ(file->ReadString("S", "K", ""), "v");
  }
  EXPECT_EQ(Read(), "[S]\r\nK=v\r\n\r\n");
  {
    TRef<TConfigFile> file = Open();
    TRef<IStringList> lines = NewStringListAdatper();
    // SetLines replaces the whole text and marks the file. The line "junk", which stands before
    // any section, does not appear in the text saved at release.
    lines->SetText("junk\r\n[T]\r\na=1\r\nb=2\r\n");
    file->SetLines(lines.Get());
    EXPECT_EQ(file->ReadString("S", "K", "gone"), "gone");
  }
  EXPECT_EQ(Read(), "[T]\r\na=1\r\nb=2\r\n\r\n");
}

// Backslashes become slashes and relative names are joined to Dir; "\x.ini" also counts as
// relative. An absolute POSIX path and a drive-letter path are kept unchanged, and an empty name
// resolves to an empty name.
TEST_F(KSConfigFile, NamesResolveAgainstTheEngineFolder) {
  struct Case {
    std::string name, resolved;
  } cases[] = {
      {"test.ini", Dir + "/test.ini"},  {"sub\\x.ini", Dir + "/sub/x.ini"}, {"\\x.ini", Dir + "/x.ini"},
      {"/etc/abs.ini", "/etc/abs.ini"}, {"C:\\x.ini", "C:\\x.ini"},         {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolveConfigFileName(c.name, Dir), c.resolved) << c.name;
  EXPECT_EQ(Open("sub\\x.ini")->GetFileName(), Dir + "/sub/x.ini");
}

// Save throws straight to its caller without calling the hook. The file stays marked, so the
// release tries again, and that failure goes to the hook, once, with the error's class name and
// the resolved path.
TEST_F(KSConfigFile, AFailedSaveRaisesToSaveButIsOnlyReportedAtTheLastRelease) {
  std::vector<std::string> reports;
  SetConfigSaveErrorHook([&](const std::string& fileName, const std::string& className, const std::string&) {
    reports.push_back(className + " " + fileName);
  });
  {
    TRef<TConfigFile> file = Open("missing\\x.ini");
    file->WriteString("S", "K", "v");
    EXPECT_THROW(file->Save(), EFCreateError);
    EXPECT_TRUE(file->GetModified());
  }
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "EFCreateError " + Dir + "/missing/x.ini");
  SetConfigSaveErrorHook(nullptr);
  {
    TRef<TConfigFile> file = Open("missing\\x.ini");
    file->WriteString("S", "K", "v");
  }  // no hook: swallowed silently
  EXPECT_EQ(reports.size(), 1u);
}

// A file size limit makes the new file's write fail even for a privileged user.
TEST_F(KSConfigFile, AFailedWriteLeavesTheOldFileAsItWas) {
  Write(Original);
  // The old limit and the old SIGXFSZ action are saved so that both can be restored before the
  // last checks. SIGXFSZ is ignored so that going past the limit makes the write fail with an
  // error instead of the signal's default action ending the test process.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  auto* savedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // A limit of 64 bytes: the 200-character value alone is larger than that, so writing the new
  // text must fail. Original was already written before the limit was set.
  small.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<std::string> reports;
  SetConfigSaveErrorHook(
      [&](const std::string&, const std::string& className, const std::string&) { reports.push_back(className); });
  {
    TRef<TConfigFile> file = Open();
    file->WriteString("S", "Text", std::string(200, 'x'));
    EXPECT_THROW(file->Save(), Exception);
    EXPECT_TRUE(file->GetModified());
    // The failed Save did not touch the existing file.
    EXPECT_EQ(Read(), Original);
  }
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedHandler);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_EQ(Read(), Original);
  // Only test.ini is left in the folder, after both the failed Save and the failed save at
  // release.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);  // no temporary file left
}

TEST_F(KSConfigFile, AnUnreadableFileIsAnErrorNotAnEmptyText) {
  // A folder with the ini's name makes the read fail, so the constructor throws instead of giving
  // an empty text.
  std::filesystem::create_directory(Path("folder.ini"));
  EXPECT_THROW(Open("folder.ini"), Exception);
}
