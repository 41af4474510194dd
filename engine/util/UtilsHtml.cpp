// HTML to plain text and back in the simplest way, without the HTML scanner.
#include "KSText.h"
#include "Utils.h"

namespace {

bool IsTagBlank(char c) { return c == '\t' || c == '\n' || c == '\r' || c == ' '; }

// Every occurrence of pattern (ASCII case ignored) replaced, scanning on after each replacement.
std::string ReplaceAllText(std::string_view s, std::string_view pattern, std::string_view by) {
  // Text between matches is copied byte by byte, and a replacement is never scanned again, so
  // "<BR><br>" gives two CR LF pairs.
  std::string r;
  r.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    if (s.size() - i >= pattern.size() && ksrtl::SameText(s.substr(i, pattern.size()), pattern)) {
      r += by;
      i += pattern.size();
    } else {
      r += s[i++];
    }
  }
  return r;
}

// The byte an entity name stands for, or -1.
int EntityChar(std::string_view name) {
  const std::string_view rest = name.substr(1);
  // rest is the name after its first letter, so "ouml" gives 0xF6 and "Ouml" 0xD6: the letter
  // alone chooses the byte.
  if (std::string_view("uml").starts_with(rest)) {
    switch (name.front()) {
      case 'A':
        return 0xC4;
      case 'a':
        return 0xE4;
      case 'O':
        return 0xD6;
      case 'o':
        return 0xF6;
      case 'U':
        return 0xDC;
      case 'u':
        return 0xFC;
      default:
        return -1;  // the umlaut family decides alone: no table look-up
    }
  }
  static constexpr struct {
    std::string_view Entry;
    unsigned char Char;
  } Table[] = {{"nbsp", 0x20},   {"szlig", 0xDF},  {"lt", 0x3C},     {"gt", 0x3E},     {"amp", 0x26},
               {"quot", 0x22},   {"apos", 0x27},   {"eacute", 0xE9}, {"egrave", 0xE8}, {"ecirc", 0xEA},
               {"aacute", 0xE1}, {"agrave", 0xE0}, {"ocirc ", 0xF4}};
  // The first entry in table order that begins with the name wins.
  for (const auto& e : Table)
    if (e.Entry.starts_with(name)) return e.Char;
  return -1;
}

}  // namespace

std::string ConvHtmlToUml(std::string_view S) {
  std::string r;
  r.reserve(S.size());
  std::size_t i = 0;
  while (i < S.size()) {
    const std::size_t amp = S.find('&', i);
    // Without another '&', the rest is copied unchanged at the end.
    if (amp == std::string_view::npos) break;
    r.append(S.substr(i, amp - i));
    std::size_t k = amp + 1;
    while (k < S.size() && S[k] != ';' && S[k] != '&' && S[k] != '\0') ++k;
    // A reference that reaches the end or a NUL before its ';' ends decoding, and everything from
    // its '&' on is copied as written.
    if (k == S.size() || S[k] == '\0') {
      i = amp;
      break;
    }
    // A second '&' before any ';' leaves the first as text and restarts there: "a & b &lt;" gives
    // "a & b <".
    if (S[k] == '&') {
      r.append(S.substr(amp, k - amp));
      i = k;
      continue;
    }
    const std::string_view name = S.substr(amp + 1, k - amp - 1);
    const int c = name.empty() ? -1 : EntityChar(name);
    if (c >= 0) {
      // Going on after the new byte decodes "&amp;lt;" once, to "&lt;".
      r += static_cast<char>(c);
      i = k + 1;
    } else {
      // An unknown name keeps its '&' and is then copied as ordinary text, so "&foo;" stays
      // "&foo;".
      r += '&';
      i = amp + 1;
    }
  }
  r.append(S.substr(i));
  return r;
}

std::string RemoveHtmlTags(std::string_view S) {
  // Only these two spellings become line breaks; "<br/>" is deleted like any other tag.
  const std::string text = ReplaceAllText(ReplaceAllText(S, "<br>", "\r\n"), "<br />", "\r\n");
  std::string r;
  r.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '<') {
      r += text[i++];
      continue;
    }
    // A '>' inside a quoted attribute value does not close the tag: "<a title="x>y">z" gives "z".
    bool inDouble = false;
    bool inSingle = false;
    std::size_t j = i + 1;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (c == '"' && !inSingle)
        inDouble = !inDouble;
      else if (c == '\'' && !inDouble)
        inSingle = !inSingle;
      else if (c == '>' && !inDouble && !inSingle)
        break;
    }
    i = j + 1;  // past the '>', or past the end for a tag that never closes
  }
  // Entities are decoded after the tags are gone, so "&lt;b&gt;" stays as the text "<b>".
  return ConvHtmlToUml(r);
}

std::string GetHtmlTagAttr(std::string_view Tag, std::string_view AttrName) {
  std::size_t i = 0;
  while (i < Tag.size() && !IsTagBlank(Tag[i]) && Tag[i] != '>') ++i;
  while (i < Tag.size()) {
    while (i < Tag.size() && IsTagBlank(Tag[i])) ++i;
    const std::size_t nameStart = i;
    while (i < Tag.size() && !IsTagBlank(Tag[i]) && Tag[i] != '=' && Tag[i] != '>') ++i;
    const std::string_view name = Tag.substr(nameStart, i - nameStart);
    // A '>' right after a name ends the search, even when that name matches but has no value.
    if (i < Tag.size() && Tag[i] == '>') return {};
    if (i >= Tag.size() || Tag[i] != '=') continue;
    const std::size_t valueStart = ++i;
    char quote = 0;
    for (; i < Tag.size(); ++i) {
      const char c = Tag[i];
      if (c == '"' || c == '\'')
        quote = quote == c ? 0 : c;
      else if (quote == 0 && (IsTagBlank(c) || c == '>'))
        break;
    }
    // For "<img src="a.gif">" and "SRC" the result is "a.gif" with its quotes kept.
    if (ksrtl::AnsiSameText(name, AttrName)) {
      const std::string_view value = Tag.substr(valueStart, i - valueStart);
      return std::string(value.empty() ? name : value);
    }
  }
  return {};
}

void LineBreakToBR(std::string& S) {
  std::string r;
  r.reserve(S.size() + 16);
  for (char c : S) {
    r += c;
    // The mark follows the LF, so a CR LF pair ends up as CR LF " <br>".
    if (c == '\n') r += " <br>";
  }
  r += "<br><hr><br>";
  S = std::move(r);
}
