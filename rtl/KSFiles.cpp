#include "KSFiles.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <type_traits>
#include <utility>

#include "KSRandom.h"
#include "KSReadFile.h"

namespace ksrtl {
namespace {

// A descriptor closed when it goes out of scope.
struct TFd {
  int Handle = -1;
  explicit TFd(int handle) : Handle(handle) {}
  ~TFd() {
    if (Handle >= 0) ::close(Handle);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

std::string ErrorText(int error) { return std::strerror(error); }

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

bool WriteAll(int fd, std::string_view data) noexcept {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Unpredictable enough that a prepared name cannot be guessed; O_EXCL settles any clash.
std::string RandomSuffix() {
  unsigned char bytes[6];
  RandomBytes(bytes, sizeof bytes);
  static const char digits[] = "0123456789abcdef";
  std::string r;
  for (unsigned char b : bytes) {
    r += digits[b >> 4];
    r += digits[b & 15];
  }
  return r;
}

void SyncFolderOf(const std::string& path) noexcept {
  std::string dir = ExtractFileDir(path);
  if (dir.empty()) dir = ".";
  TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Handle >= 0) ::fsync(fd.Handle);
}

// ---------------------------------------------------------------------------------------------------
// Temporary files of the atomic replace. A named one is called
//   "." + <target's name, at most 150 bytes> + ".~" + <boot> + "." + <pid> + "." + <since> + "." + <random> + ".tmp"
// (boot 32 hexadecimal digits: a boot id, or zeros for "not told"; since a time in clock ticks since boot
// at which the writer already ran: its start time, or a moment after it; random 12 hexadecimal digits),
// and its writer holds an exclusive flock on it while it lives. A later writer of the folder removes the
// ones whose writer is gone: another boot, or no process of that pid that started by that time, and no
// lock on the file. A writer tells no boot and takes the time from the clock, so that writing reads
// nothing of /proc; only a sweep that finds such a name asks /proc about its pid.

constexpr std::size_t TempBaseLimit = 150;

bool IsHex(std::string_view s, std::size_t length) {
  return s.size() == length && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}
bool IsDecimal(std::string_view s) {
  return !s.empty() && s.size() <= 20 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// The kernel's id of this boot as 32 hexadecimal digits; zeros when it cannot be read. Kept in a plain
// array, which is never destroyed: a file may still be written while the program's statics are torn down,
// and a library that carries this code may be unloaded.
std::string_view BootId() {
  struct TBootId {
    std::array<char, 32> Digits;
  };
  static const TBootId id = [] {
    TBootId b{};
    b.Digits.fill('0');
    std::string text, digits;
    if (TryReadWholeFile("/proc/sys/kernel/random/boot_id", text))
      for (const char c : text)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) digits += c;
    if (IsHex(digits, 32)) std::copy(digits.begin(), digits.end(), b.Digits.begin());
    return b;
  }();
  return std::string_view(id.Digits.data(), id.Digits.size());
}

// Field 22 of /proc/<pid>/stat: when the process started, in clock ticks since boot; empty when there is
// no such process (or it cannot be read).
std::string ProcessStartTime(const std::string& pid) {
  std::string stat;
  if (!TryReadWholeFile("/proc/" + pid + "/stat", stat)) return {};
  // The command name in parentheses may hold blanks and parentheses itself.
  std::size_t pos = stat.rfind(')');
  if (pos == std::string::npos) return {};
  for (int field = 2; field < 22; ++field) {
    pos = stat.find(' ', pos + 1);
    if (pos == std::string::npos) return {};
  }
  const std::size_t end = stat.find(' ', pos + 1);
  const std::string start = stat.substr(pos + 1, end == std::string::npos ? std::string::npos : end - pos - 1);
  return IsDecimal(start) ? start : std::string();
}

// Clock ticks since boot now, as /proc counts a process's start time; 0 when the clock cannot be read.
uint64_t TicksSinceBoot() {
  timespec now{};
  if (::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
  const long hz = ::sysconf(_SC_CLK_TCK);
  const uint64_t ns = static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
  return ns / (1000000000ull / static_cast<uint64_t>(hz > 0 ? hz : 100));
}

// "~<zeros>.<pid>.<since>." of this process. Kept for the pid it was worked out for: a fork must not use
// its parent's. Plain storage, never destroyed, as the boot id.
std::string WriterMark() {
  struct TMark {
    std::mutex Lock;
    pid_t Pid = 0;
    std::array<char, 96> Text{};
    std::size_t Length = 0;
  };
  static_assert(std::is_trivially_destructible_v<TMark>);
  static TMark mark;
  const pid_t self = ::getpid();
  std::lock_guard<std::mutex> guard(mark.Lock);
  if (mark.Pid != self) {
    const std::string text =
        "~" + std::string(32, '0') + "." + std::to_string(self) + "." + std::to_string(TicksSinceBoot()) + ".";
    mark.Length = std::min(text.size(), mark.Text.size());
    std::copy_n(text.begin(), mark.Length, mark.Text.begin());
    mark.Pid = self;
  }
  return std::string(mark.Text.data(), mark.Length);
}

std::string TempFileName(const std::string& dir, const std::string& base) {
  return dir + "." + base.substr(0, TempBaseLimit) + "." + WriterMark() + RandomSuffix() + ".tmp";
}

// Whether name is one of our temporary files and its writer is gone (the file itself is checked later).
bool NameOfGoneWriter(std::string_view name) {
  if (name.size() < 2 || name[0] != '.' || name.size() < 4 || name.substr(name.size() - 4) != ".tmp") return false;
  std::string_view rest = name.substr(0, name.size() - 4);
  std::string_view parts[4];
  for (int i = 3; i >= 0; --i) {
    const std::size_t dot = rest.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    parts[i] = rest.substr(dot + 1);
    rest = rest.substr(0, dot);
  }
  if (parts[0].empty() || parts[0][0] != '~') return false;
  const std::string_view boot = parts[0].substr(1);
  if (!IsHex(boot, 32) || !IsDecimal(parts[1]) || !IsDecimal(parts[2]) || !IsHex(parts[3], 12)) return false;
  if (boot.find_first_not_of('0') != std::string_view::npos && boot != BootId()) return true;
  uint64_t since = 0;
  if (std::from_chars(parts[2].data(), parts[2].data() + parts[2].size(), since).ec != std::errc()) return false;
  // A time not yet reached in this boot was written in an earlier one.
  const uint64_t now = TicksSinceBoot();
  if (now != 0 && since > now) return true;
  const std::string pid(parts[1]);
  const std::string start = ProcessStartTime(pid);
  // A process of that pid that started after the writer ran is another one.
  if (!start.empty()) {
    uint64_t started = 0;
    return std::from_chars(start.data(), start.data() + start.size(), started).ec == std::errc() && started > since;
  }
  // Without /proc: only a pid that names no process tells.
  pid_t number = 0;
  const auto [end, failure] = std::from_chars(pid.data(), pid.data() + pid.size(), number);
  if (failure != std::errc() || end != pid.data() + pid.size() || number <= 0) return false;
  return ::kill(number, 0) != 0 && errno == ESRCH;
}

// An unnamed file in the folder (O_TMPFILE), linked in by Commit; -1 where the file system or /proc lacks it.
int OpenUnnamedAt(int dirHandle, mode_t mode) {
  static const bool procFds = ::access("/proc/self/fd", X_OK) == 0;
  if (!procFds) return -1;
  return ::openat(dirHandle, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
}

// Gives an unnamed file a temporary name of the named form (prefix + name, relative to dirHandle).
int LinkUnnamed(int handle, int dirHandle, const std::string& prefix, const std::string& base, std::string& name) {
  const std::string fdPath = "/proc/self/fd/" + std::to_string(handle);
  int error = EEXIST;
  for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
    std::string candidate = TempFileName(prefix, base);
    error = ::linkat(AT_FDCWD, fdPath.c_str(), dirHandle, candidate.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
    if (error == 0) name = std::move(candidate);
  }
  return error;
}

bool IsOwnFolder(const std::string& path) noexcept {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

// statx, for the birth time where the file system keeps one.
bool StatusAt(int dir, const char* path, int flags, TFileStatus& status) noexcept {
  struct statx st {};
  if (::statx(dir, path, flags | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) return false;
  auto time = [](const statx_timestamp& t) {
    return timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)};
  };
  status.Size = static_cast<int64_t>(st.stx_size);
  status.ModTime = time(st.stx_mtime);
  status.ChangeTime = time(st.stx_ctime);
  status.Mode = st.stx_mode;
  status.Device = (static_cast<uint64_t>(st.stx_dev_major) << 32) | st.stx_dev_minor;
  status.Inode = static_cast<uint64_t>(st.stx_ino);
  status.IsDirectory = S_ISDIR(st.stx_mode);
  status.IsRegular = S_ISREG(st.stx_mode);
  status.HasBirthTime = (st.stx_mask & STATX_BTIME) != 0;
  status.BirthTime = status.HasBirthTime ? time(st.stx_btime) : timespec{};
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Path rule

std::string StoredPathToLocal(std::string_view name) {
  std::string r(name);
  for (char& c : r)
    if (c == '\\') c = PathDelim;
  return r;
}

bool IsAbsolutePath(std::string_view path) noexcept { return !path.empty() && path.front() == PathDelim; }

std::string JoinPath(std::string_view dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  while (!dir.empty() && dir.back() == PathDelim) dir.remove_suffix(1);
  while (!name.empty() && name.front() == PathDelim) name.remove_prefix(1);
  std::string r(dir);
  r += PathDelim;
  r += name;
  return r;
}

std::string ResolvePath(std::string_view name, std::string_view baseDir) {
  if (name.empty()) return {};
  std::string local = StoredPathToLocal(name);
  // Only a real '/' makes a name absolute: a leading '\' means "inside the base folder".
  if (IsAbsolutePath(name)) return local;
  return JoinPath(baseDir, local);
}

std::string ResolveProductPath(std::string_view name) { return ResolvePath(name, GetProductDir()); }

std::string GetProgramFileName() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    buffer.resize(buffer.size() * 2);
  }
}

std::string GetProductDir() {
  const std::string program = GetProgramFileName();
  // Without it every relative name would silently land in the current folder.
  if (program.empty()) throw EInOutError("Cannot read the program file of this process (/proc/self/exe).");
  return ExtractFilePath(program);
}

// ---------------------------------------------------------------------------------------------------
// File name helpers

std::string ExtractFileName(std::string_view path) {
  const std::size_t p = path.rfind(PathDelim);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string ExtractFilePath(std::string_view path) {
  const std::size_t p = path.rfind(PathDelim);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p + 1));
}

std::string ExtractFileDir(std::string_view path) {
  const std::size_t p = path.rfind(PathDelim);
  if (p == std::string_view::npos) return {};
  return p == 0 ? std::string(1, PathDelim) : std::string(path.substr(0, p));
}

namespace {
// Position of the extension's '.' in path, npos when the name part has none.
std::size_t ExtPos(std::string_view path) {
  const std::size_t dot = path.rfind('.');
  const std::size_t delim = path.rfind(PathDelim);
  if (dot == std::string_view::npos || (delim != std::string_view::npos && dot < delim)) return std::string_view::npos;
  return dot;
}
}  // namespace

std::string ExtractFileExt(std::string_view path) {
  const std::size_t p = ExtPos(path);
  return p == std::string_view::npos ? std::string() : std::string(path.substr(p));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
  const std::size_t p = ExtPos(path);
  std::string r(p == std::string_view::npos ? path : path.substr(0, p));
  r += ext;
  return r;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.empty() || r.back() != PathDelim) r += PathDelim;
  return r;
}

std::string GetCurrentDir() {
  std::string dir(4096, '\0');
  if (!getcwd(dir.data(), dir.size())) return std::string();
  dir.resize(std::char_traits<char>::length(dir.c_str()));
  return dir;
}

std::string AbsolutePath(std::string_view path) {
  if (path.empty()) return {};
  std::string whole;
  if (!IsAbsolutePath(path)) {
    whole = GetCurrentDir();
    if (whole.empty()) throw EInOutError("The current folder cannot be read: " + ErrorText(errno));
    whole += PathDelim;
  }
  whole += path;
  std::vector<std::string_view> parts;
  bool trailing = false;
  for (std::size_t at = 0; at < whole.size();) {
    const std::size_t end = std::min(whole.find(PathDelim, at), whole.size());
    const std::string_view part(whole.data() + at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    trailing = part == "." || part == "..";
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.push_back(part);
    }
  }
  trailing = trailing || whole.back() == PathDelim;
  std::string r;
  for (const std::string_view part : parts) {
    r += PathDelim;
    r += part;
  }
  if (r.empty() || trailing) r += PathDelim;
  return r;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
  std::string r(path);
  if (r.size() > 1 && r.back() == PathDelim) r.pop_back();
  return r;
}

// ---------------------------------------------------------------------------------------------------
// Status and attributes

bool GetFileStatus(const std::string& path, TFileStatus& status) noexcept {
  return !path.empty() && StatusAt(AT_FDCWD, path.c_str(), 0, status);
}

bool GetFileStatusOf(int handle, TFileStatus& status) noexcept {
  return handle >= 0 && StatusAt(handle, "", AT_EMPTY_PATH, status);
}

bool IsSameFile(const TFileStatus& a, const TFileStatus& b) noexcept {
  if (a.Device != b.Device || a.Inode != b.Inode) return false;
  return !a.HasBirthTime || !b.HasBirthTime ||
         (a.BirthTime.tv_sec == b.BirthTime.tv_sec && a.BirthTime.tv_nsec == b.BirthTime.tv_nsec);
}

bool IsSameUnchangedFile(const TFileStatus& a, const TFileStatus& b) noexcept {
  auto same = [](const timespec& x, const timespec& y) { return x.tv_sec == y.tv_sec && x.tv_nsec == y.tv_nsec; };
  return IsSameFile(a, b) && a.Size == b.Size && same(a.ModTime, b.ModTime) && same(a.ChangeTime, b.ChangeTime);
}

int64_t MillisecondsSinceChange(const TFileStatus& status) noexcept {
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
  const int64_t ms = (static_cast<int64_t>(now.tv_sec) - static_cast<int64_t>(status.ChangeTime.tv_sec)) * 1000 +
                     (now.tv_nsec - status.ChangeTime.tv_nsec) / 1000000;
  return ms > 0 ? ms : 0;
}

bool FileExists(const std::string& path) noexcept {
  TFileStatus st;
  return GetFileStatus(path, st) && !st.IsDirectory;
}

bool DirectoryExists(const std::string& path) noexcept {
  TFileStatus st;
  return GetFileStatus(path, st) && st.IsDirectory;
}

TPathState GetPathState(const std::string& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return TPathState::Exists;
  return errno == ENOENT ? TPathState::Missing : TPathState::Unknown;
}

bool ForceDirectories(const std::string& path, mode_t mode) noexcept {
  if (path.empty()) return false;
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  if (DirectoryExists(dir)) return true;
  for (std::size_t p = dir.find(PathDelim, 1); p != std::string::npos; p = dir.find(PathDelim, p + 1))
    ::mkdir(dir.substr(0, p).c_str(), mode);
  ::mkdir(dir.c_str(), mode);
  return DirectoryExists(dir);
}

bool CreateDir(const std::string& path, mode_t mode) noexcept {
  if (path.empty()) return false;
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  return ::mkdir(dir.c_str(), mode) == 0 || DirectoryExists(dir);
}

bool RemoveEmptyDir(const std::string& path) noexcept {
  return !path.empty() && ::rmdir(ExcludeTrailingPathDelimiter(path).c_str()) == 0;
}

int64_t FileSize(const std::string& path) noexcept {
  TFileStatus st;
  if (!GetFileStatus(path, st)) return -1;
  return st.IsDirectory ? 0 : st.Size;
}

bool GetFileModTime(const std::string& path, timespec& time) noexcept {
  TFileStatus st;
  if (!GetFileStatus(path, st)) return false;
  time = st.ModTime;
  return true;
}

bool SetFileModTime(const std::string& path, const timespec& time) noexcept {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  return !path.empty() && ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

bool WritableByOthers(const std::string& path) noexcept {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return true;
  return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0 || (st.st_uid != ::geteuid() && st.st_uid != 0);
}

bool FileIsReadOnly(const std::string& path) noexcept {
  TFileStatus st;
  return GetFileStatus(path, st) && (st.Mode & 0222) == 0;
}

bool FileSetReadOnly(const std::string& path, bool readOnly) noexcept {
  TFileStatus st;
  if (!GetFileStatus(path, st)) return false;
  const mode_t mode = readOnly ? (st.Mode & 07777 & ~mode_t(0222)) : (st.Mode & 07777) | S_IWUSR;
  return ::chmod(path.c_str(), mode) == 0;
}

bool DeleteFile(const std::string& path) noexcept { return !path.empty() && ::unlink(path.c_str()) == 0; }

bool RenameFile(const std::string& oldName, const std::string& newName) noexcept {
  return !oldName.empty() && !newName.empty() && ::rename(oldName.c_str(), newName.c_str()) == 0;
}

// ---------------------------------------------------------------------------------------------------
// Whole files

namespace {

// Opened as KSReadFile.h opens; false for a missing file when missingIsEmpty, else EFOpenError.
bool OpenWholeFile(TReadFile& file, const std::string& fileName, int64_t limit, bool missingIsEmpty) {
  std::string reason;
  switch (file.Open(fileName)) {
    case TReadFileOutcome::Opened:
      if (file.Size() <= limit) return true;
      reason = "It is larger than " + std::to_string(limit) + " bytes.";
      break;
    case TReadFileOutcome::NotRegular:
      reason = S_ISDIR(file.Mode()) ? ErrorText(EISDIR) : std::string("It is not a regular file.");
      break;
    default:
      if (missingIsEmpty && (file.Error() == ENOENT || file.Error() == ENOTDIR)) return false;
      reason = ErrorText(file.Error());
  }
  file.Close();
  throw EFOpenError("Cannot open file " + Quoted(fileName) + ". " + reason);
}

// A file's size is taken from its status when it has one; files of the kernel's own (/proc) say 0 and
// are read to their end.
std::string ReadOpenFile(const TReadFile& file, const std::string& fileName, int64_t limit) {
  std::string content;
  int64_t done = 0;
  const bool sized = file.Size() > 0;
  int64_t room = sized ? file.Size() : 4096;
  for (;;) {
    content.resize(static_cast<std::size_t>(done + room));
    const int64_t n = file.ReadAt(done, content.data() + done, room);
    if (n < 0) throw EInOutError("Cannot read file " + Quoted(fileName) + ". " + ErrorText(file.Error()));
    done += n;
    if (done > limit)
      throw EFOpenError("Cannot open file " + Quoted(fileName) + ". It is larger than " + std::to_string(limit) +
                        " bytes.");
    // A sized file is read as it was when opened (fewer bytes when it shrank meanwhile).
    if (sized || n < room) break;
    room = done;
  }
  content.resize(static_cast<std::size_t>(done));
  return content;
}

}  // namespace

std::string ReadWholeFile(const std::string& fileName, int64_t limit) {
  TReadFile file;
  OpenWholeFile(file, fileName, limit, false);
  return ReadOpenFile(file, fileName, limit);
}

bool ReadWholeFileIfExists(const std::string& fileName, std::string& content, int64_t limit) {
  content.clear();
  TReadFile file;
  if (!OpenWholeFile(file, fileName, limit, true)) return false;
  content = ReadOpenFile(file, fileName, limit);
  return true;
}

bool ReadWholeFileIfExists(const std::string& fileName, std::string& content, int64_t limit, TFileStatus& status) {
  content.clear();
  status = TFileStatus();
  TReadFile file;
  if (!OpenWholeFile(file, fileName, limit, true)) return false;
  if (!file.Status(status)) throw EInOutError("Cannot read file " + Quoted(fileName) + ". " + ErrorText(file.Error()));
  content = ReadOpenFile(file, fileName, limit);
  return true;
}

bool TryReadWholeFile(const std::string& fileName, std::string& content) noexcept {
  try {
    content = ReadWholeFile(fileName);
    return true;
  } catch (...) {
    return false;
  }
}

namespace {

// The folders swept since the last ForgetSweptFolders, by the hash of their device and inode. A writer
// whose new file has no name until it is complete leaves nothing to sweep, so a replace lists its folder
// only when nobody has since then. Plain storage, never destroyed, as the boot id; a folder that drops out
// of the ring is simply swept again.
struct TSweptFolders {
  std::mutex Lock;
  std::array<std::size_t, 16> Keys{};
  std::size_t Count = 0;
};
static_assert(std::is_trivially_destructible_v<TSweptFolders>);
TSweptFolders SweptFolders;

// False when the folder was swept already (or cannot be told).
bool MarkSwept(int dirHandle) {
  struct stat st {};
  if (::fstat(dirHandle, &st) != 0) return true;
  const std::size_t key = std::hash<uint64_t>()(static_cast<uint64_t>(st.st_dev) * 0x9E3779B97F4A7C15ull ^
                                                static_cast<uint64_t>(st.st_ino));
  std::lock_guard<std::mutex> guard(SweptFolders.Lock);
  const std::size_t known = std::min(SweptFolders.Count, SweptFolders.Keys.size());
  if (std::find(SweptFolders.Keys.begin(), SweptFolders.Keys.begin() + known, key) != SweptFolders.Keys.begin() + known)
    return false;
  SweptFolders.Keys[SweptFolders.Count++ % SweptFolders.Keys.size()] = key;
  return true;
}

void SweepFolderAt(int dirHandle) noexcept;

}  // namespace

void ForgetSweptFolders() noexcept {
  std::lock_guard<std::mutex> guard(SweptFolders.Lock);
  SweptFolders.Count = 0;
}

void RemoveStaleTempFiles(const std::string& dir) noexcept {
  const std::string folder = dir.empty() ? std::string(".") : ExcludeTrailingPathDelimiter(dir);
  TFd dirFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.Handle >= 0) RemoveStaleTempFilesAt(dirFd.Handle);
}

void RemoveStaleTempFilesAt(int dirHandle) noexcept {
  MarkSwept(dirHandle);
  SweepFolderAt(dirHandle);
}

namespace {

void SweepFolderAt(int dirHandle) noexcept {
  try {
    // A descriptor of its own: the caller's may be one that cannot be listed (O_PATH), or listed before.
    const int readable = ::openat(dirHandle, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (readable < 0) return;
    DIR* listing = ::fdopendir(readable);
    if (!listing) {
      ::close(readable);
      return;
    }
    std::vector<std::string> gone;
    while (const dirent* entry = ::readdir(listing))
      if (NameOfGoneWriter(entry->d_name)) gone.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : gone) {
      // A writer that lives holds its lock, also one whose pid this process cannot see.
      int handle = ::openat(dirHandle, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      if (handle < 0 && errno == EACCES)
        handle = ::openat(dirHandle, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
      TFd file(handle);
      struct stat opened {};
      struct stat named {};
      if (file.Handle < 0 || ::fstat(file.Handle, &opened) != 0 || !S_ISREG(opened.st_mode)) continue;
      if (::flock(file.Handle, LOCK_EX | LOCK_NB) != 0) continue;
      if (::fstatat(dirHandle, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_dev == opened.st_dev &&
          named.st_ino == opened.st_ino)
        ::unlinkat(dirHandle, name.c_str(), 0);
    }
  } catch (...) {
  }
}

}  // namespace

TAtomicFile::TAtomicFile(const std::string& fileName, mode_t newMode, bool followLinks) : FTarget(fileName) {
  struct stat st {};
  if (followLinks && ::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    // A link to a device or FIFO is no file of ours to replace: the name of a device would be taken over.
    if (::stat(fileName.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
      throw EFCreateError("Cannot create file " + Quoted(fileName) + ". It is not a regular file.");
    if (char* real = ::realpath(fileName.c_str(), nullptr)) {
      FTarget = real;
      std::free(real);
    }
  }
  const std::string base = ExtractFileName(FTarget);
  if (base.empty()) throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + ErrorText(EISDIR));
  FDir = ExtractFilePath(FTarget);
  FHandle = CreateHiddenFile(FDir, base, newMode, FTempName);
  if (FHandle < 0) {
    const int error = errno;
    throw EFCreateError("Cannot create file " + Quoted(fileName) + ". " + ErrorText(error));
  }
}

int CreateHiddenFile(const std::string& dir, const std::string& base, mode_t mode, std::string& tempName) noexcept {
  tempName.clear();
  try {
    const std::string folder = dir.empty() ? dir : IncludeTrailingPathDelimiter(dir);
    // A folder this user may write but not list still takes the file.
    TFd dirFd(::open(folder.empty() ? "." : folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (dirFd.Handle < 0) return -1;
    const int handle = CreateHiddenFileAt(dirFd.Handle, base, mode, tempName);
    if (handle >= 0 && !tempName.empty()) tempName.insert(0, folder);
    return handle;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int CreateHiddenFileAt(int dirHandle, const std::string& base, mode_t mode, std::string& tempName) noexcept {
  tempName.clear();
  try {
    // Ours never becomes debris where the file system has unnamed files, and otherwise carries what tells
    // the next writer that we are gone. Debris of writers killed before us goes first, unless the folder
    // was swept already.
    if (MarkSwept(dirHandle)) SweepFolderAt(dirHandle);
    int handle = OpenUnnamedAt(dirHandle, mode & 0777);
    int error = EEXIST;
    for (int attempt = 0; handle < 0 && attempt < 100 && error == EEXIST; ++attempt) {
      std::string name = TempFileName("", base);
      handle = ::openat(dirHandle, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode & 0777);
      error = handle < 0 ? errno : 0;
      if (handle >= 0) tempName = std::move(name);
    }
    if (handle < 0) {
      errno = error;
      return -1;
    }
    ::flock(handle, LOCK_EX | LOCK_NB);
    return handle;
  } catch (...) {
    errno = ENOMEM;
    return -1;
  }
}

int NameHiddenFileAt(int handle, int dirHandle, const std::string& base, std::string& tempName) noexcept {
  try {
    return LinkUnnamed(handle, dirHandle, "", base, tempName);
  } catch (...) {
    return ENOMEM;
  }
}

TAtomicFile::~TAtomicFile() { Discard(); }

void TAtomicFile::Discard() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
  FTempName.clear();
}

void TAtomicFile::Fail(const char* what, int error) {
  Discard();
  throw EInOutError(std::string("Cannot ") + what + " file " + Quoted(FTarget) + ". " + ErrorText(error));
}

void TAtomicFile::Write(std::string_view data) {
  if (FHandle < 0) Fail("write", EBADF);
  if (!WriteAll(FHandle, data)) Fail("write", errno);
}

void TAtomicFile::SetMode(mode_t mode) noexcept {
  FHasMode = true;
  FMode = mode;
}

void TAtomicFile::SetModTime(const timespec& time) noexcept {
  FHasTime = true;
  FTime = time;
}

void TAtomicFile::Commit() { CommitIf(TExpectedTarget()); }

bool TAtomicFile::TargetAsExpected(const TExpectedTarget& expected) const noexcept {
  if (expected.Rule == TTargetRule::Any) return true;
  TFileStatus now;
  if (!StatusAt(AT_FDCWD, FTarget.c_str(), 0, now)) return errno == ENOENT && expected.Rule == TTargetRule::Missing;
  if (expected.Rule == TTargetRule::Missing) return false;
  return expected.Rule == TTargetRule::SameFile ? IsSameFile(now, expected.Status)
                                                : IsSameUnchangedFile(now, expected.Status);
}

// Renaming a new file over an old one makes ext4 write the new file's data out at once (its guard for
// programs that never flush); swapping the two names atomically does not, and every reader still finds
// the old file or the new one whole. The old file, under the temporary name then, goes at once. Where
// there is no file to swap with, or the file system cannot swap, this is the plain rename.
bool TAtomicFile::ExchangeWithTarget() noexcept {
  struct stat target {};
  if (::lstat(FTarget.c_str(), &target) == 0 && S_ISREG(target.st_mode)) {
    if (::renameat2(AT_FDCWD, FTempName.c_str(), AT_FDCWD, FTarget.c_str(), RENAME_EXCHANGE) == 0) {
      if (::unlink(FTempName.c_str()) == 0) return true;
      // Swapped with something that is no file after all (a folder put there meanwhile): swapped back.
      const int error = errno;
      ::renameat2(AT_FDCWD, FTempName.c_str(), AT_FDCWD, FTarget.c_str(), RENAME_EXCHANGE);
      errno = error;
      return false;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return false;
  }
  return ::rename(FTempName.c_str(), FTarget.c_str()) == 0;
}

TCommitOutcome TAtomicFile::CommitIf(const TExpectedTarget& expected) {
  if (FHandle < 0) Fail("write", EBADF);
  mode_t mode = FMode;
  if (!FHasMode) {
    struct stat old {};
    if (::stat(FTarget.c_str(), &old) == 0) {
      mode = old.st_mode;
      FHasMode = true;
      if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
        // Only root may hand a file to another owner; a plain user then owns the new file.
        [[maybe_unused]] const int ignored = ::fchown(FHandle, old.st_uid, old.st_gid);
      }
    }
  }
  // Permission bits only: a data file never carries set-id bits over to a new owner.
  if (FHasMode && ::fchmod(FHandle, mode & 0777) != 0) Fail("write", errno);
  if (FHasTime) {
    const timespec times[2] = {{0, UTIME_OMIT}, FTime};
    if (::futimens(FHandle, times) != 0) Fail("write", errno);
  }
  if (FFlush && ::fsync(FHandle) != 0) Fail("write", errno);
  if (FTempName.empty()) {
    // Complete now: it gets a name of the named form just long enough for the rename.
    const int error = LinkUnnamed(FHandle, AT_FDCWD, FDir, ExtractFileName(FTarget), FTempName);
    if (error != 0) Fail("write", error);
    // The lock guards the temporary name only; the replaced file must not carry it.
    ::flock(FHandle, LOCK_UN);
  } else {
    // Closed first: some file systems report a failed write only there.
    const int handle = FHandle;
    FHandle = -1;
    if (::close(handle) != 0) Fail("write", errno);
  }
  if (!TargetAsExpected(expected)) {
    Discard();
    return TCommitOutcome::TargetChanged;
  }
  if (!FFlush ? !ExchangeWithTarget() : ::rename(FTempName.c_str(), FTarget.c_str()) != 0) Fail("replace", errno);
  // Flushed already, so nothing is left for the close to report.
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  FTempName.clear();
  if (FFlush) SyncFolderOf(FTarget);
  return TCommitOutcome::Replaced;
}

namespace {

// Compared before anything is written: equal sizes first, so a changed file costs no read.
bool HoldsExactly(const std::string& fileName, std::string_view data) {
  if (FileSize(fileName) != static_cast<int64_t>(data.size())) return false;
  std::string content;
  return TryReadWholeFile(fileName, content) && content == data;
}

}  // namespace

void ReplaceWholeFile(const std::string& fileName, std::string_view data, mode_t newMode, bool flushToDisk) {
  TAtomicFile file(fileName, newMode);
  file.SetFlushToDisk(flushToDisk);
  file.Write(data);
  file.Commit();
}

void WriteWholeFile(const std::string& fileName, std::string_view data, mode_t newMode, bool flushToDisk) {
  if (!HoldsExactly(fileName, data)) ReplaceWholeFile(fileName, data, newMode, flushToDisk);
}

bool TryWriteWholeFile(const std::string& fileName, std::string_view data, mode_t newMode, bool flushToDisk) noexcept {
  try {
    WriteWholeFile(fileName, data, newMode, flushToDisk);
    return true;
  } catch (...) {
    return false;
  }
}

bool CopyFileReplacing(const std::string& source, const std::string& target) noexcept {
  try {
    TFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.Handle < 0 || ::fstat(in.Handle, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    TAtomicFile out(target, 0600, false);
    out.SetMode(st.st_mode);
    out.SetModTime(st.st_mtim);
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::read(in.Handle, buffer, sizeof buffer);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      out.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
    }
    out.Commit();
    return true;
  } catch (...) {
    return false;
  }
}

bool MoveFileReplacing(const std::string& source, const std::string& target) noexcept {
  if (source.empty() || target.empty()) return false;
  if (::rename(source.c_str(), target.c_str()) == 0) return true;
  // Across file systems rename cannot work; a copy that is complete before it replaces the target can.
  if (!CopyFileReplacing(source, target)) return false;
  ::unlink(source.c_str());
  return true;
}

// ---------------------------------------------------------------------------------------------------
// Private folders

namespace {

// Creates the folder when missing and opens it without following a link; it must belong to this user.
// repairMode: a mode that lets others in is set back to 0700, else the folder is refused.
int OpenPrivateDirHandle(const std::string& dir, bool repairMode) {
  if (dir.empty()) throw EInOutError("Cannot create folder \"\". " + ErrorText(ENOENT));
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    throw EInOutError("Cannot create folder " + Quoted(dir) + ". " + ErrorText(errno));
  // O_NOFOLLOW: a link planted under the name must not redirect our files.
  TFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (fd.Handle < 0 || ::fstat(fd.Handle, &st) != 0)
    throw EInOutError("Cannot open folder " + Quoted(dir) + " as a private folder. " + ErrorText(errno));
  if (st.st_uid != ::geteuid())
    throw EInOutError("The folder " + Quoted(dir) + " belongs to another user and cannot be used as a private folder.");
  if ((st.st_mode & 077) != 0) {
    if (!repairMode)
      throw EInOutError("The folder " + Quoted(dir) +
                        " is open to other users and cannot be used as a private folder.");
    if (::fchmod(fd.Handle, 0700) != 0)
      throw EInOutError("Cannot make the folder " + Quoted(dir) + " private. " + ErrorText(errno));
  }
  const int handle = fd.Handle;
  fd.Handle = -1;
  return handle;
}

std::string RuntimeDirPath() {
  const char* env = ::secure_getenv("XDG_RUNTIME_DIR");
  if (env != nullptr && env[0] == PathDelim && IsOwnFolder(env)) return JoinPath(env, "varnotool");
  return GetSystemTempDir() + "varnotool-" + std::to_string(::geteuid());
}

}  // namespace

std::string OpenPrivateDir(const std::string& path) {
  const std::string dir = ExcludeTrailingPathDelimiter(path);
  ::close(OpenPrivateDirHandle(dir, true));
  return dir + PathDelim;
}

TRuntimeDir::TRuntimeDir() : FPath(RuntimeDirPath()) {
  FHandle = OpenPrivateDirHandle(FPath, false);
  FPath += PathDelim;
}

TRuntimeDir::~TRuntimeDir() { ::close(FHandle); }

std::string TRuntimeDir::GetEntryPath(const std::string& name) const {
  return "/proc/self/fd/" + std::to_string(FHandle) + PathDelim + name;
}

bool IsPlainFileName(std::string_view name) noexcept {
  return !name.empty() && name != "." && name != ".." && name.size() <= 255 &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

std::string GetSystemTempDir() {
  const char* env = ::secure_getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] == PathDelim ? std::string(env) : std::string("/tmp");
  return IncludeTrailingPathDelimiter(dir);
}

std::string GetPrivateTempDir() {
  return OpenPrivateDir(GetSystemTempDir() + "VarnoKestrane-" + std::to_string(::geteuid()));
}

std::string GetPrivateRuntimeDir() { return TRuntimeDir().GetPath(); }

std::string GetSystemDir() {
  const char* env = ::secure_getenv(SystemDirVariable);
  const std::string dir = env != nullptr && env[0] == PathDelim ? std::string(env) : std::string("/usr/local/lib");
  return ExcludeTrailingPathDelimiter(dir);
}

namespace {

// The process's parameters as the C library hands them to the constructors of every object it loads (the
// program, and a library loaded later as well), so that asking for them reads nothing of /proc.
struct TStartParameters {
  std::vector<std::string> Values;
  bool Known = false;
};

TStartParameters& StartParameters() {
  static TStartParameters parameters;
  return parameters;
}

#ifdef __GLIBC__
__attribute__((constructor)) void TakeStartParameters(int argc, char** argv, char**) {
  if (argc <= 0 || argv == nullptr) return;
  try {
    TStartParameters& parameters = StartParameters();
    for (int i = 0; i < argc && argv[i] != nullptr; ++i) parameters.Values.emplace_back(argv[i]);
    parameters.Known = true;
  } catch (...) {
    // /proc tells them later.
  }
}
#endif

}  // namespace

std::vector<std::string> GetProcessParameters() {
  if (StartParameters().Known) return StartParameters().Values;
  std::string cmdline;
  TryReadWholeFile("/proc/self/cmdline", cmdline);
  std::vector<std::string> parameters;
  std::size_t pos = 0;
  while (pos < cmdline.size()) {
    std::size_t end = cmdline.find('\0', pos);
    if (end == std::string::npos) end = cmdline.size();
    parameters.push_back(cmdline.substr(pos, end - pos));
    pos = end + 1;
  }
  return parameters;
}

}  // namespace ksrtl
