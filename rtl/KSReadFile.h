// A regular file open for reading at any position, as the mail reader and the executable probe need it.
// Opening never blocks on a FIFO or device and refuses anything but a regular file; reads are positional,
// so one descriptor serves every reader and stays valid when the file is renamed over or removed.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "KSException.h"
#include "KSFiles.h"
#include "KSStreams.h"

namespace ksrtl {

enum class TReadFileOutcome : uint8_t {
  Opened,
  Failed,     // Error holds the system's reason
  NotRegular  // a folder, FIFO, device or socket
};

class KS_EXPORT TReadFile {
 public:
  TReadFile() = default;
  ~TReadFile();
  TReadFile(TReadFile&& other) noexcept;
  TReadFile& operator=(TReadFile&& other) noexcept;
  TReadFile(const TReadFile&) = delete;
  TReadFile& operator=(const TReadFile&) = delete;

  // Links are followed; a terminal never becomes the process's controlling one.
  TReadFileOutcome Open(const std::string& fileName);
  bool IsOpen() const noexcept { return FHandle >= 0; }
  // errno of the last failed Open or ReadAt.
  int Error() const noexcept { return FError; }
  // Size and mode when the file was opened (the mode also of what NotRegular refused).
  int64_t Size() const noexcept { return FSize; }
  mode_t Mode() const noexcept { return FMode; }
  // The open file's status now; false (Error set) when it cannot be had.
  bool Status(TFileStatus& status) const noexcept;
  // Up to count bytes at offset into buffer; fewer only at the end of the file; -1 (Error set) on failure.
  int64_t ReadAt(int64_t offset, void* buffer, int64_t count) const;
  // The same into a string; fewer bytes at the end of the file; a failure gives an empty string, Error set.
  std::string ReadAt(int64_t offset, int64_t count) const;
  void Close() noexcept;

 private:
  int FHandle = -1;
  mutable int FError = 0;
  int64_t FSize = 0;
  mode_t FMode = 0;
};

// A read-only stream over an open TReadFile with a position of its own; the file is borrowed. A read that
// fails raises EReadError.
class KS_EXPORT TReadFileStream final : public TStream {
 public:
  explicit TReadFileStream(const TReadFile& file) : FFile(file) {}
  int64_t Read(void* buffer, int64_t count) override;
  int64_t Write(const void* buffer, int64_t count) override;
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int64_t GetSize() override { return FFile.Size(); }
  void SetSize(int64_t size) override;

 private:
  const TReadFile& FFile;
  int64_t FPosition = 0;
};

}  // namespace ksrtl
