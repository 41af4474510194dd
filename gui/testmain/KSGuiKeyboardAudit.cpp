/*
 * Test helpers that check a window can be driven from the keyboard. VisibleMnemonics collects, for
 * each label and button, the Alt key its text carries and the widget that key should reach.
 * KeyboardGaps builds on that list to report focusable edits, spin boxes and buttons that no
 * mnemonic reaches, and keys carried by two different texts. MnemonicFocuses presses a key as a
 * user would and checks where the focus lands. All three look at the window as it stands at the
 * call, so hidden or disabled controls count as neither carriers nor targets.
 */
#include "KSGuiKeyboardAudit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <map>
#include <set>

#include "KSGuiEvents.h"
#include "KSGuiTranslate.h"

namespace ksguitest {

namespace {

bool Shown(const QWidget* widget) { return widget->isVisible() && widget->isEnabled(); }

// Inside data (a plug-in's page), or a part of another control (a spin box's edit, a tab bar's arrows).
bool LeftOut(const QWidget* widget) {
  // Only the direct parent is tested for being a spin box, combo box or tab bar.
  const QWidget* parent = widget->parentWidget();
  if (qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent) ||
      qobject_cast<const QTabBar*>(parent))
    return true;
  // The walk starts at the parent, so a widget that is itself marked NoTranslate is not left out;
  // only its descendants are.
  for (; parent; parent = parent->parentWidget())
    if (parent->property(ksgui::NoTranslateProperty).toBool()) return true;
  return false;
}

bool NeedsMnemonic(const QWidget* widget) {
  return (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget) ||
          qobject_cast<const QAbstractSpinBox*>(widget) || qobject_cast<const QAbstractButton*>(widget)) &&
         widget->focusPolicy() != Qt::NoFocus && Shown(widget) && !LeftOut(widget);
}

std::string Name(const QWidget* widget) {
  const QString name = widget->objectName();
  return (name.isEmpty() ? QString::fromLatin1(widget->metaObject()->className()) : name).toStdString();
}

}  // namespace

std::vector<TMnemonic> VisibleMnemonics(QWidget* window) {
  std::vector<TMnemonic> found;
  auto add = [&found](QWidget* carrier, QWidget* target, const QString& text) {
    // "&Add" gives Alt+A. A text with no '&', or only "&&", gives an empty sequence and is
    // skipped.
    const QKeySequence key = QKeySequence::mnemonic(text);
    if (!key.isEmpty() && target && Shown(carrier) && Shown(target)) found.push_back({key, target, carrier, text});
  };
  for (QWidget* widget : window->findChildren<QWidget*>()) {
    if (auto* label = qobject_cast<QLabel*>(widget)) add(label, label->buddy(), label->text());
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      add(button, button, button->text());
      // A button whose property names another widget adds a second record with the same key and
      // text, so that widget also counts as reached.
      if (auto* target = qobject_cast<QWidget*>(button->property(ksgui::MnemonicLeadsToProperty).value<QObject*>()))
        add(button, target, button->text());
    }
  }
  return found;
}

std::vector<std::string> KeyboardGaps(QWidget* window) {
  const std::vector<TMnemonic> mnemonics = VisibleMnemonics(window);
  std::set<const QWidget*> reached;
  // Each key maps to a set of texts, so one caption repeated on several rows counts once. "&Add"
  // and "&Apply" together give "Alt+A is carried by &Add and &Apply".
  std::map<QKeySequence, std::set<QString>> texts;
  for (const TMnemonic& mnemonic : mnemonics) {
    reached.insert(mnemonic.Target);
    texts[mnemonic.Key].insert(mnemonic.Text);
  }
  std::vector<std::string> gaps;
  for (const QWidget* widget : window->findChildren<QWidget*>())
    if (NeedsMnemonic(widget) && !reached.count(widget)) gaps.push_back(Name(widget) + ": no mnemonic reaches it");
  for (const auto& [key, carriers] : texts)
    if (carriers.size() > 1)
      gaps.push_back(key.toString().toStdString() + " is carried by " +
                     QStringList(carriers.begin(), carriers.end()).join(QStringLiteral(" and ")).toStdString());
  return gaps;
}

bool MnemonicFocuses(const TMnemonic& mnemonic, int presses) {
  // Only the first combination of the sequence is pressed.
  const auto combination = mnemonic.Key[0];
  // Qt key codes for letters equal their upper-case character, so Alt+A sends the text "a".
  const QString text = QString(QChar(combination.key())).toLower();
  // Repeated presses let one key cycle through several carriers until the target has the focus.
  for (int i = 0; i < presses && !mnemonic.Target->hasFocus(); ++i) {
    QCoreApplication::processEvents();
    QWidget* focus = QApplication::focusWidget();
    QTest::sendKeyEvent(QTest::Click, focus ? focus : mnemonic.Carrier->window(), combination.key(), text,
                        combination.keyboardModifiers());
    // A button clicked by its mnemonic is shown pressed a moment first; what it leads to comes after.
    const bool released = QTest::qWaitFor([&mnemonic] {
      const auto* button = qobject_cast<QAbstractButton*>(mnemonic.Carrier);
      return !button || !button->isDown();
    });
    // qWaitFor gives up after its default timeout, and a button that still looks pressed then
    // fails the check.
    if (!released) return false;
    QCoreApplication::processEvents();
  }
  return mnemonic.Target->hasFocus();
}

}  // namespace ksguitest
