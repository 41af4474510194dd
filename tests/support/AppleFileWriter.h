// Writes AppleSingle and AppleDouble files for tests, as a Macintosh writes them: the header, the entry
// table, then each entry's bytes in order.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace appletest {

constexpr uint32_t DataFork = 1;
constexpr uint32_t RealName = 3;
constexpr uint32_t FinderInfo = 9;

inline void PutBigEndian(std::string& out, uint32_t value, int bytes) {
  for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// Entries of id and bytes; Double writes AppleDouble's magic number.
inline std::string AppleFile(const std::vector<std::pair<uint32_t, std::string>>& entries, bool Double = false,
                             uint32_t version = 0x00020000) {
  std::string out;
  PutBigEndian(out, Double ? 0x00051607 : 0x00051600, 4);
  PutBigEndian(out, version, 4);
  out += std::string(16, '\0');
  PutBigEndian(out, static_cast<uint32_t>(entries.size()), 2);
  auto offset = static_cast<uint32_t>(out.size() + 12 * entries.size());
  std::string data;
  for (const auto& [id, bytes] : entries) {
    PutBigEndian(out, id, 4);
    PutBigEndian(out, offset + static_cast<uint32_t>(data.size()), 4);
    PutBigEndian(out, static_cast<uint32_t>(bytes.size()), 4);
    data += bytes;
  }
  return out + data;
}

}  // namespace appletest
