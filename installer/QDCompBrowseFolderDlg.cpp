/*
 * Builds and runs a modal folder picker. Execute assembles a dialog with an optional text label, a
 * tree over a folders-and-drives QFileSystemModel, and OK/Cancel in a row that Initialize may
 * extend with a help button. The widget pointers live in members only while Execute runs, so
 * Select, OkButton and the other accessors are usable just then. Each cursor move goes through
 * SelectionChanged, where OnEnableOKBtn may overrule the OK proposal. Each button press goes
 * through ButtonClicked after OnCommand. A folder counts as chosen only if OK is still enabled
 * when the dialog is accepted.
 */
#include "QDCompBrowseFolderDlg.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

#include "KSGuiApplication.h"
#include "KSGuiPrompts.h"
#include "KSGuiTranslate.h"

namespace {

// The root keeps its one separator: without it, it would name no folder at all.
QString WithoutTrailingSeparator(const QString& path) {
  // Example: "/home/a/" becomes "/home/a", while "/" is returned unchanged because its size is 1.
  return path.size() > 1 && path.endsWith(QLatin1Char('/')) ? path.left(path.size() - 1) : path;
}

}  // namespace

// OK is proposed only for a non-empty path that is an existing directory; the hook receives that
// proposal and may flip it either way before it is stored.
TFolderSelection FolderSelectionChanged(const QString& path, const std::function<void(bool& enable)>& onEnableOk) {
  TFolderSelection selection;
  selection.SelectedFolder = path;
  bool enable = !path.isEmpty() && QFileInfo(path).isDir();
  if (onEnableOk) onEnableOk(enable);
  selection.OkEnabled = enable;
  return selection;
}

TBrowseFolderDialog::TBrowseFolderDialog(QObject* parent) : QObject(parent) {}

TBrowseFolderDialog::~TBrowseFolderDialog() = default;

// Null outside Execute, because FButtons is cleared when Execute returns.
QPushButton* TBrowseFolderDialog::OkButton() const {
  return FButtons ? FButtons->button(QDialogButtonBox::Ok) : nullptr;
}

// Fails when called outside Execute or when the model has no valid index for folder. Setting the
// current index fires currentChanged, so the OK state updates as if the user had clicked.
bool TBrowseFolderDialog::Select(const QString& folder) {
  if (!FTree || !FModel) return false;
  const QModelIndex index = FModel->index(folder);
  if (!index.isValid()) return false;
  FTree->setCurrentIndex(index);
  FTree->scrollTo(index);
  return true;
}

void TBrowseFolderDialog::SelectionChanged(const QString& path) {
  // The veto reads SelectedFolder: it names the new folder first.
  FSelectedFolder = path;
  // An empty std::function is passed when no veto hook is set, so FolderSelectionChanged skips the
  // call and keeps the plain proposal.
  const TFolderSelection selection = FolderSelectionChanged(
      path, OnEnableOKBtn ? [this](bool& enable) { OnEnableOKBtn(*this, enable); } : std::function<void(bool&)>());
  FSelectedFolder = selection.SelectedFolder;
  // The OK button is updated before OnSelChanged runs, so that handler already sees the final
  // enabled state.
  if (QPushButton* ok = OkButton()) ok->setEnabled(selection.OkEnabled);
  if (OnSelChanged) OnSelChanged(*this);
}

// Runs after the signal connections in Execute, so the start-folder Select below already goes
// through SelectionChanged. The user hooks run last and see the finished dialog, including any
// help button.
void TBrowseFolderDialog::Initialize() {
  if (Position == dpScreenCenter) {
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = FDialog->frameGeometry();
      frame.moveCenter(screen->geometry().center());
      FDialog->move(frame.topLeft());
    }
  }
  FDialog->installEventFilter(this);
  if (!FolderName.isEmpty() && QFileInfo(FolderName).isDir()) Select(FolderName);
  if (HelpContext != 0) {
    FHelpButton = new QPushButton(ksgui::Translate("default", QString::fromUtf8(N_("&Hilfe"))), FDialog);
    FHelpButton->setObjectName(QStringLiteral("BtnHelp"));
    FHelpButton->setAutoDefault(false);
    // The row is found by the object name that Execute gives it, so the help button lands left of
    // the stretch.
    if (auto* row = FDialog->findChild<QHBoxLayout*>(QStringLiteral("ButtonRow"))) row->insertWidget(0, FHelpButton);
    // The help button reports HelpButtonId, so it passes through the same OnCommand path as OK and
    // Cancel.
    connect(FHelpButton, &QPushButton::clicked, FDialog, ksgui::Guarded([this](bool) { ButtonClicked(HelpButtonId); }));
  }
  if (OnInitialized) OnInitialized(*this);
  if (OnCustomize) OnCustomize(*this, FDialog);
}

bool TBrowseFolderDialog::Execute(QWidget* parent) {
  QDialog dialog(parent ? parent : QApplication::activeWindow());
  dialog.setObjectName(QStringLiteral("BrowseFolderDialog"));
  dialog.setWindowTitle(QApplication::applicationDisplayName());
  dialog.resize(360, 420);
  auto* layout = new QVBoxLayout(&dialog);
  if (!DialogText.isEmpty()) {
    auto* label = new QLabel(DialogText, &dialog);
    label->setObjectName(QStringLiteral("LabelDialogText"));
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  QFileSystemModel model;
  model.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  model.setReadOnly(true);
  const QModelIndex root = model.setRootPath(QStringLiteral("/"));
  auto* tree = new QTreeView(&dialog);
  tree->setObjectName(QStringLiteral("TreeFolders"));
  tree->setModel(&model);
  // The parent of "/" is used as the root, so "/" itself appears as the single top-level item.
  tree->setRootIndex(model.index(QStringLiteral("/")).parent());
  // Every column except the first is hidden, leaving only the folder names.
  for (int column = 1; column < model.columnCount(root); ++column) tree->hideColumn(column);
  tree->header()->hide();
  if (DesktopRoot && BrowseKind == bfFolders) tree->expand(model.index(QDir::homePath()));
  layout->addWidget(tree);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  // OK stays disabled until a selection proposes an existing folder.
  buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
  // The help button stands at the left of the row, apart from OK and Cancel.
  auto* row = new QHBoxLayout;
  row->setObjectName(QStringLiteral("ButtonRow"));
  row->addStretch(1);
  row->addWidget(buttons);
  layout->addLayout(row);

  FDialog = &dialog;
  FTree = tree;
  FModel = &model;
  FButtons = buttons;
  FHelpButton = nullptr;
  FSelectedFolder.clear();
  // The destructor runs on every way out of Execute, including exceptions, so no member keeps
  // pointing at the stack-owned dialog, tree or model.
  struct TForget {
    TBrowseFolderDialog& Self;
    ~TForget() {
      Self.FDialog = nullptr;
      Self.FTree = nullptr;
      Self.FModel = nullptr;
      Self.FButtons = nullptr;
      Self.FHelpButton = nullptr;
    }
  } forget{*this};

  connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, &dialog,
          ksgui::Guarded([this](const QModelIndex& current, const QModelIndex&) {
            SelectionChanged(current.isValid() ? FModel->filePath(current) : QString());
          }));
  connect(buttons, &QDialogButtonBox::clicked, &dialog,
          ksgui::Guarded([this](QAbstractButton* button) { ButtonClicked(FButtons->standardButton(button)); }));
  Initialize();

  const bool accepted = ksgui::Prompts().ShowModal(dialog) == QDialog::Accepted;
  // Only a folder that OK accepted counts as chosen.
  if (!accepted || !OkButton()->isEnabled() || FSelectedFolder.isEmpty()) return false;
  // Example: an accepted "/data/in/" is stored in FolderName as "/data/in".
  FolderName = WithoutTrailingSeparator(FSelectedFolder);
  FSelectedFolder = FolderName;
  return true;
}

void TBrowseFolderDialog::ButtonClicked(int id) {
  bool handled = false;
  if (OnCommand) OnCommand(*this, id, handled);
  // A handled command skips the default action. A missing dialog means Execute is not running, so
  // nothing else happens.
  if (handled || !FDialog) return;
  if (id == HelpButtonId) {
    if (HelpContext != 0 && OnHelp) OnHelp(HelpContext);
  } else if (id == QDialogButtonBox::Ok) {
    // A vetoed folder can't be accepted even by a direct call with the OK id.
    if (OkButton()->isEnabled()) FDialog->accept();
  } else {
    // Cancel, and any id other than help or OK, closes the dialog as rejected.
    FDialog->reject();
  }
}

bool TBrowseFolderDialog::eventFilter(QObject* watched, QEvent* event) {
  // The filter is installed on the dialog in Initialize, so the hook only sees that window's
  // events.
  if (watched == FDialog && OnWndProc) {
    bool handled = false;
    OnWndProc(*this, event, handled);
    if (handled) return true;
  }
  return QObject::eventFilter(watched, event);
}
