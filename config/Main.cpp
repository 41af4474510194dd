/*
 * Builds and runs the main configuration window: six tabs of setting controls, three extension
 * list groups, one program list shown for each program section, and a plug-in tab that is removed
 * when no plug-in has a page. FormCreate gets the engine, creates the two extended dialogs as
 * children and reads the program sections into FAppLists. LoadControls then fills every control
 * that MainSettings describes, finding each one by form and object name. Apply reads the controls
 * back onto a copy of the loaded values, writes the sections and the plug-in pages and saves the
 * configuration; OK applies and closes only when that succeeds.
 */
#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
#include <QFontInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QUrl>
#include <limits>
#include <tuple>

#include "Controls.h"
#include "FrmAbout.h"
#include "FrmSplash.h"
#include "KSFiles.h"
#include "KSGuiActions.h"
#include "KSGuiApplication.h"
#include "KSGuiEvents.h"
#include "KSGuiPrompts.h"
#include "KSGuiText.h"
#include "KSMain.h"
#include "KSStringList.h"
#include "KSStringsAdapters.h"
#include "KSText.h"
#include "OneInstance.h"
#include "Utils.h"

namespace {

using ksgui::AnsiToQString;
using ksgui::QStringToAnsi;

const char* const WebInfoAddress = "https://www.varnotool.example/varnokestrane/";

// The macro help of the virus scanner and spam filter tabs: each macro with its meaning beside it.
void MacroHelp(QWidget* parent, int y) {
  // The help is a column label under parent at y; it takes the size of its text, also once
  // translated.
  QLabel* help = Columns(parent,
                         N_("Erlaubte Makros:\n"
                            "$FILE$\tDatei mit Pfad\n"
                            "$FILE-SP$\tDatei mit Pfad (kurzer Name)\n"
                            "$NAME$\tDateiname ohne Pfad\n"
                            "$NAME-SP$\tDateiname ohne Pfad (kurzer Name)\n"
                            "$CHDIR$\tim Ordner der Datei ausführen"),
                         12, y, 460, 0);
  help->setObjectName(QStringLiteral("LabelMacros"));
  help->setProperty(AutoSizeProperty, true);
  SetTextColour(help, Qt::darkBlue);
}

// The "..." button beside a command line's edit; Alt+. reaches the page's browse buttons in turn.
QPushButton* BrowseButton(QWidget* parent, const char* name, int x, int y) {
  QPushButton* button = Button(parent, name, "&...", x, y, 24, 21);
  // The "..." text is marked as not to be translated, so no catalogue changes it; only its hint is
  // translated.
  button->setProperty("ksNoTranslate", true);
  button->setToolTip(U(N_("Durchsuchen...")));
  return button;
}

// The in-place editor of a program line: a line edit without Qt's length limit, so an unchanged line
// comes back whole.
class TLineDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    // Only a line edit is changed; any other editor the base creates is returned as it is.
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setMaxLength(std::numeric_limits<int>::max());
    return editor;
  }
};

enum class TGlyph { Add, Delete, Up, Down };

// The pictures of the program list's buttons, drawn here rather than shipped.
QIcon GlyphIcon(TGlyph glyph) {
  // Each glyph is drawn on a transparent 16 by 16 pixmap: a green plus, a red cross, or a dark
  // blue triangle whose point is at y 3 for up and at y 13 for down.
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  switch (glyph) {
    case TGlyph::Add:
      painter.setPen(QPen(QColor(0, 0x80, 0), 3));
      painter.drawLine(8, 2, 8, 14);
      painter.drawLine(2, 8, 14, 8);
      break;
    case TGlyph::Delete:
      painter.setPen(QPen(QColor(0xC0, 0, 0), 3));
      painter.drawLine(3, 3, 13, 13);
      painter.drawLine(13, 3, 3, 13);
      break;
    case TGlyph::Up:
    case TGlyph::Down: {
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0, 0, 0x80));
      const bool up = glyph == TGlyph::Up;
      const QPointF points[] = {{8, up ? 3.0 : 13.0}, {2, up ? 12.0 : 4.0}, {14, up ? 12.0 : 4.0}};
      painter.drawPolygon(points, 3);
      break;
    }
  }
  return QIcon(pixmap);
}

// Hints stay up 10 seconds.
class THintPause : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only tool-tip events of widgets that have a hint are taken; every other event and object
    // passes on unchanged. Returning true keeps Qt from showing its own hint with the default
    // duration. FormCreate installs this filter on the application, so it covers every widget.
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->toolTip().isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, QRect(), 10000);
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------------------

TUpDownEdit::TUpDownEdit(QWidget* parent) : QSpinBox(parent) {
  setWrapping(false);
  setGroupSeparatorShown(false);
  // Typing into the number is blocked. The value changes only by stepping, and since it does not
  // wrap it stops at the range that ShowSetting sets.
  lineEdit()->setReadOnly(true);
}

// ---------------------------------------------------------------------------------------------------

const std::vector<std::string>& TFormMain::AppSections() {
  // The sections of the program file. FAppLists is filled and written back in this order, one
  // entry per section.
  static const std::vector<std::string> sections = {"Before All", "Before VirusScan", "After All", "Normal exit",
                                                    "Virus exit"};
  return sections;
}

TFormMain::TFormMain(const TFormMainOptions& options)
    : TGTForm<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(U(N_("VarnoKestrane - Virenschutz für den Varno Server")));
  // Fixed at 488 by 496: the tab widget takes the top 465 pixels and the bottom buttons sit at y
  // 469.
  setFixedSize(488, 496);
  // Centred only when a primary screen exists.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) move(screen->geometry().center() - rect().center());

  PageControlAll = Place(new QTabWidget(this), "PageControlAll", 0, 0, 488, 465);
  // Six tabs in 488 pixels, as the window is fixed.
  PageControlAll->setUsesScrollButtons(false);
  PageControlAll->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 4px; }"));
  ActionList = new ksgui::TActionList(this);
  ActionList->setObjectName(QStringLiteral("ActionList"));
  auto action = [this](const char* name, const char* text, const char* hint) {
    ksgui::TAction* a = ActionList->Add(U(text));
    a->setObjectName(QString::fromLatin1(name));
    // An empty hint leaves the action without a tool tip.
    if (*hint) a->setToolTip(U(hint));
    return a;
  };
  ActionAddSuffix = action("ActionAddSuffix", N_("&Hinzufügen"), "");
  ActionDelSuffix = action("ActionDelSuffix", N_("&Entfernen"), "");
  ActionAddAllowedDblSuffix = action("ActionAddAllowedDblSuffix", N_("&Hinzufügen"), "");
  ActionDelAllowedDblSuffix = action("ActionDelAllowedDblSuffix", N_("&Entfernen"), "");
  ActionAddInvalidDblSuffix = action("ActionAddInvalidDblSuffix", N_("&Hinzufügen"), "");
  ActionDelInvalidDblSuffix = action("ActionDelInvalidDblSuffix", N_("&Entfernen"), "");
  // The program list's buttons show pictures and the hints; their texts carry the mnemonics.
  ActionAddApp = action("ActionAddApp", N_("&Hinzufügen"), "");
  ActionDelApp = action("ActionDelApp", N_("&Entfernen"), "");
  ActionAppUp = action("ActionAppUp", N_("&Nach oben"), N_("Nach oben / Früher starten"));
  ActionAppDown = action("ActionAppDown", N_("Nach &unten"), N_("Nach unten / Später starten"));
  // The build order is the order of the tabs: general, extensions, virus scanner, programs, spam
  // filter, and then the plug-in tab added below.
  BuildGeneral();
  BuildAttachExts();
  BuildVirusScan();
  BuildPrograms();
  BuildSpamFilter();
  TabSheetExtraDlls = new QWidget;
  TabSheetExtraDlls->setObjectName(QStringLiteral("TabSheetExtraDlls"));
  PageControlExtraDLL = Place(new QTabWidget(TabSheetExtraDlls), "PageControlExtraDLL", 4, 4, 474, 430);
  // The pages are the plug-ins' own texts, never translated.
  PageControlExtraDLL->setProperty("ksNoTranslate", true);
  PageControlExtraDLL->addTab(new QWidget, QStringLiteral("Wird beim Starten gelöscht"));
  PageControlAll->addTab(TabSheetExtraDlls, U(N_(" Plugins ")));

  BtnAbout = Button(this, "BtnAbout", N_("Ü&ber..."), 4, 469, 75);
  BtnWebInfo = Button(this, "BtnWebInfo", N_("&Web Info..."), 83, 469, 75);
  BtnWebInfo->setToolTip(QString::fromLatin1(WebInfoAddress));
  BtnOK = Button(this, "BtnOK", N_("&OK"), 251, 469, 75);
  BtnApply = Button(this, "BtnApply", N_("&Übernehmen"), 330, 469, 75);
  BtnQuit = Button(this, "BtnQuit", N_("&Abbrechen"), 409, 469, 75);

  // These connections come after every Build step, because the Build functions create the buttons,
  // boxes and edits connected here.
  ksgui::OnUserClick(BtnOK, [this] { BtnOKClick(); });
  ksgui::OnUserClick(BtnApply, [this] { BtnApplyClick(); });
  ksgui::OnUserClick(BtnQuit, [this] { BtnQuitClick(); });
  ksgui::OnUserClick(BtnAbout, [this] { BtnAboutClick(); });
  ksgui::OnUserClick(BtnWebInfo, [this] { BtnWebInfoClick(); });
  ksgui::OnUserClick(BtnScannedTextExtended, [this] { BtnScannedTextExtendedClick(); });
  ksgui::OnUserClick(BtnVirusScanOnlyExecutableExtended, [this] { BtnVirusScanOnlyExecutableExtendedClick(); });
  for (QCheckBox* box : {CheckBoxLogging, CheckBoxScannedText, CheckBoxScanOnlyExtensions})
    ksgui::OnUserClick(box, [this] { CheckBoxCheckBoxEnable(); });
  // As an edit's change event, this one also follows the program's own changes.
  connect(EditAdminAddress, &QLineEdit::textChanged, this,
          ksgui::Guarded([this](const QString&) { EditAdminAddressChange(); }));
  ksgui::OnUserChange(ComboBoxLogMode, [this] { ComboBoxLogModeChange(); });
  connect(PageControlApps, &QTabBar::currentChanged, this, ksgui::Guarded([this](int) { PageControlAppsChange(); }));
  ConnectListEditors();

  // Translation runs once every control exists and before FormCreate loads values into them.
  TranslateComponents();
  try {
    // Answers later starts of the program; it has no handlers, so a later start only brings this window
    // to the front.
    OneInstance = new TOneInstance(this);
    OneInstance->setObjectName(QStringLiteral("OneInstance"));
    OneInstance->SetAutoCheck(false);
    OneInstance->SetId(ConfigInstanceId);
    FormCreate(options);
    // FCreated turns true only when FormCreate finishes without throwing. Any exception from it or
    // from the instance setup is shown, and the window is still constructed.
    FCreated = true;
  } catch (...) {
    ksgui::ShowCurrentException(this);
  }
}

TFormMain::~TFormMain() {
  // The program lists and plug-in pages are emptied before the engine reference is released,
  // instead of leaving the order to member destruction.
  FAppLists.clear();
  FPluginPages.clear();
  EngineApp.Reset();
}

void TFormMain::BuildGeneral() {
  TabSheetGeneral = new QWidget;
  TabSheetGeneral->setObjectName(QStringLiteral("TabSheetGeneral"));
  PageControlAll->addTab(TabSheetGeneral, U(N_(" Allgemein ")));
  QWidget* p = TabSheetGeneral;
  CheckBoxLogging = Check(p, "CheckBoxLogging", N_("&Logdatei führen"), 8, 8, 104);
  ComboBoxLogMode = List(p, "ComboBoxLogMode",
                         {N_("Warnungen"), N_("Erweitert"), N_("OK-Meldungen"), N_("Debug"), N_("Alle")}, 114, 6, 96);
  CheckBoxLogSingleLine = Check(p, "CheckBoxLogSingleLine", N_("&Einzeilig"), 216, 8, 78);
  CheckBoxLogBackup = Check(p, "CheckBoxLogBackup", N_("Bac&kupdatei"), 296, 8, 86);
  CheckBoxLogInOut = Check(p, "CheckBoxLogInOut", N_("Ein/Aus&gehend"), 384, 8, 98);

  QGroupBox* g = Group(p, "GroupBoxRoutines", N_(" Erkennungsroutinen "), 4, 32, 474, 160);
  QLabel* label = Label(g, N_("&IFrame in Mailtext"), 8, 22, 110);
  ComboBoxBlockIFrame = List(g, "ComboBoxBlockIFrame",
                             {N_("nicht beachten"), N_("als Virus identifizieren"), N_("http durchlassen, sonst Virus"),
                              N_("auskommentieren"), N_("http auskom., sonst Virus"), N_("entfernen")},
                             120, 18, 200);
  label->setBuddy(ComboBoxBlockIFrame);
  Label(g, N_("Gesperrte Anhänge"), 8, 48, 110);
  ComboBoxBlockInvalidAttachments =
      List(g, "ComboBoxBlockInvalidAttachments", {N_("durchlassen"), N_("als Virus identifizieren")}, 120, 44, 200);
  CheckBoxCheckWarningSubjects =
      Check(g, "CheckBoxCheckWarningSubjects", N_("Bei ver&dächtigem Betreff: Betreffwarnung"), 8, 72, 230);
  CheckBoxCheckVirusSubjects =
      Check(g, "CheckBoxCheckVirusSubjects", N_("Bei &Viren-Betreff: als Virus identifizieren"), 240, 72, 230);
  CheckBoxMakePlainText = Check(g, "CheckBoxMakePlainText", N_("&Html Mails in Plaintext umwandeln"), 8, 94, 230);
  CheckBoxDisableActivexElements =
      Check(g, "CheckBoxDisableActivexElements", N_("A&ctiveX Elemente auskommentieren"), 240, 94, 230);
  CheckBoxDisableScripts = Check(g, "CheckBoxDisableScripts", N_("&Scripts entfernen"), 8, 116, 230);
  CheckBoxCheckHtmlAttachments =
      Check(g, "CheckBoxCheckHtmlAttachments", N_("A&uch Html Anhänge überprüfen"), 240, 116, 230);
  CheckBoxScanEmlAttachments =
      Check(g, "CheckBoxScanEmlAttachments", N_("eml A&nhänge kompett überprüfen"), 8, 138, 230);

  g = Group(p, "GroupBoxASmtp", N_(" ASmtp Überprüfung "), 4, 196, 474, 92);
  Label(g, N_("Gefakte Absender"), 8, 22, 110);
  ComboBoxASmtpBlockMode =
      List(g, "ComboBoxASmtpBlockMode",
           {N_("nicht beachten"), N_("als Virus identifizieren"), N_("im Betreff vermerken")}, 120, 18, 200);
  label = Label(g, N_("AS&mtp Adressen:"), 8, 48, 110);
  MemoASmtpAddresses = Place(new QPlainTextEdit(g), "MemoASmtpAddresses", 120, 44, 344, 42);
  label->setBuddy(MemoASmtpAddresses);
  MemoASmtpAddresses->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoASmtpAddresses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  CheckBoxScannedText = Check(p, "CheckBoxScannedText", N_("Gescannt Te&xt:"), 8, 296, 110);
  EditScannedText = Edit(p, "EditScannedText", 124, 294, 268);
  // Window colour while enabled, button face while disabled.
  QPalette palette = EditScannedText->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
  EditScannedText->setPalette(palette);
  ksgui::LeadMnemonicTo(CheckBoxScannedText, EditScannedText);
  BtnScannedTextExtended = Button(p, "BtnScannedTextExtended", N_("Erwei&tert..."), 398, 293, 80);

  g = Group(p, "GroupBoxRedAlert", N_(" Red Alert "), 4, 320, 474, 118);
  label = Label(g, N_("Anzahl der Viren nach denen auf &RedAlert geprüft wird"), 8, 20, 316);
  // Both Red Alert numbers are TUpDownEdit; their ranges come from the setting rows when the
  // values are loaded.
  UpDownRedAlertVirusMailCount = Place(new TUpDownEdit(g), "UpDownRedAlertVirusMailCount", 326, 16, 60, 21);
  label->setBuddy(UpDownRedAlertVirusMailCount);
  Label(g, N_("(0 = aus)"), 392, 20, 74);
  label = Label(g, N_("&Zeitdifferenz zwischen erster und letzter Virenmail (in Minuten)"), 8, 44, 316);
  UpDownRedAlertMinuteSpan = Place(new TUpDownEdit(g), "UpDownRedAlertMinuteSpan", 326, 40, 60, 21);
  label->setBuddy(UpDownRedAlertMinuteSpan);
  label = Label(g, N_("Aus&führen:"), 8, 68, 70);
  EditRedAlertAction = Edit(g, "EditRedAlertAction", 80, 64, 356);
  label->setBuddy(EditRedAlertAction);
  BtnRedAlertBrowse = BrowseButton(g, "BtnRedAlertBrowse", 440, 64);
  Note(g,
       N_("Nach einer vorgegebenen Anzahl von virenverseuchten Mails und Anhänge, die innerhalb einer bestimmten "
          "Zeitspanne eintreffen, wird ein RedAlert ausgelöst."),
       8, 88, 458, 28);
}

void TFormMain::BuildAttachExts() {
  TabSheetAttachExts = new QWidget;
  TabSheetAttachExts->setObjectName(QStringLiteral("TabSheetAttachExts"));
  PageControlAll->addTab(TabSheetAttachExts, U(N_(" Dateierweiterungen ")));
  QWidget* p = TabSheetAttachExts;
  // Each list with its edit and its add and remove buttons on the right.
  // The list's caption is the mnemonic of its edit.
  auto editor = [](QWidget* g, QLabel* caption, const char* list, const char* edit, const char* add, const char* del,
                   int y, int h, ksgui::TAction* addAction, ksgui::TAction* delAction, TExtListBox*& listBox,
                   QLineEdit*& editBox) {
    // Each list is 330 wide at x 8. Its edit and its add and remove buttons are stacked at x 346,
    // starting at the list's top y and 25 pixels apart.
    listBox = Place(new TExtListBox(g), list, 8, y, 330, h);
    editBox = Edit(g, edit, 346, y, 120);
    caption->setBuddy(editBox);
    ksgui::BindButton(Button(g, add, "", 346, y + 25, 120), addAction);
    ksgui::BindButton(Button(g, del, "", 346, y + 50, 120), delAction);
  };
  QGroupBox* g = Group(p, "GroupBoxInvalidExts", N_(" Unsichere Dateierweiterungen "), 4, 4, 474, 150);
  CheckBoxCheckSuffixes =
      Check(g, "CheckBoxCheckSuffixes", N_("Emails auf Anlagen mit unsicheren &Dateierweiterungen prüfen"), 8, 20, 458);
  editor(g, Label(g, N_("&Gesperrte Dateierweiterungen:"), 8, 42, 300), "ListBoxSuffixes", "EditSuffix", "BtnAddSuffix",
         "BtnDelSuffix", 60, 82, ActionAddSuffix, ActionDelSuffix, ListBoxSuffixes, EditSuffix);

  g = Group(p, "GroupBoxDoubleExts", N_(" Doppelte Dateierweiterungen "), 4, 158, 474, 232);
  CheckBoxNoDoubleExtension = Check(g, "CheckBoxNoDoubleExtension",
                                    N_("Keine do&ppelten Dateierweiterungen zulassen (z.B.: .mp3.com)"), 8, 20, 458);
  editor(g, Label(g, N_("E&rlaubte doppelte Dateierweiterungen:"), 8, 42, 300), "ListBoxAllowedDblSuffixes",
         "EditAllowedDblSuffix", "BtnAddAllowedDblSuffix", "BtnDelAllowedDblSuffix", 60, 74, ActionAddAllowedDblSuffix,
         ActionDelAllowedDblSuffix, ListBoxAllowedDblSuffixes, EditAllowedDblSuffix);
  editor(g, Label(g, N_("Davon sind wiederum ge&sperrt:"), 8, 138, 300), "ListBoxInvalidDblSuffixes",
         "EditInvalidDblSuffix", "BtnAddInvalidDblSuffix", "BtnDelInvalidDblSuffix", 156, 74, ActionAddInvalidDblSuffix,
         ActionDelInvalidDblSuffix, ListBoxInvalidDblSuffixes, EditInvalidDblSuffix);
  // The two double-extension groups share CheckBoxNoDoubleExtension as governor. All three keep
  // the main-window rule, so an unchecked box disables the list and the edit and blocks add and
  // remove.
  FExtGroups = {TExtListGroup{ListBoxSuffixes, EditSuffix, ActionAddSuffix, ActionDelSuffix, CheckBoxCheckSuffixes},
                TExtListGroup{ListBoxAllowedDblSuffixes, EditAllowedDblSuffix, ActionAddAllowedDblSuffix,
                              ActionDelAllowedDblSuffix, CheckBoxNoDoubleExtension},
                TExtListGroup{ListBoxInvalidDblSuffixes, EditInvalidDblSuffix, ActionAddInvalidDblSuffix,
                              ActionDelInvalidDblSuffix, CheckBoxNoDoubleExtension}};

  QLabel* cmdLineLabel = Label(p, N_("&Kommandozeile für"), 8, 398, 110);
  Label(p, N_("den Varno Server:"), 8, 414, 110);
  EditCmdLine = Edit(p, "EditCmdLine", 120, 402, 358);
  cmdLineLabel->setBuddy(EditCmdLine);
  // The line is computed in FormCreate from the product folder; it is only shown.
  EditCmdLine->setReadOnly(true);
  EditCmdLine->setFrame(false);
  // Its hint ends in the line itself, set with it in FormCreate.
  EditCmdLine->setProperty(ksgui::NoTranslateProperty, true);
  QPalette cmdLine = p->palette();
  cmdLine.setColor(QPalette::Text, Qt::blue);
  cmdLine.setColor(QPalette::Base, cmdLine.color(QPalette::Window));
  // Blue text on the window colour with no frame makes the read-only line look like a label, while
  // it stays selectable for copying.
  EditCmdLine->setPalette(cmdLine);
}

// Adds a tab with one command row per entry: caption and edit at y, a browse button beside them,
// and the exit code caption and edit 24 pixels lower. Each row takes 54 pixels, starting at y 8.
// extras gets the next free y and returns the y where the macro help goes.
QWidget* TFormMain::BuildCommandTab(const char* name, const char* caption, std::initializer_list<TCommandRow> rows,
                                    const std::function<int(QWidget* tab, int y)>& extras) {
  auto* tab = new QWidget;
  tab->setObjectName(QString::fromLatin1(name));
  PageControlAll->addTab(tab, U(caption));
  int y = 8;
  for (const TCommandRow& row : rows) {
    QLabel* caption = Label(tab, row.Caption, 8, y + 4, 110);
    // Edit, Browse and ExitEdit are written through the row; this is how the member pointers named
    // in the row lists get their controls.
    row.Edit = Edit(tab, row.EditName, 120, y, 326);
    caption->setBuddy(row.Edit);
    // Only a row with a hint gets a tool tip; of all rows on both tabs, only the mail scanner row
    // has one.
    if (*row.Hint) row.Edit->setToolTip(U(row.Hint));
    row.Browse = BrowseButton(tab, row.BrowseName, 450, y);
    // The rows share their exit code's caption: its mnemonic reaches their edits in turn.
    caption = Label(tab, row.ExitCaption, 8, y + 28, 110);
    row.ExitEdit = Edit(tab, row.ExitEditName, 120, y + 24, 100);
    caption->setBuddy(row.ExitEdit);
    y += 54;
  }
  MacroHelp(tab, extras(tab, y));
  return tab;
}

void TFormMain::BuildVirusScan() {
  const char* exitCode = N_("Virus &Exit Code:");
  // Three rows end at y 8 + 3 × 54 = 170, and the extras return 170 + 152 = 322 for the macro
  // help.
  TabSheetVirusScan = BuildCommandTab(
      "TabSheetVirusScan", N_(" Virenscanner "),
      {{N_("&1. Virenscanner:"), "EditVirusScan", "", "BtnBrowse", exitCode, "EditVirusScanExitCode", EditVirusScan,
        BtnBrowse, EditVirusScanExitCode},
       {N_("&2. Virenscanner:"), "EditVirusScan2", "", "BtnBrowse2", exitCode, "EditVirusScan2ExitCode", EditVirusScan2,
        BtnBrowse2, EditVirusScan2ExitCode},
       {N_("Mai&l Virenscanner:"), "EditMailVirusScan",
        N_("Dieser Virenscanner scannt nur die Email und keine Anhänge"), "BtnBrowse3", exitCode,
        "EditMailVirusScanExitCode", EditMailVirusScan, BtnBrowse3, EditMailVirusScanExitCode}},
      [this](QWidget* p, int y) {
        CheckBoxIntelliVirusScan =
            Check(p, "CheckBoxIntelliVirusScan",
                  N_("Intell&i VirusScan (nur Anhänge scannen, bei doppelt vorhandenen nur den ersten scannen)"), 8,
                  y + 2, 470);
        CheckBoxScanOnlyExtensions =
            Check(p, "CheckBoxScanOnlyExtensions", N_("&Nur bestimmte Anhänge scannen"), 8, y + 26, 300);
        BtnVirusScanOnlyExecutableExtended =
            Button(p, "BtnVirusScanOnlyExecutableExtended", N_("An&passen..."), 318, y + 23, 90);
        CheckBoxInformOnVirus =
            Check(p, "CheckBoxInformOnVirus", N_("Bei Mail mit &Virus: Benutzer benachrichtigen"), 8, y + 50, 300);
        QLabel* admin = Label(p, N_("A&dmin:"), 8, y + 76, 50);
        EditAdminAddress = Edit(p, "EditAdminAddress", 60, y + 72, 248);
        admin->setBuddy(EditAdminAddress);
        // Two lines in the panel where the texts need them, in either language.
        auto* panel = Place(new QFrame(p), "PanelWaitTime", 4, y + 102, 474, 40);
        panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
        QLabel* wait = Note(panel, N_("&Maximale Wartezeit für jedes gestartete Programm:"), 8, 6, 196, 28);
        UpDownWaitTime = Place(new TUpDownEdit(panel), "UpDownWaitTime", 208, 9, 56, 21);
        wait->setBuddy(UpDownWaitTime);
        Note(panel, N_("Sek. (0: bis Programm beendet ist)"), 270, 6, 198, 28);
        // The wait-time panel starts 102 pixels below y and is 40 high; the macro help goes 152
        // pixels below y.
        return y + 152;
      });
}

void TFormMain::BuildSpamFilter() {
  const char* exitCode = N_("Spam &Exit Code:");
  // Two rows end at y 116, and the extras return 116 + 68 = 184 for the macro help.
  TabSheetSpamFilter = BuildCommandTab(
      "TabSheetSpamFilter", N_(" Spam Filter "),
      {{N_("&1. Spam Filter:"), "EditSpamFilter", "", "BtnSpamFilterBrowse", exitCode, "EditSpamFilterExitCode",
        EditSpamFilter, BtnSpamFilterBrowse, EditSpamFilterExitCode},
       {N_("&2. Spam Filter:"), "EditSpamFilter2", "", "BtnSpamFilter2Browse", exitCode, "EditSpamFilter2ExitCode",
        EditSpamFilter2, BtnSpamFilter2Browse, EditSpamFilter2ExitCode}},
      [this](QWidget* p, int y) {
        QLabel* account = Label(p, N_("Spam Email &Konto:"), 8, y + 4, 110);
        EditSpamFilterMailAddress = Edit(p, "EditSpamFilterMailAddress", 120, y, 326);
        account->setBuddy(EditSpamFilterMailAddress);
        Note(p, N_("Wenn kein Email Konto angegeben ist, wird die Email an den Administrator weitergeleitet."), 120,
             y + 26, 350, 30);
        return y + 68;
      });
}

void TFormMain::BuildPrograms() {
  TabSheetPrograms = new QWidget;
  TabSheetPrograms->setObjectName(QStringLiteral("TabSheetPrograms"));
  PageControlAll->addTab(TabSheetPrograms, U(N_(" Programme ")));
  QWidget* p = TabSheetPrograms;
  // A bare tab bar, not a tab widget: every section shares the one program list below, and the
  // bar's index picks the section.
  PageControlApps = Place(new QTabBar(p), "PageControlApps", 4, 4, 474, 21);
  for (const char* caption :
       {N_("Vor allem"), N_("Vor Virenscanner"), N_("Nach Virenscanner"), N_("Bei keinem Virus"), N_("Bei Virus")})
    PageControlApps->addTab(U(caption));
  // The tabs keep the width of their texts instead of filling the 474-pixel bar.
  PageControlApps->setExpanding(false);
  ListViewExec = Place(new QTreeWidget(p), "ListViewExec", 4, 28, 440, 170);
  ListViewExec->setColumnCount(1);
  ListViewExec->setHeaderLabels({U(N_("Programme"))});
  ListViewExec->setRootIsDecorated(false);
  ListViewExec->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ListViewExec->header()->setSectionsClickable(false);
  ListViewExec->header()->setStretchLastSection(true);
  // Edited in place with F2 only; the editor holds a line of any length.
  ListViewExec->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListViewExec->setItemDelegate(new TLineDelegate(ListViewExec));
  int y = 28;
  // The four tool buttons stand at x 450, from y 28 down in steps of 30: 28, 58, 88 and 118.
  for (auto [name, action, glyph] :
       {std::tuple{"BtnAddApp", ActionAddApp, TGlyph::Add}, std::tuple{"BtnDelApp", ActionDelApp, TGlyph::Delete},
        std::tuple{"BtnAppUp", ActionAppUp, TGlyph::Up}, std::tuple{"BtnAppDown", ActionAppDown, TGlyph::Down}}) {
    auto* button = Place(new QToolButton(p), name, 450, y, 26, 26);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    action->setIcon(GlyphIcon(glyph));
    ksgui::BindButton(button, action);
    y += 30;
  }
  LabelAppMacros =
      Place(new TColumnsLabel(U(N_("Zum Bearbeiten der Parameter der Programme die Taste [F2] drücken.\n"
                                   "Erlaubte Makros:\n"
                                   "$FILE$\tlanger Dateiname (immer in Anführungszeichen setzen)\n"
                                   "$FILE-SP$\tkurzer Dateiname (8.3)\n"
                                   "$NOWAIT$\tVarnoKestrane soll nicht auf die Beendigung des Programms warten\n"
                                   "$HIDE$\tProgramm unsichtbar starten\n"
                                   "$SAVEMAIL$\tdie Mail vor dem Start speichern\n"
                                   "$ONLYMAIL$\tnur bei Mails starten, nicht bei Anhängen\n"
                                   "$ONLYATTACHMENT$\tnur bei Anhängen starten\n"
                                   "$MAILFILE$\tDatei der Mail\n"
                                   "$SUBJECT$\tDatei mit dem Betreff der Mail\n"
                                   "$SENDER$\tAdresse des Absenders\n"
                                   "$RECIPIENT$\tAdresse des (ersten) Empfängers\n"
                                   "$ATTACHMENTCOUNT$\tAnzahl der Anhänge\n"
                                   "$ATTACHMENTFILENAMES$\tNamen der Anhänge (je in Anführungszeichen)")),
                              p),
            "LabelAppMacros", 8, 204, 470, 230);
  LabelAppMacros->setProperty(AutoSizeProperty, true);
  // Arial where the system has it; elsewhere the window's own font, not a fallback of another family.
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(11);
  if (QFontInfo(arial).family() == arial.family()) LabelAppMacros->setFont(arial);
  SetTextColour(LabelAppMacros, QColor(0, 0, 0x80));
}

// ---------------------------------------------------------------------------------------------------
// Creating, loading and saving.

void TFormMain::FormCreate(const TFormMainOptions& options) {
  EngineApp = NewVarnoKestraneApp(options.EngineFolder);
  // Both dialogs are children of this window, so they are deleted with it; FormOf finds them by
  // object name.
  FormScannedTextExtended = new TFormScannedTextExtended(this);
  FormVirusScanOnlyExecutableExtended = new TFormVirusScanOnlyExecutableExtended(this);
  // The filter is owned by this window and sees every event of the application.
  qApp->installEventFilter(new THintPause(this));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    // frame is the height the window frame adds. On a 480-pixel screen with a 30-pixel frame, 496
    // + 30 = 526 is more than 480, so the height is fixed at 480 - 10 - 30 = 440 and the window
    // moves to the top.
    const int frame = frameGeometry().height() - geometry().height();
    if (screen->geometry().height() < height() + frame) {
      setFixedHeight(screen->geometry().height() - 10 - frame);
      move(x(), 0);
    }
  }
  FPluginPages.clear();

  SetText(EditCmdLine, HostCommandLine(EngineApp->GetVarnoKestranePath()));
  // The start shows, where the product folder is; the hint holds the whole line.
  EditCmdLine->setCursorPosition(0);
  // The hint is the translated instruction, a line break, and then the whole command line.
  EditCmdLine->setToolTip(
      ksgui::Translate(GTFormTextDomain, U(N_("Diesen Text im Varno Server als Virenscanner eintragen"))) +
      QLatin1Char('\n') + EditCmdLine->text());
  // The file dialogs start in the product folder (not in the folder the program was started from).
  FOpenDialogFolder = ksrtl::ExcludeTrailingPathDelimiter(EngineApp->GetVarnoKestranePath());

  TRef<IConfig> config(EngineApp->GetConfig());
  {
    TRef<IConfigFile> appFile(config->OpenConfigFile("VarnoKestrane.app"));
    // Each section of the program file becomes one entry of FAppLists, in AppSections order; the
    // file reference is released at the end of the block.
    for (const std::string& section : AppSections()) {
      TRef<IStringList> lines(appFile->ReadSection(section));
      FAppLists.push_back(IStringListToStrings(lines.Get()));
    }
  }
  LoadControls(config.Get());
  PageControlApps->setCurrentIndex(0);
  // setCurrentIndex raises no change when the bar is already at 0, so the first section is shown
  // by a direct call.
  PageControlAppsChange();
  // Loading values raises none of the click handlers, so the enabled states are set here from the
  // loaded check boxes.
  CheckBoxCheckBoxEnable();
  // The focus starts in the first tab (not on OK), so Ctrl+Tab turns the pages at once.
  CheckBoxLogging->setFocus();
  // Every setting is loaded by now, so a plug-in that fails here shows its error and the window still
  // opens with the pages built so far: a page control whose value could not be loaded has no name and is
  // never saved.
  try {
    LoadPluginPages();
  } catch (...) {
    ksgui::ShowCurrentException(this);
  }
  // The plug-in option pages go on their own tab, which only stands when a plug-in has a page.
  if (PageControlExtraDLL->count() == 0) {
    // The tab is removed and deleted, and both pointers are set to null, so later code has to test
    // them.
    PageControlAll->removeTab(PageControlAll->indexOf(TabSheetExtraDlls));
    delete TabSheetExtraDlls;
    TabSheetExtraDlls = nullptr;
    PageControlExtraDLL = nullptr;
  }
  PageControlAll->setCurrentIndex(0);
}

QWidget* TFormMain::FormOf(const char* form) {
  // A null form means the main window. Any other name must match one of the two dialogs' object
  // names; otherwise it throws.
  if (!form) return this;
  for (QWidget* dialog :
       {static_cast<QWidget*>(FormScannedTextExtended), static_cast<QWidget*>(FormVirusScanOnlyExecutableExtended)})
    if (dialog->objectName() == QLatin1String(form)) return dialog;
  throw Exception(std::string("The window has no form ") + form + ".");
}

template <class T>
T* TFormMain::ControlOf(const char* form, const char* name) {
  // findChild searches all descendants by object name and type, so a control of another class
  // under that name also counts as missing and throws.
  T* control = FormOf(form)->findChild<T*>(QLatin1String(name));
  if (!control) throw Exception(std::string("The window has no control ") + name + ".");
  return control;
}

// The model's value into the row's control.
void TFormMain::ShowSetting(const TSettingRow& row, const TControlValue& value) {
  switch (row.Kind) {
    case TControlKind::Check:
      ControlOf<QCheckBox>(row.Form, row.Control)->setChecked(value.Checked);
      break;
    case TControlKind::Choice: {
      auto* list = ControlOf<QComboBox>(row.Form, row.Control);
      // An index past the list's end selects nothing: index 7 on a five-entry list gives -1.
      list->setCurrentIndex(value.Index < list->count() ? value.Index : -1);
      break;
    }
    case TControlKind::Edit:
      SetText(ControlOf<QLineEdit>(row.Form, row.Control), value.Text);
      break;
    case TControlKind::UpDown: {
      auto* upDown = ControlOf<QSpinBox>(row.Form, row.Control);
      // The range is set before the value, so the spin box clamps a loaded number that lies
      // outside it.
      upDown->setRange(row.Minimum, row.Maximum);
      upDown->setValue(value.Number);
      break;
    }
    case TControlKind::Lines:
    case TControlKind::CText:
      ControlOf<QPlainTextEdit>(row.Form, row.Control)->setPlainText(AnsiToQString(value.Text));
      break;
    case TControlKind::Ext:
      ControlOf<TExtListBox>(row.Form, row.Control)->SetItems(value.Items);
      break;
    case TControlKind::CheckPair:
      ControlOf<QCheckBox>(row.Form, row.Control)->setChecked(value.Checked);
      // Any index other than 1 checks the first radio; checking one radio of the auto-exclusive
      // pair unchecks the other.
      ControlOf<QRadioButton>(row.RadioForm, row.Radios[value.Index == 1 ? 1 : 0])->setChecked(true);
      break;
  }
}

// The row's control into the model's value.
void TFormMain::ReadSetting(const TSettingRow& row, TControlValue& value) {
  switch (row.Kind) {
    case TControlKind::Check:
      value.Checked = ControlOf<QCheckBox>(row.Form, row.Control)->isChecked();
      break;
    case TControlKind::Choice:
      value.Index = ControlOf<QComboBox>(row.Form, row.Control)->currentIndex();
      break;
    case TControlKind::Edit:
      value.Text = TextOf(ControlOf<QLineEdit>(row.Form, row.Control));
      break;
    case TControlKind::UpDown:
      value.Number = ControlOf<QSpinBox>(row.Form, row.Control)->value();
      break;
    case TControlKind::Lines:
    case TControlKind::CText:
      value.Text = QStringToAnsi(ControlOf<QPlainTextEdit>(row.Form, row.Control)->toPlainText());
      break;
    case TControlKind::Ext:
      value.Items = ControlOf<TExtListBox>(row.Form, row.Control)->ItemTexts();
      break;
    case TControlKind::CheckPair:
      value.Checked = ControlOf<QCheckBox>(row.Form, row.Control)->isChecked();
      // The pair reads back as 0 when the first radio is checked, and as 1 otherwise.
      value.Index = ControlOf<QRadioButton>(row.RadioForm, row.Radios[0])->isChecked() ? 0 : 1;
      break;
  }
}

void TFormMain::LoadControls(IConfig* config) {
  // The loaded values stay in FSettings, which SaveControls later copies as its base.
  FSettings = LoadSettings(*config);
  // MainSettings rows and FSettings values are taken as parallel lists: row i goes with value i.
  for (size_t i = 0; i < FSettings.size(); ++i) ShowSetting(MainSettings()[i], FSettings[i]);
  // setText with an unchanged text raises no change event.
  EditAdminAddressChange();
}

void TFormMain::SaveControls(IConfig* config) {
  // What loading found stays beside what the controls show.
  TSettingValues values = FSettings;
  // Only the fields that ReadSetting writes are replaced: a Check row overwrites Checked and keeps
  // the loaded Text, Index and the other fields.
  for (size_t i = 0; i < values.size(); ++i) ReadSetting(MainSettings()[i], values[i]);
  SaveSettings(*config, values);
}

void TFormMain::BtnApplyClick() {
  // Also commits an open in-place editor.
  PageControlAppsChange();
  TRef<IConfig> config(EngineApp->GetConfig());
  TRef<IConfigFile> appFile(config->OpenConfigFile("VarnoKestrane.app"));
  SaveControls(config.Get());
  // Section i of the program file gets FAppLists[i], in AppSections order, and the file is saved
  // before the plug-in pages run.
  for (size_t i = 0; i < AppSections().size(); ++i) {
    TRef<IStringList> lines = StringListAdapter(FAppLists[i].get());
    appFile->WriteSection(AppSections()[i], lines.Get());
  }
  appFile->Save();
  // Emptied before the plug-in pages run, so ShowDroppedMemoLines reports only the lines of this
  // apply.
  FDroppedMemoLines.clear();
  // The main configuration is saved also when a plug-in's page could not be.
  try {
    for (size_t i = 0; i < FPluginPages.size(); ++i) ProcessPluginPage(static_cast<int>(i), false);
  } catch (...) {
    // The configuration is saved and the exception passed on, so ShowDroppedMemoLines is skipped
    // and OK leaves the window open.
    config->Save();
    throw;
  }
  config->Save();
  ShowDroppedMemoLines();
}

void TFormMain::BtnOKClick() {
  BtnApplyClick();
  // Reached only when apply succeeded: a failed apply leaves the window open.
  close();
}

void TFormMain::BtnQuitClick() { close(); }

void TFormMain::BtnAboutClick() {
  // Nothing opens when the about box was never created.
  if (AboutBox) ksgui::Prompts().ShowModal(*AboutBox);
}

void OpenWebAddress(const QString& text) {
  const QUrl address(text, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  // The text is parsed strictly. An invalid address, or any scheme other than http, https or
  // mailto in any letter case, is ignored without a message.
  if (!address.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) return;
  QDesktopServices::openUrl(address);
}

// The address is the button's hint, so the hint and the target are always the same text.
void TFormMain::BtnWebInfoClick() { OpenWebAddress(BtnWebInfo->toolTip()); }

void TFormMain::BtnScannedTextExtendedClick() { ksgui::Prompts().ShowModal(*FormScannedTextExtended); }

void TFormMain::BtnVirusScanOnlyExecutableExtendedClick() {
  ksgui::Prompts().ShowModal(*FormVirusScanOnlyExecutableExtended);
}

void TFormMain::CheckBoxCheckBoxEnable() {
  const bool logging = CheckBoxLogging->isChecked();
  // Logging governs the mode list and the single-line and backup boxes; scanned text governs its
  // edit and its extended button; the scan-only box governs its own extended button.
  ComboBoxLogMode->setEnabled(logging);
  CheckBoxLogSingleLine->setEnabled(logging);
  CheckBoxLogBackup->setEnabled(logging);
  const bool scannedText = CheckBoxScannedText->isChecked();
  EditScannedText->setEnabled(scannedText);
  BtnScannedTextExtended->setEnabled(scannedText);
  BtnVirusScanOnlyExecutableExtended->setEnabled(CheckBoxScanOnlyExtensions->isChecked());
}

void TFormMain::EditAdminAddressChange() {
  const bool hasAt = InformOnVirusAllowed(TextOf(EditAdminAddress));
  CheckBoxInformOnVirus->setEnabled(hasAt);
  // The box is unchecked as well as disabled, so a save never stores the notice as on while the
  // address fails InformOnVirusAllowed.
  if (!hasAt) CheckBoxInformOnVirus->setChecked(false);
}

void TFormMain::ComboBoxLogModeChange() {
  // Only a caption containing "BETA" limits the mode: after the message, the user's choice is
  // replaced by the last entry.
  if (!windowTitle().contains(QStringLiteral("BETA"))) return;
  ksgui::Prompts().ShowMessage(
      this, ksgui::Translate(GTFormTextDomain, U(N_("Die BETA Version kann nur im \"Alle\" Modus betrieben werden."))));
  ComboBoxLogMode->setCurrentIndex(ComboBoxLogMode->count() - 1);
}

void TFormMain::showEvent(QShowEvent* event) {
  TGTForm<QWidget>::showEvent(event);
  // Also sent when the window comes back from minimised: the caption gets its version once.
  if (FShown) return;
  FShown = true;
  FormShow();
}

void TFormMain::FormShow() {
  QString caption = windowTitle();
  const QString version = QLatin1Char(' ') + (AboutBox ? AboutBox->LblVersion->text() : QString());
  // The version goes before the first " - ", or at the end when there is none: "A - B" with
  // version 2.5.2 becomes "A 2.5.2 - B". Without an about box only a space is inserted.
  const qsizetype dash = caption.indexOf(QStringLiteral(" - "));
  if (dash >= 0)
    caption.insert(dash, version);
  else
    caption += version;
  setWindowTitle(caption);
  // The splash window is freed the first time the main window shows.
  FormSplash.reset();
  // Applies the beta rule to the loaded log mode too, since loading raised no change event.
  if (caption.contains(QStringLiteral("BETA"))) ComboBoxLogMode->setCurrentIndex(ComboBoxLogMode->count() - 1);
}
