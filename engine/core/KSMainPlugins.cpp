// The plug-in list and the libraries it loads.

#include <algorithm>
#include <string>
#include <utility>

#include "KSDynLib.h"
#include "KSException.h"
#include "KSFiles.h"
#include "KSMainInternals.h"
#include "KSPrivateImage.h"
#include "KSText.h"
#include "Utils.h"

namespace {

using TEntryPoint = void (*)(IPlugin**);

[[noreturn]] void RaiseIndexError(int32_t index) {
  throw EListError("List index out of bounds (" + ksrtl::IntToStr(index) + ")");
}

}  // namespace

TPluginList::TPluginList(std::string EngineFolder) : FEngineFolder(std::move(EngineFolder)) {}

TPluginList::~TPluginList() {
  Clear();
  for (const TKeptLibrary& kept : FKeptLibraries) ksrtl::FreeLibrary(kept.Handle);
}

void TPluginList::DropLibraryPlugins() {
  for (int32_t i = GetCount() - 1; i >= 0; --i)
    if (FHandles[static_cast<size_t>(i)] != 0) Delete(i);
}

namespace {

bool SameFile(const ksrtl::TFileStatus& a, const ksrtl::TFileStatus& b) {
  return a.Device == b.Device && a.Inode == b.Inode && a.Size == b.Size && a.ModTime.tv_sec == b.ModTime.tv_sec &&
         a.ModTime.tv_nsec == b.ModTime.tv_nsec && a.ChangeTime.tv_sec == b.ChangeTime.tv_sec &&
         a.ChangeTime.tv_nsec == b.ChangeTime.tv_nsec;
}

}  // namespace

// A library whose file has changed since it was kept is let go first, so the load reads the new file.
void TPluginList::ForgetChangedLibrary(const std::string& path) noexcept {
  for (auto it = FKeptLibraries.begin(); it != FKeptLibraries.end(); ++it) {
    if (it->Path != path) continue;
    ksrtl::TFileStatus now;
    if (ksrtl::GetFileStatus(path, now) && SameFile(now, it->Status)) return;
    ksrtl::FreeLibrary(it->Handle);
    FKeptLibraries.erase(it);
    return;
  }
}

bool TPluginList::IsKept(const std::string& path) const noexcept {
  return std::any_of(FKeptLibraries.begin(), FKeptLibraries.end(),
                     [&](const TKeptLibrary& kept) { return kept.Path == path; });
}

// One load more of a library just loaded, held by the list beyond its entries; status: its file as it was
// before the load.
void TPluginList::KeepLoaded(const std::string& path, const ksrtl::TFileStatus& status) noexcept {
  if (IsKept(path)) return;
  TKeptLibrary kept;
  kept.Path = path;
  kept.Status = status;
  kept.Handle = ksrtl::LoadLibrary(path);
  if (kept.Handle) FKeptLibraries.push_back(std::move(kept));
}

int32_t TPluginList::GetCount() { return static_cast<int32_t>(FPluginRefs.size()); }

IPlugin* TPluginList::GetPlugins(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  return TRef<IPlugin>(FPluginRefs[static_cast<size_t>(Index)]).Detach();
}

int32_t TPluginList::Add(IPlugin* Plugin, uint32_t Handle) {
  // Both lists grow together or not at all.
  FPluginRefs.reserve(FPluginRefs.size() + 1);
  FHandles.reserve(FHandles.size() + 1);
  FPluginRefs.push_back(TRef<IPlugin>::Borrow(Plugin));
  FHandles.push_back(Handle);
  for (auto& [token, library] : FLibraries)
    if (token == Handle) ++library.Users;
  return GetCount() - 1;
}

void TPluginList::Delete(int32_t Index) {
  if (Index < 0 || Index >= GetCount()) RaiseIndexError(Index);
  const auto at = static_cast<size_t>(Index);
  TRef<IPlugin> plugin = std::move(FPluginRefs[at]);
  const uint32_t handle = FHandles[at];
  FPluginRefs.erase(FPluginRefs.begin() + Index);
  FHandles.erase(FHandles.begin() + Index);
  ReleaseEntry(std::move(plugin), handle);
}

void TPluginList::Clear() {
  std::vector<TRef<IPlugin>> plugins = std::move(FPluginRefs);
  std::vector<uint32_t> handles = std::move(FHandles);
  FPluginRefs.clear();
  FHandles.clear();
  std::vector<bool> gone(plugins.size());
  for (size_t i = 0; i < plugins.size(); ++i) gone[i] = !plugins[i] || plugins[i].Detach()->Release() == 0;
  for (size_t i = 0; i < handles.size(); ++i) ReleaseLibrary(handles[i], gone[i]);
}

void TPluginList::ReleaseEntry(TRef<IPlugin> plugin, uint32_t handle) noexcept {
  const bool gone = !plugin || plugin.Detach()->Release() == 0;
  ReleaseLibrary(handle, gone);
}

// A library is unloaded only once no plug-in object of it can remain: when a released entry's plug-in
// was still held elsewhere, its library stays loaded for the rest of the process.
void TPluginList::ReleaseLibrary(uint32_t handle, bool pluginGone) noexcept {
  if (handle == 0) return;
  auto it = std::find_if(FLibraries.begin(), FLibraries.end(), [&](const auto& e) { return e.first == handle; });
  if (it == FLibraries.end()) return;
  TLibrary& library = it->second;
  if (!pluginGone) library.StillReferenced = true;
  if (--library.Users > 0) return;
  if (!library.StillReferenced) ksrtl::FreeLibrary(library.Handle);
  FLibraries.erase(it);
}

IPlugin* TPluginList::LoadPlugin(const std::string& FileName) {
  std::string error;
  return LoadPluginEx(FileName, error);
}

IPlugin* TPluginList::LoadPluginEx(const std::string& FileName, std::string& Error) {
  Error.clear();
  // Never the system's library search path: a bare name lies in the engine folder.
  const std::string path = ResolveLibraryPath(
      FileName, FEngineFolder.empty() ? ksrtl::ExcludeTrailingPathDelimiter(ksrtl::GetProductDir()) : FEngineFolder);
  // A plug-in meets the engine's strings and exceptions, so both must use one C++ run-time. The quick-start
  // program loads the engine that carries its own only when no plug-in library is configured; a library
  // entered meanwhile waits for the next check.
  if (ksrtl::CarriesOwnCxxRunTime()) {
    Error =
        "this engine carries its own C++ run-time, which a plug-in library cannot share; the next check loads "
        "the engine that can";
    return nullptr;
  }
  if (FKeepLibraries) ForgetChangedLibrary(path);
  ksrtl::TFileStatus status;
  const bool newToKeep = FKeepLibraries && !IsKept(path) && ksrtl::GetFileStatus(path, status);
  ksrtl::TLibHandle handle = ksrtl::LoadLibrary(path);
  if (!handle) {
    Error = "it cannot be loaded (" + ksrtl::DynLibError() + ")";
    return nullptr;
  }
  // A library the engine keeps from check to check runs from a private copy of its image, taken before
  // its entry runs: a file rewritten in place under it (cp over it) would otherwise change the code it
  // runs and, once the next check lets it go for the new file, the code its unloading runs. One that
  // cannot be copied is not kept: it goes at the end of each check, as in a check of its own process.
  const bool keep = newToKeep && ksrtl::MakeImagePrivate(handle).Ok();
  IPlugin* raw = nullptr;
  try {
    auto entry = reinterpret_cast<TEntryPoint>(ksrtl::GetProcAddress(handle, "brpEntryPoint"));
    if (!entry) {
      Error = "it has no entry \"brpEntryPoint\"";
    } else {
      entry(&raw);
      if (!raw) Error = "its entry offers no plug-in";
    }
    if (raw) {
      // The entry counted one reference for us; the list takes its own in Add.
      TRef<IPlugin> plugin(std::exchange(raw, nullptr));
      const uint32_t token = FNextHandle++;
      FLibraries.push_back({token, TLibrary{handle, 0, false}});
      Add(plugin.Get(), token);
      if (keep) KeepLoaded(path, status);
      return plugin.Detach();
    }
  } catch (...) {
    std::string className, message;
    CurrentExceptionInfo(className, message);
    Error = "its entry raised Exception class " + className + ": " + message;
  }
  // The plug-in object goes before its code.
  const bool gone = !raw || raw->Release() == 0;
  if (gone) ksrtl::FreeLibrary(handle);
  return nullptr;
}

IPlugin* TPluginList::FindPlugin(const std::string& Name) {
  for (const TRef<IPlugin>& plugin : FPluginRefs)
    if (plugin && ksrtl::AnsiSameText(plugin->GetName(), Name)) return TRef<IPlugin>(plugin).Detach();
  return nullptr;
}

std::string TPluginList::ResolveLibraryPath(const std::string& Name, const std::string& EngineFolder) {
  return ksrtl::ResolvePath(Name, EngineFolder);
}

// ---------------------------------------------------------------------------------------------------

std::string PluginLocation(IPlugin* Plugin, const std::string& EngineFolder) {
  if (!Plugin) return std::string();
  const std::string file = Plugin->GetFileName();
  if (file.empty() || ksrtl::AnsiSameText(file, EngineLibraryFileName())) return std::string();
  // Relative to the engine folder with a trailing delimiter: one "../" per base level not shared.
  const std::string base = ksrtl::IncludeTrailingPathDelimiter(EngineFolder);
  size_t common = 0;
  for (size_t i = 0; i < base.size() && i < file.size() && base[i] == file[i]; ++i)
    if (base[i] == '/') common = i + 1;
  std::string relative;
  for (size_t i = common; i < base.size(); ++i)
    if (base[i] == '/') relative += "../";
  relative += file.substr(common);
  return file.size() < relative.size() ? file : relative;
}
