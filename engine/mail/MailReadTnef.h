// Reader for TNEF streams (the content of application/ms-tnef attachments, often winmail.dat): takes out
// the files attached inside with their names, bytes and modification dates. Everything else is skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KSClock.h"
#include "KSException.h"
#include "KSStreams.h"

// A stream that is not TNEF or is damaged.
KS_DECLARE_EXCEPTION(ETnefError, Exception);

// One file taken out of a TNEF stream.
class KS_EXPORT TTnefAttachment {
 public:
  TTnefAttachment();
  virtual ~TTnefAttachment();
  TTnefAttachment(const TTnefAttachment&) = delete;
  TTnefAttachment& operator=(const TTnefAttachment&) = delete;

  // Writes the file's bytes at the stream's position; nothing when there are none.
  virtual void SaveToStream(ksrtl::TStream& stream) const;
  // Creates or empties the file and writes the bytes into it.
  void SaveToFile(const std::string& fileName) const;

  // The name as the sender wrote it (not reduced to a plain file name), or "tnef-tmp.NNN".
  const std::string& GetFileName() const noexcept { return FFileName; }
  void SetFileName(std::string value) { FFileName = std::move(value); }
  const std::string& GetData() const noexcept { return FData; }
  void SetData(std::string value);
  uint32_t GetSize() const noexcept { return static_cast<uint32_t>(FData.size()); }
  // 0 when the stream gives no date.
  ksrtl::TDateTime GetDate() const noexcept { return FDate; }
  void SetDate(ksrtl::TDateTime value) noexcept { FDate = value; }

 private:
  std::string FFileName;
  std::string FData;
  ksrtl::TDateTime FDate = 0;
};

class KS_EXPORT TTnef {
 public:
  TTnef();
  virtual ~TTnef();
  TTnef(const TTnef&) = delete;
  TTnef& operator=(const TTnef&) = delete;

  // Reads from the stream's position to its end. The files of an earlier load are dropped first; on
  // ETnefError the files read before the damage stay in the list.
  virtual void LoadFromStream(ksrtl::TStream& stream);
  void LoadFromFile(const std::string& fileName);
  // The same for a stream already in memory (a decoded attachment), read in place.
  void LoadFromMemory(std::string_view data);

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // EListError outside 0 .. GetCount() - 1.
  TTnefAttachment& GetItems(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TTnefAttachment>> FItems;
};
