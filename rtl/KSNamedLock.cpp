// Named mutexes as advisory locks on files of the private runtime folder.
#include "KSNamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "KSFiles.h"
#include "KSProcess.h"

namespace ksrtl {

TNamedMutex::TNamedMutex(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    throw EInOutError("\"" + name + "\" is no valid name for a mutex.");
  // Through the folder as it was checked, whatever happens to its path meanwhile.
  const TRuntimeDir dir;
  FFileName = dir.GetPath() + name + ".lock";
  FHandle = ::openat(dir.GetHandle(), (name + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (FHandle < 0) throw EInOutError("Cannot open the mutex \"" + FFileName + "\". " + SysErrorMessage(errno));
}

TNamedMutex::~TNamedMutex() {
  Release();
  if (FHandle >= 0) ::close(FHandle);
}

bool TNamedMutex::Acquire(int64_t timeoutMs) {
  if (FHeld) return true;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  for (;;) {
    if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0) return FHeld = true;
    if (errno != EWOULDBLOCK && errno != EINTR) return false;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void TNamedMutex::Release() noexcept {
  if (!FHeld) return;
  ::flock(FHandle, LOCK_UN);
  FHeld = false;
}

}  // namespace ksrtl
