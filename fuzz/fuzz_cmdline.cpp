// The command-line splitters on any line: the program and argument parts, and the tokens of a check's
// command line, are pieces of the line in order; the argument part is trimmed, no token is empty.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSMainArguments.h"
#include "Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const std::string program = ExtractCmdFileName(line);
  const std::string arguments = ExtractCmdArguments(line);

  const bool quoted = !line.empty() && line.front() == '"';
  const std::size_t programAt = quoted ? 1 : 0;
  if (line.substr(programAt, program.size()) != program) __builtin_trap();
  if (quoted ? program.find('"') != std::string::npos : program.find(' ') != std::string::npos) __builtin_trap();
  if (programAt + program.size() + arguments.size() > line.size()) __builtin_trap();
  if (!arguments.empty()) {
    if (static_cast<unsigned char>(arguments.front()) <= ' ' || static_cast<unsigned char>(arguments.back()) <= ' ')
      __builtin_trap();
    const std::size_t at = line.rfind(arguments);
    if (at == std::string_view::npos || at < programAt + program.size()) __builtin_trap();
  }

  ksrtl::TStringList tokens;
  SplitCommandLine(std::string(line), tokens);
  std::size_t from = 0;
  for (const std::string& token : tokens) {
    const std::size_t at = token.empty() ? std::string_view::npos : line.find(token, from);
    if (at == std::string_view::npos) __builtin_trap();
    from = at + token.size();
  }
  return 0;
}
