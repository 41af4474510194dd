#include "Main.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QEvent>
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

// The macro help of the virus scanner and spam filter tabs.
void MacroHelp(QWidget* parent, int y) {
  SetTextColour(Note(parent,
                     N_("Erlaubte Makros:\n"
                        "$FILE$\tDatei mit Pfad\n"
                        "$FILE-SP$\tDatei mit Pfad (kurzer Name)\n"
                        "$NAME$\tDateiname ohne Pfad\n"
                        "$NAME-SP$\tDateiname ohne Pfad (kurzer Name)\n"
                        "$CHDIR$\tim Ordner der Datei ausführen"),
                     12, y, 460, 96),
                Qt::darkBlue);
}

// The "..." button beside a command line's edit.
QPushButton* BrowseButton(QWidget* parent, const char* name, int x, int y) {
  QPushButton* button = Button(parent, name, "...", x, y, 24, 21);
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
    if (auto* edit = qobject_cast<QLineEdit*>(editor)) edit->setMaxLength(std::numeric_limits<int>::max());
    return editor;
  }
};

enum class TGlyph { Add, Delete, Up, Down };

// The pictures of the program list's buttons, drawn here rather than shipped.
QIcon GlyphIcon(TGlyph glyph) {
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
    if (event->type() != QEvent::ToolTip) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->toolTip().isEmpty()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), widget->toolTip(), widget, QRect(), 10000);
    return true;
  }
};

// The scanned-text formats are stored C-escaped; a memo breaks lines with LF, the stored form with CR LF.
// A memo keeps the value it was loaded from: unedited, it saves those bytes again (a stored lone LF, "\m",
// would otherwise come back as "\n").
void SetCText(QPlainTextEdit* memo, const std::string& stored) {
  QString text = AnsiToQString(CTextToText(stored));
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  memo->setPlainText(text);
  memo->setProperty("ksLoadedText", text);
  memo->setProperty("ksLoadedValue", QByteArray::fromStdString(stored));
}

std::string CTextOf(const QPlainTextEdit* memo) {
  QString text = memo->toPlainText();
  if (text == memo->property("ksLoadedText").toString())
    return memo->property("ksLoadedValue").toByteArray().toStdString();
  text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return TextToCText(QStringToAnsi(text));
}

template <class TEnum>
void SetIndex(QComboBox* combo, TEnum value) {
  combo->setCurrentIndex(static_cast<int>(value) < combo->count() ? static_cast<int>(value) : -1);
}

// The item index as the enumeration; a list without selection keeps the value it was loaded with.
template <class TEnum>
TEnum IndexOf(const QComboBox* combo, TEnum loaded) {
  return combo->currentIndex() < 0 ? loaded : static_cast<TEnum>(combo->currentIndex());
}

}  // namespace

// ---------------------------------------------------------------------------------------------------

TUpDownEdit::TUpDownEdit(QWidget* parent, int minimum, int maximum) : QSpinBox(parent) {
  setRange(minimum, maximum);
  setWrapping(false);
  setGroupSeparatorShown(false);
  lineEdit()->setReadOnly(true);
}

// ---------------------------------------------------------------------------------------------------

const std::vector<std::string>& TFormMain::AppSections() {
  static const std::vector<std::string> sections = {"Before All", "Before VirusScan", "After All", "Normal exit",
                                                    "Virus exit"};
  return sections;
}

TFormMain::TFormMain(const TFormMainOptions& options)
    : TGTForm<QWidget>(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                    Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("FormMain"));
  setWindowTitle(U(N_("VarnoKestrane - Virenschutz für den Varno Server")));
  setFixedSize(488, 496);
  QFont font(QStringLiteral("Tahoma"));
  font.setPixelSize(11);
  setFont(font);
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
    if (*hint) a->setToolTip(U(hint));
    return a;
  };
  ActionAddSuffix = action("ActionAddSuffix", N_("&Hinzufügen"), "");
  ActionDelSuffix = action("ActionDelSuffix", N_("&Entfernen"), "");
  ActionAddAllowedDblSuffix = action("ActionAddAllowedDblSuffix", N_("&Hinzufügen"), "");
  ActionDelAllowedDblSuffix = action("ActionDelAllowedDblSuffix", N_("&Entfernen"), "");
  ActionAddInvalidDblSuffix = action("ActionAddInvalidDblSuffix", N_("&Hinzufügen"), "");
  ActionDelInvalidDblSuffix = action("ActionDelInvalidDblSuffix", N_("&Entfernen"), "");
  // The program list's buttons show pictures and the hints.
  ActionAddApp = action("ActionAddApp", "", N_("Hinzufügen"));
  ActionDelApp = action("ActionDelApp", "", N_("Entfernen"));
  ActionAppUp = action("ActionAppUp", "", N_("Nach oben / Früher starten"));
  ActionAppDown = action("ActionAppDown", "", N_("Nach unten / Später starten"));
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

  TranslateComponents();
  try {
    // Answers later starts of the program; it has no handlers, so a later start only brings this window
    // to the front.
    OneInstance = new TOneInstance(this);
    OneInstance->setObjectName(QStringLiteral("OneInstance"));
    OneInstance->SetAutoCheck(false);
    OneInstance->SetId(ConfigInstanceId);
    FormCreate(options);
    FCreated = true;
  } catch (...) {
    ksgui::ShowCurrentException(this);
  }
}

TFormMain::~TFormMain() {
  FAppLists.clear();
  FPluginPages.clear();
  EngineApp.Reset();
}

void TFormMain::BuildGeneral() {
  TabSheetGeneral = new QWidget;
  TabSheetGeneral->setObjectName(QStringLiteral("TabSheetGeneral"));
  PageControlAll->addTab(TabSheetGeneral, U(N_(" Allgemein ")));
  QWidget* p = TabSheetGeneral;
  CheckBoxLogging = Check(p, "CheckBoxLogging", N_("&Logdatei führen"), 8, 8, 112);
  ComboBoxLogMode = List(p, "ComboBoxLogMode",
                         {N_("Warnungen"), N_("Erweitert"), N_("OK-Meldungen"), N_("Debug"), N_("Alle")}, 122, 6, 96);
  CheckBoxLogSingleLine = Check(p, "CheckBoxLogSingleLine", N_("Einzeilig"), 226, 8, 70);
  CheckBoxLogBackup = Check(p, "CheckBoxLogBackup", N_("Backupdatei"), 298, 8, 86);
  CheckBoxLogInOut = Check(p, "CheckBoxLogInOut", N_("Ein/Ausgehend"), 386, 8, 96);

  QGroupBox* g = Group(p, "GroupBoxRoutines", N_(" Erkennungsroutinen "), 4, 32, 474, 160);
  Label(g, N_("IFrame in Mailtext"), 8, 22, 110);
  ComboBoxBlockIFrame = List(g, "ComboBoxBlockIFrame",
                             {N_("nicht beachten"), N_("als Virus identifizieren"), N_("http durchlassen, sonst Virus"),
                              N_("auskommentieren"), N_("http auskom., sonst Virus"), N_("entfernen")},
                             120, 18, 200);
  Label(g, N_("Gesperrte Anhänge"), 8, 48, 110);
  ComboBoxBlockInvalidAttachments =
      List(g, "ComboBoxBlockInvalidAttachments", {N_("durchlassen"), N_("als Virus identifizieren")}, 120, 44, 200);
  CheckBoxCheckWarningSubjects =
      Check(g, "CheckBoxCheckWarningSubjects", N_("Bei verdächtigem Betreff: Betreffwarnung"), 8, 72, 230);
  CheckBoxCheckVirusSubjects =
      Check(g, "CheckBoxCheckVirusSubjects", N_("Bei Viren-Betreff: als Virus identifizieren"), 240, 72, 230);
  CheckBoxMakePlainText = Check(g, "CheckBoxMakePlainText", N_("Html Mails in Plaintext umwandeln"), 8, 94, 230);
  CheckBoxDisableActivexElements =
      Check(g, "CheckBoxDisableActivexElements", N_("ActiveX Elemente auskommentieren"), 240, 94, 230);
  CheckBoxDisableScripts = Check(g, "CheckBoxDisableScripts", N_("Scripts entfernen"), 8, 116, 230);
  CheckBoxCheckHtmlAttachments =
      Check(g, "CheckBoxCheckHtmlAttachments", N_("Auch Html Anhänge überprüfen"), 240, 116, 230);
  CheckBoxScanEmlAttachments =
      Check(g, "CheckBoxScanEmlAttachments", N_("eml Anhänge kompett überprüfen"), 8, 138, 230);

  g = Group(p, "GroupBoxASmtp", N_(" ASmtp Überprüfung "), 4, 196, 474, 92);
  Label(g, N_("Gefakte Absender"), 8, 22, 110);
  ComboBoxASmtpBlockMode =
      List(g, "ComboBoxASmtpBlockMode",
           {N_("nicht beachten"), N_("als Virus identifizieren"), N_("im Betreff vermerken")}, 120, 18, 200);
  Label(g, N_("ASmtp Adressen:"), 8, 48, 110);
  MemoASmtpAddresses = Place(new QPlainTextEdit(g), "MemoASmtpAddresses", 120, 44, 344, 42);
  MemoASmtpAddresses->setLineWrapMode(QPlainTextEdit::NoWrap);
  MemoASmtpAddresses->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  CheckBoxScannedText = Check(p, "CheckBoxScannedText", N_("Gescannt Text:"), 8, 296, 110);
  EditScannedText = Edit(p, "EditScannedText", 124, 294, 268);
  // Window colour while enabled, button face while disabled.
  QPalette palette = EditScannedText->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Button));
  EditScannedText->setPalette(palette);
  BtnScannedTextExtended = Button(p, "BtnScannedTextExtended", N_("Erweitert..."), 398, 293, 80);

  g = Group(p, "GroupBoxRedAlert", N_(" Red Alert "), 4, 320, 474, 118);
  Label(g, N_("Anzahl der Viren nach denen auf RedAlert geprüft wird"), 8, 20, 300);
  UpDownRedAlertVirusMailCount = Place(new TUpDownEdit(g, 0, 240), "UpDownRedAlertVirusMailCount", 310, 16, 60, 21);
  Label(g, N_("(0 = aus)"), 376, 20, 90);
  Label(g, N_("Zeitdifferenz zwischen erster und letzter Virenmail (in Minuten)"), 8, 44, 300);
  UpDownRedAlertMinuteSpan = Place(new TUpDownEdit(g, 0, 1440), "UpDownRedAlertMinuteSpan", 310, 40, 60, 21);
  Label(g, N_("Ausführen:"), 8, 68, 70);
  EditRedAlertAction = Edit(g, "EditRedAlertAction", 80, 64, 356);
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
  auto editor = [](QWidget* g, const char* list, const char* edit, const char* add, const char* del, int y, int h,
                   ksgui::TAction* addAction, ksgui::TAction* delAction, TExtListBox*& listBox, QLineEdit*& editBox) {
    listBox = Place(new TExtListBox(g), list, 8, y, 330, h);
    editBox = Edit(g, edit, 346, y, 120);
    ksgui::BindButton(Button(g, add, "", 346, y + 25, 120), addAction);
    ksgui::BindButton(Button(g, del, "", 346, y + 50, 120), delAction);
  };
  QGroupBox* g = Group(p, "GroupBoxInvalidExts", N_(" Unsichere Dateierweiterungen "), 4, 4, 474, 150);
  CheckBoxCheckSuffixes =
      Check(g, "CheckBoxCheckSuffixes", N_("Emails auf Anlagen mit unsicheren &Dateierweiterungen prüfen"), 8, 20, 458);
  Label(g, N_("Gesperrte Dateierweiterungen:"), 8, 42, 300);
  editor(g, "ListBoxSuffixes", "EditSuffix", "BtnAddSuffix", "BtnDelSuffix", 60, 82, ActionAddSuffix, ActionDelSuffix,
         ListBoxSuffixes, EditSuffix);

  g = Group(p, "GroupBoxDoubleExts", N_(" Doppelte Dateierweiterungen "), 4, 158, 474, 232);
  CheckBoxNoDoubleExtension = Check(g, "CheckBoxNoDoubleExtension",
                                    N_("Keine do&ppelten Dateierweiterungen zulassen (z.B.: .mp3.com)"), 8, 20, 458);
  Label(g, N_("Erlaubte doppelte Dateierweiterungen:"), 8, 42, 300);
  editor(g, "ListBoxAllowedDblSuffixes", "EditAllowedDblSuffix", "BtnAddAllowedDblSuffix", "BtnDelAllowedDblSuffix", 60,
         74, ActionAddAllowedDblSuffix, ActionDelAllowedDblSuffix, ListBoxAllowedDblSuffixes, EditAllowedDblSuffix);
  Label(g, N_("Davon sind wiederum gesperrt:"), 8, 138, 300);
  editor(g, "ListBoxInvalidDblSuffixes", "EditInvalidDblSuffix", "BtnAddInvalidDblSuffix", "BtnDelInvalidDblSuffix",
         156, 74, ActionAddInvalidDblSuffix, ActionDelInvalidDblSuffix, ListBoxInvalidDblSuffixes,
         EditInvalidDblSuffix);
  FExtGroups = {TExtListGroup{ListBoxSuffixes, EditSuffix, ActionAddSuffix, ActionDelSuffix, CheckBoxCheckSuffixes},
                TExtListGroup{ListBoxAllowedDblSuffixes, EditAllowedDblSuffix, ActionAddAllowedDblSuffix,
                              ActionDelAllowedDblSuffix, CheckBoxNoDoubleExtension},
                TExtListGroup{ListBoxInvalidDblSuffixes, EditInvalidDblSuffix, ActionAddInvalidDblSuffix,
                              ActionDelInvalidDblSuffix, CheckBoxNoDoubleExtension}};

  Label(p, N_("Kommandozeile für"), 8, 398, 110);
  Label(p, N_("den Varno Server:"), 8, 414, 110);
  EditCmdLine = Edit(p, "EditCmdLine", 120, 402, 358);
  EditCmdLine->setReadOnly(true);
  EditCmdLine->setFrame(false);
  EditCmdLine->setToolTip(U(N_("Diesen Text im Varno Server als Virenscanner eintragen")));
  QPalette cmdLine = p->palette();
  cmdLine.setColor(QPalette::Text, Qt::blue);
  cmdLine.setColor(QPalette::Base, cmdLine.color(QPalette::Window));
  EditCmdLine->setPalette(cmdLine);
}

void TFormMain::BuildVirusScan() {
  TabSheetVirusScan = new QWidget;
  TabSheetVirusScan->setObjectName(QStringLiteral("TabSheetVirusScan"));
  PageControlAll->addTab(TabSheetVirusScan, U(N_(" Virenscanner ")));
  QWidget* p = TabSheetVirusScan;
  Label(p, N_("1. Virenscanner:"), 8, 12, 110);
  EditVirusScan = Edit(p, "EditVirusScan", 120, 8, 326);
  BtnBrowse = BrowseButton(p, "BtnBrowse", 450, 8);
  Label(p, N_("Virus Exit Code:"), 8, 36, 110);
  EditVirusScanExitCode = Edit(p, "EditVirusScanExitCode", 120, 32, 100);
  Label(p, N_("2. Virenscanner:"), 8, 66, 110);
  EditVirusScan2 = Edit(p, "EditVirusScan2", 120, 62, 326);
  BtnBrowse2 = BrowseButton(p, "BtnBrowse2", 450, 62);
  Label(p, N_("Virus Exit Code:"), 8, 90, 110);
  EditVirusScan2ExitCode = Edit(p, "EditVirusScan2ExitCode", 120, 86, 100);
  Label(p, N_("Mail Virenscanner:"), 8, 120, 110);
  EditMailVirusScan = Edit(p, "EditMailVirusScan", 120, 116, 326);
  EditMailVirusScan->setToolTip(U(N_("Dieser Virenscanner scannt nur die Email und keine Anhänge")));
  BtnBrowse3 = BrowseButton(p, "BtnBrowse3", 450, 116);
  Label(p, N_("Virus Exit Code:"), 8, 144, 110);
  EditMailVirusScanExitCode = Edit(p, "EditMailVirusScanExitCode", 120, 140, 100);
  CheckBoxIntelliVirusScan = Check(
      p, "CheckBoxIntelliVirusScan",
      N_("Intell&i VirusScan (nur Anhänge scannen, bei doppelt vorhandenen nur den ersten scannen)"), 8, 172, 470);
  CheckBoxScanOnlyExtensions = Check(p, "CheckBoxScanOnlyExtensions", N_("Nur bestimmte Anhänge scannen"), 8, 196, 300);
  BtnVirusScanOnlyExecutableExtended =
      Button(p, "BtnVirusScanOnlyExecutableExtended", N_("&Anpassen..."), 318, 193, 90);
  CheckBoxInformOnVirus =
      Check(p, "CheckBoxInformOnVirus", N_("Bei Mail mit Virus: Benutzer benachrichtigen"), 8, 220, 300);
  Label(p, N_("Admin:"), 8, 246, 50);
  EditAdminAddress = Edit(p, "EditAdminAddress", 60, 242, 248);

  auto* panel = Place(new QFrame(p), "PanelWaitTime", 4, 272, 474, 34);
  panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Label(panel, N_("Maximale Wartezeit für jedes gestartete Programm:"), 8, 9, 270);
  UpDownWaitTime = Place(new TUpDownEdit(panel, 0, 240), "UpDownWaitTime", 280, 6, 56, 21);
  Label(panel, N_("Sek. (0: bis Programm beendet ist)"), 342, 9, 128);
  MacroHelp(p, 316);
}

void TFormMain::BuildPrograms() {
  TabSheetPrograms = new QWidget;
  TabSheetPrograms->setObjectName(QStringLiteral("TabSheetPrograms"));
  PageControlAll->addTab(TabSheetPrograms, U(N_(" Programme ")));
  QWidget* p = TabSheetPrograms;
  PageControlApps = Place(new QTabBar(p), "PageControlApps", 4, 4, 474, 21);
  for (const char* caption :
       {N_("Vor allem"), N_("Vor Virenscanner"), N_("Nach Virenscanner"), N_("Bei keinem Virus"), N_("Bei Virus")})
    PageControlApps->addTab(U(caption));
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
  LabelAppMacros = Place(new QLabel(U(N_("Zum Bearbeiten der Parameter der Programme die Taste [F2] drücken.\n"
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
  LabelAppMacros->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QFont arial(QStringLiteral("Arial"));
  arial.setPixelSize(11);
  LabelAppMacros->setFont(arial);
  SetTextColour(LabelAppMacros, QColor(0, 0, 0x80));
}

void TFormMain::BuildSpamFilter() {
  TabSheetSpamFilter = new QWidget;
  TabSheetSpamFilter->setObjectName(QStringLiteral("TabSheetSpamFilter"));
  PageControlAll->addTab(TabSheetSpamFilter, U(N_(" Spam Filter ")));
  QWidget* p = TabSheetSpamFilter;
  Label(p, N_("1. Spam Filter:"), 8, 12, 110);
  EditSpamFilter = Edit(p, "EditSpamFilter", 120, 8, 326);
  BtnSpamFilterBrowse = BrowseButton(p, "BtnSpamFilterBrowse", 450, 8);
  Label(p, N_("Spam Exit Code:"), 8, 36, 110);
  EditSpamFilterExitCode = Edit(p, "EditSpamFilterExitCode", 120, 32, 100);
  Label(p, N_("2. Spam Filter:"), 8, 66, 110);
  EditSpamFilter2 = Edit(p, "EditSpamFilter2", 120, 62, 326);
  BtnSpamFilter2Browse = BrowseButton(p, "BtnSpamFilter2Browse", 450, 62);
  Label(p, N_("Spam Exit Code:"), 8, 90, 110);
  EditSpamFilter2ExitCode = Edit(p, "EditSpamFilter2ExitCode", 120, 86, 100);
  Label(p, N_("Spam Email Konto:"), 8, 120, 110);
  EditSpamFilterMailAddress = Edit(p, "EditSpamFilterMailAddress", 120, 116, 326);
  Note(p, N_("Wenn kein Email Konto angegeben ist, wird die Email an den Administrator weitergeleitet."), 120, 142, 350,
       30);
  MacroHelp(p, 184);
}

// ---------------------------------------------------------------------------------------------------
// Creating, loading and saving.

void TFormMain::FormCreate(const TFormMainOptions& options) {
  EngineApp = TVarnoKestraneApp::Create(options.EngineFolder);
  FormScannedTextExtended = new TFormScannedTextExtended(this);
  FormVirusScanOnlyExecutableExtended = new TFormVirusScanOnlyExecutableExtended(this);
  qApp->installEventFilter(new THintPause(this));
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const int frame = frameGeometry().height() - geometry().height();
    if (screen->geometry().height() < height() + frame) {
      setFixedHeight(screen->geometry().height() - 10 - frame);
      move(x(), 0);
    }
  }
  FPluginPages.clear();

  // The host's scanner line: the program part is never quoted, the macro always is.
  SetText(EditCmdLine, EngineApp->GetVarnoKestranePath() + "/KSFastStart \"$FILE$\"");

  TRef<IConfig> config(EngineApp->GetConfig());
  {
    TRef<IConfigFile> appFile(config->OpenConfigFile("VarnoKestrane.app"));
    for (const std::string& section : AppSections()) {
      TRef<IStringList> lines(appFile->ReadSection(section));
      FAppLists.push_back(IStringListToStrings(lines.Get()));
    }
  }
  LoadControls(config.Get());
  PageControlApps->setCurrentIndex(0);
  PageControlAppsChange();
  CheckBoxCheckBoxEnable();
  BtnOK->setFocus();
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
    PageControlAll->removeTab(PageControlAll->indexOf(TabSheetExtraDlls));
    delete TabSheetExtraDlls;
    TabSheetExtraDlls = nullptr;
    PageControlExtraDLL = nullptr;
  }
  PageControlAll->setCurrentIndex(0);
}

void TFormMain::LoadControls(IConfig* config) {
  ListBoxSuffixes->LoadFrom(config->GetInvalidAttachmentExts());
  ListBoxAllowedDblSuffixes->LoadFrom(config->GetAllowedDoubleAttachmentExts());
  ListBoxInvalidDblSuffixes->LoadFrom(config->GetInvalidDoubleAttachmentExts());
  SetLines(MemoASmtpAddresses, config->GetASmtpAdresses());
  SetIndex(ComboBoxBlockIFrame, config->GetBlockIFrames());
  CheckBoxCheckSuffixes->setChecked(config->GetBlockInvalidAttachmentExts());
  CheckBoxLogging->setChecked(config->GetLogging());
  CheckBoxIntelliVirusScan->setChecked(config->GetIntelliVirusScan());
  CheckBoxNoDoubleExtension->setChecked(config->GetBlockOnDoubleAttachmentExts());
  // abmRemove is not offered: the list shows no selection, and saving keeps the stored mode.
  FLoadedBlockInvalidAttachments = config->GetBlockInvalidAttachments();
  SetIndex(ComboBoxBlockInvalidAttachments, FLoadedBlockInvalidAttachments);
  CheckBoxCheckWarningSubjects->setChecked(config->GetWarnOnSuspiciousSubjects());
  CheckBoxCheckVirusSubjects->setChecked(config->GetBlockOnVirusSubjects());
  CheckBoxMakePlainText->setChecked(config->GetMakePlainText());
  CheckBoxDisableActivexElements->setChecked(config->GetDisableActiveX());
  CheckBoxDisableScripts->setChecked(config->GetDisableScripts());
  CheckBoxCheckHtmlAttachments->setChecked(config->GetCheckHtmlAttachments());
  CheckBoxScanEmlAttachments->setChecked(config->GetScanEmlAttachments());
  SetIndex(ComboBoxASmtpBlockMode, config->GetASmtpBlockMode());
  CheckBoxScannedText->setChecked(config->GetShowScannedText());
  SetText(EditScannedText, config->GetScannedText());
  SetIndex(FormScannedTextExtended->ComboBoxScannedTextXHeader, config->GetScannedTextAsXHeader());
  FormScannedTextExtended->CheckBoxOnlyWithVirusScan->setChecked(config->GetScannedTextOnlyWithVirusScan());
  SetCText(FormScannedTextExtended->MemoPlainText, config->GetScannedTextPlainTextFormat());
  SetCText(FormScannedTextExtended->MemoHtmlText, config->GetScannedTextHtmlTextFormat());
  const int32_t logMode = config->GetLogMode();
  if (logMode < 1) config->SetLogMode(1);
  if (logMode > 5) config->SetLogMode(5);
  ComboBoxLogMode->setCurrentIndex(config->GetLogMode() - 1);
  CheckBoxLogSingleLine->setChecked(config->GetLogSingleLine());
  CheckBoxLogBackup->setChecked(config->GetLogBackupFile());
  CheckBoxLogInOut->setChecked(config->GetLogInOut());
  SetText(EditVirusScan, config->GetVirusScan());
  SetText(EditVirusScanExitCode, config->GetVirusScanExitCode());
  SetText(EditVirusScan2, config->GetVirusScan2());
  SetText(EditVirusScan2ExitCode, config->GetVirusScan2ExitCode());
  SetText(EditMailVirusScan, config->GetMailVirusScan());
  SetText(EditMailVirusScanExitCode, config->GetMailVirusScanExitCode());
  const TScanOnlyExtensions scanOnly = config->GetScanOnlyExtensions();
  CheckBoxScanOnlyExtensions->setChecked(scanOnly != soeOff);
  (scanOnly == soeNotExt ? FormVirusScanOnlyExecutableExtended->RBtnNotExt
                         : FormVirusScanOnlyExecutableExtended->RBtnExt)
      ->setChecked(true);
  FormVirusScanOnlyExecutableExtended->ListBoxSuffixes->LoadFrom(config->GetVirusScanFileExts());
  FormVirusScanOnlyExecutableExtended->ListBoxSuffixesNot->LoadFrom(config->GetNoVirusScanFileExts());
  SetText(EditSpamFilter, config->GetSpamFilter());
  SetText(EditSpamFilterExitCode, config->GetSpamFilterExitCode());
  SetText(EditSpamFilter2, config->GetSpamFilter2());
  SetText(EditSpamFilter2ExitCode, config->GetSpamFilter2ExitCode());
  SetText(EditSpamFilterMailAddress, config->GetSpamFilterMailAddress());
  UpDownWaitTime->setValue(config->GetMaxExecWaitTime());
  CheckBoxInformOnVirus->setChecked(config->GetInformOnVirus());
  const std::string adminAddress = config->GetAdminAddress();
  SetText(EditAdminAddress, adminAddress);
  if (adminAddress.empty()) CheckBoxInformOnVirus->setChecked(false);
  // setText with an unchanged text raises no change event.
  EditAdminAddressChange();
  UpDownRedAlertVirusMailCount->setValue(config->GetRedAlertVirusMailCount());
  UpDownRedAlertMinuteSpan->setValue(config->GetRedAlertMinuteSpan());
  SetText(EditRedAlertAction, config->GetRedAlertAction());
}

void TFormMain::SaveControls(IConfig* config) {
  auto setList = [config](auto setter, const std::unique_ptr<ksrtl::TStringList>& items) {
    TRef<IStringList> adapter = StringListAdapter(items.get());
    (config->*setter)(adapter.Get());
  };
  auto trimmed = [](const QLineEdit* edit) { return ksrtl::Trim(TextOf(edit)); };
  setList(&IConfig::SetInvalidAttachmentExts, ListBoxSuffixes->Items());
  setList(&IConfig::SetAllowedDoubleAttachmentExts, ListBoxAllowedDblSuffixes->Items());
  setList(&IConfig::SetInvalidDoubleAttachmentExts, ListBoxInvalidDblSuffixes->Items());
  setList(&IConfig::SetASmtpAdresses, LinesOf(MemoASmtpAddresses));
  config->SetBlockIFrames(IndexOf(ComboBoxBlockIFrame, config->GetBlockIFrames()));
  config->SetBlockInvalidAttachmentExts(CheckBoxCheckSuffixes->isChecked());
  config->SetLogging(CheckBoxLogging->isChecked());
  config->SetIntelliVirusScan(CheckBoxIntelliVirusScan->isChecked());
  config->SetBlockOnDoubleAttachmentExts(CheckBoxNoDoubleExtension->isChecked());
  config->SetBlockInvalidAttachments(IndexOf(ComboBoxBlockInvalidAttachments, FLoadedBlockInvalidAttachments));
  config->SetWarnOnSuspiciousSubjects(CheckBoxCheckWarningSubjects->isChecked());
  config->SetBlockOnVirusSubjects(CheckBoxCheckVirusSubjects->isChecked());
  config->SetMakePlainText(CheckBoxMakePlainText->isChecked());
  config->SetDisableActiveX(CheckBoxDisableActivexElements->isChecked());
  config->SetDisableScripts(CheckBoxDisableScripts->isChecked());
  config->SetCheckHtmlAttachments(CheckBoxCheckHtmlAttachments->isChecked());
  config->SetScanEmlAttachments(CheckBoxScanEmlAttachments->isChecked());
  config->SetASmtpBlockMode(IndexOf(ComboBoxASmtpBlockMode, config->GetASmtpBlockMode()));
  config->SetLogMode(ComboBoxLogMode->currentIndex() < 0 ? config->GetLogMode() : ComboBoxLogMode->currentIndex() + 1);
  config->SetLogSingleLine(CheckBoxLogSingleLine->isChecked());
  config->SetLogBackupFile(CheckBoxLogBackup->isChecked());
  config->SetLogInOut(CheckBoxLogInOut->isChecked());
  config->SetVirusScan(TextOf(EditVirusScan));
  config->SetVirusScanExitCode(TextOf(EditVirusScanExitCode));
  config->SetVirusScan2(TextOf(EditVirusScan2));
  config->SetVirusScan2ExitCode(TextOf(EditVirusScan2ExitCode));
  config->SetMailVirusScan(TextOf(EditMailVirusScan));
  config->SetMailVirusScanExitCode(TextOf(EditMailVirusScanExitCode));
  if (!CheckBoxScanOnlyExtensions->isChecked())
    config->SetScanOnlyExtensions(soeOff);
  else
    config->SetScanOnlyExtensions(FormVirusScanOnlyExecutableExtended->RBtnExt->isChecked() ? soeExt : soeNotExt);
  setList(&IConfig::SetVirusScanFileExts, FormVirusScanOnlyExecutableExtended->ListBoxSuffixes->Items());
  setList(&IConfig::SetNoVirusScanFileExts, FormVirusScanOnlyExecutableExtended->ListBoxSuffixesNot->Items());
  config->SetSpamFilter(trimmed(EditSpamFilter));
  config->SetSpamFilterExitCode(trimmed(EditSpamFilterExitCode));
  config->SetSpamFilter2(trimmed(EditSpamFilter2));
  config->SetSpamFilter2ExitCode(trimmed(EditSpamFilter2ExitCode));
  config->SetSpamFilterMailAddress(trimmed(EditSpamFilterMailAddress));
  config->SetMaxExecWaitTime(UpDownWaitTime->value());
  config->SetInformOnVirus(CheckBoxInformOnVirus->isChecked());
  config->SetAdminAddress(TextOf(EditAdminAddress));
  config->SetShowScannedText(CheckBoxScannedText->isChecked());
  config->SetScannedText(TextOf(EditScannedText));
  config->SetScannedTextAsXHeader(
      IndexOf(FormScannedTextExtended->ComboBoxScannedTextXHeader, config->GetScannedTextAsXHeader()));
  config->SetScannedTextOnlyWithVirusScan(FormScannedTextExtended->CheckBoxOnlyWithVirusScan->isChecked());
  config->SetScannedTextPlainTextFormat(CTextOf(FormScannedTextExtended->MemoPlainText));
  config->SetScannedTextHtmlTextFormat(CTextOf(FormScannedTextExtended->MemoHtmlText));
  config->SetRedAlertVirusMailCount(UpDownRedAlertVirusMailCount->value());
  config->SetRedAlertMinuteSpan(UpDownRedAlertMinuteSpan->value());
  config->SetRedAlertAction(TextOf(EditRedAlertAction));
}

void TFormMain::BtnApplyClick() {
  // Also commits an open in-place editor.
  PageControlAppsChange();
  TRef<IConfig> config(EngineApp->GetConfig());
  TRef<IConfigFile> appFile(config->OpenConfigFile("VarnoKestrane.app"));
  SaveControls(config.Get());
  for (size_t i = 0; i < AppSections().size(); ++i) {
    TRef<IStringList> lines = StringListAdapter(FAppLists[i].get());
    appFile->WriteSection(AppSections()[i], lines.Get());
  }
  appFile->Save();
  // The main configuration is saved also when a plug-in's page could not be.
  try {
    for (size_t i = 0; i < FPluginPages.size(); ++i) ProcessPluginPage(static_cast<int>(i), false);
  } catch (...) {
    config->Save();
    throw;
  }
  config->Save();
}

void TFormMain::BtnOKClick() {
  BtnApplyClick();
  // Reached only when apply succeeded: a failed apply leaves the window open.
  close();
}

void TFormMain::BtnQuitClick() { close(); }

void TFormMain::BtnAboutClick() {
  if (AboutBox) ksgui::Prompts().ShowModal(*AboutBox);
}

void OpenWebAddress(const QString& text) {
  const QUrl address(text, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || (scheme != u"http" && scheme != u"https" && scheme != u"mailto")) return;
  QDesktopServices::openUrl(address);
}

void TFormMain::BtnWebInfoClick() { OpenWebAddress(BtnWebInfo->toolTip()); }

void TFormMain::BtnScannedTextExtendedClick() { ksgui::Prompts().ShowModal(*FormScannedTextExtended); }

void TFormMain::BtnVirusScanOnlyExecutableExtendedClick() {
  ksgui::Prompts().ShowModal(*FormVirusScanOnlyExecutableExtended);
}

void TFormMain::CheckBoxCheckBoxEnable() {
  const bool logging = CheckBoxLogging->isChecked();
  ComboBoxLogMode->setEnabled(logging);
  CheckBoxLogSingleLine->setEnabled(logging);
  CheckBoxLogBackup->setEnabled(logging);
  const bool scannedText = CheckBoxScannedText->isChecked();
  EditScannedText->setEnabled(scannedText);
  BtnScannedTextExtended->setEnabled(scannedText);
  BtnVirusScanOnlyExecutableExtended->setEnabled(CheckBoxScanOnlyExtensions->isChecked());
}

void TFormMain::EditAdminAddressChange() {
  const bool hasAt = EditAdminAddress->text().contains(QLatin1Char('@'));
  CheckBoxInformOnVirus->setEnabled(hasAt);
  if (!hasAt) CheckBoxInformOnVirus->setChecked(false);
}

void TFormMain::ComboBoxLogModeChange() {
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
  const qsizetype dash = caption.indexOf(QStringLiteral(" - "));
  if (dash >= 0)
    caption.insert(dash, version);
  else
    caption += version;
  setWindowTitle(caption);
  FormSplash.reset();
  if (caption.contains(QStringLiteral("BETA"))) ComboBoxLogMode->setCurrentIndex(ComboBoxLogMode->count() - 1);
}
