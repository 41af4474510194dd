// Writes files encoded in texts for tests, as the encoders mail programs read write them: standard
// uuencode lines, yEnc data and BinHex 4.0 text. Lines end with LF; callers put other line ends in.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

namespace encodedtest {

// Standard uuencode lines of the bytes, as uuencode writes them.
inline std::string UULines(const std::string& bytes) {
  std::string out;
  for (std::size_t at = 0; at < bytes.size(); at += 45) {
    const std::string chunk = bytes.substr(at, 45);
    std::string line(1, static_cast<char>(0x20 + chunk.size()));
    for (std::size_t i = 0; i < chunk.size(); i += 3) {
      uint32_t v = 0;
      for (std::size_t j = 0; j < 3; ++j) v = v << 8 | (i + j < chunk.size() ? static_cast<uint8_t>(chunk[i + j]) : 0);
      for (int k = 18; k >= 0; k -= 6) {
        const uint32_t c = (v >> k) & 0x3F;
        line += static_cast<char>(c == 0 ? '`' : 0x20 + c);
      }
    }
    out += line + "\n";
  }
  return out;
}

inline std::string YEnc(const std::string& bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto v = static_cast<uint8_t>(static_cast<uint8_t>(c) + 42);
    if (v == 0 || v == '\n' || v == '\r' || v == '=') {
      out += '=';
      out += static_cast<char>(v + 64);
    } else {
      out += static_cast<char>(v);
    }
  }
  return out;
}

// A BinHex 4.0 text of a header naming the file, its data fork and zero CRCs: the data, then its last byte
// Runs times more as runs; the header declares their size unless it is given.
inline std::string BinHex(const std::string& name, const std::string& data, std::size_t runs = 0,
                          uint32_t declared = UINT32_MAX) {
  std::string raw(1, static_cast<char>(name.size()));
  raw += name + std::string(1, '\0') + "APPL????" + std::string(2, '\0');
  const uint64_t size = declared == UINT32_MAX ? data.size() + runs : declared;
  for (int shift = 24; shift >= 0; shift -= 8) raw += static_cast<char>(size >> shift);
  raw += std::string(4, '\0') + std::string(2, '\0');
  std::string rle;
  for (const char c : raw + data) rle += c == '\x90' ? std::string("\x90\x00", 2) : std::string(1, c);
  for (std::size_t left = runs; left > 0;) {
    const std::size_t n = std::min<std::size_t>(left, 254);
    rle += "\x90" + std::string(1, static_cast<char>(n + 1));
    left -= n;
  }
  static const char alphabet[] = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr";
  std::string text = ":";
  uint32_t bits = 0;
  int have = 0;
  for (const char c : rle) {
    bits = bits << 8 | static_cast<uint8_t>(c);
    for (have += 8; have >= 6; have -= 6) text += alphabet[(bits >> (have - 6)) & 0x3F];
  }
  if (have > 0) text += alphabet[(bits << (6 - have)) & 0x3F];
  std::string lines;
  for (std::size_t at = 0; at < text.size(); at += 64) lines += text.substr(at, 64) + "\n";
  return lines + ":\n";
}

}  // namespace encodedtest
