// The engine's built-in filters and their installation in the fixed order of the chain. Each filter has
// a source of its own, KSInternals<Name>.cpp.
#pragma once

#include "KSIntf.h"
#include "KSPlugin.h"

// Appends the twelve built-in filters to the application's plug-in list, each right after creating it.
KS_EXPORT void InstallInternalPlugins(IVarnoKestraneApp* App);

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
