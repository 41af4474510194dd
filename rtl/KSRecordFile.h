// A small record file that processes read, change and write back whole under a lock of their own (the
// statistics), rewritten in place through the descriptor it was read from. Renaming a new file over an
// old one makes ext4 write the new file's data out at once; a rewrite in place renames nothing, so
// nothing is flushed, and a file of one block on disk still holds the old bytes or the new ones after a
// power failure. Readers that take the lock never see a rewrite in progress.
// Limits: a rewrite in place never makes the file shorter nor takes a new block on disk (such a text, rare
// for counters, and a file this process may not write but may replace go through the atomic replace of
// KSFiles.h); only a regular file is read or written (a link is followed to one).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

enum class TRecordOutcome : uint8_t {
  Read,    // the file's bytes are in GetText
  Missing  // no file (nor the folder on its way): GetText is empty
};

class KS_EXPORT TRecordFile {
 public:
  TRecordFile() = default;
  ~TRecordFile();
  TRecordFile(const TRecordFile&) = delete;
  TRecordFile& operator=(const TRecordFile&) = delete;

  // Reads the file whole. Raises EFOpenError naming the file when it is no regular file, larger than
  // limit or cannot be opened, EInOutError when it cannot be read.
  TRecordOutcome Read(const std::string& fileName, int64_t limit);
  const std::string& GetText() const noexcept { return FText; }
  // Makes text the file's bytes: in place when the file was read and may be written, text is not shorter
  // and fits in the blocks the file has on disk (so no full disk can stop it half done), else through an
  // atomic replace without a flush (a new file gets newMode less the umask). Raises EInOutError (or
  // EFCreateError from the replace).
  void Write(std::string_view text, mode_t newMode = 0666);

 private:
  void Close() noexcept;

  std::string FFileName;
  std::string FText;
  int FHandle = -1;
  bool FWritable = false;
  int64_t FRoom = 0;
};

}  // namespace ksrtl
