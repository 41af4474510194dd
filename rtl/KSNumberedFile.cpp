/*
 * Creates a file under the first free numbered name in a folder and writes the data into it.
 * Numbered builds each candidate name. The open with O_CREAT|O_EXCL either creates the file or
 * fails with EEXIST, and on EEXIST the loop moves to the next number. WriteAll writes the data in
 * full. If the write or the close fails, the file is unlinked before the error is raised.
 */
#include "KSNumberedFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "KSFiles.h"

namespace ksrtl {

namespace {

constexpr long LastNumber = 99999999;

std::string Numbered(std::string_view prefix, long number, int width, std::string_view suffix) {
  std::string digits = std::to_string(number);
  // Zeros pad the number up to Width: 7 with width 4 gives "0007", while 12345 with width 4 stays
  // "12345".
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
  std::string name(prefix);
  name += digits;
  name += suffix;
  return name;
}

bool WriteAll(int handle, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(handle, data.data(), data.size());
    if (written < 0 && errno == EINTR) continue;
    // A write that returns 0 counts as a failure, so the loop cannot spin without progress.
    if (written <= 0) return false;
    data.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

}  // namespace

std::string CreateNumberedFile(const std::string& Folder, std::string_view Prefix, int Width, std::string_view Suffix,
                               std::string_view Data) {
  for (long number = 1; number <= LastNumber; ++number) {
    std::string path = JoinPath(Folder, Numbered(Prefix, number, Width, Suffix));
    const int handle = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (handle < 0) {
      // A taken name moves on to the next number, and so does an interrupted open.
      if (errno == EEXIST || errno == EINTR) continue;
      throw EFCreateError("Cannot create file \"" + path + "\". " + std::strerror(errno));
    }
    const bool written = WriteAll(handle, Data);
    // The write's errno is saved here because close may overwrite it.
    const int error = errno;
    const bool closed = ::close(handle) == 0;
    if (!written || !closed) {
      ::unlink(path.c_str());
      // When only close failed, the saved errno does not come from close, so EIO is reported
      // instead.
      throw EInOutError("Cannot write file \"" + path + "\". " + std::strerror(written ? EIO : error));
    }
    return path;
  }
  // Every number up to LastNumber was taken; the message names the last name that was tried.
  throw EFCreateError("Cannot create file \"" + JoinPath(Folder, Numbered(Prefix, LastNumber, Width, Suffix)) +
                      "\". No free number");
}

}  // namespace ksrtl
