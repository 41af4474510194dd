#include <gtest/gtest.h>

#include "KSIntf.h"

namespace {

struct TAttachmentAndMail : TInterfaced<IStringList, IArguments> {
  // Only what the test touches; the rest is never called.
#define KS_NOT_CALLED(...) \
  { throw 0; }
  int32_t GetCount() override { return 1; }
  std::string GetValues(const std::string&) override KS_NOT_CALLED();
  void SetValues(const std::string&, const std::string&) override KS_NOT_CALLED();
  std::string GetNames(int32_t) override KS_NOT_CALLED();
  std::string GetStrings(int32_t) override KS_NOT_CALLED();
  void SetStrings(int32_t, const std::string&) override KS_NOT_CALLED();
  std::string GetText() override KS_NOT_CALLED();
  void SetText(const std::string&) override KS_NOT_CALLED();
  void Assign(IStringList*) override KS_NOT_CALLED();
  void LoadFromFile(const std::string&) override KS_NOT_CALLED();
  void SaveToFile(const std::string&) override KS_NOT_CALLED();
  void Clear() override KS_NOT_CALLED();
  int32_t Add(const std::string&) override KS_NOT_CALLED();
  void Insert(int32_t, const std::string&) override KS_NOT_CALLED();
  void Delete(int32_t) override KS_NOT_CALLED();
  int32_t IndexOf(const std::string&) override KS_NOT_CALLED();
  int32_t IndexOfName(const std::string&) override KS_NOT_CALLED();
  void AddStrings(IStringList*) override KS_NOT_CALLED();
  std::string GetSeparateText(const std::string&) override KS_NOT_CALLED();
  void SetSeparateText(const std::string&, const std::string&) override KS_NOT_CALLED();
  void EraseEmptyLines() override KS_NOT_CALLED();
  IStringList* CopyList() override KS_NOT_CALLED();
  int32_t GetArgumentCount() override { return 2; }
  std::string GetArguments(int32_t) override KS_NOT_CALLED();
  std::string GetFilename() override KS_NOT_CALLED();
  std::string GetFileExt() override KS_NOT_CALLED();
  std::string GetShortFileName() override KS_NOT_CALLED();
  std::string GetName() override KS_NOT_CALLED();
  int32_t GetFileSize() override KS_NOT_CALLED();
  bool FindCmdLineSwitch(const std::string&, bool) override KS_NOT_CALLED();
  std::string GetCommandLine() override KS_NOT_CALLED();
#undef KS_NOT_CALLED
};

}  // namespace

TEST(KSIntfBasics, QueryInterfaceAnswersEachTableAndCountsReferences) {
  auto object = MakeRef<TAttachmentAndMail>();
  TRef<IStringList> list = object.Query<IStringList>();
  TRef<IArguments> args = object.Query<IArguments>();
  ASSERT_TRUE(list);
  ASSERT_TRUE(args);
  EXPECT_NE(static_cast<void*>(list.Get()), static_cast<void*>(args.Get()));
  EXPECT_EQ(list->GetCount(), 1);
  EXPECT_EQ(args->GetArgumentCount(), 2);
  EXPECT_EQ(object->RefCount(), 3);
  EXPECT_FALSE(object.Query<IPlugin>());

  void* obj = reinterpret_cast<void*>(1);
  EXPECT_EQ(list->QueryInterface(IMail::IID, &obj), E_NOINTERFACE);
  EXPECT_EQ(obj, nullptr);
  EXPECT_EQ(E_NOINTERFACE, -2147467262);
  args.Reset();
  list.Reset();
  EXPECT_EQ(object->RefCount(), 1);
}

TEST(KSIntfBasics, PriNamesHasSixWordsTheLastEmpty) {
  const char* expected[] = {"Error", "Warning", "Extended", "Passed", "Debug", ""};
  for (int i = 0; i < 6; ++i) EXPECT_STREQ(PriNames[i], expected[i]);
}
