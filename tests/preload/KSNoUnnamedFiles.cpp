// Preloaded into a program under test, it makes every file system look like one without unnamed files:
// an open with O_TMPFILE fails with EOPNOTSUPP, as such a file system answers. Everything else is passed on.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

namespace {

mode_t ModeArgument(int flags, va_list args) {
  return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// The next definition of name, called with the leading arguments, flags and mode; refused for O_TMPFILE.
template <class... TLead>
int Forward(const char* name, int flags, mode_t mode, TLead... lead) {
  if ((flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return -1;
  }
  using TOpen = int (*)(TLead..., int, ...);
  return reinterpret_cast<TOpen>(::dlsym(RTLD_NEXT, name))(lead..., flags, mode);
}

}  // namespace

// clang-format off
#define KS_OPEN(Name, Lead, ...)                               \
  int Name(__VA_ARGS__, int flags, ...) {                      \
    va_list args;                                              \
    va_start(args, flags);                                     \
    const mode_t mode = ModeArgument(flags, args);             \
    va_end(args);                                              \
    return Forward(#Name, flags, mode, KS_UNPACK Lead);        \
  }
#define KS_UNPACK(...) __VA_ARGS__
// clang-format on

extern "C" {
KS_OPEN(open, (path), const char* path)
KS_OPEN(open64, (path), const char* path)
KS_OPEN(openat, (dir, path), int dir, const char* path)
KS_OPEN(openat64, (dir, path), int dir, const char* path)
}
