// Records appended to a file that many processes write at once (the logs): each record is one write to a
// descriptor opened for appending, so records of parallel writers never interleave. Only a regular file
// is written: a FIFO or device in its place (a link to one included) is refused without blocking.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

enum class TAppendOutcome : uint8_t {
  Opened,   // an existing file
  Created,  // a new one (mode 0666 less the umask)
  Failed,   // Error holds the system's reason (ENOENT: the folder is missing)
  NotRegular
};

// One file kept open for appending, so a writer of many records opens it once.
class KS_EXPORT TAppendFile {
 public:
  TAppendFile() = default;
  ~TAppendFile();
  TAppendFile(const TAppendFile&) = delete;
  TAppendFile& operator=(const TAppendFile&) = delete;

  TAppendOutcome Open(const std::string& fileName);
  bool IsOpen() const noexcept { return FHandle >= 0; }
  const std::string& GetFileName() const noexcept { return FFileName; }
  // errno of the last failed Open or Append.
  int Error() const noexcept { return FError; }
  // Whether the name still leads to the open file (another writer may have moved or removed it), and the
  // size of the file it leads to (-1 when there is none).
  bool StillNamed(int64_t& size) const noexcept;
  // The record with one write; false (Error set) when it was not written whole.
  bool Append(std::string_view record) noexcept;
  void Close() noexcept;

 private:
  std::string FFileName;
  int FHandle = -1;
  int FError = 0;
  dev_t FDevice = 0;
  ino_t FInode = 0;
};

// Appends record to fileName as one open, one write and a close. False (errno set; EINVAL for anything
// but a regular file) when it cannot be opened or the record was not written whole.
KS_EXPORT bool AppendRecord(const std::string& fileName, std::string_view record);

}  // namespace ksrtl
