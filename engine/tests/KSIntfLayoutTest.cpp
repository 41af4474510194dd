// Plug-in libraries call by table position, so every operation of every interface is pinned here to
// the slot it must occupy. The lists are written down independently of KSIntf.h.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "KSIntf.h"
#include "KSMainInternals.h"

namespace {

// Itanium C++ ABI on x86-64: a pointer to a virtual member holds 1 + the byte offset of its slot.
template <class M>
int SlotOf(M member) {
  static_assert(sizeof(M) == 2 * sizeof(void*));
  struct {
    uintptr_t Ptr;
    ptrdiff_t Adj;
  } raw;
  std::memcpy(&raw, &member, sizeof raw);
  if ((raw.Ptr & 1) == 0 || raw.Adj != 0) return -1;  // not virtual, or not on the primary table
  return static_cast<int>((raw.Ptr - 1) / sizeof(void*));
}

struct TOp {
  const char* Name;
  int Slot;
};

struct TTable {
  const char* Interface;
  int FirstSlot;
  int OwnOps;  // as the contract counts them
  std::vector<TOp> Ops;
};

#define KS_OP(I, Op) \
  TOp { #Op, SlotOf(&I::Op) }
#define KS_OPS1(I, a) KS_OP(I, a)
#define KS_EACH(I, ...) KS_FOR_EACH(KS_OP, I, __VA_ARGS__)

// Small variadic helper: KS_FOR_EACH(F, I, a, b, c) -> F(I, a), F(I, b), F(I, c)
#define KS_PARENS ()
#define KS_EXPAND(...) KS_EXPAND4(KS_EXPAND4(KS_EXPAND4(KS_EXPAND4(__VA_ARGS__))))
#define KS_EXPAND4(...) KS_EXPAND3(KS_EXPAND3(KS_EXPAND3(KS_EXPAND3(__VA_ARGS__))))
#define KS_EXPAND3(...) KS_EXPAND2(KS_EXPAND2(KS_EXPAND2(KS_EXPAND2(__VA_ARGS__))))
#define KS_EXPAND2(...) KS_EXPAND1(KS_EXPAND1(KS_EXPAND1(KS_EXPAND1(__VA_ARGS__))))
#define KS_EXPAND1(...) __VA_ARGS__
#define KS_FOR_EACH(F, I, ...) __VA_OPT__(KS_EXPAND(KS_FOR_EACH_HELPER(F, I, __VA_ARGS__)))
#define KS_FOR_EACH_HELPER(F, I, a, ...) F(I, a) __VA_OPT__(, KS_FOR_EACH_AGAIN KS_PARENS(F, I, __VA_ARGS__))
#define KS_FOR_EACH_AGAIN() KS_FOR_EACH_HELPER

std::vector<TTable> Tables() {
  return {
      {"IInterface", 0, 3, {KS_EACH(IInterface, QueryInterface, AddRef, Release)}},
      {"IStringList",
       3,
       22,
       {KS_EACH(IStringList, GetCount, GetValues, SetValues, GetNames, GetStrings, SetStrings, GetText, SetText, Assign,
                LoadFromFile, SaveToFile, Clear, Add, Insert, Delete, IndexOf, IndexOfName, AddStrings, GetSeparateText,
                SetSeparateText, EraseEmptyLines, CopyList)}},
      {"IHeaderItem",
       3,
       12,
       {KS_EACH(IHeaderItem, GetName, GetValue, SetValue, GetCount, GetValues, SetValues, GetValuesAsText,
                SetValuesAsText, Delete, AddValue, DeleteValue, ClearValues)}},
      {"IHeader",
       3,
       14,
       {KS_EACH(IHeader, GetItems, GetHeader, GetHeaderStr, SetHeaderStr, GetCount, Assign, Clear, Add, Insert, Delete,
                DeleteByName, IndexOf, IndexOfItem, Replace)}},
      {"IMailPart",
       3,
       29,
       {KS_EACH(IMailPart, GetHeader, GetBody, GetContentTypeType, SetContentTypeType, GetContentTypeSubType,
                SetContentTypeSubType, GetContentType, SetContentType, GetContentTransferEncoding,
                SetContentTransferEncoding, GetEncodeType, GetMultipartSection, SetMultipartSection, GetBoundary,
                SetBoundary, GetCount, GetParts, GetOwner, Assign, Add, Delete, Move, Exchange, Clear, IsAttachment,
                IsText, GetFileContent, DecodedContent, SetContent)}},
      {"IMailText", 32, 2, {KS_EACH(IMailText, GetText, SetText)}},
      {"IMailAttachment",
       32,
       6,
       {KS_EACH(IMailAttachment, GetContentID, SetContentID, GetName, SetName, GetFileName, SetFileName)}},
      {"IMail",
       34,
       34,
       {KS_EACH(IMail, GetMailFileName, GetAttachmentCount, GetTextCount, GetAttachments, GetTexts, GetSubject,
                SetSubject, GetFrom, SetFrom, GetTo, SetTo, GetCc, SetCc, GetBcc, SetBcc, GetDate, SetDate,
                GetMIMEVersion, SetMimeVersion, GetReturnPath, GetMessageID, Save, SaveToFile, Reset, DeleteAttachment,
                DeleteText, GetToList, GetCcList, GetBccList, SetToList, SetCcList, SetBccList, ExtractEmailAddress,
                ExtractEmailAddresses)}},
      {"IConfigFile",
       3,
       20,
       {KS_EACH(IConfigFile, GetFileName, ReadString, ReadInteger, ReadBool, WriteString, WriteInteger, WriteBool,
                DeleteValue, DeleteSection, ReadSection, WriteSection, SectionExists, ValueExists, ReadSections, Clear,
                DeleteFile, DiscardChanges, GetLines, SetLines, Save)}},
      {"IConfig",
       23,
       116,
       {KS_EACH(IConfig, BuildConfigFile, OpenConfigFile),
#define KS_SETTING_OPS(Name, Result, Param) KS_OP(IConfig, Get##Name), KS_OP(IConfig, Set##Name),
        KS_CONFIG_SETTINGS(KS_SETTING_OPS)
#undef KS_SETTING_OPS
       }},
      {"IPlugin",
       3,
       9,
       {KS_EACH(IPlugin, GetFileName, GetName, GetVersionMajor, GetVersionMinor, Init, Execute, Done, ConfirmResult,
                GetDialogOptions)}},
      {"IPluginList", 3, 6, {KS_EACH(IPluginList, GetCount, GetPlugins, Add, Delete, LoadPlugin, FindPlugin)}},
      {"IArguments",
       3,
       9,
       {KS_EACH(IArguments, GetArgumentCount, GetArguments, GetFilename, GetFileExt, GetShortFileName, GetName,
                GetFileSize, FindCmdLineSwitch, GetCommandLine)}},
      {"IVarnoKestraneApp",
       3,
       6,
       {KS_EACH(IVarnoKestraneApp, GetConfig, GetInstanceCount, GetInstances, GetVarnoKestranePath, GetPlugins,
                RunInstance)}},
      {"IVarnoKestraneInstance",
       3,
       21,
       {KS_EACH(IVarnoKestraneInstance, GetArguments, GetPlugins, GetConfig, GetMailType, GetFileType, GetMail,
                GetVarnoKestranePath, GetApp, Log, LogError, LogWarn, LogExtra, LogOK, LogDebug, VirusReason,
                NewStringList, LoadMailFromMemory, LoadMailFromFile, SetGlobalData, GetGlobalData, Initialize)}},
      {"IVarnoKestraneInstanceEx",
       24,
       3,
       {KS_EACH(IVarnoKestraneInstanceEx, Execute, AddRedAlertFile, WriteStatistic)}},
  };
}

TEST(KSIntfLayout, EveryOperationSitsInItsSlot) {
  for (const TTable& table : Tables()) {
    SCOPED_TRACE(table.Interface);
    ASSERT_EQ(static_cast<int>(table.Ops.size()), table.OwnOps);
    for (size_t i = 0; i < table.Ops.size(); ++i)
      EXPECT_EQ(table.Ops[i].Slot, table.FirstSlot + static_cast<int>(i)) << table.Ops[i].Name;
  }
}

TEST(KSIntfLayout, AnchorsThatLibrariesRelyOn) {
  struct {
    const char* What;
    int Slot;
    int Expected;
  } anchors[] = {
      {"IVarnoKestraneInstance.LogWarn", SlotOf(&IVarnoKestraneInstance::LogWarn), 13},
      {"IVarnoKestraneInstance.GetMail", SlotOf(&IVarnoKestraneInstance::GetMail), 8},
      {"IVarnoKestraneApp.RunInstance", SlotOf(&IVarnoKestraneApp::RunInstance), 8},
      {"IPlugin.ConfirmResult", SlotOf(&IPlugin::ConfirmResult), 10},
      {"IMail.SetSubject", SlotOf(&IMail::SetSubject), 40},
      {"IMail.SetToList", SlotOf(&IMail::SetToList), 63},
      {"IMail.ExtractEmailAddresses", SlotOf(&IMail::ExtractEmailAddresses), 67},
      {"IMailAttachment.SetFileName", SlotOf(&IMailAttachment::SetFileName), 37},
      {"IConfig.GetMailCheckMode", SlotOf(&IConfig::GetMailCheckMode), 25},
      {"IConfig.GetSpamFilter", SlotOf(&IConfig::GetSpamFilter), 69},
      {"IConfig.GetPluginList", SlotOf(&IConfig::GetPluginList), 131},
      {"IConfig.SetRedAlertAction", SlotOf(&IConfig::SetRedAlertAction), 138},
  };
  for (const auto& a : anchors) EXPECT_EQ(a.Slot, a.Expected) << a.What;
}

// The settings list drives IConfig's declaration; its order is the contract's, read down the columns.
TEST(KSIntfLayout, SettingsFollowTheContractOrder) {
  const std::vector<std::string> expected = {"MailCheckMode",
                                             "ScanEmlAttachments",
                                             "MaxExecWaitTime",
                                             "InformOnVirus",
                                             "AdminAddress",
                                             "Logging",
                                             "LogMode",
                                             "LogFilePath",
                                             "LogMaxFileSize",
                                             "LogBackupFile",
                                             "LogSingleLine",
                                             "LogInOut",
                                             "VirusScan",
                                             "VirusScanExitCode",
                                             "VirusScan2",
                                             "VirusScan2ExitCode",
                                             "MailVirusScan",
                                             "MailVirusScanExitCode",
                                             "IntelliVirusScan",
                                             "ScanOnlyExtensions",
                                             "VirusScanFileExts",
                                             "NoVirusScanFileExts",
                                             "SpamFilter",
                                             "SpamFilter2",
                                             "SpamFilterExitCode",
                                             "SpamFilter2ExitCode",
                                             "SpamFilterMailAddress",
                                             "BlockInvalidAttachmentExts",
                                             "InvalidAttachmentExts",
                                             "BlockOnDoubleAttachmentExts",
                                             "AllowedDoubleAttachmentExts",
                                             "InvalidDoubleAttachmentExts",
                                             "BlockInvalidAttachments",
                                             "InvalidAttachments",
                                             "MakePlainText",
                                             "BlockIFrames",
                                             "DisableActiveX",
                                             "DisableScripts",
                                             "CheckHtmlAttachments",
                                             "BlockOnVirusSubjects",
                                             "VirusSubjects",
                                             "NoVirusSubjects",
                                             "WarnOnSuspiciousSubjects",
                                             "SuspiciousSubjects",
                                             "NoSuspiciousSubjects",
                                             "ASmtpBlockMode",
                                             "ASmtpAdresses",
                                             "ShowScannedText",
                                             "ScannedText",
                                             "ScannedTextAsXHeader",
                                             "ScannedTextPlainTextFormat",
                                             "ScannedTextHtmlTextFormat",
                                             "ScannedTextOnlyWithVirusScan",
                                             "PluginList",
                                             "RedAlertVirusMailCount",
                                             "RedAlertMinuteSpan",
                                             "RedAlertAction"};
  std::vector<std::string> declared;
#define KS_SETTING_NAME(Name, Result, Param) declared.push_back(#Name);
  KS_CONFIG_SETTINGS(KS_SETTING_NAME)
#undef KS_SETTING_NAME
  EXPECT_EQ(declared, expected);
}

TEST(KSIntfLayout, IdentifiersMatchTheirTextForms) {
  auto parse = [](const char* text) {
    TGUID g{};
    unsigned d[11];
    EXPECT_EQ(std::sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d[0], &d[1], &d[2], &d[3], &d[4], &d[5],
                          &d[6], &d[7], &d[8], &d[9], &d[10]),
              11);
    g.D1 = d[0];
    g.D2 = static_cast<uint16_t>(d[1]);
    g.D3 = static_cast<uint16_t>(d[2]);
    for (int i = 0; i < 8; ++i) g.D4[i] = static_cast<uint8_t>(d[3 + i]);
    return g;
  };
  struct {
    const char* Text;
    TGUID Declared;
  } ids[] = {
      {"{B417770C-7DDD-4671-8F19-DBF08B60807D}", IStringList::IID},
      {"{DECFAF2B-A2C7-4CF7-8C24-F9FF5360DE12}", IHeaderItem::IID},
      {"{F031575C-3A2C-4363-9943-374939EF0EDE}", IHeader::IID},
      {"{7F9E7E9E-087E-4DC7-BCBF-0A4B966B0966}", IMailPart::IID},
      {"{FA8338E6-7459-4B7B-95EC-2D654B324E02}", IMailText::IID},
      {"{54F64997-8E27-4F00-8ADA-CDD4401A324A}", IMailAttachment::IID},
      {"{747C0CEE-30D4-4890-AC90-648187AE0C82}", IMail::IID},
      {"{E9A0E392-DC6F-4CAA-8889-6888897F48E1}", IConfigFile::IID},
      {"{DC5B268B-FF1E-4665-B610-D794B856CE36}", IConfig::IID},
      {"{9552B83A-4BF8-44E7-A0A8-4A1C171BB4CD}", IPlugin::IID},
      {"{6DB9A420-141D-4E4C-803E-387BCEA347A8}", IPluginList::IID},
      {"{46D1C181-1D07-4D4A-A9A3-CDA63789D639}", IArguments::IID},
      {"{A2F09600-9312-4AE9-AD93-234F360182B0}", IVarnoKestraneApp::IID},
      {"{83499D0D-1F10-4754-A680-92AC3882FB73}", IVarnoKestraneInstance::IID},
      {"{9C7DA524-0F29-4876-882A-D06C2C98197D}", IVarnoKestraneInstanceEx::IID},
      {"{00000000-0000-0000-C000-000000000046}", IInterface::IID},
  };
  for (const auto& id : ids) EXPECT_TRUE(parse(id.Text) == id.Declared) << id.Text;
}

TEST(KSIntfLayout, EnumerationsAreOneByte) {
  static_assert(sizeof(TEncodeType) == 1 && sizeof(TVarnoMailType) == 1 && sizeof(TVarnoMailFileType) == 1 &&
                sizeof(TMailCheckMode) == 1 && sizeof(TScanOnlyExtensions) == 1 && sizeof(TScannedTextXHeader) == 1 &&
                sizeof(TASmtpBlockMode) == 1 && sizeof(TAttachmentBlockMode) == 1 && sizeof(TIFrameBlockMode) == 1);
  EXPECT_EQ(ibmRemove, 5);
  EXPECT_EQ(eUnknown, 6);
  EXPECT_EQ(ftAttachment, 2);
}

}  // namespace
