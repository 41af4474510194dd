// A process is named by its id and its start time (clock ticks after boot, from /proc), so that an id
// the system has given to a new process meanwhile is not taken for the old one. The holder after a
// hand-over is recorded in "<file>.pid" beside the file.
#include "KSHandoverFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <memory>
#include <vector>

#include "KSFiles.h"
#include "KSProcess.h"

namespace ksrtl {
namespace {

constexpr const char* HolderExt = ".pid";

struct TProcessIdentity {
  pid_t Pid = 0;
  uint64_t StartTime = 0;
};

// Start time and state of a process; false when there is none.
bool ReadProcessStat(pid_t pid, uint64_t& startTime, char& state) {
  std::string stat;
  if (pid <= 0 || !TryReadWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return false;
  // "pid (name) state ...": the name may hold anything, so the fields start after its last ')'.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  std::size_t pos = close + 2;
  state = stat[pos];
  // The start time is field 22; the state is field 3.
  for (int field = 3; field < 22; ++field) {
    pos = stat.find(' ', pos);
    if (pos == std::string::npos) return false;
    ++pos;
  }
  const char* end = stat.data() + stat.size();
  return std::from_chars(stat.data() + pos, end, startTime).ec == std::errc();
}

TProcessIdentity IdentityOf(pid_t pid) {
  TProcessIdentity identity{pid, 0};
  char state = 0;
  if (!ReadProcessStat(pid, identity.StartTime, state)) identity.StartTime = 0;
  return identity;
}

// The process named still runs: one that has ended (also one not yet reaped) does not.
bool IsRunning(const TProcessIdentity& identity) {
  uint64_t startTime = 0;
  char state = 0;
  if (!ReadProcessStat(identity.Pid, startTime, state)) return false;
  return startTime == identity.StartTime && state != 'Z' && state != 'X';
}

std::string Format(const TProcessIdentity& identity) {
  return std::to_string(identity.Pid) + "-" + std::to_string(identity.StartTime);
}

// "<pid>-<start>" at the front of text (the rest after another '-' or a line end).
bool Parse(std::string_view text, TProcessIdentity& identity) {
  const char* p = text.data();
  const char* end = p + text.size();
  auto r = std::from_chars(p, end, identity.Pid);
  if (r.ec != std::errc() || r.ptr == end || *r.ptr != '-') return false;
  r = std::from_chars(r.ptr + 1, end, identity.StartTime);
  return r.ec == std::errc();
}

std::vector<std::string> FolderEntries(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return names;
  while (const dirent* entry = ::readdir(dir.get())) names.emplace_back(entry->d_name);
  return names;
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Removes the files of this kind whose process has ended, and holder records left without their file.
void RemoveEnded(const std::string& folder, std::string_view prefix, std::string_view ext) {
  const std::string holderExt = std::string(ext) + HolderExt;
  for (const std::string& name : FolderEntries(folder)) {
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::string path = folder + name;
    if (EndsWith(name, holderExt)) {
      if (!FileExists(path.substr(0, path.size() - std::string_view(HolderExt).size()))) DeleteFile(path);
      continue;
    }
    if (!EndsWith(name, ext)) continue;
    TProcessIdentity holder;
    std::string record;
    if (TryReadWholeFile(path + HolderExt, record)) {
      if (!Parse(record, holder)) holder = {};
    } else if (!Parse(std::string_view(name).substr(prefix.size()), holder)) {
      continue;  // not one of ours
    }
    if (IsRunning(holder)) continue;
    DeleteFile(path);
    DeleteFile(path + HolderExt);
  }
}

}  // namespace

THandoverFile::THandoverFile(std::string_view prefix, std::string_view ext, std::string_view data) {
  const std::string folder = GetPrivateTempDir();
  const std::string kind = std::string(prefix) + "-";
  RemoveEnded(folder, kind, ext);
  const std::string stem = folder + kind + Format(IdentityOf(::getpid())) + "-";
  for (int attempt = 0;; ++attempt) {
    unsigned char bytes[6];
    std::string name = stem;
    if (::getentropy(bytes, sizeof bytes) == 0) {
      static const char digits[] = "0123456789abcdef";
      for (unsigned char b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 15];
      }
    } else {
      name += std::to_string(attempt);
    }
    name += ext;
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      const int error = errno;
      if (error == EEXIST && attempt < 100) continue;
      throw EFCreateError("Cannot create file \"" + name + "\". " + SysErrorMessage(error));
    }
    FFileName = name;
    std::size_t done = 0;
    int error = 0;
    while (done < data.size()) {
      const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        error = n < 0 ? errno : EIO;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error != 0) {
      Remove();
      throw EInOutError("Cannot write file \"" + name + "\". " + SysErrorMessage(error));
    }
    return;
  }
}

THandoverFile::~THandoverFile() {
  if (!FHandedOver) Remove();
}

bool THandoverFile::HandTo(pid_t pid) noexcept {
  try {
    const TProcessIdentity holder = IdentityOf(pid);
    if (holder.StartTime == 0 || FFileName.empty()) return false;
    if (!TryWriteWholeFile(FFileName + HolderExt, Format(holder) + "\n", 0600)) return false;
    FHandedOver = true;
    return true;
  } catch (...) {
    return false;
  }
}

void THandoverFile::Remove() noexcept {
  if (FFileName.empty()) return;
  DeleteFile(FFileName);
  DeleteFile(FFileName + HolderExt);
  FFileName.clear();
}

}  // namespace ksrtl
