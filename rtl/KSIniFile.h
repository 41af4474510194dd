// The memory ini file: the whole file is read into memory, edited there and written back whole. Section
// and key names match without regard to case (Windows-1252 folding); lines keep the order of the file.
// A section is found through an index of its folded name, a key of a long section through one of its
// folded keys, so neither lookup grows with the number of sections or keys.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "KSException.h"
#include "KSFiles.h"
#include "KSStringList.h"

namespace ksrtl {

// Far beyond any settings file a person keeps; a larger one is refused as unreadable.
inline constexpr int64_t IniFileSizeLimit = 16 * 1024 * 1024;

// The file as a reading found it: whether there was one, and its status then.
struct TIniFileState {
  bool Exists = false;
  TFileStatus Status;
};

class KS_EXPORT TMemIniFile {
 public:
  // Reads the file when it exists; a missing file gives an empty text, an unreadable one (also one that is
  // no regular file or larger than IniFileSizeLimit) EFOpenError.
  explicit TMemIniFile(std::string fileName);
  // As if the file had been read and held fileText: a caller that has read it already.
  TMemIniFile(std::string fileName, std::string fileText);
  TMemIniFile(const TMemIniFile&) = delete;
  TMemIniFile& operator=(const TMemIniFile&) = delete;
  virtual ~TMemIniFile();

  const std::string& GetFileName() const noexcept { return FFileName; }
  // Whether the text came from the file (false: there was none when it was read, nor written since).
  bool GetFileRead() const noexcept { return FFileRead; }
  // The bytes the file was last read or written with.
  const std::string& GetFileText() const noexcept { return FFileText; }
  // Whether the text, as it would be written, is those bytes (false when there were none). Known
  // without building the text while nothing changed it.
  bool HoldsFileText() const;
  // Drops the text in memory and reads the file anew.
  void Reload();

  std::string ReadString(std::string_view section, std::string_view ident, const std::string& def) const;
  // Decimal only; a value that is no 32-bit integer gives the default.
  int32_t ReadInteger(std::string_view section, std::string_view ident, int32_t def) const;
  bool ReadBool(std::string_view section, std::string_view ident, bool def) const;
  void WriteString(std::string_view section, std::string_view ident, std::string_view value);
  void WriteInteger(std::string_view section, std::string_view ident, int32_t value);
  void WriteBool(std::string_view section, std::string_view ident, bool value);

  bool SectionExists(std::string_view section) const noexcept;  // false for a section without lines
  bool ValueExists(std::string_view section, std::string_view ident) const noexcept;
  void DeleteKey(std::string_view section, std::string_view ident);
  void EraseSection(std::string_view section);

  // Section names in file order, sections without lines included.
  void ReadSections(TStringList& strings) const;
  // The section's lines whole (key, "=" and value; lines without "=" too).
  void ReadSectionValues(std::string_view section, TStringList& strings) const;
  // The last sections of the file, by name: whether the names are those of names, in that order and
  // spelled so, and the lines of each are those of lines.
  bool EndsWithSections(const std::vector<std::string_view>& names,
                        const std::vector<std::vector<std::string>>& lines) const;

  // The text as it is written: per section "[name]", its lines, one empty line.
  void GetStrings(TStringList& strings) const;
  std::string GetText() const;
  // Replaces everything by lines parsed as on loading.
  void SetStrings(const TStringList& strings);
  void SetText(std::string_view text);
  void Clear() noexcept;

  // Writes the text with CR LF through an atomic replace of the file; a text equal to the bytes the file
  // was last read or written with leaves the file untouched.
  void UpdateFile() const;

  // For a writer that must not undo another's change (the caller holds the file's lock): reads the file
  // as it stands now, its bytes and its status, and answers whether it still holds the bytes this object
  // was last read or written with (still none, when there was no file).
  bool FileUnchanged(TIniFileState& state, std::string& bytes) const;
  // Takes bytes that such a look found as this object's reading, as Reload takes a file's.
  void TakeReading(const TIniFileState& state, std::string bytes);
  // Writes the text as UpdateFile does, but only while the file is still as state describes (still
  // missing, or the same file neither written nor changed since), looked at just before the rename. False
  // when it is not: nothing was written.
  bool UpdateFileIf(const TIniFileState& state) const;

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
    // Folded key to the index of its first line, for a long section; built on its first lookup.
    mutable std::unordered_map<std::string, std::size_t> Keys;
    mutable bool KeysBuilt = false;
  };
  using TSectionIt = std::list<TSection>::iterator;
  struct TFoldHash {
    std::size_t operator()(std::string_view s) const noexcept;
  };
  struct TFoldEqual {
    bool operator()(std::string_view a, std::string_view b) const noexcept;
  };

  TSection* FindSection(std::string_view section) const noexcept;
  TSection& AddSection(std::string name);
  static std::ptrdiff_t FindKey(const TSection& section, std::string_view ident) noexcept;
  void Parse(std::string_view text);
  void TakeFileText(std::string text);
  // Whether the text as written would be exactly text.
  bool WritesAs(std::string_view text) const noexcept;
  void WriteText(const std::string& text) const;

  std::string FFileName;
  std::list<TSection> FSections;
  // Views of the names in FSections, which never move.
  std::unordered_map<std::string_view, TSectionIt, TFoldHash, TFoldEqual> FIndex;
  mutable std::string FFileText;
  mutable bool FFileRead = false;
  // Known: the text as written is FFileText. Cleared by every change.
  mutable bool FHoldsFileText = false;
};

}  // namespace ksrtl
