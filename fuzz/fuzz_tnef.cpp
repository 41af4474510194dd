// Any bytes as a TNEF stream: the reader either takes files out or raises ETnefError, nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "MailReadTnef.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  TTnef tnef;
  try {
    tnef.LoadFromMemory(stream);
  } catch (const ETnefError&) {
  }
  // What was kept must be whole and inside the input.
  uint64_t total = 0;
  for (int32_t i = 0; i < tnef.GetCount(); ++i) {
    const TTnefAttachment& item = tnef.GetItems(i);
    if (item.GetFileName().empty() || item.GetSize() != item.GetData().size()) __builtin_trap();
    total += item.GetSize();
  }
  if (total > size) __builtin_trap();
  return 0;
}
