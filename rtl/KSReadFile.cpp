/*
 * TReadFile owns one read-only, non-blocking descriptor and keeps it only when fstat shows a
 * regular file; the size and mode come from that same fstat. Reads use pread, so there is no
 * shared file offset and const reads can serve many readers, with the mutable FError recording
 * their failures. TReadFileStream borrows a TReadFile, keeps its own position for Read and Seek,
 * turns a failed read into EReadError and refuses writes and size changes.
 */
#include "KSReadFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace ksrtl {

TReadFile::~TReadFile() { Close(); }

TReadFile::TReadFile(TReadFile&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)), FError(other.FError), FSize(other.FSize), FMode(other.FMode) {}

TReadFile& TReadFile::operator=(TReadFile&& other) noexcept {
  if (this != &other) {
    // Closes its own descriptor first so it is not leaked when another one is taken over.
    Close();
    FHandle = std::exchange(other.FHandle, -1);
    FError = other.FError;
    FSize = other.FSize;
    FMode = other.FMode;
  }
  return *this;
}

TReadFileOutcome TReadFile::Open(const std::string& fileName) {
  Close();
  // Non-blocking: a FIFO without writer would otherwise wait here for ever.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    FError = errno;
    return TReadFileOutcome::Failed;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    FError = errno;
    ::close(fd);
    return TReadFileOutcome::Failed;
  }
  // Set before the regular-file check, so after NotRegular the caller can still see what kind of
  // file was refused.
  FMode = st.st_mode;
  if (!S_ISREG(st.st_mode)) {
    FError = 0;
    ::close(fd);
    return TReadFileOutcome::NotRegular;
  }
  // O_NONBLOCK stays: it means nothing to a regular file.
  FHandle = fd;
  FError = 0;
  FSize = st.st_size;
  FMode = st.st_mode;
  return TReadFileOutcome::Opened;
}

bool TReadFile::Status(TFileStatus& status) const noexcept {
  if (FHandle < 0) {
    FError = EBADF;
    return false;
  }
  if (GetFileStatusOf(FHandle, status)) return true;
  FError = errno;
  return false;
}

int64_t TReadFile::ReadAt(int64_t offset, void* buffer, int64_t count) const {
  auto* out = static_cast<char*>(buffer);
  int64_t done = 0;
  // pread may return fewer bytes than asked for, so it loops with advancing offsets: for 100
  // bytes, a read of 60 is followed by one of 40 at offset + 60.
  while (done < count) {
    const ssize_t n =
        ::pread(FHandle, out + done, static_cast<size_t>(count - done), static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      FError = errno;
      return -1;
    }
    if (n == 0) break;  // the end of the file, which may have shrunk meanwhile
    done += n;
  }
  return done;
}

std::string TReadFile::ReadAt(int64_t offset, int64_t count) const {
  // A negative count gives an empty buffer, so the inner ReadAt returns 0 and the string stays
  // empty.
  std::string bytes(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
  const int64_t got = ReadAt(offset, bytes.data(), static_cast<int64_t>(bytes.size()));
  bytes.resize(got < 0 ? 0 : static_cast<std::size_t>(got));
  return bytes;
}

void TReadFile::Close() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

int64_t TReadFileStream::Read(void* buffer, int64_t count) {
  if (count <= 0) return 0;
  const int64_t got = FFile.ReadAt(FPosition, buffer, count);
  if (got < 0) throw EReadError("Stream read error (" + std::string(std::strerror(FFile.Error())) + ")");
  FPosition += got;
  return got;
}

int64_t TReadFileStream::Write(const void*, int64_t) {
  throw EWriteError("A file opened for reading cannot be written.");
}

int64_t TReadFileStream::Seek(int64_t offset, TSeekOrigin origin) {
  // soEnd counts from the size recorded at opening, not the file's current size.
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? FPosition : FFile.Size();
  // A seek past the end is allowed; a Read there returns 0.
  if (base + offset < 0) throw EStreamError("Stream seek error: before the beginning");
  FPosition = base + offset;
  return FPosition;
}

void TReadFileStream::SetSize(int64_t) { throw EWriteError("A file opened for reading cannot change its size."); }

}  // namespace ksrtl
