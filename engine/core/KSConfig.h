// Configuration files of the engine: one ini file held in memory with change tracking (TConfigFile), and
// the typed view of the main file VarnoKestrane.ini (TConfig).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "KSIniFile.h"
#include "KSIntf.h"

// ===================================================================================================
// TConfigFile
// ===================================================================================================

// Where the save at the last release reports a failure it swallowed: the file's name and the error's
// class name and message. Unset, the failure goes nowhere.
using TConfigSaveErrorHook =
    std::function<void(const std::string& fileName, const std::string& className, const std::string& message)>;
void SetConfigSaveErrorHook(TConfigSaveErrorHook hook);

// The engine folder's rule for configuration file names: empty stays empty, a name with ':' stays as it
// is, any other is read with '\' as a separator and, unless absolute, taken inside folder.
std::string ResolveConfigFileName(const std::string& fileName, const std::string& folder);

// The IConfigFile operations over one memory ini file, for any interface that continues IConfigFile
// (TConfigFile implements IConfigFile, TConfig implements IConfig). The file is written only by Save
// when something changed, and by the last release, which never throws.
template <class TIntf>
class TCustomConfigFile : public TInterfaced<TIntf> {
 public:
  // App gives the engine folder for a relative name and is held without a reference; without one the
  // product folder serves. FileText, when given, stands for the file's bytes, read by the caller just now.
  TCustomConfigFile(const std::string& FileName, IVarnoKestraneApp* App, const std::string* FileText = nullptr);
  ~TCustomConfigFile() override;

  std::string GetFileName() override;
  std::string ReadString(const std::string& Section, const std::string& Ident, const std::string& Default) override;
  int32_t ReadInteger(const std::string& Section, const std::string& Ident, int32_t Default) override;
  bool ReadBool(const std::string& Section, const std::string& Ident, bool Default) override;
  void WriteString(const std::string& Section, const std::string& Ident, const std::string& Value) override;
  void WriteInteger(const std::string& Section, const std::string& Ident, int32_t Value) override;
  void WriteBool(const std::string& Section, const std::string& Ident, bool Value) override;
  void DeleteValue(const std::string& Section, const std::string& Ident) override;
  void DeleteSection(const std::string& Section) override;
  IStringList* ReadSection(const std::string& Section) override;
  void WriteSection(const std::string& Section, IStringList* List) override;
  bool SectionExists(const std::string& Section) override;
  bool ValueExists(const std::string& Section, const std::string& Ident) override;
  IStringList* ReadSections() override;
  void Clear() override;
  void DeleteFile() override;
  void DiscardChanges() override;
  IStringList* GetLines() override;
  void SetLines(IStringList* List) override;
  void Save() override;

  bool GetModified() const noexcept { return FModified; }

 protected:
  // Writes the whole text whether or not it changed, and clears the mark.
  void UpdateFile();
  IVarnoKestraneApp* GetApp() const noexcept { return FApp; }
  ksrtl::TMemIniFile& GetIni() const noexcept { return *FIni; }

  IVarnoKestraneApp* FApp;
  bool FModified = false;
  std::unique_ptr<ksrtl::TMemIniFile> FIni;
};

extern template class TCustomConfigFile<IConfigFile>;
extern template class TCustomConfigFile<IConfig>;

// A plain configuration file, as IConfig.OpenConfigFile hands it out.
class TConfigFile : public TCustomConfigFile<IConfigFile> {
 public:
  using TCustomConfigFile<IConfigFile>::TCustomConfigFile;
  ~TConfigFile() override;
};

// ===================================================================================================
// TConfig (typed settings): below this line belongs to the typed settings, KSConfigSettings.cpp.
// ===================================================================================================

// The value names of one setting enumeration, stored without their lower-case prefix.
struct TEnumInfo {
  const char* Prefix;
  const char* const* Names;
  int32_t Count;
};

// The main configuration file with one Get/Set pair per setting: section, key, default, read rule and
// stored form of every setting are decided here.
class TConfig : public TCustomConfigFile<IConfig> {
  struct TCreateToken {
    explicit TCreateToken() = default;
  };

 public:
  // The typed view of FileName (relative names lie in the engine folder of App, held without a
  // reference). A file that does not exist yet is written at once with every setting at its default,
  // unless BuildMissing is false (the caller builds it). FileText as for TCustomConfigFile.
  static TRef<IConfig> Create(const std::string& FileName, IVarnoKestraneApp* App,
                              const std::string* FileText = nullptr, bool BuildMissing = true);
  TConfig(TCreateToken, const std::string& FileName, IVarnoKestraneApp* App, const std::string* FileText);
  ~TConfig() override;

  // Every setting written back with its value. Without a change of its own the file is completed: the
  // text is built and written only when it differs from the file's, and only while the file still holds
  // the bytes it was read with (under the file's lock, which Save takes too); a file that another writer
  // changes meanwhile is read again and completed from its new bytes, or, while it keeps changing, left
  // to the next reader. With a change of its own it is written as Save writes it.
  void BuildConfigFile() override;
  // Under the file's lock.
  void Save() override;
  // Writes a change of its own only while the file holds the bytes this configuration was read with;
  // false (nothing written) when another writer has changed it since.
  bool SaveIfUnchanged();
  // The error line that the last completion left (a file of bytes that are no settings text, kept
  // beside it or left as it is), once; empty without one.
  std::string TakeReport();
  IConfigFile* OpenConfigFile(const std::string& FileName) override;
  // Whether fileText is what this configuration was last read or written with and what it holds now,
  // unchanged: then it is the configuration a fresh start would build from those bytes.
  bool StandsFor(const std::string& fileText) const;
#define KS_TCONFIG_SETTING(Name, Result, Param) \
  Result Get##Name() override;                  \
  void Set##Name(Param Value) override;
  KS_CONFIG_SETTINGS(KS_TCONFIG_SETTING)
#undef KS_TCONFIG_SETTING

  // The ordinal of the stored name (prefix put in front, case ignored); Default when none matches.
  int32_t ReadEnum(const std::string& Section, const std::string& Ident, int32_t Default, const TEnumInfo& Info);
  // Raises EConvertError for a value outside the enumeration.
  void WriteEnum(const std::string& Section, const std::string& Ident, int32_t Value, const TEnumInfo& Info);
  // A list kept in one value, entries joined with '/'; a new list owned by the caller.
  IStringList* ReadStrings(const std::string& Section, const std::string& Ident, const std::string& Default);
  // No list writes an empty value.
  void WriteStrings(const std::string& Section, const std::string& Ident, IStringList* List);

 private:
  void RewriteSettings();
  bool ListSectionsStandLast();
  // Keeps the bytes of a file about to be completed when they are no settings text; false when they
  // cannot be kept (the file must then stay as it is).
  bool KeepUnreadableBytes(const ksrtl::TIniFileState& state);

  std::string FReport;
};

// Value name tables of the setting enumerations.
extern const TEnumInfo MailCheckModeInfo;
extern const TEnumInfo ScanOnlyExtensionsInfo;
extern const TEnumInfo ScannedTextXHeaderInfo;
extern const TEnumInfo ASmtpBlockModeInfo;
extern const TEnumInfo AttachmentBlockModeInfo;
extern const TEnumInfo IFrameBlockModeInfo;

// What an empty "ASmtp Adresses" section reads as, and the spam mailbox of a file without one.
extern const char* const DefaultASmtpAdresses[2];
extern const char* const DefaultSpamFilterMailAddress;
