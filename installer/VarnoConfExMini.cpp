// The host library's methods are called on an object made for each call: one cell that holds the address
// of the ini file's path.
#include "VarnoConfExMini.h"

#include <cstring>
#include <limits>
#include <vector>

#include "KSFiles.h"
#include "KSStreams.h"

namespace {

constexpr uint32_t DefaultBufferSize = 8192;

void* Resolve(ksrtl::TLibHandle handle, const char* decorated, const char* alias) {
  if (void* p = ksrtl::GetProcAddress(handle, decorated)) return p;
  return ksrtl::GetProcAddress(handle, alias);
}

uint8_t FailedGet(void*, const char*, const char*, char*, uint32_t) { return 0; }
uint8_t FailedSet(void*, const char*, const char*, const char*) { return 0; }
uint8_t FailedDelete(void*, const char*, const char*) { return 0; }

// The size of the host's ini file, or 8192 when it cannot be opened or is empty.
uint32_t BufferSizeFor(const std::string& iniPath) {
  try {
    ksrtl::TFileStream file(iniPath, ksrtl::fmOpenRead | ksrtl::fmShareDenyNone);
    const int64_t size = file.GetSize();
    if (size <= 0) return DefaultBufferSize;
    return size > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                       : static_cast<uint32_t>(size);
  } catch (const Exception&) {
    return DefaultBufferSize;
  }
}

}  // namespace

TVarnoConfBinding::~TVarnoConfBinding() {
  if (FLoaded) ksrtl::FreeLibrary(FHandle);
}

void TVarnoConfBinding::Load(const std::string& folder) {
  if (FTried) return;
  FTried = true;
  FLibraryFile = ksrtl::JoinPath(folder, ConfigDllName);
  FHandle = ksrtl::LoadLibrary(FLibraryFile);
  FLoaded = FHandle != nullptr;
  if (FLoaded) {
    FGet = reinterpret_cast<TGetValue>(Resolve(FHandle, GetConfigStringValueName, GetConfigStringValueAlias));
    FSet = reinterpret_cast<TSetValue>(Resolve(FHandle, SetConfigStringValueName, SetConfigStringValueAlias));
    FDelete = reinterpret_cast<TDeleteEntry>(Resolve(FHandle, DeleteEntryName, DeleteEntryAlias));
  }
  // What is missing answers as a library that failed to load.
  if (!FGet) FGet = FailedGet;
  if (!FSet) FSet = FailedSet;
  if (!FDelete) FDelete = FailedDelete;
  FBound = FGet != FailedGet && FSet != FailedSet;
}

bool TVarnoConfBinding::GetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                                        std::string& value) {
  Load("");
  std::vector<char> buffer(BufferSizeFor(iniPath), '\0');
  const char* path = iniPath.c_str();
  const bool found =
      FGet(&path, section.c_str(), key.c_str(), buffer.data(), static_cast<uint32_t>(buffer.size())) != 0;
  // The library should end the text with a zero byte; one that fills the buffer ends at its end.
  value = found ? std::string(buffer.data(), ::strnlen(buffer.data(), buffer.size())) : std::string();
  return found;
}

bool TVarnoConfBinding::SetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                                        const std::string& value) {
  Load("");
  const char* path = iniPath.c_str();
  return FSet(&path, section.c_str(), key.c_str(), value.c_str()) != 0;
}

TVarnoConfBinding& ConfigDll() {
  static TVarnoConfBinding binding;
  return binding;
}

void LoadConfigDll(const std::string& folder) { ConfigDll().Load(folder); }

void GetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                     std::string& value) {
  ConfigDll().GetConfigString(iniPath, section, key, value);
}

bool SetConfigString(const std::string& iniPath, const std::string& section, const std::string& key,
                     const std::string& value) {
  return ConfigDll().SetConfigString(iniPath, section, key, value);
}

std::unique_ptr<ksrtl::TNamedMutex> CreateVarnoIniMutex() noexcept {
  try {
    return std::make_unique<ksrtl::TNamedMutex>("VarnoIni");
  } catch (...) {
    return nullptr;
  }
}
