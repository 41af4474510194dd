// The extension list editors of the main window and the scan-only-extensions dialog: a sorted list of file
// extensions, the edit that adds to it, its add and remove actions and the button that governs it.
#pragma once

#include <QListWidget>
#include <string>
#include <vector>

class QAbstractButton;
class QLineEdit;
namespace ksgui {
class TAction;
}

// Sorted without regard to case (the code page's folding), several items selectable, every item with a
// leading ".".
class TExtListBox : public QListWidget {
 public:
  explicit TExtListBox(QWidget* parent);
  // Adds "." + the text when it has no leading dot, in sorted order; the new item's row.
  int AddSorted(const QString& extension);
  // Whether the extension is an item, compared as the list sorts.
  bool Contains(const QString& extension) const;
  // The items as bytes, in their order.
  void SetItems(const std::vector<std::string>& items);
  std::vector<std::string> ItemTexts() const;
};

// "." in front of a text that does not start with one.
QString EnsureDotPrefix(const QString& text);

// One list with its edit, actions and governing check box or radio button.
struct TExtListGroup {
  TExtListBox* List = nullptr;
  QLineEdit* Edit = nullptr;
  ksgui::TAction* Add = nullptr;
  ksgui::TAction* Del = nullptr;
  QAbstractButton* Governor = nullptr;
  // The main window's lists: add needs the governor checked, and the list is disabled with it. The
  // dialog's lists stay enabled (only their text turns grey), and add asks only for a new extension.
  bool MainWindowRule = true;
};

// The update rule of the group's add or remove action (it also enables or empties the edit and greys the list).
void UpdateExtAction(const TExtListGroup& group, ksgui::TAction& action);
// Add: "." + the edit's text (one leading dot dropped) becomes the only selected item, the edit is emptied.
// Remove: the selected items go.
void ExecuteExtAction(const TExtListGroup& group, ksgui::TAction& action);
// Enter in the edit runs add (when its rule allows) and selects the edit's text; true: the key is swallowed.
bool ExtEditKeyPress(const TExtListGroup& group, QEvent* event);
// Delete without Shift, Ctrl or Alt runs remove (when its rule allows).
bool ExtListKeyDown(const TExtListGroup& group, QEvent* event);
// A press beside the items clears the selection; on an item, the item becomes current as usual.
bool ExtListMouseDown(const TExtListGroup& group, QEvent* event);
