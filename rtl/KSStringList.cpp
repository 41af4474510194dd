/*
 * Keeps an ordered list of strings addressed by 32-bit indexes, each bound-checked, with
 * EListError raised for a bad index or a full list. Every change calls Changed, which fires the
 * OnChange callback only while FUpdateCount is zero; EndUpdate fires it once when the count drops
 * back to zero, so AddStrings, Assign and SetText notify once. Items of the form name=value are
 * found by comparing the text before their first '=' with AnsiSameText. The text form joins items
 * with CRLF and splits on CR, LF or CRLF, and files go through ReadWholeFile and WriteWholeFile.
 */
#include "KSStringList.h"

#include <limits>

#include "KSFiles.h"
#include "KSText.h"

namespace ksrtl {
namespace {

[[noreturn]] void RaiseListIndex(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

}  // namespace

TStringList::~TStringList() = default;

// limit is the size when reading and size+1 for Insert, where the end itself is a valid place.
void TStringList::CheckIndex(int32_t index, std::size_t limit) const {
  if (index < 0 || static_cast<std::size_t>(index) >= limit) RaiseListIndex(index);
}

// Checked before each growth so that the new item's index still fits an int32_t.
void TStringList::CheckCapacity() const {
  if (FItems.size() >= static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw EListError("List capacity out of bounds (" + std::to_string(FItems.size()) + ")");
}

void TStringList::Changed() {
  if (FUpdateCount == 0 && FOnChange) FOnChange();
}

// An EndUpdate with no update open does nothing; nested updates notify only at the outermost end.
void TStringList::EndUpdate() {
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

const std::string& TStringList::GetStrings(int32_t index) const {
  CheckIndex(index, FItems.size());
  return FItems[static_cast<std::size_t>(index)];
}

void TStringList::SetStrings(int32_t index, const std::string& s) {
  CheckIndex(index, FItems.size());
  FItems[static_cast<std::size_t>(index)] = s;
  Changed();
}

int32_t TStringList::Add(const std::string& s) {
  CheckCapacity();
  FItems.push_back(s);
  Changed();
  return GetCount() - 1;
}

int32_t TStringList::Add(std::string&& s) {
  CheckCapacity();
  FItems.push_back(std::move(s));
  Changed();
  return GetCount() - 1;
}

void TStringList::Insert(int32_t index, const std::string& s) {
  CheckIndex(index, FItems.size() + 1);
  CheckCapacity();
  FItems.insert(FItems.begin() + index, s);
  Changed();
}

void TStringList::Delete(int32_t index) {
  CheckIndex(index, FItems.size());
  FItems.erase(FItems.begin() + index);
  Changed();
}

// Clearing an empty list fires no OnChange.
void TStringList::Clear() {
  if (FItems.empty()) return;
  FItems.clear();
  Changed();
}

void TStringList::AddStrings(const TStringList& other) {
  // Adding the list to itself walks a copy, because each Add grows FItems and may reallocate it.
  // Example: {a,b} becomes {a,b,a,b}.
  if (&other == this) {
    const std::vector<std::string> copy = FItems;
    BeginUpdate();
    for (const auto& s : copy) Add(s);
    EndUpdate();
    return;
  }
  BeginUpdate();
  for (const auto& s : other.FItems) Add(s);
  EndUpdate();
}

void TStringList::Assign(const TStringList& other) {
  // Assigning the list to itself changes nothing and fires no notification.
  if (&other == this) return;
  BeginUpdate();
  FItems = other.FItems;
  EndUpdate();
}

void TStringList::Assign(TStringList&& other) {
  if (&other == this) return;
  BeginUpdate();
  FItems = std::move(other.FItems);
  // Cleared explicitly, because a moved-from vector's contents are left unspecified.
  other.FItems.clear();
  EndUpdate();
}

int32_t TStringList::IndexOf(std::string_view s) const noexcept {
  for (std::size_t i = 0; i < FItems.size(); ++i)
    if (AnsiSameText(FItems[i], s)) return static_cast<int32_t>(i);
  return -1;
}

// An item without '=' has no name and never matches; only the first '=' splits, so "a=b=c" has the
// name "a" and the value "b=c".
int32_t TStringList::IndexOfName(std::string_view name) const noexcept {
  for (std::size_t i = 0; i < FItems.size(); ++i) {
    const std::size_t eq = FItems[i].find('=');
    if (eq != std::string::npos && AnsiSameText(std::string_view(FItems[i]).substr(0, eq), name))
      return static_cast<int32_t>(i);
  }
  return -1;
}

std::string TStringList::GetNames(int32_t index) const {
  const std::string& s = GetStrings(index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(0, eq);
}

std::string TStringList::GetValueFromIndex(int32_t index) const {
  const std::string& s = GetStrings(index);
  const std::size_t eq = s.find('=');
  return eq == std::string::npos ? std::string() : s.substr(eq + 1);
}

std::string TStringList::GetValues(std::string_view name) const {
  const int32_t i = IndexOfName(name);
  return i < 0 ? std::string() : GetValueFromIndex(i);
}

// An empty value deletes the entry rather than storing "name="; only the first matching entry is
// touched.
void TStringList::SetValues(const std::string& name, const std::string& value) {
  const int32_t i = IndexOfName(name);
  if (value.empty()) {
    if (i >= 0) Delete(i);
  } else if (i >= 0) {
    SetStrings(i, name + "=" + value);
  } else {
    Add(name + "=" + value);
  }
}

std::string TStringList::GetText() const {
  std::size_t size = 0;
  // Two extra bytes per item for CRLF make the reserve exact; every item ends with CRLF, the last
  // one too.
  for (const auto& s : FItems) size += s.size() + 2;
  std::string text;
  text.reserve(size);
  for (const auto& s : FItems) {
    text += s;
    text += "\r\n";
  }
  return text;
}

void TStringList::SetText(std::string_view text) {
  std::vector<std::string> items;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    items.emplace_back(text.substr(pos, end - pos));
    // CRLF counts as one break: "a\n\nb" gives a, "", b; LF followed by CR is two breaks; a
    // trailing break adds no empty item.
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    pos = end;
  }
  // The check runs before FItems is touched, so a failure leaves the list as it was.
  if (items.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
    throw EListError("List capacity out of bounds (" + std::to_string(items.size()) + ")");
  BeginUpdate();
  FItems = std::move(items);
  EndUpdate();
}

void TStringList::LoadFromFile(const std::string& fileName) { SetText(ReadWholeFile(fileName)); }

void TStringList::SaveToFile(const std::string& fileName) const { WriteWholeFile(fileName, GetText()); }

}  // namespace ksrtl
