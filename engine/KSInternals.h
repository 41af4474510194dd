// The engine's built-in filters and their installation in the fixed order of the chain. Each filter has
// a source of its own, KSInternals<Name>.cpp.
#pragma once

#include "KSIntf.h"
#include "KSPlugin.h"

// Appends the twelve built-in filters to the application's plug-in list, each right after creating it.
KS_EXPORT void InstallInternalPlugins(IVarnoKestraneApp* App);

// The pattern-list file VarnoKestrane.clf beside the configuration: forbidden attachment names and the
// subject lists, kept apart from the main configuration. Entries are kept as they stood in the file.
class KS_EXPORT TClfFile {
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
KS_EXPORT void PutSubjectNote(IMail* Mail, const std::string& Note);

// A text taken from a mail as one line for log lines and reasons: each line break (CR LF, CR or LF) one blank.
KS_EXPORT std::string MailTextOneLine(const std::string& Text);

class KS_EXPORT TPluginRemoveDblAttachments : public TPlugin {
public:
  TPluginRemoveDblAttachments();
  bool Init(IVarnoKestraneInstance* Instance) override;

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginTextHtml : public TPlugin {
public:
  TPluginTextHtml();
  // The inline-frame treatment on its own; False when a frame marked the mail as a virus.
  bool CheckIFrames(IVarnoKestraneInstance* Instance);

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginSubject : public TPlugin {
public:
  TPluginSubject();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginASmtpCheck : public TPlugin {
public:
  TPluginASmtpCheck();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginAttachments : public TPlugin {
public:
  TPluginAttachments();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// Loads the libraries of the "Plugins" section during the Init phase and then takes no part.
class KS_EXPORT TPluginLoadPlugins : public TPlugin {
public:
  TPluginLoadPlugins();
  bool Init(IVarnoKestraneInstance* Instance) override;

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginExtractEml : public TPlugin {
public:
  TPluginExtractEml();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginAppExec : public TPlugin {
public:
  TPluginAppExec();
  bool Init(IVarnoKestraneInstance* Instance) override;
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginVirusScan : public TPlugin {
public:
  TPluginVirusScan();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

// True when at least one of the three scanner commands is set.
KS_EXPORT bool AnyVirusScannerConfigured(IConfig* Config);

class KS_EXPORT TPluginSpamFilter : public TPlugin {
public:
  TPluginSpamFilter();

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginScannedText : public TPlugin {
public:
  TPluginScannedText();
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};

class KS_EXPORT TPluginInformOnVirus : public TPlugin {
public:
  TPluginInformOnVirus();
  void Done(IVarnoKestraneInstance* Instance, bool Result) override;

protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override;
};
