/*
 * Writes the package format by hand, so tests can craft packages, hostile ones included, without
 * ZLPack. All numbers are little-endian. Packed gives a length-prefixed zlib stream, and
 * EntryRecord gives one directory record. RawPackagePacked lays out the header, data, directory
 * marker, directory and trailer, and OneEntryPackage fills that layout with a single-entry
 * directory.
 */
#include "PackageTestSupport.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace zlptest {

void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void PutU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The unsigned char cast stops sign extension of bytes above 0x7F. at throws when fewer than 4
// bytes follow the offset at.
uint32_t GetU32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= uint32_t{static_cast<unsigned char>(bytes.at(at + i))} << (8 * i);
  return v;
}

void SetU32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Zlib(const std::string& bytes, int level) {
  // compressBound is zlib's worst case. compress2 lowers size to the bytes it actually wrote, and
  // the string is cut to that size.
  uLongf size = compressBound(bytes.size());
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size(),
                level) != Z_OK)
    throw std::runtime_error("compress2");
  out.resize(size);
  return out;
}

std::string Packed(const std::string& bytes, int level) {
  std::string out;
  // The uncompressed length comes before the zlib stream.
  PutU32(out, static_cast<uint32_t>(bytes.size()));
  return out + Zlib(bytes, level);
}

std::string EntryRecord(const TRawEntry& e) {
  std::string r;
  PutU32(r, e.Offset);
  PutU32(r, static_cast<uint32_t>(e.StoredSize));
  r.push_back(static_cast<char>(e.Compressed));
  // Name and path lengths are cut to 16 bits.
  PutU16(r, static_cast<uint16_t>(e.FileName.size()));
  r += e.FileName;
  PutU16(r, static_cast<uint16_t>(e.Path.size()));
  r += e.Path;
  PutU32(r, e.Size);
  PutU32(r, e.Attributes);
  // Each time is stored as the 8 bytes of its double, low byte first. memcpy gives those bits
  // without breaking aliasing rules.
  for (double t : {e.CreationTime, e.LastAccessTime, e.LastWriteTime}) {
    uint64_t bits = 0;
    std::memcpy(&bits, &t, 8);
    for (int i = 0; i < 8; ++i) r.push_back(static_cast<char>((bits >> (8 * i)) & 0xFF));
  }
  return r;
}

std::string RawPackagePacked(const std::string& data, const std::string& packedDirectory, uint32_t base) {
  std::string p;
  // The first u32 counts itself, the 6-byte "ZLP1.0" and the data. For example, 5 data bytes give
  // 15, which is the offset of the marker.
  PutU32(p, static_cast<uint32_t>(10 + data.size()));
  p += "ZLP1.0";
  p += data;
  // The explicit length of 7 keeps the terminating NUL in the marker.
  p += std::string("RGDATA\0", 7);
  p += packedDirectory;
  PutU32(p, base);
  // The last u32 covers the directory plus the 4-byte base before it. A reader therefore finds the
  // base 8 bytes from the end.
  PutU32(p, static_cast<uint32_t>(packedDirectory.size() + 4));
  return p;
}

std::string RawPackage(const std::string& data, const std::string& directory, uint32_t base) {
  return RawPackagePacked(data, Packed(directory), base);
}

std::string OneEntryPackage(const std::string& fileName, const std::string& path, const std::string& contents) {
  TRawEntry e;
  e.FileName = fileName;
  e.Path = path;
  e.StoredSize = static_cast<int32_t>(contents.size());
  e.Size = static_cast<uint32_t>(contents.size());
  std::string dir;
  // The directory is an entry count of 1, then the record, then a 0 word.
  PutU32(dir, 1);
  dir += EntryRecord(e);
  PutU32(dir, 0);
  return RawPackage(contents, dir);
}

}  // namespace zlptest
