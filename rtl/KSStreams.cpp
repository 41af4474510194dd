/*
 * TStream's buffer helpers call the virtual Read and Write until every byte has moved, and GetSize
 * finds the size by seeking to the end and back. THandleStream maps these calls onto a descriptor,
 * retries those interrupted by a signal and raises a stream exception for any other failure.
 * TFileStream opens a named file onto that descriptor and, by the share value, takes a
 * non-blocking advisory lock. TMemoryStream keeps its bytes in a string with a position that may
 * lie past the end. TAtomicFileStream only appends to a borrowed TAtomicFile.
 */
#include "KSStreams.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <string_view>

#include "KSFiles.h"

namespace ksrtl {

namespace {

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void RaiseSeekError() { throw EStreamError("Stream seek error"); }

}  // namespace

TStream::~TStream() = default;

// The size is the end's position; the old position is put back afterwards.
int64_t TStream::GetSize() {
  const int64_t position = Seek(0, soCurrent);
  const int64_t size = Seek(0, soEnd);
  Seek(position, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
  auto* bytes = static_cast<char*>(buffer);
  // A read that moves nothing before count is reached means the data ended early, so it raises
  // instead of looping forever.
  while (count > 0) {
    const int64_t done = Read(bytes, count);
    if (done <= 0) throw EReadError("Stream read error");
    bytes += done;
    count -= done;
  }
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
  const auto* bytes = static_cast<const char*>(buffer);
  while (count > 0) {
    const int64_t done = Write(bytes, count);
    if (done <= 0) throw EWriteError("Stream write error");
    bytes += done;
    count -= done;
  }
}

THandleStream::THandleStream(int handle, bool ownsHandle) : FHandle(handle), FOwnsHandle(ownsHandle) {}

THandleStream::~THandleStream() {
  if (FOwnsHandle && FHandle >= 0) ::close(FHandle);
}

int64_t THandleStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Only EINTR is retried; a result of 0 is passed on as the end of the data.
  for (;;) {
    const ssize_t done = ::read(FHandle, buffer, static_cast<size_t>(count));
    if (done >= 0) return done;
    if (errno != EINTR) throw EReadError("Stream read error (" + ErrorText(errno) + ")");
  }
}

int64_t THandleStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  for (;;) {
    const ssize_t done = ::write(FHandle, buffer, static_cast<size_t>(count));
    if (done >= 0) return done;
    if (errno != EINTR) throw EWriteError("Stream write error (" + ErrorText(errno) + ")");
  }
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  int whence = SEEK_SET;
  if (origin == soCurrent) whence = SEEK_CUR;
  if (origin == soEnd) whence = SEEK_END;
  const off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
  if (result < 0) RaiseSeekError();
  return result;
}

// ftruncate leaves the descriptor's offset alone, so a position beyond a shrunk end is pulled back
// to the new end.
void THandleStream::SetSize(int64_t size) {
  if (size < 0 || ::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
    throw EWriteError("Stream write error (" + ErrorText(size < 0 ? EINVAL : errno) + ")");
  if (GetPosition() > size) Seek(size, soBeginning);
}

TFileStream::TFileStream(const std::string& fileName, uint16_t mode) : FFileName(fileName) {
  // fmCreate is 0xFF00 and is tested for all its bits; otherwise the low two bits choose the
  // access, and 0x0003 falls to read-only.
  const bool create = (mode & fmCreate) == fmCreate;
  int flags = O_CLOEXEC;
  if (create) {
    flags |= O_RDWR | O_CREAT | O_TRUNC;
  } else {
    switch (mode & 0x0003) {
      case fmOpenWrite:
        flags |= O_WRONLY;
        break;
      case fmOpenReadWrite:
        flags |= O_RDWR;
        break;
      default:
        flags |= O_RDONLY;
        break;
    }
  }
  // Without a share value the file is not shared, as on the platform the modes come from.
  const uint16_t share = mode & 0x00F0;
  // Example: fmOpenRead|fmShareDenyWrite locks shared; fmOpenWrite|fmShareDenyWrite,
  // fmShareExclusive or no share value (0) lock exclusively; fmShareDenyNone takes no lock.
  const bool lockShared = share == fmShareDenyWrite && (flags & O_ACCMODE) == O_RDONLY;
  const bool lockExclusive = share != fmShareDenyNone && !lockShared;
  // Creating truncates: open without truncating first so that a locked file is not cut by a loser.
  FHandle = ::open(fileName.c_str(), create ? (flags & ~O_TRUNC) : flags, 0666);
  if (FHandle < 0) {
    const std::string reason = ErrorText(errno);
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
  FOwnsHandle = true;
  struct stat st {};
  // A read-only open succeeds on a folder, so the descriptor is checked and refused with EISDIR's
  // text.
  if (::fstat(FHandle, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(FHandle);
    FHandle = -1;
    const std::string reason = ErrorText(EISDIR);
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
  // LOCK_NB makes a lock held by another process fail at once instead of waiting.
  if ((lockExclusive || lockShared) && ::flock(FHandle, (lockExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    ::close(FHandle);
    FHandle = -1;
    const std::string reason = "The file is in use by another process.";
    if (create) throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
    throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
  }
  // Truncation comes only after the lock is held, so a creator that lost the lock has cut nothing.
  if (create && ::ftruncate(FHandle, 0) != 0) {
    const std::string reason = ErrorText(errno);
    ::close(FHandle);
    FHandle = -1;
    throw EFCreateError("Cannot create file \"" + fileName + "\". " + reason);
  }
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  const auto size = static_cast<int64_t>(FData.size());
  if (count <= 0 || FPosition >= size) return 0;
  // Moves the smaller of count and the bytes left after the position.
  const int64_t done = count < size - FPosition ? count : size - FPosition;
  std::memcpy(buffer, FData.data() + FPosition, static_cast<size_t>(done));
  FPosition += done;
  return done;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  // Guards FPosition + count against int64_t overflow.
  if (FPosition > std::numeric_limits<int64_t>::max() - count) throw EWriteError("Stream write error");
  const int64_t end = FPosition + count;
  // A position past the end leaves a gap, which resize fills with zero bytes.
  if (end > static_cast<int64_t>(FData.size())) FData.resize(static_cast<size_t>(end));
  std::memcpy(FData.data() + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  int64_t base = 0;
  if (origin == soCurrent) base = FPosition;
  if (origin == soEnd) base = static_cast<int64_t>(FData.size());
  // Only a result below zero or past int64_t's range raises; a position beyond the data is
  // allowed.
  if ((offset < 0 && base + offset < 0) || (offset > 0 && base > std::numeric_limits<int64_t>::max() - offset))
    RaiseSeekError();
  FPosition = base + offset;
  return FPosition;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) throw EWriteError("Stream write error");
  FData.resize(static_cast<size_t>(size));
  if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() noexcept {
  FData.clear();
  FPosition = 0;
}

// The stream is write-only, so a read reports the end of the data at once.
int64_t TAtomicFileStream::Read(void*, int64_t) { return 0; }

int64_t TAtomicFileStream::Write(const void* buffer, int64_t count) {
  FFile.Write(std::string_view(static_cast<const char*>(buffer), static_cast<std::size_t>(count)));
  FPosition += count;
  return count;
}

int64_t TAtomicFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // Only Seek(0, soCurrent) and Seek(0, soEnd) succeed, and both return the count of bytes written
  // so far.
  if (offset != 0 || origin == soBeginning) throw EStreamError("A file being written cannot seek.");
  return FPosition;
}

void TAtomicFileStream::SetSize(int64_t) { throw EStreamError("A file being written cannot change its size."); }

}  // namespace ksrtl
