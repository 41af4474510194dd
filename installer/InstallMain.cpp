// Install: unpacks the product from the package appended to this program, configures the host server
// and starts the configuration program.
#include <QApplication>

#include "EmbeddedFiles.h"
#include "Install.h"
#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"
#include "Main.h"
#include "VarnoConfExMini.h"
#include "gnugettextDefaultEn.h"

int main(int argc, char** argv) {
  SetDefaultLanguage();
  const auto mutex = CreateVarnoIniMutex();
  ksgui::TGuiApplication app(argc, argv);
  ksgui::StartTranslation();
  BindEmbeddedCatalogue(InstallTextDomain);
  QApplication::setApplicationName(QStringLiteral("VarnoKestrane Installation"));
  TFormMain form(DefaultInstallEnvironment());
  if (!form.Start()) return 1;
  form.show();
  return QApplication::exec();
}
