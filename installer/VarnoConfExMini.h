// Binding of the host server's configuration library "VarnoConfEx.so": the installer reads and writes
// single values of the host's "Varno.ini" only through it. The first load decides for the whole run; a
// library that does not load (or lacks an export) reads empty values and answers false to writes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "KSDynLib.h"
#include "KSNamedLock.h"

inline constexpr const char* ConfigDllName = "VarnoConfEx.so";

// The host's exports: decorated names first (a library built by other means), then the plain aliases
// that an ELF library can carry.
inline constexpr const char* GetConfigStringValueName = "?GetConfigStringValue@CVarnoConf@@QAE_NPBD0PADI@Z";
inline constexpr const char* SetConfigStringValueName = "?SetConfigStringValue@CVarnoConf@@QAE_NPBD00@Z";
inline constexpr const char* DeleteEntryName = "?DeleteEntry@CVarnoConf@@QAE_NPBD0@Z";
inline constexpr const char* GetConfigStringValueAlias = "CVarnoConf_GetConfigStringValue";
inline constexpr const char* SetConfigStringValueAlias = "CVarnoConf_SetConfigStringValue";
inline constexpr const char* DeleteEntryAlias = "CVarnoConf_DeleteEntry";

// One binding of the library; the unit's functions below use one for the whole process.
class TVarnoConfBinding {
 public:
  using TGetValue = uint8_t (*)(void* self, const char* section, const char* key, char* buffer, uint32_t size);
  using TSetValue = uint8_t (*)(void* self, const char* section, const char* key, const char* value);
  using TDeleteEntry = uint8_t (*)(void* self, const char* section, const char* key);

  TVarnoConfBinding() = default;
  ~TVarnoConfBinding();
  TVarnoConfBinding(const TVarnoConfBinding&) = delete;
  TVarnoConfBinding& operator=(const TVarnoConfBinding&) = delete;

  // Loads folder + "/VarnoConfEx.so" unless a load was already tried.
  void Load(const std::string& folder);
  // True when a value was found; value is empty otherwise.
  bool GetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                       std::string& value);
  bool SetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                       const std::string& value);
  // Whether the library loaded with both the read and the write method, so that settings can be changed.
  bool GetBound() const noexcept { return FBound; }
  bool GetTried() const noexcept { return FTried; }
  // The file the first load tried.
  const std::string& GetLibraryFile() const noexcept { return FLibraryFile; }

 private:
  bool FTried = false;
  bool FLoaded = false;
  bool FBound = false;
  std::string FLibraryFile;
  ksrtl::TLibHandle FHandle = nullptr;
  TGetValue FGet = nullptr;
  TSetValue FSet = nullptr;
  TDeleteEntry FDelete = nullptr;
};

// The process's binding.
TVarnoConfBinding& ConfigDll();
void LoadConfigDll(const std::string& folder);
void GetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                     std::string& value);
bool SetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                     const std::string& value);

// The mutex "VarnoIni" that exists while the installer runs (created, never taken); null when the
// runtime folder cannot hold it, which changes nothing else.
std::unique_ptr<ksrtl::TNamedMutex> CreateVarnoIniMutex() noexcept;
