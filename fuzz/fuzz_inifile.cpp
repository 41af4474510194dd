// The memory ini reader on any bytes: no crash, every key it lists reads the value of its first line
// (looked up through the indexes, checked against the lines), whether the text holds the bytes read is
// known without building it, and the text it writes reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSIniFile.h"
#include "KSText.h"

namespace {

// The value of the first line of lines whose key is key, looked for line by line.
std::string FirstValue(const ksrtl::TStringList& lines, const std::string& key) {
  for (const std::string& line : lines) {
    const std::size_t eq = line.find('=');
    if (eq != std::string::npos && ksrtl::AnsiSameText(ksrtl::TrimRight(line.substr(0, eq)), key))
      return ksrtl::Trim(line.substr(eq + 1));
  }
  return "\x01none";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  ksrtl::TMemIniFile ini("", bytes);
  if (ini.HoldsFileText() != (ini.GetText() == bytes)) __builtin_trap();
  ksrtl::TStringList sections, lines;
  ini.ReadSections(sections);
  for (const std::string& section : sections) {
    ini.ReadSectionValues(section, lines);
    for (const std::string& line : lines) {
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const std::string key = ksrtl::TrimRight(line.substr(0, eq));
      if (!ini.ValueExists(section, key) || ini.ReadString(section, ksrtl::AnsiUpperCase(key), "\x01none") !=
                                                FirstValue(lines, ksrtl::AnsiUpperCase(key)))
        __builtin_trap();
    }
    ini.ReadInteger(section, "k", 0);
  }
  // A change is known to be one, and writing back the same value is none.
  if (sections.GetCount()) {
    const std::string first = sections.GetStrings(0);
    ini.ReadSectionValues(first, lines);
    if (lines.GetCount()) {
      const std::string& line = lines.GetStrings(0);
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos && eq > 0 && ksrtl::TrimRight(line.substr(0, eq)) == line.substr(0, eq)) {
        const std::string key = line.substr(0, eq);
        ini.WriteString(first, key, ini.ReadString(first, key, ""));
        if (ini.HoldsFileText() != (ini.GetText() == bytes)) __builtin_trap();
      }
    }
    if (!ini.ValueExists(first, "fuzz-new")) {
      ini.WriteString(first, "fuzz-new", "v");
      if (ini.HoldsFileText() || ini.ReadString(first, "FUZZ-new", "") != "v") __builtin_trap();
      ini.DeleteKey(first, "FUZZ-NEW");
      if (ini.ValueExists(first, "fuzz-new")) __builtin_trap();
    }
  }
  const std::string text = ini.GetText();
  ksrtl::TMemIniFile again("");
  again.SetText(text);
  if (again.GetText() != text) __builtin_trap();
  if (!sections.GetCount()) return 0;
  // A write keeps the text stable too.
  again.WriteString(sections.GetStrings(0), "fuzz", "v");
  const std::string written = again.GetText();
  again.SetText(written);
  if (again.GetText() != written || again.ReadString(sections.GetStrings(0), "FUZZ", "") != "v") __builtin_trap();
  return 0;
}
