/*
 * Reads AppleSingle and AppleDouble data and the names they carry. ReadAppleFile checks the magic
 * number, walks the 12-byte entries after the 26-byte header, and passes data-fork and real-name
 * entries to Keep. AppleRealNames turns the kept names into charset readings. AppleDoubleNames
 * finds the header beside a data fork in a multipart/appledouble, reads it and returns its names,
 * giving nothing on damage.
 */
#include "MailReadApple.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint32_t SingleMagic = 0x00051600;
constexpr uint32_t DoubleMagic = 0x00051607;
constexpr uint32_t DataForkId = 1;
constexpr uint32_t RealNameId = 3;
// Magic number, version, filler, entry count.
constexpr std::size_t HeaderSize = 26;
constexpr std::size_t EntrySize = 12;

// Callers must have checked that at + bytes fits in s; for example, the bytes 00 01 give 1.
uint32_t BigEndian(std::string_view s, std::size_t at, std::size_t bytes) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Keeps the first entry of a kind and, when it differs, the last.
void Keep(std::vector<std::string>& kept, std::string_view bytes) {
  // Once two are kept, the newest entry replaces the second. Entries A, B, C keep A and C, while
  // A, A keep only A.
  if (kept.size() == 2) kept.pop_back();
  if (kept.empty() || kept[0] != bytes) kept.emplace_back(bytes);
}

}  // namespace

bool ReadAppleFile(std::string_view Data, TAppleFile& File) {
  File = TAppleFile();
  if (Data.size() < HeaderSize || !IsAppleFileData(Data)) return false;
  File.Double = BigEndian(Data, 0, 4) == DoubleMagic;
  const std::size_t count = BigEndian(Data, 24, 2);
  // Stops at the stated count or at the first entry the data no longer holds, so a count of 65535
  // in short data costs only the entries present.
  for (std::size_t i = 0; i < count && HeaderSize + (i + 1) * EntrySize <= Data.size(); ++i) {
    const std::size_t at = HeaderSize + i * EntrySize;
    const uint32_t id = BigEndian(Data, at, 4);
    const std::size_t offset = BigEndian(Data, at + 4, 4);
    const std::size_t length = BigEndian(Data, at + 8, 4);
    if (offset > Data.size() || (id != DataForkId && id != RealNameId)) continue;
    // An offset equal to the size gives an empty entry, and a length past the end is cut to what
    // remains.
    const std::string_view bytes = Data.substr(offset, std::min(length, Data.size() - offset));
    Keep(id == DataForkId ? File.DataForks : File.RealNames, bytes);
  }
  return true;
}

bool IsAppleFileData(std::string_view Data) noexcept {
  if (Data.size() < 4) return false;
  const uint32_t magic = BigEndian(Data, 0, 4);
  return magic == SingleMagic || magic == DoubleMagic;
}

bool IsAppleFilePart(TMailPart& Part) {
  return Part.SomeContentTypeIs({"application/applefile"}) || IsAppleFileData(Part.DecodedContentStart(4));
}

std::vector<std::string> AppleRealNames(const TAppleFile& File) {
  std::vector<std::string> names;
  for (const std::string& name : File.RealNames)
    for (std::string& reading : CharsetReadings("macintosh", name))
      if (std::find(names.begin(), names.end(), reading) == names.end()) names.push_back(std::move(reading));
  return names;
}

std::vector<std::string> AppleDoubleNames(const TMailPart& Part) {
  // An AppleDouble is sent as two parts, the header and the data fork: only those two name each other, so
  // that each part's names cost the one header beside it, however many parts follow.
  const TMailPart* parent = Part.GetParent();
  if (!parent || parent->GetCount() < 2 || !parent->SomeContentTypeIs({"multipart/appledouble"})) return {};
  TMailPart* pair[2] = {&parent->GetParts(0), &parent->GetParts(1)};
  if (&Part != pair[0] && &Part != pair[1]) return {};
  TMailPart& header = &Part == pair[0] ? *pair[1] : *pair[0];
  TMailPart& self = *(&Part == pair[0] ? pair[0] : pair[1]);
  // The part must not look like applefile itself, but its partner must.
  if (IsAppleFilePart(self) || !IsAppleFilePart(header)) return {};
  TAppleFile file;
  try {
    // A header whose content fails to decode reads as no names.
    if (!ReadAppleFile(header.BinaryContent(), file)) return {};
  } catch (const EMailDecodeError&) {
    return {};
  }
  return AppleRealNames(file);
}
