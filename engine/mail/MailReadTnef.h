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
class TTnefAttachment {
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
  // Every name the stream gives the file, for judging it as mail programs show it: its title, its long
  // and short file names and its display name, each as written and, where it differs, in UTF-8 (an 8-bit
  // name from Windows-1252, a Unicode one from UTF-16); no repeats.
  const std::vector<std::string>& GetNames() const noexcept { return FNames; }
  void AddName(std::string value);
  const std::string& GetData() const noexcept { return FData; }
  void SetData(std::string value);
  uint32_t GetSize() const noexcept { return static_cast<uint32_t>(FData.size()); }
  // 0 when the stream gives no date.
  ksrtl::TDateTime GetDate() const noexcept { return FDate; }
  void SetDate(ksrtl::TDateTime value) noexcept { FDate = value; }

 private:
  std::string FFileName;
  std::vector<std::string> FNames;
  std::string FData;
  ksrtl::TDateTime FDate = 0;
};

class TTnef {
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
  // A wrong checksum ends the reading with ETnefError, as the tnef program has it; with SkipChecksums it
  // is only noted (GetChecksumDamaged) and the files behind it are read too, as readers that skip
  // checksums show them.
  void SetSkipChecksums(bool value) noexcept { FSkipChecksums = value; }
  bool GetChecksumDamaged() const noexcept { return FChecksumDamaged; }

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // EListError outside 0 .. GetCount() - 1.
  TTnefAttachment& GetItems(int32_t index) const;

 private:
  std::vector<std::unique_ptr<TTnefAttachment>> FItems;
  bool FSkipChecksums = false;
  bool FChecksumDamaged = false;
};
