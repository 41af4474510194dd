// Preloaded into a program under test, it makes the folder named by KS_FULL_DISK look like one on a file
// system without a free byte: every write into a regular file below it, every growth and every new folder
// there fails with ENOSPC, as such a file system answers. Files can still be opened, created empty,
// renamed and removed. Everything else is passed on.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

template <class T>
T Next(const char* name) {
  return reinterpret_cast<T>(::dlsym(RTLD_NEXT, name));
}

bool UnderFullFolder(const char* path) {
  const char* full = std::getenv("KS_FULL_DISK");
  if (full == nullptr || *full == '\0' || path == nullptr) return false;
  const std::size_t length = std::strlen(full);
  return std::strncmp(path, full, length) == 0 && (path[length] == '/' || path[length] == '\0');
}

// Whether handle is a regular file below the folder (an unnamed one reads "<folder>/#<n> (deleted)").
bool Full(int handle) {
  struct stat st {};
  if (::fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  char link[64], path[4096];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", handle);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  return UnderFullFolder(path);
}

// An absolute path, or one relative to the folder of dir (AT_FDCWD: the current folder).
bool FullAt(int dir, const char* path) {
  if (path == nullptr) return false;
  if (path[0] == '/') return UnderFullFolder(path);
  char base[4096];
  if (dir == AT_FDCWD) {
    if (::getcwd(base, sizeof base) == nullptr) return false;
  } else {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
    const ssize_t n = ::readlink(link, base, sizeof base - 1);
    if (n <= 0) return false;
    base[n] = '\0';
  }
  return UnderFullFolder(base);
}

int NoSpace() {
  errno = ENOSPC;
  return -1;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, size_t count) {
  if (count > 0 && Full(fd)) return NoSpace();
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, count);
}

ssize_t pwrite(int fd, const void* data, size_t count, off_t offset) {
  if (count > 0 && Full(fd)) return NoSpace();
  return Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite")(fd, data, count, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t count, off64_t offset) {
  if (count > 0 && Full(fd)) return NoSpace();
  return Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64")(fd, data, count, offset);
}

ssize_t writev(int fd, const iovec* parts, int count) {
  if (count > 0 && Full(fd)) return NoSpace();
  return Next<ssize_t (*)(int, const iovec*, int)>("writev")(fd, parts, count);
}

ssize_t pwritev(int fd, const iovec* parts, int count, off_t offset) {
  if (count > 0 && Full(fd)) return NoSpace();
  return Next<ssize_t (*)(int, const iovec*, int, off_t)>("pwritev")(fd, parts, count, offset);
}

int fallocate(int fd, int mode, off_t offset, off_t length) {
  if (Full(fd)) return NoSpace();
  return Next<int (*)(int, int, off_t, off_t)>("fallocate")(fd, mode, offset, length);
}

int posix_fallocate(int fd, off_t offset, off_t length) {
  if (Full(fd)) return ENOSPC;
  return Next<int (*)(int, off_t, off_t)>("posix_fallocate")(fd, offset, length);
}

int ftruncate(int fd, off_t length) {
  struct stat st {};
  if (::fstat(fd, &st) == 0 && length > st.st_size && Full(fd)) return NoSpace();
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

// A folder that is there already answers as ever.
int mkdir(const char* path, mode_t mode) {
  struct stat st {};
  if (FullAt(AT_FDCWD, path) && ::lstat(path, &st) != 0) return NoSpace();
  return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int mkdirat(int dir, const char* path, mode_t mode) {
  struct stat st {};
  if (FullAt(dir, path) && ::fstatat(dir, path, &st, AT_SYMLINK_NOFOLLOW) != 0) return NoSpace();
  return Next<int (*)(int, const char*, mode_t)>("mkdirat")(dir, path, mode);
}
}
