// New files under the first free name of a numbered series in one folder ("In_00001.mai", "In_00002.mai",
// ...), each published whole and never over an entry that is there. A file is complete before it has a
// name, and taking a name is one link call that fails on an existing entry, so writers in several processes
// each get a name of their own and a crash leaves nothing under a series name.
// Limits: the folder's file system must know hard links; every publication tries the series from its first
// number, one link call per taken name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "KSException.h"

namespace ksrtl {

struct TFileSeries {
  std::string Folder;
  int32_t First = 1;
  int32_t Last = 1;
  // The name (without folder) of one number of the series.
  std::function<std::string(int32_t)> NameOf;
};

enum class TSeriesOutcome : uint8_t {
  Published,
  SeriesFull,  // every name of the series is taken
  NotRegular,  // a move's source is a link, a folder, a device, a FIFO or a socket: it stays where it is
  Failed       // Error holds the system's reason
};

struct TSeriesResult {
  TSeriesOutcome Outcome = TSeriesOutcome::Failed;
  std::string FileName;  // the published file's path
  // Why it failed: the system's text for a failed call.
  std::string Reason;
};

// A new file for the series, without a name until Publish gives it one; discarded unless published.
class KS_EXPORT TSeriesFile {
 public:
  // Raises EFCreateError when no file can be made in the folder. mode is taken less the umask.
  explicit TSeriesFile(TFileSeries series, mode_t mode = 0666);
  ~TSeriesFile();
  TSeriesFile(const TSeriesFile&) = delete;
  TSeriesFile& operator=(const TSeriesFile&) = delete;

  // Raises EInOutError.
  void Write(std::string_view data);
  // These permission bits exactly, the umask aside.
  void SetMode(mode_t mode) noexcept;
  // Flushes the file to disk and links it under the first free name; the object is spent afterwards.
  TSeriesResult Publish();

 private:
  void Discard() noexcept;

  TFileSeries FSeries;
  int FFolder = -1;
  int FHandle = -1;
  // Only where the file system has no unnamed files: the path of the file until it is published.
  std::string FTempName;
};

// Moves the regular file source into the series: where both lie on one file system the file itself gets
// the name, else a complete copy with the source's permission bits, after which the source goes.
KS_EXPORT TSeriesResult MoveIntoSeries(const std::string& source, const TFileSeries& series);

}  // namespace ksrtl
