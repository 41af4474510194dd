/*
 * Gives files the first free name of a numbered series without ever overwriting one: linkat claims
 * a name and fails with EEXIST when it is taken, so the loop moves on to the next number.
 * TSeriesFile writes new content into a hidden file that CreateHiddenFile makes in the series
 * folder, and Publish fsyncs it, links it into the series and discards the temporary.
 * MoveIntoSeries links an existing regular file into the series and then removes its old name,
 * falling back to a copy through TSeriesFile when the link is refused. Both keep the folder open
 * so they can link relative to it and fsync it.
 */
#include "KSSeriesFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "KSFiles.h"

namespace ksrtl {
namespace {

// Linking this path with AT_SYMLINK_FOLLOW links the open file itself, which also works for a file
// that has no name.
std::string ProcPath(int handle) { return "/proc/self/fd/" + std::to_string(handle); }

TSeriesResult FailedWith(int error) {
  TSeriesResult result;
  result.Reason = std::strerror(error);
  return result;
}

// Links what linkName (through from) stands for under the first free name of series; EEXIST moves on.
// Failed leaves errno set.
TSeriesResult LinkIntoSeries(int from, const std::string& linkName, int flags, int folder, const TFileSeries& series) {
  // First and Last are inclusive; when every name is taken, the result is SeriesFull.
  for (int32_t number = series.First; number <= series.Last; ++number) {
    const std::string name = series.NameOf(number);
    if (::linkat(from, linkName.c_str(), folder, name.c_str(), flags) == 0) {
      ::fsync(folder);
      TSeriesResult result;
      result.Outcome = TSeriesOutcome::Published;
      // Folder "out" or "out/" with the name "x7" gives "out/x7", and an empty folder gives "x7".
      result.FileName = series.Folder + (series.Folder.empty() || series.Folder.back() == '/' ? "" : "/") + name;
      return result;
    }
    if (errno != EEXIST) {
      const int error = errno;
      TSeriesResult failed = FailedWith(error);
      // errno is restored after strerror so MoveIntoSeries can still test it for EXDEV or EPERM.
      errno = error;
      return failed;
    }
  }
  TSeriesResult full;
  full.Outcome = TSeriesOutcome::SeriesFull;
  return full;
}

struct TFd {
  int Handle;
  explicit TFd(int handle) : Handle(handle) {}
  ~TFd() {
    if (Handle >= 0) ::close(Handle);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
};

}  // namespace

TSeriesFile::TSeriesFile(TFileSeries series, mode_t mode) : FSeries(std::move(series)) {
  const std::string folder = FSeries.Folder.empty() ? "." : FSeries.Folder;
  FFolder = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // When the folder cannot be opened no file is created, and the check below throws with that
  // errno.
  if (FFolder >= 0) FHandle = CreateHiddenFile(FSeries.Folder, "series", mode, FTempName);
  if (FHandle < 0) {
    const int error = errno;
    Discard();
    throw EFCreateError("Cannot create a file in \"" + folder + "\": " + std::strerror(error));
  }
}

TSeriesFile::~TSeriesFile() { Discard(); }

void TSeriesFile::Discard() noexcept {
  if (FHandle >= 0) ::close(FHandle);
  // Removes only the temporary name; after Publish the data stays reachable under its series name.
  if (!FTempName.empty()) ::unlink(FTempName.c_str());
  if (FFolder >= 0) ::close(FFolder);
  // Reset so that Discard after Publish, and again in the destructor, closes nothing twice.
  FHandle = FFolder = -1;
  FTempName.clear();
}

void TSeriesFile::Write(std::string_view data) {
  if (FHandle < 0) throw EInOutError("The file has been published already.");
  while (!data.empty()) {
    const ssize_t n = ::write(FHandle, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EInOutError(std::string("Cannot write the new file: ") + std::strerror(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TSeriesFile::SetMode(mode_t mode) noexcept {
  if (FHandle >= 0) ::fchmod(FHandle, mode & 07777);
}

TSeriesResult TSeriesFile::Publish() {
  if (FHandle < 0) return FailedWith(EBADF);
  // The data reaches the disk before any name points at it; on failure the temporary file is
  // removed.
  if (::fsync(FHandle) != 0) {
    const int error = errno;
    Discard();
    return FailedWith(error);
  }
  TSeriesResult result = FTempName.empty()
                             ? LinkIntoSeries(AT_FDCWD, ProcPath(FHandle), AT_SYMLINK_FOLLOW, FFolder, FSeries)
                             : LinkIntoSeries(FFolder, FTempName, 0, FFolder, FSeries);
  Discard();
  return result;
}

TSeriesResult MoveIntoSeries(const std::string& source, const TFileSeries& series) {
  // Looked at before it is opened: opening a device can do something by itself.
  struct stat st {};
  // lstat does not follow links, so a symbolic link as source counts as NotRegular.
  if (::lstat(source.c_str(), &st) != 0) return FailedWith(errno);
  TSeriesResult notRegular;
  notRegular.Outcome = TSeriesOutcome::NotRegular;
  if (!S_ISREG(st.st_mode)) return notRegular;
  const TFd file(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  // O_NOFOLLOW makes a link swapped in after the lstat fail with ELOOP, which is reported as
  // NotRegular.
  if (file.Handle < 0) return errno == ELOOP ? notRegular : FailedWith(errno);
  // What was opened is what gets the name, whatever the source's name stands for meanwhile.
  if (::fstat(file.Handle, &st) != 0) return FailedWith(errno);
  if (!S_ISREG(st.st_mode)) return notRegular;

  const std::string folderName = series.Folder.empty() ? "." : series.Folder;
  const TFd folder(::open(folderName.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Handle < 0) return FailedWith(errno);
  TSeriesResult result = LinkIntoSeries(AT_FDCWD, ProcPath(file.Handle), AT_SYMLINK_FOLLOW, folder.Handle, series);
  if (result.Outcome == TSeriesOutcome::Failed && (errno == EXDEV || errno == EPERM)) {
    // Another file system, or a file the protected-links rule keeps us from linking: a copy.
    try {
      TSeriesFile copy(series);
      // Only the permission bits are carried over, not setuid, setgid or sticky.
      copy.SetMode(st.st_mode & 0777);
      char buffer[65536];
      for (;;) {
        const ssize_t n = ::read(file.Handle, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return FailedWith(errno);
        if (n == 0) break;
        copy.Write(std::string_view(buffer, static_cast<std::size_t>(n)));
      }
      result = copy.Publish();
    } catch (const Exception& e) {
      result = TSeriesResult();
      result.Reason = e.GetMessage();
      return result;
    }
  }
  if (result.Outcome != TSeriesOutcome::Published) return result;
  // The source name is removed only after the new name exists, so the file is never without a
  // name.
  if (::unlink(source.c_str()) != 0) {
    // Kept in one place only: the new name goes again.
    const int error = errno;
    ::unlink(result.FileName.c_str());
    return FailedWith(error);
  }
  return result;
}

}  // namespace ksrtl
