#include "MiniHtmlParser.h"

#include <algorithm>
#include <cstring>

#include "KSFiles.h"
#include "KSText.h"

namespace {

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// White space inside a tag, as browsers read it. A NUL is none.
bool IsTagBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Where an element tag ends: the first '>' outside a quoted attribute value; npos when there is none.
// from is the first character of the tag name. A quote opens a value only after an attribute name, '='
// and optional blanks, as in browsers; anywhere else it is an ordinary character, so it cannot hide the
// tag's end (and the markup after it) from the filters.
size_t ElementTagEnd(std::string_view text, size_t from) noexcept {
  // Name: in or after an attribute name, where '=' begins its value.
  enum { Between, Name, BeforeValue, Unquoted } state = Between;
  size_t i = from;
  while (i < text.size() && !IsTagBlank(text[i]) && text[i] != '/' && text[i] != '>') ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '>') return i;
    switch (state) {
      case Between:  // an '=' here begins a name, as browsers read it
        if (!IsTagBlank(c) && c != '/') state = Name;
        break;
      case Name:
        if (c == '=') {
          state = BeforeValue;
        } else if (c == '/') {
          state = Between;
        }
        break;
      case BeforeValue:
        if (c == '"' || c == '\'') {
          i = text.find(c, i + 1);
          if (i == std::string_view::npos) return i;
          state = Between;
        } else if (!IsTagBlank(c)) {
          state = Unquoted;
        }
        break;
      case Unquoted:
        if (IsTagBlank(c)) state = Between;
        break;
    }
  }
  return std::string_view::npos;
}

// Where the ordinary tag whose '<' stands at p ends: its '>', or npos. Only a start or end tag (a letter
// after "<" or "</") has attribute values; in any other (<!doctype, <?x, "< b") the first '>' ends it,
// as browsers end them: a "?>" further on cannot make "<?x a><script>" one tag.
size_t OrdinaryTagEnd(std::string_view text, size_t p) noexcept {
  size_t name = p + 1;
  if (name < text.size() && text[name] == '/') ++name;
  if (name < text.size() && IsAsciiLetter(text[name])) return ElementTagEnd(text, name);
  return text.find('>', p + 1);
}

// The first '<' that begins markup: one followed by a letter, '/', '!' or '?'. Browsers read any other
// '<' as text and go on with the character after it, so "<<script>" and "<3<script>" hold a script.
// A '<' that ends the text is returned, so that a caller with more text to come can look again.
size_t MarkupStart(std::string_view text) noexcept {
  for (size_t p = text.find('<'); p != std::string_view::npos; p = text.find('<', p + 1)) {
    if (p + 1 == text.size()) return p;
    const char c = text[p + 1];
    if (IsAsciiLetter(c) || c == '/' || c == '!' || c == '?') return p;
  }
  return std::string_view::npos;
}

// Where the comment whose "<!--" stands at p ends: one past its "-->" or "--!>", or npos. Browsers end a
// comment at either, and read "<!-->" and "<!--->" as whole empty ones; a "--!>" counts only after the
// opening dashes ("<!--!>" stays open). One pass, so a run of comments stays linear.
size_t CommentEnd(std::string_view text, size_t p) noexcept {
  for (size_t i = p + 2; (i = text.find("--", i)) != std::string_view::npos; ++i) {
    if (i + 2 < text.size() && text[i + 2] == '>') return i + 3;
    if (i >= p + 4 && i + 3 < text.size() && text[i + 2] == '!' && text[i + 3] == '>') return i + 4;
  }
  return std::string_view::npos;
}

// The text between a tag's '<' and its '>', either of them missing.
std::string_view TagInner(std::string_view s) noexcept {
  if (!s.empty() && s.front() == '<') s.remove_prefix(1);
  if (!s.empty() && s.back() == '>') s.remove_suffix(1);
  return s;
}

// Where the name ends inside the inner text: at a blank, a line break, a tab or form feed, or a '/' that
// does not open a closing tag. Browsers end the name there too, so "<script/src=...>" is a script.
size_t TagNameEnd(std::string_view inner) noexcept {
  for (size_t i = 0; i < inner.size(); ++i) {
    const char c = inner[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == '\t' || c == '\f' || (c == '/' && i > 0)) return i;
  }
  return std::string_view::npos;
}

std::string_view TagNameOf(std::string_view tagText) noexcept {
  const std::string_view inner = TagInner(tagText);
  std::string_view name = inner.substr(0, std::min(TagNameEnd(inner), inner.size()));
  if (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name;
}

// name folded to upper case equals upper, which is upper case already.
bool SameUpperName(std::string_view name, std::string_view upper) noexcept {
  if (name.size() != upper.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (ksrtl::AnsiUpperChar(name[i]) != upper[i]) return false;
  }
  return true;
}

// How a browser reads the text of an element whose text is raw, byte by byte from after its start tag:
// it ends at the first end tag of the element's name ("</style" and a blank, '/' or '>', any letter
// case); a script's text also knows the escaped forms "<!--" ... "-->" and, inside them, "<script",
// where an end tag does not end it. PLAINTEXT never ends.
class TRawTextReader {
 public:
  enum TKind : uint8_t { None, Text, Script, Plain };

  static TKind KindOf(std::string_view name) {
    const std::string lower = ksrtl::LowerCase(name);
    if (lower == "script") return Script;
    if (lower == "plaintext") return Plain;
    for (const char* raw : {"style", "title", "textarea", "xmp", "iframe", "noembed", "noframes", "noscript"})
      if (lower == raw) return Text;
    return None;
  }

  TRawTextReader(TKind kind, std::string_view name) : FKind(kind), FName(ksrtl::LowerCase(name)) {}

  // True when c, standing at offset, completes the end tag; its '<' stood at EndAt().
  bool Feed(char c, int64_t offset) {
    for (;;) {
      switch (FState) {
        case Data:
          if (c == '<' && FKind != Plain) Mark(LessThan, offset);
          return false;
        case LessThan:
          if (c == '/') return Begin(EndOpen);
          if (c == '!' && FKind == Script) return Go(EscapeStart);
          FState = Data;
          continue;
        case EndOpen:
        case EscapedEndOpen:
          if (IsAsciiLetter(c)) {
            FState = FState == EndOpen ? EndName : EscapedEndName;
            continue;
          }
          FState = FState == EndOpen ? Data : Escaped;
          continue;
        case EndName:
        case EscapedEndName:
          if (IsAsciiLetter(c)) return Append(c);
          if (IsDelimiter(c) && FBuffer == FName) return true;
          FState = FState == EndName ? Data : Escaped;
          continue;
        case EscapeStart:
          if (c == '-') return Go(EscapeStartDash);
          FState = Data;
          continue;
        case EscapeStartDash:
          if (c == '-') return Go(EscapedDashDash);
          FState = Data;
          continue;
        case Escaped:
        case EscapedDash:
        case EscapedDashDash:
          if (c == '<') return Mark(EscapedLessThan, offset);
          if (c == '-') return Go(FState == Escaped ? EscapedDash : EscapedDashDash);
          return Go(c == '>' && FState == EscapedDashDash ? Data : Escaped);
        case EscapedLessThan:
          if (c == '/') return Begin(EscapedEndOpen);
          if (IsAsciiLetter(c)) {
            Begin(DoubleEscapeStart);
            continue;
          }
          FState = Escaped;
          continue;
        case DoubleEscapeStart:
        case DoubleEscapeEnd: {
          const bool start = FState == DoubleEscapeStart;
          if (IsDelimiter(c)) return Go((FBuffer == "script") == start ? DoubleEscaped : Escaped);
          if (IsAsciiLetter(c)) return Append(c);
          FState = start ? Escaped : DoubleEscaped;
          continue;
        }
        case DoubleEscaped:
        case DoubleEscapedDash:
        case DoubleEscapedDashDash:
          if (c == '<') return Go(DoubleEscapedLessThan);
          if (c == '-') return Go(FState == DoubleEscaped ? DoubleEscapedDash : DoubleEscapedDashDash);
          return Go(c == '>' && FState == DoubleEscapedDashDash ? Data : DoubleEscaped);
        case DoubleEscapedLessThan:
          if (c == '/') return Begin(DoubleEscapeEnd);
          FState = DoubleEscaped;
          continue;
      }
    }
  }
  int64_t EndAt() const noexcept { return FMark; }

 private:
  enum TState : uint8_t {
    Data,
    LessThan,
    EndOpen,
    EndName,
    EscapeStart,
    EscapeStartDash,
    Escaped,
    EscapedDash,
    EscapedDashDash,
    EscapedLessThan,
    EscapedEndOpen,
    EscapedEndName,
    DoubleEscapeStart,
    DoubleEscaped,
    DoubleEscapedDash,
    DoubleEscapedDashDash,
    DoubleEscapedLessThan,
    DoubleEscapeEnd
  };

  static bool IsDelimiter(char c) noexcept { return IsTagBlank(c) || c == '/' || c == '>'; }
  bool Go(TState state) noexcept {
    FState = state;
    return false;
  }
  bool Mark(TState state, int64_t offset) noexcept {
    FMark = offset;
    return Go(state);
  }
  bool Begin(TState state) {
    FBuffer.clear();
    return Go(state);
  }
  bool Append(char c) {
    // A name longer than any looked for can no longer match.
    if (FBuffer.size() <= FName.size() + 6) FBuffer += ksrtl::LowerCase(std::string_view(&c, 1));
    return false;
  }

  TKind FKind;
  std::string FName;
  TState FState = Data;
  std::string FBuffer;
  int64_t FMark = 0;
};

int64_t Clamp(int64_t v, int64_t lo, int64_t hi) noexcept { return v < lo ? lo : (v > hi ? hi : v); }

// Positions come from callers and tag objects too; odd ones must not overflow.
int64_t Add(int64_t a, int64_t b) noexcept {
  int64_t r = 0;
  return __builtin_add_overflow(a, b, &r) ? (b > 0 ? INT64_MAX : INT64_MIN) : r;
}
int64_t Sub(int64_t a, int64_t b) noexcept {
  int64_t r = 0;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}

class TAttrListGuard final : public TInterfaced<IAttrListGuard> {
 public:
  TAttrListGuard(int64_t start, int64_t end) : FTagStart(start), FTagEnd(end) {}

  TAttrList* GetAttrList() override { return &FAttrList; }
  std::string GetAsString() override {
    // A stored attribute text is not parsed here: a tag that is only renamed keeps it as it stood.
    std::string attrs = FAttrList.GetAsString();
    const bool none = FAttrList.HasPendingText() ? attrs.empty() : FAttrList.GetCount() == 0;
    if (none) return "<" + FTagName + ">";
    return "<" + FTagName + " " + attrs + ">";
  }
  void SetAsString(const std::string& S) override {
    std::string name, attrs;
    TagStringToComponents(S, name, attrs);
    FTagName = std::move(name);
    FAttrList.SetAsString(attrs);
  }
  std::string GetTagName() override { return FTagName; }
  void SetTagName(const std::string& S) override {
    std::string name = ksrtl::Trim(S);
    if (!name.empty()) FTagName = std::move(name);
  }
  std::string GetUpperTagName() override { return ksrtl::AnsiUpperCase(FTagName); }
  int64_t GetTagStart() override { return FTagStart; }
  int64_t GetTagEnd() override { return FTagEnd; }

 private:
  std::string FTagName;
  int64_t FTagStart;
  int64_t FTagEnd;
  TAttrList FAttrList;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Free functions

std::string SubStr(const std::string& S, int64_t A, int64_t B) {
  const int64_t first = std::max<int64_t>(A, 1);
  const int64_t last = std::min<int64_t>(B, static_cast<int64_t>(S.size()));
  if (first > last) return std::string();
  return S.substr(static_cast<size_t>(first - 1), static_cast<size_t>(last - first + 1));
}

std::string NeedQuotations(const std::string& S) {
  if (S.empty() || S.front() == '"' || S.front() == '\'') return S;
  const size_t special = S.find_first_of(" !\"'<=>");
  if (special == std::string::npos) return S;
  if (S[special] == '"') return "'" + S + "'";
  return "\"" + S + "\"";
}

std::string LineFeed(int64_t N) {
  std::string result;
  if (N < 1) return result;
  result.reserve(static_cast<size_t>(N) * 2);
  for (int64_t i = 0; i < N; ++i) result += "\r\n";
  return result;
}

TRef<IAttrListGuard> ParseTag(const std::string& S, int64_t Start, int64_t End) {
  TRef<TAttrListGuard> guard = MakeRef<TAttrListGuard>(Start, End);
  guard->SetAsString(S);
  return guard;
}

void TagStringToComponents(const std::string& S, std::string& Name, std::string& Attrs) {
  const std::string_view inner = TagInner(S);
  const size_t end = TagNameEnd(inner);
  if (end == std::string_view::npos) {
    Name.assign(inner);
    Attrs.clear();
  } else {
    Name.assign(inner.substr(0, end));
    std::string_view rest = inner.substr(end + 1);
    if (!rest.empty() && (rest.front() == '\r' || rest.front() == '\n')) rest.remove_prefix(1);
    Attrs.assign(rest);
  }
  if (!Name.empty() && Name.back() == '/') Name.pop_back();
}

std::string ReadFileToString(const std::string& FileName) {
  try {
    return ksrtl::ReadWholeFile(FileName);
  } catch (const EFOpenError& e) {
    throw EInOutError(e.GetMessage());
  }
}

void WriteFileFromString(const std::string& FileName, const std::string& S) {
  try {
    ksrtl::WriteWholeFile(FileName, S);
  } catch (const EFCreateError& e) {
    throw EInOutError(e.GetMessage());
  }
}

// ---------------------------------------------------------------------------------------------------
// TAttrList

TAttrList::TAttrList() = default;
TAttrList::~TAttrList() = default;

void TAttrList::Clear() {
  FRawText.reset();
  FAttrs.clear();
}

void TAttrList::Prepare() {
  if (!FRawText) return;
  const std::string text = std::move(*FRawText);
  FRawText.reset();
  Parse(text);
}

int32_t TAttrList::Parse(const std::string& S) {
  Clear();
  // Only white space is trimmed: any other byte, a control byte or NUL too, is part of a name as
  // browsers read it, and taking it away could turn "x=..." into a name beginning with '='.
  const size_t first = std::find_if_not(S.begin(), S.end(), IsTagBlank) - S.begin();
  const size_t last = S.rend() - std::find_if_not(S.rbegin(), S.rend(), IsTagBlank);
  const std::string t = first < last ? S.substr(first, last - first) : std::string();
  const size_t n = t.size();
  // Attributes are separated by white space and '/', as browsers read them. A '/' at the very end stays
  // as it was written (the "<br />" mark), so a rebuilt tag keeps it.
  auto separator = [&t, n](size_t i) { return IsTagBlank(t[i]) || (t[i] == '/' && i + 1 < n); };
  size_t i = 0;
  while (i < n && separator(i)) ++i;
  while (i < n) {
    // The name's first character may be anything, '=' too; blanks around '=' belong to the attribute.
    size_t end = i + 1;
    while (end < n && t[end] != '=' && !separator(end)) ++end;
    size_t eq = end;
    while (eq < n && IsTagBlank(t[eq])) ++eq;
    if (eq < n && t[eq] == '=') {
      end = eq + 1;
      while (end < n && IsTagBlank(t[end])) ++end;
      if (end < n && (t[end] == '"' || t[end] == '\'')) {
        end = t.find(t[end], end + 1);
        // A quote that is never closed drops its item and everything after it.
        if (end == std::string::npos) break;
        ++end;
      } else {
        while (end < n && !IsTagBlank(t[end])) ++end;
      }
    }
    TTagAttr attr;
    ParseOne(t.substr(i, end - i), attr.Name, attr.Value);
    // A carriage return separates like any white space; inside a quoted value it is dropped (line ends).
    std::erase(attr.Value, '\r');
    for (i = end; i < n && separator(i); ++i) {
      if (t[i] == '\n') {
        ++attr.LineFeeds;
        attr.Spaces = 0;
      } else if (t[i] == ' ') {
        ++attr.Spaces;
      }
    }
    FAttrs.push_back(std::move(attr));
  }
  return static_cast<int32_t>(std::min<size_t>(FAttrs.size(), INT32_MAX));
}

// The first '=' after the first character splits; an '=' in front is part of the name, as browsers read
// it. Quotes play no part: a value is whatever follows.
void TAttrList::ParseOne(const std::string& S, std::string& Name, std::string& Value) {
  const size_t eq = S.empty() ? std::string::npos : S.find('=', 1);
  if (eq == std::string::npos) {
    Name = S;
    Value.clear();
    return;
  }
  size_t nameEnd = eq, valueStart = eq + 1;
  while (nameEnd > 0 && IsTagBlank(S[nameEnd - 1])) --nameEnd;
  while (valueStart < S.size() && IsTagBlank(S[valueStart])) ++valueStart;
  Name = S.substr(0, nameEnd);
  Value = S.substr(valueStart);
}

void TAttrList::SetAsString(const std::string& S) {
  Clear();
  FRawText = S;
}

std::string TAttrList::GetAsString() const {
  if (FRawText) return *FRawText;
  std::string result;
  for (size_t i = 0; i < FAttrs.size(); ++i) {
    const TTagAttr& attr = FAttrs[i];
    result += attr.Name;
    if (!attr.Value.empty()) {
      result += '=';
      result += attr.Value;
    } else if (i + 1 < FAttrs.size() && !FAttrs[i + 1].Name.empty() && FAttrs[i + 1].Name.front() == '=') {
      // After a blank that '=' would begin this attribute's value; the '/' keeps the two apart.
      result += '/';
    }
    if (attr.LineFeeds > 0) result += LineFeed(attr.LineFeeds);
    if (attr.LineFeeds == 0 && attr.Spaces == 0) {
      result += ' ';
    } else if (attr.Spaces > 0) {
      result.append(static_cast<size_t>(attr.Spaces), ' ');
    }
  }
  if (!result.empty() && result.back() == ' ') result.pop_back();
  return result;
}

std::string TAttrList::GetAsProperString() const {
  std::string result;
  if (FRawText) {
    std::string lines;
    for (size_t i = 0; i < FRawText->size(); ++i) {
      const char c = (*FRawText)[i];
      if (c == '\r') continue;
      if (c == '\n' && !lines.empty()) {
        if (lines.back() != ' ') lines += ' ';
        continue;
      }
      lines += c;
    }
    for (const char c : lines) {
      if (c == ' ' && !result.empty() && result.back() == ' ') continue;
      result += c;
    }
    return ksrtl::Trim(result);
  }
  for (const TTagAttr& attr : FAttrs) {
    if (!result.empty()) result += ' ';
    result += attr.Name;
    if (!attr.Value.empty()) {
      result += '=';
      result += attr.Value;
    }
  }
  return result;
}

int32_t TAttrList::GetCount() {
  if (FRawText && FRawText->empty()) return 0;
  Prepare();
  return static_cast<int32_t>(std::min<size_t>(FAttrs.size(), INT32_MAX));
}

bool TAttrList::HasAttr(int32_t I) {
  Prepare();
  return InRange(I);
}

bool TAttrList::HasAttrName(const std::string& N) { return FindAttribute(N, false) >= 0; }

int32_t TAttrList::FindAttribute(const std::string& N, bool CaseSensitive) {
  Prepare();
  for (size_t i = 0; i < FAttrs.size() && i < INT32_MAX; ++i) {
    if (CaseSensitive ? FAttrs[i].Name == N : ksrtl::AnsiSameText(FAttrs[i].Name, N)) return static_cast<int32_t>(i);
  }
  return -1;
}

bool TAttrList::Delete(int32_t I) {
  Prepare();
  if (!InRange(I)) return false;
  FAttrs.erase(FAttrs.begin() + I);
  return true;
}

bool TAttrList::DeleteName(const std::string& N) { return Delete(FindAttribute(N, false)); }

TTagAttr TAttrList::GetAttr(int32_t I) {
  Prepare();
  return InRange(I) ? FAttrs[static_cast<size_t>(I)] : TTagAttr();
}

std::string TAttrList::GetNames(int32_t I) {
  Prepare();
  return InRange(I) ? FAttrs[static_cast<size_t>(I)].Name : std::string();
}

void TAttrList::SetNames(int32_t I, const std::string& S) {
  if (S.empty()) {
    Delete(I);
  } else if (TTagAttr* attr = Changed(I)) {
    attr->Name = S;
  }
}

std::string TAttrList::GetValues(int32_t I) {
  Prepare();
  return InRange(I) ? FAttrs[static_cast<size_t>(I)].Value : std::string();
}

void TAttrList::SetValues(int32_t I, const std::string& S) {
  if (TTagAttr* attr = Changed(I)) attr->Value = NeedQuotations(S);
}

std::string TAttrList::GetValue(const std::string& N) { return GetValues(FindAttribute(N, false)); }

void TAttrList::SetValue(const std::string& N, const std::string& V) {
  const int32_t i = FindAttribute(N, false);
  if (i >= 0) {
    SetValues(i, V);
  } else {
    FAttrs.push_back(TTagAttr{N, NeedQuotations(V), 0, 0});
  }
}

std::string TAttrList::GetAttrStrings(int32_t I) {
  Prepare();
  if (!InRange(I)) return std::string();
  const TTagAttr& attr = FAttrs[static_cast<size_t>(I)];
  return attr.Value.empty() ? attr.Name : attr.Name + "=" + attr.Value;
}

void TAttrList::SetAttrStrings(int32_t I, const std::string& S) {
  if (S.empty()) {
    Delete(I);
  } else if (TTagAttr* attr = Changed(I)) {
    ParseOne(S, attr->Name, attr->Value);
  }
}

// A changed entry is followed by a single blank when the tag is rebuilt.
TTagAttr* TAttrList::Changed(int32_t I) {
  Prepare();
  if (!InRange(I)) return nullptr;
  TTagAttr& attr = FAttrs[static_cast<size_t>(I)];
  attr.LineFeeds = attr.Spaces = 0;
  return &attr;
}

std::string TAttrList::GetAttrString(const std::string& N) { return GetAttrStrings(FindAttribute(N, false)); }

void TAttrList::SetAttrString(const std::string& N, const std::string& S) {
  const int32_t i = FindAttribute(N, false);
  if (i >= 0) {
    SetAttrStrings(i, S);
  } else if (!S.empty()) {
    TTagAttr attr;
    ParseOne(S, attr.Name, attr.Value);
    FAttrs.push_back(std::move(attr));
  }
}

// ---------------------------------------------------------------------------------------------------
// THtmlParser: the index of closing tags
//
// One scan from a tag to the end of the text finds every opening and closing tag of one name and pairs
// them as GotoClosingTag would (a closer matches the latest unmatched opener). Positions are kept as
// suffix lengths (characters from there to the end of the text), which edits to the left leave alone.
// Edits since the scan are logged in the same terms, so that an answer is used only where the text it
// rests on is unchanged: the filters edit at the scan position, or at a closing tag just found and then
// inside its element, and both keep the index valid.

struct THtmlParser::TClosingIndex {
  // One edit: build-time characters (Right, Left] replaced by Left - Right + Delta new ones.
  struct TEdit {
    int64_t Right, Left, Delta;
    int64_t DeltaSum;  // Delta of this edit and of every edit to its right
    int64_t Inserted() const noexcept { return Left - Right + Delta; }
  };

  std::string Name;  // upper case; its closing tags are named "/" + Name
  uint64_t LastUse = 0;
  // Events in text order; suffix lengths at build time of a tag's first character and of what follows it.
  std::vector<int64_t> Start, End;
  std::vector<int64_t> Match;     // the closer an opener pairs with; -1 when none; -2 for a closer
  std::vector<TEdit> Edits;       // disjoint, rightmost first; those left of the latest use are dropped
  int64_t Watermark = INT64_MAX;  // build suffix length; text left of it has edits no longer logged
  bool Valid = true;

  // Suffix length now of the first character right of edit i.
  int64_t CurRight(size_t i) const noexcept { return Edits[i].Right + (i == 0 ? 0 : Edits[i - 1].DeltaSum); }
  int64_t Shift() const noexcept { return Edits.empty() ? 0 : Edits.back().DeltaSum; }
  bool LeftOfWatermark(int64_t current) const noexcept {
    return Watermark != INT64_MAX && current > Watermark + Shift();
  }
  void DropBack() {
    Watermark = Edits.back().Right;
    Edits.pop_back();
  }

  // Characters (rCur, rCur + count] are replaced by inserted new ones; suffix lengths before the edit.
  void Log(int64_t rCur, int64_t count, int64_t inserted) {
    if (!Valid) return;
    const int64_t lCur = rCur + count;
    while (!Edits.empty()) {
      const int64_t cr = CurRight(Edits.size() - 1);
      if (count == 0 && cr <= rCur && rCur <= cr + Edits.back().Inserted()) {
        // An insertion beside the latest replacement (a replaced tag) joins it.
        Edits.back().Delta += inserted;
        Edits.back().DeltaSum += inserted;
        return;
      }
      if (cr < lCur) break;
      DropBack();  // behind this edit
    }
    if ((!Edits.empty() && CurRight(Edits.size() - 1) + Edits.back().Inserted() > rCur) || LeftOfWatermark(lCur)) {
      Valid = false;
      return;
    }
    const int64_t shift = Shift();
    Edits.push_back(TEdit{rCur - shift, rCur - shift + count, inserted - count, shift + inserted - count});
  }

  // The pair of the tag whose first and last characters now have suffix lengths first and last.
  // False when the index cannot tell; else found, and where the closing tag stands now.
  bool Lookup(int64_t first, int64_t last, bool& found, int64_t& closingFirst, int64_t& closingLast) {
    if (!Valid) return false;
    while (!Edits.empty() && CurRight(Edits.size() - 1) >= first) DropBack();  // behind the tag
    if (LeftOfWatermark(first)) return false;
    if (!Edits.empty() && CurRight(Edits.size() - 1) + Edits.back().Inserted() >= last) return false;
    const int64_t shift = Shift();
    const int64_t start = first - shift, end = last - 1 - shift;
    // Start is strictly decreasing.
    const auto it = std::lower_bound(Start.begin(), Start.end(), start, std::greater<int64_t>());
    if (it == Start.end() || *it != start) return false;
    const size_t i = static_cast<size_t>(it - Start.begin());
    if (End[i] != end || Match[i] == -2) return false;
    const int64_t k = Match[i];
    // The text from this tag through its answer must be as it was.
    // A closer that runs to the end of the text takes in whatever is written after it.
    const int64_t low = k >= 0 && End[static_cast<size_t>(k)] > 0 ? End[static_cast<size_t>(k)] : -1;
    if (!Edits.empty() && Edits.back().Left > low) return false;
    found = k >= 0;
    if (found) {
      closingFirst = Start[static_cast<size_t>(k)] + shift;
      closingLast = End[static_cast<size_t>(k)] + 1 + shift;
    }
    return true;
  }
};

// ---------------------------------------------------------------------------------------------------
// THtmlParser: the gap buffer

THtmlParser::THtmlParser() = default;
THtmlParser::~THtmlParser() = default;

void THtmlParser::MoveGap(size_t offset) {
  if (offset < FGapStart) {
    const size_t k = FGapStart - offset;
    std::memmove(FBuffer.data() + FGapEnd - k, FBuffer.data() + offset, k);
    FGapStart = offset;
    FGapEnd -= k;
  } else if (offset > FGapStart) {
    const size_t k = offset - FGapStart;
    std::memmove(FBuffer.data() + FGapStart, FBuffer.data() + FGapEnd, k);
    FGapStart += k;
    FGapEnd += k;
  }
}

void THtmlParser::InsertAtGap(std::string_view s) {
  if (s.empty()) return;
  if (FGapEnd - FGapStart < s.size()) {
    // Grow in proportion to the text, so that many inserts cost linear time in all. The bytes after the
    // gap keep their distance from the end, which is how waiting edits find theirs.
    const size_t right = FBuffer.size() - FGapEnd;
    const size_t gap = s.size() + std::max<size_t>(FBuffer.size() / 4, 256);
    FBuffer.resize(FGapStart + gap + right);
    std::memmove(FBuffer.data() + FGapStart + gap, FBuffer.data() + FGapEnd, right);
    FGapEnd = FGapStart + gap;
  }
  std::memcpy(FBuffer.data() + FGapStart, s.data(), s.size());
  FGapStart += s.size();
}

// Logical offset of the leftmost waiting edit; nothing waits to its left.
int64_t THtmlParser::PendingStart() const noexcept {
  const TPendingEdit& e = FPending.back();
  return static_cast<int64_t>(FBuffer.size() - e.TailDist - e.Erased - (FGapEnd - FGapStart));
}

void THtmlParser::ApplyPending() {
  TPendingEdit e = std::move(FPending.back());
  const int64_t start = PendingStart();
  FPending.pop_back();
  FPendingDelta -= static_cast<int64_t>(e.Text.size()) - static_cast<int64_t>(e.Erased);
  MoveGap(static_cast<size_t>(start));
  FGapEnd += e.Erased;
  InsertAtGap(e.Text);
}

std::string_view THtmlParser::View(int64_t offset, bool& complete) {
  offset = Clamp(offset, 0, GetLength());
  while (!FPending.empty() && offset >= PendingStart()) ApplyPending();
  if (static_cast<size_t>(offset) < FGapStart) MoveGap(static_cast<size_t>(offset));
  complete = FPending.empty();
  const int64_t limit = complete ? GetLength() : PendingStart();
  return std::string_view(FBuffer.data() + FGapEnd + (static_cast<size_t>(offset) - FGapStart),
                          static_cast<size_t>(limit - offset));
}

template <class F>
void THtmlParser::EachPiece(int64_t offset, F&& f) const {
  int64_t pos = 0;  // logical offset of the piece at hand
  auto give = [&](const char* data, size_t size) {
    const int64_t end = pos + static_cast<int64_t>(size);
    bool more = true;
    if (end > offset) {
      const auto skip = static_cast<size_t>(std::max<int64_t>(offset - pos, 0));
      more = f(std::string_view(data + skip, size - skip));
    }
    pos = end;
    return more;
  };
  if (!give(FBuffer.data(), FGapStart)) return;
  size_t phys = FGapEnd;
  for (auto it = FPending.rbegin(); it != FPending.rend(); ++it) {
    const size_t physStart = FBuffer.size() - it->TailDist - it->Erased;
    if (!give(FBuffer.data() + phys, physStart - phys) || !give(it->Text.data(), it->Text.size())) return;
    phys = physStart + it->Erased;
  }
  give(FBuffer.data() + phys, FBuffer.size() - phys);
}

std::string THtmlParser::CopyRange(int64_t offset, int64_t count) const {
  const int64_t length = GetLength();
  if (offset < 0) {
    count = Add(count, offset);
    offset = 0;
  }
  if (offset >= length || count <= 0) return std::string();
  auto left = static_cast<size_t>(std::min(count, length - offset));
  std::string result;
  result.reserve(left);
  EachPiece(offset, [&](std::string_view piece) {
    const size_t take = std::min(left, piece.size());
    result.append(piece.data(), take);
    left -= take;
    return left > 0;
  });
  return result;
}

// Replaces count characters at offset (both within the text) by text.
void THtmlParser::Edit(int64_t offset, int64_t count, std::string_view text) {
  while (!FPending.empty()) {
    const int64_t start = PendingStart();
    const int64_t end = start + static_cast<int64_t>(FPending.back().Text.size());
    if (count == 0 && offset >= start && offset <= end) {
      // An insertion in or beside the edit waiting there (a tag replaced by delete and insert) joins it.
      FPending.back().Text.insert(static_cast<size_t>(offset - start), text);
      FPendingDelta += static_cast<int64_t>(text.size());
      return;
    }
    if (offset + count <= start) break;
    ApplyPending();
  }
  if (static_cast<size_t>(offset) > FGapStart) {
    const size_t physStart = static_cast<size_t>(offset) + (FGapEnd - FGapStart);
    const size_t erased = static_cast<size_t>(count);
    FPending.push_back(TPendingEdit{FBuffer.size() - physStart - erased, erased, std::string(text)});
    FPendingDelta += static_cast<int64_t>(text.size()) - count;
    return;
  }
  MoveGap(static_cast<size_t>(offset));
  FGapEnd += static_cast<size_t>(count);
  InsertAtGap(text);
}

void THtmlParser::EraseRange(int64_t offset, int64_t count) {
  const int64_t length = GetLength();
  if (offset < 0 || offset >= length || count <= 0) return;
  count = std::min(count, length - offset);
  for (auto& index : FClosingIndexes) index->Log(length - (offset + count), count, 0);
  Edit(offset, count, std::string_view());
}

void THtmlParser::InsertAt(int64_t offset, std::string_view s) {
  if (s.empty()) return;
  const int64_t length = GetLength();
  offset = Clamp(offset, 0, length);
  for (auto& index : FClosingIndexes) index->Log(length - offset, 0, static_cast<int64_t>(s.size()));
  Edit(offset, 0, s);
}

// ---------------------------------------------------------------------------------------------------
// THtmlParser: scanning and editing

void THtmlParser::SetText(std::string S) {
  FBuffer = std::move(S);
  FGapStart = FGapEnd = 0;
  FPending.clear();
  FPendingDelta = 0;
  FClosingIndexes.clear();
  SetIndex(1);
}

std::string THtmlParser::GetText() const { return CopyRange(0, GetLength()); }

std::string THtmlParser::TakeText() {
  while (!FPending.empty()) ApplyPending();
  // The gap to the end, where cutting it off moves nothing else.
  MoveGap(static_cast<size_t>(GetLength()));
  FBuffer.resize(FGapStart);
  std::string text = std::move(FBuffer);
  SetText(std::string());
  return text;
}

void THtmlParser::SetIndex(int64_t I) { FIndex = FTagStart = I; }

bool THtmlParser::Next() {
  if (FIndex < 1) FIndex = 1;
  FTagStart = FIndex;
  if (FIndex > GetLength()) return false;
  const int64_t base = FIndex - 1;
  // A waiting edit ahead ends the view; when the answer lies beyond it, apply it and look again.
  for (;; ApplyPending()) {
    bool complete = false;
    const std::string_view text = View(base, complete);
    const int64_t length = GetLength();
    // A NUL byte is text like any other: mail programs show what follows it.
    const size_t p = MarkupStart(text);
    if (p == std::string_view::npos || p + 1 == text.size()) {
      if (complete) return false;
      continue;
    }
    const size_t n = text.size();
    if (p + 3 >= n && !complete) continue;
    const int64_t tagStart = base + static_cast<int64_t>(p) + 1;

    if (p + 3 < n && text.compare(p + 1, 3, "!--") == 0) {
      const size_t e = CommentEnd(text, p);
      if (e == std::string_view::npos && !complete) continue;
      FTagStart = tagStart;
      FIndex = e == std::string_view::npos ? length + 1 : base + static_cast<int64_t>(e) + 1;
      return true;
    }
    const size_t end = OrdinaryTagEnd(text, p);
    if (end != std::string_view::npos) {
      FTagStart = tagStart;
      FIndex = base + static_cast<int64_t>(end) + 2;
      return true;
    }
    if (!complete) continue;
    FTagStart = tagStart;
    FIndex = length + 1;
    return true;
  }
}

std::string THtmlParser::GetTag() const {
  const int64_t first = std::max<int64_t>(FTagStart, 1);
  return CopyRange(first - 1, Sub(FIndex, first));
}

TRef<IAttrListGuard> THtmlParser::Get() const { return ParseTag(GetTag(), FTagStart, Sub(FIndex, 1)); }

// Next leaves the tag it found in one piece of the buffer, before any waiting edit.
std::string_view THtmlParser::CurrentTagName() {
  bool complete = false;
  return TagNameOf(View(FTagStart - 1, complete).substr(0, static_cast<size_t>(FIndex - FTagStart)));
}

bool THtmlParser::ScanToClosingTag(const std::string& name) {
  const std::string closing = "/" + name;
  int64_t depth = 1;
  while (Next()) {
    const std::string_view tagName = CurrentTagName();
    if (SameUpperName(tagName, closing)) {
      if (--depth == 0) return true;
    } else if (SameUpperName(tagName, name)) {
      ++depth;
    }
  }
  return false;
}

THtmlParser::TClosingIndex& THtmlParser::BuildClosingIndex(const std::string& name) {
  if (FClosingIndexes.size() >= 4) {
    FClosingIndexes.erase(std::min_element(FClosingIndexes.begin(), FClosingIndexes.end(),
                                           [](const auto& a, const auto& b) { return a->LastUse < b->LastUse; }));
  }
  auto index = std::make_unique<TClosingIndex>();
  index->Name = name;
  const std::string closing = "/" + name;
  const int64_t length = GetLength();
  const int64_t savedStart = FTagStart, savedIndex = FIndex;
  std::vector<int64_t> open;
  auto add = [&](int64_t match) {
    index->Start.push_back(length - (FTagStart - 1));
    index->End.push_back(length - (FIndex - 1));
    index->Match.push_back(match);
    return static_cast<int64_t>(index->Start.size()) - 1;
  };
  open.push_back(add(-1));
  while (Next()) {
    const std::string_view tagName = CurrentTagName();
    if (SameUpperName(tagName, closing)) {
      const int64_t e = add(-2);
      if (!open.empty()) {
        index->Match[static_cast<size_t>(open.back())] = e;
        open.pop_back();
      }
    } else if (SameUpperName(tagName, name)) {
      open.push_back(add(-1));
    }
  }
  FTagStart = savedStart;
  FIndex = savedIndex;
  FClosingIndexes.push_back(std::move(index));
  return *FClosingIndexes.back();
}

bool THtmlParser::GotoClosingTag() {
  if (FIndex == 1) return false;
  const std::string name = Get()->GetUpperTagName();
  const int64_t length = GetLength();
  bool found = false;
  if (FTagStart >= 1 && FTagStart < FIndex && FIndex <= length + 1) {
    const int64_t first = length - (FTagStart - 1), last = length - (FIndex - 2);
    int64_t closingFirst = 0, closingLast = 0;
    TClosingIndex* index = nullptr;
    for (auto& candidate : FClosingIndexes) {
      if (candidate->Name == name) index = candidate.get();
    }
    if (!index || !index->Lookup(first, last, found, closingFirst, closingLast)) {
      if (index) std::erase_if(FClosingIndexes, [index](const auto& p) { return p.get() == index; });
      index = &BuildClosingIndex(name);
      index->Lookup(first, last, found, closingFirst, closingLast);
    }
    index->LastUse = ++FClosingUse;
    if (found) {
      FTagStart = length - closingFirst + 1;
      FIndex = length - closingLast + 2;
      return true;
    }
  } else {
    found = ScanToClosingTag(name);
    if (found) return true;
  }
  FTagStart = FIndex = GetLength() + 1;
  return false;
}

void THtmlParser::GotoTag(IAttrListGuard* G) {
  if (!G) return;
  FTagStart = G->GetTagStart();
  FIndex = Add(G->GetTagEnd(), 1);
}

void THtmlParser::DeleteTag() {
  EraseRange(Sub(FTagStart, 1), Sub(FIndex, FTagStart));
  FIndex = FTagStart;
}

void THtmlParser::Insert(const std::string& S) { InsertAt(Sub(FIndex, 1), S); }

void THtmlParser::ReplaceTag(const std::string& S) {
  DeleteTag();
  Insert(S);
}

void THtmlParser::ReplaceTag(IAttrListGuard* G) {
  if (G) ReplaceTag(G->GetAsString());
}

void THtmlParser::DeleteFrom(int64_t P) {
  EraseRange(Sub(P, 1), Sub(FIndex, P));
  FIndex = FTagStart = P;
}

void THtmlParser::DeleteTagSpan(IAttrListGuard* G1, IAttrListGuard* G2) {
  if (!G1) return;
  const int64_t start = G1->GetTagStart();
  const int64_t end = G2 ? G2->GetTagEnd() : G1->GetTagEnd();
  EraseRange(Sub(start, 1), Add(Sub(end, start), 1));
  FTagStart = FIndex = start;
}

void THtmlParser::SetTagOuterHTML(const std::string& S) {
  const TRef<IAttrListGuard> opening = Get();
  TRef<IAttrListGuard> closing;
  if (GotoClosingTag()) closing = Get();
  DeleteTagSpan(opening.Get(), closing.Get());
  Insert(S);
}

std::string THtmlParser::SubText(int64_t Start, int64_t Count) const {
  const int64_t first = std::max<int64_t>(Start, 1);
  return CopyRange(first - 1, Sub(Count, first - Start));
}

int64_t THtmlParser::RawTextEnd() {
  if (FTagStart < 1 || FIndex <= FTagStart) return 0;
  const std::string tag = GetTag();
  if (tag.size() < 2 || !IsAsciiLetter(tag[1])) return 0;
  const std::string_view name = TagNameOf(tag);
  const TRawTextReader::TKind kind = TRawTextReader::KindOf(name);
  if (kind == TRawTextReader::None) return 0;
  TRawTextReader reader(kind, name);
  int64_t offset = FIndex - 1;  // 0-based offset of the byte fed next
  int64_t end = GetLength() + 1;
  EachPiece(offset, [&](std::string_view piece) {
    for (const char c : piece) {
      if (reader.Feed(c, offset++)) {
        end = reader.EndAt() + 1;
        return false;
      }
    }
    return true;
  });
  return end;
}

int64_t THtmlParser::Find(int64_t offset, std::string_view needle) const {
  std::string window;  // the last bytes seen, at most needle's length
  int64_t pos = offset, found = -1;
  EachPiece(offset, [&](std::string_view piece) {
    for (const char c : piece) {
      window += c;
      if (window.size() > needle.size()) window.erase(0, 1);
      ++pos;
      if (window == needle) {
        found = pos - static_cast<int64_t>(needle.size());
        return false;
      }
    }
    return true;
  });
  return found;
}

int64_t THtmlParser::SectionEnd() { return SectionEnd(nullptr); }

int64_t THtmlParser::SectionEnd(TSectionSearch* search) {
  if (FTagStart < 1 || FIndex <= FTagStart) return 0;
  const std::string head = CopyRange(FTagStart - 1, std::min<int64_t>(9, FIndex - FTagStart));
  static constexpr std::string_view Ends[] = {"]]>", "-->", "?>"};
  size_t kind = 0;
  int64_t from = FTagStart - 1;
  if (head.starts_with("<![CDATA[")) {
    kind = 0, from += 9;
  } else if (head.starts_with("<!--")) {
    kind = 1, from += 4;
  } else if (head.starts_with("<?")) {
    kind = 2, from += 2;
  } else {
    return 0;
  }
  int64_t at = -1;
  TSectionSearch::TFound* known = search ? &search->Found[kind] : nullptr;
  if (known && known->From >= 0 && from >= known->From && (known->At < 0 || from <= known->At)) {
    at = known->At;
  } else {
    at = Find(from, Ends[kind]);
    if (known) *known = {from, at};
  }
  if (at < 0) return 0;
  const int64_t after = at + static_cast<int64_t>(Ends[kind].size()) + 1;
  return after > FIndex ? after : 0;
}

int64_t THtmlParser::EscapeTagsAcrossTextEnds() { return EscapeTagsAcross(true) + EscapeTagsAcross(false); }

int64_t THtmlParser::EscapeTagsAcross(bool rawTexts) {
  int64_t escaped = 0;
  // Many sections may wait for one far end: each search for it is made once.
  TSectionSearch search;
  auto escapeAt = [&](int64_t at) {
    FIndex = at + 1;
    FTagStart = at;
    DeleteTag();
    Insert("&lt;");
    search.Shift(at - 1, 3);
    ++escaped;
  };
  SetIndex(1);
  while (Next()) {
    int64_t end = rawTexts ? RawTextEnd() : SectionEnd(&search);
    if (end == 0) continue;
    const int64_t openStart = FTagStart, openEnd = FIndex;
    // Where a script's text ends depends on its "<!--" marks, which an escape could change.
    bool settled = !rawTexts || !SameUpperName(CurrentTagName(), "SCRIPT");
    // The other reader sees no tag before end: a tag here that reaches across it would hide what follows.
    while (Next() && FTagStart < end) {
      if (FIndex - 1 < end) continue;
      if (!settled) {
        // Without its "<!--" marks the script ends at its first end tag, and no later escape moves that.
        for (int64_t at = Find(openEnd - 1, "<!--"); at >= 0 && at + 1 < end; at = Find(at + 4, "<!--")) {
          escapeAt(at + 1);
          end += 3;
        }
        settled = true;
        FTagStart = openStart;
        FIndex = openEnd;
        end = RawTextEnd();
        continue;
      }
      const int64_t at = FTagStart;
      escapeAt(at);
      end += 3;
      SetIndex(at + 4);
    }
    if (FTagStart >= end) SetIndex(FTagStart);
  }
  SetIndex(1);
  return escaped;
}
