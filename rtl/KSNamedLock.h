// Named mutexes in place of the system's: a lock file "<name>.lock" in the private runtime folder, so that
// every program of this user that names the same mutex meets the same lock, and no other user's can.
#pragma once

#include <cstdint>
#include <string>

#include "KSException.h"
#include "KSFileLock.h"

namespace ksrtl {

class KS_EXPORT TNamedMutex {
 public:
  // Creates (or opens) the mutex without taking it. The name must be a plain file name; EInOutError
  // when it is not or when the lock file cannot be opened.
  explicit TNamedMutex(const std::string& name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Takes the mutex, waiting at most timeoutMs (0: only try); false when another holder keeps it.
  bool Acquire(int64_t timeoutMs);
  void Release() noexcept;
  bool GetHeld() const noexcept { return FLock.GetHeld(); }
  // While held: removes the lock file from the runtime folder when its name still refers to this lock's
  // file, so whoever opens the name next makes a new one. Only for a name no other process waits on (one
  // that carries its process's id): a waiter that opened the old file would take a lock nobody else meets.
  // True when removed.
  bool RemoveFile() noexcept;
  const std::string& GetFileName() const noexcept { return FLock.GetFileName(); }

 private:
  std::string FName;  // the lock file's name in the runtime folder
  TFileLock FLock;
};

}  // namespace ksrtl
