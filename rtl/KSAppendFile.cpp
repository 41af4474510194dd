#include "KSAppendFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace ksrtl {

bool AppendRecord(const std::string& fileName, std::string_view record) {
  const int fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool whole = true;
  while (!record.empty()) {
    const ssize_t n = ::write(fd, record.data(), record.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      whole = false;
      break;
    }
    record.remove_prefix(static_cast<std::size_t>(n));
  }
  const int error = errno;
  ::close(fd);
  errno = error;
  return whole;
}

}  // namespace ksrtl
