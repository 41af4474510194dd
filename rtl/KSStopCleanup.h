// Files that must not outlive a program told to stop: once the program asks for it, SIGTERM, SIGINT and
// SIGHUP remove the files entered here and then end the process by the same signal, as if unhandled. For
// programs only: a library inside a host's process never installs a handler.
// Limits: 32 files at a time (more are not entered), names of up to 255 bytes inside an open folder.
#pragma once

#include <string>

#include "KSException.h"

namespace ksrtl {

// Installs the handlers; later calls do nothing.
KS_EXPORT void RemoveFilesOnStop() noexcept;

// One file entered while it lives: removed at a stop, unless left first.
class KS_EXPORT TStopFile {
 public:
  TStopFile() = default;
  ~TStopFile() { Leave(); }
  TStopFile(const TStopFile&) = delete;
  TStopFile& operator=(const TStopFile&) = delete;

  // name inside the folder held open by folderHandle; the handle must stay open until Leave. False when
  // the table is full or the name too long, and the file then stays where it is at a stop.
  bool Enter(int folderHandle, const std::string& name) noexcept;
  // No longer removed at a stop (it was renamed or removed).
  void Leave() noexcept;

 private:
  int FSlot = -1;
};

}  // namespace ksrtl
