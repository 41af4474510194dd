// The C-escaped text form: reading any text ends and never grows it beyond the escapes it holds, and
// reading what was written gives the text back with only its line breaks normalised.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Utils.h"

namespace {

// CR LF and LF CR as CR LF, any other CR or LF as LF, a lone break at the very end dropped.
std::string NormaliseBreaks(std::string_view s) {
  std::string r;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c != '\r' && c != '\n') {
      r += c;
    } else if (i + 1 < s.size() && (s[i + 1] == '\r' || s[i + 1] == '\n') && s[i + 1] != c) {
      r += "\r\n";
      ++i;
    } else if (i + 1 < s.size()) {
      r += '\n';
    }
  }
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string read = CTextToText(input);
  if (read.size() > input.size()) __builtin_trap();  // only "\n" can grow, and it stays two bytes

  const std::string written = TextToCText(input);
  if (written.size() < 2 || written.front() != '"' || written.back() != '"') __builtin_trap();
  const std::string back = CTextToText(written);
  // Text without lone or trailing breaks comes back exactly.
  if (back != NormaliseBreaks(input)) __builtin_trap();
  return 0;
}
