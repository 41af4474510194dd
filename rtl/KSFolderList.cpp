/*
 * Lists the entries of one folder and collects every regular file below a folder. ListFolder reads
 * the folder through a descriptor opened as a directory and takes each entry's kind from the
 * listing, asking for a status only when the listing leaves the kind unknown. ListFilesBelow walks
 * ListFolder's entries depth first: it enters only entries listed as folders, keeps a link only
 * when it names a regular file, and sorts the collected paths once at the end. A folder that
 * cannot be opened or read raises EInOutError.
 */
#include "KSFolderList.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "KSFiles.h"

namespace ksrtl {
namespace {

TEntryKind KindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return TEntryKind::Regular;
  if (S_ISDIR(mode)) return TEntryKind::Directory;
  if (S_ISLNK(mode)) return TEntryKind::Link;
  return TEntryKind::Other;
}

// d_type comes with the listing at no cost; only DT_UNKNOWN needs fstatat, made relative to the
// open folder without following links, so a link is still reported as Link, and a failed status
// gives Other.
TEntryKind KindOf(int folder, const dirent& entry) {
  switch (entry.d_type) {
    case DT_REG:
      return TEntryKind::Regular;
    case DT_DIR:
      return TEntryKind::Directory;
    case DT_LNK:
      return TEntryKind::Link;
    case DT_UNKNOWN:
      break;
    default:
      return TEntryKind::Other;
  }
  // Some file systems leave the kind to a status call.
  struct stat st {};
  if (::fstatat(folder, entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return TEntryKind::Other;
  return KindOfMode(st.st_mode);
}

// A link counts as the file it names, so a folder packed through links to its files keeps them.
bool NamesRegularFile(const std::string& path) {
  TFileStatus named;
  return GetFileStatus(path, named) && named.IsRegular;
}

void AddFilesBelow(const std::string& folder, std::vector<std::string>& files) {
  for (const TFolderEntry& entry : ListFolder(folder)) {
    const std::string path = JoinPath(folder, entry.Name);
    // A folder reached through a link is listed as Link, not Directory, so it is never entered;
    // GetFileStatus follows the link, so a link to a folder is dropped and a link to a regular
    // file is kept.
    if (entry.Kind == TEntryKind::Directory)
      AddFilesBelow(path, files);
    else if (entry.Kind == TEntryKind::Regular || (entry.Kind == TEntryKind::Link && NamesRegularFile(path)))
      files.push_back(path);
  }
}

}  // namespace

std::vector<TFolderEntry> ListFolder(const std::string& folder) {
  // On success fdopendir takes over handle and closedir closes it; when fdopendir fails the handle
  // is still this code's and is closed here.
  const int handle = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* listing = handle >= 0 ? ::fdopendir(handle) : nullptr;
  if (!listing) {
    const int error = errno;
    if (handle >= 0) ::close(handle);
    throw EInOutError("Folder \"" + folder + "\" cannot be read: " + std::strerror(error));
  }
  std::vector<TFolderEntry> entries;
  // readdir returns null both at the end and on an error, so errno is cleared before each call,
  // also after KindOf's fstatat may have set it; a nonzero errno after the loop means the listing
  // stopped on an error.
  errno = 0;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") entries.push_back({name, KindOf(::dirfd(listing), *entry)});
    errno = 0;
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) throw EInOutError("Folder \"" + folder + "\" cannot be read: " + std::strerror(error));
  return entries;
}

std::vector<std::string> ListFilesBelow(const std::string& folder) {
  std::vector<std::string> files;
  AddFilesBelow(folder, files);
  // The result is sorted only after the whole walk, so it does not depend on the order any listing
  // returned.
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace ksrtl
