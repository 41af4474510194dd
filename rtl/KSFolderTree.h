// Writing below a folder where names come from outside input (a package's entries): the folders are opened
// one name at a time and never through a symbolic link, so neither a name nor a link planted on the way
// leads out; a new file is made inside the folder held open and nobody sees it until it is complete.
// Limits: one plain name per step (IsPlainFileName); failures carry the system's reason (errno).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "KSException.h"
#include "KSStopCleanup.h"

namespace ksrtl {

enum class TFolderOutcome : uint8_t {
  Opened,
  Link,       // a symbolic link stands at the name
  NotFolder,  // something other than a folder stands there
  Failed      // Error() holds the system's reason
};

enum class TTreeEntry : uint8_t { Missing, Regular, Folder, Link, Other, Failed };

// One folder held open. Descend moves it one level down, so a walk keeps one descriptor.
class KS_EXPORT TFolderTree {
 public:
  TFolderTree() = default;
  ~TFolderTree();
  TFolderTree(TFolderTree&& other) noexcept;
  TFolderTree& operator=(TFolderTree&& other) noexcept;
  TFolderTree(const TFolderTree&) = delete;
  TFolderTree& operator=(const TFolderTree&) = delete;

  // The folder the walk starts from is the caller's: links on its path are followed, and its missing
  // levels are created (mode 0777 less the umask) when create is set.
  TFolderOutcome OpenRoot(const std::string& path, bool create);
  // The folder name inside this one, created when missing and create is set; never through a link. On
  // anything but Opened this stays where it was.
  TFolderOutcome Descend(const std::string& name, bool create);

  // What stands at name, links not followed.
  TTreeEntry Entry(const std::string& name) const noexcept;
  // Renames within this folder, replacing what stands at newName; false with Error() set.
  bool Rename(const std::string& oldName, const std::string& newName) noexcept;
  bool Remove(const std::string& name) noexcept;
  // Removes the new files of writers that are gone (the atomic replace's rule, KSFiles.h).
  void RemoveStaleFiles() const noexcept;

  bool IsOpen() const noexcept { return FHandle >= 0; }
  int Handle() const noexcept { return FHandle; }
  // The path as walked ("<root>/a/b"), for messages.
  const std::string& Path() const noexcept { return FPath; }
  int Error() const noexcept { return FError; }

 private:
  int FHandle = -1;
  std::string FPath;
  mutable int FError = 0;
};

// A new file in an open folder that gets its name only at Commit, replacing what stands there: unnamed
// while it is written where the file system allows, else under a hidden name that tells a later writer
// whose it is. Such a name is removed when the program stops by a signal (RemoveFilesOnStop) or the file
// is discarded; the destructor discards an uncommitted file.
class KS_EXPORT TTreeFile {
 public:
  TTreeFile() = default;
  ~TTreeFile() { Discard(); }
  TTreeFile(const TTreeFile&) = delete;
  TTreeFile& operator=(const TTreeFile&) = delete;

  // The new file for name in folder, with mode less the umask; the folder's stale files go first.
  bool Create(const TFolderTree& folder, const std::string& name, mode_t mode) noexcept;
  int Handle() const noexcept { return FHandle; }
  int Error() const noexcept { return FError; }

  // Last access and last write; a time not given is left as it is.
  bool SetTimes(const std::optional<timespec>& access, const std::optional<timespec>& modification) noexcept;
  // Read-only: every write bit cleared.
  bool ClearWriteBits() noexcept;
  // Flushed to disk.
  bool Sync() noexcept;
  // Closed and renamed over the name given to Create.
  bool Commit() noexcept;
  void Discard() noexcept;

 private:
  bool Fail(int error) noexcept;

  int FHandle = -1;
  int FFolder = -1;  // a copy of the folder's descriptor, so the folder may go first
  std::string FName;
  std::string FTempName;  // empty while the file has no name
  TStopFile FStopFile;
  int FError = 0;
};

}  // namespace ksrtl
