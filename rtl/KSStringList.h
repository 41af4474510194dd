// The platform string list: an ordered list of 8-bit strings with name=value access. Engine, configuration
// program and installer share this one type, so a list handed across a module boundary stays the same class.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "KSException.h"

namespace ksrtl {

class KS_EXPORT TStringList {
 public:
  using TChangeEvent = std::function<void()>;
  using TConstIterator = std::vector<std::string>::const_iterator;

  TStringList() = default;
  TStringList(const TStringList&) = delete;
  TStringList& operator=(const TStringList&) = delete;
  virtual ~TStringList();

  int32_t GetCount() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Index errors raise EListError with the run-time library's text.
  const std::string& GetStrings(int32_t index) const;
  void SetStrings(int32_t index, const std::string& s);

  int32_t Add(const std::string& s);
  int32_t Add(std::string&& s);
  void Insert(int32_t index, const std::string& s);
  void Delete(int32_t index);
  void Clear();
  void AddStrings(const TStringList& other);
  void Assign(const TStringList& other);
  // Takes the other's strings without copying them; the other is left empty, without a change event.
  void Assign(TStringList&& other);

  // Whole strings and names compare without regard to case (Windows-1252 folding).
  int32_t IndexOf(std::string_view s) const noexcept;
  // The name is the text before the first "="; a string without "=" has no name and matches none.
  int32_t IndexOfName(std::string_view name) const noexcept;
  std::string GetNames(int32_t index) const;
  std::string GetValueFromIndex(int32_t index) const;
  std::string GetValues(std::string_view name) const;
  // An empty value deletes the entry; otherwise the first entry of that name is replaced or one appended.
  void SetValues(const std::string& name, const std::string& value);

  // Each string followed by CR LF.
  std::string GetText() const;
  // Splits at CR LF, LF or CR; a line break at the very end adds no empty string. NUL is an ordinary byte.
  void SetText(std::string_view text);
  // EFOpenError when the file cannot be read; the file is taken as bytes.
  void LoadFromFile(const std::string& fileName);
  // Writes GetText through an atomic replace: a failed write leaves the old file as it was.
  void SaveToFile(const std::string& fileName) const;

  // Change notification: fires after each change, once at the end of an update bracket.
  void SetOnChange(TChangeEvent handler) { FOnChange = std::move(handler); }
  void BeginUpdate() noexcept { ++FUpdateCount; }
  void EndUpdate();

  TConstIterator begin() const noexcept { return FItems.begin(); }
  TConstIterator end() const noexcept { return FItems.end(); }

 private:
  void CheckIndex(int32_t index, std::size_t limit) const;
  void CheckCapacity() const;
  void Changed();

  std::vector<std::string> FItems;
  TChangeEvent FOnChange;
  int32_t FUpdateCount = 0;
};

}  // namespace ksrtl
