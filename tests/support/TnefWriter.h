// Builds TNEF streams for tests: attributes with correct checksums unless a test asks for damage, and
// MAPI property blocks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tneftest {

// Attribute types (the high word of an attribute tag).
constexpr uint16_t AtpString = 0x0001;
constexpr uint16_t AtpDate = 0x0003;
constexpr uint16_t AtpByte = 0x0006;
constexpr uint16_t AtpWord = 0x0007;
constexpr uint16_t AtpDword = 0x0008;

inline void PutU16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

inline void PutU32(std::string& out, uint32_t v) {
  PutU16(out, v & 0xFFFF);
  PutU16(out, v >> 16);
}

// Little-endian numbers as bytes, for hand-made values.
inline std::string U32(uint32_t v) {
  std::string out;
  PutU32(out, v);
  return out;
}

inline uint16_t Checksum(std::string_view data) {
  uint16_t sum = 0;
  for (const char c : data) sum = static_cast<uint16_t>(sum + static_cast<uint8_t>(c));
  return sum;
}

// Text as UTF-16LE with its terminating zero.
inline std::string Utf16(std::u16string_view text) {
  std::string out;
  for (const char16_t c : text) PutU16(out, c);
  PutU16(out, 0);
  return out;
}

class TPropertyBlock {
 public:
  // A fixed-size value of the given byte count (already padded as the format stores it).
  TPropertyBlock& Fixed(uint16_t type, uint16_t id, std::string_view value) {
    Tag(type, id);
    FBody += value;
    return *this;
  }
  // A counted value (PT_STRING8, PT_UNICODE, PT_BINARY): one value, padded to 4.
  TPropertyBlock& Counted(uint16_t type, uint16_t id, std::string_view value) {
    Tag(type, id);
    PutU32(FBody, 1);
    Value(value);
    return *this;
  }
  // Raw bytes after the tag, for values and damage of a test's own making.
  TPropertyBlock& Raw(uint16_t type, uint16_t id, std::string_view bytes) {
    Tag(type, id);
    FBody += bytes;
    return *this;
  }
  void Value(std::string_view value) {
    PutU32(FBody, static_cast<uint32_t>(value.size()));
    FBody += value;
    FBody.append((4 - value.size() % 4) % 4, '\0');
  }
  // The block with its property count (the true one unless a test gives another).
  std::string Str() const { return Str(FCount); }
  std::string Str(uint32_t count) const {
    std::string out;
    PutU32(out, count);
    return out + FBody;
  }

 private:
  void Tag(uint16_t type, uint16_t id) {
    PutU16(FBody, type);
    PutU16(FBody, id);
    ++FCount;
  }
  std::string FBody;
  uint32_t FCount = 0;
};

class TTnefWriter {
 public:
  TTnefWriter() {
    PutU32(FOut, 0x223E9F78);
    PutU16(FOut, 0x0001);
  }

  TTnefWriter& Attribute(uint8_t level, uint16_t id, uint16_t type, std::string_view data) {
    return Raw(level, id, type, static_cast<uint32_t>(data.size()), data, Checksum(data));
  }
  TTnefWriter& Raw(uint8_t level, uint16_t id, uint16_t type, uint32_t length, std::string_view data,
                   uint16_t checksum) {
    FOut += static_cast<char>(level);
    PutU16(FOut, id);
    PutU16(FOut, type);
    PutU32(FOut, length);
    FOut += data;
    PutU16(FOut, checksum);
    return *this;
  }

  // The message attributes every real stream opens with.
  TTnefWriter& MessageHeader() {
    std::string version, codepage;
    PutU32(version, 0x00010000);
    PutU32(codepage, 1252);
    PutU32(codepage, 0);
    Attribute(1, 0x9006, AtpDword, version);
    Attribute(1, 0x9007, AtpByte, codepage);
    return Attribute(1, 0x8008, AtpWord, std::string("IPM.Microsoft Mail.Note\0", 24));
  }
  TTnefWriter& Renddata() {
    std::string rend;
    PutU16(rend, 1);           // file attachment
    PutU32(rend, 0xFFFFFFFF);  // position
    PutU16(rend, 0);
    PutU16(rend, 0);
    PutU32(rend, 1);
    return Attribute(2, 0x9002, AtpByte, rend);
  }
  TTnefWriter& Title(std::string_view name) { return Attribute(2, 0x8010, AtpString, std::string(name) + '\0'); }
  TTnefWriter& Data(std::string_view bytes) { return Attribute(2, 0x800F, AtpByte, bytes); }
  TTnefWriter& ModifyDate(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                          uint16_t second) {
    std::string date;
    for (const uint16_t v : {year, month, day, hour, minute, second, uint16_t{1}}) PutU16(date, v);
    return Attribute(2, 0x8013, AtpDate, date);
  }
  TTnefWriter& Properties(const std::string& block) { return Attribute(2, 0x9005, AtpByte, block); }

  // One plain file: renddata, title, data.
  TTnefWriter& File(std::string_view name, std::string_view bytes) { return Renddata().Title(name).Data(bytes); }

  const std::string& Str() const { return FOut; }

 private:
  std::string FOut;
};

}  // namespace tneftest
