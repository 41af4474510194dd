// The process's environment variables. Changing them is for a program's start-up only (before threads),
// as the C library requires.
#pragma once

#include <optional>
#include <string>

#include "KSException.h"

namespace ksrtl {

// The variable's value; nothing when it is not set (an empty value is set).
KS_EXPORT std::optional<std::string> GetEnvironmentVariable(const std::string& name);
// The value, or an empty text when it is not set.
KS_EXPORT std::string EnvironmentText(const std::string& name);
// False when the name is empty or holds '='.
KS_EXPORT bool SetEnvironmentVariable(const std::string& name, const std::string& value);
KS_EXPORT bool UnsetEnvironmentVariable(const std::string& name);

}  // namespace ksrtl
