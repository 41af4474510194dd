// The installer's window: the host server's folder, the target folder, the auto-configuration box and
// the install action, wired to the install procedure. It refuses to close while it installs.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "InstallProcedure.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class TBrowseFolderDialog;

namespace ksgui {
class TAction;
class TActionList;
}  // namespace ksgui

// The installer's translation domain.
inline constexpr const char* InstallTextDomain = "default";
// The maker's web address that the link label shows and opens.
inline constexpr const char* MakerAddress = "https://www.varnotool.example/";

// Paths cross the GUI boundary in the file-name encoding (they are Linux file names, not mail text).
QString PathToQString(const std::string& path);
std::string QStringToPath(const QString& path);

class TFormMain : public QWidget {
 public:
  // environment.Translate, ShowError, ShowInfo, Status, Progress, Busy and Finished are the window's
  // own; the rest (program file, registry, system folder, host library, Open) comes from the caller.
  explicit TFormMain(TInstallEnvironment environment, QWidget* parent = nullptr);
  ~TFormMain() override;

  // The start-up; false when the package cannot be used (the error was shown, the window must not be).
  bool Start();

  TInstallProcedure& Procedure() { return *FProcedure; }
  bool Installing() const { return FInstalling; }
  // The program's exit code once the window closed: 1 when an installation ended incomplete.
  int ExitCode() const;

  QLabel* LblVarnoTools = nullptr;
  QLineEdit* EditVarnoFolder = nullptr;
  QPushButton* BtnBrowseVarnoFolder = nullptr;
  QLineEdit* EditTargetDir = nullptr;
  QPushButton* BtnBrowseTargetDir = nullptr;
  QCheckBox* CheckBoxVarnoAutoConfig = nullptr;
  QLabel* LblInfo = nullptr;
  QProgressBar* ProgressBar = nullptr;
  QPushButton* BtnInstall = nullptr;
  QPushButton* BtnAbort = nullptr;
  ksgui::TActionList* ActionList = nullptr;
  ksgui::TAction* ActionInstall = nullptr;
  TBrowseFolderDialog* BrowseFolderDialog = nullptr;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void ShowProcedureState();
  void ActionInstallUpdate(ksgui::TAction& action);
  void ActionInstallExecute();
  void BtnBrowseVarnoFolderClick(QPushButton* sender);
  void BrowseFolderDialogEnableOKBtn(TBrowseFolderDialog& sender, bool& enable);
  void SetBusy(bool busy);
  void LblVarnoToolsClick();

  std::unique_ptr<TInstallProcedure> FProcedure;
  std::function<void(const std::string&)> FOpen;
  bool FInstalling = false;
  TInstallResult FResult = TInstallResult::NotStarted;
};

// Starts the window and runs the program until the window closes or an installation ended; the program's
// exit code (1 when the package cannot be used or the installation ended incomplete).
int RunInstallWindow(TFormMain& form);
