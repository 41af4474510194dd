/*
 * Builds the fixed-size scanned-text dialog: a choice of where the note goes, a check box that
 * ties it to a virus scan, plain-text and HTML format memos with their labels, a macro help text
 * and a close button. Translation runs once all controls exist, and then FormCreate puts the focus
 * on Close. On every show, and on every user change of the choice,
 * ComboBoxScannedTextXHeaderChange sets the format controls' enabled state from the current entry.
 */
#include "FrmScannedTextExtended.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include "Controls.h"
#include "KSGuiEvents.h"

TFormScannedTextExtended::TFormScannedTextExtended(QWidget* owner) : TGTForm<QDialog>(owner) {
  setObjectName(QStringLiteral("FormScannedTextExtended"));
  setWindowTitle(U(N_("Gescannt Text Erweiterte Einstellungen")));
  setFixedSize(417, 400);
  auto* label = Label(this, N_("Den &gescannt Text "), 8, 12, 110);
  // Entry 0 appends the note, entry 1 puts it only in the X-Header and entry 2 does both;
  // ComboBoxScannedTextXHeaderChange depends on this order.
  ComboBoxScannedTextXHeader = List(this, "ComboBoxScannedTextXHeader",
                                    {N_("anhängen"), N_("in X-Header"), N_("anhängen und in X-Header")}, 120, 8, 200);
  ComboBoxScannedTextXHeader->setCurrentIndex(0);
  label->setBuddy(ComboBoxScannedTextXHeader);
  CheckBoxOnlyWithVirusScan =
      Check(this, "CheckBoxOnlyWithVirusScan",
            N_("&Nur einfügen wenn ein Virenscanner ausgeführt und kein Virus entdeckt wurde"), 6, 38, 409);
  LabelPlainText = Place(Label(this, N_("&Plaintext Format:"), 0, 0, 0), "LabelPlainText", 8, 64, 200, 16);
  MemoPlainText = Place(new QPlainTextEdit(this), "MemoPlainText", 8, 82, 401, 65);
  // No wrapping, so each format line shows as typed, however long it is.
  MemoPlainText->setLineWrapMode(QPlainTextEdit::NoWrap);
  LabelPlainText->setBuddy(MemoPlainText);
  LabelHtmlText = Place(Label(this, N_("&Html Text Format:"), 0, 0, 0), "LabelHtmlText", 8, 154, 200, 16);
  MemoHtmlText = Place(new QPlainTextEdit(this), "MemoHtmlText", 8, 172, 401, 65);
  MemoHtmlText->setLineWrapMode(QPlainTextEdit::NoWrap);
  LabelHtmlText->setBuddy(MemoHtmlText);

  QLabel* help = Columns(this,
                         N_("Durch das Makro $ScannedText$ wird die Gescannt Text Zeile eingefügt.\n"
                            "Weitere Makros:\n"
                            "$FILE(filename)$\t: Textdatei laden\n"
                            "$n$\t: Zeile n einsetzen\n"
                            "$DATE$\t: aktuelles Datum (yyyy-mm-dd)\n"
                            "$TIME$\t: aktuelle Uhrzeit (hh:mm)\n"
                            "$FILEDATE(filename)$\t: Datum der Datei\n"
                            "$FILETIME(filename)$\t: Uhrzeit der Datei\n"
                            "$FILEDATETIME(filename)$\t: Datum und Uhrzeit der Datei"),
                         8, 244, 401, 0);
  help->setObjectName(QStringLiteral("LabelMacros"));
  help->setProperty(AutoSizeProperty, true);
  SetTextColour(help, QColor(0, 0, 0x80));

  auto* line = Place(new QFrame(this), "BevelBottom", 0, 364, 417, 2);
  line->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  Note(this, N_("Bei keiner Eingabe wird das Standardformat benutzt"), 8, 374, 320, 16);
  BtnClose = Button(this, "BtnClose", N_("&Schließen"), 334, 370, 75);
  connect(BtnClose, &QPushButton::clicked, this, &QDialog::accept);
  ksgui::OnUserChange(ComboBoxScannedTextXHeader, [this] { ComboBoxScannedTextXHeaderChange(); });
  TranslateComponents();
  FormCreate();
}

// Runs once at construction; later shows leave the focus wherever Qt puts it.
void TFormScannedTextExtended::FormCreate() { BtnClose->setFocus(); }

void TFormScannedTextExtended::showEvent(QShowEvent* event) {
  TGTForm<QDialog>::showEvent(event);
  FormShow();
}

// The list's value may have been set by loading, which raises no change event.
void TFormScannedTextExtended::FormShow() { ComboBoxScannedTextXHeaderChange(); }

void TFormScannedTextExtended::ComboBoxScannedTextXHeaderChange() {
  // Only entry 1 turns the formats off. Entries 0 and 2, and no selection (-1), all leave them
  // enabled.
  const bool formats = ComboBoxScannedTextXHeader->currentIndex() != 1;
  for (QWidget* control : {static_cast<QWidget*>(LabelPlainText), static_cast<QWidget*>(MemoPlainText),
                           static_cast<QWidget*>(LabelHtmlText), static_cast<QWidget*>(MemoHtmlText)})
    control->setEnabled(formats);
}
