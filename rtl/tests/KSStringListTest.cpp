/*
 * Exercises TStringList through its public calls: splitting and joining text, name=value lookups,
 * bounds errors, change events, copying between lists, and saving and loading files. Each TEST
 * builds fresh lists, so no state carries from one case to the next. The file tests use a fixture
 * whose scratch directory gives every test its own folder. Items turns a list into a vector so
 * that whole contents compare in a single expectation.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "KSStringList.h"
#include "KSTestSupport.h"

using ksrtl::TStringList;

namespace {

// Copies the strings through the list's begin/end iterators, so an expectation compares the whole
// contents in order and gtest prints both sides on a mismatch.
std::vector<std::string> Items(const TStringList& list) { return {list.begin(), list.end()}; }

// Every test gets a fresh scratch directory, and Dir ends in a slash so that file names can be
// appended to it directly.
class KSStringListFiles : public testing::Test {
 protected:
  kstest::TScratchDir Scratch;
  // Members initialize in declaration order, so Scratch already exists here; declaring Dir before
  // it would read the path of an unconstructed directory.
  std::string Dir = Scratch.Path().string() + "/";
};

}  // namespace

TEST(KSStringList, TextSplitsAtEveryLineBreakAndJoinsWithCrLf) {
  // \n, \r and \r\n each end one line, and a break at the very end adds no empty item: "a\r\r\nb"
  // gives "a", then "" ended by \r\n, then "b". NUL and high bytes pass through untouched, which
  // is why the last case gives the literal its length of 7.
  struct Case {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"\r\n", {""}},
      {"a\nb\rc\r\nd", {"a", "b", "c", "d"}},
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {std::string("x\0y\r\n\xE4\xFF", 7), {std::string("x\0y", 3), "\xE4\xFF"}},
  };
  for (const auto& c : cases) {
    TStringList list;
    list.SetText(c.text);
    // PrintToString escapes the input, so a failing case with NUL or CR bytes stays readable.
    EXPECT_EQ(Items(list), c.items) << testing::PrintToString(c.text);
  }
  TStringList list;
  list.SetText("a\nb");
  // GetText ends every item with CR LF, the last one included, so two items come back as two
  // terminated lines.
  EXPECT_EQ(list.GetText(), "a\r\nb\r\n");
}

TEST(KSStringList, NamesAndValuesIgnoreCase) {
  TStringList list;
  list.SetText("plain\n=empty name\nK\xC4y=a=b\nkey=second\nKEY=third");
  // The lookup ignores case for the high bytes too: "k\xE4Y" finds item 2, which is written with
  // \xC4.
  EXPECT_EQ(list.IndexOfName("k\xE4Y"), 2);
  EXPECT_EQ(list.GetValues("K\xE4Y"), "a=b");  // the value is everything after the first "="
  EXPECT_EQ(list.IndexOfName("plain"), -1);    // a string without "=" has no name
  // Item 1 starts with "=", so its name is empty and an empty name finds it.
  EXPECT_EQ(list.IndexOfName(""), 1);
  EXPECT_EQ(list.GetNames(0), "");
  EXPECT_EQ(list.GetNames(2), "K\xC4y");
  EXPECT_EQ(list.GetValueFromIndex(3), "second");
  EXPECT_EQ(list.GetValues("key"), "second");  // the first of duplicates
  EXPECT_EQ(list.GetValues("missing"), "");
  EXPECT_EQ(list.IndexOf("PLAIN"), 0);
  EXPECT_EQ(list.IndexOf("plai"), -1);

  list.SetValues("KEY", "new");  // replaces the first entry of that name, in the caller's spelling
  EXPECT_EQ(list.GetStrings(3), "KEY=new");
  list.SetValues("added", "1");
  EXPECT_EQ(list.GetStrings(list.GetCount() - 1), "added=1");
  // An empty value deletes the first entry of that name (item 3, "KEY=new"), so "KEY=third" moves
  // up from 4 to 3.
  list.SetValues("Key", "");
  EXPECT_EQ(list.GetStrings(3), "KEY=third");
  const int32_t count = list.GetCount();
  // An empty value for a name that is not present neither adds nor removes anything.
  list.SetValues("absent", "");
  EXPECT_EQ(list.GetCount(), count);
}

TEST(KSStringList, IndexErrorsRaiseListErrorWithTheRunTimeText) {
  TStringList list;
  list.Add("a");
  list.Insert(1, "b");  // inserting at the end is allowed
  try {
    // Index 2 equals the count, one past the last item, and the message carries the offending
    // index.
    list.GetStrings(2);
    FAIL();
  } catch (const EListError& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (2)");
    EXPECT_STREQ(e.ClassName(), "EListError");
  }
  // For reads, writes and deletes, every index below 0 or at the count or above is refused; Insert
  // refuses only indexes above the count.
  EXPECT_THROW(list.GetStrings(-1), EListError);
  EXPECT_THROW(list.SetStrings(2, "x"), EListError);
  EXPECT_THROW(list.Insert(3, "x"), EListError);
  EXPECT_THROW(list.Delete(2), EListError);
  EXPECT_THROW(list.GetNames(5), EListError);
  // The failed calls left the list as it was.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
}

TEST(KSStringList, ChangeEventFiresOncePerChangeOrBracket) {
  TStringList list;
  int changes = 0;
  list.SetOnChange([&] { ++changes; });
  list.Add("a");
  list.SetStrings(0, "b");
  list.Insert(0, "c");
  list.Delete(0);
  // Each of the four single edits fires exactly once.
  EXPECT_EQ(changes, 4);
  list.Clear();
  list.Clear();  // nothing to clear: no event
  EXPECT_EQ(changes, 5);
  // SetText replaces all items with one event, not one per line.
  list.SetText("x\ny\nz");
  EXPECT_EQ(changes, 6);
  // Brackets nest by depth: events are held until the outer EndUpdate, which then fires once for
  // everything done inside.
  list.BeginUpdate();
  list.BeginUpdate();
  list.Add("1");
  list.Add("2");
  list.EndUpdate();
  EXPECT_EQ(changes, 6);
  list.EndUpdate();
  EXPECT_EQ(changes, 7);
}

TEST(KSStringList, AssignAndAddStringsWorkOnTheListItself) {
  TStringList list, other;
  list.SetText("a\nb");
  // Assigning a list to itself keeps its contents.
  list.Assign(list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b"}));
  // Appending a list to itself adds a copy of the two items present at the start, giving four.
  list.AddStrings(list);
  EXPECT_EQ(Items(list), (std::vector<std::string>{"a", "b", "a", "b"}));
  other.Add("line\r\nbreak");
  list.Assign(other);  // strings are copied as they are, not through the text
  EXPECT_EQ(Items(list), (std::vector<std::string>{"line\r\nbreak"}));
}

TEST(KSStringList, AssignFromATakenListMovesItsStrings) {
  TStringList list, taken;
  int changes = 0, takenChanges = 0;
  list.SetOnChange([&] { ++changes; });
  taken.SetOnChange([&] { ++takenChanges; });
  list.SetText("old");
  taken.Add("line\r\nbreak");
  taken.Add(std::string(100, 'x'));
  // The counters restart here so that only the events of the assignment count.
  changes = takenChanges = 0;
  list.Assign(std::move(taken));
  EXPECT_EQ(Items(list), (std::vector<std::string>{"line\r\nbreak", std::string(100, 'x')}));
  // The target fires one event; the emptied source fires none, even though it lost its items.
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(taken.GetCount(), 0);
  EXPECT_EQ(takenChanges, 0);
  // Moving a list into itself keeps its two items.
  list.Assign(std::move(list));
  EXPECT_EQ(list.GetCount(), 2);
  std::string line(50, 'y');
  list.Add(std::move(line));
  EXPECT_EQ(list.GetStrings(2), std::string(50, 'y'));
  // Adding a moved string counts as one more change, making two since the restart.
  EXPECT_EQ(changes, 2);
}

TEST_F(KSStringListFiles, SaveWritesCrLfAndLoadReadsItBack) {
  TStringList list;
  list.SetText(std::string("one\ntwo\0x\n\xE4", 11));
  list.SaveToFile(Dir + "list.txt");
  // The 11 input bytes hold two \n breaks and no trailing break. Each \n becomes \r\n (+2) and the
  // last item gains its own \r\n (+2), giving 15 bytes with the NUL kept.
  EXPECT_EQ(kstest::ReadFile(Dir + "list.txt"), std::string("one\r\ntwo\0x\r\n\xE4\r\n", 15));
  TStringList back;
  back.LoadFromFile(Dir + "list.txt");
  // Loading gives the same three items, so the NUL inside the second one survives the round trip.
  EXPECT_EQ(Items(back), Items(list));
}

TEST_F(KSStringListFiles, SaveReplacesTheFileKeepingItsMode) {
  kstest::WriteFile(Dir + "list.txt", "old");
  // A mode other than the default is set first, so the test can tell whether saving keeps the
  // existing permission bits.
  ASSERT_EQ(::chmod((Dir + "list.txt").c_str(), 0640), 0);
  TStringList list;
  list.Add("new");
  list.SaveToFile(Dir + "list.txt");
  EXPECT_EQ(kstest::ReadFile(Dir + "list.txt"), "new\r\n");
  struct stat st {};
  ASSERT_EQ(::stat((Dir + "list.txt").c_str(), &st), 0);
  // 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1);  // no temporary file left
}

TEST_F(KSStringListFiles, FileErrorsRaiseAndLeaveTheListAsItWas) {
  TStringList list;
  list.Add("kept");
  EXPECT_THROW(list.LoadFromFile(Dir + "missing.txt"), EFOpenError);
  // A failed load leaves the earlier contents in place.
  EXPECT_EQ(Items(list), (std::vector<std::string>{"kept"}));
  // A missing parent folder and an empty path both fail at creation with EFCreateError.
  EXPECT_THROW(list.SaveToFile(Dir + "no/such/folder.txt"), EFCreateError);
  EXPECT_THROW(list.SaveToFile(""), EFCreateError);
}
