// The typed settings of VarnoKestrane.ini. The Get/Set pairs follow the interface's table; the order in
// which BuildConfigFile rewrites them is the file's own order and is listed separately below.
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "KSClock.h"
#include "KSConfig.h"
#include "KSFileLock.h"
#include "KSFiles.h"
#include "KSSeriesFile.h"
#include "KSSettingsLayout.h"
#include "KSStringsAdapters.h"
#include "KSText.h"

namespace {

constexpr const char* MailCheckModeNames[] = {"mcmAll", "mcmIncomming", "mcmOutgoing"};
constexpr const char* ScanOnlyExtensionsNames[] = {"soeOff", "soeExt", "soeNotExt"};
constexpr const char* ScannedTextXHeaderNames[] = {"stxhAppend", "stxhXHeader", "stxhBoth"};
constexpr const char* ASmtpBlockModeNames[] = {"asbmNone", "asbmMarkAsVirus", "asbmSubjectNote"};
constexpr const char* AttachmentBlockModeNames[] = {"abmNone", "abmMarkAsVirus", "abmRemove"};
constexpr const char* IFrameBlockModeNames[] = {"ibmNone",       "ibmMarkAsVirus", "ibmAllowHttp",
                                                "ibmCommentAll", "ibmCommentHttp", "ibmRemove"};

constexpr const char* DefaultExitCodes = "1-99";
constexpr const char* DefaultScannedText = "This mail has passed a server-based virus scan.";

// The order of the file: the interface's order, except that MaxExecWaitTime follows LogBackupFile and
// the spam-filter settings, which only the configuration program writes, are left out. The settings kept
// as whole sections come after all the others: each is moved to the end of the file when written, so
// written in between they would stand before keyed sections that a partial file still lacks, and only a
// second rewrite would put them last.
// clang-format off
#define KS_BUILD_ORDER_KEYS(X) \
  X(MailCheckMode) X(ScanEmlAttachments) X(InformOnVirus) X(AdminAddress) X(Logging) X(LogMode) X(LogFilePath) \
  X(LogMaxFileSize) X(LogBackupFile) X(MaxExecWaitTime) X(LogSingleLine) X(LogInOut) X(VirusScan) \
  X(VirusScanExitCode) X(VirusScan2) X(VirusScan2ExitCode) X(MailVirusScan) X(MailVirusScanExitCode) \
  X(IntelliVirusScan) X(ScanOnlyExtensions) X(VirusScanFileExts) X(NoVirusScanFileExts) \
  X(BlockInvalidAttachmentExts) X(InvalidAttachmentExts) X(BlockOnDoubleAttachmentExts) \
  X(AllowedDoubleAttachmentExts) X(InvalidDoubleAttachmentExts) X(BlockInvalidAttachments) \
  X(MakePlainText) X(BlockIFrames) X(DisableActiveX) X(DisableScripts) X(CheckHtmlAttachments) \
  X(BlockOnVirusSubjects) X(WarnOnSuspiciousSubjects) X(ASmtpBlockMode) X(ShowScannedText) X(ScannedText) \
  X(ScannedTextAsXHeader) X(ScannedTextPlainTextFormat) X(ScannedTextHtmlTextFormat) \
  X(ScannedTextOnlyWithVirusScan) X(RedAlertVirusMailCount) X(RedAlertMinuteSpan) X(RedAlertAction)
#define KS_BUILD_ORDER_SECTIONS(X) \
  X(InvalidAttachments) X(VirusSubjects) X(NoVirusSubjects) X(SuspiciousSubjects) X(NoSuspiciousSubjects) \
  X(ASmtpAdresses) X(PluginList)
// clang-format on

// The settings kept as whole sections, in the order in which a rewrite puts them at the end of the file.
constexpr const char* ListSections[] = {"Invalid Attachments", "Virus Subjects",         "No Virus Subjects",
                                        "Suspicious Subjects", "No Suspicious Subjects", "ASmtp Adresses",
                                        PluginSection};

// Long enough for the configuration program's save, which holds the lock for one write.
constexpr int64_t LockWaitMs = 10000;
// A file is completed only once it has held still this long: one that another writer changed since it
// was read, or changed just before, may still be half written (an editor that writes in place). It is
// read again, a pause apart, this many times at most; then it is left as it is.
constexpr int32_t SettleMs = 50;
constexpr int CompletionRounds = 5;

// Bytes that no settings text holds: control characters other than the blanks and line ends of text
// (TAB, LF, VT, FF, CR) and the end-of-file mark of old editors (SUB).
bool HoldsNoSettingsText(const std::string& bytes) {
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 && b != '\t' && b != '\n' && b != '\v' && b != '\f' && b != '\r' && b != 0x1A) return true;
  }
  return false;
}

// Where the bytes of such a file are kept: "<file>.bad", then "<file>.bad.2" and on, never over bytes
// kept before.
ksrtl::TFileSeries KeptBytesSeries(const std::string& fileName) {
  const std::string base = ksrtl::ExtractFileName(fileName);
  return ksrtl::TFileSeries{ksrtl::ExtractFileDir(fileName), 1, 9999, [base](int32_t number) {
                              return number == 1 ? base + ".bad" : base + ".bad." + std::to_string(number);
                            }};
}

template <class T>
void Rewrite(TConfig& config, T (TConfig::*get)(), void (TConfig::*set)(T)) {
  (config.*set)((config.*get)());
}
template <class T>
void Rewrite(TConfig& config, T (TConfig::*get)(), void (TConfig::*set)(const T&)) {
  (config.*set)((config.*get)());
}
void Rewrite(TConfig& config, IStringList* (TConfig::*get)(), void (TConfig::*set)(IStringList*)) {
  TRef<IStringList> list((config.*get)());
  (config.*set)(list.Get());
}

// LogMaxFileSize is unsigned: stored as its unsigned decimal; a negative 32-bit value, as a signed writer
// leaves it, reads as the same bits. Anything else is no value.
bool ReadCardinal(const std::string& text, uint32_t& value) {
  const std::size_t digits = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  if (digits == text.size() || text.find_first_not_of("0123456789", digits) != std::string::npos) return false;
  int64_t v = 0;
  if (!ksrtl::TryStrToInt64(text, v)) return false;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<uint32_t>::max()) return false;
  value = static_cast<uint32_t>(v);
  return true;
}

}  // namespace

const TEnumInfo MailCheckModeInfo = {"mcm", MailCheckModeNames, 3};
const TEnumInfo ScanOnlyExtensionsInfo = {"soe", ScanOnlyExtensionsNames, 3};
const TEnumInfo ScannedTextXHeaderInfo = {"stxh", ScannedTextXHeaderNames, 3};
const TEnumInfo ASmtpBlockModeInfo = {"asbm", ASmtpBlockModeNames, 3};
const TEnumInfo AttachmentBlockModeInfo = {"abm", AttachmentBlockModeNames, 3};
const TEnumInfo IFrameBlockModeInfo = {"ibm", IFrameBlockModeNames, 6};

// Reserved example domains: a fresh configuration matches no real sender.
const char* const DefaultASmtpAdresses[2] = {"*@varnotool.example", "*@varnokestrane.example"};
const char* const DefaultSpamFilterMailAddress = "spam@localhost";

TRef<IConfig> TConfig::Create(const std::string& FileName, IVarnoKestraneApp* App, const std::string* FileText,
                              bool BuildMissing) {
  TRef<TConfig> config = MakeRef<TConfig>(TCreateToken(), FileName, App, FileText);
  // Built only once the first reference is held, so nothing inside can release the object.
  if (BuildMissing && !config->GetIni().GetFileRead()) config->BuildConfigFile();
  return TRef<IConfig>(config.Detach());
}

TConfig::TConfig(TCreateToken, const std::string& FileName, IVarnoKestraneApp* App, const std::string* FileText)
    : TCustomConfigFile<IConfig>(FileName, App, FileText) {}

TConfig::~TConfig() = default;

// Keyed settings first; the section lists only when they do not stand last already as a rewrite would
// leave them, so a complete file costs no text built and parsed again for each list.
void TConfig::RewriteSettings() {
#define KS_REWRITE(Name) Rewrite(*this, &TConfig::Get##Name, &TConfig::Set##Name);
  KS_BUILD_ORDER_KEYS(KS_REWRITE)
  if (GetIni().HoldsFileText() && ListSectionsStandLast()) return;
  KS_BUILD_ORDER_SECTIONS(KS_REWRITE)
#undef KS_REWRITE
}

bool TConfig::ListSectionsStandLast() {
  using TGetter = IStringList* (TConfig::*)();
  static constexpr TGetter Getters[] = {
      &TConfig::GetInvalidAttachments, &TConfig::GetVirusSubjects,        &TConfig::GetNoVirusSubjects,
      &TConfig::GetSuspiciousSubjects, &TConfig::GetNoSuspiciousSubjects, &TConfig::GetASmtpAdresses,
      &TConfig::GetPluginList};
  static_assert(std::size(Getters) == std::size(ListSections));
  std::vector<std::string_view> names;
  std::vector<std::vector<std::string>> lines;
  for (std::size_t i = 0; i < std::size(Getters); ++i) {
    TRef<IStringList> list((this->*Getters[i])());
    names.emplace_back(ListSections[i]);
    auto& entries = lines.emplace_back();
    for (int32_t j = 0; j < list->GetCount(); ++j) entries.push_back(list->GetStrings(j));
  }
  return GetIni().EndsWithSections(names, lines);
}

void TConfig::BuildConfigFile() {
  const bool ownChange = FModified;
  RewriteSettings();
  if (GetIni().HoldsFileText()) {
    FModified = false;
    return;
  }
  if (ownChange) {
    FModified = true;
    Save();
    return;
  }
  const ksrtl::TSharedFileLock lock(GetFileName(), LockWaitMs);
  for (int round = 1;; ++round) {
    // Tried here only: a completion that cannot be written is not tried again at the end of the check.
    FModified = false;
    ksrtl::TIniFileState state;
    std::string bytes;
    bool unchanged = GetIni().FileUnchanged(state, bytes);
    if (unchanged && (!state.Exists || ksrtl::MillisecondsSinceChange(state.Status) >= SettleMs)) {
      if (!KeepUnreadableBytes(state) || GetIni().UpdateFileIf(state)) return;
      // Replaced just before the rename.
      unchanged = GetIni().FileUnchanged(state, bytes);
    }
    // Another writer's bytes: this configuration stands for them now, and is completed from them once
    // they hold still.
    if (!unchanged) GetIni().TakeReading(state, std::move(bytes));
    if (round == CompletionRounds) return;
    ksrtl::SleepMilliseconds(SettleMs);
    RewriteSettings();
    if (GetIni().HoldsFileText()) {
      FModified = false;
      return;
    }
  }
}

void TConfig::Save() {
  if (!FModified) return;
  const ksrtl::TSharedFileLock lock(GetFileName(), LockWaitMs);
  UpdateFile();
}

bool TConfig::SaveIfUnchanged() {
  if (!FModified) return true;
  // The change goes either way: written now, or given up for the other writer's.
  FModified = false;
  if (GetIni().HoldsFileText()) return true;
  const ksrtl::TSharedFileLock lock(GetFileName(), LockWaitMs);
  ksrtl::TIniFileState state;
  std::string bytes;
  return GetIni().FileUnchanged(state, bytes) && GetIni().UpdateFileIf(state);
}

bool TConfig::KeepUnreadableBytes(const ksrtl::TIniFileState& state) {
  const std::string& bytes = GetIni().GetFileText();
  if (!state.Exists || !HoldsNoSettingsText(bytes)) return true;
  const std::string fileName = GetFileName();
  std::string reason;
  try {
    ksrtl::TSeriesFile kept(KeptBytesSeries(fileName), 0600);
    kept.SetMode(state.Status.Mode & 0777);
    kept.Write(bytes);
    const ksrtl::TSeriesResult published = kept.Publish();
    if (published.Outcome == ksrtl::TSeriesOutcome::Published) {
      FReport = "The configuration file \"" + fileName +
                "\" holds bytes that are no settings text: they are kept in \"" + published.FileName +
                "\", and the file is written anew from what could be read of it.";
      return true;
    }
    reason = published.Outcome == ksrtl::TSeriesOutcome::SeriesFull ? "every name for them is taken" : published.Reason;
  } catch (const std::exception& e) {
    reason = e.what();
  }
  FReport = "The configuration file \"" + fileName +
            "\" holds bytes that are no settings text, and they cannot be kept beside it (" + reason +
            "): it is left as it is.";
  return false;
}

std::string TConfig::TakeReport() { return std::exchange(FReport, std::string()); }

bool TConfig::StandsFor(const std::string& fileText) const {
  const ksrtl::TMemIniFile& ini = GetIni();
  return !GetModified() && ini.GetFileRead() && ini.GetFileText() == fileText && ini.HoldsFileText();
}

IConfigFile* TConfig::OpenConfigFile(const std::string& FileName) {
  return MakeRef<TConfigFile>(FileName, GetApp()).Detach();
}

// ---------------------------------------------------------------------------------------------------
// Stored forms

int32_t TConfig::ReadEnum(const std::string& Section, const std::string& Ident, int32_t Default,
                          const TEnumInfo& Info) {
  const std::string name = Info.Prefix + ReadString(Section, Ident, std::string());
  for (int32_t i = 0; i < Info.Count; ++i)
    if (ksrtl::SameText(name, Info.Names[i])) return i;
  return Default;
}

void TConfig::WriteEnum(const std::string& Section, const std::string& Ident, int32_t Value, const TEnumInfo& Info) {
  if (Value < 0 || Value >= Info.Count)
    throw EConvertError("Invalid value " + std::to_string(Value) + " for [" + Section + "] " + Ident);
  WriteString(Section, Ident, std::string(Info.Names[Value]).substr(std::char_traits<char>::length(Info.Prefix)));
}

IStringList* TConfig::ReadStrings(const std::string& Section, const std::string& Ident, const std::string& Default) {
  TRef<IStringList> list = NewStringListAdatper();
  list->SetSeparateText(ReadString(Section, Ident, Default), "/");
  return list.Detach();
}

void TConfig::WriteStrings(const std::string& Section, const std::string& Ident, IStringList* List) {
  WriteString(Section, Ident, List ? List->GetSeparateText("/") : std::string());
}

// ---------------------------------------------------------------------------------------------------
// Settings without a rule of their own

#define KS_BOOL_SETTING(Name, Section, Ident, Default)                    \
  bool TConfig::Get##Name() { return ReadBool(Section, Ident, Default); } \
  void TConfig::Set##Name(bool Value) { WriteBool(Section, Ident, Value); }

#define KS_TEXT_SETTING(Name, Section, Ident)                                            \
  std::string TConfig::Get##Name() { return ReadString(Section, Ident, std::string()); } \
  void TConfig::Set##Name(const std::string& Value) { WriteString(Section, Ident, Value); }

// Exit-code lists: trimmed when read, an empty one is the default list; written as given.
// Trimmed when read and when written.
#define KS_TRIMMED_TEXT_SETTING(Name, Section, Ident)                                                 \
  std::string TConfig::Get##Name() { return ksrtl::Trim(ReadString(Section, Ident, std::string())); } \
  void TConfig::Set##Name(const std::string& Value) { WriteString(Section, Ident, ksrtl::Trim(Value)); }

#define KS_EXITCODE_SETTING(Name, Section, Ident)                                        \
  std::string TConfig::Get##Name() {                                                     \
    const std::string codes = ksrtl::Trim(ReadString(Section, Ident, DefaultExitCodes)); \
    return codes.empty() ? std::string(DefaultExitCodes) : codes;                        \
  }                                                                                      \
  void TConfig::Set##Name(const std::string& Value) { WriteString(Section, Ident, Value); }

#define KS_ENUM_SETTING(Name, Type, Info, Section, Ident, Default)                                 \
  Type TConfig::Get##Name() { return static_cast<Type>(ReadEnum(Section, Ident, Default, Info)); } \
  void TConfig::Set##Name(Type Value) { WriteEnum(Section, Ident, Value, Info); }

#define KS_ONEKEY_LIST_SETTING(Name, Section, Ident, Default)     \
  IStringList* TConfig::Get##Name() {                             \
    TRef<IStringList> list(ReadStrings(Section, Ident, Default)); \
    list->EraseEmptyLines();                                      \
    return list.Detach();                                         \
  }                                                               \
  void TConfig::Set##Name(IStringList* Value) { WriteStrings(Section, Ident, Value); }

#define KS_SECTION_LIST_SETTING(Name, Section)    \
  IStringList* TConfig::Get##Name() {             \
    TRef<IStringList> list(ReadSection(Section)); \
    list->EraseEmptyLines();                      \
    return list.Detach();                         \
  }                                               \
  void TConfig::Set##Name(IStringList* Value) { WriteSection(Section, Value); }

KS_ENUM_SETTING(MailCheckMode, TMailCheckMode, MailCheckModeInfo, "Common", "MailCheckMode", mcmAll)
KS_BOOL_SETTING(ScanEmlAttachments, "Common", "ScanEmlAttachments", true)
KS_BOOL_SETTING(InformOnVirus, "Common", "InformOnVirus", false)
KS_TRIMMED_TEXT_SETTING(AdminAddress, "Common", "AdminAddress")
KS_BOOL_SETTING(Logging, "Logging", "Logging", true)
KS_TEXT_SETTING(LogFilePath, "Logging", "LogFilePath")
KS_BOOL_SETTING(LogBackupFile, "Logging", "LogBackupFile", true)
KS_BOOL_SETTING(LogSingleLine, "Logging", "LogSingleLine", true)
KS_BOOL_SETTING(LogInOut, "Logging", "LogInOut", false)
KS_TEXT_SETTING(VirusScan, "VirusScan", "Command1")
KS_EXITCODE_SETTING(VirusScanExitCode, "VirusScan", "Command1VirusExitCode")
KS_TEXT_SETTING(VirusScan2, "VirusScan", "Command2")
KS_EXITCODE_SETTING(VirusScan2ExitCode, "VirusScan", "Command2VirusExitCode")
KS_TEXT_SETTING(MailVirusScan, "VirusScan", "MailScan")
KS_EXITCODE_SETTING(MailVirusScanExitCode, "VirusScan", "MailScanVirusExitCode")
KS_BOOL_SETTING(IntelliVirusScan, "VirusScan", "IntelliVirusScan", true)
KS_ONEKEY_LIST_SETTING(VirusScanFileExts, "VirusScan", "ScanFileExts",
                       ".exe/.pif/.com/.bat/.js/.vbs/.hta/.cmd/.jse/.lnk/.reg/.wsh")
KS_ONEKEY_LIST_SETTING(NoVirusScanFileExts, "VirusScan", "NoScanFileExts", ".ini/.pdf/.php/.php3/.txt")
KS_TEXT_SETTING(SpamFilter, "SpamFilter", "SpamFilter")
KS_TEXT_SETTING(SpamFilter2, "SpamFilter", "SpamFilter2")
KS_EXITCODE_SETTING(SpamFilterExitCode, "SpamFilter", "ExitCode")
KS_EXITCODE_SETTING(SpamFilter2ExitCode, "SpamFilter", "ExitCode2")
KS_BOOL_SETTING(BlockInvalidAttachmentExts, "Attachment Extensions", "BlockInvalid", false)
KS_ONEKEY_LIST_SETTING(InvalidAttachmentExts, "Attachment Extensions", "InvalidExts",
                       "exe/bat/cmd/com/hta/jse/js/lnk/pif/plx/rb0/reg/scr/shs/vbe/vbs/wsf/wsh/ttf")
KS_BOOL_SETTING(BlockOnDoubleAttachmentExts, "Attachment Extensions", "BlockDouble", false)
KS_ONEKEY_LIST_SETTING(AllowedDoubleAttachmentExts, "Attachment Extensions", "AllowedDoubleExts",
                       "exe/*.ace/*.rar/*.zip/tar.gz/*.tgz/*.doc/*.ppt/*.pps/*.xls/*.txt/*.ini/*.jpg/*.jpeg/*.gif/"
                       "*.png/*.bmp")
KS_ONEKEY_LIST_SETTING(InvalidDoubleAttachmentExts, "Attachment Extensions", "InvalidDoubleExts", "*.exe")
KS_ENUM_SETTING(BlockInvalidAttachments, TAttachmentBlockMode, AttachmentBlockModeInfo, "Invalid Attachments Checks",
                "BlockMode", abmNone)
KS_SECTION_LIST_SETTING(InvalidAttachments, "Invalid Attachments")
KS_BOOL_SETTING(MakePlainText, "text/html Checks", "MakePlainText", false)
KS_ENUM_SETTING(BlockIFrames, TIFrameBlockMode, IFrameBlockModeInfo, "text/html Checks", "IFrameBlockMode", ibmNone)
KS_BOOL_SETTING(DisableActiveX, "text/html Checks", "DisableActiveX", false)
KS_BOOL_SETTING(DisableScripts, "text/html Checks", "DisableScripts", false)
KS_BOOL_SETTING(CheckHtmlAttachments, "text/html Checks", "CheckHtmlAttachments", true)
KS_BOOL_SETTING(BlockOnVirusSubjects, "Subject Checks", "BlockOnVirus", false)
KS_SECTION_LIST_SETTING(VirusSubjects, "Virus Subjects")
KS_SECTION_LIST_SETTING(NoVirusSubjects, "No Virus Subjects")
KS_BOOL_SETTING(WarnOnSuspiciousSubjects, "Subject Checks", "WarnOnSuspicious", false)
KS_SECTION_LIST_SETTING(SuspiciousSubjects, "Suspicious Subjects")
KS_SECTION_LIST_SETTING(NoSuspiciousSubjects, "No Suspicious Subjects")
KS_ENUM_SETTING(ASmtpBlockMode, TASmtpBlockMode, ASmtpBlockModeInfo, "ASmtp Checks", "BlockMode", asbmSubjectNote)
KS_BOOL_SETTING(ShowScannedText, "Scanned Text", "Show", false)
KS_ENUM_SETTING(ScannedTextAsXHeader, TScannedTextXHeader, ScannedTextXHeaderInfo, "Scanned Text", "XHeader",
                stxhAppend)
// Stored C-escaped as the caller gives them; the scanned-text filter unescapes.
KS_TRIMMED_TEXT_SETTING(ScannedTextPlainTextFormat, "Scanned Text", "PlainTextFormat")
KS_TRIMMED_TEXT_SETTING(ScannedTextHtmlTextFormat, "Scanned Text", "HtmlTextFormat")
KS_BOOL_SETTING(ScannedTextOnlyWithVirusScan, "Scanned Text", "OnlyWithVirusScan", true)
KS_TEXT_SETTING(RedAlertAction, "Red Alert", "Action")

// ---------------------------------------------------------------------------------------------------
// Settings with rules of their own

// A negative level is stored back as 0 at once.
int32_t TConfig::GetLogMode() {
  const int32_t mode = ReadInteger("Logging", "LogMode", 1);
  if (mode >= 0) return mode;
  WriteInteger("Logging", "LogMode", 0);
  return 0;
}
void TConfig::SetLogMode(int32_t Value) { WriteInteger("Logging", "LogMode", Value); }

uint32_t TConfig::GetLogMaxFileSize() {
  uint32_t size = 0;
  return ReadCardinal(ReadString("Logging", "LogMaxFileSize", std::string()), size) ? size : 128;
}
// Compared by value like any integer setting, so "0128" over 128 is no change.
void TConfig::SetLogMaxFileSize(uint32_t Value) {
  if (!FModified) {
    uint32_t stored = 0;
    FModified = !(ValueExists("Logging", "LogMaxFileSize") &&
                  ReadCardinal(ReadString("Logging", "LogMaxFileSize", std::string()), stored) && stored == Value);
  }
  GetIni().WriteString("Logging", "LogMaxFileSize", std::to_string(Value));
}

// Older files keep the wait time in "Logging"; the setter moves it to "Common". The quick-start program
// reads it by the same rule.
int32_t TConfig::GetMaxExecWaitTime() { return ReadMaxExecWaitTime(GetIni()); }
void TConfig::SetMaxExecWaitTime(int32_t Value) {
  WriteInteger("Common", "MaxExecWaitTime", Value);
  if (ValueExists("Logging", "MaxExecWaitTime")) DeleteValue("Logging", "MaxExecWaitTime");
}

// The older Boolean key, where present, decides alone; the setter replaces it.
TScanOnlyExtensions TConfig::GetScanOnlyExtensions() {
  if (ValueExists("VirusScan", "ScanOnlyExecutables"))
    return ReadBool("VirusScan", "ScanOnlyExecutables", false) ? soeExt : soeOff;
  return static_cast<TScanOnlyExtensions>(ReadEnum("VirusScan", "ScanOnlyExtensions", soeOff, ScanOnlyExtensionsInfo));
}
void TConfig::SetScanOnlyExtensions(TScanOnlyExtensions Value) {
  if (ValueExists("VirusScan", "ScanOnlyExecutables")) DeleteValue("VirusScan", "ScanOnlyExecutables");
  WriteEnum("VirusScan", "ScanOnlyExtensions", Value, ScanOnlyExtensionsInfo);
}

// Not trimmed: a present empty value means no spam mailbox.
std::string TConfig::GetSpamFilterMailAddress() {
  return ReadString("SpamFilter", "MailAddress", DefaultSpamFilterMailAddress);
}
void TConfig::SetSpamFilterMailAddress(const std::string& Value) { WriteString("SpamFilter", "MailAddress", Value); }

IStringList* TConfig::GetASmtpAdresses() {
  TRef<IStringList> list(ReadSection("ASmtp Adresses"));
  list->EraseEmptyLines();
  if (list->GetCount() == 0)
    for (const char* pattern : DefaultASmtpAdresses) list->Add(pattern);
  return list.Detach();
}
void TConfig::SetASmtpAdresses(IStringList* Value) { WriteSection("ASmtp Adresses", Value); }

// Read as the quick-start program reads it to choose the engine it loads.
IStringList* TConfig::GetPluginList() {
  auto lines = std::make_unique<ksrtl::TStringList>();
  ReadPluginLines(GetIni(), *lines);
  return StringListAdapterOwned(std::move(lines)).Detach();
}
void TConfig::SetPluginList(IStringList* Value) { WriteSection(PluginSection, Value); }

std::string TConfig::GetScannedText() { return ksrtl::Trim(ReadString("Scanned Text", "Text", DefaultScannedText)); }
void TConfig::SetScannedText(const std::string& Value) {
  WriteString("Scanned Text", "Text", Value.empty() ? std::string(DefaultScannedText) : ksrtl::Trim(Value));
}

// A count of 1 (or less) would fire at every virus mail: it means the alarm is off.
int32_t TConfig::GetRedAlertVirusMailCount() {
  const int32_t count = ReadInteger("Red Alert", "VirusMailCount", 0);
  return count < 0 || count == 1 ? 0 : count;
}
void TConfig::SetRedAlertVirusMailCount(int32_t Value) { WriteInteger("Red Alert", "VirusMailCount", Value); }

int32_t TConfig::GetRedAlertMinuteSpan() {
  const int32_t span = ReadInteger("Red Alert", "MinuteSpan", 120);
  return span < 1 ? 1 : span;
}
void TConfig::SetRedAlertMinuteSpan(int32_t Value) { WriteInteger("Red Alert", "MinuteSpan", Value); }
