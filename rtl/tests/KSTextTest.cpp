/*
 * Checks the ksrtl text helpers: single-byte case folding, comparison and search that ignore case,
 * integer parsing and trimming. Each TEST is independent and compares results with literal
 * expectations.
 */
#include <gtest/gtest.h>

#include "KSText.h"

using namespace ksrtl;

TEST(KSText, FoldsWindows1252LettersAndNothingElse) {
  // Only the bytes the expected strings show as changed are folded; \xD7 and \xDF stay as they are
  // when lowering, and \xDF and \xB5 stay as they are when raising.
  EXPECT_EQ(AnsiLowerCase("ABC\xC4\xD6\xDC\x8A\x9F\xD7\xDF"), "abc\xE4\xF6\xFC\x9A\xFF\xD7\xDF");
  EXPECT_EQ(AnsiUpperCase("abc\xE4\xFF\xDF\xB5"), "ABC\xC4\x9F\xDF\xB5");
  EXPECT_TRUE(
      AnsiSameText("Stra\xDF"
                   "E",
                   "STRA\xDF"
                   "e"));
  EXPECT_FALSE(AnsiSameText("a", "ab"));
  EXPECT_LT(AnsiCompareText("abc", "ABD"), 0);
  // Positions are 1-based, with 0 for no match or an empty needle: "\xC4X" starts at byte 3 of
  // "ab\xE4x".
  EXPECT_EQ(AnsiPosText("\xC4X", "ab\xE4x"), 3u);
  EXPECT_EQ(AnsiPosText("", "abc"), 0u);
  // Candidates by the first character in either case, the rest compared folded; a caseless first character.
  const struct {
    const char *Needle, *Text;
    std::size_t At;
  } cases[] = {
      {"(This file", "x (this fil (THIS FILE must", 13},
      {"(ab", "(a(a(AB", 5},
      {"end", "xxEnD", 3},
      {"\x9Fx", "a\xFFX", 2},
      {"\xFFx", "a\x9Fx", 2},
      {"(ab", "(a", 0},
      {"ab", "ba", 0},
  };
  // In "(a(a(AB" the candidates at 1 and 3 fail on their third byte and the match is found at 5. A
  // needle longer than the rest of the text gives 0.
  for (const auto& c : cases) EXPECT_EQ(AnsiPosText(c.Needle, c.Text), c.At) << c.Needle << " in " << c.Text;
}

TEST(KSText, NumbersParseLikeTheRunTimeLibrary) {
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {{"42", true, 42},
               {" -7 ", true, -7},
               {"$1F", true, 31},
               {"0x10", true, 16},
               {"2147483647", true, 2147483647},
               {"2147483648", false, 0},
               {"", false, 0},
               {"12a", false, 0},
               {"-", false, 0},
               {"+5", true, 5}};
  // The value is checked only when parsing succeeds. Blanks around the number are allowed, "$" and
  // "0x" mark hexadecimal, and 2147483648, one past the int32 maximum, fails rather than wrapping.
  for (const auto& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  // StrToInt raises EConvertError where TryStrToInt returns false; StrToIntDef returns the given
  // default instead.
  EXPECT_THROW(StrToInt("x"), EConvertError);
  EXPECT_EQ(StrToIntDef("x", 9), 9);
}

TEST(KSText, TrimCutsBlanksAndControls) {
  // Blanks and control bytes such as \x01 go from both ends, while the inner space stays.
  EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a \n"), "  a");
}
