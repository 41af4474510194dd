// The mail model as the contract's interfaces, for the built-in filters and plug-in libraries. Adapters
// never own what they wrap, and every request for a field or part creates a new adapter. An adapter
// whose object has gone (deleted, reloaded, freed) raises instead of touching it.
#pragma once

#include <memory>

#include "KSIntf.h"
#include "KSStringsAdapters.h"
#include "MailRead.h"

// IStringList over a list that a model object holds jointly with its views: the list lives as long as
// the object or any reference to the adapter, so a view kept after its object has gone stays safe (it
// then edits a detached list).
class KS_EXPORT TSharedStringListAdapter final : public TStringListAdapter {
public:
  explicit TSharedStringListAdapter(std::shared_ptr<ksrtl::TStringList> Strings);

private:
  std::shared_ptr<ksrtl::TStringList> FShared;
};

// ===================================================================================================
// Header adapters (KSMailAdaptersHeader.cpp)

class KS_EXPORT THeaderItemAdapter : public TInterfaced<IHeaderItem> {
public:
  explicit THeaderItemAdapter(THeaderItem& Item);
  ~THeaderItemAdapter() override;

  std::string GetName() override;
  std::string GetValue() override;
  void SetValue(const std::string& Value) override;
  int32_t GetCount() override;
  // The same live list on every call; it stays valid (detached) when the field goes.
  IStringList* GetValues() override;
  void SetValues(IStringList* Values) override;
  std::string GetValuesAsText() override;
  void SetValuesAsText(const std::string& Text) override;
  // Deletes the field from its header; the adapter is of no further use.
  void Delete() override;
  int32_t AddValue(const std::string& Value) override;
  void DeleteValue(int32_t Index) override;
  void ClearValues() override;

  // The wrapped field, or null once it is gone.
  THeaderItem* GetItem() const noexcept;

private:
  THeaderItem& Item() const;

  THeaderItem* FItem;
  std::weak_ptr<void> FItemLife;
  TRef<IStringList> FValueList;
};

class KS_EXPORT THeaderAdapter : public TInterfaced<IHeader> {
public:
  explicit THeaderAdapter(THeader& Header);

  IHeaderItem* GetItems(int32_t Index) override;
  IHeaderItem* GetHeader(const std::string& Name) override;
  std::string GetHeaderStr(const std::string& Name) override;
  void SetHeaderStr(const std::string& Name, const std::string& Value) override;
  int32_t GetCount() override;
  // Copies any IHeader through the interface, its values through their list's text.
  void Assign(IHeader* Header) override;
  void Clear() override;
  IHeaderItem* Add(const std::string& Name, const std::string& Value) override;
  IHeaderItem* Insert(int32_t Index, const std::string& Name, const std::string& Value) override;
  void Delete(int32_t Index) override;
  void DeleteByName(const std::string& Name) override;
  int32_t IndexOf(const std::string& Name) override;
  // By the item's name, not by identity: the first field of that name.
  int32_t IndexOfItem(IHeaderItem* Item) override;
  IHeaderItem* Replace(const std::string& Name, const std::string& Value) override;

  // The wrapped header, or null once it is gone.
  THeader* GetWrapped() const noexcept;

private:
  THeader& Header() const;

  THeader* FHeader;
  std::weak_ptr<void> FHeaderLife;
};

KS_EXPORT TRef<IHeader> HeaderAdapter(THeader& Header);
KS_EXPORT TRef<IHeaderItem> HeaderItemAdapter(THeaderItem& Item);

// ===================================================================================================
// Mail part adapters follow here.
