// The registry stand-in: a small text file of keys and string values in place of the system registry. Its
// path comes from KS_REGISTRY (default /etc/varnotool/registry.ini); a missing file is an empty registry.
// One section per key, named by its full path ("[HKEY_LOCAL_MACHINE\SOFTWARE\Varno Server\3.0]"), one
// line per value: "Name=REG_SZ:text", "Name=REG_EXPAND_SZ:text", or "Name=text" for a plain string.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSIniFile.h"
#include "KSStringList.h"

KS_DECLARE_EXCEPTION(ERegistryException, Exception);

namespace ksrtl {

inline constexpr const char* RegistryVariable = "KS_REGISTRY";
inline constexpr const char* HKEY_LOCAL_MACHINE = "HKEY_LOCAL_MACHINE";
inline constexpr const char* HKEY_CURRENT_USER = "HKEY_CURRENT_USER";

// The stand-in file this process reads.
KS_EXPORT std::string RegistryFileName();

enum TRegDataType : uint8_t { rdUnknown, rdString, rdExpandString };

// Read-only access, as the programs only ever read. Keys and value names match without regard to case;
// a key exists when its section or a section below it does.
class KS_EXPORT TRegistry {
 public:
  // Reads the file; ERegistryException when it exists but cannot be read.
  explicit TRegistry(const std::string& fileName = RegistryFileName());

  void SetRootKey(std::string rootKey) { FRootKey = std::move(rootKey); }
  // A key with a leading "\" starts at the root, any other below the current key. False when missing.
  bool OpenKeyReadOnly(std::string_view key);
  void CloseKey() noexcept { FCurrentPath.clear(); }
  bool KeyExists(std::string_view key) const;
  // The distinct names one level below the current key, in file order.
  void GetKeyNames(TStringList& names) const;
  bool ValueExists(std::string_view name) const;
  TRegDataType GetDataType(std::string_view name) const;
  // ERegistryException when the value is missing.
  std::string ReadString(std::string_view name) const;

 private:
  std::string FullPath(std::string_view key) const;
  bool FindValue(std::string_view name, std::string& raw) const;

  struct TKey {
    std::string Path;     // normal form: "\" separated, no separator at either end
    std::string Section;  // as written in the file
  };

  TMemIniFile FIni;
  std::vector<TKey> FKeys;
  std::string FRootKey = HKEY_LOCAL_MACHINE;
  std::string FCurrentPath;  // below the root, "\" separated, no leading or trailing "\"
};

}  // namespace ksrtl
