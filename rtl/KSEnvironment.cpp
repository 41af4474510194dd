#include "KSEnvironment.h"

#include <cstdlib>

namespace ksrtl {

namespace {
bool IsVariableName(const std::string& name) { return !name.empty() && name.find('=') == std::string::npos; }
}  // namespace

std::optional<std::string> GetEnvironmentVariable(const std::string& name) {
  if (!IsVariableName(name)) return std::nullopt;
  const char* value = std::getenv(name.c_str());
  if (!value) return std::nullopt;
  return std::string(value);
}

std::string EnvironmentText(const std::string& name) { return GetEnvironmentVariable(name).value_or(std::string()); }

bool SetEnvironmentVariable(const std::string& name, const std::string& value) {
  return IsVariableName(name) && ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool UnsetEnvironmentVariable(const std::string& name) { return IsVariableName(name) && ::unsetenv(name.c_str()) == 0; }

}  // namespace ksrtl
