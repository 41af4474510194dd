// Files of the system's private temporary folder that a started program reads, and that may have to
// outlive the call that wrote them (a program that is not waited for). Each file names the process that
// needs it: first its writer, after a hand-over the started program. Writing a new file of the same
// kind first removes those whose process has ended, so none stays much longer than its reader runs.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

class KS_EXPORT THandoverFile {
 public:
  // A new file "<prefix>-<writer>-<random><ext>" in the private temporary folder holding data, mode
  // 0600, written after the files of that prefix and extension whose process has ended were removed.
  // Raises EInOutError or EFCreateError; nothing is left behind then.
  THandoverFile(std::string_view prefix, std::string_view ext, std::string_view data);
  // Removes the file unless it was handed over.
  ~THandoverFile();
  THandoverFile(const THandoverFile&) = delete;
  THandoverFile& operator=(const THandoverFile&) = delete;

  const std::string& GetFileName() const noexcept { return FFileName; }
  // The file now belongs to process pid (a program started from here, not yet reaped): it stays until
  // that process has ended. False when that cannot be recorded; the file then goes with its writer.
  bool HandTo(pid_t pid) noexcept;
  void Remove() noexcept;

 private:
  std::string FFileName;
  bool FHandedOver = false;
};

}  // namespace ksrtl
