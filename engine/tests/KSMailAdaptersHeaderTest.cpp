#include <gtest/gtest.h>

#include "KSMailAdapters.h"
#include "KSStringsAdapters.h"

namespace {

std::string Written(THeader& header) {
  ksrtl::TStringList lines;
  header.SaveToStrings(lines);
  return lines.GetText();
}

class HeaderAdapters : public testing::Test {
 protected:
  void SetUp() override {
    ksrtl::TStringList lines;
    lines.SetText("Received: from a\r\n\tby b; id 1\r\nSubject: s\r\nreceived: from c\r\n");
    FHeader.LoadFromStrings(lines);
    FAdapter = HeaderAdapter(FHeader);
  }

  THeader FHeader;
  TRef<IHeader> FAdapter;
};

TEST_F(HeaderAdapters, LookupsHandOutNewItemsWithTheStoredName) {
  EXPECT_FALSE(TRef<IHeaderItem>(FAdapter->GetHeader("X-Missing")));
  TRef<IHeaderItem> first(FAdapter->GetHeader("RECEIVED"));
  TRef<IHeaderItem> again(FAdapter->GetHeader("received"));
  ASSERT_TRUE(first);
  EXPECT_NE(first.Get(), again.Get());
  EXPECT_EQ(first->GetName(), "Received");
  EXPECT_EQ(first->GetCount(), 2);
  EXPECT_EQ(first->GetValue(), "from a\tby b");
  EXPECT_EQ(first->GetValuesAsText(), "from a\tby b;\r\n\tid 1");
  EXPECT_EQ(FAdapter->GetCount(), 3);
  EXPECT_EQ(FAdapter->GetHeaderStr("subject"), "s");
  EXPECT_EQ(FAdapter->IndexOf("RECEIVED"), 0);
  EXPECT_EQ(FAdapter->IndexOf("nope"), -1);

  // By name: the second Received gives the position of the first.
  TRef<IHeaderItem> second(FAdapter->GetItems(2));
  EXPECT_EQ(second->GetValue(), "from c");
  EXPECT_EQ(FAdapter->IndexOfItem(second.Get()), 0);
  EXPECT_EQ(FAdapter->IndexOfItem(nullptr), -1);
  EXPECT_THROW(FAdapter->GetItems(3), EListError);
}

TEST_F(HeaderAdapters, ValueListIsOneLiveList) {
  TRef<IHeaderItem> subject(FAdapter->GetHeader("Subject"));
  TRef<IStringList> values(subject->GetValues());
  TRef<IStringList> same(subject->GetValues());
  EXPECT_EQ(values.Get(), same.Get());
  FHeader.SetModified(false);
  values->Add("t");
  EXPECT_TRUE(FHeader.GetModified());
  EXPECT_EQ(subject->GetCount(), 2);
  EXPECT_EQ(FHeader.GetHeader("Subject")->GetValuesAsText(), "s; t");

  TRef<IStringList> lines = NewStringListAdatper();
  lines->Add("a\r\nb");
  subject->SetValues(lines.Get());
  EXPECT_EQ(subject->GetCount(), 2);
  EXPECT_EQ(values->GetStrings(1), "b");
  subject->SetValues(nullptr);
  EXPECT_EQ(subject->GetCount(), 0);

  EXPECT_EQ(subject->AddValue("x"), 0);
  EXPECT_EQ(subject->AddValue("y"), 1);
  subject->DeleteValue(0);
  EXPECT_EQ(subject->GetValue(), "y");
  EXPECT_THROW(subject->DeleteValue(5), EListError);
  subject->SetValuesAsText("p; \"q;r\"");
  EXPECT_EQ(subject->GetCount(), 2);
  subject->ClearValues();
  EXPECT_EQ(subject->GetCount(), 0);
  subject->SetValue("v");
  EXPECT_EQ(FAdapter->GetHeaderStr("Subject"), "v");
}

TEST_F(HeaderAdapters, EditsGoToTheWrappedHeader) {
  TRef<IHeaderItem> added(FAdapter->Add("X-Virusscan", ""));
  EXPECT_EQ(added->GetCount(), 0);
  TRef<IHeaderItem> inserted(FAdapter->Insert(0, "Return-Path", "<a@x>"));
  EXPECT_EQ(FHeader.GetItems(0).GetName(), "Return-Path");
  TRef<IHeaderItem> replaced(FAdapter->Replace("x-virusscan", "clean"));
  EXPECT_EQ(replaced->GetName(), "X-Virusscan");
  TRef<IHeaderItem> fresh(FAdapter->Replace("X-New", "n"));
  FAdapter->SetHeaderStr("Subject", "changed");
  FAdapter->DeleteByName("received");
  FAdapter->DeleteByName("absent");
  FAdapter->Delete(0);
  EXPECT_EQ(Written(FHeader), "Subject: changed\r\nreceived: from c\r\nX-Virusscan: clean\r\nX-New: n\r\n");
  EXPECT_THROW(FAdapter->Delete(9), EListError);
  for (const char* name : {"", " ", "\x01"}) {
    EXPECT_THROW(FAdapter->Add(name, "x"), EMailHeaderError);
    EXPECT_THROW(FAdapter->Insert(0, name, "x"), EMailHeaderError);
    EXPECT_THROW(FAdapter->SetHeaderStr(name, "x"), EMailHeaderError);
    EXPECT_THROW(FAdapter->Replace(name, "x"), EMailHeaderError);
  }
  FAdapter->Clear();
  EXPECT_EQ(FAdapter->GetCount(), 0);
}

TEST_F(HeaderAdapters, AssignCopiesThroughTheInterface) {
  THeader target;
  target.Add("Old", "o");
  TRef<IHeader> copy = HeaderAdapter(target);
  copy->Assign(FAdapter.Get());
  EXPECT_TRUE(target.GetModified());
  EXPECT_FALSE(target.GetItems(0).GetFolded());
  EXPECT_EQ(Written(target), "Received: from a\tby b; id 1\r\nSubject: s\r\nreceived: from c\r\n");

  // From itself (or another adapter over the same header) nothing is lost.
  TRef<IHeader> other = HeaderAdapter(FHeader);
  FAdapter->Assign(other.Get());
  EXPECT_EQ(Written(FHeader), "Received: from a\tby b; id 1\r\nSubject: s\r\nreceived: from c\r\n");

  copy->Assign(nullptr);
  EXPECT_EQ(target.GetCount(), 0);
}

TEST_F(HeaderAdapters, GoneFieldsAndHeadersRaiseInsteadOfBeingTouched) {
  TRef<IHeaderItem> subject(FAdapter->GetHeader("Subject"));
  TRef<IStringList> values(subject->GetValues());
  subject->Delete();
  EXPECT_EQ(FHeader.IndexOf("Subject"), -1);
  EXPECT_THROW(subject->GetName(), Exception);
  EXPECT_THROW(subject->Delete(), Exception);
  EXPECT_THROW(TRef<IStringList>(subject->GetValues()), Exception);

  TRef<IHeaderItem> received(FAdapter->GetItems(0));
  TRef<IStringList> receivedValues(received->GetValues());
  FAdapter->Clear();
  EXPECT_THROW(received->SetValue("x"), Exception);
  // Lists taken earlier stay usable, detached from the header.
  FHeader.SetModified(false);
  receivedValues->Add("late");
  EXPECT_EQ(receivedValues->GetCount(), 3);
  EXPECT_FALSE(FHeader.GetModified());
  values->Add("x");

  TRef<IHeader> orphan;
  {
    THeader local;
    local.Add("A", "1");
    orphan = HeaderAdapter(local);
  }
  EXPECT_THROW(orphan->GetCount(), Exception);
  EXPECT_THROW(orphan->Assign(nullptr), Exception);
}

}  // namespace
