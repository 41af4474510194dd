/*
 * Walks and writes below a folder through open descriptors. TFolderTree holds one folder open and
 * moves down with openat and O_NOFOLLOW, so each name is resolved inside the folder already held.
 * TTreeFile duplicates that descriptor, makes a hidden file there, and at Commit names it if
 * needed, closes it and renames it over its name. Failures never throw: they return false or
 * Failed and keep errno in Error(). A file goes through Create, writes through Handle, optional
 * SetTimes, ClearWriteBits and Sync, then Commit or Discard.
 */
#include "KSFolderTree.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "KSFiles.h"

namespace ksrtl {
namespace {

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Every missing level of path, outermost first; the first reason a level could not be made, else 0.
int CreateChain(const std::string& path, mode_t mode) noexcept {
  int error = 0;
  // The search starts at 1 so a leading '/' gives no empty level: "/a/b/c" tries "/a", "/a/b",
  // then "/a/b/c". EEXIST passes; later levels are still tried after a failure, and the first
  // error is kept.
  for (std::size_t p = path.find(PathDelim, 1);; p = path.find(PathDelim, p + 1)) {
    const std::string level = p == std::string::npos ? path : path.substr(0, p);
    if (!level.empty() && ::mkdir(level.c_str(), mode) != 0 && errno != EEXIST && error == 0) error = errno;
    if (p == std::string::npos) return error;
  }
}

}  // namespace

TFolderTree::~TFolderTree() {
  if (FHandle >= 0) ::close(FHandle);
}

TFolderTree::TFolderTree(TFolderTree&& other) noexcept
    : FHandle(std::exchange(other.FHandle, -1)), FPath(std::move(other.FPath)), FError(other.FError) {}

TFolderTree& TFolderTree::operator=(TFolderTree&& other) noexcept {
  if (this != &other) {
    if (FHandle >= 0) ::close(FHandle);
    FHandle = std::exchange(other.FHandle, -1);
    FPath = std::move(other.FPath);
    FError = other.FError;
  }
  return *this;
}

TFolderOutcome TFolderTree::OpenRoot(const std::string& path, bool create) {
  // An empty path means the current folder; a trailing '/' is dropped except on "/" itself, so
  // "out/" becomes "out".
  const std::string root = path.empty()      ? std::string(".")
                           : path.size() > 1 ? ExcludeTrailingPathDelimiter(path)
                                             : path;
  int handle = ::open(root.c_str(), FolderFlags);
  int error = handle < 0 ? errno : 0;
  // Only a missing folder is created; a level's own failure is reported before the reopen's errno.
  if (handle < 0 && error == ENOENT && create) {
    const int chainError = CreateChain(root, 0777);
    handle = ::open(root.c_str(), FolderFlags);
    error = handle >= 0 ? 0 : (chainError != 0 ? chainError : errno);
  }
  if (handle < 0) {
    FError = error;
    return error == ENOTDIR ? TFolderOutcome::NotFolder : TFolderOutcome::Failed;
  }
  // The old folder is closed only once the new one is open, so a failed OpenRoot keeps the
  // previous one.
  if (FHandle >= 0) ::close(FHandle);
  FHandle = handle;
  FPath = root;
  FError = 0;
  return TFolderOutcome::Opened;
}

TFolderOutcome TFolderTree::Descend(const std::string& name, bool create) {
  if (FHandle < 0 || !IsPlainFileName(name)) {
    FError = FHandle < 0 ? EBADF : EINVAL;
    return TFolderOutcome::Failed;
  }
  for (int attempt = 0;; ++attempt) {
    // O_NOFOLLOW makes a link at name fail with ELOOP or ENOTDIR instead of being followed.
    const int handle = ::openat(FHandle, name.c_str(), FolderFlags | O_NOFOLLOW);
    if (handle >= 0) {
      ::close(FHandle);
      FHandle = handle;
      FPath.push_back(PathDelim);
      FPath += name;
      FError = 0;
      return TFolderOutcome::Opened;
    }
    const int error = errno;
    // Creation is tried once: if the folder is gone again at the second open, Descend fails
    // instead of looping.
    if (error == ENOENT && create && attempt == 0) {
      // Another writer may make it meanwhile: that one counts as well.
      if (::mkdirat(FHandle, name.c_str(), 0777) == 0 || errno == EEXIST) continue;
      FError = errno;
      return TFolderOutcome::Failed;
    }
    FError = error;
    // ELOOP and ENOTDIR do not tell a link from a file, so Entry decides; Entry overwrites FError
    // when its status fails, so the open's reason is restored.
    if (error == ELOOP || error == ENOTDIR) {
      const TTreeEntry entry = Entry(name);
      if (entry == TTreeEntry::Link) return TFolderOutcome::Link;
      if (entry != TTreeEntry::Failed && entry != TTreeEntry::Missing) return TFolderOutcome::NotFolder;
      FError = error;
    }
    return TFolderOutcome::Failed;
  }
}

TTreeEntry TFolderTree::Entry(const std::string& name) const noexcept {
  struct stat st {};
  if (::fstatat(FHandle, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    FError = errno;
    return FError == ENOENT ? TTreeEntry::Missing : TTreeEntry::Failed;
  }
  if (S_ISLNK(st.st_mode)) return TTreeEntry::Link;
  if (S_ISDIR(st.st_mode)) return TTreeEntry::Folder;
  return S_ISREG(st.st_mode) ? TTreeEntry::Regular : TTreeEntry::Other;
}

bool TFolderTree::Rename(const std::string& oldName, const std::string& newName) noexcept {
  // Both names are taken in the same open folder, so neither can lead out of it.
  if (::renameat(FHandle, oldName.c_str(), FHandle, newName.c_str()) == 0) return true;
  FError = errno;
  return false;
}

bool TFolderTree::Remove(const std::string& name) noexcept {
  // Without AT_REMOVEDIR a folder is not removed.
  if (::unlinkat(FHandle, name.c_str(), 0) == 0) return true;
  FError = errno;
  return false;
}

void TFolderTree::RemoveStaleFiles() const noexcept {
  if (FHandle >= 0) RemoveStaleTempFilesAt(FHandle);
}

// ---------------------------------------------------------------------------------------------------

bool TTreeFile::Fail(int error) noexcept {
  FError = error;
  return false;
}

bool TTreeFile::Create(const TFolderTree& folder, const std::string& name, mode_t mode) noexcept {
  Discard();
  if (!folder.IsOpen() || !IsPlainFileName(name)) return Fail(folder.IsOpen() ? EINVAL : EBADF);
  try {
    // Assigning the name may throw bad_alloc; in this noexcept method it becomes ENOMEM.
    FName = name;
  } catch (...) {
    return Fail(ENOMEM);
  }
  // A close-on-exec duplicate of its own, so the file outlives the TFolderTree.
  FFolder = ::fcntl(folder.Handle(), F_DUPFD_CLOEXEC, 0);
  if (FFolder < 0) return Fail(errno);
  FHandle = CreateHiddenFileAt(FFolder, name, mode, FTempName);
  if (FHandle < 0) {
    const int error = errno;
    Discard();
    return Fail(error);
  }
  // Only a named hidden file needs removing when the program stops; an unnamed one vanishes with
  // its descriptor.
  if (!FTempName.empty()) FStopFile.Enter(FFolder, FTempName);
  FError = 0;
  return true;
}

bool TTreeFile::SetTimes(const std::optional<timespec>& access, const std::optional<timespec>& modification) noexcept {
  // UTIME_OMIT leaves that time as it is.
  const timespec keep{0, UTIME_OMIT};
  const timespec times[2] = {access.value_or(keep), modification.value_or(keep)};
  return ::futimens(FHandle, times) == 0 || Fail(errno);
}

bool TTreeFile::ClearWriteBits() noexcept {
  struct stat st {};
  if (::fstat(FHandle, &st) != 0) return Fail(errno);
  // 07555 clears only the three write bits: 0644 becomes 0444.
  return ::fchmod(FHandle, st.st_mode & 07555) == 0 || Fail(errno);
}

bool TTreeFile::Sync() noexcept { return ::fsync(FHandle) == 0 || Fail(errno); }

bool TTreeFile::Commit() noexcept {
  if (FHandle < 0) return Fail(EBADF);
  if (FTempName.empty()) {
    // Complete now: a name of the hidden form just long enough for the rename.
    const int error = NameHiddenFileAt(FHandle, FFolder, FName, FTempName);
    if (error != 0) return Fail(error);
    FStopFile.Enter(FFolder, FTempName);
    // The lock guards the hidden name only; the file under its own name must not carry it.
    ::flock(FHandle, LOCK_UN);
  }
  // Closed first: some file systems report a failed write only there.
  const int handle = std::exchange(FHandle, -1);
  // The descriptor is already -1, so Discard does not close it twice but removes the hidden name.
  if (::close(handle) != 0) {
    const int error = errno;
    Discard();
    return Fail(error);
  }
  if (::renameat(FFolder, FTempName.c_str(), FFolder, FName.c_str()) != 0) {
    const int error = errno;
    Discard();
    return Fail(error);
  }
  // Cleared first so Discard does not unlink the committed file.
  FTempName.clear();
  Discard();
  return true;
}

void TTreeFile::Discard() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  FHandle = -1;
  if (!FTempName.empty() && FFolder >= 0) ::unlinkat(FFolder, FTempName.c_str(), 0);
  FTempName.clear();
  FStopFile.Leave();
  if (FFolder >= 0) ::close(FFolder);
  FFolder = -1;
}

}  // namespace ksrtl
