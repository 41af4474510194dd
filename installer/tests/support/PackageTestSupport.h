// Packages assembled byte by byte for the package tests, so that damaged and hostile packages can be
// written that the component itself never writes.
#pragma once

#include <cstdint>
#include <string>

namespace zlptest {

void PutU16(std::string& out, uint16_t v);
void PutU32(std::string& out, uint32_t v);
uint32_t GetU32(const std::string& bytes, size_t at);
void SetU32(std::string& bytes, size_t at, uint32_t v);
std::string Zlib(const std::string& bytes, int level = 9);
// u32 length and zlib stream, as entries, the directory and the extra block store data.
std::string Packed(const std::string& bytes, int level = 9);

struct TRawEntry {
  uint32_t Offset = 10;
  int32_t StoredSize = 0;
  uint8_t Compressed = 0;
  std::string FileName;
  std::string Path = "\\";
  uint32_t Size = 0;
  uint32_t Attributes = 0x80;
  double CreationTime = 45000.5;
  double LastAccessTime = 45000.5;
  double LastWriteTime = 45000.5;
};
std::string EntryRecord(const TRawEntry& e);

// Header, data area, "RGDATA", the directory (given inflated, or packed as it is), trailer with base.
std::string RawPackage(const std::string& data, const std::string& directory, uint32_t base = 0);
std::string RawPackagePacked(const std::string& data, const std::string& packedDirectory, uint32_t base = 0);
// A package of one entry that holds contents raw (Offset 10).
std::string OneEntryPackage(const std::string& fileName, const std::string& path, const std::string& contents);

}  // namespace zlptest
