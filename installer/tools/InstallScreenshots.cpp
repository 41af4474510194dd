// Screenshots of the installer for people to look at (not a test): the window over a scratch host and the
// folder picker on that host, as PNG files in the folder given. Run under a real display (scripts/screenshots.sh).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "EmbeddedFiles.h"
#include "Install.h"
#include "KSGuiActions.h"
#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"
#include "Main.h"
#include "QDCompBrowseFolderDlg.h"

namespace {

void Put(const QString& path, const char* text) {
  QDir().mkpath(QFileInfo(path).path());
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

bool Save(QWidget* widget, const QString& file) {
  const bool saved = widget->grab().save(file);
  std::printf("%s %s\n", saved ? "wrote" : "could not write", file.toLocal8Bit().constData());
  return saved;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: InstallScreenshots <Install with its package> <output folder>\n");
    return 2;
  }
  ksgui::TGuiApplication app(argc, argv);
  ksgui::StartTranslation();
  BindEmbeddedCatalogue(InstallTextDomain);
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  QTemporaryDir scratch;
  const QString host = scratch.path() + "/VarnoServer";
  Put(host + "/Varno.ini", "[VIRUSSCANNER]\r\nUserScanner=0,clamscan \"$FILE$\"\r\n");
  QDir().mkpath(host + "/DLL");
  Put(scratch.path() + "/reg.ini",
      ("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varno Server\\3.0]\r\nProgramPath=" + host.toStdString() + "\r\n").c_str());

  TInstallEnvironment env = DefaultInstallEnvironment();
  env.ProgramFile = argv[1];
  env.RegistryFile = (scratch.path() + "/reg.ini").toStdString();
  env.SystemDir = (scratch.path() + "/sys").toStdString();
  env.Open = [](const std::string&) {};
  TFormMain form(env);
  if (!form.Start()) return 1;
  form.show();
  form.ActionList->UpdateAll();
  if (!QTest::qWaitForWindowExposed(&form, 5000)) return 1;
  bool ok = Save(&form, out + "/install-window.png");

  form.BrowseFolderDialog->OnInitialized = [&](TBrowseFolderDialog& d) {
    QTimer::singleShot(0, d.Dialog(), [&ok, &d, host, out] {
      for (int i = 0; i < 400 && d.Model()->canFetchMore(d.Model()->index(host)); ++i) QTest::qWait(5);
      d.Select(host);
      QTest::qWait(50);
      ok = Save(d.Dialog(), out + "/install-folder-picker.png") && ok;
      d.Dialog()->reject();
    });
  };
  form.BrowseFolderDialog->Tag = 0;
  form.BrowseFolderDialog->FolderName = host;
  form.BrowseFolderDialog->DialogText =
      ksgui::Translate(InstallTextDomain, QString::fromUtf8("Wählen Sie einen Ordner aus."));
  form.BrowseFolderDialog->Execute(&form);
  return ok ? 0 : 1;
}
