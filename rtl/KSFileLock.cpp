// Advisory locks: flock on an open lock file, polled with growing pauses so that a wait has a limit
// without a signal handler (the engine lives inside a host's process).
#include "KSFileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "KSProcess.h"

namespace ksrtl {

TFileLock::TFileLock(const std::string& lockFileName, mode_t mode) noexcept {
  OpenAt(AT_FDCWD, lockFileName, lockFileName, mode);
}

bool TFileLock::OpenAt(int folderHandle, const std::string& name, std::string shownName, mode_t mode) noexcept {
  Release();
  if (FHandle >= 0) ::close(FHandle);
  FFileName = std::move(shownName);
  constexpr int flags = O_CREAT | O_NOFOLLOW | O_CLOEXEC;
  FHandle = ::openat(folderHandle, name.c_str(), O_RDWR | flags, mode & 0777);
  // A lock file that another user created may be readable only; flock works on that too.
  if (FHandle < 0 && errno == EACCES) FHandle = ::openat(folderHandle, name.c_str(), O_RDONLY | flags, mode & 0777);
  FError = FHandle < 0 ? errno : 0;
  return FHandle >= 0;
}

TFileLock::~TFileLock() {
  Release();
  if (FHandle >= 0) ::close(FHandle);
}

TLockOutcome TFileLock::Acquire(int64_t timeoutMs) noexcept {
  if (FHeld) return TLockOutcome::Locked;
  if (FHandle < 0) return TLockOutcome::Failed;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    if (::flock(FHandle, LOCK_EX | LOCK_NB) == 0) {
      FHeld = true;
      FError = 0;
      return TLockOutcome::Locked;
    }
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      FError = errno;
      return TLockOutcome::Failed;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      FError = EWOULDBLOCK;
      return TLockOutcome::Busy;
    }
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    if (pause < std::chrono::milliseconds(10)) pause *= 2;
  }
}

void TFileLock::Release() noexcept {
  if (!FHeld) return;
  ::flock(FHandle, LOCK_UN);
  FHeld = false;
}

std::string TFileLock::GetErrorText() const {
  if (FError == EWOULDBLOCK) return "The lock \"" + FFileName + "\" is held by another process.";
  return "Cannot lock \"" + FFileName + "\". " + SysErrorMessage(FError);
}

std::string LockFileBeside(std::string_view fileName) { return std::string(fileName) + ".lock"; }

TSharedFileLock::TSharedFileLock(std::string_view fileName, int64_t timeoutMs) : FLock(LockFileBeside(fileName)) {
  if (FLock.Acquire(timeoutMs) != TLockOutcome::Locked) throw EInOutError(FLock.GetErrorText());
}

}  // namespace ksrtl
