#include "KSIniFile.h"

#include <limits>
#include <utility>

#include "KSFiles.h"
#include "KSText.h"

namespace ksrtl {
namespace {

std::string_view KeyOf(std::string_view line, bool& hasKey) noexcept {
  const std::size_t eq = line.find('=');
  hasKey = eq != std::string_view::npos;
  if (!hasKey) return {};
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ') key.remove_suffix(1);
  return key;
}

bool TryDecimal(std::string_view s, int32_t& value) noexcept {
  std::size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i == s.size()) return false;
  int64_t magnitude = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    magnitude = magnitude * 10 + (s[i] - '0');
    if (magnitude > int64_t(std::numeric_limits<int32_t>::max()) + 1) return false;
  }
  const int64_t v = negative ? -magnitude : magnitude;
  if (v > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(v);
  return true;
}

}  // namespace

TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName)) { Reload(); }

TMemIniFile::TMemIniFile(std::string fileName, std::string fileText) : FFileName(std::move(fileName)) {
  TakeFileText(std::move(fileText));
}

TMemIniFile::~TMemIniFile() = default;

void TMemIniFile::Reload() {
  std::string text;
  FFileText.clear();
  FFileRead = false;
  if (!FFileName.empty() && ReadWholeFileIfExists(FFileName, text, IniFileSizeLimit)) {
    TakeFileText(std::move(text));
    return;
  }
  Parse(TStringList());
}

void TMemIniFile::TakeFileText(std::string text) {
  FFileText = std::move(text);
  FFileRead = true;
  TStringList lines;
  lines.SetText(FFileText);
  Parse(lines);
}

// Lines are trimmed; empty ones and ";" comments go, as do lines before the first section. A repeated
// section header continues the first section of that name, so every reader sees one section.
void TMemIniFile::Parse(const TStringList& lines) {
  std::vector<TSection> sections;
  TSection* current = nullptr;
  for (const std::string& raw : lines) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      current = nullptr;
      for (auto& s : sections)
        if (AnsiSameText(s.Name, name)) {
          current = &s;
          break;
        }
      if (!current) current = &sections.emplace_back(TSection{std::move(name), {}});
      continue;
    }
    if (current) current->Lines.push_back(std::move(line));
  }
  FSections = std::move(sections);
}

TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view section) noexcept {
  for (auto& s : FSections)
    if (AnsiSameText(s.Name, section)) return &s;
  return nullptr;
}

const TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view section) const noexcept {
  for (const auto& s : FSections)
    if (AnsiSameText(s.Name, section)) return &s;
  return nullptr;
}

std::ptrdiff_t TMemIniFile::FindKey(const TSection& section, std::string_view ident) noexcept {
  for (std::size_t i = 0; i < section.Lines.size(); ++i) {
    bool hasKey = false;
    const std::string_view key = KeyOf(section.Lines[i], hasKey);
    if (hasKey && AnsiSameText(key, ident)) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, const std::string& def) const {
  const TSection* s = FindSection(section);
  if (!s) return def;
  const std::ptrdiff_t i = FindKey(*s, ident);
  if (i < 0) return def;
  const std::string& line = s->Lines[static_cast<std::size_t>(i)];
  return Trim(std::string_view(line).substr(line.find('=') + 1));
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
  int32_t value = 0;
  return TryDecimal(ReadString(section, ident, std::string()), value) ? value : def;
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  std::string line;
  line.reserve(ident.size() + 1 + value.size());
  line.append(ident).append("=").append(value);
  TSection* s = FindSection(section);
  if (!s) s = &FSections.emplace_back(TSection{std::string(section), {}});
  const std::ptrdiff_t i = FindKey(*s, ident);
  if (i >= 0)
    s->Lines[static_cast<std::size_t>(i)] = std::move(line);
  else
    s->Lines.push_back(std::move(line));
}

void TMemIniFile::WriteInteger(std::string_view section, std::string_view ident, int32_t value) {
  WriteString(section, ident, std::to_string(value));
}

void TMemIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
  WriteString(section, ident, value ? "1" : "0");
}

bool TMemIniFile::SectionExists(std::string_view section) const noexcept {
  const TSection* s = FindSection(section);
  return s && !s->Lines.empty();
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view ident) const noexcept {
  const TSection* s = FindSection(section);
  return s && FindKey(*s, ident) >= 0;
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view ident) {
  TSection* s = FindSection(section);
  if (!s) return;
  const std::ptrdiff_t i = FindKey(*s, ident);
  if (i >= 0) s->Lines.erase(s->Lines.begin() + i);
}

void TMemIniFile::EraseSection(std::string_view section) {
  for (auto it = FSections.begin(); it != FSections.end(); ++it)
    if (AnsiSameText(it->Name, section)) {
      FSections.erase(it);
      return;
    }
}

void TMemIniFile::ReadSections(TStringList& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& s : FSections) strings.Add(s.Name);
  strings.EndUpdate();
}

void TMemIniFile::ReadSectionValues(std::string_view section, TStringList& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  if (const TSection* s = FindSection(section))
    for (const auto& line : s->Lines) strings.Add(line);
  strings.EndUpdate();
}

void TMemIniFile::GetStrings(TStringList& strings) const {
  strings.BeginUpdate();
  strings.Clear();
  for (const auto& s : FSections) {
    strings.Add("[" + s.Name + "]");
    for (const auto& line : s.Lines) strings.Add(line);
    strings.Add(std::string());
  }
  strings.EndUpdate();
}

std::string TMemIniFile::GetText() const {
  TStringList strings;
  GetStrings(strings);
  return strings.GetText();
}

// Entries are taken through their text, so a line break inside an entry starts a new line here too.
void TMemIniFile::SetStrings(const TStringList& strings) { SetText(strings.GetText()); }

void TMemIniFile::SetText(std::string_view text) {
  TStringList lines;
  lines.SetText(text);
  Parse(lines);
}

void TMemIniFile::Clear() noexcept { FSections.clear(); }

void TMemIniFile::UpdateFile() const {
  TStringList strings;
  GetStrings(strings);
  std::string text = strings.GetText();
  // Giving the file back the bytes it was read with changes nothing of ours, and could only undo what
  // another process wrote since.
  if (FFileRead && text == FFileText) return;
  WriteWholeFile(FFileName, text);
  FFileText = std::move(text);
  FFileRead = true;
}

}  // namespace ksrtl
