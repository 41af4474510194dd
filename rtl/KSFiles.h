// Paths, file status and whole-file writes of the platform layer. A file the system rewrites is replaced
// atomically (a new file in the same folder, flushed, renamed over the old one), so a failed write never
// leaves a half-written file behind. Every descriptor opened here is close-on-exec.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"

namespace ksrtl {

inline constexpr char PathDelim = '/';

// ---------------------------------------------------------------------------------------------------
// The path rule: code builds paths with '/'; a stored or literal name is read with '\' as a separator
// as well; a relative one is relative to a base folder, by default the product folder.

// Reads '\' as a separator.
KS_EXPORT std::string StoredPathToLocal(std::string_view name);
KS_EXPORT bool IsAbsolutePath(std::string_view path) noexcept;
// dir + '/' + name with exactly one delimiter between them; an empty dir gives name.
KS_EXPORT std::string JoinPath(std::string_view dir, std::string_view name);
// A stored name resolved against baseDir: an absolute name ("/...") stays, a relative one (also one with a
// leading '\', which stored names use for "inside the product folder") is joined to baseDir. Empty stays empty.
KS_EXPORT std::string ResolvePath(std::string_view name, std::string_view baseDir);
KS_EXPORT std::string ResolveProductPath(std::string_view name);

// The program file of this process (/proc/self/exe, links resolved); empty when it cannot be read.
KS_EXPORT std::string GetProgramFileName();
// The parameters the process was started with, as the kernel holds them (parameter 0 as given).
KS_EXPORT std::vector<std::string> GetProcessParameters();
// The product folder: the program file's folder, with a trailing '/'.
KS_EXPORT std::string GetProductDir();

// ---------------------------------------------------------------------------------------------------
// File name helpers; they split at '/' only.

KS_EXPORT std::string ExtractFileName(std::string_view path);
// Folder part with its trailing '/'; empty when there is none.
KS_EXPORT std::string ExtractFilePath(std::string_view path);
// Folder part without the trailing '/' (but "/" for a file in the root).
KS_EXPORT std::string ExtractFileDir(std::string_view path);
// ".ext" from the last '.' of the name part; empty when it has none.
KS_EXPORT std::string ExtractFileExt(std::string_view path);
// Replaces the extension of the name part, or appends ext when there is none.
KS_EXPORT std::string ChangeFileExt(std::string_view path, std::string_view ext);
KS_EXPORT std::string IncludeTrailingPathDelimiter(std::string_view path);
KS_EXPORT std::string ExcludeTrailingPathDelimiter(std::string_view path);
// The process's current folder; empty when it cannot be read (removed, or too long).
KS_EXPORT std::string GetCurrentDir();
// path made absolute against the current folder and normalised by its text alone (no link is read): repeated
// '/' and "." parts go, a name followed by ".." goes with it, ".." at the root goes; a path that ends in '/',
// "." or ".." keeps a trailing '/' (so "/a/b/.." is "/a/"). Empty stays empty. Raises EInOutError for a
// relative path when the current folder cannot be read.
KS_EXPORT std::string AbsolutePath(std::string_view path);

// ---------------------------------------------------------------------------------------------------
// Status and attributes. Links are followed.

struct TFileStatus {
  int64_t Size = 0;
  timespec ModTime{};
  // When the entry itself last changed (its bytes, name or mode): a file written in place changes it too.
  timespec ChangeTime{};
  mode_t Mode = 0;
  bool IsDirectory = false;
  bool IsRegular = false;
  uint64_t Device = 0;
  uint64_t Inode = 0;
  // Where the file system keeps it: when the file was made. An inode number is given again to a file made
  // after the old one was removed; its birth time tells them apart.
  bool HasBirthTime = false;
  timespec BirthTime{};
};

KS_EXPORT bool GetFileStatus(const std::string& path, TFileStatus& status) noexcept;
// The status of an open file.
KS_EXPORT bool GetFileStatusOf(int handle, TFileStatus& status) noexcept;
// The same file: device, inode and, where both statuses have one, birth time.
KS_EXPORT bool IsSameFile(const TFileStatus& a, const TFileStatus& b) noexcept;
// The same file, neither written nor changed since (size, modification and change time).
KS_EXPORT bool IsSameUnchangedFile(const TFileStatus& a, const TFileStatus& b) noexcept;
// Milliseconds since the status of the file last changed (a write, a rename, a new mode), by the system
// clock; 0 for a change that lies ahead of it.
KS_EXPORT int64_t MillisecondsSinceChange(const TFileStatus& status) noexcept;
enum class TPathState : uint8_t { Exists, Missing, Unknown };
// Whether anything stands at path; Unknown when the system cannot tell (no access to a folder on the way).
KS_EXPORT TPathState GetPathState(const std::string& path) noexcept;
// An entry that exists and is not a folder.
KS_EXPORT bool FileExists(const std::string& path) noexcept;
KS_EXPORT bool DirectoryExists(const std::string& path) noexcept;
// Creates every missing level; true when the folder exists afterwards.
KS_EXPORT bool ForceDirectories(const std::string& path, mode_t mode = 0777) noexcept;
// Creates the folder itself, not the folders above it; true when it exists afterwards.
KS_EXPORT bool CreateDir(const std::string& path, mode_t mode = 0777) noexcept;
// Removes the folder when it is empty; false when it is not, or is not there.
KS_EXPORT bool RemoveEmptyDir(const std::string& path) noexcept;
// Size in bytes; -1 when there is no such entry.
KS_EXPORT int64_t FileSize(const std::string& path) noexcept;
KS_EXPORT bool GetFileModTime(const std::string& path, timespec& time) noexcept;
KS_EXPORT bool SetFileModTime(const std::string& path, const timespec& time) noexcept;
// Whether someone other than this user (and root) could change the entry: it lets its group or everyone
// write, or it belongs to another user. Links are followed; a missing entry answers true.
KS_EXPORT bool WritableByOthers(const std::string& path) noexcept;
// Read-only means that no write bit is set.
KS_EXPORT bool FileIsReadOnly(const std::string& path) noexcept;
// Clears every write bit, or gives the owner the write bit back.
KS_EXPORT bool FileSetReadOnly(const std::string& path, bool readOnly) noexcept;
KS_EXPORT bool DeleteFile(const std::string& path) noexcept;
// rename(2): replaces an existing target atomically.
KS_EXPORT bool RenameFile(const std::string& oldName, const std::string& newName) noexcept;

// ---------------------------------------------------------------------------------------------------
// Whole files.

// Every whole-file read goes through the regular-file open of KSReadFile.h: a FIFO, device or folder in
// the file's place (a link to one included) never blocks and is never read; it is refused like a file that
// cannot be opened. limit is the file's natural size limit, if it has one: a larger file is refused too.

inline constexpr int64_t NoSizeLimit = INT64_MAX;
// Raises EFOpenError naming the file when it cannot be opened, is no regular file or is larger than limit,
// EInOutError when it cannot be read.
KS_EXPORT std::string ReadWholeFile(const std::string& fileName, int64_t limit = NoSizeLimit);
KS_EXPORT bool TryReadWholeFile(const std::string& fileName, std::string& content) noexcept;
// The same, but a missing file (or a missing folder on its way) is no error: false, content empty.
KS_EXPORT bool ReadWholeFileIfExists(const std::string& fileName, std::string& content, int64_t limit = NoSizeLimit);
// The same, with the status of the file as it was opened.
KS_EXPORT bool ReadWholeFileIfExists(const std::string& fileName, std::string& content, int64_t limit,
                                     TFileStatus& status);

// A replacement of one file: written to a new file in the target's folder and renamed over the target at
// Commit. Until then, and whenever anything fails, the target stays as it was and the new file is removed.
// A replaced file keeps its mode (and, where allowed, its owner); a new one gets newMode less the umask.
// A crash leaves nothing the next writer of the folder does not remove: the new file has no name until it
// is complete where the file system allows (O_TMPFILE), and a named one says whose it is (see below).
// What the target of a replacement must still be just before the rename.
enum class TTargetRule : uint8_t {
  Any,
  Missing,    // no entry at all
  SameFile,   // the file of Status (IsSameFile)
  Unchanged,  // the file of Status, neither written nor changed since (IsSameUnchangedFile)
};
struct TExpectedTarget {
  TTargetRule Rule = TTargetRule::Any;
  TFileStatus Status;
};
enum class TCommitOutcome : uint8_t {
  Replaced,
  TargetChanged  // the target was not as expected: nothing was renamed, the new file is gone
};

class KS_EXPORT TAtomicFile {
 public:
  // followLinks: a target that is a symbolic link has the file it names replaced, not the link.
  // Raises EFCreateError when the new file cannot be created.
  explicit TAtomicFile(const std::string& fileName, mode_t newMode = 0666, bool followLinks = true);
  ~TAtomicFile();
  TAtomicFile(const TAtomicFile&) = delete;
  TAtomicFile& operator=(const TAtomicFile&) = delete;

  // Raises EInOutError.
  void Write(std::string_view data);
  // Gives the file this mode (and modification time) in place of the old file's.
  void SetMode(mode_t mode) noexcept;
  void SetModTime(const timespec& time) noexcept;
  // Off for a file whose loss in a power failure costs nothing: Commit then only swaps the names of the
  // new file and the old (then removed), which still lets every reader see the old file or the new one
  // whole, and which ext4 does not answer with writing the new data out at once.
  void SetFlushToDisk(bool flush) noexcept { FFlush = flush; }
  // Flushes to disk and renames over the target; raises EInOutError, the target untouched.
  void Commit();
  // The same, only while the target is still as expected, looked at just before the rename.
  TCommitOutcome CommitIf(const TExpectedTarget& expected);
  // The path that Commit replaces.
  const std::string& GetFileName() const noexcept { return FTarget; }

 private:
  void Discard() noexcept;
  bool TargetAsExpected(const TExpectedTarget& expected) const noexcept;
  bool ExchangeWithTarget() noexcept;
  [[noreturn]] void Fail(const char* what, int error);

  std::string FTarget;
  std::string FDir;
  // Empty while the new file has no name.
  std::string FTempName;
  int FHandle = -1;
  bool FHasMode = false;
  mode_t FMode = 0;
  bool FHasTime = false;
  timespec FTime{};
  bool FFlush = true;
};

// Removes from the folder the temporary files of replacements whose writer is gone: named
// ".<name>.~<boot id>.<pid>.<start time>.<random>.tmp", from another boot or of no living process, and
// not locked. Nothing is reported. A TAtomicFile does it for its folder first unless the folder was swept
// since the last ForgetSweptFolders (a check forgets them when it starts).
KS_EXPORT void RemoveStaleTempFiles(const std::string& dir) noexcept;
KS_EXPORT void ForgetSweptFolders() noexcept;
// A new file in dir that nobody sees until it is given a name of its own: unnamed where the file system
// allows (tempName empty; link it through /proc/self/fd), else under a temporary name of the form above
// (tempName, its path), locked while this process lives. The folder's stale temporary files go first, as
// for TAtomicFile.
// -1 with errno set when no file can be made.
KS_EXPORT int CreateHiddenFile(const std::string& dir, const std::string& base, mode_t mode,
                               std::string& tempName) noexcept;
// The same for a folder held open (dirHandle): tempName is then relative to it. RemoveStaleTempFilesAt sweeps
// that folder; NameHiddenFileAt gives an unnamed file a temporary name there (0, or errno).
KS_EXPORT void RemoveStaleTempFilesAt(int dirHandle) noexcept;
KS_EXPORT int CreateHiddenFileAt(int dirHandle, const std::string& base, mode_t mode, std::string& tempName) noexcept;
KS_EXPORT int NameHiddenFileAt(int handle, int dirHandle, const std::string& base, std::string& tempName) noexcept;

// Replaces the file with data atomically, whatever it holds now; raises EFCreateError or EInOutError, the old
// file untouched. flushToDisk as TAtomicFile::SetFlushToDisk.
KS_EXPORT void ReplaceWholeFile(const std::string& fileName, std::string_view data, mode_t newMode = 0666,
                                bool flushToDisk = true);
// The same, except that a file that already holds exactly data is left as it is (bytes and time), so a rewrite that
// changes nothing costs no flush and cannot undo a change another process made meanwhile. flushToDisk as
// TAtomicFile::SetFlushToDisk.
KS_EXPORT void WriteWholeFile(const std::string& fileName, std::string_view data, mode_t newMode = 0666,
                              bool flushToDisk = true);
KS_EXPORT bool TryWriteWholeFile(const std::string& fileName, std::string_view data, mode_t newMode = 0666,
                                 bool flushToDisk = true) noexcept;

// Copies source over target atomically, keeping the source's mode and modification time. An existing
// target (a link there included) is replaced only once the copy is complete.
KS_EXPORT bool CopyFileReplacing(const std::string& source, const std::string& target) noexcept;
// Renames source over target; across file systems copies (as above) and then deletes the source.
// The old target stays until the new file is complete, so a failed move loses nothing.
KS_EXPORT bool MoveFileReplacing(const std::string& source, const std::string& target) noexcept;

// ---------------------------------------------------------------------------------------------------
// Private folders. Each is created mode 0700 when missing and checked on each call: a folder (not a link)
// owned by this user with no access for others. A wrong mode on the temporary folder is corrected; the
// runtime folder, where peers meet, is then refused. Both raise EInOutError when the folder cannot be
// created, belongs to someone else or is refused. Results end in '/'.

// $TMPDIR when it is an absolute path, else /tmp; with a trailing '/'. Shared with other users.
KS_EXPORT std::string GetSystemTempDir();
// The folder for the system's own temporary files: <temp>/VarnoKestrane-<uid>/.
KS_EXPORT std::string GetPrivateTempDir();
// The folder of named objects (locks, shared blocks, sockets): $XDG_RUNTIME_DIR/varnotool/ when
// XDG_RUNTIME_DIR names a folder of this user, else <temp>/varnotool-<uid>/.
KS_EXPORT std::string GetPrivateRuntimeDir();
// Creates or checks one private folder (a wrong mode corrected); returns it with a trailing '/'.
KS_EXPORT std::string OpenPrivateDir(const std::string& path);

// The runtime folder held open after its checks, so that names inside it are reached through the folder
// that was checked, whatever happens to its path meanwhile. Raises EInOutError as GetPrivateRuntimeDir.
class KS_EXPORT TRuntimeDir {
 public:
  TRuntimeDir();
  ~TRuntimeDir();
  TRuntimeDir(const TRuntimeDir&) = delete;
  TRuntimeDir& operator=(const TRuntimeDir&) = delete;

  // For the *at calls.
  int GetHandle() const noexcept { return FHandle; }
  // With a trailing '/'.
  const std::string& GetPath() const noexcept { return FPath; }
  // A path to the entry through the open folder (short, whatever the folder's own path).
  std::string GetEntryPath(const std::string& name) const;

 private:
  std::string FPath;
  int FHandle = -1;
};

// A name that stays inside its folder: not empty, ".", "..", longer than 255 bytes, nor holding '/' or NUL.
KS_EXPORT bool IsPlainFileName(std::string_view name) noexcept;

// The folder of shared run-time files, in place of the Windows system folder: KS_SYSTEM_DIR when it is
// an absolute path, else /usr/local/lib; without a trailing '/'.
inline constexpr const char* SystemDirVariable = "KS_SYSTEM_DIR";
KS_EXPORT std::string GetSystemDir();

}  // namespace ksrtl
