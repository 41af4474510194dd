#include "KSRecordFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KSFiles.h"

namespace ksrtl {
namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

}  // namespace

TRecordFile::~TRecordFile() { Close(); }

void TRecordFile::Close() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FWritable = false;
}

TRecordOutcome TRecordFile::Read(const std::string& fileName, int64_t limit) {
  Close();
  FFileName = fileName;
  FText.clear();
  // Non-blocking: a FIFO in the file's place is refused, never waited on.
  constexpr int Flags = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(fileName.c_str(), O_RDWR | Flags);
  FWritable = fd >= 0;
  // A file this process may not write is still read; its rewrite replaces it.
  if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS || errno == ETXTBSY))
    fd = ::open(fileName.c_str(), O_RDONLY | Flags);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) return TRecordOutcome::Missing;
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + std::strerror(error));
  }
  FHandle = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    Close();
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + std::strerror(error));
  }
  if (!S_ISREG(st.st_mode)) {
    Close();
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " +
                      (S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "It is not a regular file."));
  }
  if (st.st_size > limit) {
    Close();
    throw EFOpenError("Cannot open file " + Quoted(fileName) + ". It is larger than " + std::to_string(limit) +
                      " bytes.");
  }
  // Bytes the file system holds for it already: a rewrite within them needs no new block.
  FRoom = static_cast<int64_t>(st.st_blocks) * 512;
  FText.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < FText.size()) {
    const ssize_t n = ::pread(fd, FText.data() + done, FText.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      Close();
      throw EInOutError("Cannot read file " + Quoted(fileName) + ". " + std::strerror(error));
    }
    if (n == 0) break;  // shorter now than when it was opened
    done += static_cast<std::size_t>(n);
  }
  FText.resize(done);
  return TRecordOutcome::Read;
}

void TRecordFile::Write(std::string_view text, mode_t newMode) {
  // In place only within the blocks the file has, so a full disk cannot stop a rewrite half done.
  if (FHandle < 0 || !FWritable || text.size() < FText.size() || static_cast<int64_t>(text.size()) > FRoom) {
    Close();
    ReplaceWholeFile(FFileName, text, newMode, false);
    FText.assign(text);
    return;
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(FHandle, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EInOutError("Cannot write file " + Quoted(FFileName) + ". " + std::strerror(n < 0 ? errno : EIO));
    done += static_cast<std::size_t>(n);
  }
  FText.assign(text);
}

}  // namespace ksrtl
