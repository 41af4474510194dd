// The rule of a command-line switch, shared by the engine's arguments and the quick-start program, which
// links no engine code: a parameter that is '-' and the switch's name.
#pragma once

#include <string_view>

#include "KSText.h"

inline bool IsCmdLineSwitch(std::string_view Parameter, std::string_view Name, bool IgnoreCase) {
  if (Parameter.empty() || Parameter.front() != '-') return false;
  const std::string_view rest = Parameter.substr(1);
  return IgnoreCase ? ksrtl::AnsiSameText(rest, Name) : rest == Name;
}
