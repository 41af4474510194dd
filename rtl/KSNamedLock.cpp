// Named mutexes as advisory locks on files of the private runtime folder.
#include "KSNamedLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "KSFiles.h"
#include "KSProcess.h"

namespace ksrtl {

TNamedMutex::TNamedMutex(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw EInOutError("\"" + name + "\" is no valid name for a mutex.");
  // Through the folder as it was checked, whatever happens to its path meanwhile.
  const TRuntimeDir dir;
  FName = name + ".lock";
  // The lock file is opened relative to the folder's descriptor, and the full path goes along so
  // that GetFileName can answer it in the error message.
  if (!FLock.OpenAt(dir.GetHandle(), FName, dir.GetPath() + FName, 0600))
    throw EInOutError("Cannot open the mutex \"" + FLock.GetFileName() + "\". " + SysErrorMessage(FLock.GetError()));
}

TNamedMutex::~TNamedMutex() = default;

bool TNamedMutex::RemoveFile() noexcept {
  // Only the holder removes the file; without the lock, another process could be holding it on
  // this very file.
  if (!FLock.GetHeld()) return false;
  try {
    const TRuntimeDir dir;
    struct stat own {};
    struct stat named {};
    // The held descriptor and the name's current entry must agree on device and inode, and a
    // symlink is not followed, so a name that now points elsewhere is left alone and false is
    // answered.
    if (::fstat(FLock.GetHandle(), &own) != 0 ||
        ::fstatat(dir.GetHandle(), FName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || own.st_dev != named.st_dev ||
        own.st_ino != named.st_ino)
      return false;
    return ::unlinkat(dir.GetHandle(), FName.c_str(), 0) == 0;
  } catch (const Exception&) {
    // A runtime folder that cannot be opened raises an exception, which becomes false here so that
    // the method stays noexcept.
    return false;
  }
}

// Any outcome other than Locked, such as the time running out, answers false.
bool TNamedMutex::Acquire(int64_t timeoutMs) { return FLock.Acquire(timeoutMs) == TLockOutcome::Locked; }

void TNamedMutex::Release() noexcept { FLock.Release(); }

}  // namespace ksrtl
