/*
 * Implements IStringList over a platform string list that is either borrowed or owned. Every call
 * forwards to Strings, which the constructor has already checked is not null. Bulk edits wrap
 * their loops in BeginUpdate and EndUpdate. The free functions below either create adapters that
 * hand their first reference to the caller or copy an interface list back into a platform list.
 */
#include "KSStringsAdapters.h"

#include "KSText.h"

namespace {

// Throws on null, so Strings is never null and no method below needs to check it.
ksrtl::TStringList* Required(ksrtl::TStringList* strings) {
  if (!strings) throw Exception("A string list adapter needs a string list");
  return strings;
}

}  // namespace

TStringListAdapter::TStringListAdapter(ksrtl::TStringList* strings) : Strings(Required(strings)) {}

// FOwnedStrings is declared before Strings, so it already holds the list when Required reads it; a
// null unique_ptr throws.
TStringListAdapter::TStringListAdapter(std::unique_ptr<ksrtl::TStringList> strings)
    : FOwnedStrings(std::move(strings)), Strings(Required(FOwnedStrings.get())) {}

TStringListAdapter::~TStringListAdapter() = default;

int32_t TStringListAdapter::GetCount() { return Strings->GetCount(); }

std::string TStringListAdapter::GetValues(const std::string& Name) { return Strings->GetValues(Name); }

void TStringListAdapter::SetValues(const std::string& Name, const std::string& Value) {
  Strings->SetValues(Name, Value);
}

std::string TStringListAdapter::GetNames(int32_t Index) { return Strings->GetNames(Index); }

std::string TStringListAdapter::GetStrings(int32_t Index) { return Strings->GetStrings(Index); }

void TStringListAdapter::SetStrings(int32_t Index, const std::string& S) { Strings->SetStrings(Index, S); }

std::string TStringListAdapter::GetText() { return Strings->GetText(); }

void TStringListAdapter::SetText(const std::string& Text) { Strings->SetText(Text); }

// Through the text, as the contract says: a string holding a line break becomes several.
void TStringListAdapter::Assign(IStringList* List) {
  // A null List empties this one.
  if (List)
    Strings->SetText(List->GetText());
  else
    Strings->Clear();
}

void TStringListAdapter::LoadFromFile(const std::string& FileName) { Strings->LoadFromFile(FileName); }

void TStringListAdapter::SaveToFile(const std::string& FileName) { Strings->SaveToFile(FileName); }

void TStringListAdapter::Clear() { Strings->Clear(); }

int32_t TStringListAdapter::Add(const std::string& S) { return Strings->Add(S); }

void TStringListAdapter::Insert(int32_t Index, const std::string& S) { Strings->Insert(Index, S); }

void TStringListAdapter::Delete(int32_t Index) { Strings->Delete(Index); }

int32_t TStringListAdapter::IndexOf(const std::string& S) { return Strings->IndexOf(S); }

int32_t TStringListAdapter::IndexOfName(const std::string& Name) { return Strings->IndexOfName(Name); }

void TStringListAdapter::AddStrings(IStringList* List) {
  if (!List) return;
  // The count is taken first, so adding a list to itself doubles it once.
  const int32_t count = List->GetCount();
  Strings->BeginUpdate();
  // EndUpdate runs on both paths, so a throwing Add does not leave the list stuck inside an
  // update.
  try {
    for (int32_t i = 0; i < count; ++i) Strings->Add(List->GetStrings(i));
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

// Joins with Separator between strings only: "a" and "b" with ", " give "a, b", and an empty list
// gives an empty string.
std::string TStringListAdapter::GetSeparateText(const std::string& Separator) {
  std::string text;
  bool first = true;
  for (const std::string& s : *Strings) {
    if (!first) text += Separator;
    text += s;
    first = false;
  }
  return text;
}

// Splitting "a,b," on "," gives "a" and "b": the trailing separator leaves pos at the end of the
// text, so no empty last string is added, while ",a" gives "" and "a". An empty Separator stores
// the whole Text as one string, and an empty Text leaves the list empty.
void TStringListAdapter::SetSeparateText(const std::string& Text, const std::string& Separator) {
  Strings->BeginUpdate();
  try {
    Strings->Clear();
    std::size_t pos = 0;
    if (!Separator.empty()) {
      for (std::size_t next; (next = Text.find(Separator, pos)) != std::string::npos; pos = next + Separator.size())
        Strings->Add(Text.substr(pos, next - pos));
    }
    if (pos < Text.size()) Strings->Add(Text.substr(pos));
  } catch (...) {
    Strings->EndUpdate();
    throw;
  }
  Strings->EndUpdate();
}

void TStringListAdapter::EraseEmptyLines() {
  Strings->BeginUpdate();
  // Runs backwards so that a deletion does not shift strings still to be visited; a string holding
  // only whitespace counts as empty.
  for (int32_t i = Strings->GetCount() - 1; i >= 0; --i)
    if (ksrtl::Trim(Strings->GetStrings(i)).empty()) Strings->Delete(i);
  Strings->EndUpdate();
}

// The copy is filled through Assign, so it goes through the text.
IStringList* TStringListAdapter::CopyList() {
  TRef<IStringList> copy = NewStringListAdatper();
  copy->Assign(this);
  return copy.Detach();
}

TRef<IStringList> StringListAdapter(ksrtl::TStringList* Strings) { return MakeRef<TStringListAdapter>(Strings); }

TRef<IStringList> StringListAdapterOwned(std::unique_ptr<ksrtl::TStringList> Strings) {
  return MakeRef<TStringListAdapter>(std::move(Strings));
}

TRef<IStringList> NewStringListAdatper() { return StringListAdapterOwned(std::make_unique<ksrtl::TStringList>()); }

// Copies string by string, unlike Assign, so a string holding a line break stays one string; null
// gives null.
std::unique_ptr<ksrtl::TStringList> IStringListToStrings(IStringList* List) {
  if (!List) return nullptr;
  auto strings = std::make_unique<ksrtl::TStringList>();
  const int32_t count = List->GetCount();
  for (int32_t i = 0; i < count; ++i) strings->Add(List->GetStrings(i));
  return strings;
}
