// The program's one window: every setting of the engine on six tabs, loaded through the engine's
// configuration interface when the window is created and written back through it on apply.
#pragma once

#include <QSpinBox>
#include <QWidget>
#include <array>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "ExtList.h"
#include "FrmScannedTextExtended.h"
#include "FrmVirusScanOnlyExecutableExtended.h"
#include "GTForm.h"
#include "KSGuiPrompts.h"
#include "KSIntf.h"
#include "MainSettings.h"
#include "PluginValues.h"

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

// An up-down with a read-only edit: the number changes through the arrows only; its range is its
// setting's.
class TUpDownEdit : public QSpinBox {
 public:
  explicit TUpDownEdit(QWidget* parent);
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
  // What the open dialog for programs is asked: its title, filter and folder.
  ksgui::TFileChoice ProgramChoice(bool several) const;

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
  // One outside program's row on the virus scanner or spam filter tab: its command line with a browse
  // button, and its exit codes.
  struct TCommandRow {
    const char* Caption;
    const char* EditName;
    const char* Hint;
    const char* BrowseName;
    const char* ExitCaption;
    const char* ExitEditName;
    QLineEdit*& Edit;
    QPushButton*& Browse;
    QLineEdit*& ExitEdit;
  };
  // The tab of the mirrored pair: the rows, then what extras adds below them (it answers where the
  // macro help goes), then the help.
  QWidget* BuildCommandTab(const char* name, const char* caption, std::initializer_list<TCommandRow> rows,
                           const std::function<int(QWidget* tab, int y)>& extras);
  void BuildGeneral();
  void BuildAttachExts();
  void BuildVirusScan();
  void BuildPrograms();
  void BuildSpamFilter();
  void FormCreate(const TFormMainOptions& options);
  void FormShow();
  void LoadControls(IConfig* config);
  void SaveControls(IConfig* config);
  QWidget* FormOf(const char* form);
  template <class T>
  T* ControlOf(const char* form, const char* name);
  void ShowSetting(const TSettingRow& row, const TControlValue& value);
  void ReadSetting(const TSettingRow& row, TControlValue& value);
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
  // Where a plug-in page's line goes: its scroll box, its line number, its top and the page's client width.
  struct TPluginPlace {
    QWidget* Box;
    int Line;
    int Y;
    int ClientWidth;
  };
  void CreateOptionLabel(const TPluginPlace& place, const TOptionControl& control);
  void CreateOptionCheckBox(const TPluginPlace& place, const TOptionControl& control);
  void CreateOptionBevel(const TPluginPlace& place);
  void CreateOptionEdit(const TPluginPlace& place, const TOptionControl& control);
  void CreateOptionMemo(const TPluginPlace& place, const TOptionControl& control);
  QWidget* CreateOptionPanel(const TPluginPlace& place, const std::string& line);
  void ShowDroppedMemoLines();

  // One plug-in that describes an option page: its name and its text.
  struct TPluginPage {
    std::string Name;
    std::string Text;
  };

  ksgui::TEventHandlers FEvents;  // first: its handlers use the members below
  TRef<IVarnoKestraneApp> EngineApp;
  std::vector<std::unique_ptr<ksrtl::TStringList>> FAppLists;
  std::vector<TPluginPage> FPluginPages;
  std::array<TExtListGroup, 3> FExtGroups;
  int FAppListShown = -1;  // the sub-tab whose list the list view shows; none before the first load
  // Where the open dialog starts: the product folder, then the folder of the file chosen last.
  std::string FOpenDialogFolder;
  QWidget* FCurrentControl = nullptr;  // the plug-in page control of the line being built
  TSettingValues FSettings;            // what loading found
  // Memo lines that an apply could not store, page by page, to be told.
  struct TDroppedLines {
    std::string Page;
    std::string File;
    size_t Count;
  };
  std::vector<TDroppedLines> FDroppedMemoLines;
  std::string FSavedPageCaption;  // the page being saved
  bool FCreated = false;
  bool FShown = false;
};
