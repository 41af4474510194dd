#include "KSCharset.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace ksrtl {

namespace {

constexpr std::size_t MaxCharsetName = 64;

// The characters of charset names. A "/" only between letters or digits, as in "ISO-10646/UCS2", a name
// iconv knows that some mail programs pass on as written: never the "//" of iconv's suffixes, nor a path.
bool IsPlainName(std::string_view name) noexcept {
  if (name.empty() || name.size() > MaxCharsetName) return false;
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c == '/') {
      if (i == 0 || i + 1 == name.size() || !alnum(name[i - 1]) || !alnum(name[i + 1])) return false;
      continue;
    }
    if (!alnum(c) && c != '.' && c != ':' && c != '_' && c != '+' && c != '-') return false;
  }
  return true;
}

class TConverter {
 public:
  TConverter(const std::string& to, const std::string& from) : FHandle(iconv_open(to.c_str(), from.c_str())) {}
  ~TConverter() {
    if (Valid()) iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;
  // iconv_open reports failure as (iconv_t)-1.
  bool Valid() const noexcept { return FHandle != reinterpret_cast<iconv_t>(-1); }  // NOLINT(performance-no-int-to-ptr)

  // Converts all of input; each sequence the charset rejects is replaced and skipped (skip gives the
  // length of the sequence that starts at a byte).
  template <class TSkip>
  TCharsetText Run(std::string_view input, std::string_view replacement, TSkip skip) {
    TCharsetText result{TCharsetOutcome::Converted, std::string()};
    result.Text.reserve(input.size() + input.size() / 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char buffer[4096];
    for (;;) {
      char* out = buffer;
      std::size_t outLeft = sizeof buffer;
      const bool flush = inLeft == 0;
      const std::size_t done =
          flush ? iconv(FHandle, nullptr, nullptr, &out, &outLeft) : iconv(FHandle, &in, &inLeft, &out, &outLeft);
      const int error = done == static_cast<std::size_t>(-1) ? errno : 0;
      result.Text.append(buffer, static_cast<std::size_t>(out - buffer));
      if (error == E2BIG) continue;
      if (error == EILSEQ || error == EINVAL) {
        result.Outcome = TCharsetOutcome::Damaged;
        result.Text.append(replacement);
        const std::size_t length = error == EINVAL ? inLeft : std::min(inLeft, skip(in, inLeft));
        // A cut-off sequence at the end: nothing after it to convert.
        in += length;
        inLeft -= length;
        // A stateful charset starts again from its initial state after a damaged sequence.
        iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
        continue;
      }
      if (flush) break;
      if (error != 0) {
        result.Outcome = TCharsetOutcome::Damaged;
        break;
      }
    }
    return result;
  }

 private:
  iconv_t FHandle;
};

bool StartsWithBom(std::string_view bytes, std::string_view bom) { return bytes.substr(0, bom.size()) == bom; }

bool IsHz(const std::string& upperName) { return upperName == "HZ" || upperName == "HZ-GB-2312"; }

bool IconvKnows(const std::string& name) {
  if (IsHz(name)) return true;
  const iconv_t handle = iconv_open("UTF-8", name.c_str());
  if (handle == reinterpret_cast<iconv_t>(-1)) return false;  // NOLINT(performance-no-int-to-ptr)
  iconv_close(handle);
  return true;
}

// Spellings that Python's readers decode and the C library does not know under any separators, of the
// charsets that do not keep ASCII (keyed without separators).
constexpr std::pair<std::string_view, std::string_view> ReaderAliases[] = {
    {"U7", "UTF-7"},
    {"UNICODE11UTF7", "UTF-7"},
    {"CSUNICODE11UTF7", "UTF-7"},
    {"U16", "UTF-16"},
    {"U32", "UTF-32"},
    {"UNICODEBIGUNMARKED", "UTF-16BE"},
    {"UNICODELITTLEUNMARKED", "UTF-16LE"},
    {"037", "IBM037"},
    {"IBM039", "IBM037"},
    {"1140", "IBM1140"},
    {"273", "IBM273"},
    {"424", "IBM424"},
    {"HZGB", "HZ"},
    {"HZGB2312", "HZ"},
    {"ISO2022JP1", "ISO-2022-JP-2"},
    {"ISO2022JP2004", "ISO-2022-JP-3"},
    {"ISO2022JPEXT", "ISO-2022-JP-3"},
};

// The name iconv knows the charset by, in upper case. Readers spell names more freely than the C library
// ("utf-16-le", "UTF_7", "iso_2022_jp", "u16"): where the name as written is unknown, its separators
// ('-', '_', '.', ' ') are tried as one '-' each and dropped, then the readers' own aliases.
std::string IconvName(std::string_view charset) {
  std::string name(charset);
  for (char& c : name)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (IconvKnows(name)) return name;
  const auto separator = [](char c) { return c == '-' || c == '_' || c == '.' || c == ' '; };
  std::string dashed, packed;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (!separator(name[i])) {
      dashed += name[i];
      packed += name[i];
    } else if (!dashed.empty() && !separator(name[i - 1])) {
      dashed += '-';
    }
  }
  while (!dashed.empty() && dashed.back() == '-') dashed.pop_back();
  if (IconvKnows(dashed)) return dashed;
  if (IconvKnows(packed)) return packed;
  for (const auto& [alias, target] : ReaderAliases)
    if (packed == alias) return std::string(target);
  return name;
}

// HZ (RFC 1843), which the C library does not know but mail programs read: between "~{" and "~}" pairs of
// ASCII bytes stand for GB 2312 characters, "~~" is '~' and "~" before a line break joins the lines. Read
// as EUC-CN, the same characters with their high bits set.
std::string HzAsEucCn(std::string_view bytes) {
  std::string euc;
  euc.reserve(bytes.size());
  bool gb = false;
  const auto graphic = [](char c) { return c >= 0x21 && c <= 0x7E; };
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const char c = bytes[i];
    if (c == '~' && i + 1 < bytes.size()) {
      const char next = bytes[i + 1];
      if (next == '{' || next == '}') {
        gb = next == '{';
        ++i;
        continue;
      }
      if (next == '~' && !gb) {
        euc += '~';
        ++i;
        continue;
      }
      if (next == '\n' || (next == '\r' && i + 2 < bytes.size() && bytes[i + 2] == '\n')) {
        i += next == '\n' ? 1 : 2;
        continue;
      }
    }
    if (gb && graphic(c) && i + 1 < bytes.size() && graphic(bytes[i + 1])) {
      euc += static_cast<char>(c | 0x80);
      euc += static_cast<char>(bytes[++i] | 0x80);
      continue;
    }
    euc += c;
  }
  return euc;
}

// The code unit of a Unicode form of fixed width, whatever name iconv knows it by (UCS-2, CSUNICODE,
// ISO-10646/UCS4, ...): 2 or 4 when "A" in such units, either byte order, reads as "A"; else 0.
std::size_t UnicodeUnit(std::string_view charset) {
  using namespace std::string_view_literals;
  TConverter converter("UTF-8", IconvName(charset));
  if (!converter.Valid()) return 0;
  const std::pair<std::size_t, std::string_view> probes[] = {
      {2, "\0A"sv}, {2, "A\0"sv}, {4, "\0\0\0A"sv}, {4, "A\0\0\0"sv}};
  for (const auto& [unit, probe] : probes) {
    const TCharsetText text = converter.Run(probe, "?", [](const char*, std::size_t) { return std::size_t{1}; });
    if (text.Outcome == TCharsetOutcome::Converted && text.Text == "A") return unit;
  }
  return 0;
}

}  // namespace

TCharsetText ToUtf8(std::string_view charset, std::string_view bytes) {
  if (!IsPlainName(charset)) return {};
  std::string from = IconvName(charset);
  if (IsHz(from)) return ToUtf8("EUC-CN", HzAsEucCn(bytes));
  // Without a byte order mark these are big-endian; with one, the mark decides and is dropped.
  if (from == "UTF-16" || from == "UTF16" || from == "UCS-2") {
    if (StartsWithBom(bytes, "\xFF\xFE")) {
      from = "UTF-16LE";
      bytes.remove_prefix(2);
    } else {
      if (StartsWithBom(bytes, "\xFE\xFF")) bytes.remove_prefix(2);
      from = "UTF-16BE";
    }
  } else if (from == "UTF-32" || from == "UTF32" || from == "UCS-4") {
    if (StartsWithBom(bytes, std::string_view("\xFF\xFE\0\0", 4))) {
      from = "UTF-32LE";
      bytes.remove_prefix(4);
    } else {
      if (StartsWithBom(bytes, std::string_view("\0\0\xFE\xFF", 4))) bytes.remove_prefix(4);
      from = "UTF-32BE";
    }
  }
  TConverter converter("UTF-8", from);
  if (!converter.Valid()) return {};
  // A damaged unit of a wide charset is skipped whole, so the rest stays aligned.
  const std::size_t unit = from.find("32") != std::string::npos || from.find("UCS-4") != std::string::npos   ? 4
                           : from.find("16") != std::string::npos || from.find("UCS-2") != std::string::npos ? 2
                                                                                                             : 1;
  return converter.Run(bytes, "\xEF\xBF\xBD", [unit](const char*, std::size_t) { return unit; });
}

namespace {

// The names readers make of a charset name they are given: as written, with the characters dropped that
// the C library's iconv drops (all but letters, digits and "_-.:"), and with only letters and digits
// kept (as JavaScript's converters do), so "utf-1\"6le" is UTF-16LE to them.
std::vector<std::string> CharsetNameReadings(std::string_view charset) {
  std::vector<std::string> names{std::string(charset)};
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  std::string stripped, letters;
  for (const char c : charset) {
    if (alnum(c) || c == '_' || c == '-' || c == '.' || c == ':') stripped.push_back(c);
    if (alnum(c)) letters.push_back(c);
  }
  for (std::string* name : {&stripped, &letters})
    if (!name->empty() && std::find(names.begin(), names.end(), *name) == names.end()) names.push_back(*name);
  return names;
}

}  // namespace

std::vector<TCharsetText> ToUtf8Readings(std::string_view charset, std::string_view bytes) {
  std::vector<TCharsetText> readings{ToUtf8(charset, bytes)};
  auto add = [&](TCharsetText text) {
    if (text.Outcome == TCharsetOutcome::UnknownCharset) return;
    const bool known =
        std::any_of(readings.begin(), readings.end(), [&](const TCharsetText& r) { return r.Text == text.Text; });
    if (!known) readings.push_back(std::move(text));
  };
  const std::vector<std::string> names = CharsetNameReadings(charset);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& form = names[i];
    if (i > 0) add(ToUtf8(form, bytes));
    if (!IsKnownCharset(form)) continue;
    // A Unicode form of fixed width under any of its names that leaves the byte order open: without a byte
    // order mark in both orders (RFC 2781 says big-endian, Python and GMime read little-endian), with one
    // in the order it gives.
    const std::size_t unit = UnicodeUnit(form);
    const std::string name = IconvName(form);
    const bool ordered =
        name.ends_with("BE") || name.ends_with("LE") || name.ends_with("BIG") || name.ends_with("LITTLE");
    if (unit == 0 || ordered) continue;
    const std::string_view big = unit == 2 ? "\xFE\xFF" : std::string_view("\0\0\xFE\xFF", 4);
    const std::string_view little = unit == 2 ? "\xFF\xFE" : std::string_view("\xFF\xFE\0\0", 4);
    const std::string be = unit == 2 ? "UTF-16BE" : "UTF-32BE", le = unit == 2 ? "UTF-16LE" : "UTF-32LE";
    if (StartsWithBom(bytes, big)) {
      add(ToUtf8(be, bytes.substr(unit)));
    } else if (StartsWithBom(bytes, little)) {
      add(ToUtf8(le, bytes.substr(unit)));
    } else {
      add(ToUtf8(be, bytes));
      add(ToUtf8(le, bytes));
    }
  }
  return readings;
}

TCharsetText FromUtf8(std::string_view charset, std::string_view utf8) {
  if (!IsPlainName(charset)) return {};
  TConverter converter(IconvName(charset), "UTF-8");
  if (!converter.Valid()) return {};
  // A character the charset lacks is skipped whole: all bytes of its UTF-8 sequence.
  return converter.Run(utf8, "?", [](const char* at, std::size_t left) {
    std::size_t length = 1;
    while (length < left && length < 4 && (static_cast<unsigned char>(at[length]) & 0xC0) == 0x80) ++length;
    return length;
  });
}

bool IsKnownCharset(std::string_view charset) {
  if (!IsPlainName(charset)) return false;
  return IconvKnows(IconvName(charset));
}

bool KeepsAscii(std::string_view charset) {
  // The charsets most mails declare are ASCII supersets by definition.
  std::string plain;
  for (const char c : charset)
    if (c != '-' && c != '_') plain += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  if (plain == "USASCII" || plain == "UTF8" || plain.starts_with("ISO8859") || plain.starts_with("WINDOWS125"))
    return IsKnownCharset(charset);
  std::string ascii(0x80, '\0');
  for (std::size_t i = 0; i < ascii.size(); ++i) ascii[i] = static_cast<char>(i);
  // Besides every ASCII byte, the ASCII sequences with which the 7-bit charsets shift to other letters:
  // ISO-2022 escapes (with SO for the Korean and Chinese forms), HZ's "~{", UTF-7's "+" and "&".
  const std::string_view probes[] = {ascii,   "\x1B$B!!\x1B(B", "\x1B$)C\x0E!!\x0F", "\x1B$)A\x0E!!\x0F", "~{!!~}",
                                     "+AGE-", "&AGE-"};
  for (const std::string_view probe : probes) {
    const TCharsetText text = ToUtf8(charset, probe);
    if (text.Outcome != TCharsetOutcome::Converted || text.Text != probe) return false;
  }
  return true;
}

bool IsValidUtf8(std::string_view bytes) noexcept {
  std::size_t i = 0;
  const std::size_t n = bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > n) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are not UTF-8.
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

}  // namespace ksrtl
