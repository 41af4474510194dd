// The project's own stand-in for the host server's configuration library: single values of an ini file
// by section and key, without regard to case; every other line stays as it stands. It exports the three
// methods under fixed plain aliases, because ELF cannot carry the host's decorated names. The object each
// method is called on is one cell holding the address of the ini file's path.
//
// Built with KS_RECORDING_LIBRARY, it also appends each call to "calls.log" beside itself (for tests);
// with KS_WITHOUT_GET it lacks the read method.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "KSDynLib.h"
#include "KSFiles.h"
#include "KSStringList.h"
#include "KSText.h"

#define KS_HOST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace ksrtl;

struct TIniLines {
  std::vector<std::string> Lines;
  std::ptrdiff_t SectionStart = -1;  // the header line
  std::ptrdiff_t SectionEnd = -1;    // one past the section's last line
  std::ptrdiff_t KeyLine = -1;
};

std::string_view SectionName(std::string_view line) {
  const std::string trimmed = Trim(line);
  if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']') return {};
  return line.substr(line.find('[') + 1, trimmed.size() - 2);
}

bool IsSection(const std::string& line) { return !SectionName(line).empty() || Trim(line) == "[]"; }

std::string KeyOf(const std::string& line) {
  const std::size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : Trim(std::string_view(line).substr(0, eq));
}

// Reads the file and finds the section and key; a file that cannot be read has no lines.
TIniLines Locate(const char* iniPath, std::string_view section, std::string_view key) {
  TIniLines ini;
  std::string text;
  if (TryReadWholeFile(iniPath, text)) {
    TStringList lines;
    lines.SetText(text);
    ini.Lines.assign(lines.begin(), lines.end());
  }
  const auto count = static_cast<std::ptrdiff_t>(ini.Lines.size());
  for (std::ptrdiff_t i = 0; i < count && ini.SectionStart < 0; ++i)
    if (IsSection(ini.Lines[i]) && AnsiSameText(Trim(SectionName(ini.Lines[i])), Trim(section))) ini.SectionStart = i;
  if (ini.SectionStart < 0) return ini;
  ini.SectionEnd = ini.SectionStart + 1;
  while (ini.SectionEnd < count && !IsSection(ini.Lines[ini.SectionEnd])) ++ini.SectionEnd;
  for (std::ptrdiff_t i = ini.SectionStart + 1; i < ini.SectionEnd && ini.KeyLine < 0; ++i)
    if (!KeyOf(ini.Lines[i]).empty() && AnsiSameText(KeyOf(ini.Lines[i]), Trim(key))) ini.KeyLine = i;
  return ini;
}

bool Save(const char* iniPath, const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return TryWriteWholeFile(iniPath, text);
}

bool Plain(const char* text) { return text != nullptr && std::strpbrk(text, "\r\n") == nullptr; }

const char* IniPathOf(void* self) { return self ? *static_cast<const char* const*>(self) : nullptr; }

#ifdef KS_RECORDING_LIBRARY
void Record(const std::string& line) {
  const std::string library = ModuleFileName(reinterpret_cast<const void*>(&Record));
  if (library.empty()) return;
  const std::string log = ExtractFilePath(library) + "calls.log";
  std::string text;
  TryReadWholeFile(log, text);
  TryWriteWholeFile(log, text + line + "\n");
}
#else
void Record(const std::string&) {}
#endif

}  // namespace

#ifndef KS_WITHOUT_GET
KS_HOST_EXPORT uint8_t CVarnoConf_GetConfigStringValue(void* self, const char* section, const char* key, char* buffer,
                                                       uint32_t size) {
  const char* iniPath = IniPathOf(self);
  if (!iniPath || !section || !key || !buffer) return 0;
  Record(std::string("GET ") + section + " " + key + " " + std::to_string(size) + " " + iniPath);
  const TIniLines ini = Locate(iniPath, section, key);
  if (ini.KeyLine < 0) return 0;
  const std::string& line = ini.Lines[ini.KeyLine];
  const std::string value = Trim(std::string_view(line).substr(line.find('=') + 1));
  if (value.size() + 1 > size) return 0;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 1;
}
#endif

KS_HOST_EXPORT uint8_t CVarnoConf_SetConfigStringValue(void* self, const char* section, const char* key,
                                                       const char* value) {
  const char* iniPath = IniPathOf(self);
  // A line break would add lines of its own to the file.
  if (!iniPath || !Plain(section) || !Plain(key) || !Plain(value) || Trim(key).empty() ||
      std::strchr(key, '=') != nullptr)
    return 0;
  Record(std::string("SET ") + section + " " + key + " " + value + " " + iniPath);
  TIniLines ini = Locate(iniPath, section, key);
  const std::string line = Trim(key) + "=" + value;
  if (ini.KeyLine >= 0) {
    ini.Lines[ini.KeyLine] = line;
  } else if (ini.SectionStart >= 0) {
    // After the section's last line that is not blank.
    std::ptrdiff_t at = ini.SectionEnd;
    while (at > ini.SectionStart + 1 && Trim(ini.Lines[at - 1]).empty()) --at;
    ini.Lines.insert(ini.Lines.begin() + at, line);
  } else {
    if (!ini.Lines.empty() && !Trim(ini.Lines.back()).empty()) ini.Lines.emplace_back();
    ini.Lines.push_back("[" + Trim(section) + "]");
    ini.Lines.push_back(line);
  }
  return Save(iniPath, ini.Lines) ? 1 : 0;
}

KS_HOST_EXPORT uint8_t CVarnoConf_DeleteEntry(void* self, const char* section, const char* key) {
  const char* iniPath = IniPathOf(self);
  if (!iniPath || !section || !key) return 0;
  Record(std::string("DELETE ") + section + " " + key + " " + iniPath);
  TIniLines ini = Locate(iniPath, section, key);
  if (ini.KeyLine < 0) return 0;
  ini.Lines.erase(ini.Lines.begin() + ini.KeyLine);
  return Save(iniPath, ini.Lines) ? 1 : 0;
}
