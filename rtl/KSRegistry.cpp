// The registry stand-in over a memory ini file.
#include "KSRegistry.h"

#include <cstdlib>

#include "KSText.h"

namespace ksrtl {

namespace {

// ReadString strips these prefixes; a value with neither prefix is returned whole.
constexpr std::string_view ExpandPrefix = "REG_EXPAND_SZ:";
constexpr std::string_view StringPrefix = "REG_SZ:";

// Separators trimmed at both ends, runs of them read as one.
std::string NormalKey(std::string_view key) {
  std::string out;
  for (const char c : key) {
    if (c == '\\' || c == '/') {
      // A separator is added only after some text and never twice in a row: "/SOFTWARE//Varno/"
      // becomes "SOFTWARE\Varno".
      if (!out.empty() && out.back() != '\\') out.push_back('\\');
    } else {
      out.push_back(c);
    }
  }
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

// A key somewhere below parent.
bool IsBelow(const std::string& key, const std::string& parent) {
  // It needs at least one character after the separator: "A\B" is below "A", but "AB" and "A\" are
  // not.
  return key.size() > parent.size() + 1 && key[parent.size()] == '\\' &&
         AnsiSameText(std::string_view(key).substr(0, parent.size()), parent);
}

TMemIniFile OpenRegistryFile(const std::string& fileName) {
  try {
    return TMemIniFile(fileName);
  } catch (const Exception& e) {
    // Any read error is rewrapped as ERegistryException naming the file.
    throw ERegistryException("Registry " + fileName + " cannot be read: " + e.GetMessage());
  }
}

}  // namespace

std::string RegistryFileName() {
  // secure_getenv returns null in secure-execution processes, and an unset or empty variable also
  // falls back to the fixed path.
  const char* env = ::secure_getenv(RegistryVariable);
  return env && *env ? std::string(env) : std::string("/etc/varnotool/registry.ini");
}

TRegistry::TRegistry(const std::string& fileName) : FIni(OpenRegistryFile(fileName)) {
  TStringList sections;
  FIni.ReadSections(sections);
  // The normal form is for matching and the section as written is for lookups in FIni.
  for (const auto& s : sections) FKeys.push_back({NormalKey(s), s});
}

std::string TRegistry::FullPath(std::string_view key) const {
  const std::string normal = NormalKey(key);
  // The leading separator is checked on the raw key because NormalKey trims it away.
  const bool fromRoot = !key.empty() && (key.front() == '\\' || key.front() == '/');
  std::string below;
  if (fromRoot || FCurrentPath.empty())
    below = normal;
  else
    below = normal.empty() ? FCurrentPath : FCurrentPath + "\\" + normal;
  // For example, root HKEY_LOCAL_MACHINE, current "SOFTWARE" and key "Varno" give
  // "HKEY_LOCAL_MACHINE\SOFTWARE\Varno".
  return below.empty() ? FRootKey : FRootKey + "\\" + below;
}

bool TRegistry::KeyExists(std::string_view key) const {
  const std::string path = FullPath(key);
  for (const auto& known : FKeys)
    if (AnsiSameText(known.Path, path) || IsBelow(known.Path, path)) return true;
  return false;
}

bool TRegistry::OpenKeyReadOnly(std::string_view key) {
  if (!KeyExists(key)) return false;
  const std::string path = FullPath(key);
  // Stored without the root and its separator, so FullPath can put the root back in front.
  FCurrentPath = path.size() > FRootKey.size() ? path.substr(FRootKey.size() + 1) : std::string();
  return true;
}

void TRegistry::GetKeyNames(TStringList& names) const {
  names.Clear();
  const std::string path = FullPath("");
  for (const auto& key : FKeys) {
    if (!IsBelow(key.Path, path)) continue;
    const std::string rest = key.Path.substr(path.size() + 1);
    // Only the first component below the current key; deeper sections that share it yield the name
    // once.
    const std::string name = rest.substr(0, rest.find('\\'));
    if (names.IndexOf(name) < 0) names.Add(name);
  }
}

bool TRegistry::FindValue(std::string_view name, std::string& raw) const {
  const std::string path = FullPath("");
  for (const auto& key : FKeys) {
    // The first section that matches the path and holds the value wins; differently cased
    // spellings of one key can each be searched.
    if (!AnsiSameText(key.Path, path) || !FIni.ValueExists(key.Section, name)) continue;
    raw = FIni.ReadString(key.Section, name, "");
    return true;
  }
  return false;
}

bool TRegistry::ValueExists(std::string_view name) const {
  std::string raw;
  return FindValue(name, raw);
}

TRegDataType TRegistry::GetDataType(std::string_view name) const {
  std::string raw;
  if (!FindValue(name, raw)) return rdUnknown;
  return StartsText(ExpandPrefix, raw) ? rdExpandString : rdString;
}

std::string TRegistry::ReadString(std::string_view name) const {
  std::string raw;
  if (!FindValue(name, raw)) throw ERegistryException("Invalid data type for '" + std::string(name) + "'");
  if (StartsText(ExpandPrefix, raw)) return raw.substr(ExpandPrefix.size());
  if (StartsText(StringPrefix, raw)) return raw.substr(StringPrefix.size());
  return raw;
}

}  // namespace ksrtl
