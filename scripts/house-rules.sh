#!/usr/bin/env bash
# The house rules that the compiler does not check, on C++ sources given relative to the tree's root:
#  - no include climbs a folder ("#include "../..."): a header is found by name through its layer's include
#    path, so the build decides what a folder may see;
#  - no system call outside rtl/ in product code (not tests, fuzz targets, benchmarks, screenshot tools or
#    the plug-in libraries, which see KSIntf.h alone): a unit that needs one adds it to the run-time layer.
# Usage: house-rules.sh [--root DIR] [--rule includes|syscalls]... [file ...]
#   (no rule named: both; no files: every tracked source of DIR)
# Prints one line per finding ("file:line: rule: text") and exits 1 when there is any.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rules=""
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --rule) rules+=" $2"; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$rules" ] || rules=" includes syscalls"
cd "$root" || exit 2
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h')
fi

# Product code outside the run-time layer.
is_product() {
  case "$1" in
    rtl/*|plugins/*|fuzz/*|bench/*|tests/*|*/tests/*|*/guitests/*|gui/testmain/*|installer/tools/*|config/shots/*) return 1 ;;
    engine/*|quickstart/*|installer/*|config/*|gui/*) return 0 ;;
  esac
  return 1
}

# Headers that only bring system calls, the calls whose names are the system's own, and the short names that
# count only when called in the global namespace ("::open(", not a member's "close()").
headers='unistd\.h|fcntl\.h|dlfcn\.h|dirent\.h|poll\.h|spawn\.h|signal\.h|csignal|termios\.h|pwd\.h|grp\.h|sys/(?!types\.h)[a-z_/]+\.h'
named='getenv|secure_getenv|setenv|unsetenv|putenv|clearenv|nanosleep|usleep|clock_gettime|clock_nanosleep|gettimeofday'
named+='|getpid|getppid|gettid|getuid|geteuid|getgid|getegid|openat|mkdirat|fstatat|futimens|utimensat|utimes|fsync'
named+='|fdatasync|fchmod|fchmodat|fchown|lchown|lstat|fstat|flock|lockf|dlopen|dlsym|dlclose|dlerror|dladdr'
named+='|posix_spawnp?|exec[lv]p?e?|waitpid|wait4|sigaction|sigprocmask|pthread_sigmask|readlinkat|readlink|realpath'
named+='|symlinkat|symlink|linkat|renameat2?|unlinkat|getrandom|ftruncate|pread|pwrite|lseek|fdopendir|opendir|readdir'
named+='|closedir|mkfifo|mmap|munmap|mprotect|shm_open|shm_unlink|memfd_create|eventfd|inotify_init1?|epoll_create1?'
named+='|epoll_wait|isatty|fchdir|chdir|getcwd|umask|popen|pclose|sysconf|uname|gethostname|setsid|setpgid|prctl'
named+='|syscall|fopen|freopen|tmpfile|tmpnam|mkstemp|mkdtemp'
short='open|close|read|write|stat|access|rename|unlink|remove|kill|fork|vfork|pipe2?|dup[23]?|sleep|time|chmod|chown'
short+='|link|truncate|mkdir|rmdir|socket|connect|bind|listen|accept4?|send|sendto|sendmsg|recv|recvfrom|recvmsg|poll'
short+='|select|ioctl|fcntl|raise|signal|alarm|pause|exit|_exit|abort|system'
include_re="^\s*#\s*include\s*<(${headers})>"
call_re="(?<![\w.>])(?:(?<![\w:])::|std::)?(?:${named})\s*\(|(?<![\w:])::(?:${short})\s*\(|std::(?:system|raise|signal)\s*\("

status=0
scratch=$(mktemp)
trap 'rm -f "$scratch"' EXIT
for f in "${files[@]}"; do
  [ -f "$f" ] || continue
  if [[ $rules == *" includes"* ]] && grep -nP '^\s*#\s*include\s*"\.\./' "$f" > "$scratch" 2> /dev/null; then
    sed "s|^|$f:|; s|:\([0-9]*\):|:\1: include climbs a folder: |" "$scratch"
    status=1
  fi
  [[ $rules == *" syscalls"* ]] && is_product "$f" || continue
  # Comment lines do not count.
  if grep -nP "(${include_re})|^(?!\s*(//|\*)).*(${call_re})" "$f" > "$scratch" 2> /dev/null; then
    sed "s|^|$f:|; s|:\([0-9]*\):|:\1: system call outside rtl/: |" "$scratch"
    status=1
  fi
done
exit $status
