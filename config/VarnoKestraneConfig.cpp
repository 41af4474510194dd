#include "VarnoKestraneConfig.h"

#include <QApplication>
#include <QFontDatabase>
#include <QStyle>

#include "FrmAbout.h"
#include "FrmSplash.h"
#include "GTForm.h"
#include "KSFiles.h"
#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"
#include "KSMain.h"
#include "Main.h"
#include "OneInstance.h"

std::unique_ptr<TFormMain> FormMain;

namespace {

const char* const TextDomain = "VarnoKestraneConfig";

// Tahoma is no Debian font; Wine's replacement is used where it is installed (fontconfig does not look
// in its folder, and may answer "Tahoma" with another font), else Qt's fallback.
void LoadTahoma() {
  for (const char* file : {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"})
    QFontDatabase::addApplicationFont(QString::fromLatin1(file));
}

}  // namespace

bool StartConfigProgram(const TConfigStartOptions& options, int& exitCode) {
  exitCode = 0;
  const std::string product = options.ProductFolder.empty() ? ksrtl::GetProductDir() : options.ProductFolder;
  ksgui::StartTranslation();
  ksgui::BindTextDomain(TextDomain, ksrtl::IncludeTrailingPathDelimiter(product) + "locale");
  ksgui::SetMessageDomain(TextDomain);
  // The standard dialogs speak the window's language: the catalogue's, else German, the texts' own.
  ksgui::LoadQtTranslations(TextDomain, "de");
  // Another instance that took over (or a lock that could not be had in 5 seconds) ends this one at once.
  try {
    if (options.CheckInstance && !CheckInstance(ConfigInstanceId)) return false;
  } catch (...) {
    ksgui::ShowCurrentException();
    exitCode = 1;
    return false;
  }
  GTFormTextDomain = TextDomain;
  QApplication::setApplicationName(QStringLiteral("VarnoKestrane"));
  QApplication::setStyle(QStringLiteral("Fusion"));
  LoadTahoma();
  // One font in every window, the dialogs' included (a window does not take its font from its owner).
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  QApplication::setFont(font);

  FormSplash = std::make_unique<TFormSplash>();
  FormSplash->show();
  QApplication::processEvents();
  TFormMainOptions mainOptions;
  mainOptions.EngineFolder = options.ProductFolder;
  FormMain = std::make_unique<TFormMain>(mainOptions);
  if (!FormMain->Created()) {
    // Never a half-loaded window whose apply could write defaults over the stored settings.
    exitCode = 1;
    EndConfigProgram();
    return false;
  }
  AboutBox = std::make_unique<TAboutBox>();
  FormMain->show();
  return true;
}

void EndConfigProgram() {
  FormMain.reset();
  AboutBox.reset();
  FormSplash.reset();
  EndVarnoKestraneApp();
  GTFormTextDomain.clear();
}

int RunConfigProgram(int argc, char** argv) {
  ksgui::TGuiApplication application(argc, argv);
  int exitCode = 0;
  if (StartConfigProgram(TConfigStartOptions(), exitCode)) {
    exitCode = QApplication::exec();
    EndConfigProgram();
  }
  return exitCode;
}
