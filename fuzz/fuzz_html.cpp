// The HTML scanner on any bytes. Two checks:
// 1. A script of scans and edits runs on the scanner and on a plain reference that does each step the
//    simple way (whole-string edits, a fresh scan for every closing tag); text, positions and answers
//    must agree after every step. Escaping the tags that reach across the ends of raw texts and XML
//    sections changes nothing but those '<', and afterwards no tag reaches across such an end.
// 2. A pass that deletes or rebuilds chosen tags must leave every other byte as it was, and scanning
//    must go on with the tags the untouched text holds.
// Input: byte 0 is the length of the script that follows; the rest is the HTML text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "KSText.h"
#include "MiniHtmlParser.h"

using namespace std::string_view_literals;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool IsMarkupChar(char c) { return IsAsciiLetter(c) || c == '/' || c == '!' || c == '?'; }

// Where the name of the tag at '<' p begins.
size_t NameStart(const std::string& t, size_t p) { return p + 1 < t.size() && t[p + 1] == '/' ? p + 2 : p + 1; }

// A start or end tag, as browsers tell them: a letter after "<" or "</".
bool IsElementTag(const std::string& t, size_t p) {
  const size_t i = NameStart(t, p);
  return i < t.size() && IsAsciiLetter(t[i]);
}

// How a browser reads the ordinary tag at '<' p, token by token: the index of the '>' that ends it (npos
// when none), and its attributes as name and raw value.
size_t ReadTag(const std::string& t, size_t p, std::vector<std::pair<std::string, std::string>>* attrs) {
  if (!IsElementTag(t, p)) return t.find('>', p + 1);
  const size_t n = t.size();
  size_t i = NameStart(t, p);
  while (i < n && !IsBlank(t[i]) && t[i] != '/' && t[i] != '>') ++i;
  for (;;) {
    while (i < n && (IsBlank(t[i]) || t[i] == '/')) ++i;
    if (i == n || t[i] == '>') return i == n ? std::string::npos : i;
    std::string name(1, t[i++]);
    while (i < n && !IsBlank(t[i]) && t[i] != '/' && t[i] != '>' && t[i] != '=') name += t[i++];
    size_t k = i;
    while (k < n && IsBlank(t[k])) ++k;
    std::string value;
    if (k < n && t[k] == '=') {
      for (i = k + 1; i < n && IsBlank(t[i]);) ++i;
      if (i < n && (t[i] == '"' || t[i] == '\'')) {
        const size_t close = t.find(t[i], i + 1);
        if (close == std::string::npos) return close;
        value = t.substr(i, close + 1 - i);
        i = close + 1;
      } else {
        while (i < n && !IsBlank(t[i]) && t[i] != '>') value += t[i++];
      }
    }
    if (attrs) attrs->emplace_back(name, value);
  }
}

// The scanner's algorithms written the obvious way, on a plain string.
struct TReference {
  std::string Text;
  int64_t TagStart = 1, Index = 1;

  int64_t Length() const { return static_cast<int64_t>(Text.size()); }
  void Delete(int64_t index, int64_t count) {
    if (index < 1 || index > Length() || count <= 0) return;
    Text.erase(static_cast<size_t>(index - 1), static_cast<size_t>(std::min(count, Length() - index + 1)));
  }
  void InsertText(const std::string& s, int64_t index) {
    index = std::max<int64_t>(1, std::min(index, Length() + 1));
    Text.insert(static_cast<size_t>(index - 1), s);
  }
  bool Next() {
    if (Index < 1) Index = 1;
    TagStart = Index;
    if (Index > Length()) return false;
    const size_t n = Text.size();
    // Markup begins at a '<' followed by a letter, '/', '!' or '?'; any other '<' is text.
    size_t p = Text.find('<', static_cast<size_t>(Index - 1));
    while (p != std::string::npos && !(p + 1 < n && IsMarkupChar(Text[p + 1]))) p = Text.find('<', p + 1);
    if (p == std::string::npos) return false;
    TagStart = Index = static_cast<int64_t>(p) + 1;
    if (p + 3 < n && Text.compare(p + 1, 3, "!--") == 0) {
      // Browsers end it at "-->" (which may share the opening dashes) or at a "--!>" after them.
      const size_t e1 = Text.find("-->", p + 2), e2 = Text.find("--!>", p + 4);
      const size_t end = std::min(e1 == std::string::npos ? e1 : e1 + 3, e2 == std::string::npos ? e2 : e2 + 4);
      Index = end == std::string::npos ? Length() + 1 : static_cast<int64_t>(end) + 1;
      return true;
    }
    const size_t e = ReadTag(Text, p, nullptr);
    if (e != std::string::npos) {
      Index = static_cast<int64_t>(e) + 2;
      return true;
    }
    Index = Length() + 1;
    return true;
  }
  std::string GetTag() const { return SubStr(Text, TagStart, Index - 1); }
  TRef<IAttrListGuard> Get() const { return ParseTag(GetTag(), TagStart, Index - 1); }
  bool GotoClosingTag() {
    if (Index == 1) return false;
    const std::string name = Get()->GetUpperTagName();
    int64_t depth = 1;
    while (Next()) {
      const std::string upper = Get()->GetUpperTagName();
      if (upper == "/" + name) {
        if (--depth == 0) return true;
      } else if (upper == name) {
        ++depth;
      }
    }
    TagStart = Index = Length() + 1;
    return false;
  }
  void GotoTag(IAttrListGuard* g) {
    if (!g) return;
    TagStart = g->GetTagStart();
    Index = g->GetTagEnd() + 1;
  }
  void DeleteTag() {
    Delete(TagStart, Index - TagStart);
    Index = TagStart;
  }
  void Insert(const std::string& s) { InsertText(s, Index); }
  void ReplaceTag(const std::string& s) {
    DeleteTag();
    Insert(s);
  }
  void DeleteTagSpan(IAttrListGuard* g1, IAttrListGuard* g2) {
    if (!g1) return;
    const int64_t start = g1->GetTagStart(), end = g2 ? g2->GetTagEnd() : g1->GetTagEnd();
    Delete(start, end - start + 1);
    TagStart = Index = start;
  }
  void SetTagOuterHTML(const std::string& s) {
    TRef<IAttrListGuard> g1 = Get(), g2;
    if (GotoClosingTag()) g2 = Get();
    DeleteTagSpan(g1.Get(), g2.Get());
    Insert(s);
  }
};

const std::string_view Pieces[] = {"<s>",      "</s>",       "<S a='>'>", "<!--",    "-->",
                                   "--!>",     "<?a",        "'",         "\"",      ">",
                                   "x",        "<",          "",          "</S\t>",  "<s/b>",
                                   "\0<s>"sv,  "<style>",    "</STYLE >", "<title>", "<script><!--",
                                   "<script>", "</script/>", "<![CDATA[", "]]>",     "?>"};

std::string Piece(uint8_t b) { return std::string(Pieces[b % (sizeof Pieces / sizeof *Pieces)]); }

// The text with each '<' that Escaped reports written as "&lt;", and nothing else changed.
bool OnlyEscaped(const std::string& before, const std::string& after, int64_t escaped) {
  size_t i = 0, j = 0;
  for (; i < before.size(); ++i) {
    if (j < after.size() && before[i] == after[j]) {
      ++j;
    } else if (before[i] == '<' && after.compare(j, 4, "&lt;") == 0) {
      j += 4;
      --escaped;
    } else {
      return false;
    }
  }
  return j == after.size() && escaped == 0;
}

// After the escapes, a scan meets a browser at the end of every raw text and an XML reader at the end of
// every section: no tag reaches across it, and a raw text's end is where its end tag begins.
void CheckTextEnds(const std::string& text, bool rawTexts) {
  THtmlParser scan;
  scan.SetText(text);
  while (scan.Next()) {
    const int64_t end = rawTexts ? scan.RawTextEnd() : scan.SectionEnd();
    if (end == 0) continue;
    while (scan.Next() && scan.GetTagStart() < end) Check(scan.GetIndex() - 1 < end);
    if (rawTexts && end <= scan.GetLength()) Check(scan.GetTagStart() == end);
    if (scan.GetTagStart() >= end) scan.SetIndex(scan.GetTagStart());
  }
}

void Agree(THtmlParser& parser, const TReference& ref) {
  Check(parser.GetLength() == ref.Length());
  Check(parser.GetTagStart() == ref.TagStart && parser.GetIndex() == ref.Index);
  Check(parser.GetTag() == ref.GetTag());
  Check(parser.GetText() == ref.Text);
}

void RunScript(const std::string& html, const uint8_t* script, size_t length) {
  THtmlParser parser;
  TReference ref;
  parser.SetText(html);
  ref.Text = html;
  TRef<IAttrListGuard> saved, savedRef;
  for (size_t i = 0; i + 1 < length; i += 2) {
    const uint8_t op = script[i], arg = script[i + 1];
    switch (op % 13) {
      case 0:
      case 1:
        Check(parser.Next() == ref.Next());
        break;
      case 2:
        Check(parser.GotoClosingTag() == ref.GotoClosingTag());
        break;
      case 3:
        parser.DeleteTag();
        ref.DeleteTag();
        break;
      case 4:
        parser.Insert(Piece(arg));
        ref.Insert(Piece(arg));
        break;
      case 5:
        parser.ReplaceTag(Piece(arg));
        ref.ReplaceTag(Piece(arg));
        break;
      case 6: {
        TRef<IAttrListGuard> g = parser.Get(), r = ref.Get();
        g->SetTagName("blk");
        r->SetTagName("blk");
        parser.ReplaceTag(g.Get());
        ref.ReplaceTag(r->GetAsString());
        break;
      }
      case 7:
        parser.SetTagOuterHTML(Piece(arg));
        ref.SetTagOuterHTML(Piece(arg));
        break;
      case 8:
        saved = parser.Get();
        savedRef = ref.Get();
        break;
      case 9:
        parser.GotoTag(saved.Get());
        ref.GotoTag(savedRef.Get());
        break;
      case 10: {
        // Where the raw text of the current tag ends, against a fresh scanner over the plain text.
        THtmlParser fresh;
        fresh.SetText(ref.Text);
        fresh.GotoTag(ParseTag(ref.GetTag(), ref.TagStart, ref.Index - 1).Get());
        Check(parser.RawTextEnd() == fresh.RawTextEnd());
        break;
      }
      case 11: {
        // Repeated until it makes no more escapes (or gives up), every end is met.
        int64_t escaped = 0, made = 0;
        int rounds = 0;
        do {
          made = parser.EscapeTagsAcrossTextEnds();
          escaped += made;
        } while (made > 0 && ++rounds < 64);
        Check(OnlyEscaped(ref.Text, parser.GetText(), escaped));
        if (made == 0) {
          CheckTextEnds(parser.GetText(), true);
          CheckTextEnds(parser.GetText(), false);
        }
        ref.Text = parser.GetText();
        ref.TagStart = ref.Index = 1;
        break;
      }
      default: {
        if (arg % 2 == 0 && saved) {
          TRef<IAttrListGuard> g = parser.Get(), r = ref.Get();
          parser.DeleteTagSpan(saved.Get(), g.Get());
          ref.DeleteTagSpan(savedRef.Get(), r.Get());
        } else {
          const int64_t to = static_cast<int64_t>(arg) % (ref.Length() + 3) - 1;
          parser.SetIndex(to);
          ref.TagStart = ref.Index = to;
        }
        break;
      }
    }
    Agree(parser, ref);
  }
}

// The attribute list of a closed start or end tag holds the attributes a browser reads there, so that no
// attribute (a class id, a frame source) is hidden from the filters. Left out are tags whose attribute
// text ends in '/', which the list keeps as written.
void CheckBrowserView(const std::string& tagText, IAttrListGuard* tag) {
  if (tagText.size() < 2 || tagText.back() != '>' || !IsElementTag(tagText, 0)) return;
  std::string name, attrText;
  TagStringToComponents(tagText, name, attrText);
  while (!attrText.empty() && IsBlank(attrText.back())) attrText.pop_back();
  if (!attrText.empty() && attrText.back() == '/') return;
  std::vector<std::pair<std::string, std::string>> attrs;
  const size_t end = ReadTag(tagText, 0, &attrs);
  if (end == std::string::npos) return;  // runs to the end of the text, which ends in '>'
  Check(end == tagText.size() - 1);
  TAttrList* list = tag->GetAttrList();
  Check(list->GetCount() == static_cast<int32_t>(attrs.size()));
  for (size_t i = 0; i < attrs.size(); ++i) {
    std::string value = attrs[i].second;
    std::erase(value, '\r');
    Check(list->GetNames(static_cast<int32_t>(i)) == attrs[i].first);
    Check(list->GetValues(static_cast<int32_t>(i)) == value);
  }
}

// Parsing and rebuilding attribute text that was rebuilt once either leaves it as it is or makes it
// shorter, so it settles. (A round may drop the separators recorded after an entry whose followers had
// an unclosed quote, or a last entry whose trailing bytes Trim takes.)
void CheckAttributes(IAttrListGuard* tag) {
  TAttrList* list = tag->GetAttrList();
  const int32_t count = list->GetCount();
  Check(list->HasAttr(count - 1) == (count > 0) && !list->HasAttr(count));
  if (count > 0) Check(list->FindAttribute(list->GetNames(0), true) == 0);
  list->GetAsProperString();
  std::string text = list->GetAsString();
  for (;;) {
    TAttrList again;
    again.Parse(text);
    const std::string rebuilt = again.GetAsString();
    if (rebuilt == text) break;
    Check(rebuilt.size() < text.size());
    text = rebuilt;
  }
}

void RunKeepBytes(const std::string& html, const uint8_t* script, size_t length) {
  THtmlParser parser;
  parser.SetText(html);
  std::string expected;
  int64_t copied = 1;  // first character of the original not yet accounted for
  THtmlParser original;
  original.SetText(html);
  for (size_t k = 0; original.Next(); ++k) {
    const std::string tagText = original.GetTag();
    expected += SubStr(html, copied, original.GetTagStart() - 1);
    copied = original.GetIndex();

    Check(parser.Next());
    Check(parser.GetTag() == tagText);
    TRef<IAttrListGuard> tag = parser.Get();
    CheckBrowserView(tagText, ParseTag(tagText, 1, 1).Get());
    CheckAttributes(tag.Get());
    const uint8_t choice = length ? script[k % length] : 0;
    if (choice % 3 == 1) {
      parser.DeleteTag();
    } else if (choice % 3 == 2) {
      tag->SetTagName("blk");
      const std::string rebuilt = tag->GetAsString();
      expected += rebuilt;
      parser.ReplaceTag(tag.Get());
      // A start or end tag comes back as exactly one tag, as the filters need.
      if (IsElementTag(tagText, 0)) {
        Check(parser.Next());
        Check(parser.GetTag() == rebuilt);
      } else {
        parser.SetIndex(parser.GetIndex() + static_cast<int64_t>(rebuilt.size()));
      }
    } else {
      expected += tagText;
    }
  }
  expected += SubStr(html, copied, static_cast<int64_t>(html.size()));
  Check(!parser.Next());
  Check(parser.GetText() == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t scriptLength = std::min<size_t>(data[0], size - 1);
  const uint8_t* script = data + 1;
  const std::string html(reinterpret_cast<const char*>(data + 1 + scriptLength), size - 1 - scriptLength);
  RunScript(html, script, scriptLength);
  RunKeepBytes(html, script, scriptLength);
  return 0;
}
