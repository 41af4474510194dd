/*
 * Pins the behaviour of THtmlParser, TAttrList, the tag objects from ParseTag and the helper
 * functions that the HTML filters rely on. SetText loads the text, and each Next moves to the
 * following tag, whose object Get returns. Edits such as ReplaceTag, DeleteTag, Insert,
 * GotoClosingTag and SetTagOuterHTML rewrite the text while later scanning stays consistent, and
 * GetText or TakeText returns the result. Positions are 1-based: in "a<b>cd" the tag starts at 2
 * and the index after it is 5. Raw-text ends, XML section ends, escaping across those ends and
 * whole-file byte I/O are also covered.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KSTestSupport.h"
#include "MiniHtmlParser.h"

using namespace std::string_literals;

namespace {

// Collects the text of every tag Next finds, in order. The vector is empty when the text has no
// tag.
std::vector<std::string> Tags(const std::string& text) {
  THtmlParser parser;
  parser.SetText(text);
  std::vector<std::string> tags;
  while (parser.Next()) tags.push_back(parser.GetTag());
  return tags;
}

// Concatenates n copies of s. A value of zero or less for n gives an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string result;
  for (int i = 0; i < n; ++i) result += s;
  return result;
}

// The edit sequences the text/html filter runs, so that these tests pin what the filter relies on.
enum class TTreat { RemoveScripts, DisableObjects, CommentIFrames };

// Replays one filter pass over html and returns the edited text. SCRIPT elements go entirely,
// content included. An OBJECT with a non-empty classid, or an IFRAME with a non-empty src, is
// renamed at both ends. Renaming matters because a replaced tag is what Next finds next: the
// rebuilt opener, now named block_*, no longer matches and is skipped, while nested elements after
// it are still reached.
std::string Treat(const std::string& html, TTreat treat) {
  THtmlParser parser;
  parser.SetText(html);
  while (parser.Next()) {
    TRef<IAttrListGuard> tag = parser.Get();
    const std::string name = tag->GetUpperTagName();
    if (treat == TTreat::RemoveScripts && name == "SCRIPT") {
      // Removes the opener, its content and its closer, or only the opener when no closer exists
      // ("a<script>b" becomes "ab").
      parser.SetTagOuterHTML("");
    } else if ((treat == TTreat::DisableObjects && name == "OBJECT" &&
                !tag->GetAttrList()->GetValue("classid").empty()) ||
               (treat == TTreat::CommentIFrames && name == "IFRAME" && !tag->GetAttrList()->GetValue("src").empty())) {
      // Both the opener and its closer get this name, so they still pair up in the output.
      const std::string newName = treat == TTreat::DisableObjects ? "block_object" : "block_iframe";
      // The closer is renamed first, while the scanner still stands at the opener. With no closer,
      // only the opener changes, so "<iframe/src=x>a" becomes "<block_iframe src=x>a".
      if (parser.GotoClosingTag()) parser.ReplaceTag("</" + newName + ">");
      // Returns the scanner from the closer to the opener, whose tag object still identifies it
      // after the closer's edit.
      parser.GotoTag(tag.Get());
      tag->SetTagName(newName);
      // Values are stored with their quotes, so "\"\"" writes an empty quoted value:
      // CLASSID="clsid:1" becomes CLASSID="".
      if (treat == TTreat::DisableObjects) tag->GetAttrList()->SetValue("classid", "\"\"");
      // Writes the rebuilt opener, which picks up the new name and attribute list, in place of the
      // original text.
      parser.ReplaceTag(tag.Get());
    }
  }
  return parser.GetText();
}

}  // namespace

// The cases expect an unclosed comment, or a tag whose quoted value never closes, to run to the
// end of the text. For example, "<a href=\"x>text<b>" is one tag. "<!-->" is a complete comment,
// and "<?" tags end at their first '>'.
TEST(MiniHtmlParser, NextFindsEachTag) {
  struct Case {
    std::string text;
    std::vector<std::string> tags;
  } cases[] = {
      {"", {}},
      {"only text", {}},
      {"a<b", {"<b"}},
      {"<!-- a > b -->z<p>", {"<!-- a > b -->", "<p>"}},
      {"<!-->x<i>", {"<!-->", "<i>"}},
      {"<!-- never closed <p>", {"<!-- never closed <p>"}},
      {"<?xml version=\"1.0\"?><r>", {"<?xml version=\"1.0\"?>", "<r>"}},
      {"<? x>y<i>", {"<? x>", "<i>"}},
      {"<?pi no end>t<i>", {"<?pi no end>", "<i>"}},
      {"<a title='x>y' href=\"q\">k</a>", {"<a title='x>y' href=\"q\">", "</a>"}},
      {"<a title=\"it's\">k", {"<a title=\"it's\">"}},
      {"<a href=\"x>text<b>", {"<a href=\"x>text<b>"}},
      // A '<' that no letter, '/', '!' or '?' follows is text, as browsers read it.
      {"<<b>", {"<b>"}},
      {"<<script>x</script>", {"<script>", "</script>"}},
      {"<3<script>x", {"<script>"}},
      {"a < b > c<", {}},
      {"<\0script>"s, {}},
      // A NUL byte is an ordinary byte, between tags and inside them.
      {"<p>x</p>\0<script>y</script>"s, {"<p>", "</p>", "<script>", "</script>"}},
      {"<b\0 x>\0"s, {"<b\0 x>"s}},
      // A quote outside an attribute value is an ordinary character: it hides neither the tag's end nor
      // the markup after it.
      {"<b '><script>e()</script>", {"<b '>", "<script>", "</script>"}},
      {"<b/'><i>", {"<b/'>", "<i>"}},
      {"<b x\"y><i>", {"<b x\"y>", "<i>"}},
      {"<b =\">\"><i>", {"<b =\">", "<i>"}},
      {"<b a=x\"y>z\"<i>", {"<b a=x\"y>", "<i>"}},
      {"<b x'=\">\"><i>", {"<b x'=\">\">", "<i>"}},
      {"<p title = 'a>b'\tid=\"c>d\"x><i>", {"<p title = 'a>b'\tid=\"c>d\"x>", "<i>"}},
      {"<p a=\"x\"b='y>z'><i>", {"<p a=\"x\"b='y>z'>", "<i>"}},
      {"</p title=\">\"><i>", {"</p title=\">\">", "<i>"}},
      // Only start and end tags have attribute values.
      {"<!DOCTYPE x \"a>b\"><i>", {"<!DOCTYPE x \"a>", "<i>"}},
      {"< a=\"x><script>", {"<script>"}},
      {"</ a=\"x><script>", {"</ a=\"x>", "<script>"}},
      {"<? a=\"x><script>", {"<? a=\"x>", "<script>"}},
      {"<3 a='x><script>", {"<script>"}},
      // A "<?" tag ends at its first '>' and a comment at "--!>" too, as browsers end them.
      {"<?x a><script>e()</script>?>", {"<?x a>", "<script>", "</script>"}},
      {"<!-- x --!><script>e()</script> -->", {"<!-- x --!>", "<script>", "</script>"}},
      {"<!---><i>", {"<!--->", "<i>"}},
      {"<!----!><i>", {"<!----!>", "<i>"}},
      {"<!--!><i>-->", {"<!--!><i>-->"}},
      {"<!---!><i>-->", {"<!---!><i>-->"}},
      {"<!-- -!> --!-> --><i>", {"<!-- -!> --!-> -->", "<i>"}},
  };
  // The failure message carries the input text, which may include NUL bytes through the s literal.
  for (const Case& c : cases) EXPECT_EQ(Tags(c.text), c.tags) << c.text;
}

// In "a<b>cd" the '<' is at 1-based position 2 and the byte after '>' is at 5. When no tag
// remains, both the tag start and the index sit at 5.
TEST(MiniHtmlParser, NextLeavesPositionsAsDocumented) {
  THtmlParser parser;
  parser.SetText("a<b>cd");
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetTagStart(), 2);
  EXPECT_EQ(parser.GetIndex(), 5);
  EXPECT_FALSE(parser.Next());
  EXPECT_EQ(parser.GetTagStart(), 5);
  EXPECT_EQ(parser.GetIndex(), 5);

  // An unclosed tag runs to the end: "a<b" leaves the index at 4, one past the length of 3, and
  // the next Next finds nothing.
  parser.SetText("a<b");
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetIndex(), 4);
  EXPECT_FALSE(parser.Next());
}

// The expected results split the name at its first white space or '/', drop '<' and '>', and
// consume a single separator. So "<br />" keeps "/" as its attributes, "<br/>" keeps nothing, and
// "<a  b>" keeps " b". "\r\n" counts as one separator, unlike " \r\n". An end tag keeps its '/' in
// the name and loses trailing blanks.
TEST(MiniHtmlParser, TagStringSplitsIntoNameAndAttributes) {
  struct Case {
    std::string tag, name, attrs;
  } cases[] = {
      {"<br/>", "br", ""},
      {"<br />", "br", "/"},
      {"<script\tsrc=x>", "script", "src=x"},
      {"<script/src=x>", "script", "src=x"},
      {"<iframe/src=\"a\">", "iframe", "src=\"a\""},
      {"<object\fclassid=x>", "object", "classid=x"},
      {"</script>", "/script", ""},
      {"</script\t>", "/script", ""},
      {"<a\r\nhref=x>", "a", "href=x"},
      {"<a \r\nhref=x>", "a", "\nhref=x"},
      {"<a  b>", "a", " b"},
      {"<!-- c -->", "!--", "c --"},
      {"<b", "b", ""},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    // Both outputs start as "?", so each case also checks that they are overwritten, even for
    // empty input.
    std::string name = "?", attrs = "?";
    TagStringToComponents(c.tag, name, attrs);
    EXPECT_EQ(name, c.name) << c.tag;
    EXPECT_EQ(attrs, c.attrs) << c.tag;
  }
}

// Each expected TTagAttr lists name, value (with its quotes), then the line feeds and spaces that
// follow the item. For example, "a=1\r\n   b" gives a 1 line feed and 3 spaces. The rebuild writes
// "\r\n" for each line feed, so "a\n\n  b" comes back as "a\r\n\r\n  b".
TEST(MiniHtmlParser, AttributeTextParsesAndRebuilds) {
  struct Case {
    std::string text;
    std::vector<TTagAttr> attrs;
    std::string rebuilt;
  } cases[] = {
      {"a=1\r\n   b=\"x y\" c", {{"a", "1", 1, 3}, {"b", "\"x y\"", 0, 1}, {"c", "", 0, 0}}, "a=1\r\n   b=\"x y\" c"},
      // Blanks around '=' belong to the attribute.
      {"a = b", {{"a", "b", 0, 0}}, "a=b"},
      {"x= y", {{"x", "y", 0, 0}}, "x=y"},
      {"a\t=\n'x y' b =", {{"a", "'x y'", 0, 1}, {"b", "", 0, 0}}, "a='x y' b"},
      // An unclosed quote drops its item and what follows; earlier items stay.
      {"a=1 b=\"x c=2", {{"a", "1", 0, 1}}, "a=1"},
      {"b=\"x", {}, ""},
      // A closing quote ends the item; the rebuild puts a blank after it.
      {"a=\"x\"b=2", {{"a", "\"x\"", 0, 0}, {"b", "2", 0, 0}}, "a=\"x\" b=2"},
      {"a='x\r\ny'", {{"a", "'x\ny'", 0, 0}}, "a='x\ny'"},
      // A quote opens a value only after '='; elsewhere it is part of a name.
      {"'a b'=c d", {{"'a", "", 0, 1}, {"b'", "c", 0, 1}, {"d", "", 0, 0}}, "'a b'=c d"},
      {"x'=1 classid=c", {{"x'", "1", 0, 1}, {"classid", "c", 0, 0}}, "x'=1 classid=c"},
      {"=\"x classid=c", {{"=\"x", "", 0, 1}, {"classid", "c", 0, 0}}, "=\"x classid=c"},
      {"==x", {{"=", "x", 0, 0}}, "==x"},
      {"a/\n=\"x", {{"a", "", 1, 0}, {"=\"x", "", 0, 0}}, "a/\r\n=\"x"},
      // Every white space and '/' separate; a separator that is no blank or line feed rebuilds as one blank.
      {"a=1\tb=2\fc=3", {{"a", "1", 0, 0}, {"b", "2", 0, 0}, {"c", "3", 0, 0}}, "a=1 b=2 c=3"},
      {"id=\"a\"/classid=c", {{"id", "\"a\"", 0, 0}, {"classid", "c", 0, 0}}, "id=\"a\" classid=c"},
      {"a/ b", {{"a", "", 0, 1}, {"b", "", 0, 0}}, "a b"},
      {"a\rb=1\r", {{"a", "", 0, 0}, {"b", "1", 0, 0}}, "a b=1"},
      // Only white space is trimmed: other bytes, NUL and control bytes too, belong to the names.
      {"\x01=\">\" b=\x02\0"s, {{"\x01", "\">\"", 0, 1}, {"b", "\x02\0"s, 0, 0}}, "\x01=\">\" b=\x02\0"s},
      // '/' inside an unquoted value is the value's; a '/' at the end stays as written.
      {"a=x/y b=1/", {{"a", "x/y", 0, 1}, {"b", "1/", 0, 0}}, "a=x/y b=1/"},
      {"a /", {{"a", "", 0, 1}, {"/", "", 0, 0}}, "a /"},
      {"a/", {{"a/", "", 0, 0}}, "a/"},
      {"a=\"1\"/", {{"a", "\"1\"", 0, 0}, {"/", "", 0, 0}}, "a=\"1\" /"},
      {"a\n\n  b", {{"a", "", 2, 2}, {"b", "", 0, 0}}, "a\r\n\r\n  b"},
      {" \r\n ", {}, ""},
  };
  for (const Case& c : cases) {
    TAttrList list;
    // Parse returns the number of items it made, which must also equal GetCount.
    EXPECT_EQ(list.Parse(c.text), static_cast<int32_t>(c.attrs.size())) << c.text;
    ASSERT_EQ(list.GetCount(), static_cast<int32_t>(c.attrs.size())) << c.text;
    for (int32_t i = 0; i < list.GetCount(); ++i) {
      const TTagAttr attr = list.GetAttr(i);
      const TTagAttr& want = c.attrs[static_cast<size_t>(i)];
      EXPECT_EQ(attr.Name, want.Name) << c.text << " #" << i;
      EXPECT_EQ(attr.Value, want.Value) << c.text << " #" << i;
      EXPECT_EQ(attr.LineFeeds, want.LineFeeds) << c.text << " #" << i;
      EXPECT_EQ(attr.Spaces, want.Spaces) << c.text << " #" << i;
    }
    // The rebuilt text drops blanks around '=' and turns any other separator into one blank, as
    // the case comments spell out.
    EXPECT_EQ(list.GetAsString(), c.rebuilt) << c.text;
  }
}

// The cases split at the first '=' that is not the text's first byte and trim blanks on both
// sides. So "=x" is all name, "==x" gives "=" and "x", and " =x" gives an empty name. Quotes do
// not protect an '=': "'a=b'=c" gives name "'a".
TEST(MiniHtmlParser, OneAttributeSplitsAtItsFirstEquals) {
  struct Case {
    std::string text, name, value;
  } cases[] = {
      {"x=1", "x", "1"},
      {"x \t= 1", "x", "1"},
      {"a=\"x=y\"", "a", "\"x=y\""},
      {"'a=b'=c", "'a", "b'=c"},
      {"=x", "=x", ""},
      {"==x", "=", "x"},
      {"a", "a", ""},
      {"", "", ""},
      {" =x", "", "x"},
  };
  for (const Case& c : cases) {
    std::string name = "?", value = "?";
    TAttrList::ParseOne(c.text, name, value);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

// The cases leave empty or plain values and values already wrapped in matching quotes unchanged. A
// blank, quote, '=', '>' or '!' causes wrapping. "a\"b" and "a\"b c" get apostrophes, while "a
// b\"c" gets double quotes.
TEST(MiniHtmlParser, NeedQuotationsQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"", ""},
      {"abc", "abc"},
      {"a b", "\"a b\""},
      {"a\"b", "'a\"b'"},
      {"it's", "\"it's\""},
      {"a\"b c", "'a\"b c'"},
      {"a b\"c", "\"a b\"c\""},
      {"a=b", "\"a=b\""},
      {"x>y", "\"x>y\""},
      {"a!", "\"a!\""},
      {"\"q r\"", "\"q r\""},
      {"'q r'", "'q r'"},
  };
  for (const Case& c : cases) EXPECT_EQ(NeedQuotations(c.in), c.out) << c.in;
}

// SetAsString keeps the raw text pending, and GetAsString returns it verbatim. GetAsProperString
// and GetCount parse it, after which GetAsString is the rebuild: outer blanks go, while inner line
// feeds stay as "\r\n" with their spaces. GetAsProperString always joins items with single blanks.
TEST(MiniHtmlParser, AttributeListIsParsedOnlyWhenNeeded) {
  TAttrList list;
  list.SetAsString(" raw\r\n  text ");
  EXPECT_TRUE(list.HasPendingText());
  EXPECT_EQ(list.GetAsString(), " raw\r\n  text ");
  EXPECT_EQ(list.GetAsProperString(), "raw text");
  EXPECT_EQ(list.GetCount(), 2);
  EXPECT_FALSE(list.HasPendingText());
  EXPECT_EQ(list.GetAsString(), "raw\r\n  text");
  EXPECT_EQ(list.GetAsProperString(), "raw text");

  // Empty text gives a count of 0 yet is still reported as pending after the count is taken.
  list.SetAsString("");
  EXPECT_EQ(list.GetCount(), 0);
  EXPECT_TRUE(list.HasPendingText());

  list.SetAsString("a=1 \r\n  b=2\nc");
  EXPECT_EQ(list.GetAsProperString(), "a=1 b=2 c");
}

// Indexes are 0-based. With true, FindAttribute matches the exact case, so "id" is at 3 and "ID"
// is absent. With false, the first match ignoring case, "Id" at 2, wins.
TEST(MiniHtmlParser, AttributeListEditsAndLookups) {
  TAttrList list;
  list.SetAsString("CLASSID=\"clsid:1\"\r\n   width=1 Id=a id=b");
  EXPECT_EQ(list.FindAttribute("id", true), 3);
  EXPECT_EQ(list.FindAttribute("id", false), 2);
  EXPECT_EQ(list.FindAttribute("ID", true), -1);
  EXPECT_TRUE(list.HasAttrName("classid"));

  // Found ignoring case, name kept as written; the changed attribute is followed by one blank.
  list.SetValue("classid", "\"\"");
  EXPECT_EQ(list.GetAsString(), "CLASSID=\"\" width=1 Id=a id=b");
  // A missing name is appended. "a b" gets stored quoted, and GetValue ignores case, so "TITLE"
  // finds it.
  list.SetValue("title", "a b");
  EXPECT_EQ(list.GetValue("TITLE"), "\"a b\"");
  // Only the first case-insensitive match goes: "Id=a" is removed and "id=b" stays.
  EXPECT_TRUE(list.DeleteName("ID"));
  EXPECT_EQ(list.GetAsString(), "CLASSID=\"\" width=1 id=b title=\"a b\"");

  // SetAttrStrings re-parses a whole "name=value" item in place. SetAttrString with a name that is
  // absent appends the item, unless the text is empty, which changes nothing.
  list.SetAttrStrings(0, "x=1");
  EXPECT_EQ(list.GetValue("x"), "1");
  EXPECT_EQ(list.GetAttrStrings(0), "x=1");
  list.SetAttrStrings(0, "y='q r'");
  EXPECT_EQ(list.GetAttrString("y"), "y='q r'");
  list.SetAttrString("new", "n=v");
  EXPECT_EQ(list.GetValue("n"), "v");
  list.SetAttrString("absent", "");
  list.SetNames(1, "w");
  EXPECT_EQ(list.GetNames(1), "w");
  EXPECT_EQ(list.GetAsString(), "y='q r' w=1 id=b title=\"a b\" n=v");

  // An empty name or empty item text deletes the item. The five items y, w, id, title, n drop to
  // y, id, title, n and then to y, title, n.
  list.SetNames(1, "");
  list.SetAttrStrings(1, "");
  EXPECT_EQ(list.GetAsString(), "y='q r' title=\"a b\" n=v");
  EXPECT_EQ(list.GetAsProperString(), "y='q r' title=\"a b\" n=v");

  // Out of range is no error.
  EXPECT_EQ(list.GetNames(9), "");
  EXPECT_EQ(list.GetValues(-1), "");
  EXPECT_EQ(list.GetAttrStrings(3), "");
  list.SetNames(3, "z");
  list.SetValues(-1, "z");
  list.SetAttrStrings(7, "z=1");
  EXPECT_FALSE(list.Delete(3));
  EXPECT_FALSE(list.HasAttr(3));
  EXPECT_TRUE(list.HasAttr(2));
  EXPECT_EQ(list.GetCount(), 3);
}

// The rebuild of "<br/>" loses the '/', because it was only a separator, while "<br />" keeps it.
// An unclosed "<b" gains its '>'. Renaming leaves the original spacing and line feeds between
// attributes.
TEST(MiniHtmlParser, TagObjectRebuildsItsTag) {
  struct Case {
    std::string tag, rebuilt, renamed;
  } cases[] = {
      {"<br/>", "<br>", "<x>"},
      {"<br />", "<br />", "<x />"},
      {"<p>", "<p>", "<x>"},
      {"<a  href=q\r\n id=1>", "<a  href=q\r\n id=1>", "<x  href=q\r\n id=1>"},
      {"<script/src=a>", "<script src=a>", "<x src=a>"},
      {"<b", "<b>", "<x>"},
  };
  for (const Case& c : cases) {
    TRef<IAttrListGuard> tag = ParseTag(c.tag, 3, 9);
    EXPECT_EQ(tag->GetAsString(), c.rebuilt) << c.tag;
    tag->SetTagName("x");
    EXPECT_EQ(tag->GetAsString(), c.renamed) << c.tag;
  }

  // ParseTag stores the start and end it is given (3 and 17) without checking them against the
  // text.
  TRef<IAttrListGuard> tag = ParseTag("<sCrIpt type=a>", 3, 17);
  EXPECT_EQ(tag->GetTagStart(), 3);
  EXPECT_EQ(tag->GetTagEnd(), 17);
  EXPECT_EQ(tag->GetUpperTagName(), "SCRIPT");
  // The name is trimmed, and a name that is only blanks is ignored, keeping "sCrIpt".
  tag->SetTagName(" \t ");
  EXPECT_EQ(tag->GetTagName(), "sCrIpt");
  tag->SetTagName(" b ");
  EXPECT_EQ(tag->GetTagName(), "b");
  // SetAsString re-parses a whole tag, replacing name and attributes.
  tag->SetAsString("<i x=1>");
  EXPECT_EQ(tag->GetAttrList()->GetValue("x"), "1");
  // The tag object answers Query for IAttrListGuard but not for IStringList.
  EXPECT_TRUE(tag.Query<IAttrListGuard>());
  EXPECT_FALSE(tag.Query<IStringList>());
}

TEST(MiniHtmlParser, EditsKeepPositionsAsDocumented) {
  THtmlParser parser;
  parser.SetText("a<b>c");
  ASSERT_TRUE(parser.Next());
  // Insert writes at the index just after the current tag, and the tag start and index stay at 2
  // and 5.
  parser.Insert("XY");
  EXPECT_EQ(parser.GetText(), "a<b>XYc");
  EXPECT_EQ(parser.GetTagStart(), 2);
  EXPECT_EQ(parser.GetIndex(), 5);

  // Deleting "<b>" moves the index back to 2, where the tag began, so the following text is
  // scanned next.
  parser.DeleteTag();
  EXPECT_EQ(parser.GetText(), "aXYc");
  EXPECT_EQ(parser.GetIndex(), 2);

  // The replacement is what Next finds first.
  parser.SetText("a<b>c<d>");
  ASSERT_TRUE(parser.Next());
  parser.ReplaceTag("<i>");
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetTag(), "<i>");
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetTag(), "<d>");
  EXPECT_EQ(parser.GetText(), "a<i>c<d>");

  // DeleteFrom(1) removes everything from position 1 through the current tag's end, "ab<c>",
  // leaving "d" with both positions at 1.
  parser.SetText("ab<c>d");
  ASSERT_TRUE(parser.Next());
  parser.DeleteFrom(1);
  EXPECT_EQ(parser.GetText(), "d");
  EXPECT_EQ(parser.GetTagStart(), 1);
  EXPECT_EQ(parser.GetIndex(), 1);

  parser.SetText("<a>x<b>y");
  ASSERT_TRUE(parser.Next());
  TRef<IAttrListGuard> first = parser.Get();
  ASSERT_TRUE(parser.Next());
  TRef<IAttrListGuard> second = parser.Get();
  // A null start deletes nothing. With a null end, the span is the start tag alone: first "<b>"
  // goes, then "<a>", and the index returns to 1.
  parser.DeleteTagSpan(nullptr, second.Get());
  EXPECT_EQ(parser.GetText(), "<a>x<b>y");
  parser.DeleteTagSpan(second.Get(), nullptr);
  EXPECT_EQ(parser.GetText(), "<a>xy");
  parser.DeleteTagSpan(first.Get(), nullptr);
  EXPECT_EQ(parser.GetText(), "xy");
  EXPECT_EQ(parser.GetIndex(), 1);

  parser.SetText("<a>x<b>y");
  ASSERT_TRUE(parser.Next());
  first = parser.Get();
  ASSERT_TRUE(parser.Next());
  // GotoTag moves back to an earlier tag object. ReplaceTag(nullptr) and GotoTag(nullptr) leave
  // text and position unchanged.
  parser.GotoTag(first.Get());
  EXPECT_EQ(parser.GetTag(), "<a>");
  parser.ReplaceTag(nullptr);
  parser.GotoTag(nullptr);
  EXPECT_EQ(parser.GetTag(), "<a>");
}

// The text taken out is the text as edited, with the edits that wait ahead of the scan and the gap in the
// buffer wherever the edits left it; the scanner is then empty.
TEST(MiniHtmlParser, TakeTextGivesTheEditedText) {
  // 600 filler bytes put the early edits and the final "<i>d</i>" far apart in the text.
  const std::string text = "<p>a<s>b</s>c<p>" + std::string(600, 'x') + "<i>d</i>";
  struct TCase {
    const char* Name;
    void (*Edit)(THtmlParser&);
  } cases[] = {
      {"no edit", [](THtmlParser&) {}},
      {"a closer renamed ahead waits",
       [](THtmlParser& p) {
         p.Next();
         p.Next();
         p.GotoClosingTag();
         p.ReplaceTag("</block_s>");
       }},
      {"edits behind the scan and a growth",
       [](THtmlParser& p) {
         p.Next();
         // A 2000-byte replacement makes the text much longer than it was. Every later tag is then
         // deleted behind the scan.
         p.ReplaceTag(std::string(2000, 'g'));
         while (p.Next()) p.DeleteTag();
       }},
      {"the gap in the middle",
       [](THtmlParser& p) {
         p.Next();
         p.Next();
         p.DeleteTag();
         p.Insert("&lt;");
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    THtmlParser parser;
    parser.SetText(text);
    c.Edit(parser);
    // The expected result is read before TakeText, so both calls must describe the same edited
    // text.
    const std::string expected = parser.GetText();
    EXPECT_EQ(parser.TakeText(), expected);
    EXPECT_EQ(parser.GetLength(), 0);
    EXPECT_EQ(parser.GetText(), "");
    EXPECT_FALSE(parser.Next());
  }
}

// tagStart is 1-based. In "<div>a<div>b</div>c</div>d" the outer closer starts at 20. A failed
// search leaves the scanner at length + 1, for example 28 for a 27-byte text. Here a quoted
// "<script>" inside a script still counts as nested, so the lone closer is taken by it.
TEST(MiniHtmlParser, GotoClosingTagCountsNestedElements) {
  struct Case {
    std::string text;
    bool found;
    int64_t tagStart;  // where the scanner stands afterwards
  } cases[] = {
      {"<div>a<div>b</div>c</div>d", true, 20},   {"<DiV>x</dIv>", true, 7}, {"<script>x</script\t>", true, 10},
      {"<script>'<script>'</script>", false, 28}, {"<b>text", false, 8},     {"<b>text</i>tail", false, 16},
  };
  for (const Case& c : cases) {
    THtmlParser parser;
    parser.SetText(c.text);
    ASSERT_TRUE(parser.Next());
    EXPECT_EQ(parser.GotoClosingTag(), c.found) << c.text;
    EXPECT_EQ(parser.GetTagStart(), c.tagStart) << c.text;
  }

  // Without a Next there is no current tag: the search fails and the index stays at 1.
  THtmlParser parser;
  parser.SetText("<b></b>");
  EXPECT_FALSE(parser.GotoClosingTag());
  EXPECT_EQ(parser.GetIndex(), 1);
}

TEST(MiniHtmlParser, GotoClosingTagAfterEditsAnswersForTheTextAsItIsNow) {
  // Each answer must hold for the edited text, whatever was asked before the edit.
  THtmlParser parser;
  parser.SetText("<s>a<s>b</s>c</s>d<s>e</s>");
  // The outer "</s>" starts at 14. After both ends are renamed, the inner "<s>" at 5 must pair
  // with its own "</s>" at 9, not with a renamed one.
  ASSERT_TRUE(parser.Next());
  TRef<IAttrListGuard> outer = parser.Get();
  ASSERT_TRUE(parser.GotoClosingTag());
  EXPECT_EQ(parser.GetTagStart(), 14);
  parser.ReplaceTag("</x>");  // a closer ahead of the scan, as the filters rename one
  parser.GotoTag(outer.Get());
  parser.ReplaceTag("<x>");
  // The first Next finds the replacement "<x>" itself. The second finds the inner "<s>".
  ASSERT_TRUE(parser.Next());
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetTag(), "<s>");
  ASSERT_TRUE(parser.GotoClosingTag());
  EXPECT_EQ(parser.GetTagStart(), 9);
  EXPECT_EQ(parser.GetTag(), "</s>");
  EXPECT_EQ(parser.GetText(), "<x>a<s>b</s>c</x>d<s>e</s>");

  // A closer inserted at the end is found by an opener that had none.
  parser.SetText("<s>a<s>b");
  // The first search fails. After "</s>" is appended, SetIndex(5) returns to the inner "<s>",
  // which must now find it instead of reusing the earlier failure.
  ASSERT_TRUE(parser.Next());
  EXPECT_FALSE(parser.GotoClosingTag());
  parser.Insert("</s>");
  parser.SetIndex(5);
  ASSERT_TRUE(parser.Next());
  ASSERT_TRUE(parser.GotoClosingTag());
  EXPECT_EQ(parser.GetTag(), "</s>");
  EXPECT_EQ(parser.GetText(), "<s>a<s>b</s>");

  // Removing the closer takes the pair away.
  parser.SetText("<s>1</s><s>2</s>");
  ASSERT_TRUE(parser.Next());
  ASSERT_TRUE(parser.GotoClosingTag());
  // The two Next calls reach the second "<s>" at 9 and its closer at 13. Once the closer is
  // deleted, the second "<s>" has no pair.
  ASSERT_TRUE(parser.Next());
  ASSERT_TRUE(parser.Next());
  parser.DeleteTag();
  parser.SetIndex(9);
  ASSERT_TRUE(parser.Next());
  EXPECT_FALSE(parser.GotoClosingTag());

  // A "?>" written after the closer changes no "<?x" tag in between.
  parser.SetText("<s><?x a></s>t");
  ASSERT_TRUE(parser.Next());
  outer = parser.Get();
  ASSERT_TRUE(parser.GotoClosingTag());
  // "?>" is inserted after "</s>". The "<?x a>" tag still ends at its own '>', so the element
  // stays "<s><?x a></s>" and its removal leaves "?>t".
  parser.Insert("?>");
  parser.GotoTag(outer.Get());
  parser.SetTagOuterHTML("");
  EXPECT_EQ(parser.GetText(), "?>t");

  // So does a closer that runs to the end of the text with what is added there.
  parser.SetText("<s>a</s");
  ASSERT_TRUE(parser.Next());
  outer = parser.Get();
  ASSERT_TRUE(parser.GotoClosingTag());
  // "</s" runs to the end. Appending " x" makes "</s x", still the same closer, so removing the
  // element leaves nothing.
  parser.Insert(" x");
  parser.GotoTag(outer.Get());
  parser.SetTagOuterHTML("");
  EXPECT_EQ(parser.GetText(), "");

  // Deep nesting is followed to the end.
  const int depth = 5000;
  // 5000 openers followed by 5000 closers. The outermost closer is the text's last tag, so the
  // index ends at length + 1.
  parser.SetText(Repeat("<div>", depth) + Repeat("</div>", depth));
  ASSERT_TRUE(parser.Next());
  EXPECT_TRUE(parser.GotoClosingTag());
  EXPECT_EQ(parser.GetIndex(), parser.GetLength() + 1);
}

TEST(MiniHtmlParser, SetTagOuterHTMLReplacesTheElement) {
  struct Case {
    std::string text;
    int nth;  // the tag to act on, counted from 1
    std::string replacement, result;
  } cases[] = {
      {"<script>x</script>b", 1, "", "b"},         {"a<script>b", 1, "", "ab"},
      {"<script/src=x>a</script>", 1, "", ""},     {"<p>1<i>2</i>3</p>4", 1, "<hr>", "<hr>4"},
      {"<p>1<i>2</i>3</p>4", 2, "", "<p>13</p>4"},
  };
  // Next is called nth times, so the nth tag is current. A script with no closer loses only its
  // opener, and an inner element goes with its content: "<p>1<i>2</i>3</p>4" becomes "<p>13</p>4".
  for (const Case& c : cases) {
    THtmlParser parser;
    parser.SetText(c.text);
    for (int i = 0; i < c.nth; ++i) ASSERT_TRUE(parser.Next()) << c.text;
    parser.SetTagOuterHTML(c.replacement);
    EXPECT_EQ(parser.GetText(), c.result) << c.text;
  }

  THtmlParser parser;
  parser.SetText("<script>x</script>b<i>");
  ASSERT_TRUE(parser.Next());
  // After removal the index goes back to 1, so the next tag found is "<i>". Nothing from the
  // removed script content is rescanned.
  parser.SetTagOuterHTML("");
  EXPECT_EQ(parser.GetIndex(), 1);
  ASSERT_TRUE(parser.Next());
  EXPECT_EQ(parser.GetTag(), "<i>");
}

// Each case runs one Treat pass. In the nested case, both classid objects are renamed because each
// rebuilt opener is skipped on rescan, while an object without classid stays untouched.
TEST(MiniHtmlParser, FilterEditsKeepEveryOtherByte) {
  struct Case {
    std::string html;
    TTreat treat;
    std::string result;
  } cases[] = {
      {"<!-- a > b --><?xml version=\"1.0\"?><a title='x>y' href=\"q\">k</a><script>x</script>z", TTreat::RemoveScripts,
       "<!-- a > b --><?xml version=\"1.0\"?><a title='x>y' href=\"q\">k</a>z"},
      {"a<script>b", TTreat::RemoveScripts, "ab"},
      {"<p>x</p>\0<script>y</script>\0"s, TTreat::RemoveScripts, "<p>x</p>\0\0"s},
      {"1<script\tsrc=x></script>2<SCRIPT/src=y>3", TTreat::RemoveScripts, "123"},
      {"<IFRAME\r\n src=\"http://a\"\r\n  width=1></IFRAME>", TTreat::CommentIFrames,
       "<block_iframe src=\"http://a\"\r\n  width=1></block_iframe>"},
      {"<iframe/src=x>a", TTreat::CommentIFrames, "<block_iframe src=x>a"},
      // Markup that a stray quote or an unusual separator used to hide from the filters.
      {"<b '><script>e()</script>x<i title=\"it's\"><script>f()</script>", TTreat::RemoveScripts,
       "<b '>x<i title=\"it's\">"},
      {"<?x a><script>e()</script>?>", TTreat::RemoveScripts, "<?x a>?>"},
      {"<!-- x --!><script>e()</script> -->", TTreat::RemoveScripts, "<!-- x --!> -->"},
      {"<iframe id=a\tsrc=http://x></iframe>", TTreat::CommentIFrames,
       "<block_iframe id=a src=http://x></block_iframe>"},
      {"<OBJECT CLASSID=\"clsid:1\"\r\n   width=1 height=2></OBJECT>", TTreat::DisableObjects,
       "<block_object CLASSID=\"\" width=1 height=2></block_object>"},
      {" <object classid=a><object classid=b></object>t</object> <object id=c></object>", TTreat::DisableObjects,
       " <block_object classid=\"\"><block_object classid=\"\"></block_object>t</block_object> <object "
       "id=c></object>"},
      {"<object id=a\tclassid=clsid:1></object>", TTreat::DisableObjects,
       "<block_object id=a classid=\"\"></block_object>"},
      {"<object classid = \"clsid:1\" width=1></object>", TTreat::DisableObjects,
       "<block_object classid=\"\" width=1></block_object>"},
      {"<object id=\"a\"/classid=clsid:1\f/>", TTreat::DisableObjects, "<block_object id=\"a\" classid=\"\" />"},
      {"<object x'=1 classid=clsid:1>", TTreat::DisableObjects, "<block_object x'=1 classid=\"\">"},
      {"<object =\"x classid=clsid:1>", TTreat::DisableObjects, "<block_object =\"x classid=\"\">"},
  };
  for (const Case& c : cases) EXPECT_EQ(Treat(c.html, c.treat), c.result) << c.html;
}

TEST(MiniHtmlParser, ManyEditsOnALargeText) {
  // Thousands of edits across the whole text: every untouched byte must come through in order.
  const int n = 5000;
  // 5000 repeats per input. Only the edited elements may change, and all other bytes must keep
  // their order.
  EXPECT_EQ(Treat(Repeat("<p>t</p><script>s</script>", n), TTreat::RemoveScripts), Repeat("<p>t</p>", n));
  EXPECT_EQ(Treat(Repeat("<script>x", n), TTreat::RemoveScripts), Repeat("x", n));
  EXPECT_EQ(Treat(Repeat("<iframe src=a>f</iframe>.", n), TTreat::CommentIFrames),
            Repeat("<block_iframe src=a>f</block_iframe>.", n));
  // Each "<?a>" and "<!-- --!>" is a separate tag. A trailing "?>" adds no tag and swallows none.
  EXPECT_EQ(Tags(Repeat("<?a>", n)).size(), static_cast<size_t>(n));
  EXPECT_EQ(Tags(Repeat("<?a>", n) + "?>").size(), static_cast<size_t>(n));
  EXPECT_EQ(Tags(Repeat("<!-- --!>", n)).size(), static_cast<size_t>(n));
}

TEST(MiniHtmlParser, SubStrAndLineFeed) {
  // Bounds are 1-based and inclusive: (2, 4) gives "bcd". An end past the text is clipped, and a
  // start after the end or past the length gives "".
  EXPECT_EQ(SubStr("abcdef", 2, 4), "bcd");
  EXPECT_EQ(SubStr("abcdef", 0, 2), "ab");
  EXPECT_EQ(SubStr("abcdef", 5, 99), "ef");
  EXPECT_EQ(SubStr("abcdef", 4, 3), "");
  EXPECT_EQ(SubStr("abcdef", 7, 9), "");
  // LineFeed writes n copies of "\r\n", and nothing when n is zero or less.
  EXPECT_EQ(LineFeed(2), "\r\n\r\n");
  EXPECT_EQ(LineFeed(0), "");
  EXPECT_EQ(LineFeed(-3), "");
}

TEST(MiniHtmlParser, WholeFilesRoundTripBytes) {
  const kstest::TScratchDir dir;
  const std::string file = dir / "page.htm";

  // NUL, 0xFF and CR LF must survive the write and read unchanged.
  const std::string bytes = "<p>\0\xFF\r\n</p>"s;
  WriteFileFromString(file, bytes);
  EXPECT_EQ(ReadFileToString(file), bytes);
  // Writing empty text must truncate the file to 0 bytes.
  WriteFileFromString(file, "");
  EXPECT_EQ(ReadFileToString(file), "");
  EXPECT_EQ(std::filesystem::file_size(file), 0u);

  // A missing file or a missing directory must raise EInOutError.
  EXPECT_THROW(ReadFileToString(dir / "missing"), EInOutError);
  EXPECT_THROW(WriteFileFromString(dir / "no/such.htm", "x"), EInOutError);
}

// Where browsers end the text of the elements they read raw; the current tag is the first one.
TEST(MiniHtmlParser, RawTextEndsWhereBrowsersEndIt) {
  struct Case {
    std::string text;
    // The value is the 1-based start of the end tag: in "<style>a</style>" it is 9. "</styles>"
    // does not end the text, an unclosed "</style" gives length + 1, and a prefixed "svg:style"
    // has no raw text at all.
    int64_t end;  // 0: no raw text; length + 1: to the end
  } cases[] = {
      {"<style>a</style>", 9},
      {"<STYLE x=1>a</sTyLe >", 13},
      {"<style>a</styles></style>", 18},
      {"<style>a</style", 16},
      {"<textarea>x</textarea/>", 12},
      {"<title><b>x</b></title\n>", 16},
      {"<xmp><!-- </xmp> -->", 11},
      {"<script>a</script>", 10},
      {"<script/src=x>a</script>", 16},
      // A script's escaped text: "<!--" ... "-->", and a "<script" inside it that an end tag only leaves.
      {"<script><!--</script>", 13},
      {"<script><!--<script></script>--></script>", 33},
      {"<script><!--<script></script></script>", 30},
      {"<script><!-->x</script>", 15},
      {"<script><!--x-->y</script>", 18},
      {"<script><!--<scripty></script>", 22},
      {"<noscript></script></noscript>", 20},
      {"<plaintext>a</plaintext>", 25},
      {"<b>x</b>", 0},
      {"</style>", 0},
      {"<svg:style>a</svg:style>", 0},
  };
  for (const Case& c : cases) {
    THtmlParser parser;
    parser.SetText(c.text);
    ASSERT_TRUE(parser.Next()) << c.text;
    // For a script, "<!--" enters an escaped state where a "<script" needs its own end tag before
    // "-->" applies. In "<script><!--<script></script>--></script>" the end is 33.
    EXPECT_EQ(parser.RawTextEnd(), c.end) << c.text;
  }
}

// A tag that reaches across the end of a raw text hides from the filters what a browser reads after that
// end; its '<' is written as "&lt;", so both read the same tags from there on.
TEST(MiniHtmlParser, TagsAcrossRawTextEndsAreEscaped) {
  struct Case {
    std::string text, escaped;
    std::vector<std::string> tagsAfter;  // the tags of the escaped text from the raw text's end on
  } cases[] = {
      {"<title><a title=\"</title><img src=x onerror=alert(1)>\"></title>",
       "<title>&lt;a title=\"</title><img src=x onerror=alert(1)>\"></title>",
       {"</title>", "<img src=x onerror=alert(1)>", "</title>"}},
      {"<style><!-- </style><img src=x onerror=e()> --></style>",
       "<style>&lt;!-- </style><img src=x onerror=e()> --></style>",
       {"</style>", "<img src=x onerror=e()>", "</style>"}},
      {"<script>s='<a title=\"</script><svg onload=e()>\">'</script>",
       "<script>s='&lt;a title=\"</script><svg onload=e()>\">'</script>",
       {"</script>", "<svg onload=e()>", "</script>"}},
      // Once a script's "<!--" goes, its text ends at its first end tag, across which a tag may then reach.
      {"<script><!--<script </script><b title=\"</SCRIPT>\"><i onclick=e()>",
       "<script>&lt;!--&lt;script </script><b title=\"</SCRIPT>\"><i onclick=e()>",
       {"</script>", "<b title=\"</SCRIPT>\">", "<i onclick=e()>"}},
      {"<textarea><b a=\"x\"><i title=\"</textarea>\"><p></textarea>",
       "<textarea><b a=\"x\">&lt;i title=\"</textarea>\"><p></textarea>",
       {"</textarea>", "<p>", "</textarea>"}},
      // XML ends a CDATA section, a processing instruction and "<!-->" later than a browser does.
      {"<![CDATA[><b title=\"]]><img onerror='x'/>\">",
       "<![CDATA[>&lt;b title=\"]]><img onerror='x'/>\">",
       {"<img onerror='x'/>"}},
      {"<?x ><b title=\"?><img onerror='x'/>\">", "<?x >&lt;b title=\"?><img onerror='x'/>\">", {"<img onerror='x'/>"}},
      {"<!--><b title=\"--><img onerror='x'/>\">",
       "<!-->&lt;b title=\"--><img onerror='x'/>\">",
       {"<img onerror='x'/>"}},
      // Nothing reaches across: nothing changes.
      {"<?xml version=\"1.0\"?><svg><![CDATA[ x ]]></svg><!-- c --><!--->",
       "<?xml version=\"1.0\"?><svg><![CDATA[ x ]]></svg><!-- c --><!--->",
       {}},
      {"<style>p{}</style><b title=\"</style>\">", "<style>p{}</style><b title=\"</style>\">", {}},
      {"<title><b>x</b></title>", "<title><b>x</b></title>", {}},
      {"<p title=\"<title>\">x</title>", "<p title=\"<title>\">x</title>", {}},
  };
  for (const Case& c : cases) {
    THtmlParser parser;
    parser.SetText(c.text);
    // Counts the "&lt;" occurrences in a text, so the expected count of escapes is the number in
    // the escaped text minus those already in the input.
    auto marks = [](const std::string& t) {
      int64_t n = 0;
      for (size_t at = t.find("&lt;"); at != std::string::npos; at = t.find("&lt;", at + 1)) ++n;
      return n;
    };
    EXPECT_EQ(parser.EscapeTagsAcrossTextEnds(), marks(c.escaped) - marks(c.text)) << c.text;
    EXPECT_EQ(parser.GetText(), c.escaped);
    // The scan position is back at 1 after escaping.
    EXPECT_EQ(parser.GetIndex(), 1);
    if (c.tagsAfter.empty()) continue;
    const std::vector<std::string> tags = Tags(c.escaped);
    // Compares the tags of the escaped text starting at the first tag listed, so an injected tag
    // must come out as a tag of its own.
    const auto from = std::find(tags.begin(), tags.end(), c.tagsAfter.front());
    EXPECT_EQ(std::vector<std::string>(from, tags.end()), c.tagsAfter) << c.text;
  }
}

// end is the 1-based position just past where XML ends the section: "<![CDATA[a>b]]>" is 15 bytes,
// so its end is 16. The value is 0 when the scanner's own end already matches XML's, or when no
// XML end exists.
TEST(MiniHtmlParser, SectionsEndWhereXmlEndsThem) {
  struct Case {
    std::string text;
    int64_t end;
  } cases[] = {
      {"<![CDATA[a>b]]>c", 16},
      {"<?pi a>b?>", 11},
      {"<!-->a-->", 10},
      {"<!-- a -->", 0},  // ends where the scanner ends it
      {"<?xml version=\"1.0\"?>", 0},
      {"<![CDATA[a>b", 0},  // no end at all
      {"<p>", 0},
  };
  for (const Case& c : cases) {
    THtmlParser parser;
    parser.SetText(c.text);
    ASSERT_TRUE(parser.Next()) << c.text;
    EXPECT_EQ(parser.SectionEnd(), c.end) << c.text;
  }
}
