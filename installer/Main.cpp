/*
 * Builds the installer window by hand at fixed pixel positions, translates it, and gives the
 * install procedure an environment whose display callbacks point back at the window's controls.
 * Before each enable check or install run, the window copies its field values into the procedure.
 * After start-up and after each folder choice it shows the procedure's host, target and
 * auto-configuration state. While the procedure reports busy, the window is disabled and refuses
 * to close, and an install that started ends the event loop with the exit code.
 */
#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>

#include "KSGuiActions.h"
#include "KSGuiApplication.h"
#include "KSGuiEvents.h"
#include "KSGuiPrompts.h"
#include "KSGuiText.h"
#include "KSGuiTranslate.h"
#include "QDCompBrowseFolderDlg.h"

namespace {

// The parent takes ownership through Qt's parent-child tree, so the label is deleted with the
// window and needs no delete here.
QLabel* Label(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setGeometry(geometry);
  return label;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text, QRect geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setGeometry(geometry);
  return button;
}

// The N_ texts are the German msgids; the window shows them translated only after
// TranslateObjectTree runs in the constructor.
QString Utf8(const char* text) { return QString::fromUtf8(text); }

}  // namespace

// Both directions use the local file-name encoding instead of UTF-8, so a path reaches the file
// system with the same bytes it had before it was shown.
QString PathToQString(const std::string& path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string QStringToPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

TFormMain::TFormMain(TInstallEnvironment environment, QWidget* parent) : QWidget(parent) {
  BuildControls();
  // FormCreate: the window translates itself first.
  ksgui::TranslateObjectTree(this, InstallTextDomain);
  // The application's title. Not as its display name: Qt on X11 would append that to the caption.
  QApplication::setApplicationName(ksgui::Translate(InstallTextDomain, Utf8(N_("VarnoKestrane Installation"))));

  // Open is kept here before the environment is moved into the procedure, because the link label's
  // click needs it too.
  FOpen = environment.Open;
  // Any Translate the caller passed is replaced; toStdString gives the translated text as UTF-8,
  // the form the procedure's other callbacks take back.
  environment.Translate = [](const std::string& msgid) {
    return ksgui::Translate(InstallTextDomain, ksgui::MessageToQString(msgid)).toStdString();
  };
  environment.ShowError = [this](const std::string& text) {
    ksgui::Prompts().ShowError(this, ksgui::MessageToQString(text));
  };
  environment.ShowInfo = [this](const std::string& text) {
    ksgui::Prompts().ShowInformation(this, ksgui::MessageToQString(text));
  };
  // The install runs on the GUI thread, so processEvents is what lets the new status line paint.
  // It is also why closeEvent has to refuse closes while installing.
  environment.Status = [this](const std::string& text) {
    LblInfo->setText(ksgui::MessageToQString(text));
    QCoreApplication::processEvents();
  };
  environment.Progress = [this](int32_t position, int32_t max) {
    ProgressBar->setMaximum(max);
    // The position is clamped to the maximum, so a report of 120 out of 100 shows a full bar and
    // never a value the bar would reject.
    ProgressBar->setValue(std::min(position, max));
    QCoreApplication::processEvents();
  };
  environment.Busy = [this](bool busy) { SetBusy(busy); };
  // Closing is refused while FInstalling is set, so this close takes effect only once Busy(false)
  // cleared it.
  environment.Finished = [this] { close(); };
  // The procedure now owns the callbacks. They capture this, so the procedure must not outlive the
  // window, which holding it in a unique_ptr member ensures.
  FProcedure = std::make_unique<TInstallProcedure>(std::move(environment));
}

TFormMain::~TFormMain() = default;

void TFormMain::BuildControls() {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(Utf8(N_("Installation")));
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // The size matches the hard-coded control geometries below; resizing would leave them unmoved.
  setFixedSize(509, 232);
  // The window's texts are laid out for an 11-pixel font.
  QFont small = font();
  small.setPixelSize(11);
  setFont(small);

  auto* top = new QWidget(this);
  top->setObjectName(QStringLiteral("PanelTop"));
  top->setGeometry(0, 0, 509, 49);
  top->setAutoFillBackground(true);
  QPalette white = top->palette();
  white.setColor(QPalette::Window, Qt::white);
  white.setColor(QPalette::WindowText, Qt::black);
  top->setPalette(white);
  QLabel* title = Label(top, "LabelTitle", Utf8(N_("VarnoKestrane Installation")), {8, 2, 320, 26});
  QFont titleFont(QStringLiteral("Arial"));
  titleFont.setPixelSize(20);
  title->setFont(titleFont);
  title->setStyleSheet(QStringLiteral("color: red"));
  Label(top, "LabelVersion", Utf8(N_("Version 2.5.2")), {8, 29, 200, 16});
  // The address is shown as it is and marked untranslatable, since it is not a message.
  LblVarnoTools = Label(top, "LblVarnoTools", QString::fromLatin1(MakerAddress), {260, 29, 241, 16});
  LblVarnoTools->setProperty(ksgui::NoTranslateProperty, true);
  LblVarnoTools->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  LblVarnoTools->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline"));
  LblVarnoTools->setCursor(Qt::PointingHandCursor);
  // The filter turns the label into a link: its mouse releases are handled in eventFilter.
  LblVarnoTools->installEventFilter(this);

  QLabel* about = Label(this, "LabelDescription",
                        Utf8(N_("Mit VarnoKestrane ist es möglich mit mehreren Programme auf eingehende und "
                                "ausgehende Emails zu reagieren. VarnoKestrane wird an Stelle eines "
                                "Virenscanners im VarnoServer eingetragen, wobei der Virenscanner dann durch "
                                "VarnoKestrane gestartet wird.")),
                        {8, 51, 493, 54});
  about->setWordWrap(true);
  about->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  about->setStyleSheet(QStringLiteral("color: blue"));
  Label(this, "LabelMinVersion", Utf8(N_("VarnoKestrane läuft ab dem Varno Server 2.2.4")), {8, 104, 493, 16})
      ->setStyleSheet(QStringLiteral("color: red"));

  QLabel* hostLabel = Label(this, "LabelVarnoFolder", Utf8(N_("&Varno Server Ordner:")), {8, 126, 120, 16});
  EditVarnoFolder = new QLineEdit(this);
  EditVarnoFolder->setObjectName(QStringLiteral("EditVarnoFolder"));
  EditVarnoFolder->setGeometry(130, 123, 340, 22);
  // The host folder cannot be typed in, only chosen through the browse dialog, whose OK button
  // requires a Varno.ini there.
  EditVarnoFolder->setReadOnly(true);
  EditVarnoFolder->setStyleSheet(QStringLiteral("QLineEdit { background: palette(button); }"));
  hostLabel->setBuddy(EditVarnoFolder);
  BtnBrowseVarnoFolder = Button(this, "BtnBrowseVarnoFolder", QStringLiteral("&..."), {474, 123, 27, 22});
  BtnBrowseVarnoFolder->setToolTip(Utf8(N_("Durchsuchen...")));

  QLabel* targetLabel = Label(this, "LabelTargetDir", Utf8(N_("&Zielordner:")), {8, 151, 120, 16});
  EditTargetDir = new QLineEdit(this);
  EditTargetDir->setObjectName(QStringLiteral("EditTargetDir"));
  EditTargetDir->setGeometry(130, 148, 340, 22);
  targetLabel->setBuddy(EditTargetDir);
  BtnBrowseTargetDir = Button(this, "BtnBrowseTargetDir", QStringLiteral("&..."), {474, 148, 27, 22});
  BtnBrowseTargetDir->setToolTip(Utf8(N_("Durchsuchen...")));

  CheckBoxVarnoAutoConfig = new QCheckBox(Utf8(N_("Varno Server Einstellungen an&passen")), this);
  CheckBoxVarnoAutoConfig->setObjectName(QStringLiteral("CheckBoxVarnoAutoConfig"));
  CheckBoxVarnoAutoConfig->setGeometry(130, 173, 371, 18);

  auto* bottom = new QWidget(this);
  bottom->setObjectName(QStringLiteral("PanelBottom"));
  bottom->setGeometry(0, 192, 509, 40);
  LblInfo = Label(bottom, "LblInfo", QString(), {8, 2, 310, 16});
  LblInfo->setProperty(ksgui::NoTranslateProperty, true);
  LblInfo->hide();
  ProgressBar = new QProgressBar(bottom);
  ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
  ProgressBar->setGeometry(8, 20, 310, 14);
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(false);
  ProgressBar->hide();
  BtnInstall = Button(bottom, "BtnInstall", QString(), {330, 7, 82, 26});
  BtnAbort = Button(bottom, "BtnAbort", Utf8(N_("&Abbrechen")), {419, 7, 82, 26});

  ActionList = new ksgui::TActionList(this);
  ActionInstall = ActionList->Add(Utf8(N_("&Installieren")));
  ActionInstall->setObjectName(QStringLiteral("ActionInstall"));
  // The update handler recomputes the enabled state from the procedure each time the action list
  // asks.
  ActionInstall->SetOnUpdate([this](ksgui::TAction& action) { ActionInstallUpdate(action); });
  ActionInstall->SetOnExecute([this](ksgui::TAction&) { ActionInstallExecute(); });
  ksgui::BindButton(BtnInstall, ActionInstall);

  BrowseFolderDialog = new TBrowseFolderDialog(this);
  BrowseFolderDialog->DesktopRoot = false;
  BrowseFolderDialog->OnEnableOKBtn = [this](TBrowseFolderDialog& sender, bool& enable) {
    BrowseFolderDialogEnableOKBtn(sender, enable);
  };

  // Both browse buttons share one handler, which tells the fields apart by the sender pointer.
  ksgui::OnUserClick(BtnBrowseVarnoFolder, [this] { BtnBrowseVarnoFolderClick(BtnBrowseVarnoFolder); });
  ksgui::OnUserClick(BtnBrowseTargetDir, [this] { BtnBrowseVarnoFolderClick(BtnBrowseTargetDir); });
  ksgui::OnUserClick(BtnAbort, [this] { close(); });
}

bool TFormMain::Start() {
  if (!FProcedure->Start()) return false;
  ShowProcedureState();
  // Without a primary screen the window keeps the position Qt gives it.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
  }
  return true;
}

void TFormMain::ShowProcedureState() {
  EditVarnoFolder->setText(PathToQString(FProcedure->HostFolder));
  EditTargetDir->setText(PathToQString(FProcedure->TargetDir));
  CheckBoxVarnoAutoConfig->setChecked(FProcedure->AutoConfigChecked);
  CheckBoxVarnoAutoConfig->setEnabled(FProcedure->AutoConfigEnabled);
}

void TFormMain::ActionInstallUpdate(ksgui::TAction& action) {
  // CanInstall reads HostFolder, so the field's current text is copied in before asking.
  FProcedure->HostFolder = QStringToPath(EditVarnoFolder->text());
  action.setEnabled(!FInstalling && FProcedure->CanInstall());
}

void TFormMain::ActionInstallExecute() {
  // All four fields are copied so that Install sees exactly what the window shows, including a
  // target typed by hand.
  FProcedure->HostFolder = QStringToPath(EditVarnoFolder->text());
  FProcedure->TargetDir = QStringToPath(EditTargetDir->text());
  FProcedure->AutoConfigChecked = CheckBoxVarnoAutoConfig->isChecked();
  FProcedure->AutoConfigEnabled = CheckBoxVarnoAutoConfig->isEnabled();
  FResult = FProcedure->Install();
  // The program ends with the installation, whatever box closed last: a box shown over a window that
  // then closes leaves Qt no last window whose closing would end it.
  if (FResult != TInstallResult::NotStarted) QCoreApplication::exit(ExitCode());
}

int RunInstallWindow(TFormMain& form) {
  if (!form.Start()) return 1;
  form.show();
  const int code = QApplication::exec();
  // A nonzero code from the event loop wins, such as the 1 passed by ActionInstallExecute. Closing
  // without installing gives 0 from exec and 0 from ExitCode, because FResult is still NotStarted.
  return code != 0 ? code : form.ExitCode();
}

int TFormMain::ExitCode() const { return FResult == TInstallResult::Incomplete ? 1 : 0; }

void TFormMain::BtnBrowseVarnoFolderClick(QPushButton* sender) {
  QLineEdit* edit = sender == BtnBrowseVarnoFolder ? EditVarnoFolder : EditTargetDir;
  // Tag 0 marks the host field and 1 the target; the OK-button check reads it back.
  BrowseFolderDialog->Tag = sender == BtnBrowseVarnoFolder ? 0 : 1;
  BrowseFolderDialog->DialogText = ksgui::Translate(InstallTextDomain, Utf8(N_("Wählen Sie einen Ordner aus.")));
  BrowseFolderDialog->FolderName = edit->text();
  if (!BrowseFolderDialog->Execute(this)) return;
  edit->setText(BrowseFolderDialog->FolderName);
  // The target is copied first because HostChosen compares it with the proposed target and
  // replaces it only while the two are still equal.
  FProcedure->TargetDir = QStringToPath(EditTargetDir->text());
  FProcedure->HostChosen(QStringToPath(EditVarnoFolder->text()));
  // This writes back the target that HostChosen may have changed and the newly decided
  // auto-configuration box.
  ShowProcedureState();
}

void TFormMain::BrowseFolderDialogEnableOKBtn(TBrowseFolderDialog& sender, bool& enable) {
  // The host folder must hold the host's configuration; for the target the dialog's own decision stands.
  if (sender.Tag == 0) {
    const QString& folder = sender.SelectedFolder();
    enable =
        !folder.isEmpty() && QFileInfo(folder).isDir() && QFileInfo(folder + QStringLiteral("/Varno.ini")).isFile();
  }
}

// The progress value is reset on both start and end, so a new install starts from an empty bar.
void TFormMain::SetBusy(bool busy) {
  FInstalling = busy;
  setEnabled(!busy);
  LblInfo->setVisible(busy);
  ProgressBar->setValue(0);
  ProgressBar->setVisible(busy);
}

void TFormMain::closeEvent(QCloseEvent* event) {
  // The install loop processes events: a close now would destroy the window under it.
  if (FInstalling) {
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
  if (watched == LblVarnoTools && event->type() == QEvent::MouseButtonRelease) {
    try {
      LblVarnoToolsClick();
    } catch (...) {
      ksgui::ShowCurrentException(this);
    }
    // Returning true consumes the release. An exception from opening the address is shown in a box
    // instead of leaving the Qt event handler.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TFormMain::LblVarnoToolsClick() {
  // With no Open supplied by the caller, a click does nothing.
  if (FOpen) FOpen(MakerAddress);
}
