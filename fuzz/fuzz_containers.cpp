// Any bytes as the containers recipients' programs open: as an AppleSingle or AppleDouble, checked against
// a plain reading of its entry table; as a calendar, whose files are bounded by the text; as an XML file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "MailReadApple.h"
#include "MailReadCalendar.h"
#include "MailReadXml.h"

namespace {

uint32_t BigEndian(std::string_view s, std::size_t at, std::size_t bytes) {
  uint32_t v = 0;
  for (std::size_t i = 0; i < bytes; ++i) v = v << 8 | static_cast<uint8_t>(s[at + i]);
  return v;
}

// Every entry of a kind, in order, each cut at the end of the data: the reader keeps the first and last.
struct TPlain {
  bool Read = false;
  std::vector<std::string> Names, Forks;
};

TPlain PlainReading(std::string_view data) {
  TPlain plain;
  if (data.size() < 26) return plain;
  const uint32_t magic = BigEndian(data, 0, 4);
  if (magic != 0x00051600 && magic != 0x00051607) return plain;
  plain.Read = true;
  const std::size_t count = BigEndian(data, 24, 2);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 26 + 12 * i;
    if (at + 12 > data.size()) break;
    const uint32_t id = BigEndian(data, at, 4);
    const std::size_t offset = BigEndian(data, at + 4, 4), length = BigEndian(data, at + 8, 4);
    if (offset > data.size()) continue;
    const std::string bytes(data.substr(offset, length));
    if (id == 1) plain.Forks.push_back(bytes);
    if (id == 3) plain.Names.push_back(bytes);
  }
  return plain;
}

void CheckKept(const std::vector<std::string>& kept, const std::vector<std::string>& all) {
  if (all.empty()) {
    if (!kept.empty()) __builtin_trap();
    return;
  }
  const bool differ = all.front() != all.back();
  if (kept.size() != (differ ? 2U : 1U) || kept.front() != all.front() || kept.back() != all.back()) __builtin_trap();
}

void CheckApple(std::string_view data) {
  TAppleFile file;
  const TPlain plain = PlainReading(data);
  if (ReadAppleFile(data, file) != plain.Read) __builtin_trap();
  CheckKept(file.RealNames, plain.Names);
  CheckKept(file.DataForks, plain.Forks);
}

// Each file's bytes are decoded from the text, so they never pass three quarters of it; no more than Room.
void CheckCalendar(std::string_view text) {
  constexpr std::size_t Room = 8;
  bool tooMany = false;
  const std::vector<TInnerFile> files = CalendarFiles(text, "", Room, tooMany);
  if (files.size() > Room) __builtin_trap();
  for (const TInnerFile& file : files) {
    if (file.Data.size() > text.size() / 4 * 3 + 3 || file.Kind != "iCalendar") __builtin_trap();
    for (const std::string& name : file.OtherNames)
      if (name == file.Name) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckApple(bytes);
  CheckCalendar(bytes);
  IsScriptableXml(bytes);
  return 0;
}
