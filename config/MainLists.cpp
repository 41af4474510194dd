// The main window's list editors: the three extension lists, the five program lists with their actions and
// in-place editing, and the browse buttons that fill a command line from a chosen file.
#include <QAbstractItemDelegate>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <optional>
#include <vector>

#include "Controls.h"
#include "KSFiles.h"
#include "KSGuiActions.h"
#include "KSGuiEvents.h"
#include "KSGuiPrompts.h"
#include "KSGuiText.h"
#include "KSStringList.h"
#include "KSText.h"
#include "Main.h"
#include "Utils.h"

namespace {

using ksgui::AnsiToQString;
using ksgui::QStringToAnsi;

enum class TCommandUse { ProgramList, Scanner, Alarm };

// The command line proposed for a chosen file, as the engine's command template reads it: the path as one
// argument (in quotes when it holds a blank), then the macros its use and kind call for, each one argument.
// None when the path holds what a template cannot carry as part of a path: a double quote (it groups), a
// '$' (it opens a macro or control token), a '\' (a separator in stored names) or a control character.
std::optional<std::string> ProposeCommandLine(const std::string& path, TCommandUse use) {
  for (const char c : path)
    if (c == '"' || c == '$' || c == '\\' || static_cast<unsigned char>(c) < ' ' || c == '\x7f') return std::nullopt;
  const bool blank = path.find(' ') != std::string::npos;
  if (use == TCommandUse::Alarm) {
    // A sound file is the whole action: the engine puts it in quotes itself.
    const std::string ext = ksrtl::AnsiLowerCase(ksrtl::ExtractFileExt(path));
    const bool sound = ext == ".wav" || ext == ".mp3" || ext == ".asf" || ext == ".wma";
    return blank && !sound ? "\"" + path + "\"" : path;
  }
  std::string line = blank ? "\"" + path + "\"" : path;
  const int32_t kind = GetFileInfo(path);
  if (kind == 1 || kind == 2)
    line += " \"$FILE$\"";
  else
    line += use == TCommandUse::ProgramList ? " $FILE-SP$" : " $NAME-SP$ $CHDIR$";
  return line;
}

void ShowRefused(QWidget* parent, const QStringList& paths) {
  if (paths.isEmpty()) return;
  ksgui::Prompts().ShowError(
      parent, ksgui::Translate(GTFormTextDomain,
                               U(N_("Diese Datei kann nicht in eine Kommandozeile übernommen werden: ihr Pfad enthält "
                                    "ein Anführungszeichen, ein $, einen Backslash oder ein Steuerzeichen."))) +
                  QStringLiteral("\n") + paths.join(QLatin1Char('\n')));
}

QTreeWidgetItem* NewAppItem(const QString& text) {
  auto* item = new QTreeWidgetItem(QStringList{text});
  item->setFlags(item->flags() | Qt::ItemIsEditable);
  return item;
}

}  // namespace

void TFormMain::ConnectListEditors() {
  for (TExtListGroup& group : FExtGroups) {
    for (ksgui::TAction* action : {group.Add, group.Del}) {
      action->SetOnUpdate([this](ksgui::TAction& a) { ActionSuffixUpdate(a); });
      action->SetOnExecute([this](ksgui::TAction& a) { ActionSuffixExecute(a); });
    }
    QLineEdit* edit = group.Edit;
    TExtListBox* list = group.List;
    FEvents.On(edit, [this, edit](QEvent* e) { return EditSuffixKeyPress(edit, e); });
    FEvents.On(list, [this, list](QEvent* e) { return ListBoxSuffixesKeyDown(list, e); });
    FEvents.On(list->viewport(), [this, list](QEvent* e) { return ListBoxAllowedDblSuffixesMouseDown(list, e); });
  }
  for (ksgui::TAction* action : {ActionAddApp, ActionDelApp, ActionAppUp, ActionAppDown}) {
    action->SetOnUpdate([this](ksgui::TAction& a) { ActionAppUpdate(a); });
    action->SetOnExecute([this](ksgui::TAction& a) { ActionAppExecute(a); });
  }
  FEvents.On(ListViewExec, [this](QEvent* e) { return ListViewExecKeyDown(e); });
  for (QPushButton* button : {BtnBrowse, BtnBrowse2, BtnBrowse3, BtnSpamFilterBrowse, BtnSpamFilter2Browse})
    ksgui::OnUserClick(button, [this, button] { BtnBrowseClick(button); });
  ksgui::OnUserClick(BtnRedAlertBrowse, [this] { BtnRedAlertBrowseClick(); });
}

const TExtListGroup& TFormMain::ExtGroupOf(const void* member) const {
  for (const TExtListGroup& group : FExtGroups)
    if (member == group.Add || member == group.Del || member == group.Edit || member == group.List) return group;
  return FExtGroups[0];
}

void TFormMain::ActionSuffixUpdate(ksgui::TAction& action) { UpdateExtAction(ExtGroupOf(&action), action); }

void TFormMain::ActionSuffixExecute(ksgui::TAction& action) { ExecuteExtAction(ExtGroupOf(&action), action); }

bool TFormMain::EditSuffixKeyPress(QLineEdit* edit, QEvent* event) { return ExtEditKeyPress(ExtGroupOf(edit), event); }

bool TFormMain::ListBoxSuffixesKeyDown(TExtListBox* list, QEvent* event) {
  return ExtListKeyDown(ExtGroupOf(list), event);
}

bool TFormMain::ListBoxAllowedDblSuffixesMouseDown(TExtListBox* list, QEvent* event) {
  return ExtListMouseDown(ExtGroupOf(list), event);
}

// The list view's lines go back into the list of the sub-tab they were shown for; then the active sub-tab's
// list is shown, unless it is the one already shown.
void TFormMain::PageControlAppsChange() {
  CommitAppEditor();
  if (FAppListShown >= 0) {
    ksrtl::TStringList& shown = *FAppLists[static_cast<size_t>(FAppListShown)];
    shown.Clear();
    for (int i = 0; i < ListViewExec->topLevelItemCount(); ++i)
      shown.Add(QStringToAnsi(ListViewExec->topLevelItem(i)->text(0)));
  }
  const int current = PageControlApps->currentIndex();
  if (current == FAppListShown || current < 0) return;
  FAppListShown = current;
  ListViewExec->clear();
  for (const std::string& line : *FAppLists[static_cast<size_t>(current)])
    ListViewExec->addTopLevelItem(NewAppItem(AnsiToQString(line)));
}

// An in-place editor still open gives its text to its line and closes: neither a click on the sub-tabs nor
// a mnemonic key moves the focus that would commit it.
void TFormMain::CommitAppEditor() {
  QAbstractItemModel* model = ListViewExec->model();
  for (int row = 0; row < model->rowCount(); ++row)
    if (QWidget* editor = ListViewExec->indexWidget(model->index(row, 0))) {
      QAbstractItemDelegate* delegate = ListViewExec->itemDelegate();
      emit delegate->commitData(editor);
      emit delegate->closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

void TFormMain::ActionAppUpdate(ksgui::TAction& action) {
  const auto selected = ListViewExec->selectedItems().size();
  if (&action == ActionDelApp)
    action.setEnabled(selected > 0);
  else if (&action == ActionAppUp || &action == ActionAppDown)
    action.setEnabled(ListViewExec->topLevelItemCount() > 1 && selected == 1);
  else
    action.setEnabled(true);
}

void TFormMain::ActionAppExecute(ksgui::TAction& action) {
  if (&action == ActionAddApp) {
    QStringList refused;
    std::vector<QTreeWidgetItem*> added;
    for (const std::string& path : ChoosePrograms(true)) {
      if (const auto line = ProposeCommandLine(path, TCommandUse::ProgramList)) {
        added.push_back(NewAppItem(AnsiToQString(*line)));
        ListViewExec->addTopLevelItem(added.back());
      } else {
        refused.push_back(QFile::decodeName(QByteArray::fromStdString(path)));
      }
    }
    // The new lines are selected, the first one current, and the list has the focus: F2 edits it at once.
    if (!added.empty()) {
      ListViewExec->setCurrentItem(added.front(), 0, QItemSelectionModel::ClearAndSelect);
      for (QTreeWidgetItem* item : added) item->setSelected(true);
      ListViewExec->setFocus();
    }
    ShowRefused(this, refused);
  } else if (&action == ActionDelApp) {
    for (QTreeWidgetItem* item : ListViewExec->selectedItems()) delete item;
  } else {
    const QList<QTreeWidgetItem*> selected = ListViewExec->selectedItems();
    if (selected.size() != 1) return;
    const int count = ListViewExec->topLevelItemCount();
    const int index = ListViewExec->indexOfTopLevelItem(selected.front());
    // Past either end the line wraps around to the other.
    int target = &action == ActionAppUp ? index - 1 : index + 1;
    if (target < 0) target = count - 1;
    if (target >= count) target = 0;
    const QString caption = selected.front()->text(0);
    delete ListViewExec->takeTopLevelItem(index);
    QTreeWidgetItem* item = NewAppItem(caption);
    ListViewExec->insertTopLevelItem(target, item);
    ListViewExec->setCurrentItem(item, 0, QItemSelectionModel::ClearAndSelect);
  }
}

bool TFormMain::ListViewExecKeyDown(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_F2 || (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
    return false;
  // A line already being edited keeps its editor.
  if (ListViewExec->indexWidget(ListViewExec->currentIndex())) return true;
  // The selected item is the first one selected in the list's order.
  for (int i = 0; i < ListViewExec->topLevelItemCount(); ++i)
    if (QTreeWidgetItem* item = ListViewExec->topLevelItem(i); item->isSelected()) {
      ListViewExec->editItem(item, 0);
      break;
    }
  return true;
}

ksgui::TFileChoice TFormMain::ProgramChoice(bool several) const {
  ksgui::TFileChoice choice;
  choice.Title = ksgui::Translate(GTFormTextDomain, U(N_("Programm suchen")));
  choice.Filter = ksgui::Translate(GTFormTextDomain, U(N_("Alle Dateien (*)")));
  choice.Folder = QFile::decodeName(QByteArray::fromStdString(FOpenDialogFolder));
  choice.Several = several;
  choice.MustExist = true;
  return choice;
}

std::vector<std::string> TFormMain::ChoosePrograms(bool several) {
  const QStringList files = ksgui::Prompts().ChooseFiles(this, ProgramChoice(several));
  std::vector<std::string> paths;
  for (const QString& file : files) paths.push_back(QFile::encodeName(file).toStdString());
  // File names are the file system's bytes; they enter the edits as those bytes, so the engine starts
  // exactly the file chosen.
  if (!paths.empty()) FOpenDialogFolder = ksrtl::ExtractFileDir(paths.front());
  return paths;
}

void TFormMain::BtnBrowseClick(QObject* sender) {
  QLineEdit* edit = sender == BtnBrowse              ? EditVirusScan
                    : sender == BtnBrowse2           ? EditVirusScan2
                    : sender == BtnBrowse3           ? EditMailVirusScan
                    : sender == BtnSpamFilterBrowse  ? EditSpamFilter
                    : sender == BtnSpamFilter2Browse ? EditSpamFilter2
                                                     : nullptr;
  if (!edit) return;
  const std::vector<std::string> paths = ChoosePrograms(false);
  if (paths.empty()) return;
  if (const auto line = ProposeCommandLine(paths.front(), TCommandUse::Scanner))
    SetText(edit, *line);
  else
    ShowRefused(this, {QFile::decodeName(QByteArray::fromStdString(paths.front()))});
}

void TFormMain::BtnRedAlertBrowseClick() {
  const std::vector<std::string> paths = ChoosePrograms(false);
  if (paths.empty()) return;
  if (const auto line = ProposeCommandLine(paths.front(), TCommandUse::Alarm))
    SetText(EditRedAlertAction, *line);
  else
    ShowRefused(this, {QFile::decodeName(QByteArray::fromStdString(paths.front()))});
}
