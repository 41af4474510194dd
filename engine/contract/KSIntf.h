// The contract between the engine, the configuration program and plug-in libraries: interfaces with
// fixed identifiers and a fixed order of operations, the enumerations they carry, and the log-kind words.
// Plug-in libraries are built against this header alone and call by table position, so nothing here may
// be reordered, and no interface gets a virtual destructor, an overload or a data member.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <utility>

#ifndef KS_EXPORT
// Marks a symbol as exported from its shared library; a build may define KS_EXPORT beforehand to
// replace this.
#define KS_EXPORT __attribute__((visibility("default")))
#endif

// Sixteen bytes with no padding, so comparing the raw bytes compares every field.
struct TGUID {
  uint32_t D1;
  uint16_t D2, D3;
  uint8_t D4[8];
};

// Byte-wise equality, which TInterfaced::QueryInterface uses to match identifiers.
inline bool operator==(const TGUID& a, const TGUID& b) noexcept { return std::memcmp(&a, &b, sizeof(TGUID)) == 0; }

// QueryInterface returns S_OK on success. TInterfaced returns E_NOINTERFACE when it finds no match
// or gets a null output pointer.
constexpr int32_t S_OK = 0;
constexpr int32_t E_NOINTERFACE = static_cast<int32_t>(0x80004002u);

// The platform's basic reference-counted interface; its three operations open every table.
struct IInterface {
  // The identifier of the base interface; TInterfaced answers it for every implementation through
  // the first listed interface.
  static constexpr TGUID IID = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  // Stores an interface pointer for iid in obj. On success under TInterfaced, the caller owns one
  // new reference.
  virtual int32_t QueryInterface(const TGUID& iid, void** obj) = 0;
  // AddRef and Release return the count after the change; in TInterfaced, Release deletes the
  // object when the count reaches 0.
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;

 protected:
  // Protected and non-virtual, so an interface pointer cannot be deleted directly and Release is
  // the only way to end an object's life.
  ~IInterface() = default;
};

// ---------------------------------------------------------------------------------------------------
// Enumerations: one byte each, ordinal value = position.

enum TEncodeType : uint8_t { eCurrent, e8bit, e7bit, eQuotedPrintable, eBase64, eUUE, eUnknown };
// Each enumerator's value is its position, so mtOutMail is 2; inserting an enumerator in the
// middle would change the values plug-ins compare against.
enum TVarnoMailType : uint8_t { mtUnknown, mtInMail, mtOutMail };
enum TVarnoMailFileType : uint8_t { ftInMail, ftOutMail, ftAttachment };
enum TMailCheckMode : uint8_t { mcmAll, mcmIncomming, mcmOutgoing };
enum TScanOnlyExtensions : uint8_t { soeOff, soeExt, soeNotExt };
enum TScannedTextXHeader : uint8_t { stxhAppend, stxhXHeader, stxhBoth };
enum TASmtpBlockMode : uint8_t { asbmNone, asbmMarkAsVirus, asbmSubjectNote };
enum TAttachmentBlockMode : uint8_t { abmNone, abmMarkAsVirus, abmRemove };
// Six modes numbered 0 to 5, so ibmRemove is 5.
enum TIFrameBlockMode : uint8_t { ibmNone, ibmMarkAsVirus, ibmAllowHttp, ibmCommentAll, ibmCommentHttp, ibmRemove };

// Log kinds 0 to 4 and an empty word at 5; an entry is written when its kind is at most LogMode.
KS_EXPORT extern const char* const PriNames[6];

// Declared ahead because some interfaces refer to later ones, such as IPlugin taking
// IVarnoKestraneInstance.
struct IStringList;
struct IHeaderItem;
struct IHeader;
struct IMailPart;
struct IMailText;
struct IMailAttachment;
struct IMail;
struct IConfigFile;
struct IConfig;
struct IPlugin;
struct IPluginList;
struct IArguments;
struct IVarnoKestraneApp;
struct IVarnoKestraneInstance;

// Interface results carry one reference that the caller owns; interface parameters are borrowed.

struct IStringList : IInterface {
  // Each interface carries its identifier as IID, and its Base alias names the interface it
  // continues. TInterfaced walks Base to answer for every interface in the chain.
  static constexpr TGUID IID = {0xB417770C, 0x7DDD, 0x4671, {0x8F, 0x19, 0xDB, 0xF0, 0x8B, 0x60, 0x80, 0x7D}};
  using Base = IInterface;
  virtual int32_t GetCount() = 0;
  virtual std::string GetValues(const std::string& Name) = 0;
  virtual void SetValues(const std::string& Name, const std::string& Value) = 0;
  virtual std::string GetNames(int32_t Index) = 0;
  virtual std::string GetStrings(int32_t Index) = 0;
  virtual void SetStrings(int32_t Index, const std::string& S) = 0;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& Text) = 0;
  // The engine's adapter copies through the text, so line breaks inside a source string split it.
  virtual void Assign(IStringList* List) = 0;
  virtual void LoadFromFile(const std::string& FileName) = 0;
  virtual void SaveToFile(const std::string& FileName) = 0;
  virtual void Clear() = 0;
  virtual int32_t Add(const std::string& S) = 0;
  virtual void Insert(int32_t Index, const std::string& S) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual int32_t IndexOf(const std::string& S) = 0;
  virtual int32_t IndexOfName(const std::string& Name) = 0;
  // A null List adds nothing in the engine's adapter.
  virtual void AddStrings(IStringList* List) = 0;
  virtual std::string GetSeparateText(const std::string& Separator) = 0;
  virtual void SetSeparateText(const std::string& Text, const std::string& Separator) = 0;
  virtual void EraseEmptyLines() = 0;
  // Returns a new, independent list.
  virtual IStringList* CopyList() = 0;

 protected:
  ~IStringList() = default;
};

struct IHeaderItem : IInterface {
  static constexpr TGUID IID = {0xDECFAF2B, 0xA2C7, 0x4CF7, {0x8C, 0x24, 0xF9, 0xFF, 0x53, 0x60, 0xDE, 0x12}};
  using Base = IInterface;
  virtual std::string GetName() = 0;
  virtual std::string GetValue() = 0;
  virtual void SetValue(const std::string& Value) = 0;
  virtual int32_t GetCount() = 0;
  // The engine adapter returns the same live view of the field's values on every call, so edits to
  // it change the field.
  virtual IStringList* GetValues() = 0;
  virtual void SetValues(IStringList* Values) = 0;
  virtual std::string GetValuesAsText() = 0;
  virtual void SetValuesAsText(const std::string& Text) = 0;
  // After Delete, every further call on the engine's item adapter throws.
  virtual void Delete() = 0;
  virtual int32_t AddValue(const std::string& Value) = 0;
  virtual void DeleteValue(int32_t Index) = 0;
  virtual void ClearValues() = 0;

 protected:
  ~IHeaderItem() = default;
};

struct IHeader : IInterface {
  static constexpr TGUID IID = {0xF031575C, 0x3A2C, 0x4363, {0x99, 0x43, 0x37, 0x49, 0x39, 0xEF, 0x0E, 0xDE}};
  using Base = IInterface;
  // Each call returns a new item adapter.
  virtual IHeaderItem* GetItems(int32_t Index) = 0;
  // Gives null when the engine header finds no field by that name.
  virtual IHeaderItem* GetHeader(const std::string& Name) = 0;
  virtual std::string GetHeaderStr(const std::string& Name) = 0;
  virtual void SetHeaderStr(const std::string& Name, const std::string& Value) = 0;
  virtual int32_t GetCount() = 0;
  // The engine's Assign reads the whole source first, so a header may be assigned to itself; a
  // null Header clears it.
  virtual void Assign(IHeader* Header) = 0;
  virtual void Clear() = 0;
  virtual IHeaderItem* Add(const std::string& Name, const std::string& Value) = 0;
  virtual IHeaderItem* Insert(int32_t Index, const std::string& Name, const std::string& Value) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void DeleteByName(const std::string& Name) = 0;
  virtual int32_t IndexOf(const std::string& Name) = 0;
  // Matches by the item's name, not by identity; a null Item gives -1.
  virtual int32_t IndexOfItem(IHeaderItem* Item) = 0;
  virtual IHeaderItem* Replace(const std::string& Name, const std::string& Value) = 0;

 protected:
  ~IHeader() = default;
};

struct IMailPart : IInterface {
  static constexpr TGUID IID = {0x7F9E7E9E, 0x087E, 0x4DC7, {0xBC, 0xBF, 0x0A, 0x4B, 0x96, 0x6B, 0x09, 0x66}};
  using Base = IInterface;
  // The engine adapter caches one header view and returns it with a new reference on each call.
  virtual IHeader* GetHeader() = 0;
  // In the engine adapter, the body view follows the part's current list of lines.
  virtual IStringList* GetBody() = 0;
  virtual std::string GetContentTypeType() = 0;
  virtual void SetContentTypeType(const std::string& Value) = 0;
  virtual std::string GetContentTypeSubType() = 0;
  virtual void SetContentTypeSubType(const std::string& Value) = 0;
  virtual std::string GetContentType() = 0;
  virtual void SetContentType(const std::string& Value) = 0;
  virtual std::string GetContentTransferEncoding() = 0;
  virtual void SetContentTransferEncoding(const std::string& Value) = 0;
  virtual TEncodeType GetEncodeType() = 0;
  virtual bool GetMultipartSection() = 0;
  virtual void SetMultipartSection(bool Value) = 0;
  virtual std::string GetBoundary() = 0;
  virtual void SetBoundary(const std::string& Value) = 0;
  virtual int32_t GetCount() = 0;
  virtual IMailPart* GetParts(int32_t Index) = 0;
  // Null for a root part.
  virtual IMailPart* GetOwner() = 0;
  // Copies the header, the body and every child recursively. A source in the same ancestry is
  // copied aside first, so a part can be given its own child.
  virtual void Assign(IMailPart* Part) = 0;
  virtual IMailPart* Add() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Move(int32_t CurIndex, int32_t NewIndex) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  virtual void Clear() = 0;
  virtual bool IsAttachment() = 0;
  virtual bool IsText() = 0;
  // The engine adapter throws when the size does not fit in int32_t.
  virtual int32_t GetFileContent(void* Buffer) = 0;
  virtual int32_t DecodedContent(void* Buffer) = 0;
  // With a null Buffer, the engine adapter ignores Size and uses 0.
  virtual void SetContent(TEncodeType EncodeType, void* Buffer, uint32_t Size) = 0;

 protected:
  ~IMailPart() = default;
};

// Its table is IMailPart's followed by these two slots, so an IMailText pointer also serves as an
// IMailPart.
struct IMailText : IMailPart {
  static constexpr TGUID IID = {0xFA8338E6, 0x7459, 0x4B7B, {0x95, 0xEC, 0x2D, 0x65, 0x4B, 0x32, 0x4E, 0x02}};
  using Base = IMailPart;
  virtual std::string GetText() = 0;
  virtual void SetText(const std::string& Text) = 0;

 protected:
  ~IMailText() = default;
};

// Continues IMailPart directly, not IMailText, so its slots sit where IMailText's would; only
// QueryInterface moves between the two.
struct IMailAttachment : IMailPart {
  static constexpr TGUID IID = {0x54F64997, 0x8E27, 0x4F00, {0x8A, 0xDA, 0xCD, 0xD4, 0x40, 0x1A, 0x32, 0x4A}};
  using Base = IMailPart;
  virtual std::string GetContentID() = 0;
  virtual void SetContentID(const std::string& Value) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& Value) = 0;
  virtual std::string GetFileName() = 0;
  virtual void SetFileName(const std::string& Value) = 0;

 protected:
  ~IMailAttachment() = default;
};

// Continues IMailText, so its table holds IInterface, IMailPart, IMailText and then these slots.
// IMailAttachment is reached through QueryInterface, not by a cast.
struct IMail : IMailText {
  static constexpr TGUID IID = {0x747C0CEE, 0x30D4, 0x4890, {0xAC, 0x90, 0x64, 0x81, 0x87, 0xAE, 0x0C, 0x82}};
  using Base = IMailText;
  // The engine adapter answers the mail-level calls below only on the root part of a mail; on
  // other parts the getters give empty values and the setters do nothing.
  virtual std::string GetMailFileName() = 0;
  virtual int32_t GetAttachmentCount() = 0;
  virtual int32_t GetTextCount() = 0;
  virtual IMailAttachment* GetAttachments(int32_t Index) = 0;
  virtual IMailText* GetTexts(int32_t Index) = 0;
  virtual std::string GetSubject() = 0;
  virtual void SetSubject(const std::string& Value) = 0;
  virtual std::string GetFrom() = 0;
  virtual void SetFrom(const std::string& Value) = 0;
  virtual std::string GetTo() = 0;
  virtual void SetTo(const std::string& Value) = 0;
  virtual std::string GetCc() = 0;
  virtual void SetCc(const std::string& Value) = 0;
  virtual std::string GetBcc() = 0;
  virtual void SetBcc(const std::string& Value) = 0;
  virtual std::string GetDate() = 0;
  virtual void SetDate(const std::string& Value) = 0;
  virtual std::string GetMIMEVersion() = 0;
  // Named SetMimeVersion while the getter is GetMIMEVersion; plug-ins bind to the table position,
  // not the name.
  virtual void SetMimeVersion(const std::string& Value) = 0;
  virtual std::string GetReturnPath() = 0;
  virtual std::string GetMessageID() = 0;
  // In the engine adapter, Save writes only a modified mail and needs the file it was read from,
  // and Reset reloads from that file.
  virtual void Save() = 0;
  virtual void SaveToFile(const std::string& FileName) = 0;
  virtual void Reset() = 0;
  virtual void DeleteAttachment(int32_t Index) = 0;
  virtual void DeleteText(int32_t Index) = 0;
  // Returns a detached copy, so edits to it reach the mail only when passed to the matching
  // setter.
  virtual IStringList* GetToList() = 0;
  virtual IStringList* GetCcList() = 0;
  virtual IStringList* GetBccList() = 0;
  virtual void SetToList(IStringList* List) = 0;
  virtual void SetCcList(IStringList* List) = 0;
  virtual void SetBccList(IStringList* List) = 0;
  virtual std::string ExtractEmailAddress(const std::string& S) = 0;
  virtual void ExtractEmailAddresses(IStringList* List) = 0;

 protected:
  ~IMail() = default;
};

struct IConfigFile : IInterface {
  static constexpr TGUID IID = {0xE9A0E392, 0xDC6F, 0x4CAA, {0x88, 0x89, 0x68, 0x88, 0x89, 0x7F, 0x48, 0xE1}};
  using Base = IInterface;
  virtual std::string GetFileName() = 0;
  virtual std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) = 0;
  virtual int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) = 0;
  virtual bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) = 0;
  virtual void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) = 0;
  virtual void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) = 0;
  virtual void WriteBool(const std::string& Section, const std::string& Ident, bool Value) = 0;
  virtual void DeleteValue(const std::string& Section, const std::string& Ident) = 0;
  virtual void DeleteSection(const std::string& Section) = 0;
  virtual IStringList* ReadSection(const std::string& Section) = 0;
  virtual void WriteSection(const std::string& Section, IStringList* List) = 0;
  virtual bool SectionExists(const std::string& Section) = 0;
  virtual bool ValueExists(const std::string& Section, const std::string& Ident) = 0;
  virtual IStringList* ReadSections() = 0;
  virtual void Clear() = 0;
  virtual void DeleteFile() = 0;
  virtual void DiscardChanges() = 0;
  virtual IStringList* GetLines() = 0;
  virtual void SetLines(IStringList* List) = 0;
  virtual void Save() = 0;

 protected:
  ~IConfigFile() = default;
};

// The 57 typed settings in table order: X(Name, getter result, setter parameter).
// Shared by the declaration of IConfig, its implementation and the layout test.
#define KS_CONFIG_SETTINGS(X)                                            \
  X(MailCheckMode, TMailCheckMode, TMailCheckMode)                       \
  X(ScanEmlAttachments, bool, bool)                                      \
  X(MaxExecWaitTime, int32_t, int32_t)                                   \
  X(InformOnVirus, bool, bool)                                           \
  X(AdminAddress, std::string, const std::string&)                       \
  X(Logging, bool, bool)                                                 \
  X(LogMode, int32_t, int32_t)                                           \
  X(LogFilePath, std::string, const std::string&)                        \
  X(LogMaxFileSize, uint32_t, uint32_t)                                  \
  X(LogBackupFile, bool, bool)                                           \
  X(LogSingleLine, bool, bool)                                           \
  X(LogInOut, bool, bool)                                                \
  X(VirusScan, std::string, const std::string&)                          \
  X(VirusScanExitCode, std::string, const std::string&)                  \
  X(VirusScan2, std::string, const std::string&)                         \
  X(VirusScan2ExitCode, std::string, const std::string&)                 \
  X(MailVirusScan, std::string, const std::string&)                      \
  X(MailVirusScanExitCode, std::string, const std::string&)              \
  X(IntelliVirusScan, bool, bool)                                        \
  X(ScanOnlyExtensions, TScanOnlyExtensions, TScanOnlyExtensions)        \
  X(VirusScanFileExts, IStringList*, IStringList*)                       \
  X(NoVirusScanFileExts, IStringList*, IStringList*)                     \
  X(SpamFilter, std::string, const std::string&)                         \
  X(SpamFilter2, std::string, const std::string&)                        \
  X(SpamFilterExitCode, std::string, const std::string&)                 \
  X(SpamFilter2ExitCode, std::string, const std::string&)                \
  X(SpamFilterMailAddress, std::string, const std::string&)              \
  X(BlockInvalidAttachmentExts, bool, bool)                              \
  X(InvalidAttachmentExts, IStringList*, IStringList*)                   \
  X(BlockOnDoubleAttachmentExts, bool, bool)                             \
  X(AllowedDoubleAttachmentExts, IStringList*, IStringList*)             \
  X(InvalidDoubleAttachmentExts, IStringList*, IStringList*)             \
  X(BlockInvalidAttachments, TAttachmentBlockMode, TAttachmentBlockMode) \
  X(InvalidAttachments, IStringList*, IStringList*)                      \
  X(MakePlainText, bool, bool)                                           \
  X(BlockIFrames, TIFrameBlockMode, TIFrameBlockMode)                    \
  X(DisableActiveX, bool, bool)                                          \
  X(DisableScripts, bool, bool)                                          \
  X(CheckHtmlAttachments, bool, bool)                                    \
  X(BlockOnVirusSubjects, bool, bool)                                    \
  X(VirusSubjects, IStringList*, IStringList*)                           \
  X(NoVirusSubjects, IStringList*, IStringList*)                         \
  X(WarnOnSuspiciousSubjects, bool, bool)                                \
  X(SuspiciousSubjects, IStringList*, IStringList*)                      \
  X(NoSuspiciousSubjects, IStringList*, IStringList*)                    \
  X(ASmtpBlockMode, TASmtpBlockMode, TASmtpBlockMode)                    \
  X(ASmtpAdresses, IStringList*, IStringList*)                           \
  X(ShowScannedText, bool, bool)                                         \
  X(ScannedText, std::string, const std::string&)                        \
  X(ScannedTextAsXHeader, TScannedTextXHeader, TScannedTextXHeader)      \
  X(ScannedTextPlainTextFormat, std::string, const std::string&)         \
  X(ScannedTextHtmlTextFormat, std::string, const std::string&)          \
  X(ScannedTextOnlyWithVirusScan, bool, bool)                            \
  X(PluginList, IStringList*, IStringList*)                              \
  X(RedAlertVirusMailCount, int32_t, int32_t)                            \
  X(RedAlertMinuteSpan, int32_t, int32_t)                                \
  X(RedAlertAction, std::string, const std::string&)

// After IConfigFile's slots come BuildConfigFile, OpenConfigFile and then a getter and a setter
// for each setting: 114 slots in KS_CONFIG_SETTINGS order.
struct IConfig : IConfigFile {
  static constexpr TGUID IID = {0xDC5B268B, 0xFF1E, 0x4665, {0xB6, 0x10, 0xD7, 0x94, 0xB8, 0x56, 0xCE, 0x36}};
  using Base = IConfigFile;
  virtual void BuildConfigFile() = 0;
  virtual IConfigFile* OpenConfigFile(const std::string& FileName) = 0;
// For X(MailCheckMode, TMailCheckMode, TMailCheckMode) this declares GetMailCheckMode() followed
// by SetMailCheckMode(TMailCheckMode Value). For AdminAddress the getter returns std::string and
// the setter takes const std::string&. The getter always comes before its setter.
#define KS_DECLARE_SETTING(Name, Result, Param) \
  virtual Result Get##Name() = 0;               \
  virtual void Set##Name(Param Value) = 0;
  KS_CONFIG_SETTINGS(KS_DECLARE_SETTING)
#undef KS_DECLARE_SETTING

 protected:
  ~IConfig() = default;
};

struct IPlugin : IInterface {
  static constexpr TGUID IID = {0x9552B83A, 0x4BF8, 0x44E7, {0xA0, 0xA8, 0x4A, 0x1C, 0x17, 0x1B, 0xB4, 0xCD}};
  using Base = IInterface;
  virtual std::string GetFileName() = 0;
  virtual std::string GetName() = 0;
  virtual int32_t GetVersionMajor() = 0;
  virtual int32_t GetVersionMinor() = 0;
  virtual bool Init(IVarnoKestraneInstance* Instance) = 0;
  virtual bool Execute(IVarnoKestraneInstance* Instance) = 0;
  virtual void Done(IVarnoKestraneInstance* Instance, bool Result) = 0;
  virtual bool ConfirmResult(IVarnoKestraneInstance* Instance, IPlugin* Plugin, bool After, bool Result) = 0;
  virtual std::string GetDialogOptions(IVarnoKestraneInstance* Instance) = 0;

 protected:
  ~IPlugin() = default;
};

struct IPluginList : IInterface {
  static constexpr TGUID IID = {0x6DB9A420, 0x141D, 0x4E4C, {0x80, 0x3E, 0x38, 0x7B, 0xCE, 0xA3, 0x47, 0xA8}};
  using Base = IInterface;
  virtual int32_t GetCount() = 0;
  virtual IPlugin* GetPlugins(int32_t Index) = 0;
  virtual int32_t Add(IPlugin* Plugin, uint32_t Handle) = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual IPlugin* LoadPlugin(const std::string& FileName) = 0;
  virtual IPlugin* FindPlugin(const std::string& Name) = 0;

 protected:
  ~IPluginList() = default;
};

struct IArguments : IInterface {
  static constexpr TGUID IID = {0x46D1C181, 0x1D07, 0x4D4A, {0xA9, 0xA3, 0xCD, 0xA6, 0x37, 0x89, 0xD6, 0x39}};
  using Base = IInterface;
  virtual int32_t GetArgumentCount() = 0;
  virtual std::string GetArguments(int32_t Index) = 0;
  virtual std::string GetFilename() = 0;
  virtual std::string GetFileExt() = 0;
  virtual std::string GetShortFileName() = 0;
  virtual std::string GetName() = 0;
  virtual int32_t GetFileSize() = 0;
  virtual bool FindCmdLineSwitch(const std::string& Switch, bool IgnoreCase) = 0;
  virtual std::string GetCommandLine() = 0;

 protected:
  ~IArguments() = default;
};

struct IVarnoKestraneApp : IInterface {
  static constexpr TGUID IID = {0xA2F09600, 0x9312, 0x4AE9, {0xAD, 0x93, 0x23, 0x4F, 0x36, 0x01, 0x82, 0xB0}};
  using Base = IInterface;
  virtual IConfig* GetConfig() = 0;
  virtual int32_t GetInstanceCount() = 0;
  virtual IVarnoKestraneInstance* GetInstances(int32_t Index) = 0;
  virtual std::string GetVarnoKestranePath() = 0;
  virtual IPluginList* GetPlugins() = 0;
  virtual int32_t RunInstance(const std::string& CommandLine) = 0;

 protected:
  ~IVarnoKestraneApp() = default;
};

struct IVarnoKestraneInstance : IInterface {
  static constexpr TGUID IID = {0x83499D0D, 0x1F10, 0x4754, {0xA6, 0x80, 0x92, 0xAC, 0x38, 0x82, 0xFB, 0x73}};
  using Base = IInterface;
  virtual IArguments* GetArguments() = 0;
  virtual IPluginList* GetPlugins() = 0;
  virtual IConfig* GetConfig() = 0;
  virtual TVarnoMailType GetMailType() = 0;
  virtual TVarnoMailFileType GetFileType() = 0;
  virtual IMail* GetMail() = 0;
  virtual std::string GetVarnoKestranePath() = 0;
  virtual IVarnoKestraneApp* GetApp() = 0;
  // Kind is a position among the log kinds, 0 to 4, as PriNames names them.
  virtual void Log(IPlugin* Plugin, int32_t Kind, const std::string& Text) = 0;
  virtual void LogError(IPlugin* Plugin, const std::string& Text) = 0;
  virtual void LogWarn(IPlugin* Plugin, const std::string& Text) = 0;
  virtual void LogExtra(IPlugin* Plugin, const std::string& Text) = 0;
  virtual void LogOK(IPlugin* Plugin, const std::string& Text) = 0;
  virtual void LogDebug(IPlugin* Plugin, const std::string& Text) = 0;
  virtual void VirusReason(IPlugin* Plugin, const std::string& Text) = 0;
  virtual IStringList* NewStringList() = 0;
  virtual IMail* LoadMailFromMemory(const char* Text, int32_t Length) = 0;
  virtual IMail* LoadMailFromFile(const std::string& FileName) = 0;
  virtual void SetGlobalData(const std::string& Name, const std::string& Value) = 0;
  virtual std::string GetGlobalData(const std::string& Name) = 0;
  virtual bool Initialize() = 0;

 protected:
  ~IVarnoKestraneInstance() = default;
};

// ---------------------------------------------------------------------------------------------------
// Holding references in code (never in a table's signature).

// Owns one reference. Constructing from a raw pointer adopts the reference that an interface result
// carries; TRef<T>::Borrow takes a new one on a pointer that the caller does not own.
template <class T>
class TRef {
 public:
  TRef() noexcept = default;
  // An empty reference, so nullptr can stand for a null result.
  TRef(std::nullptr_t) noexcept {}
  // Explicit, so a raw pointer never turns into a TRef by accident; wrapping a borrowed pointer
  // here would later release a reference the caller never took.
  explicit TRef(T* adopted) noexcept : FPtr(adopted) {}
  // A copy adds a reference, so each of the two TRefs releases one.
  TRef(const TRef& other) noexcept : FPtr(other.FPtr) {
    if (FPtr) FPtr->AddRef();
  }
  // A move takes the pointer and leaves other empty, with no change to the count.
  TRef(TRef&& other) noexcept : FPtr(std::exchange(other.FPtr, nullptr)) {}
  // The converting move hands U's reference over through Detach, and the pointer converts
  // implicitly, so TRef<TMailPartAdapter> can become TRef<IMail> without touching the count.
  template <class U>
  TRef(TRef<U>&& other) noexcept : FPtr(other.Detach()) {}
  // The converting copy adds one reference, as TRef<IStringList>(FValueList) does before Detach
  // hands it out.
  template <class U>
  TRef(const TRef<U>& other) noexcept : FPtr(other.Get()) {
    if (FPtr) FPtr->AddRef();
  }
  // Releasing on destruction deletes the object when this was its last reference.
  ~TRef() { Reset(); }
  // Takes other by value: the copy has already added its reference, the swap installs it, and the
  // old pointer is released when other goes out of scope. Assigning a TRef to itself therefore
  // leaves the count as it was.
  TRef& operator=(TRef other) noexcept {
    std::swap(FPtr, other.FPtr);
    return *this;
  }

  // Adds a reference before adopting, so the caller keeps its own reference; null gives an empty
  // TRef.
  static TRef Borrow(T* p) noexcept {
    if (p) p->AddRef();
    return TRef(p);
  }

  T* Get() const noexcept { return FPtr; }
  T* operator->() const noexcept { return FPtr; }
  T& operator*() const noexcept { return *FPtr; }
  // Explicit, so a TRef cannot slip into arithmetic or comparisons as a number.
  explicit operator bool() const noexcept { return FPtr != nullptr; }
  // Hands the reference on, as an interface result does.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(FPtr, nullptr); }
  void Reset() noexcept {
    // The pointer is cleared before Release, and a second Reset on an empty TRef does nothing.
    if (T* p = std::exchange(FPtr, nullptr)) p->Release();
  }

  // Another interface of the same object, or an empty reference.
  template <class U>
  TRef<U> Query() const noexcept {
    void* obj = nullptr;
    // On success QueryInterface has already added a reference, which the new TRef adopts. The
    // void* is cast to U*, matching the U* that TInterfaced stores for U::IID.
    if (FPtr && FPtr->QueryInterface(U::IID, &obj) == S_OK) return TRef<U>(static_cast<U*>(obj));
    return TRef<U>();
  }

 private:
  T* FPtr = nullptr;
};

template <class T, class U>
bool operator==(const TRef<T>& a, const TRef<U>& b) noexcept {
  // Compares addresses only, so two references to different interfaces of one object may compare
  // unequal.
  return a.Get() == b.Get();
}

// Reference-counting base for implementations: derive from TInterfaced<IA, IB, ...>. QueryInterface
// answers every listed interface and every interface each one continues; the first listed wins.
template <class... Intfs>
class TInterfaced : public Intfs... {
 public:
  TInterfaced() = default;
  // Implementation objects cannot be copied, since a copy would carry a count unrelated to the
  // references held on the original.
  TInterfaced(const TInterfaced&) = delete;
  TInterfaced& operator=(const TInterfaced&) = delete;
  // Virtual, so the delete this in Release destroys the whole implementation.
  virtual ~TInterfaced() = default;

  int32_t QueryInterface(const TGUID& iid, void** obj) override {
    if (!obj) return E_NOINTERFACE;
    *obj = nullptr;
    // The fold stops at the first listed interface whose chain holds iid. IInterface itself is
    // answered last, through First, because each listed interface carries its own IInterface base
    // and a plain cast could be ambiguous.
    if (!(FindIn<Intfs>(iid, obj) || ...)) {
      if (!(iid == IInterface::IID)) return E_NOINTERFACE;
      *obj = static_cast<IInterface*>(static_cast<First*>(this));
    }
    // Each success adds a reference for the caller.
    AddRef();
    return S_OK;
  }
  // The count is atomic, so concurrent AddRef and Release calls do not lose updates.
  int32_t AddRef() override { return ++FRefCount; }
  int32_t Release() override {
    // The new count is kept in a local before delete this, so nothing of the object is read
    // afterwards.
    const int32_t count = --FRefCount;
    if (count == 0) delete this;
    return count;
  }
  // A snapshot only; other threads may change the count at once.
  int32_t RefCount() const noexcept { return FRefCount.load(); }

 private:
  template <class F, class...>
  struct FirstOf {
    using Type = F;
  };
  using First = typename FirstOf<Intfs...>::Type;

  // Walks I's Base chain up to, but not including, IInterface, and casting through Root picks the
  // branch Root came from. For TInterfaced<IMail>, a request for IMailPart checks IMail, then
  // IMailText, then IMailPart, and returns the IMailPart inside IMail; IMailAttachment is not in
  // that chain and stays unanswered.
  template <class I, class Root>
  bool FindChain(const TGUID& iid, void** obj) {
    if constexpr (std::is_same_v<I, IInterface>) {
      return false;
    } else {
      if (iid == I::IID) {
        *obj = static_cast<I*>(static_cast<Root*>(this));
        return true;
      }
      return FindChain<typename I::Base, Root>(iid, obj);
    }
  }
  template <class I>
  bool FindIn(const TGUID& iid, void** obj) {
    return FindChain<I, I>(iid, obj);
  }

  // Starts at 0: MakeRef takes the first reference, and an object made with plain new holds none.
  std::atomic<int32_t> FRefCount{0};
};

// Creates an implementation object holding its first reference.
template <class T, class... Args>
TRef<T> MakeRef(Args&&... args) {
  // A fresh object has a count of 0; AddRef makes it 1 and the TRef adopts that reference, so
  // dropping the TRef deletes the object.
  T* object = new T(std::forward<Args>(args)...);
  object->AddRef();
  return TRef<T>(object);
}
