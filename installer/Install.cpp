/*
 * Builds the installer's environment from the running process and sets up its language.
 */
#include "Install.h"

#include "EmbeddedFiles.h"
#include "KSFiles.h"
#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"
#include "KSRegistry.h"
#include "KSShell.h"
#include "Main.h"
#include "VarnoConfExMini.h"

TInstallEnvironment DefaultInstallEnvironment() {
  TInstallEnvironment env;
  env.ProgramFile = ksrtl::GetProgramFileName();
  env.RegistryFile = ksrtl::RegistryFileName();
  env.SystemDir = ksrtl::GetSystemDir();
  env.HostLibrary = &ConfigDll();
  // The embedded library's bytes go into the environment as a string.
  env.EmbeddedHostLibrary = std::string(EmbeddedHostLibrary());
  env.Open = [](const std::string& target) { ksrtl::ShellOpen(target); };
  return env;
}

void StartInstallTranslation() {
  ksgui::StartTranslation();
  // If binding fails, the result is ignored and the German texts stay.
  BindEmbeddedCatalogue(InstallTextDomain);
  ksgui::SetMessageDomain(InstallTextDomain);
  ksgui::LoadQtTranslations(InstallTextDomain, "de");
}
