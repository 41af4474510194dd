// Stand-ins for the mail, header and check-instance interfaces: every operation raises until a fake
// overrides it, so a test sees at once when a filter uses something the fake does not model.
#pragma once

#include <stdexcept>
#include <string>

#include "KSIntf.h"

namespace kstest {

// Because this is marked [[noreturn]], each stub body below can end in this call with no return
// statement, whatever its declared type. The std::logic_error names the interface and the method,
// e.g. "IMail::GetBody is not part of this fake", which tells a failing test which override a fake
// still lacks.
[[noreturn]] inline void NotInFake(const char* operation) {
  throw std::logic_error(std::string(operation) + " is not part of this fake");
}

// Every IMail method throws, while reference counting comes from TInterfaced and keeps working. A
// fake derives from this and overrides only what its filter reads, as TFakeMail does with the
// header, attachments, subject, sender and address extraction. Any other call a filter makes then
// fails the test at once instead of returning a default.
class TMailStub : public TInterfaced<IMail> {
 public:
  // Header and body access both throw here; TFakeMail overrides only GetHeader, so a filter that
  // reads the body needs a fake that also overrides GetBody.
  IHeader* GetHeader() override { NotInFake("IMail::GetHeader"); }
  IStringList* GetBody() override { NotInFake("IMail::GetBody"); }
  // Content type, its two halves and the transfer encoding each have a getter and a setter, and
  // both throw, so overriding a getter still leaves writes failing.
  std::string GetContentTypeType() override { NotInFake("IMail::GetContentTypeType"); }
  void SetContentTypeType(const std::string&) override { NotInFake("IMail::SetContentTypeType"); }
  std::string GetContentTypeSubType() override { NotInFake("IMail::GetContentTypeSubType"); }
  void SetContentTypeSubType(const std::string&) override { NotInFake("IMail::SetContentTypeSubType"); }
  std::string GetContentType() override { NotInFake("IMail::GetContentType"); }
  void SetContentType(const std::string&) override { NotInFake("IMail::SetContentType"); }
  std::string GetContentTransferEncoding() override { NotInFake("IMail::GetContentTransferEncoding"); }
  void SetContentTransferEncoding(const std::string&) override { NotInFake("IMail::SetContentTransferEncoding"); }
  TEncodeType GetEncodeType() override { NotInFake("IMail::GetEncodeType"); }
  bool GetMultipartSection() override { NotInFake("IMail::GetMultipartSection"); }
  void SetMultipartSection(bool) override { NotInFake("IMail::SetMultipartSection"); }
  std::string GetBoundary() override { NotInFake("IMail::GetBoundary"); }
  void SetBoundary(const std::string&) override { NotInFake("IMail::SetBoundary"); }
  // The calls on the list of sub-parts throw as a group; overriding GetParts alone still leaves
  // GetCount throwing, so a loop over the parts fails at its first count.
  int32_t GetCount() override { NotInFake("IMail::GetCount"); }
  IMailPart* GetParts(int32_t) override { NotInFake("IMail::GetParts"); }
  IMailPart* GetOwner() override { NotInFake("IMail::GetOwner"); }
  void Assign(IMailPart*) override { NotInFake("IMail::Assign"); }
  IMailPart* Add() override { NotInFake("IMail::Add"); }
  void Delete(int32_t) override { NotInFake("IMail::Delete"); }
  void Move(int32_t, int32_t) override { NotInFake("IMail::Move"); }
  void Exchange(int32_t, int32_t) override { NotInFake("IMail::Exchange"); }
  void Clear() override { NotInFake("IMail::Clear"); }
  bool IsAttachment() override { NotInFake("IMail::IsAttachment"); }
  bool IsText() override { NotInFake("IMail::IsText"); }
  // Raw and decoded content and its setter throw, and no fake here models mail bytes; a filter
  // that needs real bytes can get a parsed mail through the instance's LoadMailFromMemory.
  int32_t GetFileContent(void*) override { NotInFake("IMail::GetFileContent"); }
  int32_t DecodedContent(void*) override { NotInFake("IMail::DecodedContent"); }
  void SetContent(TEncodeType, void*, uint32_t) override { NotInFake("IMail::SetContent"); }
  std::string GetText() override { NotInFake("IMail::GetText"); }
  void SetText(const std::string&) override { NotInFake("IMail::SetText"); }
  // TFakeMail overrides GetAttachmentCount and GetAttachments, but GetTextCount and GetTexts still
  // throw, so a filter that walks texts cannot run against it.
  std::string GetMailFileName() override { NotInFake("IMail::GetMailFileName"); }
  int32_t GetAttachmentCount() override { NotInFake("IMail::GetAttachmentCount"); }
  int32_t GetTextCount() override { NotInFake("IMail::GetTextCount"); }
  IMailAttachment* GetAttachments(int32_t) override { NotInFake("IMail::GetAttachments"); }
  IMailText* GetTexts(int32_t) override { NotInFake("IMail::GetTexts"); }
  // Single-valued address and header fields, each a getter and setter pair; TFakeMail overrides
  // only GetSubject, SetSubject and GetFrom.
  std::string GetSubject() override { NotInFake("IMail::GetSubject"); }
  void SetSubject(const std::string&) override { NotInFake("IMail::SetSubject"); }
  std::string GetFrom() override { NotInFake("IMail::GetFrom"); }
  void SetFrom(const std::string&) override { NotInFake("IMail::SetFrom"); }
  std::string GetTo() override { NotInFake("IMail::GetTo"); }
  void SetTo(const std::string&) override { NotInFake("IMail::SetTo"); }
  std::string GetCc() override { NotInFake("IMail::GetCc"); }
  void SetCc(const std::string&) override { NotInFake("IMail::SetCc"); }
  std::string GetBcc() override { NotInFake("IMail::GetBcc"); }
  void SetBcc(const std::string&) override { NotInFake("IMail::SetBcc"); }
  std::string GetDate() override { NotInFake("IMail::GetDate"); }
  void SetDate(const std::string&) override { NotInFake("IMail::SetDate"); }
  std::string GetMIMEVersion() override { NotInFake("IMail::GetMIMEVersion"); }
  void SetMimeVersion(const std::string&) override { NotInFake("IMail::SetMimeVersion"); }
  std::string GetReturnPath() override { NotInFake("IMail::GetReturnPath"); }
  std::string GetMessageID() override { NotInFake("IMail::GetMessageID"); }
  // Saving or resetting the mail throws, so a filter that writes its changes back is noticed at
  // once.
  void Save() override { NotInFake("IMail::Save"); }
  void SaveToFile(const std::string&) override { NotInFake("IMail::SaveToFile"); }
  void Reset() override { NotInFake("IMail::Reset"); }
  void DeleteAttachment(int32_t) override { NotInFake("IMail::DeleteAttachment"); }
  void DeleteText(int32_t) override { NotInFake("IMail::DeleteText"); }
  // Recipient lists, read and written as string lists, all throw.
  IStringList* GetToList() override { NotInFake("IMail::GetToList"); }
  IStringList* GetCcList() override { NotInFake("IMail::GetCcList"); }
  IStringList* GetBccList() override { NotInFake("IMail::GetBccList"); }
  void SetToList(IStringList*) override { NotInFake("IMail::SetToList"); }
  void SetCcList(IStringList*) override { NotInFake("IMail::SetCcList"); }
  void SetBccList(IStringList*) override { NotInFake("IMail::SetBccList"); }
  // TFakeMail overrides ExtractEmailAddress but not the list form ExtractEmailAddresses.
  std::string ExtractEmailAddress(const std::string&) override { NotInFake("IMail::ExtractEmailAddress"); }
  void ExtractEmailAddresses(IStringList*) override { NotInFake("IMail::ExtractEmailAddresses"); }
};

// Starts with the same part methods as TMailStub, then adds content id, name and file name.
// TFakeAttachment overrides only GetFileName, so reading an attachment's GetName or its content
// throws.
class TMailAttachmentStub : public TInterfaced<IMailAttachment> {
 public:
  IHeader* GetHeader() override { NotInFake("IMailAttachment::GetHeader"); }
  IStringList* GetBody() override { NotInFake("IMailAttachment::GetBody"); }
  std::string GetContentTypeType() override { NotInFake("IMailAttachment::GetContentTypeType"); }
  void SetContentTypeType(const std::string&) override { NotInFake("IMailAttachment::SetContentTypeType"); }
  std::string GetContentTypeSubType() override { NotInFake("IMailAttachment::GetContentTypeSubType"); }
  void SetContentTypeSubType(const std::string&) override { NotInFake("IMailAttachment::SetContentTypeSubType"); }
  std::string GetContentType() override { NotInFake("IMailAttachment::GetContentType"); }
  void SetContentType(const std::string&) override { NotInFake("IMailAttachment::SetContentType"); }
  std::string GetContentTransferEncoding() override { NotInFake("IMailAttachment::GetContentTransferEncoding"); }
  // Split over lines only for length; it throws like the rest.
  void SetContentTransferEncoding(const std::string&) override {
    NotInFake("IMailAttachment::SetContentTransferEncoding");
  }
  TEncodeType GetEncodeType() override { NotInFake("IMailAttachment::GetEncodeType"); }
  bool GetMultipartSection() override { NotInFake("IMailAttachment::GetMultipartSection"); }
  void SetMultipartSection(bool) override { NotInFake("IMailAttachment::SetMultipartSection"); }
  std::string GetBoundary() override { NotInFake("IMailAttachment::GetBoundary"); }
  void SetBoundary(const std::string&) override { NotInFake("IMailAttachment::SetBoundary"); }
  int32_t GetCount() override { NotInFake("IMailAttachment::GetCount"); }
  IMailPart* GetParts(int32_t) override { NotInFake("IMailAttachment::GetParts"); }
  IMailPart* GetOwner() override { NotInFake("IMailAttachment::GetOwner"); }
  void Assign(IMailPart*) override { NotInFake("IMailAttachment::Assign"); }
  IMailPart* Add() override { NotInFake("IMailAttachment::Add"); }
  void Delete(int32_t) override { NotInFake("IMailAttachment::Delete"); }
  void Move(int32_t, int32_t) override { NotInFake("IMailAttachment::Move"); }
  void Exchange(int32_t, int32_t) override { NotInFake("IMailAttachment::Exchange"); }
  void Clear() override { NotInFake("IMailAttachment::Clear"); }
  bool IsAttachment() override { NotInFake("IMailAttachment::IsAttachment"); }
  bool IsText() override { NotInFake("IMailAttachment::IsText"); }
  int32_t GetFileContent(void*) override { NotInFake("IMailAttachment::GetFileContent"); }
  int32_t DecodedContent(void*) override { NotInFake("IMailAttachment::DecodedContent"); }
  void SetContent(TEncodeType, void*, uint32_t) override { NotInFake("IMailAttachment::SetContent"); }
  // The attachment-only members, content id, name and file name, each a getter and setter.
  std::string GetContentID() override { NotInFake("IMailAttachment::GetContentID"); }
  void SetContentID(const std::string&) override { NotInFake("IMailAttachment::SetContentID"); }
  std::string GetName() override { NotInFake("IMailAttachment::GetName"); }
  void SetName(const std::string&) override { NotInFake("IMailAttachment::SetName"); }
  std::string GetFileName() override { NotInFake("IMailAttachment::GetFileName"); }
  void SetFileName(const std::string&) override { NotInFake("IMailAttachment::SetFileName"); }
};

// TFakeHeader overrides only GetCount, GetItems and GetHeader; GetHeaderStr and every call that
// adds, inserts, replaces, deletes or clears items still throw.
class THeaderStub : public TInterfaced<IHeader> {
 public:
  IHeaderItem* GetItems(int32_t) override { NotInFake("IHeader::GetItems"); }
  IHeaderItem* GetHeader(const std::string&) override { NotInFake("IHeader::GetHeader"); }
  // Reading a header's text by name throws even though the fake can look items up by name, so a
  // filter has to go through GetHeader and the item to reach the fake's values.
  std::string GetHeaderStr(const std::string&) override { NotInFake("IHeader::GetHeaderStr"); }
  void SetHeaderStr(const std::string&, const std::string&) override { NotInFake("IHeader::SetHeaderStr"); }
  int32_t GetCount() override { NotInFake("IHeader::GetCount"); }
  void Assign(IHeader*) override { NotInFake("IHeader::Assign"); }
  void Clear() override { NotInFake("IHeader::Clear"); }
  IHeaderItem* Add(const std::string&, const std::string&) override { NotInFake("IHeader::Add"); }
  IHeaderItem* Insert(int32_t, const std::string&, const std::string&) override { NotInFake("IHeader::Insert"); }
  void Delete(int32_t) override { NotInFake("IHeader::Delete"); }
  void DeleteByName(const std::string&) override { NotInFake("IHeader::DeleteByName"); }
  int32_t IndexOf(const std::string&) override { NotInFake("IHeader::IndexOf"); }
  int32_t IndexOfItem(IHeaderItem*) override { NotInFake("IHeader::IndexOfItem"); }
  IHeaderItem* Replace(const std::string&, const std::string&) override { NotInFake("IHeader::Replace"); }
};

// TFakeHeaderItem overrides GetName, GetValue, SetValue, GetValues and SetValues; GetCount, the
// text forms and the per-value add, delete and clear calls throw.
class THeaderItemStub : public TInterfaced<IHeaderItem> {
 public:
  std::string GetName() override { NotInFake("IHeaderItem::GetName"); }
  std::string GetValue() override { NotInFake("IHeaderItem::GetValue"); }
  void SetValue(const std::string&) override { NotInFake("IHeaderItem::SetValue"); }
  int32_t GetCount() override { NotInFake("IHeaderItem::GetCount"); }
  IStringList* GetValues() override { NotInFake("IHeaderItem::GetValues"); }
  void SetValues(IStringList*) override { NotInFake("IHeaderItem::SetValues"); }
  std::string GetValuesAsText() override { NotInFake("IHeaderItem::GetValuesAsText"); }
  void SetValuesAsText(const std::string&) override { NotInFake("IHeaderItem::SetValuesAsText"); }
  void Delete() override { NotInFake("IHeaderItem::Delete"); }
  int32_t AddValue(const std::string&) override { NotInFake("IHeaderItem::AddValue"); }
  void DeleteValue(int32_t) override { NotInFake("IHeaderItem::DeleteValue"); }
  void ClearValues() override { NotInFake("IHeaderItem::ClearValues"); }
};

// TFakeInstance overrides every member here except GetPlugins, LoadMailFromFile and Initialize,
// and it falls back to this GetArguments when no file was given.
class TVarnoKestraneInstanceStub : public TInterfaced<IVarnoKestraneInstance> {
 public:
  // Reached through TFakeInstance::GetArguments whenever UseFile was not called, so a filter that
  // reads its arguments needs the test to name a file first.
  IArguments* GetArguments() override { NotInFake("IVarnoKestraneInstance::GetArguments"); }
  IPluginList* GetPlugins() override { NotInFake("IVarnoKestraneInstance::GetPlugins"); }
  IConfig* GetConfig() override { NotInFake("IVarnoKestraneInstance::GetConfig"); }
  TVarnoMailType GetMailType() override { NotInFake("IVarnoKestraneInstance::GetMailType"); }
  TVarnoMailFileType GetFileType() override { NotInFake("IVarnoKestraneInstance::GetFileType"); }
  IMail* GetMail() override { NotInFake("IVarnoKestraneInstance::GetMail"); }
  std::string GetVarnoKestranePath() override { NotInFake("IVarnoKestraneInstance::GetVarnoKestranePath"); }
  IVarnoKestraneApp* GetApp() override { NotInFake("IVarnoKestraneInstance::GetApp"); }
  // The general log call and the per-kind ones all throw here; TFakeInstance maps LogError through
  // LogDebug onto Log with kinds 0 to 4.
  void Log(IPlugin*, int32_t, const std::string&) override { NotInFake("IVarnoKestraneInstance::Log"); }
  void LogError(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::LogError"); }
  void LogWarn(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::LogWarn"); }
  void LogExtra(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::LogExtra"); }
  void LogOK(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::LogOK"); }
  void LogDebug(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::LogDebug"); }
  // TFakeInstance implements VirusReason as a warning plus a "VirusReason" global data entry.
  void VirusReason(IPlugin*, const std::string&) override { NotInFake("IVarnoKestraneInstance::VirusReason"); }
  IStringList* NewStringList() override { NotInFake("IVarnoKestraneInstance::NewStringList"); }
  IMail* LoadMailFromMemory(const char*, int32_t) override { NotInFake("IVarnoKestraneInstance::LoadMailFromMemory"); }
  // Loading from a file is not overridden in TFakeInstance, so only the memory form can give a
  // filter a parsed mail.
  IMail* LoadMailFromFile(const std::string&) override { NotInFake("IVarnoKestraneInstance::LoadMailFromFile"); }
  void SetGlobalData(const std::string&, const std::string&) override {
    NotInFake("IVarnoKestraneInstance::SetGlobalData");
  }
  std::string GetGlobalData(const std::string&) override { NotInFake("IVarnoKestraneInstance::GetGlobalData"); }
  // TFakeInstance does not override Initialize, so any call to it on the fake throws.
  bool Initialize() override { NotInFake("IVarnoKestraneInstance::Initialize"); }
};

}  // namespace kstest
