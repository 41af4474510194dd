// What runs script in HTML, read the way browsers read it: attribute values with their character
// references, script and document URLs, refresh targets, style text, and the charsets a text declares.
#include <algorithm>
#include <array>
#include <string>

#include "KSText.h"
#include "Utils.h"

namespace {

bool IsAsciiLetter(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }
bool IsAsciiAlnum(char c) noexcept { return IsAsciiLetter(c) || IsAsciiDigit(c); }
bool IsHexDigit(char c) noexcept { return IsAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// ASCII white space as HTML, URLs and CSS know it.
bool IsAsciiBlank(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The named references whose characters include ASCII ones: the only ones that can spell a scheme, a
// type or a CSS word. Every other reference gives a character outside ASCII, which these tests treat like
// the reference left as written. Names marked legacy need no ';', as browsers read them.
struct TNamedReference {
  std::string_view Name;
  std::string_view Text;
  bool Legacy;
};
constexpr TNamedReference NamedReferences[] = {
    {"AMP", "&", true},
    {"DiacriticalGrave;", "`", false},
    {"GT", ">", true},
    {"Hat;", "^", false},
    {"LT", "<", true},
    {"NewLine;", "\n", false},
    {"QUOT", "\"", true},
    {"Tab;", "\t", false},
    {"UnderBar;", "_", false},
    {"VerticalLine;", "|", false},
    {"amp", "&", true},
    {"apos;", "'", false},
    {"ast;", "*", false},
    {"bne;", "=\xE2\x83\xA5", false},
    {"bsol;", "\\", false},
    {"colon;", ":", false},
    {"comma;", ",", false},
    {"commat;", "@", false},
    {"dollar;", "$", false},
    {"equals;", "=", false},
    {"excl;", "!", false},
    {"fjlig;", "fj", false},
    {"grave;", "`", false},
    {"gt", ">", true},
    {"lbrace;", "{", false},
    {"lbrack;", "[", false},
    {"lcub;", "{", false},
    {"lowbar;", "_", false},
    {"lpar;", "(", false},
    {"lsqb;", "[", false},
    {"lt", "<", true},
    {"midast;", "*", false},
    {"num;", "#", false},
    {"nvgt;", ">\xE2\x83\x92", false},
    {"nvlt;", "<\xE2\x83\x92", false},
    {"percnt;", "%", false},
    {"period;", ".", false},
    {"plus;", "+", false},
    {"quest;", "?", false},
    {"quot", "\"", true},
    {"rbrace;", "}", false},
    {"rbrack;", "]", false},
    {"rcub;", "}", false},
    {"rpar;", ")", false},
    {"rsqb;", "]", false},
    {"semi;", ";", false},
    {"sol;", "/", false},
    {"verbar;", "|", false},
    {"vert;", "|", false},
};

// The numeric reference at s[i] ('&' '#' ...): its character appended and the index after it, or i when
// there is none ("&#" without digits stays as written).
std::size_t NumericReference(std::string_view s, std::size_t i, std::string& out) {
  std::size_t j = i + 2;
  const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
  if (hex) ++j;
  const std::size_t digits = j;
  uint32_t value = 0;
  for (; j < s.size() && (hex ? IsHexDigit(s[j]) : IsAsciiDigit(s[j])); ++j) {
    const uint32_t d =
        IsAsciiDigit(s[j]) ? static_cast<uint32_t>(s[j] - '0') : static_cast<uint32_t>(AsciiLower(s[j]) - 'a' + 10);
    value = std::min<uint32_t>(value * (hex ? 16 : 10) + d, 0x110000);
  }
  if (j == digits) return i;
  if (j < s.size() && s[j] == ';') ++j;
  // A zero stays NUL, which older browsers skipped inside a URL; newer ones read U+FFFD there.
  if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
  AppendUtf8(out, value);
  return j;
}

// The named reference at s[i] as an attribute value reads it: the longest name that matches, a legacy one
// without ';' not when a letter, digit or '=' follows. The index after it, or i when there is none.
std::size_t NamedReference(std::string_view s, std::size_t i, std::string& out) {
  const std::string_view rest = s.substr(i + 1);
  const TNamedReference* best = nullptr;
  for (const auto& ref : NamedReferences)
    if (rest.starts_with(ref.Name) && (!best || ref.Name.size() > best->Name.size())) best = &ref;
  if (!best) return i;
  const std::size_t after = i + 1 + best->Name.size();
  if (best->Name.back() != ';') {
    if (after < s.size() && s[after] == ';') {
      out += best->Text;
      return after + 1;
    }
    if (after < s.size() && (IsAsciiAlnum(s[after]) || s[after] == '=')) return i;
  }
  out += best->Text;
  return after;
}

// A URL as browsers take it apart: leading blanks and controls dropped, and every control character
// (tabs and line breaks, which browsers remove, and NUL and the rest, which older ones skipped).
std::string UrlText(std::string_view url) {
  std::string out;
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || (b == 0x20 && out.empty())) continue;
    out += c;
  }
  return out;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && ksrtl::SameText(s.substr(0, prefix.size()), prefix);
}

// Style text with its comments dropped (joining what stood around them, as older browsers read it), its
// escapes decoded, control characters dropped, ASCII folded to lower case and full-width ASCII to ASCII.
// Quoted strings keep their text; a comment mark inside one is text.
std::string NormalizedStyle(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  char quote = 0;
  for (std::size_t i = 0; i < css.size();) {
    const char c = css[i];
    if (!quote && c == '/' && i + 1 < css.size() && css[i + 1] == '*') {
      const std::size_t end = css.find("*/", i + 2);
      i = end == std::string_view::npos ? css.size() : end + 2;
      continue;
    }
    if (c == '\\') {
      ++i;
      if (i == css.size()) break;
      if (IsHexDigit(css[i])) {
        uint32_t value = 0;
        std::size_t n = 0;
        for (; n < 6 && i < css.size() && IsHexDigit(css[i]); ++n, ++i)
          value =
              value * 16 + static_cast<uint32_t>(IsAsciiDigit(css[i]) ? css[i] - '0' : AsciiLower(css[i]) - 'a' + 10);
        if (i < css.size() && css[i] == '\r' && i + 1 < css.size() && css[i + 1] == '\n') ++i;
        if (i < css.size() && IsAsciiBlank(css[i])) ++i;
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
        AppendUtf8(out, value < 0x80 ? static_cast<uint32_t>(AsciiLower(static_cast<char>(value))) : value);
      } else if (css[i] == '\n' || css[i] == '\r' || css[i] == '\f') {
        ++i;  // a line continuation
      } else {
        out += AsciiLower(css[i++]);
      }
      continue;
    }
    // A string ends at its quote or at a line break.
    if (quote && (c == quote || c == '\n')) {
      quote = 0;
    } else if (!quote && (c == '"' || c == '\'')) {
      quote = c;
    }
    const auto b = static_cast<unsigned char>(c);
    // Full-width forms U+FF01..U+FF5E (EF BC 81..EF BD 9E) stand for ASCII 0x21..0x7E.
    if (b == 0xEF && i + 2 < css.size()) {
      const auto b1 = static_cast<unsigned char>(css[i + 1]), b2 = static_cast<unsigned char>(css[i + 2]);
      const uint32_t cp = 0xF000u | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && cp >= 0xFF01 && cp <= 0xFF5E) {
        out += AsciiLower(static_cast<char>(cp - 0xFF01 + 0x21));
        i += 3;
        continue;
      }
    }
    if (b >= 0x20 || IsAsciiBlank(c)) out += AsciiLower(c);
    ++i;
  }
  return out;
}

std::string WithoutBlanks(std::string_view s) {
  std::string out;
  for (const char c : s)
    if (!IsAsciiBlank(c)) out += c;
  return out;
}

}  // namespace

std::string HtmlAttributeText(std::string_view RawValue) {
  std::string_view s = RawValue;
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) s = s.substr(1, s.size() - 2);
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (s[i] == '&' && i + 1 < s.size()) {
      const std::size_t next = s[i + 1] == '#' ? NumericReference(s, i, out) : NamedReference(s, i, out);
      if (next != i) {
        i = next;
        continue;
      }
    }
    out += s[i++];
  }
  return out;
}

bool IsScriptUrl(std::string_view Url) {
  const std::string url = UrlText(Url);
  return StartsWithText(url, "javascript:") || StartsWithText(url, "vbscript:") || StartsWithText(url, "livescript:");
}

bool IsDocumentDataUrl(std::string_view Url) {
  const std::string url = UrlText(Url);
  if (!StartsWithText(url, "data:")) return false;
  std::string_view type = std::string_view(url).substr(5);
  type = type.substr(0, type.find_first_of(",;"));
  const std::string lower = ksrtl::LowerCase(ksrtl::Trim(type));
  // Without a type the content is plain text to browsers that follow the standard; older ones guessed.
  if (lower.empty()) return true;
  for (const std::string_view kind : {"html", "xml", "svg", "script"})
    if (lower.find(kind) != std::string::npos) return true;
  return false;
}

std::string RefreshUrl(std::string_view Content) {
  const std::string_view s = Content;
  std::size_t i = 0;
  auto skipBlanks = [&] {
    while (i < s.size() && IsAsciiBlank(s[i])) ++i;
  };
  skipBlanks();
  const std::size_t time = i;
  while (i < s.size() && (IsAsciiDigit(s[i]) || s[i] == '.')) ++i;
  if (i == time) return std::string();
  if (i == s.size()) return std::string();
  if (s[i] != ';' && s[i] != ',' && !IsAsciiBlank(s[i])) return std::string();
  skipBlanks();
  if (i < s.size() && (s[i] == ';' || s[i] == ',')) ++i;
  skipBlanks();
  if (i == s.size()) return std::string();
  // "url =" is optional; where it breaks off, the address starts there.
  if (StartsWithText(s.substr(i), "url")) {
    const std::size_t afterUrl = i + 3;
    std::size_t j = afterUrl;
    while (j < s.size() && IsAsciiBlank(s[j])) ++j;
    if (j < s.size() && s[j] == '=') {
      i = j + 1;
      skipBlanks();
    } else {
      i = j;
    }
  }
  char quote = 0;
  if (i < s.size() && (s[i] == '"' || s[i] == '\'')) quote = s[i++];
  std::string_view url = s.substr(i);
  if (quote) url = url.substr(0, url.find(quote));
  return std::string(url);
}

bool StyleRunsScript(std::string_view Css) {
  const std::string css = NormalizedStyle(Css);
  for (std::size_t at = css.find("expression"); at != std::string::npos; at = css.find("expression", at + 1)) {
    std::size_t j = at + 10;
    while (j < css.size() && IsAsciiBlank(css[j])) ++j;
    if (j < css.size() && css[j] == '(') return true;
  }
  const std::string packed = WithoutBlanks(css);
  return packed.find("javascript:") != std::string::npos || packed.find("vbscript:") != std::string::npos;
}

bool IsEventHandlerName(std::string_view Name) {
  const std::size_t colon = Name.rfind(':');
  const std::string_view local = colon == std::string_view::npos ? Name : Name.substr(colon + 1);
  return local.size() > 2 && StartsWithText(local, "on");
}

// ---------------------------------------------------------------------------------------------------
// Declared charsets

namespace {

bool IsPrescanBlank(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

struct TPrescanAttr {
  std::string Name;
  std::string Value;
  std::size_t ValueAt = 0;  // where the value's first byte stands in the text
};

// One attribute as the encoding prescan reads it, from i; false when there is none (a '>' or the end).
bool PrescanAttribute(std::string_view s, std::size_t& i, TPrescanAttr& attr) {
  while (i < s.size() && (IsPrescanBlank(s[i]) || s[i] == '/')) ++i;
  if (i >= s.size() || s[i] == '>') return false;
  attr = TPrescanAttr();
  for (;; ++i) {
    if (i >= s.size()) return false;
    const char c = s[i];
    if (c == '=' && !attr.Name.empty()) break;
    if (IsPrescanBlank(c)) {
      while (i < s.size() && IsPrescanBlank(s[i])) ++i;
      if (i >= s.size() || s[i] != '=') return i < s.size();
      break;
    }
    if (c == '/' || c == '>') return true;
    attr.Name += AsciiLower(c);
  }
  ++i;  // the '='
  while (i < s.size() && IsPrescanBlank(s[i])) ++i;
  if (i >= s.size()) return false;
  if (s[i] == '"' || s[i] == '\'') {
    const char quote = s[i++];
    attr.ValueAt = i;
    const std::size_t end = s.find(quote, i);
    if (end == std::string_view::npos) return false;
    attr.Value = ksrtl::LowerCase(s.substr(i, end - i));
    i = end + 1;
    return true;
  }
  if (s[i] == '>') return true;
  attr.ValueAt = i;
  while (i < s.size() && !IsPrescanBlank(s[i]) && s[i] != '>') attr.Value += AsciiLower(s[i++]);
  return true;
}

// The charset a meta element's content value names ("text/html; charset=x"): where it starts in the value
// and its length; false when it names none.
bool CharsetInContent(std::string_view value, std::size_t& at, std::size_t& length) {
  for (std::size_t i = 0; (i = value.find("charset", i)) != std::string_view::npos;) {
    i += 7;
    while (i < value.size() && IsPrescanBlank(value[i])) ++i;
    if (i >= value.size() || value[i] != '=') continue;
    ++i;
    while (i < value.size() && IsPrescanBlank(value[i])) ++i;
    if (i >= value.size()) return false;
    if (value[i] == '"' || value[i] == '\'') {
      const std::size_t end = value.find(value[i], i + 1);
      if (end == std::string_view::npos) return false;
      at = i + 1;
      length = end - at;
      return true;
    }
    at = i;
    while (i < value.size() && !IsPrescanBlank(value[i]) && value[i] != ';') ++i;
    length = i - at;
    return true;
  }
  return false;
}

void AddMeta(std::string_view s, std::size_t& i, std::vector<THtmlCharset>& found) {
  std::vector<std::string> seen;
  bool pragma = false;
  std::optional<THtmlCharset> fromContent, fromCharset;
  TPrescanAttr attr;
  while (PrescanAttribute(s, i, attr)) {
    if (std::find(seen.begin(), seen.end(), attr.Name) != seen.end()) continue;
    seen.push_back(attr.Name);
    std::size_t at = 0, length = 0;
    if (attr.Name == "http-equiv") {
      pragma = attr.Value == "content-type";
    } else if (attr.Name == "content" && !fromContent && CharsetInContent(attr.Value, at, length)) {
      fromContent = THtmlCharset{THtmlCharsetSource::Meta, attr.Value.substr(at, length), attr.ValueAt + at, length};
    } else if (attr.Name == "charset" && !fromCharset) {
      fromCharset = THtmlCharset{THtmlCharsetSource::Meta, attr.Value, attr.ValueAt, attr.Value.size()};
    }
  }
  if (fromCharset) {
    found.push_back(*fromCharset);
  } else if (fromContent && pragma) {
    found.push_back(*fromContent);
  }
}

void AddByteOrderMark(std::string_view s, std::vector<THtmlCharset>& found) {
  static constexpr struct {
    std::string_view Bytes;
    std::string_view Name;
  } Marks[] = {{std::string_view("\xFF\xFE\0\0", 4), "UTF-32LE"},
               {std::string_view("\0\0\xFE\xFF", 4), "UTF-32BE"},
               {"\xEF\xBB\xBF", "UTF-8"},
               {"\xFF\xFE", "UTF-16LE"},
               {"\xFE\xFF", "UTF-16BE"},
               {"+/v8", "UTF-7"},
               {"+/v9", "UTF-7"},
               {"+/v+", "UTF-7"},
               {"+/v/", "UTF-7"}};
  for (const auto& mark : Marks)
    if (s.starts_with(mark.Bytes)) {
      found.push_back({THtmlCharsetSource::ByteOrderMark, std::string(mark.Name), 0, mark.Bytes.size()});
      return;
    }
  // An XML text without a mark shows its width by how its first '<' is written.
  static constexpr struct {
    std::string_view Bytes;
    std::string_view Name;
  } Starts[] = {{std::string_view("\0\0\0<", 4), "UTF-32BE"},
                {std::string_view("<\0\0\0", 4), "UTF-32LE"},
                {std::string_view("\0<", 2), "UTF-16BE"},
                {std::string_view("<\0", 2), "UTF-16LE"}};
  for (const auto& start : Starts)
    if (s.starts_with(start.Bytes)) {
      found.push_back({THtmlCharsetSource::XmlStart, std::string(start.Name), 0, 0});
      return;
    }
}

// <?xml ... encoding="x"?> at the start, after a byte order mark.
void AddXmlDeclaration(std::string_view s, std::vector<THtmlCharset>& found) {
  std::size_t i = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  if (!s.substr(i).starts_with("<?xml")) return;
  const std::size_t end = std::min(s.find("?>", i), s.size());
  const std::string_view decl = s.substr(i, end - i);
  for (std::size_t k = 0; (k = decl.find("encoding", k)) != std::string_view::npos;) {
    k += 8;
    while (k < decl.size() && IsPrescanBlank(decl[k])) ++k;
    if (k >= decl.size() || decl[k] != '=') continue;
    ++k;
    while (k < decl.size() && IsPrescanBlank(decl[k])) ++k;
    if (k >= decl.size() || (decl[k] != '"' && decl[k] != '\'')) return;
    const std::size_t close = decl.find(decl[k], k + 1);
    if (close == std::string_view::npos) return;
    found.push_back(
        {THtmlCharsetSource::XmlDeclaration, std::string(decl.substr(k + 1, close - k - 1)), i + k + 1, close - k - 1});
    return;
  }
}

}  // namespace

std::vector<THtmlCharset> DeclaredHtmlCharsets(std::string_view Text) {
  const std::string_view s = Text;
  std::vector<THtmlCharset> found;
  AddByteOrderMark(s, found);
  AddXmlDeclaration(s, found);
  // The encoding prescan browsers run, over the whole text rather than its first 1024 bytes.
  std::size_t i = 0;
  while (i < s.size()) {
    if (s[i] != '<') {
      ++i;
      continue;
    }
    const std::string_view rest = s.substr(i);
    if (rest.starts_with("<!--")) {
      const std::size_t end = s.find("-->", i + 2);
      i = end == std::string_view::npos ? s.size() : end + 3;
    } else if (rest.size() > 5 && StartsWithText(rest, "<meta") && (IsPrescanBlank(rest[5]) || rest[5] == '/')) {
      i += 5;
      AddMeta(s, i, found);
    } else if (rest.size() > 1 &&
               (IsAsciiLetter(rest[1]) || (rest[1] == '/' && rest.size() > 2 && IsAsciiLetter(rest[2])))) {
      while (i < s.size() && !IsPrescanBlank(s[i]) && s[i] != '>') ++i;
      TPrescanAttr attr;
      while (PrescanAttribute(s, i, attr)) {
      }
    } else if (rest.starts_with("<!") || rest.starts_with("</") || rest.starts_with("<?")) {
      const std::size_t end = s.find('>', i + 2);
      i = end == std::string_view::npos ? s.size() : end + 1;
    } else {
      ++i;
    }
  }
  return found;
}
