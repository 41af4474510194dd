#include "TextFit.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>

namespace {

std::string NameOf(const QWidget* w) {
  std::string name = w->objectName().toStdString();
  if (name.empty()) name = w->metaObject()->className();
  for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
    if (!p->objectName().isEmpty()) return p->objectName().toStdString() + "/" + name;
  return name;
}

void Lacks(std::vector<std::string>& out, const QWidget* w, const QString& text, const char* what, int need, int have) {
  if (need <= have) return;
  out.push_back(NameOf(w) + " \"" + text.toStdString() + "\": " + what + " needs " + std::to_string(need) +
                " px, has " + std::to_string(have));
}

bool IsTextWidget(const QWidget* w) {
  if (auto* l = qobject_cast<const QLabel*>(w)) return !l->text().isEmpty();
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return !b->text().isEmpty();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return !g->title().isEmpty();
  return false;
}

void Measure(std::vector<std::string>& out, QWidget* w) {
  const QFontMetrics fm = w->fontMetrics();
  if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty()) return;
    if (l->hasHeightForWidth()) {
      Lacks(out, l, l->text(), "height", l->heightForWidth(l->width()), l->height());
      Lacks(out, l, l->text(), "width", l->minimumSizeHint().width(), l->width());
    } else {
      Lacks(out, l, l->text(), "width", l->sizeHint().width(), l->width());
      Lacks(out, l, l->text(), "height", l->sizeHint().height(), l->height());
    }
  } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    auto* button = static_cast<QAbstractButton*>(w);
    Lacks(out, button, button->text(), "width", button->sizeHint().width(), button->width());
    Lacks(out, button, button->text(), "height", fm.height(), button->height());
  } else if (auto* p = qobject_cast<QPushButton*>(w)) {
    if (p->text().isEmpty()) return;
    QStyleOptionButton option;
    option.initFrom(p);
    option.text = p->text();
    const QRect contents = p->style()->subElementRect(QStyle::SE_PushButtonContents, &option, p);
    Lacks(out, p, p->text(), "width", fm.size(Qt::TextShowMnemonic, p->text()).width(), contents.width());
    Lacks(out, p, p->text(), "height", fm.height(), contents.height());
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return;
    QStyleOptionGroupBox option;
    option.initFrom(g);
    option.text = g->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
    Lacks(out, g, g->title(), "width", label.right() + 1, g->width());
  } else if (auto* c = qobject_cast<QComboBox*>(w)) {
    QStyleOptionComboBox option;
    option.initFrom(c);
    option.editable = c->isEditable();
    option.frame = c->hasFrame();
    const QRect field = c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
    for (int i = 0; i < c->count(); ++i)
      Lacks(out, c, c->itemText(i), "width", fm.horizontalAdvance(c->itemText(i)), field.width());
  } else if (auto* t = qobject_cast<QTabBar*>(w)) {
    for (int i = 0; i < t->count(); ++i) {
      const QRect tab = t->tabRect(i);
      Lacks(out, t, t->tabText(i), "width", fm.size(Qt::TextShowMnemonic, t->tabText(i)).width(), tab.width());
      Lacks(out, t, t->tabText(i), "room in the bar", tab.right() + 1, t->width());
    }
  }
}

}  // namespace

std::vector<std::string> UnfitTexts(QWidget* window) {
  std::vector<std::string> out;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (w != window && (w->isWindow() || !w->isVisibleTo(window))) continue;
    Measure(out, w);
    QWidget* parent = w->parentWidget();
    if (w == window || !parent) continue;
    // What a scroll area shows may be larger than its view.
    if (qobject_cast<QAbstractScrollArea*>(parent->parentWidget())) continue;
    if (!parent->rect().contains(w->geometry()))
      out.push_back(NameOf(w) + ": reaches past its parent " + NameOf(parent));
    if (!IsTextWidget(w)) continue;
    const QObjectList siblings = parent->children();
    for (qsizetype i = siblings.indexOf(w) + 1; i < siblings.size(); ++i) {
      auto* above = qobject_cast<QWidget*>(siblings[i]);
      if (above && !above->isWindow() && above->isVisibleTo(window) && above->geometry().intersects(w->geometry()))
        out.push_back(NameOf(w) + ": lies under " + NameOf(above));
    }
  }
  return out;
}
