#include "KSText.h"

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

namespace ksrtl {
namespace {

struct FoldTables {
  std::array<unsigned char, 256> Lower{};
  std::array<unsigned char, 256> Upper{};
  FoldTables() {
    for (int i = 0; i < 256; ++i) Lower[i] = Upper[i] = static_cast<unsigned char>(i);
    auto pair = [this](int upper, int lower) {
      Lower[upper] = static_cast<unsigned char>(lower);
      Upper[lower] = static_cast<unsigned char>(upper);
    };
    for (int c = 'A'; c <= 'Z'; ++c) pair(c, c + 32);
    for (int c = 0xC0; c <= 0xDE; ++c)
      if (c != 0xD7) pair(c, c + 32);  // 0xD7 is the multiplication sign
    pair(0x8A, 0x9A);                  // S caron
    pair(0x8C, 0x9C);                  // OE
    pair(0x8E, 0x9E);                  // Z caron
    pair(0x9F, 0xFF);                  // Y diaeresis
  }
};

const FoldTables& Tables() {
  static const FoldTables tables;
  return tables;
}

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

char AnsiLowerChar(char c) noexcept { return static_cast<char>(Tables().Lower[static_cast<unsigned char>(c)]); }
char AnsiUpperChar(char c) noexcept { return static_cast<char>(Tables().Upper[static_cast<unsigned char>(c)]); }

std::string AnsiLowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiLowerChar(c);
  return r;
}

std::string AnsiUpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiUpperChar(c);
  return r;
}

int AnsiCompareText(std::string_view a, std::string_view b) noexcept {
  const auto& low = Tables().Lower;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const int x = low[static_cast<unsigned char>(a[i])];
    const int y = low[static_cast<unsigned char>(b[i])];
    if (x != y) return x - y;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool AnsiSameText(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() && AnsiCompareText(a, b) == 0;
}

std::size_t AnsiPosText(std::string_view needle, std::string_view s) noexcept {
  if (needle.empty() || needle.size() > s.size()) return 0;
  // Only where the first character matches in either case is the rest compared; a first character
  // without case (most markers begin with one) is found by memchr.
  const auto& tables = Tables();
  const unsigned char lower = tables.Lower[static_cast<unsigned char>(needle[0])];
  const unsigned char upper = tables.Upper[lower];
  const std::string_view rest = needle.substr(1);
  const std::size_t last = s.size() - needle.size();
  for (std::size_t i = 0; i <= last; ++i) {
    if (lower == upper) {
      const void* hit = std::memchr(s.data() + i, lower, last - i + 1);
      if (!hit) return 0;
      i = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    } else if (const auto c = static_cast<unsigned char>(s[i]); c != lower && c != upper) {
      continue;
    }
    if (AnsiCompareText(s.substr(i + 1, rest.size()), rest) == 0) return i + 1;
  }
  return 0;
}

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return r;
}

bool SameText(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n && IsBlank(s[i])) ++i;
  while (n > i && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(i, n - i));
}

std::string IntToStr(int64_t value) { return std::to_string(value); }

bool TryStrToInt64(std::string_view s, int64_t& value) noexcept {
  std::size_t i = 0, n = s.size();
  while (i < n && s[i] == ' ') ++i;
  while (n > i && s[n - 1] == ' ') --n;
  if (i == n) return false;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') {
    negative = s[i] == '-';
    ++i;
  }
  int base = 10;
  if (i < n && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < n && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i == n) return false;
  uint64_t magnitude = 0;
  const char* first = s.data() + i;
  const char* last = s.data() + n;
  auto [ptr, ec] = std::from_chars(first, last, magnitude, base);
  if (ec != std::errc() || ptr != last) return false;
  const uint64_t limit =
      negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
  if (magnitude > limit) return false;
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool TryStrToInt(std::string_view s, int32_t& value) noexcept {
  int64_t v = 0;
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

int32_t StrToIntDef(std::string_view s, int32_t def) noexcept {
  int32_t v = 0;
  return TryStrToInt(s, v) ? v : def;
}

int64_t StrToInt64Def(std::string_view s, int64_t def) noexcept {
  int64_t v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

int32_t StrToInt(std::string_view s) {
  int32_t v = 0;
  if (!TryStrToInt(s, v)) throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
  return v;
}

bool StartsText(std::string_view prefix, std::string_view s) noexcept {
  return prefix.size() <= s.size() && AnsiSameText(s.substr(0, prefix.size()), prefix);
}

bool EndsText(std::string_view suffix, std::string_view s) noexcept {
  return suffix.size() <= s.size() && AnsiSameText(s.substr(s.size() - suffix.size()), suffix);
}

}  // namespace ksrtl
