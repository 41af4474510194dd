// The engine's built-in filters and their installation in the fixed order of the chain. Each filter has
// a source of its own, KSInternals<Name>.cpp.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "KSIntf.h"
#include "KSPlugin.h"
#include "Utils.h"

class TMail;
class TMailPart;

// What the engine's own check offers its built-in filters beyond the contract, queried from the check as
// IPluginListEx is from the plug-in list: the mail model behind the mail that GetMail hands out.
struct ICheckMailModel : IInterface {
  static constexpr TGUID IID = {0x2F6C81D4, 0x93A7, 0x4E05, {0xB8, 0x3D, 0x51, 0xE0, 0x7A, 0x2C, 0x96, 0x4B}};
  using Base = IInterface;
  // The model of GetMail's mail (ask GetMail first: it raises what reading the mail raised); null when
  // the check has none.
  virtual TMail* GetMailModel() = 0;

 protected:
  ~ICheckMailModel() = default;
};

// One part of a check's mail as a built-in filter sees it: through the contract, and the mail model's part
// behind it when the check is the engine's own.
template <class TIntf>
class TFilterPart {
 public:
  TFilterPart(TRef<TIntf> Intf, TMailPart* Model, std::weak_ptr<void> Life)
      : Intf(std::move(Intf)), FModel(Model), FLife(std::move(Life)) {}

  TRef<TIntf> Intf;
  // Null for a mail of another program's check, and once the part has gone (where Intf raises).
  TMailPart* Model() const noexcept { return FLife.expired() ? nullptr : FModel; }
  // The same part through another of its interfaces.
  template <class TOther>
  TFilterPart<TOther> As(TRef<TOther> Other) const {
    return TFilterPart<TOther>(std::move(Other), FModel, FLife);
  }

 private:
  TMailPart* FModel;
  std::weak_ptr<void> FLife;
};

// A check's mail as a built-in filter sees it: GetMail's mail, and beside it the mail model when the check
// offers one, so that no filter turns a contract's interface back into the engine's object.
class TFilterMail {
 public:
  explicit TFilterMail(IVarnoKestraneInstance* Instance);

  IMail* Get() const noexcept { return FIntf.Get(); }
  IMail* operator->() const noexcept { return FIntf.Get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(FIntf); }
  TMail* Model() const noexcept { return FModel; }
  // The attachment or text at Index, as IMail's GetAttachments and GetTexts give it.
  TFilterPart<IMailAttachment> Attachment(int32_t Index) const;
  TFilterPart<IMailText> Text(int32_t Index) const;

 private:
  TRef<IMail> FIntf;
  TMail* FModel = nullptr;
};

// Appends the twelve built-in filters to the application's plug-in list, each right after creating it.
void InstallInternalPlugins(IVarnoKestraneApp* App);

// The pattern-list file VarnoKestrane.clf beside the configuration: forbidden attachment names and the
// subject lists, kept apart from the main configuration. Entries are kept as they stood in the file.
class TClfFile {
 public:
  explicit TClfFile(IVarnoKestraneInstance* Instance);
  ~TClfFile();
  TClfFile(const TClfFile&) = delete;
  TClfFile& operator=(const TClfFile&) = delete;

  // A missing file leaves the five lists empty; one that cannot be read raises.
  void Load(const std::string& FileName);
  void LoadFromStrings(IStringList* Lines);
  void Save(const std::string& FileName);
  // A copy of List without entries that are blank or comments ("//"); the others untrimmed, in order.
  TRef<IStringList> NormalList(IStringList* List);

  std::string FileName;
  std::string FileTime;
  TRef<IStringList> InvalidAttachments;
  TRef<IStringList> VirusSubjects;
  TRef<IStringList> NoVirusSubjects;
  TRef<IStringList> SuspiciousSubjects;
  TRef<IStringList> NoSuspiciousSubjects;
};

// Puts Note in front of the subject field's own text, so that encoded words in any character set and
// everything after a ';' stay as the sender wrote them; a mail without a subject gets Note as its subject.
void PutSubjectNote(IMail* Mail, const std::string& Note);

class TPluginRemoveDblAttachments : public TPlugin {
 public:
  TPluginRemoveDblAttachments();
  bool Init(IVarnoKestraneInstance* Instance) override;

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginTextHtml : public TPlugin {
 public:
  TPluginTextHtml();
  // The inline-frame treatment on its own; False when a frame marked the mail as a virus.
  bool CheckIFrames(IVarnoKestraneInstance* Instance);

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginSubject : public TPlugin {
 public:
  TPluginSubject();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginASmtpCheck : public TPlugin {
 public:
  TPluginASmtpCheck();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginAttachments : public TPlugin {
 public:
  TPluginAttachments();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// Starts a program the administrator configured (program lists, alarm action) for the running check;
// a start failure is logged in Plugin's name (none for the alarm action). The program's exit code; 0
// without a mail; 259 when it still ran at the end of the wait (it runs on); -1 when the line does not
// apply to this file, the program was not started or not waited for, or gave no exit code.
int32_t StartApplication(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& CommandLine);
// "Execute error: " and the system's text for errno, as an error of Plugin; nothing when errno is 0.
void LogLastError(IVarnoKestraneInstance* Instance, IPlugin* Plugin);
// The same naming the command that failed: "Execute error: <text> [<Command>]", as the scanners say it.
void LogLastError(IVarnoKestraneInstance* Instance, IPlugin* Plugin, const std::string& Command);

// The engine's own plug-in list with the operation LoadPlugins needs beyond the contract.
struct IPluginListEx : IPluginList {
  static constexpr TGUID IID = {0x3D0B6E51, 0x8F47, 0x4C2A, {0x9E, 0x15, 0x6A, 0x27, 0xC4, 0x1B, 0x80, 0x53}};
  using Base = IPluginList;
  // LoadPlugin that says why a library could not be used (Error is empty on success).
  virtual IPlugin* LoadPluginEx(const std::string& FileName, std::string& Error) = 0;

 protected:
  ~IPluginListEx() = default;
};

// The mail-info records of nested checks, kept by the application object (queried from it), one per
// nesting level: a nested check never writes, parks or deletes the shared Temp/VarnoKestrane.mai that
// the checks of other processes read. Level 1 is the top-level check, whose record is that file. A
// record is the file's text: "inmail" or "outmail" and the mail file's path, each on a line.
struct INestedMailInfo : IInterface {
  static constexpr TGUID IID = {0x5E2A9C17, 0x4B83, 0x4D6F, {0xA1, 0x0C, 0x73, 0x9E, 0x2D, 0x58, 0xB4, 0x06}};
  using Base = IInterface;
  // The record of a mail check at Level (2 and deeper); the records of deeper levels go.
  virtual void SetMailInfo(int32_t Level, const std::string& Record) = 0;
  // The record an attachment check at Level reads: its level's or the nearest enclosing level's; false
  // when no nested level holds one (the file then does).
  virtual bool GetMailInfo(int32_t Level, std::string& Record) = 0;
  // Drops the records of the levels deeper than Level: the checks nested in the check at Level are done.
  virtual void DropMailInfo(int32_t Level) = 0;

 protected:
  ~INestedMailInfo() = default;
};

// Loads the libraries of the "Plugins" section during the Init phase and then takes no part.
class TPluginLoadPlugins : public TPlugin {
 public:
  TPluginLoadPlugins();
  bool Init(IVarnoKestraneInstance* Instance) override;

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginExtractEml : public TPlugin {
 public:
  TPluginExtractEml();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// The administrator's program lists of VarnoKestrane.app, started at five points of every check.
class TPluginAppExec : public TPlugin {
 public:
  TPluginAppExec();
  ~TPluginAppExec() override;
  bool Init(IVarnoKestraneInstance* Instance) override;
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;
  // Starts the lines of one section for the check; nothing when the check has no open list file.
  void StartApps(IVarnoKestraneInstance* Instance, const std::string& Section);

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;

 private:
  // The open list file of each running check (an enclosing check and the checks nested in it).
  std::vector<std::pair<IVarnoKestraneInstance*, TRef<IConfigFile>>> FFiles;
};

class TPluginVirusScan : public TPlugin {
 public:
  TPluginVirusScan();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// True when at least one of the three scanner commands is set.
bool AnyVirusScannerConfigured(IConfig* Config);

// How a kind of scanner words its lines and whether its results become the check's "VirusReason" (the
// finding's text, a failure's after its prefix): the virus scanners keep them, the spam filters do not,
// and name a program that was not started by its title as their other lines do.
struct TScannerKind {
  const char* Found;
  const char* NothingFound;
  bool KeepsReason;
  const char* NotStartedReason;
  const char* FailedReason;
  bool TitleWhenNotStarted;
};
extern const TScannerKind VirusScannerKind;
extern const TScannerKind SpamFilterKind;

// Runs one virus scanner or spam filter for the check of Instance and logs what it found in Plugin's
// name; true when it found nothing (an empty Command finds nothing). "$chdir$" (any case) runs it in
// the checked file's folder, MaxExecWaitTime limits it, and one that gives no exit code (not started,
// past its time, ended by a signal) is a finding. An empty or invalid exit-code list makes every code
// but 0 one.
bool RunScanner(IVarnoKestraneInstance* Instance, IPlugin* Plugin, IConfig* Config, std::string Command,
                const std::string& Title, const std::string& ExitCodes, const TScannerKind& Kind);

class TPluginSpamFilter : public TPlugin {
 public:
  TPluginSpamFilter();

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class TPluginScannedText : public TPlugin {
 public:
  TPluginScannedText();
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// The administrator's mailbox folder of the host's mail store: the first sub-folder of the checked file's
// folder that holds a file named as the administrator's address; empty when there is none.
std::string FindMailAdminDir(IVarnoKestraneInstance* Instance);
// Hands a new mail file to the host's mail store; here it only answers whether the file is there.
bool AddMailFileToMailDb(IVarnoKestraneInstance* Instance, const std::string& FileName, const std::string& Unused);

class TPluginInformOnVirus : public TPlugin {
 public:
  TPluginInformOnVirus();
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};
