// Advisory locks on lock files: the named mutexes, and the lock that processes take before they read,
// change and rewrite a file they share (statistics, alarm window, in/out logs). A lock held by a process
// that ends is released by the system; the lock file itself stays. Locks are per object: two objects of
// one process on the same lock file exclude each other like two processes do.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

enum class TLockOutcome : uint8_t {
  Locked,
  Busy,   // another holder kept it for the whole wait
  Failed  // the lock file cannot be opened or locked; GetErrorText says why
};

class KS_EXPORT TFileLock {
 public:
  // Opens the lock file, creating it with mode less the umask; a link in its place is refused. Does not
  // lock. A failure to open shows in the outcome of Acquire.
  explicit TFileLock(const std::string& lockFileName, mode_t mode = 0666) noexcept;
  // Not open yet: OpenAt opens it.
  TFileLock() = default;
  // The same for the entry name of the folder open as folderHandle; shownName is how texts name it.
  bool OpenAt(int folderHandle, const std::string& name, std::string shownName, mode_t mode) noexcept;
  ~TFileLock();
  TFileLock(const TFileLock&) = delete;
  TFileLock& operator=(const TFileLock&) = delete;

  // Takes the lock exclusively, waiting at most timeoutMs (0: only try).
  TLockOutcome Acquire(int64_t timeoutMs) noexcept;
  void Release() noexcept;
  bool GetHeld() const noexcept { return FHeld; }
  bool GetOpen() const noexcept { return FHandle >= 0; }
  // The open lock file, for comparing it with what a name refers to now.
  int GetHandle() const noexcept { return FHandle; }
  const std::string& GetFileName() const noexcept { return FFileName; }
  // errno of the failed open or of the last Acquire that did not lock; its text for an error line.
  int GetError() const noexcept { return FError; }
  std::string GetErrorText() const;

 private:
  std::string FFileName;
  int FHandle = -1;
  int FError = 0;
  bool FHeld = false;
};

// The lock file of a shared file: "<fileName>.lock" beside it.
KS_EXPORT std::string LockFileBeside(std::string_view fileName);

// Holds the lock of a shared file for a scope; raises EInOutError when it cannot be had within timeoutMs.
class KS_EXPORT TSharedFileLock {
 public:
  TSharedFileLock(std::string_view fileName, int64_t timeoutMs);
  TSharedFileLock(const TSharedFileLock&) = delete;
  TSharedFileLock& operator=(const TSharedFileLock&) = delete;

 private:
  TFileLock FLock;
};

}  // namespace ksrtl
