// Text helpers on 8-bit strings. Comparisons without regard to case use one fixed Windows-1252 folding
// table, never the process locale: the engine runs inside another program's process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

KS_EXPORT char AnsiLowerChar(char c) noexcept;
KS_EXPORT char AnsiUpperChar(char c) noexcept;
KS_EXPORT std::string AnsiLowerCase(std::string_view s);
KS_EXPORT std::string AnsiUpperCase(std::string_view s);
// <0, 0, >0 like strcmp, after folding both sides to lower case.
KS_EXPORT int AnsiCompareText(std::string_view a, std::string_view b) noexcept;
KS_EXPORT bool AnsiSameText(std::string_view a, std::string_view b) noexcept;
// 1-based position of needle in s without regard to case, 0 when absent.
KS_EXPORT std::size_t AnsiPosText(std::string_view needle, std::string_view s) noexcept;

// ASCII-only variants, where a format says ASCII.
KS_EXPORT std::string LowerCase(std::string_view s);
KS_EXPORT std::string UpperCase(std::string_view s);
KS_EXPORT bool SameText(std::string_view a, std::string_view b) noexcept;

// Trim blanks and control characters (every byte <= ' '), as the run-time library does.
KS_EXPORT std::string Trim(std::string_view s);
KS_EXPORT std::string TrimLeft(std::string_view s);
KS_EXPORT std::string TrimRight(std::string_view s);

KS_EXPORT std::string IntToStr(int64_t value);
// Decimal or "$"/"0x" hexadecimal with optional sign and surrounding blanks; false when not a number in range.
KS_EXPORT bool TryStrToInt(std::string_view s, int32_t& value) noexcept;
KS_EXPORT bool TryStrToInt64(std::string_view s, int64_t& value) noexcept;
KS_EXPORT int32_t StrToIntDef(std::string_view s, int32_t def) noexcept;
KS_EXPORT int64_t StrToInt64Def(std::string_view s, int64_t def) noexcept;
// Raises EConvertError with the run-time library's text for a string that is not a number.
KS_EXPORT int32_t StrToInt(std::string_view s);

KS_EXPORT bool StartsText(std::string_view prefix, std::string_view s) noexcept;
KS_EXPORT bool EndsText(std::string_view suffix, std::string_view s) noexcept;

}  // namespace ksrtl
