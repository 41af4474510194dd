#include <gtest/gtest.h>

#include "Utils.h"

TEST(UtilsHtml, RemoveHtmlTags) {
  struct Case {
    std::string html;
    std::string text;
  } cases[] = {
      {"<p>Hallo</p><BR>Welt", "Hallo\r\nWelt"},
      {"a<br />b<Br>c", "a\r\nb\r\nc"},
      {"a<br/>b<br  />c<BR clear=all>d", "abcd"},        // other spellings are plain tags
      {"<a title=\"x>y\" href=q>k</a> a <b c", "k a "},  // '>' in quotes; unterminated tag dropped
      {"<font face=\"Arial>text</font> more", ""},       // an open quote runs to the end
      {"<i title='it\"s'>x</i>", "x"},                   // the other quote does not count inside
      {"<!-- a > b -->c", " b -->c"},                    // comments are not special
      {"&lt;b&gt;bold&lt;/b&gt;", "<b>bold</b>"},        // entities decoded after tags are gone
      {"<p>Welt &auml;&amp;lt;&Euml;</p>", "Welt \xE4&lt;&Euml;"},
      {"line1\nline2", "line1\nline2"},
      {"", ""},
      {"<", ""},
      {std::string("a\0<b>c", 6), std::string("a\0c", 3)},
  };
  for (const auto& c : cases) EXPECT_EQ(RemoveHtmlTags(c.html), c.text) << c.html;
}

TEST(UtilsHtml, ConvHtmlToUmlDecodesEachEntityOnce) {
  struct Case {
    std::string html;
    std::string text;
  } cases[] = {
      {"&auml;&Ouml;&ouml;&Auml;&uuml;&Uuml;", "\xE4\xD6\xF6\xC4\xFC\xDC"},
      {"&szlig;", "\xDF"},
      {"&Euml;", "&Euml;"},  // not an umlaut we know, and no table look-up follows
      {"&AMP;", "&AMP;"},    // case-sensitive
      {"&amp;lt;", "&lt;"},
      {"&&amp;", "&&"},
      {"a & b", "a & b"},
      {"&a;", "\xE4"},  // umlaut family with nothing after the letter
      {"&au;", "\xE4"},
      {"&aumlx;", "&aumlx;"},
      {"&nb;", " "},  // leading part of "nbsp"
      {"&nbsp;&lt;&gt;&quot;&apos;", " <>\"'"},
      {"&eacute;&egrave;&ecirc;&aacute;&agrave;&ocirc;", "\xE9\xE8\xEA\xE1\xE0\xF4"},
      {"&n;&e;&l;", "&n;&e;&l;"},
      {"&;", "&;"},
      {"&#228;&x;", "&#228;&x;"},
      {std::string("&a\0;&auml;", 10), std::string("&a\0;&auml;", 10)},  // a NUL ends the decoding
      {"x&auml", "x&auml"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvHtmlToUml(c.html), c.text) << c.html;
}

TEST(UtilsHtml, GetHtmlTagAttr) {
  struct Case {
    const char* tag;
    const char* name;
    const char* value;
  } cases[] = {
      {"<a HREF=\"x\" n= >", "href", "\"x\""},
      {"<a HREF=\"x\" n= >", "n", "n"},
      {"<a HREF=\"x\" n= >", "zz", ""},
      {"<a\thref='a b'\r\ntarget=_top>", "TARGET", "_top"},
      {"<a nowrap href=x>", "nowrap", ""},        // no '=': never returned
      {"<a > href=x", "href", ""},                // '>' ends the search
      {"<img title=\"it's\" src=x>", "src", ""},  // the quote never closes
      {"<img src=\"a\"b c=d>", "src", "\"a\"b"},
      {"", "a", ""},
      {"<a", "a", ""},
      {"<a =v x=1>", "x", "1"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetHtmlTagAttr(c.tag, c.name), c.value) << c.tag << " / " << c.name;
}

TEST(UtilsHtml, LineBreakToBR) {
  std::string s = "a\nb\nc\n";
  LineBreakToBR(s);
  EXPECT_EQ(s, "a\n <br>b\n <br>c\n <br><br><hr><br>");
  std::string empty;
  LineBreakToBR(empty);
  EXPECT_EQ(empty, "<br><hr><br>");
  std::string crlf = "x\r\n";
  LineBreakToBR(crlf);
  EXPECT_EQ(crlf, "x\r\n <br><br><hr><br>");
}
