// Configured command lines with file macros, and exit-code lists, on any bytes. The first line of the
// input is the configured line, the rest the file's path. Whatever the path holds, it reaches the program
// as one piece of one argument, and "$noexit$" in it changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string line = input.substr(0, newline);
  std::string file = newline == std::string::npos ? std::string() : input.substr(newline + 1);

  CommandLineToArgs(line, &file, StartAppMacroValue);
  ReplaceMacrosEx(line, &file, StartAppMacroValue);
  std::string copy = line;
  RemoveCmdToken(copy, "$noexit$");
  try {
    ParseNumberList(line.substr(0, 64));
    IsInNumberList(5, line);
  } catch (const Exception&) {
  }

  std::string value = file;
  std::erase(value, '\0');
  const auto args = CommandLineToArgs("scan \"$FILE$\"", &file, StartAppMacroValue);
  if (args.size() != 2 || args[1] != value) __builtin_trap();
  const auto bare = CommandLineToArgs("scan -x$FILE$ y", &file, StartAppMacroValue);
  if (bare.size() != 3 || bare[1] != "-x" + value || bare[2] != "y") __builtin_trap();
  return 0;
}
