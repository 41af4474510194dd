/*
 * Wraps engine header objects in the IHeader and IHeaderItem interfaces. Each adapter holds a raw
 * pointer to its engine object plus a life token. Every call goes through Header() or Item(),
 * which throw once the token has expired, so a kept interface fails with an exception instead of
 * touching freed memory. Items are wrapped anew on each lookup, while an item adapter keeps one
 * view of its value list for its whole life. Assign copies fields by name and text, and reads the
 * source completely before it clears the target.
 */
#include <utility>
#include <vector>

#include "KSMailAdapters.h"

// The base is built before FShared, so Strings.get() is read before the move empties Strings.
// FShared then keeps the list alive for as long as the adapter exists, even if the item lets go of
// it.
TSharedStringListAdapter::TSharedStringListAdapter(std::shared_ptr<ksrtl::TStringList> Strings)
    : TStringListAdapter(Strings.get()), FShared(std::move(Strings)) {}

namespace {

// Each call makes a new adapter, so two lookups of one field give distinct objects; the single
// reference from MakeRef goes to the caller.
IHeaderItem* NewItemAdapter(THeaderItem& item) { return MakeRef<THeaderItemAdapter>(item).Detach(); }

}  // namespace

// ---------------------------------------------------------------------------------------------------

THeaderItemAdapter::THeaderItemAdapter(THeaderItem& Item)
    : FItem(&Item),
      FItemLife(Item.GetLifeToken()),
      FValueList(MakeRef<TSharedStringListAdapter>(Item.GetValuesList())) {}

THeaderItemAdapter::~THeaderItemAdapter() = default;

// Delete also sets FItem to null, so a deleted item reads as gone even while its token is still
// alive.
THeaderItem* THeaderItemAdapter::GetItem() const noexcept { return FItemLife.expired() ? nullptr : FItem; }

THeaderItem& THeaderItemAdapter::Item() const {
  THeaderItem* item = GetItem();
  if (!item) throw Exception("The header field no longer exists.");
  return *item;
}

std::string THeaderItemAdapter::GetName() { return Item().GetName(); }

std::string THeaderItemAdapter::GetValue() { return Item().GetValue(); }

void THeaderItemAdapter::SetValue(const std::string& Value) { Item().SetValue(Value); }

int32_t THeaderItemAdapter::GetCount() { return Item().GetCount(); }

// Item() runs only to throw on a dead item. The same value-list view is returned on every call,
// with one new reference for the caller.
IStringList* THeaderItemAdapter::GetValues() {
  Item();
  return TRef<IStringList>(FValueList).Detach();
}

// Assign goes through the text of Values, so a string holding a line break becomes several values;
// a null Values clears them.
void THeaderItemAdapter::SetValues(IStringList* Values) {
  Item();
  FValueList->Assign(Values);
}

std::string THeaderItemAdapter::GetValuesAsText() { return Item().GetValuesAsText(); }

void THeaderItemAdapter::SetValuesAsText(const std::string& Text) { Item().SetValuesAsText(Text); }

// The engine reference is taken first. The view is then released and FItem cleared before the item
// is deleted, so every later call on this adapter throws in Item() and never reaches the freed
// item or a null FValueList.
void THeaderItemAdapter::Delete() {
  THeaderItem& item = Item();
  FValueList.Reset();
  FItem = nullptr;
  item.Delete();
}

int32_t THeaderItemAdapter::AddValue(const std::string& Value) { return Item().AddValue(Value); }

void THeaderItemAdapter::DeleteValue(int32_t Index) { Item().DeleteValue(Index); }

void THeaderItemAdapter::ClearValues() { Item().ClearValues(); }

// ---------------------------------------------------------------------------------------------------

THeaderAdapter::THeaderAdapter(THeader& Header) : FHeader(&Header), FHeaderLife(Header.GetLifeToken()) {}

THeader* THeaderAdapter::GetWrapped() const noexcept { return FHeaderLife.expired() ? nullptr : FHeader; }

THeader& THeaderAdapter::Header() const {
  THeader* header = GetWrapped();
  if (!header) throw Exception("The header no longer exists.");
  return *header;
}

IHeaderItem* THeaderAdapter::GetItems(int32_t Index) { return NewItemAdapter(Header().GetItems(Index)); }

IHeaderItem* THeaderAdapter::GetHeader(const std::string& Name) {
  THeaderItem* item = Header().GetHeader(Name);
  return item ? NewItemAdapter(*item) : nullptr;
}

std::string THeaderAdapter::GetHeaderStr(const std::string& Name) { return Header().GetHeaderStr(Name); }

void THeaderAdapter::SetHeaderStr(const std::string& Name, const std::string& Value) {
  Header().SetHeaderStr(Name, Value);
}

int32_t THeaderAdapter::GetCount() { return Header().GetCount(); }

void THeaderAdapter::Assign(IHeader* Source) {
  THeader& header = Header();
  // Read first: the source may wrap this very header.
  std::vector<std::pair<std::string, std::string>> fields;
  if (Source) {
    const int32_t count = Source->GetCount();
    // A negative count reserves nothing, and the loop below then runs zero times.
    fields.reserve(static_cast<std::size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) {
      TRef<IHeaderItem> item(Source->GetItems(i));
      // Items the source cannot produce are skipped, not copied as blank fields.
      if (!item) continue;
      TRef<IStringList> values(item->GetValues());
      // A field whose value list comes back null is copied with empty text.
      fields.emplace_back(item->GetName(), values ? values->GetText() : std::string());
    }
  }
  header.Clear();
  // Each field is added empty and then filled through SetText, so a value list holding "a" and "b"
  // arrives as two values again. A null Source leaves the header empty.
  for (const auto& [name, text] : fields) header.Add(name, std::string()).GetValues().SetText(text);
}

void THeaderAdapter::Clear() { Header().Clear(); }

IHeaderItem* THeaderAdapter::Add(const std::string& Name, const std::string& Value) {
  return NewItemAdapter(Header().Add(Name, Value));
}

IHeaderItem* THeaderAdapter::Insert(int32_t Index, const std::string& Name, const std::string& Value) {
  return NewItemAdapter(Header().Insert(Index, Name, Value));
}

void THeaderAdapter::Delete(int32_t Index) { Header().Delete(Index); }

void THeaderAdapter::DeleteByName(const std::string& Name) { Header().Delete(Name); }

int32_t THeaderAdapter::IndexOf(const std::string& Name) { return Header().IndexOf(Name); }

int32_t THeaderAdapter::IndexOfItem(IHeaderItem* Item) {
  THeader& header = Header();
  // Matching is by name, not identity, so Item need not belong to this header. Header() runs
  // first, so a dead header throws even for a null Item; otherwise a null Item gives -1.
  return Item ? header.IndexOf(Item->GetName()) : -1;
}

IHeaderItem* THeaderAdapter::Replace(const std::string& Name, const std::string& Value) {
  return NewItemAdapter(Header().Replace(Name, Value));
}

// Both creators return the adapter's only reference.
TRef<IHeader> HeaderAdapter(THeader& Header) { return MakeRef<THeaderAdapter>(Header); }

TRef<IHeaderItem> HeaderItemAdapter(THeaderItem& Item) { return MakeRef<THeaderItemAdapter>(Item); }
