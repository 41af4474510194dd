// A plug-in page's controls without a window: what each line asks for, and how its value is loaded from and
// saved to the main configuration or an option file beside it.
#include <gtest/gtest.h>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSTestSupport.h"
#include "PluginValues.h"

namespace {

TEST(PluginValues, EachKeywordReadsItsParameters) {
  const TOptionControl edit = DescribeOptionControl("edit", "\"Pass word:\",opt.ini,S,P,\"a\\nb\",1");
  EXPECT_EQ(edit.Kind, TOptionKeyword::Edit);
  EXPECT_EQ(edit.Caption, "Pass word:");
  EXPECT_EQ(edit.File, "opt.ini");
  EXPECT_EQ(edit.Default, "a\r\nb");
  // "1" is a label one pixel wide and the password flag at once.
  EXPECT_EQ(edit.LabelWidth, 1);
  EXPECT_TRUE(edit.Password);
  const TOptionControl wide = DescribeOptionControl("EDIT", "L,,S,K,,99999");
  EXPECT_EQ(wide.LabelWidth, MaxOptionControlExtent);
  EXPECT_FALSE(wide.Password);
  EXPECT_FALSE(DescribeOptionControl("EDIT", "L,,S,K,,true").LabelWidth);

  const TOptionControl memo = DescribeOptionControl("MEMO", "list.ini,L,\"x\",high");
  EXPECT_EQ(memo.Section, "L");
  EXPECT_EQ(memo.Height, 100);
  EXPECT_EQ(DescribeOptionControl("MEMO", "f,,,-5").Height, 0);

  const TOptionControl url = DescribeOptionControl("Url", "\"Home page\",\"https://x.example/\"");
  EXPECT_EQ(url.Caption, "Home page");
  EXPECT_EQ(url.Address, "https://x.example/");
  EXPECT_FALSE(DescribeOptionControl("CHECKBOX", "c,,S").HasValue());
  EXPECT_EQ(DescribeOptionControl("GAUGE", "50").Kind, TOptionKeyword::Unknown);
}

TEST(PluginValues, ShownTextBreaksEachLineWithLf) { EXPECT_EQ(ShownText("a\r\nb\rc\nd\r"), "a\nb\nc\nd\n"); }

class TPluginValuesTest : public kstest::TScratchTest {
 protected:
  TRef<IConfig> Open() { return TRef<IConfig>(TConfig::Create("VarnoKestrane.ini", App.Get())); }
  std::string File(const char* name) { return kstest::ReadFile(Dir / name); }

  TRef<kstest::TFolderApp> App = MakeRef<kstest::TFolderApp>(Dir.string());
};

TEST_F(TPluginValuesTest, CheckBoxesKeepAStoredValueLeftAlone) {
  kstest::WriteFile(Dir / "opt.ini", "[S]\r\nOn=1\r\nText=true\r\n");
  TRef<IConfig> config = Open();
  // "true" is no number: the box shows its default, and left alone the value stays as it is written.
  const TOptionControl text = DescribeOptionControl("CHECKBOX", "c,opt.ini,S,Text,1");
  const TOptionCheck fromText = LoadOptionCheck(*config, text);
  EXPECT_TRUE(fromText.Checked && fromText.Stored);
  SaveOptionCheck(*config, text, fromText, true);
  EXPECT_EQ(File("opt.ini"), "[S]\r\nOn=1\r\nText=true\r\n");

  const TOptionControl stored = DescribeOptionControl("CHECKBOX", "c,opt.ini,S,On,0");
  const TOptionCheck loaded = LoadOptionCheck(*config, stored);
  EXPECT_TRUE(loaded.Checked && loaded.Stored);
  SaveOptionCheck(*config, stored, loaded, false);
  EXPECT_EQ(File("opt.ini"), "[S]\r\nOn=0\r\nText=true\r\n\r\n");

  // Missing: the default shows, and the value is written even unchanged.
  const TOptionControl missing = DescribeOptionControl("CHECKBOX", "c,opt.ini,S,New,TRUE");
  const TOptionCheck fresh = LoadOptionCheck(*config, missing);
  EXPECT_TRUE(fresh.Checked);
  EXPECT_FALSE(fresh.Stored);
  SaveOptionCheck(*config, missing, fresh, true);
  EXPECT_EQ(File("opt.ini"), "[S]\r\nOn=0\r\nText=true\r\nNew=1\r\n\r\n");
}

TEST_F(TPluginValuesTest, EditsHoldOneLineInTheMainConfiguration) {
  TRef<IConfig> config = Open();
  const TOptionControl edit = DescribeOptionControl("EDIT", "Name:,,Opts,Name,\"a\\nb\"");
  EXPECT_EQ(LoadOptionEdit(*config, edit), "a b");
  SaveOptionEdit(*config, edit, "x\r\ny");
  EXPECT_EQ(config->ReadString("Opts", "Name", ""), "x y");
  // Without a key nothing is read or written.
  const TOptionControl bare = DescribeOptionControl("EDIT", "Name:,,Opts,,dflt");
  EXPECT_EQ(LoadOptionEdit(*config, bare), "dflt");
  SaveOptionEdit(*config, bare, "z");
  EXPECT_FALSE(config->ValueExists("Opts", ""));
}

TEST_F(TPluginValuesTest, MemosWithASectionOrTheWholeFile) {
  kstest::WriteFile(Dir / "list.ini", "; mine\r\n[L]\r\nb\r\na\r\n");
  TRef<IConfig> config = Open();
  const TOptionControl section = DescribeOptionControl("MEMO", "list.ini,L,\"d1\\nd2\"");
  const TOptionMemo loaded = LoadOptionMemo(*config, section);
  EXPECT_EQ(loaded.Text, "b\na");
  EXPECT_TRUE(loaded.FromFile);
  EXPECT_EQ(SaveOptionMemo(*config, section, loaded, "b\na"), 0u);
  EXPECT_EQ(File("list.ini"), "; mine\r\n[L]\r\nb\r\na\r\n");
  EXPECT_EQ(SaveOptionMemo(*config, section, loaded, "c\n"), 0u);
  EXPECT_EQ(File("list.ini"), "[L]\r\nc\r\n\r\n");

  const TOptionControl missing = DescribeOptionControl("MEMO", "list.ini,M,\"d1\\nd2\"");
  const TOptionMemo defaults = LoadOptionMemo(*config, missing);
  EXPECT_EQ(defaults.Text, "d1\nd2");
  EXPECT_FALSE(defaults.FromFile);

  // The whole file: what is neither a section nor a section's line is dropped, and counted.
  const TOptionControl whole = DescribeOptionControl("MEMO", "notes.ini,,\"d\"");
  const TOptionMemo empty = LoadOptionMemo(*config, whole);
  EXPECT_EQ(empty.Text, "d");
  EXPECT_EQ(SaveOptionMemo(*config, whole, empty, "l1/l2\n\n[S]\nk=v\n;c\n[S]\nw"), 2u);
  EXPECT_EQ(File("notes.ini"), "[S]\r\nk=v\r\nw\r\n\r\n");
  EXPECT_EQ(SaveOptionMemo(*config, whole, empty, "[T]\nx"), 0u);
}

}  // namespace
