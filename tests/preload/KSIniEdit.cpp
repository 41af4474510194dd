// Preloaded into a check under test, it plays an administrator who edits the ini just as the check is about
// to write its completed form: when the check first opens "VarnoKestrane.ini.lock", the ini receives the
// bytes of the file KS_INI_EDIT, renamed over it (KS_INI_EDIT_FORM=rename) or written in place by an
// editor that pauses after the first half (=inplace: the rest follows KS_INI_EDIT_PAUSE_MS later, 10 by
// default, from a thread of its own). Everything else is passed on.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

using TOpenAt = int (*)(int, const char*, int, ...);
const char LockName[] = "VarnoKestrane.ini.lock";

std::string Read(const char* path) {
  std::string bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void WriteAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void Edit(const std::string& ini) {
  const char* source = std::getenv("KS_INI_EDIT");
  const char* form = std::getenv("KS_INI_EDIT_FORM");
  if (source == nullptr || form == nullptr) return;
  const std::string bytes = Read(source);
  const auto open = reinterpret_cast<TOpenAt>(::dlsym(RTLD_NEXT, "openat"));
  if (std::strcmp(form, "rename") == 0) {
    const std::string temporary = ini + ".edit";
    const int fd = open(AT_FDCWD, temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    WriteAll(fd, bytes);
    ::close(fd);
    ::rename(temporary.c_str(), ini.c_str());
    return;
  }
  const int fd = open(AT_FDCWD, ini.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC, 0);
  if (fd < 0) return;
  const std::size_t half = bytes.size() / 2;
  WriteAll(fd, bytes.substr(0, half));
  const char* pause = std::getenv("KS_INI_EDIT_PAUSE_MS");
  const int ms = pause ? std::atoi(pause) : 10;
  // The editor finishes before the check's process ends.
  static struct TEditor {
    std::thread Thread;
    ~TEditor() {
      if (Thread.joinable()) Thread.join();
    }
  } editor;
  editor.Thread = std::thread([fd, rest = bytes.substr(half), ms] {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    WriteAll(fd, rest);
    ::close(fd);
  });
}

void Watch(const char* path) {
  static std::atomic<bool> done{false};
  if (path == nullptr) return;
  const std::size_t length = std::strlen(path), name = sizeof LockName - 1;
  if (length < name || std::strcmp(path + length - name, LockName) != 0 || done.exchange(true)) return;
  Edit(std::string(path, length - 5));
}

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  Watch(path);
  return reinterpret_cast<TOpenAt>(::dlsym(RTLD_NEXT, "openat"))(dir, path, flags, mode);
}

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  Watch(path);
  using TOpen = int (*)(const char*, int, ...);
  return reinterpret_cast<TOpen>(::dlsym(RTLD_NEXT, "open"))(path, flags, mode);
}
}
