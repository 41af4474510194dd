// The memory ini reader on any bytes: no crash, every key it lists can be read, and the text it writes
// reads back to the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "KSIniFile.h"
#include "KSText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ksrtl::TMemIniFile ini("");
  ini.SetText(std::string_view(reinterpret_cast<const char*>(data), size));
  ksrtl::TStringList sections, lines;
  ini.ReadSections(sections);
  for (const std::string& section : sections) {
    ini.ReadSectionValues(section, lines);
    for (const std::string& line : lines) {
      const std::size_t eq = line.find('=');
      if (eq != std::string::npos && !ini.ValueExists(section, ksrtl::TrimRight(line.substr(0, eq)))) __builtin_trap();
    }
    ini.ReadInteger(section, "k", 0);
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
