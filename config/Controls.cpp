#include "Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <limits>

#include "KSGuiText.h"
#include "KSStringList.h"
#include "Utils.h"

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* label = new QLabel(U(text), parent);
  label->setGeometry(x, y, w, h);
  return label;
}

QCheckBox* Check(QWidget* parent, const char* name, const char* text, int x, int y, int w) {
  return Place(new QCheckBox(U(text), parent), name, x, y, w, 18);
}

QComboBox* List(QWidget* parent, const char* name, std::initializer_list<const char*> items, int x, int y, int w) {
  auto* combo = Place(new QComboBox(parent), name, x, y, w, 21);
  for (const char* item : items) combo->addItem(U(item));
  return combo;
}

QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int w) {
  auto* edit = Place(new QLineEdit(parent), name, x, y, w, 21);
  // Qt's default of 32767 characters would cut a long value.
  edit->setMaxLength(std::numeric_limits<int>::max());
  return edit;
}

QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h) {
  return Place(new QPushButton(U(text), parent), name, x, y, w, h);
}

QGroupBox* Group(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h) {
  return Place(new QGroupBox(U(title), parent), name, x, y, w, h);
}

QLabel* Note(QWidget* parent, const char* text, int x, int y, int w, int h) {
  QLabel* label = Label(parent, text, x, y, w, h);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return label;
}

void SetTextColour(QWidget* widget, const QColor& colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  widget->setPalette(palette);
}

std::string TextOf(const QLineEdit* edit) { return MailTextOneLine(ksgui::QStringToAnsi(edit->text())); }

void SetText(QLineEdit* edit, const std::string& value) { edit->setText(ksgui::AnsiToQString(value)); }

std::unique_ptr<ksrtl::TStringList> LinesOf(const QPlainTextEdit* memo) {
  auto lines = std::make_unique<ksrtl::TStringList>();
  lines->SetText(ksgui::QStringToAnsi(memo->toPlainText()));
  return lines;
}

QString LinesText(IStringList* list) {
  TRef<IStringList> held(list);
  QStringList lines;
  for (int32_t i = 0; i < held->GetCount(); ++i) lines.push_back(ksgui::AnsiToQString(held->GetStrings(i)));
  return lines.join(QLatin1Char('\n'));
}

void SetLines(QPlainTextEdit* memo, IStringList* list) { memo->setPlainText(LinesText(list)); }
