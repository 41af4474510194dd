#!/usr/bin/env bash
# The house rules that the compiler does not check, on C++ sources given relative to the tree's root:
#  - no include climbs a folder ("#include "../..."): a header is found by name through its layer's include
#    path, so the build decides what a folder may see;
#  - no system call outside rtl/ in product code (not tests, fuzz targets, benchmarks, screenshot tools or
#    the plug-in libraries, which see KSIntf.h alone): a unit that needs one adds it to the run-time layer.
#    Two rules hold it. "syscalls" reads the sources: a system header, or a call by the system's own name
#    ("::open(", "nanosleep("). It needs no build and names the line, so it stays as the quick first check,
#    but it cannot see an unqualified "write(fd, ...)" nor what the C++ library calls inside.
#    "symbols" reads the objects the build made of the same sources (found through the build folder's
#    compile_commands.json) and refuses every undefined symbol that is a system call, a C library entry
#    that makes one, or a C++ library entry that ends in one: std::filesystem, the clocks' now(), the
#    sleeps of std::this_thread, std::random_device, the file streams. It lets pass, by decision:
#      - threads and their synchronisation (std::thread, mutexes, condition variables and the pthread
#        entries under them): the resident engine checks on a thread of its own, and none of it reads or
#        changes the system's state;
#      - the standard streams (printf, fputs, fprintf on stdout and stderr, std::cout): the programs' own
#        messages on the descriptors they were started with; opening a stream (fopen, fdopen, popen) is
#        refused;
#      - memory (operator new, malloc), errno and strerror, and the locale and message catalogues that the
#        GUI layer's translation sets up (setlocale, gettext).
# Usage: house-rules.sh [--root DIR] [--build DIR] [--rule includes|syscalls|symbols]... [file ...]
#   (no rule named: includes and syscalls, and symbols too when --build is given; the build folder defaults
#   to DIR/build; no files: every tracked source of DIR)
#        house-rules.sh [--root DIR] [--build DIR] --objects [file ...]
#   prints the objects the symbols rule reads, relative to the build folder, so that they can be built first.
# Prints one line per finding ("file:line: rule: text", or "file: rule: symbol" for an object) and exits 1
# when there is any.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=""
rules=""
objects_only=0
while [ $# -gt 0 ]; do
  case "$1" in
    --root) root=$2; shift 2 ;;
    --build) build=$(cd "$2" 2> /dev/null && pwd) || { echo "no build folder $2" >&2; exit 2; }; shift 2 ;;
    --rule) rules+=" $2"; shift 2 ;;
    --objects) objects_only=1; shift ;;
    *) break ;;
  esac
done
[ -n "$rules" ] || rules=" includes syscalls${build:+ symbols}"
cd "$root" || exit 2
root=$(pwd)
[ -n "$build" ] || build=$root/build
named_files=$#
if [ $# -gt 0 ]; then
  files=("$@")
else
  mapfile -t files < <(git ls-files '*.cpp' '*.h' 2> /dev/null)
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

# In an object a C symbol is unambiguous, so the short names count as they are, with the entries that the
# sources never name but reach all the same. The fortified and large-file forms are read as the call
# itself (__read_chk, __open_2 and open64 are read and open).
more='_Exit|creat|readv|writev|preadv2?|pwritev2?|sendfile|copy_file_range|splice|tee|vmsplice|statx|statv?fs'
more+='|fstatv?fs|faccessat2?|euidaccess|eaccess|mknod|mknodat|chroot|fchownat|getdents|scandir|scandirat|nftw|ftw'
more+='|glob|fts_open|fdopen|fexecve|execveat|wait|wait3|waitid|daemon|clock_getres|clock_settime|settimeofday|times'
more+='|clock|getrusage|getrlimit|setrlimit|prlimit|sched_[gs]etaffinity|[gs]etpriority|nice|sysinfo'
more+='|get_nprocs|get_nprocs_conf|getloadavg|set[re]*[ug]id|setgroups|getgroups|getpw(nam|uid)(_r)?'
more+='|getgr(nam|gid)(_r)?|getlogin(_r)?|ttyname(_r)?|tc[gs]etattr|localtime(_r)?|mktime|tzset|getaddrinfo'
more+='|gethostbyname|socketpair|shutdown|[gs]etsockopt|getsockname|getpeername|signalfd|timerfd_create'
more+='|timer_create|[gs]etitimer|sigaltstack|sigsuspend|sigwait|sigwaitinfo|sigtimedwait|sigqueue|killpg'
more+='|pthread_kill|sysv_signal|madvise|m(un)?lock|mlockall|msync|mremap|brk|sbrk|sync|syncfs|fallocate'
more+='|posix_fallocate|posix_fadvise|[lf]?(set|get|list|remove)xattr|inotify_(add|rm)_watch|epoll_ctl'
more+='|epoll_pwait|ppoll|pselect|getentropy|arc4random(_buf|_uniform)?|openlog|syslog|iconv_open|clone|unshare'
more+='|setns|mount|umount2?'
c_calls="^(${named}|${short}|${more})\$"
cxx_calls='^std::((experimental::)?filesystem::|this_thread::__sleep_|chrono::(_V2::)?(system|steady|high_resolution)_clock::now\('
cxx_calls+='|chrono::(get_tzdb|reload_tzdb|remote_version|current_zone|locate_zone|tzdb)|random_device::'
cxx_calls+='|basic_filebuf<.*>::open\(|basic_[io]?fstream<|__basic_file<|thread::hardware_concurrency\()'

# "source<TAB>object" for each product source that the build compiles (an object relative to the build
# folder when it was compiled there), of the files named or every one.
product_objects() {
  python3 - "$build/compile_commands.json" "$root" "$build" "$named_files" "${files[@]}" <<'PY'
import json, os, shlex, sys
database, root, build, named, wanted = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4] != "0", set(sys.argv[5:])
with open(database) as f:
    entries = json.load(f)
for e in entries:
    source = os.path.relpath(os.path.join(e["directory"], e["file"]), root)
    if source.startswith("..") or os.path.join(root, source).startswith(build + os.sep) or (named and source not in wanted):
        continue
    words = e["arguments"] if "arguments" in e else shlex.split(e["command"])
    output = e.get("output") or (words[words.index("-o") + 1] if "-o" in words else "")
    if output:
        path = os.path.normpath(os.path.join(e["directory"], output))
        print(source + "\t" + (os.path.relpath(path, build) if path.startswith(build + os.sep) else path))
PY
}

# The undefined symbols of one object that the system answers, as "symbol" (C) or demangled (C++).
system_symbols() {
  nm -u "$1" | awk '{ print $NF }' | sort -u |
    sed -E 's/^__(.*)_(chk|2)$/\1/; s/^__(f|l)?xstat(at)?(64)?$/\1stat\2/; s/^__(sysv_signal)$/\1/; s/^([a-z_]+[a-z])64$/\1/' |
    { grep -E "${c_calls}|^_Z" || true; } |
    c++filt | { grep -E "${c_calls}|${cxx_calls}" || true; } | sort -u
}

status=0
if [ $objects_only -eq 1 ] || [[ $rules == *" symbols"* ]]; then
  if [ ! -f "$build/compile_commands.json" ]; then
    echo "no compile_commands.json in the build folder: the symbols rule needs a configured build" >&2
    exit 2
  fi
  declare -a pairs=()
  mapfile -t pairs < <(product_objects | while IFS=$'\t' read -r source object; do
    is_product "$source" && printf '%s\t%s\n' "$source" "$object"
  done)
  if [ $objects_only -eq 1 ]; then
    printf '%s\n' "${pairs[@]}" | cut -f2 | sed '/^$/d'
    exit 0
  fi
  found=$(for pair in "${pairs[@]}"; do
    source=${pair%%$'\t'*}
    object=${pair#*$'\t'}
    [[ $object == /* ]] || object=$build/$object
    if [ ! -f "$object" ]; then
      echo "$source: not built, so not checked: $object"
      continue
    fi
    system_symbols "$object" | sed "s|^|$source: system call outside rtl/: |"
  done | sort -u)
  if [ -n "$found" ]; then
    echo "$found"
    status=1
  fi
fi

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
