/*
 * These tests check the IStringList adapters over ksrtl::TStringList: splitting and joining on a
 * separator, dropping blank lines, Assign against AddStrings, name and value lookups with index
 * errors, when an owned or borrowed list is destroyed, and independent copies. Each test gets a
 * list from NewStringListAdatper, StringListAdapter or StringListAdapterOwned and reads it back
 * only through the interface. TCountedList counts its own destruction in a caller's int, so a test
 * can see whether an adapter deleted the list it wrapped.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KSStringsAdapters.h"

namespace {

// Reads the items in index order through GetCount and GetStrings only, so every comparison goes
// through the interface and not the wrapped list.
std::vector<std::string> Items(IStringList* list) {
  std::vector<std::string> items;
  for (int32_t i = 0; i < list->GetCount(); ++i) items.push_back(list->GetStrings(i));
  return items;
}

using TItems = std::vector<std::string>;

// A list that reports its own destruction.
class TCountedList : public ksrtl::TStringList {
 public:
  explicit TCountedList(int& destroyed) : FDestroyed(destroyed) {}
  ~TCountedList() override { ++FDestroyed; }

 private:
  // This is a reference, so the caller's int must outlive the list; each destruction adds exactly
  // one.
  int& FDestroyed;
};

}  // namespace

TEST(KSStringsAdapters, SeparateTextSplitsAndJoins) {
  struct Case {
    std::string text, separator;
    TItems items;
  } cases[] = {
      {"a/b/", "/", {"a", "b"}}, {"/a", "/", {"", "a"}},       {"a//b", "/", {"a", "", "b"}}, {"", "/", {}},
      {"/", "/", {""}},          {"a<>b<>", "<>", {"a", "b"}}, {"a/b", "", {"a/b"}},          {"", "", {}},
  };
  // One list serves every case, and "stale" is added before each split, so the expectations show
  // that SetSeparateText replaces the contents. A trailing separator adds no empty item ("a/b/"
  // gives two), but "/" alone gives one empty item; an empty separator keeps the text whole.
  TRef<IStringList> list = NewStringListAdatper();
  for (const auto& c : cases) {
    list->Add("stale");
    list->SetSeparateText(c.text, c.separator);
    EXPECT_EQ(Items(list.Get()), c.items) << c.text << " split at " << c.separator;
  }
  // The empty middle line becomes an empty item, which joins back as the empty field in "a//b".
  list->SetText("a\r\n\r\nb");
  EXPECT_EQ(list->GetSeparateText("/"), "a//b");
  list->Clear();
  EXPECT_EQ(list->GetSeparateText("/"), "");
}

TEST(KSStringsAdapters, EraseEmptyLinesKeepsTheOrderOfTheRest) {
  TRef<IStringList> list = NewStringListAdatper();
  // Items holding only blanks, tabs or a control byte go; " x " keeps its blanks.
  for (const char* s : {" \t ", "foo", "", "\t", "bar", " x ", "\x01"}) list->Add(s);
  list->EraseEmptyLines();
  EXPECT_EQ(Items(list.Get()), (TItems{"foo", "bar", " x "}));
}

TEST(KSStringsAdapters, AssignGoesThroughTheTextAddStringsDoesNot) {
  TRef<IStringList> source = NewStringListAdatper();
  source->Add("one\r\ntwo");
  TRef<IStringList> list = NewStringListAdatper();
  list->Add("old");
  // The one source item holds a CRLF and arrives as two items, so Assign copies through the text.
  // AddStrings copies items unchanged, and adding the list to itself doubles 3 items to 6. A null
  // argument leaves AddStrings with no effect but clears the list under Assign.
  list->Assign(source.Get());
  EXPECT_EQ(Items(list.Get()), (TItems{"one", "two"}));
  list->Assign(list.Get());
  EXPECT_EQ(Items(list.Get()), (TItems{"one", "two"}));
  list->AddStrings(source.Get());
  EXPECT_EQ(Items(list.Get()), (TItems{"one", "two", "one\r\ntwo"}));
  list->AddStrings(list.Get());
  EXPECT_EQ(list->GetCount(), 6);
  list->AddStrings(nullptr);
  EXPECT_EQ(list->GetCount(), 6);
  list->Assign(nullptr);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST(KSStringsAdapters, ValuesAndLookupsFollowTheStringList) {
  TRef<IStringList> list = NewStringListAdatper();
  // Name lookups ignore letter case, and a line without '=' has an empty name. Setting an empty
  // value removes the line.
  list->SetText("Name=x\r\nother\r\n");
  EXPECT_EQ(list->GetValues("NAME"), "x");
  EXPECT_EQ(list->IndexOfName("name"), 0);
  EXPECT_EQ(list->IndexOf("OTHER"), 1);
  EXPECT_EQ(list->GetNames(1), "");
  list->SetValues("name", "");
  EXPECT_EQ(Items(list.Get()), (TItems{"other"}));
  EXPECT_EQ(list->Add("z"), 1);
  // Traced: {"other","z"} becomes {"first","other","z"}, Delete(2) gives {"first","other"},
  // SetStrings gives {"first","second"}, and GetText ends every line with CRLF.
  list->Insert(0, "first");
  list->Delete(2);
  list->SetStrings(1, "second");
  EXPECT_EQ(list->GetText(), "first\r\nsecond\r\n");
  EXPECT_THROW(list->GetStrings(2), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
}

TEST(KSStringsAdapters, OwnedListDiesWithTheAdapterBorrowedOneDoesNot) {
  int destroyed = 0;
  TCountedList borrowed(destroyed);
  {
    // A borrowed list is shared, not copied, and it survives the adapter.
    TRef<IStringList> list = StringListAdapter(&borrowed);
    list->Add("live");  // a view: the borrowed list sees the change
    EXPECT_EQ(borrowed.GetStrings(0), "live");
  }
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(borrowed.GetCount(), 1);
  {
    // The second reference keeps the owned list alive after Reset; it dies only when the last TRef
    // leaves scope.
    TRef<IStringList> list = StringListAdapterOwned(std::make_unique<TCountedList>(destroyed));
    TRef<IStringList> second = list;
    list.Reset();
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
  EXPECT_THROW(StringListAdapter(nullptr), Exception);
}

TEST(KSStringsAdapters, CopiesAreIndependent) {
  EXPECT_EQ(IStringListToStrings(nullptr), nullptr);
  std::unique_ptr<ksrtl::TStringList> strings;
  TRef<IStringList> copy;
  {
    TRef<IStringList> list = NewStringListAdatper();
    for (const char* s : {"a", "b\nc", "d"}) list->Add(s);
    // Items are copied as they stand, so "b\nc" stays one item. CopyList splits it at the LF.
    strings = IStringListToStrings(list.Get());
    copy = TRef<IStringList>(list->CopyList());
    list->Clear();
  }
  EXPECT_EQ(TItems(strings->begin(), strings->end()), (TItems{"a", "b\nc", "d"}));
  EXPECT_EQ(Items(copy.Get()), (TItems{"a", "b", "c", "d"}));  // CopyList goes through the text
  EXPECT_TRUE(copy.Query<IStringList>());
}
