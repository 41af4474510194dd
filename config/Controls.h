// Controls placed as the forms lay them out: a fixed position and size in the form's own pixels, an object
// name where the program refers to the control, texts given as the UTF-8 message identifiers.
#pragma once

#include <QColor>
#include <QLabel>
#include <QString>
#include <initializer_list>
#include <memory>
#include <string>

#include "KSIntf.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QPainter;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QWidget;
namespace ksrtl {
class TStringList;
}

// A message identifier (UTF-8 source text) as a QString.
inline QString U(const char* text) { return QString::fromUtf8(text); }

template <class T>
T* Place(T* control, const char* name, int x, int y, int w, int h) {
  control->setObjectName(QString::fromLatin1(name));
  control->setGeometry(x, y, w, h);
  return control;
}

QLabel* Label(QWidget* parent, const char* text, int x, int y, int w, int h = 16);
QCheckBox* Check(QWidget* parent, const char* name, const char* text, int x, int y, int w);
QComboBox* List(QWidget* parent, const char* name, std::initializer_list<const char*> items, int x, int y, int w);
// An edit without a length limit: a stored value comes back whole, however long it is.
QLineEdit* Edit(QWidget* parent, const char* name, int x, int y, int w);
QPushButton* Button(QWidget* parent, const char* name, const char* text, int x, int y, int w, int h = 23);
QGroupBox* Group(QWidget* parent, const char* name, const char* title, int x, int y, int w, int h);
// A label that wraps its words, aligned to its top left corner.
QLabel* Note(QWidget* parent, const char* text, int x, int y, int w, int h);
// A label whose lines show in two columns where they hold a tab: the text before the tab, and after it
// the rest, wrapped at the label's width; a line without a tab spans both. The text stays one text, so
// it is translated as one.
class TColumnsLabel : public QLabel {
 public:
  TColumnsLabel(const QString& text, QWidget* parent);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The height the text takes at width; drawn too when a painter is given.
  int Lay(int width, QPainter* painter) const;
  int ColumnWidth() const;
};
QLabel* Columns(QWidget* parent, const char* text, int x, int y, int w, int h);

// The widget's text drawn in the colour.
void SetTextColour(QWidget* widget, const QColor& colour);

// Values cross as Windows-1252 bytes. An edit's value is one line: a line break that a paste or a default
// brought in becomes a blank, so no value adds lines to the file it is stored in.
std::string TextOf(const QLineEdit* edit);
void SetText(QLineEdit* edit, const std::string& value);
// A memo's lines (a break at the very end adds no line), and the list's strings as a memo's lines. The
// list is an interface result: its reference is taken over.
std::unique_ptr<ksrtl::TStringList> LinesOf(const QPlainTextEdit* memo);
QString LinesText(IStringList* list);
