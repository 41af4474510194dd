#include "KSAppendFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ksrtl {

TAppendFile::~TAppendFile() { Close(); }

TAppendOutcome TAppendFile::Open(const std::string& fileName) {
  Close();
  FFileName = fileName;
  // Non-blocking: a FIFO without reader would wait here for ever. An existing file is
  // opened without O_CREAT first, so the caller learns whether it made the file.
  constexpr int Flags = O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  bool created = false;
  int fd = ::open(fileName.c_str(), Flags);
  if (fd < 0 && errno == ENOENT) {
    fd = ::open(fileName.c_str(), Flags | O_CREAT, 0666);
    created = fd >= 0;
  }
  if (fd < 0) {
    // A FIFO that nobody reads answers ENXIO to a non-blocking writer.
    FError = errno;
    return FError == ENXIO ? TAppendOutcome::NotRegular : TAppendOutcome::Failed;
  }
  struct stat st {};
  const bool known = ::fstat(fd, &st) == 0;
  if (!known || !S_ISREG(st.st_mode)) {
    FError = known ? 0 : errno;
    ::close(fd);
    return known ? TAppendOutcome::NotRegular : TAppendOutcome::Failed;
  }
  // O_NONBLOCK stays: it means nothing to a regular file.
  FHandle = fd;
  FError = 0;
  FDevice = st.st_dev;
  FInode = st.st_ino;
  return created ? TAppendOutcome::Created : TAppendOutcome::Opened;
}

bool TAppendFile::StillNamed(int64_t& size) const noexcept {
  struct stat st {};
  if (::stat(FFileName.c_str(), &st) != 0) {
    size = -1;
    return false;
  }
  size = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
  return FHandle >= 0 && st.st_dev == FDevice && st.st_ino == FInode;
}

bool TAppendFile::Append(std::string_view record) noexcept {
  if (FHandle < 0) {
    FError = EBADF;
    return false;
  }
  while (!record.empty()) {
    const ssize_t n = ::write(FHandle, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      FError = n < 0 ? errno : EIO;
      return false;
    }
    record.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void TAppendFile::Close() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
}

bool AppendRecord(const std::string& fileName, std::string_view record) {
  TAppendFile file;
  const TAppendOutcome outcome = file.Open(fileName);
  const bool whole = (outcome == TAppendOutcome::Opened || outcome == TAppendOutcome::Created) && file.Append(record);
  errno = outcome == TAppendOutcome::NotRegular ? EINVAL : file.Error();
  return whole;
}

}  // namespace ksrtl
