/*
 * Builds the fixed-size about dialog: a sunken panel with an icon and caption and value label
 * pairs, plus an OK button that accepts. The labels are created first, TranslateComponents
 * translates them, and FormCreate then writes the maker's name back into Label2. The main window
 * reads LblVersion's text when it is first shown, and AboutBox holds the one instance.
 */
#include "FrmAbout.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

std::unique_ptr<TAboutBox> AboutBox;

namespace {

const char* const MakerName = "varnotool";

// Places an auto-sized label at x, y under parent and names it for the translation. Value labels
// are drawn in dark red; captions keep the palette's colour.
QLabel* AddLabel(QWidget* parent, const char* name, const char* text, int x, int y, bool value) {
  auto* label = new QLabel(QString::fromUtf8(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  label->move(x, y);
  label->setProperty(AutoSizeProperty, true);
  label->adjustSize();
  if (value) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(0x80, 0, 0));
    label->setPalette(palette);
  }
  return label;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : TGTForm<QDialog>(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  setWindowTitle(QString::fromUtf8(N_("Über VarnoKestrane")));
  setFixedSize(280, 152);

  auto* panel = new QFrame(this);
  panel->setObjectName(QStringLiteral("Panel1"));
  panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  panel->setGeometry(8, 8, 264, 104);
  auto* icon = new QLabel(panel);
  icon->setObjectName(QStringLiteral("ProgramIcon"));
  icon->setPixmap(QPixmap(QStringLiteral(":/config/Icon.png")));
  icon->setGeometry(12, 12, 32, 32);
  AddLabel(panel, "ProductNameCaption", N_("Programm:"), 56, 12, false);
  QLabel* product = AddLabel(panel, "ProductName", "VarnoKestrane", 120, 8, true);
  QFont big = product->font();
  big.setPixelSize(16);
  big.setBold(true);
  product->setFont(big);
  // The bigger bold font changes the text's size, so the label is measured again.
  product->adjustSize();
  product->setProperty(ksgui::NoTranslateProperty, true);
  AddLabel(panel, "VersionCaption", N_("Version"), 56, 40, false);
  LblVersion = AddLabel(panel, "LblVersion", N_("2.5.2"), 120, 40, true);
  AddLabel(panel, "AuthorCaption", N_("Autor:"), 56, 64, false);
  Label2 = AddLabel(panel, "Label2", MakerName, 120, 64, true);
  // The maker's name is no text of the catalogue's.
  Label2->setProperty(ksgui::NoTranslateProperty, true);

  OKButton = new QPushButton(QString::fromUtf8(N_("OK")), this);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  OKButton->setGeometry(102, 120, 75, 25);
  OKButton->setDefault(true);
  connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

  TranslateComponents();
  FormCreate();
}

void TAboutBox::FormCreate() {
  // After the translation: no catalogue changes the maker's name.
  Label2->setText(QString::fromLatin1(MakerName));
  // Measured again because the text may differ from what the translation left.
  Label2->adjustSize();
}

void TAboutBox::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Runs on every show, so OK has the focus each time the box opens.
  OKButton->setFocus();
}
