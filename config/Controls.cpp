/*
 * Builds the Qt controls of fixed-layout forms: each helper creates a widget under its parent,
 * turns the UTF-8 identifier into a QString, and sets the object name and geometry through Place.
 * TColumnsLabel splits its text per line at the first tab. Its height-for-width, size hints and
 * painting all go through one layout pass, Lay, so measured and drawn heights agree. The last
 * helpers move values between widgets and byte strings or string lists through the ksgui Ansi
 * conversions.
 */
#include "Controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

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

namespace {

// Pixels between the widest first part and the start of the second column.
constexpr int ColumnGap = 8;

// The text's lines, each split at its first tab (no second part: the line spans both columns).
std::vector<std::pair<QString, std::optional<QString>>> ColumnLines(const QString& text) {
  std::vector<std::pair<QString, std::optional<QString>>> lines;
  // Only the first tab splits, so "a\tb\tc" gives "a" and "b\tc"; an empty text still yields one
  // empty line without a second part.
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    const qsizetype tab = line.indexOf(QLatin1Char('\t'));
    if (tab < 0)
      lines.emplace_back(line, std::nullopt);
    else
      lines.emplace_back(line.left(tab), line.mid(tab + 1));
  }
  return lines;
}

// The narrowest width a wrapped part can take, found by splitting at blanks; a text without words
// gives 0.
int WidestWord(const QFontMetrics& metrics, const QString& text) {
  int widest = 0;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    widest = std::max(widest, metrics.horizontalAdvance(word));
  return widest;
}

}  // namespace

TColumnsLabel::TColumnsLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// Only lines that hold a tab count, so a text without tabs gives a column of just ColumnGap.
int TColumnsLabel::ColumnWidth() const {
  int widest = 0;
  for (const auto& [first, rest] : ColumnLines(text()))
    if (rest) widest = std::max(widest, fontMetrics().horizontalAdvance(first));
  return widest + ColumnGap;
}

int TColumnsLabel::Lay(int width, QPainter* painter) const {
  const QFontMetrics metrics = fontMetrics();
  const int column = ColumnWidth();
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  // The rectangle must be tall enough that boundingRect reports the full wrapped height; only the
  // width may constrain it.
  constexpr int unlimited = 1 << 20;
  int y = 0;
  for (const auto& [first, rest] : ColumnLines(text())) {
    const QRect whole(0, y, width, unlimited);
    // Clamped to 1 so the rectangle stays valid when the label is narrower than the first column.
    const QRect second(column, y, std::max(width - column, 1), unlimited);
    const QString& wrapped = rest ? *rest : first;
    const QRect area = rest ? second : whole;
    // An empty line still takes one line height, so blank lines keep their spacing.
    const int height = std::max(metrics.height(), metrics.boundingRect(area, flags, wrapped).height());
    if (painter) {
      if (rest) painter->drawText(QRect(0, y, column, height), flags, first);
      painter->drawText(QRect(area.x(), y, area.width(), height), flags, wrapped);
    }
    // Lines stack at their measured heights, and the running sum is the total height returned.
    y += height;
  }
  return y;
}

// The same pass as painting, minus the drawing, so the reported height matches what paintEvent
// draws.
int TColumnsLabel::heightForWidth(int width) const { return Lay(width, nullptr); }

QSize TColumnsLabel::sizeHint() const {
  int width = 0;
  const int column = ColumnWidth();
  for (const auto& [first, rest] : ColumnLines(text()))
    width = std::max(width,
                     rest ? column + fontMetrics().horizontalAdvance(*rest) : fontMetrics().horizontalAdvance(first));
  // Nothing wraps at this width: a line "Name\tvalue" with a column of 60 and a value 120 wide
  // asks for 180.
  return {width, heightForWidth(width)};
}

QSize TColumnsLabel::minimumSizeHint() const {
  int width = 0;
  const int column = ColumnWidth();
  for (const auto& [first, rest] : ColumnLines(text()))
    width = std::max(width, rest ? column + WidestWord(fontMetrics(), *rest) : WidestWord(fontMetrics(), first));
  // Each part may wrap down to its longest word; the height is taken at the label's current width,
  // not at the minimum.
  return {width, heightForWidth(this->width())};
}

void TColumnsLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Uses the disabled palette group when the label is disabled, as a plain QLabel would.
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
  painter.setFont(font());
  Lay(width(), &painter);
}

QLabel* Columns(QWidget* parent, const char* text, int x, int y, int w, int h) {
  auto* label = new TColumnsLabel(U(text), parent);
  label->setGeometry(x, y, w, h);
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
  // The reference is taken over, so the list is released when held goes out of scope.
  TRef<IStringList> held(list);
  QStringList lines;
  for (int32_t i = 0; i < held->GetCount(); ++i) lines.push_back(ksgui::AnsiToQString(held->GetStrings(i)));
  return lines.join(QLatin1Char('\n'));
}
