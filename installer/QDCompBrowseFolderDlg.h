// The folder picker: a modal dialog over a tree of the file system's folders, with a start folder, centring
// on the screen, a veto on the OK button for the folder under the cursor, and an optional help button.
// Not QFileDialog: its own logic enables its accept button again, so a veto per selection would not hold.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QDialog;
class QDialogButtonBox;
class QEvent;
class QFileSystemModel;
class QPushButton;
class QTreeView;
class QWidget;

enum TBrowseKind : uint8_t { bfFolders, bfComputers };
enum TDialogPosition : uint8_t { dpDefault, dpScreenCenter };

// What a new selection means, without a dialog: the folder under the cursor (empty when the item has no
// path), and whether OK is enabled: proposed for an existing folder, then decided by the veto hook.
struct TFolderSelection {
  QString SelectedFolder;
  bool OkEnabled = false;
};
TFolderSelection FolderSelectionChanged(const QString& path, const std::function<void(bool& enable)>& onEnableOk);

class TBrowseFolderDialog : public QObject {
 public:
  using TNotifyEvent = std::function<void(TBrowseFolderDialog& sender)>;
  using TCustomizeEvent = std::function<void(TBrowseFolderDialog& sender, QWidget* dialog)>;
  // Every event of the dialog window first; handled ones go no further.
  using TEventHook = std::function<void(TBrowseFolderDialog& sender, QEvent* event, bool& handled)>;
  // A button of the dialog was pressed (the help button is 0xFFFF); handled ones go no further.
  using TCommandEvent = std::function<void(TBrowseFolderDialog& sender, int buttonId, bool& handled)>;
  using TEnableOkEvent = std::function<void(TBrowseFolderDialog& sender, bool& enable)>;
  using THelpEvent = std::function<void(int helpContext)>;

  static constexpr int HelpButtonId = 0xFFFF;

  explicit TBrowseFolderDialog(QObject* parent = nullptr);
  ~TBrowseFolderDialog() override;

  // Shows the dialog modally (through the prompts); true when a folder was confirmed, then in FolderName
  // without its trailing separator.
  bool Execute(QWidget* parent = nullptr);

  TBrowseKind BrowseKind = bfFolders;  // computers have no counterpart here: the tree shows folders
  bool DesktopRoot = true;             // the tree also opens the user's home
  QString DialogText;
  QString FolderName;
  int HelpContext = 0;
  TDialogPosition Position = dpScreenCenter;
  int Tag = 0;

  TNotifyEvent OnInitialized;
  TNotifyEvent OnSelChanged;
  TCustomizeEvent OnCustomize;
  TEventHook OnWndProc;
  TCommandEvent OnCommand;
  TEnableOkEvent OnEnableOKBtn;
  THelpEvent OnHelp;

  // While the dialog is open.
  const QString& SelectedFolder() const { return FSelectedFolder; }
  QDialog* Dialog() const { return FDialog; }
  QTreeView* Tree() const { return FTree; }
  QFileSystemModel* Model() const { return FModel; }
  QPushButton* OkButton() const;
  QPushButton* HelpButton() const { return FHelpButton; }
  // Puts the cursor on folder (as the user would), when the tree has it.
  bool Select(const QString& folder);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Initialize();
  void SelectionChanged(const QString& path);
  void ButtonClicked(int id);

  QDialog* FDialog = nullptr;
  QTreeView* FTree = nullptr;
  QFileSystemModel* FModel = nullptr;
  QDialogButtonBox* FButtons = nullptr;
  QPushButton* FHelpButton = nullptr;
  QString FSelectedFolder;
};
