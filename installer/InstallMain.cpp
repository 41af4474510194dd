// Install: unpacks the product from the package appended to this program, configures the host server
// and starts the configuration program.
#include <QApplication>

#include "EmbeddedFiles.h"
#include "Install.h"
#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"
#include "KSStopCleanup.h"
#include "Main.h"
#include "VarnoConfExMini.h"
#include "gnugettextDefaultEn.h"

int main(int argc, char** argv) {
  // A stop in the middle of unpacking leaves no partial file behind.
  ksrtl::RemoveFilesOnStop();
  SetDefaultLanguage();
  const auto mutex = CreateVarnoIniMutex();
  ksgui::TGuiApplication app(argc, argv);
  StartInstallTranslation();
  QApplication::setApplicationName(QStringLiteral("VarnoKestrane Installation"));
  TFormMain form(DefaultInstallEnvironment());
  return RunInstallWindow(form);
}
