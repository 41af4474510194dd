/*
 * Table-driven checks of the HTML helpers in Utils.h, from tag stripping and entity decoding to
 * URL, style and charset checks. Each test walks an array of inputs and expected outputs, and
 * streams the input into the failure message so a failing row names itself. Rows built with an
 * explicit std::string length keep their embedded NULs.
 */
#include <gtest/gtest.h>

#include "KSText.h"
#include "Utils.h"

// Only <br> and <br /> in any letter case become CR LF, and every other tag vanishes. Entities are
// decoded once, after the tags are gone, the same way ConvHtmlToUml decodes them, so &amp;lt; ends
// as &lt;.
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

// Decoding runs left to right over the input and never over its own output. Names are
// case-sensitive and need a ';'. The umlaut family matches by its leading part, so &a; and &au;
// decode and &nb; gives a blank. Unknown names and numeric references are copied as they are, and
// a NUL stops all decoding.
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

// Names match in any letter case. The value comes back raw, quotes included, and ends at the first
// blank or '>' rather than at the closing quote. An attribute without '=' yields nothing, an '='
// with no name is skipped, and an unclosed quote hides every later attribute.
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

// The string is changed in place. Each LF gets " <br>" after it and CR bytes stay put.
// <br><hr><br> is appended, even to an empty string.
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

// One pair of matching outer quotes is stripped. Numeric and named references are then decoded and
// written as UTF-8. Legacy names such as &amp may lack the ';' except before a letter, a digit or
// '=', while other names need it. An out-of-range, surrogate or overflowing number gives the
// three-byte sequence of the last rows.
TEST(UtilsHtml, AttributeTextDecodesReferencesAsBrowsers) {
  struct Case {
    std::string raw, text;
  } cases[] = {
      {"\"a&amp;b\"", "a&b"},
      {"'x'", "x"},
      {"\"x'", "\"x'"},  // quotes that do not pair stay
      {"&#x6A;ava&#X53;cript&colon;", "javaScript:"},
      {"&#106&#97;v&#0000097;", "java"},
      {"jav&Tab;a&NewLine;s", "jav\ta\ns"},
      {"&lpar;&rpar;&sol;&fjlig;", "()/fj"},
      {"&lt&gt;&LT;&quot", "<><\""},
      // A legacy name without ';' is not read in an attribute before a letter, a digit or '='.
      {"&ampx &amp=1 &amp; &amp", "&ampx &amp=1 & &"},
      {"&colon &Colon; &unknown;", "&colon &Colon; &unknown;"},
      {"&#; &#x; &#xZ", "&#; &#x; &#xZ"},
      {"&#0;&#x110000;&#xD800;", std::string("\0", 1) + "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#233;&#x20AC;", "\xC3\xA9\xE2\x82\xAC"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(HtmlAttributeText(c.raw), c.text) << c.raw;
}

// Leading blanks and control bytes are skipped, and tabs, LFs and NULs inside the scheme are
// ignored. A real space or a non-ASCII byte defeats the match. A data URL counts as a document
// when its media type is empty, blank, or one of the markup and script types listed.
TEST(UtilsHtml, ScriptAndDocumentUrls) {
  struct Case {
    std::string url;
    bool script, document;
  } cases[] = {
      {"javascript:alert(1)", true, false},
      {"JaVaScRiPt:x", true, false},
      {"  \t\x01javascript:x", true, false},
      {"java\tscr\nipt:x", true, false},
      {std::string("java\0script:x", 13), true, false},
      {"vbscript:msgbox", true, false},
      {"java script:x", false, false},
      {"\xC2\xA0javascript:x", false, false},
      {"http://x.example/javascript:", false, false},
      {"data:text/html,<script>x</script>", false, true},
      {"DATA: Text/HTML;base64,PHN", false, true},
      {"data:image/svg+xml,<svg onload=x>", false, true},
      {"data:application/xhtml+xml,x", false, true},
      {"data:text/xml,x", false, true},
      {"data:application/javascript,x", false, true},
      {"data:text/plain,<script>", false, false},
      {"data:,<script>x</script>", false, true},
      {"data: ;base64,PHN", false, true},
      {"livescript:x", true, false},
      {"data:image/png;base64,iVB", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsScriptUrl(c.url), c.script) << c.url;
    EXPECT_EQ(IsDocumentDataUrl(c.url), c.document) << c.url;
  }
}

// The content must open with a number, fraction allowed, followed by ';', ',' or a blank. An
// optional url= in any case, with blanks around the '=', is skipped. Quotes are stripped and any
// text after the closing quote is dropped. No leading number, or no target, gives an empty string.
TEST(UtilsHtml, RefreshUrlReadsTheTarget) {
  struct Case {
    std::string content, url;
  } cases[] = {
      {"0;url=javascript:x", "javascript:x"},
      {" 5 ; URL = 'http://x.example/' ", "http://x.example/"},
      {"5;url='http://x.example/'x", "http://x.example/"},
      {"0,\"data:text/html,x\"", "data:text/html,x"},
      {"1.5 javascript:x", "javascript:x"},
      {"0; urx=y", "urx=y"},
      {"0; url", ""},
      {"0", ""},
      {"x;url=javascript:x", ""},
      {"0x;url=javascript:x", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(RefreshUrl(c.content), c.url) << c.content;
}

// The text is searched for expression( and for script schemes inside url() or @import. The search
// runs after comments are removed, CSS escapes are decoded, escaped line breaks and NULs are
// dropped and full-width letters are folded. Quoted strings are not special, so a comment mark
// inside one hides nothing.
TEST(UtilsHtml, StyleThatRunsScript) {
  struct Case {
    std::string css;
    bool runs;
  } cases[] = {
      {"width: expression(alert(1))", true},
      {"width:EXPRESSION (alert(1))", true},
      {"x:expr/*c*/ession(alert(1))", true},
      {"x:ex/**/pr/* ) */ession(a)", true},
      {"x:\\65 xpression(a)", true},
      {"x:\\000065xpression(a)", true},
      {"x:e\\xpr\\65ssion(a)", true},
      {"x:exp\\\nression(a)", true},
      {std::string("x:expr\0ession(a)", 16), true},
      {"x:\xEF\xBD\x85xpression(a)", true},  // a full-width e
      {"background:url(javascript:alert(1))", true},
      {"background:url( 'java\\9script:x' )", true},
      {"@import 'vbscript:x';", true},
      // A comment mark inside a string is text, so it hides nothing.
      {"content:'/*'; x: expression(a) /*'", true},
      {"color: red; font: 12px Arial", false},
      {"content: 'expression'", false},
      {"behavior: url(#default#VML)", false},
      {"x:expressio(a)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(StyleRunsScript(c.css), c.runs) << c.css;
}

// The part after a ':', or else the whole name, must start with on in any letter case and have one
// more character. So one:x fails and svg:onload passes.
TEST(UtilsHtml, EventHandlerNames) {
  for (const char* name : {"onload", "ONERROR", "onClick", "svg:onload", "onanything"})
    EXPECT_TRUE(IsEventHandlerName(name)) << name;
  for (const char* name : {"on", "src", "one:x", "xon", "data-onload", ""})
    EXPECT_FALSE(IsEventHandlerName(name)) << name;
}

TEST(UtilsHtml, DeclaredCharsets) {
  using S = THtmlCharsetSource;
  struct Case {
    std::string text;
    std::vector<std::pair<S, std::string>> found;
  } cases[] = {
      {"<p>x", {}},
      {"\xFF\xFE<\0p\0", {{S::ByteOrderMark, "UTF-16LE"}}},
      {std::string("\xFF\xFE\0\0", 4), {{S::ByteOrderMark, "UTF-32LE"}}},
      {"\xFE\xFF\0<", {{S::ByteOrderMark, "UTF-16BE"}}},
      {"\xEF\xBB\xBF<p>", {{S::ByteOrderMark, "UTF-8"}}},
      {"+/v8-+ADw-", {{S::ByteOrderMark, "UTF-7"}}},
      {std::string("<\0s\0v\0g\0", 8), {{S::XmlStart, "UTF-16LE"}}},
      {std::string("\0<\0s", 4), {{S::XmlStart, "UTF-16BE"}}},
      {"<?xml version=\"1.0\" encoding='UTF-7'?><svg/>", {{S::XmlDeclaration, "UTF-7"}}},
      {"<meta charset=\"UTF-7\"><META CHARSET=koi8-r>", {{S::Meta, "utf-7"}, {S::Meta, "koi8-r"}}},
      {"<meta http-equiv=Content-Type content='text/html; charset=\"utf-16\"'>", {{S::Meta, "utf-16"}}},
      {"<meta content='text/html;charset=utf-7' http-equiv='content-type'>", {{S::Meta, "utf-7"}}},
      // No pragma, no charset: nothing; a comment or another tag's value hides a meta from the prescan.
      {"<meta content='text/html; charset=utf-7'>", {}},
      {"<!-- <meta charset=utf-7> --><p title='<meta charset=utf-7>'>", {}},
      {"<meta/charset=utf-7>", {{S::Meta, "utf-7"}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<S, std::string>> found;
    for (const auto& d : DeclaredHtmlCharsets(c.text)) {
      found.emplace_back(d.Source, d.Name);
      // Byte order mark entries are exempt, because their name is not spelled out in the text.
      if (d.Length > 0) {
        EXPECT_TRUE(ksrtl::SameText(c.text.substr(d.Offset, d.Length), d.Name) || d.Source == S::ByteOrderMark)
            << c.text;
      }
    }
    EXPECT_EQ(found, c.found) << c.text;
  }
}
