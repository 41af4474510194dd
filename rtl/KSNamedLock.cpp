// Named mutexes as advisory locks on files of the private runtime folder.
#include "KSNamedLock.h"

#include "KSFiles.h"
#include "KSProcess.h"

namespace ksrtl {

TNamedMutex::TNamedMutex(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw EInOutError("\"" + name + "\" is no valid name for a mutex.");
  // Through the folder as it was checked, whatever happens to its path meanwhile.
  const TRuntimeDir dir;
  if (!FLock.OpenAt(dir.GetHandle(), name + ".lock", dir.GetPath() + name + ".lock", 0600))
    throw EInOutError("Cannot open the mutex \"" + FLock.GetFileName() + "\". " + SysErrorMessage(FLock.GetError()));
}

TNamedMutex::~TNamedMutex() = default;

bool TNamedMutex::Acquire(int64_t timeoutMs) { return FLock.Acquire(timeoutMs) == TLockOutcome::Locked; }

void TNamedMutex::Release() noexcept { FLock.Release(); }

}  // namespace ksrtl
