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
class TSharedStringListAdapter final : public TStringListAdapter {
 public:
  explicit TSharedStringListAdapter(std::shared_ptr<ksrtl::TStringList> Strings);

 private:
  std::shared_ptr<ksrtl::TStringList> FShared;
};

// ===================================================================================================
// Header adapters (KSMailAdaptersHeader.cpp)

class THeaderItemAdapter : public TInterfaced<IHeaderItem> {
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

class THeaderAdapter : public TInterfaced<IHeader> {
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

TRef<IHeader> HeaderAdapter(THeader& Header);
TRef<IHeaderItem> HeaderItemAdapter(THeaderItem& Item);

// ===================================================================================================
// Mail part adapters follow here.

// IMailPart, IMailText, IMailAttachment and IMail over one part of a mail (KSMailAdaptersPart.cpp). One
// object answers all four; the IMail operations act only on a whole mail. An adapter does not keep a
// part inside a mail alive: once the part is deleted, reloaded or freed, every call raises.
class TMailPartAdapter : public TInterfaced<IMail, IMailAttachment> {
 public:
  // Answered by the engine's own adapters only, with the adapter itself (no reference is added).
  static constexpr TGUID InternalIID = {0x5B0E8C21, 0x6F3A, 0x4C5D, {0x9E, 0x71, 0x2A, 0x48, 0xD3, 0x0B, 0x6C, 0x15}};

  // Borrows the part.
  explicit TMailPartAdapter(TMailPart& Part);
  // Owns the part (a mail loaded for a plug-in, or a detached copy).
  explicit TMailPartAdapter(std::unique_ptr<TMailPart> Part);
  ~TMailPartAdapter() override;

  int32_t QueryInterface(const TGUID& iid, void** obj) override;

  // The wrapped part, or null once it is gone.
  TMailPart* GetPart() const noexcept;

  IHeader* GetHeader() override;
  IStringList* GetBody() override;
  std::string GetContentTypeType() override;
  void SetContentTypeType(const std::string& Value) override;
  std::string GetContentTypeSubType() override;
  void SetContentTypeSubType(const std::string& Value) override;
  std::string GetContentType() override;
  void SetContentType(const std::string& Value) override;
  std::string GetContentTransferEncoding() override;
  void SetContentTransferEncoding(const std::string& Value) override;
  TEncodeType GetEncodeType() override;
  bool GetMultipartSection() override;
  void SetMultipartSection(bool Value) override;
  std::string GetBoundary() override;
  void SetBoundary(const std::string& Value) override;
  int32_t GetCount() override;
  IMailPart* GetParts(int32_t Index) override;
  IMailPart* GetOwner() override;
  void Assign(IMailPart* Part) override;
  IMailPart* Add() override;
  void Delete(int32_t Index) override;
  void Move(int32_t CurIndex, int32_t NewIndex) override;
  void Exchange(int32_t Index1, int32_t Index2) override;
  void Clear() override;
  bool IsAttachment() override;
  bool IsText() override;
  int32_t GetFileContent(void* Buffer) override;
  int32_t DecodedContent(void* Buffer) override;
  void SetContent(TEncodeType EncodeType, void* Buffer, uint32_t Size) override;

  std::string GetText() override;
  void SetText(const std::string& Text) override;

  std::string GetContentID() override;
  void SetContentID(const std::string& Value) override;
  std::string GetName() override;
  void SetName(const std::string& Value) override;
  std::string GetFileName() override;
  void SetFileName(const std::string& Value) override;

  std::string GetMailFileName() override;
  int32_t GetAttachmentCount() override;
  int32_t GetTextCount() override;
  IMailAttachment* GetAttachments(int32_t Index) override;
  IMailText* GetTexts(int32_t Index) override;
  std::string GetSubject() override;
  void SetSubject(const std::string& Value) override;
  std::string GetFrom() override;
  void SetFrom(const std::string& Value) override;
  std::string GetTo() override;
  void SetTo(const std::string& Value) override;
  std::string GetCc() override;
  void SetCc(const std::string& Value) override;
  std::string GetBcc() override;
  void SetBcc(const std::string& Value) override;
  std::string GetDate() override;
  void SetDate(const std::string& Value) override;
  std::string GetMIMEVersion() override;
  void SetMimeVersion(const std::string& Value) override;
  std::string GetReturnPath() override;
  std::string GetMessageID() override;
  void Save() override;
  void SaveToFile(const std::string& FileName) override;
  void Reset() override;
  void DeleteAttachment(int32_t Index) override;
  void DeleteText(int32_t Index) override;
  IStringList* GetToList() override;
  IStringList* GetCcList() override;
  IStringList* GetBccList() override;
  void SetToList(IStringList* List) override;
  void SetCcList(IStringList* List) override;
  void SetBccList(IStringList* List) override;
  std::string ExtractEmailAddress(const std::string& S) override;
  void ExtractEmailAddresses(IStringList* List) override;

 private:
  TMailPart& Part() const;
  // The whole mail, or null when the part is inside one.
  TMail* Mail() const;

  TMailPart* FPart;
  std::weak_ptr<void> FPartLife;
  std::unique_ptr<TMailPart> FOwnedPart;
  TRef<IHeader> FHeaderIntf;
  TRef<IStringList> FBodyIntf;
  std::shared_ptr<ksrtl::TStringList> FBodyList;
};

// A new adapter over Part as IMail, borrowing it or owning it.
TRef<IMail> MailPartAdapter(TMailPart& Part);
// The whole mail behind one of the engine's own adapters, for tests and their fakes (the built-in filters
// get the model from their check, ICheckMailModel); null for any other object, a part inside a mail, or a
// mail that has gone.
TMail* EngineMail(IInterface* Intf);
// The part behind one of the engine's own adapters (a whole mail or a part inside one); null for any other
// object or a part that has gone.
TMailPart* EnginePart(IInterface* Intf);
TRef<IMail> MailPartAdapterOwned(std::unique_ptr<TMailPart> Part);
