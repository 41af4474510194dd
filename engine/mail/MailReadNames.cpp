// Names from mails in every form a recipient may meet them: converted from the charset the mail
// declares, as each program converts it, and as the recipient's system saves the file (what a program
// shows is not always the name the file gets). The filters judge them all.
#include <algorithm>
#include <cstdint>

#include "KSCharset.h"
#include "MailRead.h"

namespace {

// One character of a name: a code point where the bytes are UTF-8, else the byte itself (Bytes 1).
struct TChar {
  uint32_t Code;
  std::size_t Bytes;
  bool Utf8;
};

TChar NextChar(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  const std::size_t length = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 1;
  if (length == 1 || i + length > s.size()) return {c, 1, c < 0x80};
  uint32_t code = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(s[i + k]);
    if ((next & 0xC0) != 0x80) return {c, 1, false};
    code = (code << 6) | (next & 0x3F);
  }
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return {c, 1, false};
  return {code, length, true};
}

bool IsControl(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Characters no system shows: format and bidirectional controls, joiners, variation selectors, tags
// (Unicode's default-ignorable code points).
bool IsIgnorable(uint32_t c) {
  return c == 0xAD || c == 0x34F || c == 0x61C || c == 0x115F || c == 0x1160 || c == 0x17B4 || c == 0x17B5 ||
         (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2060 && c <= 0x206F) || c == 0x3164 || (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 ||
         (c >= 0xFFF0 && c <= 0xFFF8) || (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) ||
         (c >= 0xE0000 && c <= 0xE0FFF);
}

// Characters drawn as a full stop (Unicode's confusables and compatibility forms of ".", and the middle and
// raised dots, which a small font draws as one).
bool LooksLikeDot(uint32_t c) {
  return c == 0x2024 || c == 0xFE52 || c == 0xFF0E || c == 0x3002 || c == 0xFF61 || c == 0x0701 || c == 0x0702 ||
         c == 0x06D4 || c == 0xA60E || c == 0xA4F8 || c == 0x2E3C || c == 0x1362 || c == 0x10A50 || c == 0x1D16D ||
         c == 0x0660 || c == 0x06F0 || c == 0x00B7 || c == 0x2E33;
}

// Blanks, and the line and paragraph separators, which programs trim as white space.
bool IsSpace(uint32_t c) {
  return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// The name as saved: a control character ends it (a C string ends at NUL, and a name cannot hold the
// others), ignorable characters vanish, look-alike dots are dots, and trailing dots and blanks go, as
// Windows drops them.
std::string Saved(std::string_view name) {
  std::string out;
  // Where the trailing run of dots and blanks begins.
  std::size_t keep = 0;
  for (std::size_t i = 0; i < name.size();) {
    const TChar ch = NextChar(name, i);
    const std::string_view bytes = name.substr(i, ch.Bytes);
    i += ch.Bytes;
    if (ch.Utf8 && IsControl(ch.Code)) break;
    if (ch.Utf8 && IsIgnorable(ch.Code)) continue;
    if (ch.Utf8 && (ch.Code == '.' || LooksLikeDot(ch.Code))) {
      out.push_back('.');
      continue;
    }
    out.append(bytes);
    if (!(ch.Utf8 && IsSpace(ch.Code))) keep = out.size();
  }
  out.resize(keep);
  return out;
}

}  // namespace

std::vector<std::string> SavedFileNames(std::string_view Name) {
  std::vector<std::string> names{std::string(Name)};
  std::string saved = Saved(Name);
  if (!saved.empty() && saved != Name) names.push_back(std::move(saved));
  return names;
}

std::vector<std::string> CharsetReadings(std::string_view Charset, std::string_view Bytes) {
  std::vector<std::string> readings{std::string(Bytes)};
  auto add = [&](std::string text) {
    if (std::find(readings.begin(), readings.end(), text) == readings.end()) readings.push_back(std::move(text));
  };
  bool known = false;
  if (!Charset.empty()) {
    for (ksrtl::TCharsetText& text : ksrtl::ToUtf8Readings(Charset, Bytes)) {
      if (text.Outcome == ksrtl::TCharsetOutcome::UnknownCharset) continue;
      known = true;
      add(std::move(text.Text));
    }
  }
  const bool eightBit = std::any_of(Bytes.begin(), Bytes.end(), [](char c) { return (c & 0x80) != 0; });
  if (!known && eightBit) {
    add(ksrtl::ToUtf8("ISO-8859-1", Bytes).Text);
    // Readers that take such bytes as ASCII put a replacement character, or "?", in their place.
    for (const std::string_view replacement : {std::string_view("\xEF\xBF\xBD"), std::string_view("?")}) {
      std::string replaced;
      for (const char c : Bytes) (c & 0x80) != 0 ? replaced.append(replacement) : replaced.append(1, c);
      add(std::move(replaced));
    }
  }
  return readings;
}
