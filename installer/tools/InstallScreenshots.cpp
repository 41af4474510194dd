// Screenshots of the installer for people to look at (not a test): the window over a scratch host, the
// folder picker on that host and the box of an installation that an error ended, as PNG files in the folder
// given, in the language of the environment. Run under a real display (scripts/screenshots.sh).
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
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
  StartInstallTranslation();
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

  // A file that cannot be unpacked (a folder in its place) ends the installation early.
  const QString target = scratch.path() + "/Target";
  QDir().mkpath(target + "/KSFastStart");
  form.EditTargetDir->setText(target);
  QTimer::singleShot(200, &form, [&ok, out] {
    QWidget* box = QApplication::activeModalWidget();
    ok = box && Save(box, out + "/install-incomplete.png") && ok;
    if (box) box->close();
  });
  form.ActionInstall->Execute();
  return ok ? 0 : 1;
}
