// The scan-only-extensions dialog: the extensions the virus scanners see, or the ones they do not see. Its
// controls keep their values; the main window loads and saves them.
#pragma once

#include <QDialog>
#include <array>

#include "ExtList.h"
#include "GTForm.h"
#include "KSGuiEvents.h"

class QLineEdit;
class QPushButton;
class QRadioButton;
namespace ksgui {
class TAction;
class TActionList;
}  // namespace ksgui

class TFormVirusScanOnlyExecutableExtended : public TGTForm<QDialog> {
 public:
  explicit TFormVirusScanOnlyExecutableExtended(QWidget* owner);

  void ActionAddSuffixUpdate(ksgui::TAction& action);
  void ActionAddSuffixExecute(ksgui::TAction& action);
  bool EditSuffixKeyPress(QLineEdit* edit, QEvent* event);
  bool ListBoxSuffixesKeyDown(TExtListBox* list, QEvent* event);
  bool ListBoxSuffixesMouseDown(TExtListBox* list, QEvent* event);

  QRadioButton* RBtnExt;
  QRadioButton* RBtnNotExt;
  TExtListBox* ListBoxSuffixes;
  TExtListBox* ListBoxSuffixesNot;
  QLineEdit* EditSuffix;
  QLineEdit* EditSuffixNot;
  ksgui::TActionList* ActionList;
  ksgui::TAction* ActionAddSuffix;
  ksgui::TAction* ActionDelSuffix;
  ksgui::TAction* ActionAddSuffixNot;
  ksgui::TAction* ActionDelSuffixNot;
  QPushButton* BtnClose;

 protected:
  void showEvent(QShowEvent* event) override;
  // Escape closes with the OK result too: every change stays for the next apply.
  void reject() override { accept(); }

 private:
  void FormShow();
  // The group of an action, edit or list.
  const TExtListGroup& GroupOf(const void* member) const;

  ksgui::TEventHandlers FEvents;  // first: its handlers use the members below
  std::array<TExtListGroup, 2> FGroups;
};
