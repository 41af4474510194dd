// String lists across module boundaries: IStringList over the platform string list, and back.
#pragma once

#include <memory>

#include "KSIntf.h"
#include "KSStringList.h"

// IStringList over a string list that it borrows or owns. The reference count starts at zero; the
// creating functions below hand out the first reference.
class TStringListAdapter : public TInterfaced<IStringList> {
 public:
  // Borrows strings.
  explicit TStringListAdapter(ksrtl::TStringList* strings);
  // Owns strings.
  explicit TStringListAdapter(std::unique_ptr<ksrtl::TStringList> strings);
  ~TStringListAdapter() override;

  ksrtl::TStringList& GetStringList() const noexcept { return *Strings; }
  bool GetOwned() const noexcept { return FOwnedStrings != nullptr; }

  int32_t GetCount() override;
  std::string GetValues(const std::string& Name) override;
  void SetValues(const std::string& Name, const std::string& Value) override;
  std::string GetNames(int32_t Index) override;
  std::string GetStrings(int32_t Index) override;
  void SetStrings(int32_t Index, const std::string& S) override;
  std::string GetText() override;
  void SetText(const std::string& Text) override;
  void Assign(IStringList* List) override;
  void LoadFromFile(const std::string& FileName) override;
  void SaveToFile(const std::string& FileName) override;
  void Clear() override;
  int32_t Add(const std::string& S) override;
  void Insert(int32_t Index, const std::string& S) override;
  void Delete(int32_t Index) override;
  int32_t IndexOf(const std::string& S) override;
  int32_t IndexOfName(const std::string& Name) override;
  void AddStrings(IStringList* List) override;
  std::string GetSeparateText(const std::string& Separator) override;
  void SetSeparateText(const std::string& Text, const std::string& Separator) override;
  void EraseEmptyLines() override;
  IStringList* CopyList() override;

 private:
  std::unique_ptr<ksrtl::TStringList> FOwnedStrings;
  ksrtl::TStringList* Strings;
};

// Over Strings, borrowed: the list must outlive every reference to the adapter.
KS_EXPORT TRef<IStringList> StringListAdapter(ksrtl::TStringList* Strings);
// Over Strings, owned: the list is freed with the adapter.
TRef<IStringList> StringListAdapterOwned(std::unique_ptr<ksrtl::TStringList> Strings);
// A fresh empty list, owned by its adapter.
TRef<IStringList> NewStringListAdatper();
// A new list holding List's strings one by one (line breaks stay inside strings); none for none.
KS_EXPORT std::unique_ptr<ksrtl::TStringList> IStringListToStrings(IStringList* List);
