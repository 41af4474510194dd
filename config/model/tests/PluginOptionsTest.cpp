// The reader of plug-in option texts: lines, keywords, parameter items, C-escaped parameters, names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PluginOptions.h"

namespace {

using TItems = std::vector<std::string>;

TEST(PluginOptions, LinesSplitAtEveryBreak) {
  EXPECT_EQ(SplitOptionLines("Cap\r\nHR\rLABEL(a)\nEDIT\r\n"), (TItems{"Cap", "HR", "LABEL(a)", "EDIT"}));
  EXPECT_EQ(SplitOptionLines("Cap\n\n\nHR"), (TItems{"Cap", "", "", "HR"}));
  EXPECT_TRUE(SplitOptionLines("").empty());
}

TEST(PluginOptions, KeywordAndParameterText) {
  struct TCase {
    const char* Line;
    bool Blank;
    const char* Keyword;
    const char* Parameters;
  };
  const TCase cases[] = {
      {"  LABEL ( \"a\" )  ", false, "LABEL", "\"a\" "},
      {"EDIT(a,b", false, "EDIT", "a,b"},  // a missing ")" is no matter
      {"MEMO(a))", false, "MEMO", "a)"},   // one final ")" goes
      {" HR", false, " HR", ""},           // without "(" the line stands untrimmed: unknown
      {"(x)", false, "", "x"},             // an empty keyword adds nothing
      {" \t ", true, "", ""},
      {"", true, "", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Line);
    const TOptionLine line = ParseOptionLine(c.Line);
    EXPECT_EQ(line.Blank, c.Blank);
    EXPECT_EQ(line.Keyword, c.Keyword);
    EXPECT_EQ(line.Parameters, c.Parameters);
  }
  EXPECT_EQ(OptionKeyword("checkBox"), TOptionKeyword::CheckBox);
  EXPECT_EQ(OptionKeyword(" HR"), TOptionKeyword::Unknown);
  EXPECT_EQ(OptionKeyword("FOO"), TOptionKeyword::Unknown);
}

TEST(PluginOptions, ParameterItems) {
  struct TCase {
    const char* Parameters;
    TItems Items;
  };
  const TCase cases[] = {
      {"\"An, aus\",,Opts,On,1", {"An, aus", "", "Opts", "On", "1"}},
      {"two words", {"two", "words"}},
      {"a , b", {"a", "b"}},
      {"a,", {"a"}},  // a final comma adds nothing
      {",,a", {"", "", "a"}},
      {"\"say \"\"hi\"\"\",x", {"say \"hi\"", "x"}},
      {"\"open", {"open"}},  // an unclosed quote runs to the end
      {"\"a\"b", {"a", "b"}},
      {"\x01\x02 a\tb", {"a", "b"}},
      {"\"a\\\"b\"", {"a\\", "b\""}},  // a backslash escapes no quote here: C-unescaping comes after
      {"", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Parameters);
    EXPECT_EQ(SplitOptionParams(c.Parameters), c.Items);
  }
}

TEST(PluginOptions, CParametersAndPlainOnes) {
  EXPECT_EQ(GetOptionParam("x,\"a\\nb\"", 1, true), "a\r\nb");
  EXPECT_EQ(GetOptionParam("x,\"a\\nb\"", 1, false), "a\\nb");
  EXPECT_EQ(GetOptionParam("\"a\\mb\\\\c\\q\"", 0, true), "a\nb\\cq");
  EXPECT_EQ(GetOptionParam("end\\", 0, true), "end\\");  // a lone trailing backslash stays
  EXPECT_EQ(GetOptionParam("a", 3, true), "");
  EXPECT_EQ(GetOptionParam("a", -1, false), "");
  // The item's own quotes survive: the decoder sees the enclosing pair only.
  EXPECT_EQ(GetOptionParam("\"\"\"q\"\"\"", 0, true), "\"q\"");
}

TEST(PluginOptions, TruthNamesAndCaption) {
  for (const char* yes : {"true", "TRUE", "True", "1"}) EXPECT_TRUE(StrIsTrue(yes)) << yes;
  for (const char* no : {"", "0", "yes", " true", "2"}) EXPECT_FALSE(StrIsTrue(no)) << no;
  EXPECT_EQ(MakeIdent("9 Test Plug"), "_9_Test_Plug");
  EXPECT_EQ(MakeIdent("a-b.c\xe4_Z"), "a_b_c__Z");
  EXPECT_EQ(MakeIdent(""), "");
  EXPECT_EQ(PageCaption("Test", "x"), "Test");
  EXPECT_EQ(PageCaption("  ", "C:\\Plugins\\My Plug"), "My Plug");
  EXPECT_EQ(PageCaption("", "lib/dir/name"), "name");
  EXPECT_EQ(PageCaption("", "d:name"), "name");
}

TEST(PluginOptions, TextsBeyondTheLimitsAreRefused) {
  EXPECT_EQ(OptionTextRefusal("Cap\r\nHR"), "");
  EXPECT_NE(OptionTextRefusal(std::string(MaxOptionTextSize + 1, 'x')), "");
  EXPECT_NE(OptionTextRefusal(std::string(MaxOptionLines + 1, '\n')), "");
  EXPECT_EQ(OptionTextRefusal(std::string(MaxOptionLines, '\n')), "");
}

}  // namespace
