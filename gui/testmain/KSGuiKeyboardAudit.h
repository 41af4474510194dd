// How the keyboard reaches a window's controls: the mnemonics it shows, the controls none reaches, and a
// person's Alt+letter.
#pragma once

#include <QKeySequence>
#include <QString>
#include <string>
#include <vector>

class QWidget;

namespace ksguitest {

// One way a mnemonic reaches a control: by the control's own text, by a label whose buddy it is, or by a
// check box or radio button that leads on to the control it enables.
struct TMnemonic {
  QKeySequence Key;
  QWidget* Target = nullptr;
  QWidget* Carrier = nullptr;
  QString Text;  // the carrier's text
};

// The mnemonics of window's controls as it stands: carriers and targets visible and enabled.
std::vector<TMnemonic> VisibleMnemonics(QWidget* window);

// One line for each visible, enabled edit, spin box or button below window that no mnemonic reaches, and
// for each key that two different texts carry (one caption repeated on several rows shares its key).
// Controls inside an object marked ksNoTranslate (data, such as a plug-in's page) are left out.
std::vector<std::string> KeyboardGaps(QWidget* window);

// Presses the mnemonic's key where the focus is, up to presses times, until its target has the focus.
bool MnemonicFocuses(const TMnemonic& mnemonic, int presses);

}  // namespace ksguitest
