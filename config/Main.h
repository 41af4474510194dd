// The program's one window: every setting of the engine on six tabs, loaded through the engine's
// configuration interface when the window is created and written back through it on apply.
#pragma once

#include <QSpinBox>
#include <QWidget>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "ExtList.h"
#include "FrmScannedTextExtended.h"
#include "FrmVirusScanOnlyExecutableExtended.h"
#include "GTForm.h"
#include "KSIntf.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabBar;
class QScrollArea;
class QTabWidget;
class QToolButton;
class QTreeWidget;
class TOneInstance;
namespace ksgui {
class TAction;
class TActionList;
}  // namespace ksgui
namespace ksrtl {
class TStringList;
}

// An up-down with a read-only edit: the number changes through the arrows only.
class TUpDownEdit : public QSpinBox {
 public:
  TUpDownEdit(QWidget* parent, int minimum, int maximum);
};

// Opens an http, https or mailto address with the desktop's program; any other text opens nothing, and
// no program named by the text is ever started.
void OpenWebAddress(const QString& text);

struct TFormMainOptions {
  std::string EngineFolder;  // empty: the folder of the running program
};

class TFormMain : public TGTForm<QWidget> {
 public:
  explicit TFormMain(const TFormMainOptions& options = TFormMainOptions());
  ~TFormMain() override;

  // False when FormCreate failed (its error was shown): the window must not be used.
  bool Created() const { return FCreated; }
  IVarnoKestraneApp* GetEngineApp() const { return EngineApp.Get(); }

  void BtnApplyClick();
  void BtnOKClick();
  void BtnQuitClick();
  void BtnAboutClick();
  void BtnWebInfoClick();
  void BtnScannedTextExtendedClick();
  void BtnVirusScanOnlyExecutableExtendedClick();
  void CheckBoxCheckBoxEnable();
  void EditAdminAddressChange();
  void ComboBoxLogModeChange();

  // The extension lists and the program lists.
  void ActionSuffixUpdate(ksgui::TAction& action);
  void ActionSuffixExecute(ksgui::TAction& action);
  bool EditSuffixKeyPress(QLineEdit* edit, QEvent* event);
  bool ListBoxSuffixesKeyDown(TExtListBox* list, QEvent* event);
  bool ListBoxAllowedDblSuffixesMouseDown(TExtListBox* list, QEvent* event);
  void PageControlAppsChange();
  void CommitAppEditor();
  void ActionAppUpdate(ksgui::TAction& action);
  void ActionAppExecute(ksgui::TAction& action);
  bool ListViewExecKeyDown(QEvent* event);
  void BtnBrowseClick(QObject* sender);
  void BtnRedAlertBrowseClick();

  // The plug-in option pages.
  void LoadPluginPages();
  void ProcessPluginPage(int index, bool create);
  void OpenHintUrl(QWidget* sender);

  // Tabs and buttons.
  QTabWidget* PageControlAll;
  QWidget* TabSheetGeneral;
  QWidget* TabSheetAttachExts;
  QWidget* TabSheetVirusScan;
  QWidget* TabSheetPrograms;
  QWidget* TabSheetSpamFilter;
  QWidget* TabSheetExtraDlls;
  QTabWidget* PageControlExtraDLL;
  QPushButton* BtnAbout;
  QPushButton* BtnWebInfo;
  QPushButton* BtnOK;
  QPushButton* BtnApply;
  QPushButton* BtnQuit;
  TOneInstance* OneInstance = nullptr;

  // General.
  QCheckBox* CheckBoxLogging;
  QComboBox* ComboBoxLogMode;
  QCheckBox* CheckBoxLogSingleLine;
  QCheckBox* CheckBoxLogBackup;
  QCheckBox* CheckBoxLogInOut;
  QComboBox* ComboBoxBlockIFrame;
  QComboBox* ComboBoxBlockInvalidAttachments;
  QCheckBox* CheckBoxCheckWarningSubjects;
  QCheckBox* CheckBoxCheckVirusSubjects;
  QCheckBox* CheckBoxMakePlainText;
  QCheckBox* CheckBoxDisableActivexElements;
  QCheckBox* CheckBoxDisableScripts;
  QCheckBox* CheckBoxCheckHtmlAttachments;
  QCheckBox* CheckBoxScanEmlAttachments;
  QComboBox* ComboBoxASmtpBlockMode;
  QPlainTextEdit* MemoASmtpAddresses;
  QCheckBox* CheckBoxScannedText;
  QLineEdit* EditScannedText;
  QPushButton* BtnScannedTextExtended;
  TUpDownEdit* UpDownRedAlertVirusMailCount;
  TUpDownEdit* UpDownRedAlertMinuteSpan;
  QLineEdit* EditRedAlertAction;
  QPushButton* BtnRedAlertBrowse;

  // File extensions.
  QCheckBox* CheckBoxCheckSuffixes;
  TExtListBox* ListBoxSuffixes;
  QLineEdit* EditSuffix;
  QCheckBox* CheckBoxNoDoubleExtension;
  TExtListBox* ListBoxAllowedDblSuffixes;
  QLineEdit* EditAllowedDblSuffix;
  TExtListBox* ListBoxInvalidDblSuffixes;
  QLineEdit* EditInvalidDblSuffix;
  QLineEdit* EditCmdLine;

  // Virus scanners.
  QLineEdit* EditVirusScan;
  QPushButton* BtnBrowse;
  QLineEdit* EditVirusScanExitCode;
  QLineEdit* EditVirusScan2;
  QPushButton* BtnBrowse2;
  QLineEdit* EditVirusScan2ExitCode;
  QLineEdit* EditMailVirusScan;
  QPushButton* BtnBrowse3;
  QLineEdit* EditMailVirusScanExitCode;
  QCheckBox* CheckBoxIntelliVirusScan;
  QCheckBox* CheckBoxScanOnlyExtensions;
  QPushButton* BtnVirusScanOnlyExecutableExtended;
  QCheckBox* CheckBoxInformOnVirus;
  QLineEdit* EditAdminAddress;
  TUpDownEdit* UpDownWaitTime;

  // Programs.
  QTabBar* PageControlApps;
  QTreeWidget* ListViewExec;
  QLabel* LabelAppMacros;

  // Spam filter.
  QLineEdit* EditSpamFilter;
  QPushButton* BtnSpamFilterBrowse;
  QLineEdit* EditSpamFilterExitCode;
  QLineEdit* EditSpamFilter2;
  QPushButton* BtnSpamFilter2Browse;
  QLineEdit* EditSpamFilter2ExitCode;
  QLineEdit* EditSpamFilterMailAddress;

  // The actions of the list editors.
  ksgui::TActionList* ActionList;
  ksgui::TAction* ActionAddSuffix;
  ksgui::TAction* ActionDelSuffix;
  ksgui::TAction* ActionAddAllowedDblSuffix;
  ksgui::TAction* ActionDelAllowedDblSuffix;
  ksgui::TAction* ActionAddInvalidDblSuffix;
  ksgui::TAction* ActionDelInvalidDblSuffix;
  ksgui::TAction* ActionAddApp;
  ksgui::TAction* ActionDelApp;
  ksgui::TAction* ActionAppUp;
  ksgui::TAction* ActionAppDown;

  TFormScannedTextExtended* FormScannedTextExtended = nullptr;
  TFormVirusScanOnlyExecutableExtended* FormVirusScanOnlyExecutableExtended = nullptr;

  // The section of "VarnoKestrane.app" behind each program sub-tab, in tab order.
  static const std::vector<std::string>& AppSections();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void BuildGeneral();
  void BuildAttachExts();
  void BuildVirusScan();
  void BuildPrograms();
  void BuildSpamFilter();
  void FormCreate(const TFormMainOptions& options);
  void FormShow();
  void LoadControls(IConfig* config);
  void SaveControls(IConfig* config);
  void ConnectListEditors();
  const TExtListGroup& ExtGroupOf(const void* member) const;
  // The chosen files of the open dialog (one, or several); empty when cancelled.
  std::vector<std::string> ChoosePrograms(bool several);
  void CreatePluginControl(QWidget* scrollBox, const std::string& pluginName, int line, int& y,
                           const std::string& parameters, const std::string& keyword);
  void SavePluginControl(QWidget* scrollBox, const std::string& pluginName, int line, const std::string& parameters,
                         const std::string& keyword);
  template <class T>
  T* NewControl(QWidget* scrollBox, int y, int line);

  // One plug-in that describes an option page: its name and its text.
  struct TPluginPage {
    std::string Name;
    std::string Text;
  };

  TRef<IVarnoKestraneApp> EngineApp;
  std::vector<std::unique_ptr<ksrtl::TStringList>> FAppLists;
  std::vector<TPluginPage> FPluginPages;
  std::array<TExtListGroup, 3> FExtGroups;
  int FAppListShown = -1;              // the sub-tab whose list the list view shows; none before the first load
  std::string FOpenDialogFolder;       // where the open dialog starts: the folder of the file chosen last
  QWidget* FCurrentControl = nullptr;  // the plug-in page control of the line being built
  TAttachmentBlockMode FLoadedBlockInvalidAttachments = abmNone;
  bool FCreated = false;
  bool FShown = false;
};
