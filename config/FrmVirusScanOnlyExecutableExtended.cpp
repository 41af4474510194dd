/*
 * Builds the dialog as two side-by-side columns, each a TExtListGroup of radio button, extension
 * list, edit, and add and remove actions with their buttons. The radio buttons are the governors
 * under the dialog rule, so the unchecked column's edit is disabled and its list turns grey but
 * stays enabled. Every action, key hook and mouse hook goes back through GroupOf to find its
 * column and then calls the shared extension-list functions. After translation,
 * ActionList->UpdateAll sets the actions' first state.
 */
#include "FrmVirusScanOnlyExecutableExtended.h"

#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include "Controls.h"
#include "KSGuiActions.h"
#include "KSGuiEvents.h"

TFormVirusScanOnlyExecutableExtended::TFormVirusScanOnlyExecutableExtended(QWidget* owner) : TGTForm<QDialog>(owner) {
  setObjectName(QStringLiteral("FormVirusScanOnlyExecutableExtended"));
  setWindowTitle(U(N_("Ausführbare Anhänge Erweiterte Einstellungen")));
  setFixedSize(463, 292);
  ActionList = new ksgui::TActionList(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));

  struct TColumn {
    const char* Radio;
    const char* Caption;
    const char* List;
    const char* Edit;
    const char* Add;
    const char* Del;
  };
  const TColumn columns[] = {
      {"RBtnExt", N_("&Zu scannende Dateierweiterungen"), "ListBoxSuffixes", "EditSuffix", "ActionAddSuffix",
       "ActionDelSuffix"},
      {"RBtnNotExt", N_("&Nicht zu scannende Dateierweiterungen"), "ListBoxSuffixesNot", "EditSuffixNot",
       "ActionAddSuffixNot", "ActionDelSuffixNot"},
  };
  for (size_t i = 0; i < FGroups.size(); ++i) {
    const TColumn& c = columns[i];
    // Column 0 starts at x 8 and column 1 at x 236; each is 220 wide.
    const int x = 8 + static_cast<int>(i) * 228;
    TExtListGroup& group = FGroups[i];
    auto* radio = Place(new QRadioButton(U(c.Caption), this), c.Radio, x, 8, 220, 18);
    group.Governor = radio;
    group.List = Place(new TExtListBox(this), c.List, x, 30, 220, 170);
    group.Edit = Edit(this, c.Edit, x, 206, 220);
    ksgui::LeadMnemonicTo(radio, group.Edit);
    group.Add = ActionList->Add(U(N_("&Hinzufügen")));
    group.Add->setObjectName(QString::fromLatin1(c.Add));
    group.Del = ActionList->Add(U(N_("&Entfernen")));
    group.Del->setObjectName(QString::fromLatin1(c.Del));
    group.MainWindowRule = false;
    // The button name is "Btn" plus the action name after its first six characters:
    // "ActionAddSuffix" gives "BtnAddSuffix".
    ksgui::BindButton(Button(this, (std::string("Btn") + (c.Add + 6)).c_str(), "", x, 232, 107), group.Add);
    ksgui::BindButton(Button(this, (std::string("Btn") + (c.Del + 6)).c_str(), "", x + 113, 232, 107), group.Del);
    // Add and remove share one update handler and one execute handler; the shared functions
    // compare the action with the group's Add and Del to choose the branch.
    for (ksgui::TAction* action : {group.Add, group.Del}) {
      action->SetOnUpdate([this](ksgui::TAction& a) { ActionAddSuffixUpdate(a); });
      action->SetOnExecute([this](ksgui::TAction& a) { ActionAddSuffixExecute(a); });
    }
    QLineEdit* edit = group.Edit;
    TExtListBox* list = group.List;
    FEvents.On(edit, [this, edit](QEvent* e) { return EditSuffixKeyPress(edit, e); });
    FEvents.On(list, [this, list](QEvent* e) { return ListBoxSuffixesKeyDown(list, e); });
    // The mouse hook sits on the viewport, where the list's presses arrive.
    FEvents.On(list->viewport(), [this, list](QEvent* e) { return ListBoxSuffixesMouseDown(list, e); });
  }
  RBtnExt = static_cast<QRadioButton*>(FGroups[0].Governor);
  RBtnNotExt = static_cast<QRadioButton*>(FGroups[1].Governor);
  ListBoxSuffixes = FGroups[0].List;
  ListBoxSuffixesNot = FGroups[1].List;
  EditSuffix = FGroups[0].Edit;
  EditSuffixNot = FGroups[1].Edit;
  ActionAddSuffix = FGroups[0].Add;
  ActionDelSuffix = FGroups[0].Del;
  ActionAddSuffixNot = FGroups[1].Add;
  ActionDelSuffixNot = FGroups[1].Del;
  // The two radios share a parent and are auto-exclusive, so checking the first leaves the second
  // unchecked, and only the first column starts out editable.
  RBtnExt->setChecked(true);

  auto* line = Place(new QFrame(this), "BevelBottom", 0, 260, 463, 2);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  BtnClose = Button(this, "BtnClose", N_("&Schließen"), 380, 264, 75);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
  TranslateComponents();
  ActionList->UpdateAll();
}

const TExtListGroup& TFormVirusScanOnlyExecutableExtended::GroupOf(const void* member) const {
  for (const TExtListGroup& group : FGroups)
    if (member == group.Add || member == group.Del || member == group.Edit || member == group.List) return group;
  return FGroups[0];
}

void TFormVirusScanOnlyExecutableExtended::ActionAddSuffixUpdate(ksgui::TAction& action) {
  UpdateExtAction(GroupOf(&action), action);
}

void TFormVirusScanOnlyExecutableExtended::ActionAddSuffixExecute(ksgui::TAction& action) {
  ExecuteExtAction(GroupOf(&action), action);
}

bool TFormVirusScanOnlyExecutableExtended::EditSuffixKeyPress(QLineEdit* edit, QEvent* event) {
  return ExtEditKeyPress(GroupOf(edit), event);
}

bool TFormVirusScanOnlyExecutableExtended::ListBoxSuffixesKeyDown(TExtListBox* list, QEvent* event) {
  return ExtListKeyDown(GroupOf(list), event);
}

bool TFormVirusScanOnlyExecutableExtended::ListBoxSuffixesMouseDown(TExtListBox* list, QEvent* event) {
  return ExtListMouseDown(GroupOf(list), event);
}

void TFormVirusScanOnlyExecutableExtended::showEvent(QShowEvent* event) {
  TGTForm<QDialog>::showEvent(event);
  FormShow();
}

void TFormVirusScanOnlyExecutableExtended::FormShow() {
  BtnClose->setFocus();
  EditSuffix->clear();
  // Clears the first list's current item without changing its selection; the second column's edit
  // and current item are left as they are.
  ListBoxSuffixes->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
}
