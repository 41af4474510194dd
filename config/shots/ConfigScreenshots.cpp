// Pictures of the configuration program for people to look at: its real start in a product folder, then
// a PNG of the splash, each tab of the main window, each plug-in option page, the program list being
// edited, the about box, the open dialog and the dialogs.
// Usage: ConfigScreenshots <product folder> <output folder>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <cstdio>

#include "FrmAbout.h"
#include "FrmSplash.h"
#include "KSGuiApplication.h"
#include "KSGuiPrompts.h"
#include "Main.h"
#include "VarnoKestraneConfig.h"

namespace {

bool Save(QWidget& widget, const QString& folder, const QString& name) {
  widget.show();
  QApplication::processEvents();
  const QString file = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  if (widget.grab().save(file)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <product folder> <output folder>\n", argv[0]);
    return 2;
  }
  ksgui::TGuiApplication application(argc, argv);
  const QString out = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(out);
  TConfigStartOptions options;
  options.ProductFolder = argv[1];
  options.CheckInstance = false;
  int exitCode = 0;
  if (!StartConfigProgram(options, exitCode)) return exitCode == 0 ? 1 : exitCode;
  bool ok = true;
  {
    TFormSplash splash;
    ok = Save(splash, out, QStringLiteral("splash")) && ok;
  }
  QTabWidget* tabs = FormMain->PageControlAll;
  for (int i = 0; i < tabs->count(); ++i) {
    tabs->setCurrentIndex(i);
    ok = Save(*FormMain, out, QStringLiteral("main-") + tabs->widget(i)->objectName()) && ok;
  }
  // Each plug-in option page, and the program list with a line open for editing.
  if (QTabWidget* pages = FormMain->PageControlExtraDLL) {
    tabs->setCurrentWidget(FormMain->TabSheetExtraDlls);
    for (int i = 0; i < pages->count(); ++i) {
      pages->setCurrentIndex(i);
      ok = Save(*FormMain, out, QStringLiteral("plugin-") + pages->widget(i)->objectName()) && ok;
    }
  }
  tabs->setCurrentWidget(FormMain->TabSheetPrograms);
  if (QTreeWidgetItem* line = FormMain->ListViewExec->topLevelItem(0)) {
    FormMain->ListViewExec->setCurrentItem(line);
    FormMain->ListViewExec->editItem(line, 0);
    ok = Save(*FormMain, out, QStringLiteral("main-TabSheetPrograms-editing")) && ok;
    FormMain->CommitAppEditor();
  }
  ok = Save(*AboutBox, out, QStringLiteral("about")) && ok;
  {
    // The open dialog as a browse button shows it, once its folder is listed.
    const std::unique_ptr<QFileDialog> dialog = ksgui::NewFileDialog(FormMain.get(), FormMain->ProgramChoice(false));
    dialog->show();
    const auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    QElapsedTimer waited;
    waited.start();
    while (list && list->model()->rowCount(list->rootIndex()) == 0 && waited.elapsed() < 5000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    ok = Save(*dialog, out, QStringLiteral("file-dialog")) && ok;
  }
  for (QDialog* dialog : FormMain->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
    ok = Save(*dialog, out, dialog->objectName()) && ok;
    dialog->hide();
  }
  EndConfigProgram();
  return ok ? 0 : 1;
}
