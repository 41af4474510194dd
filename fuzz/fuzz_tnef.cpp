// Any bytes as a TNEF stream: the reader either takes files out or raises ETnefError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "MailReadTnef.h"

namespace {

// Skipping checksums (the filters' reading) may only read more: the strict reading's files come first.
void Check(std::string_view stream) {
  TTnef strict, lenient;
  lenient.SetSkipChecksums(true);
  for (TTnef* tnef : {&strict, &lenient}) {
    try {
      tnef->LoadFromMemory(stream);
    } catch (const ETnefError&) {
    }
    // What was kept must be whole, named and inside the input.
    uint64_t total = 0;
    for (int32_t i = 0; i < tnef->GetCount(); ++i) {
      const TTnefAttachment& item = tnef->GetItems(i);
      if (item.GetFileName().empty() || item.GetSize() != item.GetData().size()) __builtin_trap();
      for (const std::string& name : item.GetNames())
        if (name.empty()) __builtin_trap();
      total += item.GetSize();
    }
    if (total > stream.size()) __builtin_trap();
  }
  if (lenient.GetCount() < strict.GetCount()) __builtin_trap();
  if (!strict.GetChecksumDamaged() && lenient.GetCount() != strict.GetCount()) __builtin_trap();
}

// Mutations rarely keep a checksum right; a copy with every whole attribute's checksum set reaches the
// property blocks and dates behind them.
std::string WithChecksums(std::string s) {
  std::size_t pos = 6;
  while (pos + 9 <= s.size()) {
    const auto byte = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[i])); };
    const uint64_t length = byte(pos + 5) | byte(pos + 6) << 8 | byte(pos + 7) << 16 | byte(pos + 8) << 24;
    if (length > s.size() || pos + 9 + length + 2 > s.size()) break;
    uint16_t sum = 0;
    for (std::size_t i = 0; i < length; ++i) sum = static_cast<uint16_t>(sum + byte(pos + 9 + i));
    s[pos + 9 + length] = static_cast<char>(sum & 0xFF);
    s[pos + 9 + length + 1] = static_cast<char>(sum >> 8);
    pos += 9 + length + 2;
  }
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  Check(stream);
  // Where the checksums were right already, the first run has read that copy.
  const std::string mended = WithChecksums(std::string(stream));
  if (mended != stream) Check(mended);
  return 0;
}
