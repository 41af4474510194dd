// The memory ini file: the whole file is read into memory, edited there and written back whole. Section
// and key names match without regard to case (Windows-1252 folding); lines keep the order of the file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"
#include "KSStringList.h"

namespace ksrtl {

// Far beyond any settings file a person keeps; a larger one is refused as unreadable.
inline constexpr int64_t IniFileSizeLimit = 16 * 1024 * 1024;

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

 private:
  struct TSection {
    std::string Name;
    std::vector<std::string> Lines;
  };

  TSection* FindSection(std::string_view section) noexcept;
  const TSection* FindSection(std::string_view section) const noexcept;
  static std::ptrdiff_t FindKey(const TSection& section, std::string_view ident) noexcept;
  void Parse(const TStringList& lines);
  void TakeFileText(std::string text);

  std::string FFileName;
  std::vector<TSection> FSections;
  mutable std::string FFileText;
  mutable bool FFileRead = false;
};

}  // namespace ksrtl
