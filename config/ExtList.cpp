/*
 * Keeps sorted lists of file extensions and drives them from a group made of an edit, add and
 * remove actions and a governing button. TExtListBox inserts every item at its sorted place with a
 * leading dot, and converts between Qt strings and ANSI bytes for loading and saving. The free
 * functions take a TExtListGroup and compare the action's address with the group's Add and Del to
 * choose what to update or run. The key and mouse handlers return whether an event is consumed, so
 * the window's event hooks can pass the rest on.
 */
#include "ExtList.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>

#include "KSGuiActions.h"
#include "KSGuiText.h"
#include "KSStringList.h"
#include "KSText.h"

using ksgui::AnsiToQString;
using ksgui::QStringToAnsi;

QString EnsureDotPrefix(const QString& text) {
  // Only one dot is ever added: ".exe" stays ".exe", "exe" becomes ".exe", and an empty text
  // becomes ".".
  return text.startsWith(QLatin1Char('.')) ? text : QLatin1Char('.') + text;
}

TExtListBox::TExtListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Items in columns, top to bottom, as many columns as the box needs.
  setFlow(QListView::TopToBottom);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
}

int TExtListBox::AddSorted(const QString& extension) {
  const QString text = EnsureDotPrefix(extension);
  const std::string key = QStringToAnsi(text);
  // The loop looks for the first item that compares greater and puts the new item before it, so
  // the new item lands after any equal items, or at the end when none is greater. With .bat and
  // .exe listed, adding "com" puts ".com" at row 1. An empty list gives row 0.
  int row = count();
  for (int i = 0; i < count(); ++i)
    if (ksrtl::AnsiCompareText(key, QStringToAnsi(item(i)->text())) < 0) {
      row = i;
      break;
    }
  insertItem(row, text);
  return row;
}

bool TExtListBox::Contains(const QString& extension) const {
  const std::string key = QStringToAnsi(extension);
  // Stops at the first item AnsiSameText accepts; an empty list answers false.
  for (int i = 0; i < count(); ++i)
    if (ksrtl::AnsiSameText(key, QStringToAnsi(item(i)->text()))) return true;
  return false;
}

void TExtListBox::SetItems(const std::vector<std::string>& items) {
  clear();
  // Each text passes through AddSorted, so the loaded items are sorted again and get a dot;
  // duplicates in items are kept.
  for (const std::string& text : items) AddSorted(AnsiToQString(text));
}

std::vector<std::string> TExtListBox::ItemTexts() const {
  std::vector<std::string> items;
  items.reserve(static_cast<size_t>(count()));
  for (int i = 0; i < count(); ++i) items.push_back(QStringToAnsi(item(i)->text()));
  return items;
}

namespace {

// The edit's text with one leading dot dropped.
QString NewExtension(const TExtListGroup& group) {
  QString text = group.Edit->text();
  if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
  return text;
}

// The window-text colour, or the grey text colour.
void SetListTextColour(TExtListBox* list, bool active) {
  // The colour is the application palette's active or disabled text colour for this widget. It is
  // written into both the Active and the Inactive group, so the grey stays when the window loses
  // focus. The list's own Disabled group is left as it is.
  const QPalette standard = QApplication::palette(list);
  const QColor colour = standard.color(active ? QPalette::Active : QPalette::Disabled, QPalette::Text);
  QPalette palette = list->palette();
  palette.setColor(QPalette::Active, QPalette::Text, colour);
  palette.setColor(QPalette::Inactive, QPalette::Text, colour);
  list->setPalette(palette);
}

}  // namespace

void UpdateExtAction(const TExtListGroup& group, ksgui::TAction& action) {
  const bool governed = group.Governor->isChecked();
  // The add branch also does the group's side work on every update: the edit follows the governor
  // and is emptied when the governor is off, main-window lists are enabled with it, and the list
  // text turns grey. An edit of "." gives "" and add stays off; with ".zip" listed, an edit of
  // "zip" tests ".zip" and add stays off too.
  if (&action == group.Add) {
    const QString text = NewExtension(group);
    action.setEnabled(!text.isEmpty() && !group.List->Contains(QLatin1Char('.') + text) &&
                      (governed || !group.MainWindowRule));
    group.Edit->setEnabled(governed);
    if (!governed) group.Edit->clear();
    if (group.MainWindowRule) group.List->setEnabled(governed);
    SetListTextColour(group.List, governed);
  } else if (&action == group.Del) {
    // Remove needs at least one selected item and a checked governor, under either rule.
    action.setEnabled(!group.List->selectedItems().isEmpty() && governed);
  }
}

void ExecuteExtAction(const TExtListGroup& group, ksgui::TAction& action) {
  if (&action == group.Add) {
    const QString text = NewExtension(group);
    group.List->clearSelection();
    // NewExtension dropped one dot, so adding one back stores both "exe" and ".exe" as ".exe".
    const int row = group.List->AddSorted(QLatin1Char('.') + text);
    group.List->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    group.Edit->clear();
  } else if (&action == group.Del) {
    // selectedItems returns its list by value, so deleting each item, which takes it out of the
    // widget, does not disturb the loop.
    for (QListWidgetItem* item : group.List->selectedItems()) delete item;
  }
}

bool ExtEditKeyPress(const TExtListGroup& group, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<QKeyEvent*>(event)->key();
  if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
  group.Add->Execute();
  // After a successful add the edit is empty; when add did not run, the leftover text is selected
  // for retyping. The key is consumed either way.
  group.Edit->selectAll();
  return true;
}

bool ExtListKeyDown(const TExtListGroup& group, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Delete ||
      (key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) != 0)
    return false;
  group.Del->Execute();
  return true;
}

bool ExtListMouseDown(const TExtListGroup& group, QEvent* event) {
  if (event->type() != QEvent::MouseButtonPress) return false;
  // Returns false in every case, so the press still reaches the list's own handling; only a press
  // on no item clears the selection first.
  if (!group.List->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint())) group.List->clearSelection();
  return false;
}
