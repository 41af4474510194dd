// The program's one window: every setting of the engine on six tabs, loaded through the engine's
// configuration interface when the window is created and written back through it on apply.
#pragma once

#include <QDialog>
#include <QListWidget>
#include <QSpinBox>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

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
class QTabWidget;
class QTreeWidget;
class TOneInstance;
namespace ksrtl {
class TStringList;
}

// An up-down with a read-only edit: the number changes through the arrows only.
class TUpDownEdit : public QSpinBox {
 public:
  TUpDownEdit(QWidget* parent, int minimum, int maximum);
};

// A sorted list of file extensions: sorted without regard to case (the code page's folding), several
// items selectable, every item with a leading ".".
class TExtListBox : public QListWidget {
 public:
  explicit TExtListBox(QWidget* parent);
  // Adds "." + the text when it has no leading dot, in sorted order; the new item's row.
  int AddSorted(const QString& extension);
  void LoadFrom(IStringList* list);
  std::unique_ptr<ksrtl::TStringList> Items() const;
};

// "." in front of a text that does not start with one.
QString EnsureDotPrefix(const QString& text);

// The extended-settings dialogs hold controls that the main window loads and saves directly.
class TFormScannedTextExtended : public TGTForm<QDialog> {
 public:
  explicit TFormScannedTextExtended(QWidget* owner);
  QComboBox* ComboBoxScannedTextXHeader;
  QCheckBox* CheckBoxOnlyWithVirusScan;
  QPlainTextEdit* MemoPlainText;
  QPlainTextEdit* MemoHtmlText;
  QPushButton* BtnClose;

 protected:
  void reject() override { accept(); }
};

class TFormVirusScanOnlyExecutableExtended : public TGTForm<QDialog> {
 public:
  explicit TFormVirusScanOnlyExecutableExtended(QWidget* owner);
  QRadioButton* RBtnExt;
  QRadioButton* RBtnNotExt;
  TExtListBox* ListBoxSuffixes;
  TExtListBox* ListBoxSuffixesNot;
  QPushButton* BtnClose;

 protected:
  void reject() override { accept(); }
};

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
  void PageControlAppsChange();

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

  // File extensions.
  QCheckBox* CheckBoxCheckSuffixes;
  TExtListBox* ListBoxSuffixes;
  QCheckBox* CheckBoxNoDoubleExtension;
  TExtListBox* ListBoxAllowedDblSuffixes;
  TExtListBox* ListBoxInvalidDblSuffixes;
  QLineEdit* EditCmdLine;

  // Virus scanners.
  QLineEdit* EditVirusScan;
  QLineEdit* EditVirusScanExitCode;
  QLineEdit* EditVirusScan2;
  QLineEdit* EditVirusScan2ExitCode;
  QLineEdit* EditMailVirusScan;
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

  // Spam filter.
  QLineEdit* EditSpamFilter;
  QLineEdit* EditSpamFilterExitCode;
  QLineEdit* EditSpamFilter2;
  QLineEdit* EditSpamFilter2ExitCode;
  QLineEdit* EditSpamFilterMailAddress;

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

  TRef<IVarnoKestraneApp> EngineApp;
  std::vector<std::unique_ptr<ksrtl::TStringList>> FAppLists;
  std::unique_ptr<ksrtl::TStringList> FPluginPages;
  int FAppListShown = -1;  // the sub-tab whose list the list view shows; none before the first load
  TAttachmentBlockMode FLoadedBlockInvalidAttachments = abmNone;
  bool FCreated = false;
  bool FShown = false;
};
