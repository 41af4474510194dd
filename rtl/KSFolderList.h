// The entries of one folder, each with its kind as the entry itself is: a link is a link, never what it
// names. "." and ".." are left out; the order is the listing's own, which no file system fixes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KSException.h"

namespace ksrtl {

enum class TEntryKind : uint8_t { Regular, Directory, Link, Other };

struct TFolderEntry {
  std::string Name;
  TEntryKind Kind = TEntryKind::Other;
};

// Raises EInOutError with the system's reason when the folder cannot be read.
KS_EXPORT std::vector<TFolderEntry> ListFolder(const std::string& folder);

// Every regular file in folder and the folders below it, as the folder's path joined with the names on the
// way, sorted bytewise. A folder is entered where it stands, never through a link; a link that names a
// regular file counts as one. Raises EInOutError when a folder on the way cannot be read.
KS_EXPORT std::vector<std::string> ListFilesBelow(const std::string& folder);

}  // namespace ksrtl
