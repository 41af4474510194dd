// Extracting entries into files. The stored name is outside input: the folders below the target are
// opened one by one without following links, so that neither a name nor a link in the target leads out.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "KSClock.h"
#include "KSFiles.h"
#include "QDCompZLBPackage.h"
#include "QDCompZLBPackageInternal.h"

using namespace ksrtl;
using namespace zlppackage;

namespace {

const char* const SOutsideTarget = "Datei %s w\374rde au\337erhalb des Zielordners geschrieben";
const char* const SBadName = "Datei %s hat keinen g\374ltigen Namen";

class TUniqueFd {
 public:
  explicit TUniqueFd(int fd = -1) noexcept : FFd(fd) {}
  ~TUniqueFd() { Reset(); }
  TUniqueFd(const TUniqueFd&) = delete;
  TUniqueFd& operator=(const TUniqueFd&) = delete;
  int Get() const noexcept { return FFd; }
  void Reset(int fd = -1) noexcept {
    if (FFd >= 0) ::close(FFd);
    FFd = fd;
  }
  int Release() noexcept {
    const int fd = FFd;
    FFd = -1;
    return fd;
  }

 private:
  int FFd;
};

bool IsSeparator(char c) noexcept { return c == '\\' || c == '/'; }

std::string ErrorText(int error) { return std::strerror(error); }

[[noreturn]] void RaiseOutside(const std::string& entryName) {
  throw EZLibPackage(FormatText(SOutsideTarget, entryName));
}

// Splits a stored folder ("\" or "/" separated) into names. A leading single separator means the target;
// an absolute or UNC form, a ".." or a drive leads outside and is refused.
void AppendStoredFolders(const std::string& text, std::vector<std::string>& parts, const std::string& entryName) {
  if (!text.empty() && (text[0] == '/' || (text.size() >= 2 && IsSeparator(text[0]) && IsSeparator(text[1]))))
    RaiseOutside(entryName);
  size_t i = 0;
  while (i < text.size()) {
    size_t j = i;
    while (j < text.size() && !IsSeparator(text[j])) ++j;
    const std::string part = text.substr(i, j - i);
    i = j + 1;
    if (part.empty() || part == ".") continue;
    if (part == ".." || part.find(':') != std::string::npos) RaiseOutside(entryName);
    if (part.find('\0') != std::string::npos) throw EZLibPackage(FormatText(SBadName, entryName));
    parts.push_back(part);
  }
}

int OpenChildFolder(int parent, const std::string& name, const std::string& shown, const std::string& entryName) {
  for (int attempt = 0;; ++attempt) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int error = errno;
    if (error == ENOENT && attempt == 0) {
      if (::mkdirat(parent, name.c_str(), 0777) != 0 && errno != EEXIST)
        throw EInOutError("Cannot create folder \"" + shown + "\". " + ErrorText(errno));
      continue;
    }
    struct stat st {};
    if ((error == ELOOP || error == ENOTDIR) && ::fstatat(parent, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode))
      RaiseOutside(entryName);
    throw EInOutError("Cannot open folder \"" + shown + "\". " + ErrorText(error));
  }
}

std::string TempName() {
  static std::atomic<uint64_t> counter{0};
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t value = counter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
  value ^= static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(::getpid()) << 32);
  static const char digits[] = "0123456789abcdef";
  std::string name = ".zlp";
  for (int i = 0; i < 10; ++i) name.push_back(digits[(value >> (4 * i)) & 0xF]);
  return name;
}

// A stored time as a file time, to the millisecond; one outside the years 1 to 9999 (or not a number) is
// not set, and the file keeps the time of its extraction.
timespec StoredTime(TDateTime value) {
  timespec t{};
  if (!std::isfinite(value) || value < -693593.0 || value >= 2958466.0) {
    t.tv_nsec = UTIME_OMIT;
    return t;
  }
  const int32_t ms = DecodeDateTime(value).MSec;
  // Without its milliseconds the value lies on a whole second, which the conversion rounds to.
  t.tv_sec = static_cast<time_t>(DateTimeToUnix(value - static_cast<double>(ms) / MSecsPerDay));
  t.tv_nsec = static_cast<long>(ms) * 1000000;
  return t;
}

}  // namespace

void TZLibPackage::ExtractFile(const std::string& name, const std::string& targetFolder) {
  ExtractFile(name, targetFolder, std::string());
}

// The folders below the target and the file name that an entry is extracted to; refuses a name that leads
// outside the target or that no file can have.
std::vector<std::string> TZLibPackage::TargetName(const TFileInfo& entry, const std::string& subFolder,
                                                  std::string& fileName) const {
  const std::string entryName = entry.GetStoredName();
  std::vector<std::string> folders;
  AppendStoredFolders(subFolder, folders, entryName);
  if (FExtractWithPaths) AppendStoredFolders(entry.FPath, folders, entryName);
  fileName = entry.FFileName;
  if (!fileName.empty() && IsSeparator(fileName[0])) RaiseOutside(entryName);
  const size_t cut = fileName.find_last_of("\\/");
  if (cut != std::string::npos) {
    AppendStoredFolders(fileName.substr(0, cut), folders, entryName);
    fileName.erase(0, cut + 1);
  }
  if (fileName == ".." || fileName.find(':') != std::string::npos) RaiseOutside(entryName);
  if (fileName.empty() || fileName == "." || fileName.find('\0') != std::string::npos)
    throw EZLibPackage(FormatText(SBadName, entryName));
  return folders;
}

void TZLibPackage::CheckExtractName(const std::string& name, const std::string& subFolder) const {
  CheckOpen();
  std::string fileName;
  TargetName(FileByName(name), subFolder, fileName);
}

void TZLibPackage::ExtractFile(const std::string& name, const std::string& targetFolder, const std::string& subFolder) {
  CheckOpen();
  if (FAction != 0) throw EZLibPackage(SLocked);
  const TFileInfo& entry = FileByName(name);
  const std::string entryName = entry.GetStoredName();
  const uint32_t attributes = entry.FAttributes;
  const TDateTime lastAccess = entry.FLastAccessTime;
  const TDateTime lastWrite = entry.FLastWriteTime;
  std::string fileName;
  const std::vector<std::string> folders = TargetName(entry, subFolder, fileName);

  std::string root = targetFolder;
  for (char& c : root)
    if (c == '\\') c = '/';
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty()) root = ".";
  if (!ForceDirectories(root)) throw EInOutError("Cannot create folder \"" + root + "\".");
  TUniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) throw EInOutError("Cannot open folder \"" + root + "\". " + ErrorText(errno));
  std::string shown = root;
  for (const std::string& part : folders) {
    shown += "/" + part;
    folder.Reset(OpenChildFolder(folder.Get(), part, shown, entryName));
  }
  shown += "/" + fileName;

  const int dir = folder.Get();
  struct stat st {};
  bool replacing = false;
  if (::fstatat(dir, fileName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(st.st_mode)) RaiseOutside(entryName);
    if (S_ISDIR(st.st_mode)) throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(EISDIR));
    replacing = true;
  } else if (errno != ENOENT) {
    throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(errno));
  }

  // The entry goes into a new file beside the target, which is renamed over it only when complete.
  const mode_t mode = (attributes & faExecutable) != 0 ? 0777 : 0666;
  std::string temp;
  TUniqueFd file;
  for (int attempt = 0; attempt < 100 && file.Get() < 0; ++attempt) {
    temp = TempName();
    file.Reset(::openat(dir, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (file.Get() < 0 && errno != EEXIST)
      throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(errno));
  }
  if (file.Get() < 0) throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(EEXIST));
  try {
    {
      THandleStream out(file.Get(), false);
      ExtractToStream(name, out);
    }
    // Linux has no settable creation time.
    const timespec times[2] = {StoredTime(lastAccess), StoredTime(lastWrite)};
    if (::futimens(file.Get(), times) != 0)
      throw EInOutError("Cannot set the times of \"" + shown + "\". " + ErrorText(errno));
    if ((attributes & faReadOnly) != 0 && ::fstat(file.Get(), &st) == 0 &&
        ::fchmod(file.Get(), st.st_mode & ~static_cast<mode_t>(0222)) != 0)
      throw EInOutError("Cannot set the attributes of \"" + shown + "\". " + ErrorText(errno));
    if (replacing && ::fsync(file.Get()) != 0) throw EWriteError("Stream write error (" + ErrorText(errno) + ")");
    if (::close(file.Release()) != 0) throw EWriteError("Stream write error (" + ErrorText(errno) + ")");
    if (::renameat(dir, temp.c_str(), dir, fileName.c_str()) != 0)
      throw EFCreateError("Cannot create file \"" + shown + "\". " + ErrorText(errno));
  } catch (...) {
    file.Reset();
    ::unlinkat(dir, temp.c_str(), 0);
    throw;
  }
}
