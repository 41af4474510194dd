/*
 * Parses ini text into an ordered list of sections, each a vector of trimmed lines, and serves
 * reads and writes on it. It keeps the bytes the file was last read or written with, so a text
 * that would write back unchanged is never written. Sections are found through FIndex, a
 * case-folding map of views into names held in std::list nodes that never move; a section of
 * KeyIndexFrom lines or more builds a folded-key map on its first lookup. Every change clears
 * FHoldsFileText, and HoldsFileText recomputes it by matching the would-be output against
 * FFileText piece by piece. FileUnchanged reports the file's current state, TakeReading adopts it,
 * and UpdateFileIf writes only while that state still holds.
 */
#include "KSIniFile.h"

#include <limits>
#include <utility>

#include "KSText.h"

namespace ksrtl {
namespace {

// A short section is searched line by line, faster than any index.
constexpr std::size_t KeyIndexFrom = 16;

// Returns the text before the first '=', trimmed on the right; "a b = 1" gives "a b", while "note"
// gives an empty key with hasKey false. Leading blanks are already gone because Parse trims each
// line.
std::string_view KeyOf(std::string_view line, bool& hasKey) noexcept {
  const std::size_t eq = line.find('=');
  hasKey = eq != std::string_view::npos;
  if (!hasKey) return {};
  std::string_view key = line.substr(0, eq);
  while (!key.empty() && static_cast<unsigned char>(key.back()) <= ' ') key.remove_suffix(1);
  return key;
}

// Accepts an optional sign and at least one digit, nothing else, so blanks or hex fail. The
// magnitude may reach 2147483648, so "-2147483648" parses, while "2147483648" passes the loop but
// fails the final check. The per-digit exit keeps the int64 from overflowing on long digit
// strings.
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

// Every byte up to space, controls and tab included, counts as blank; the unsigned cast makes
// bytes of 128 and above count as text.
std::string_view TrimView(std::string_view s) noexcept {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

// Uses the same folding as TFoldHash and AnsiSameText, so the index finds exactly the keys a scan
// would accept.
std::string Folded(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AnsiLowerChar(c);
  return r;
}

// Compares a text piece by piece with what it should read.
struct TExpect {
  std::string_view Text;
  std::size_t Pos = 0;
  bool Next(std::string_view piece) noexcept {
    // The size check comes first, so compare never starts past the end; on false, Pos stays where
    // it was.
    if (Text.size() - Pos < piece.size() || Text.compare(Pos, piece.size(), piece) != 0) return false;
    Pos += piece.size();
    return true;
  }
};

}  // namespace

// Each byte is lowered before it is mixed in, so names that differ only in case hash alike, as
// TFoldEqual's equal keys require.
std::size_t TMemIniFile::TFoldHash::operator()(std::string_view s) const noexcept {
  std::size_t h = 1469598103934665603ull;
  for (const char c : s) h = (h ^ static_cast<unsigned char>(AnsiLowerChar(c))) * 1099511628211ull;
  return h;
}

bool TMemIniFile::TFoldEqual::operator()(std::string_view a, std::string_view b) const noexcept {
  return AnsiSameText(a, b);
}

TMemIniFile::TMemIniFile(std::string fileName) : FFileName(std::move(fileName)) { Reload(); }

// Skips Reload: the given text becomes FFileText with FFileRead true, so HoldsFileText compares
// against it.
TMemIniFile::TMemIniFile(std::string fileName, std::string fileText) : FFileName(std::move(fileName)) {
  TakeFileText(std::move(fileText));
}

TMemIniFile::~TMemIniFile() = default;

// The file text is dropped before reading, so an empty name or a missing file leaves the object as
// if nothing was read; parsing an empty text then empties the sections.
void TMemIniFile::Reload() {
  std::string text;
  FFileText.clear();
  FFileRead = false;
  if (!FFileName.empty() && ReadWholeFileIfExists(FFileName, text, IniFileSizeLimit)) {
    TakeFileText(std::move(text));
    return;
  }
  Parse(std::string_view());
}

// WritesAs runs after Parse because Parse clears FHoldsFileText. A file produced by GetText gives
// true; one with comments or extra blank lines gives false.
void TMemIniFile::TakeFileText(std::string text) {
  FFileText = std::move(text);
  FFileRead = true;
  Parse(FFileText);
  FHoldsFileText = WritesAs(FFileText);
}

TMemIniFile::TSection* TMemIniFile::FindSection(std::string_view section) const noexcept {
  const auto it = FIndex.find(section);
  return it == FIndex.end() ? nullptr : &*it->second;
}

// The index keeps a view of the name inside the list node, and that view stays valid as long as
// the node lives.
TMemIniFile::TSection& TMemIniFile::AddSection(std::string name) {
  FSections.push_back(TSection{std::move(name), {}, {}, false});
  const TSectionIt it = std::prev(FSections.end());
  FIndex.emplace(std::string_view(it->Name), it);
  return *it;
}

// Lines are trimmed; empty ones and ";" comments go, as do lines before the first section. A repeated
// section header continues the first section of that name, so every reader sees one section. Lines end
// at CR LF, LF or CR, as the string lists split them.
void TMemIniFile::Parse(std::string_view text) {
  FSections.clear();
  FIndex.clear();
  FHoldsFileText = false;
  TSection* current = nullptr;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    const std::string_view line = TrimView(text.substr(pos, end - pos));
    // CR and LF are each consumed at most once, in that order. So "a\r\nb" gives two lines, while
    // "a\n\rb" leaves an empty line between them, which is skipped.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    pos = end;
    if (line.empty() || line[0] == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      const std::string_view name = TrimView(line.substr(1, line.size() - 2));
      // A header that repeats a name in another case also joins the first section, because
      // FindSection folds case; the first spelling is kept.
      current = FindSection(name);
      if (!current) current = &AddSection(std::string(name));
      continue;
    }
    // current stays null until the first header, which is what drops the lines before it.
    if (current) current->Lines.emplace_back(line);
  }
}

std::ptrdiff_t TMemIniFile::FindKey(const TSection& section, std::string_view ident) noexcept {
  const auto scan = [&] {
    for (std::size_t i = 0; i < section.Lines.size(); ++i) {
      bool hasKey = false;
      const std::string_view key = KeyOf(section.Lines[i], hasKey);
      if (hasKey && AnsiSameText(key, ident)) return static_cast<std::ptrdiff_t>(i);
    }
    return std::ptrdiff_t{-1};
  };
  // Short sections are scanned on every lookup; only sections of KeyIndexFrom lines or more get
  // the map.
  if (section.Lines.size() < KeyIndexFrom) return scan();
  try {
    if (!section.KeysBuilt) {
      section.Keys.clear();
      for (std::size_t i = 0; i < section.Lines.size(); ++i) {
        bool hasKey = false;
        const std::string_view key = KeyOf(section.Lines[i], hasKey);
        // emplace keeps an existing entry, so a repeated key maps to its first line, the same one
        // the scan returns.
        if (hasKey) section.Keys.emplace(Folded(key), i);
      }
      section.KeysBuilt = true;
    }
    const auto it = section.Keys.find(Folded(ident));
    return it == section.Keys.end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  } catch (...) {
    // No memory for the index: the lines themselves still answer.
    section.Keys.clear();
    section.KeysBuilt = false;
    return scan();
  }
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view ident, const std::string& def) const {
  const TSection* s = FindSection(section);
  if (!s) return def;
  const std::ptrdiff_t i = FindKey(*s, ident);
  if (i < 0) return def;
  const std::string& line = s->Lines[static_cast<std::size_t>(i)];
  // find cannot miss here, because FindKey returns only lines that have an '='. The value is
  // trimmed, so "a = 1 " reads "1".
  return std::string(TrimView(std::string_view(line).substr(line.find('=') + 1)));
}

int32_t TMemIniFile::ReadInteger(std::string_view section, std::string_view ident, int32_t def) const {
  int32_t value = 0;
  // The empty default fails TryDecimal, so a missing key and a non-number both give def.
  return TryDecimal(ReadString(section, ident, std::string()), value) ? value : def;
}

bool TMemIniFile::ReadBool(std::string_view section, std::string_view ident, bool def) const {
  // Any non-zero integer reads true; a value such as "yes" is no integer and gives def.
  return ReadInteger(section, ident, def ? 1 : 0) != 0;
}

void TMemIniFile::WriteString(std::string_view section, std::string_view ident, std::string_view value) {
  std::string line;
  line.reserve(ident.size() + 1 + value.size());
  line.append(ident).append("=").append(value);
  TSection* s = FindSection(section);
  if (!s) s = &AddSection(std::string(section));
  const std::ptrdiff_t i = FindKey(*s, ident);
  if (i >= 0) {
    std::string& old = s->Lines[static_cast<std::size_t>(i)];
    // Writing the identical line returns early, so FHoldsFileText stays set.
    if (old == line) return;
    // The same key, folded: the index stays right.
    old = std::move(line);
  } else {
    s->Lines.push_back(std::move(line));
    // A map that is not built needs no entry; the next long lookup builds it from all lines.
    if (s->KeysBuilt) {
      bool hasKey = false;
      const std::string_view key = KeyOf(s->Lines.back(), hasKey);
      s->Keys.emplace(Folded(key), s->Lines.size() - 1);
    }
  }
  FHoldsFileText = false;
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
  if (i < 0) return;
  // The map is dropped because every line after the erased one moves down by one index.
  s->Lines.erase(s->Lines.begin() + i);
  s->Keys.clear();
  s->KeysBuilt = false;
  FHoldsFileText = false;
}

void TMemIniFile::EraseSection(std::string_view section) {
  const auto it = FIndex.find(section);
  if (it == FIndex.end()) return;
  const TSectionIt at = it->second;
  // The index entry goes first, since its key views the name inside the node about to be freed.
  FIndex.erase(it);
  FSections.erase(at);
  FHoldsFileText = false;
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

bool TMemIniFile::EndsWithSections(const std::vector<std::string_view>& names,
                                   const std::vector<std::vector<std::string>>& lines) const {
  // Names are compared exactly here, not folded.
  if (names.size() != lines.size() || names.size() > FSections.size()) return false;
  auto s = FSections.end();
  std::advance(s, -static_cast<std::ptrdiff_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i, ++s)
    if (s->Name != names[i] || s->Lines != lines[i]) return false;
  return true;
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
  std::size_t size = 0;
  for (const auto& s : FSections) {
    // Six bytes cover "[", "]" and two CR LF, and two per line cover its CR LF. Section "a" with
    // line "k=v" reserves 7 + 5 = 12 bytes, which is exactly what the loop below appends.
    size += s.Name.size() + 6;
    for (const auto& line : s.Lines) size += line.size() + 2;
  }
  std::string text;
  text.reserve(size);
  for (const auto& s : FSections) {
    text.append("[").append(s.Name).append("]\r\n");
    for (const auto& line : s.Lines) text.append(line).append("\r\n");
    text.append("\r\n");
  }
  return text;
}

bool TMemIniFile::WritesAs(std::string_view text) const noexcept {
  TExpect expect{text};
  for (const auto& s : FSections) {
    if (!expect.Next("[") || !expect.Next(s.Name) || !expect.Next("]\r\n")) return false;
    for (const auto& line : s.Lines)
      if (!expect.Next(line) || !expect.Next("\r\n")) return false;
    if (!expect.Next("\r\n")) return false;
  }
  // All of text must be consumed, so any bytes after the last section's empty line make the answer
  // false.
  return expect.Pos == text.size();
}

bool TMemIniFile::HoldsFileText() const {
  if (!FFileRead) return false;
  // Recomputed only while the flag is clear, so a change that restored the old text makes it true
  // again.
  if (!FHoldsFileText) FHoldsFileText = WritesAs(FFileText);
  return FHoldsFileText;
}

// Entries are taken through their text, so a line break inside an entry starts a new line here too.
void TMemIniFile::SetStrings(const TStringList& strings) { SetText(strings.GetText()); }

// Parse clears FHoldsFileText but keeps FFileText and FFileRead, so HoldsFileText can still answer
// true when the new text writes as the file's bytes.
void TMemIniFile::SetText(std::string_view text) { Parse(text); }

void TMemIniFile::Clear() noexcept {
  FSections.clear();
  FIndex.clear();
  FHoldsFileText = false;
}

// Records text as the file's current bytes, so a following UpdateFile with no change in between
// skips writing.
void TMemIniFile::WriteText(const std::string& text) const {
  FFileText = text;
  FFileRead = true;
  FHoldsFileText = true;
}

void TMemIniFile::UpdateFile() const {
  // Giving the file back the bytes it was read with changes nothing of ours, and could only undo what
  // another process wrote since.
  if (HoldsFileText()) return;
  const std::string text = GetText();
  WriteWholeFile(FFileName, text);
  // Comes after the write, so the recorded bytes are those the file was given.
  WriteText(text);
}

bool TMemIniFile::FileUnchanged(TIniFileState& state, std::string& bytes) const {
  // An empty file name counts as no file, and nothing is read.
  state.Exists = !FFileName.empty() && ReadWholeFileIfExists(FFileName, bytes, IniFileSizeLimit, state.Status);
  // Both existence and bytes must agree; a file created since a reading that found none gives
  // false.
  return state.Exists == FFileRead && bytes == FFileText;
}

void TMemIniFile::TakeReading(const TIniFileState& state, std::string bytes) {
  // The sections are rebuilt from the new bytes; a missing file empties everything.
  if (state.Exists) {
    TakeFileText(std::move(bytes));
    return;
  }
  FFileText.clear();
  FFileRead = false;
  Parse(std::string_view());
}

bool TMemIniFile::UpdateFileIf(const TIniFileState& state) const {
  // Nothing needs writing, so true is returned without comparing the file with state.
  if (HoldsFileText()) return true;
  const std::string text = GetText();
  TExpectedTarget expected;
  // state picks the rule the commit checks: the file must still be missing, or still be the file
  // state.Status describes.
  expected.Rule = state.Exists ? TTargetRule::Unchanged : TTargetRule::Missing;
  expected.Status = state.Status;
  TAtomicFile file(FFileName);
  file.Write(text);
  // Any other outcome counts as written, and the text is recorded as the file's bytes.
  if (file.CommitIf(expected) == TCommitOutcome::TargetChanged) return false;
  WriteText(text);
  return true;
}

}  // namespace ksrtl
