// Character-set conversion through the C library's iconv, for texts that a mail declares in a charset
// (encoded words, RFC 2231 values, HTML parts) and for texts the engine writes as UTF-8.
// Charset names come from mails: only plain names are passed on (letters, digits and ".:_+-", at most 64
// characters), so a name can never add iconv's "//IGNORE" or "//TRANSLIT" behaviour.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"

namespace ksrtl {

enum class TCharsetOutcome : uint8_t {
  Converted,      // every byte was valid in the charset
  Damaged,        // converted, with each invalid or cut-off sequence replaced by U+FFFD (or '?')
  UnknownCharset  // no such charset (or not a plain name): Text is empty
};

struct TCharsetText {
  TCharsetOutcome Outcome = TCharsetOutcome::UnknownCharset;
  std::string Text;
};

// bytes in charset to UTF-8. Letter case and the usual spellings ("utf8", "latin1", "cp1252") are the
// C library's; "utf-16" and "utf-32" without a byte order mark are big-endian, as RFC 2781 says.
KS_EXPORT TCharsetText ToUtf8(std::string_view charset, std::string_view bytes);
// Every reading programs give the bytes: ToUtf8, and for a Unicode form of fixed width under any name
// iconv knows ("utf-16", "ucs-2", "csUnicode", "ISO-10646/UCS4", ...) without a byte order mark both the
// big-endian and the little-endian reading, which many programs take (as Windows writes them).
KS_EXPORT std::vector<TCharsetText> ToUtf8Readings(std::string_view charset, std::string_view bytes);
// UTF-8 to charset; a character the charset cannot hold becomes '?' (Outcome Damaged).
KS_EXPORT TCharsetText FromUtf8(std::string_view charset, std::string_view utf8);
// True when the C library converts from this charset, or it is HZ (HZ-GB-2312), which ToUtf8 reads itself.
KS_EXPORT bool IsKnownCharset(std::string_view charset);
// True when the C library reads ASCII bytes as those ASCII characters: each of the 128, and the sequences
// with which the 7-bit charsets shift to other letters. False for the wide charsets (UTF-16, UTF-32),
// the shifting ones (UTF-7, ISO-2022-*, HZ), EBCDIC and unknown names.
KS_EXPORT bool KeepsAscii(std::string_view charset);
KS_EXPORT bool IsValidUtf8(std::string_view bytes) noexcept;

}  // namespace ksrtl
