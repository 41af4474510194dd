#include "KSDynLib.h"

#include <dlfcn.h>

#include <exception>

namespace ksrtl {
namespace {

thread_local std::string LastError;

void TakeError(const std::string& fallback) {
  const char* text = dlerror();
  LastError = text ? text : fallback;
}

}  // namespace

TLibHandle LoadLibrary(const std::string& fileName) {
  if (fileName.empty() || fileName.front() != '/') {
    LastError = fileName + ": not an absolute path";
    return nullptr;
  }
  dlerror();
  TLibHandle handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) TakeError(fileName + ": cannot be loaded");
  return handle;
}

void* GetProcAddress(TLibHandle library, const std::string& name) {
  if (!library) {
    LastError = "No library given to look up " + name;
    return nullptr;
  }
  dlerror();
  void* symbol = dlsym(library, name.c_str());
  // A symbol may be null by right; only dlerror tells a failure.
  if (const char* text = dlerror()) {
    LastError = text;
    return nullptr;
  }
  if (!symbol) LastError = name + ": the export is null";
  return symbol;
}

bool FreeLibrary(TLibHandle library) {
  if (!library) {
    LastError = "No library given to free";
    return false;
  }
  dlerror();
  if (dlclose(library) == 0) return true;
  TakeError("The library cannot be freed");
  return false;
}

std::string DynLibError() { return LastError; }

std::string ModuleFileName(const void* Address) {
  Dl_info info{};
  if (!Address || !dladdr(Address, &info) || !info.dli_fname) return std::string();
  return info.dli_fname;
}

bool CarriesOwnCxxRunTime() {
  const std::string own = ModuleFileName(reinterpret_cast<const void*>(&CarriesOwnCxxRunTime));
  return !own.empty() && own == ModuleFileName(reinterpret_cast<const void*>(&std::terminate));
}

}  // namespace ksrtl
