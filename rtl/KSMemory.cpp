#include "KSMemory.h"

#include <charconv>
#include <string>
#include <string_view>

#include "KSFiles.h"

namespace ksrtl {

int64_t AvailablePhysicalMemory() {
  // Read as bytes rather than through a stream, which would bring the C++ run-time's locales into the
  // engine that carries its own run-time, and their start at the first stream.
  std::string meminfo;
  if (!TryReadWholeFile("/proc/meminfo", meminfo)) return 0;
  constexpr std::string_view key = "MemAvailable:";
  for (std::size_t at = 0; at < meminfo.size();) {
    std::size_t end = meminfo.find('\n', at);
    if (end == std::string::npos) end = meminfo.size();
    std::string_view line(meminfo.data() + at, end - at);
    at = end + 1;
    if (line.substr(0, key.size()) != key) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    int64_t kib = 0;
    const auto [next, error] = std::from_chars(line.data(), line.data() + line.size(), kib);
    return error == std::errc() && next != line.data() ? kib * 1024 : 0;
  }
  return 0;
}

}  // namespace ksrtl
