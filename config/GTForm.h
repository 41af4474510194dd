// The base of the program's translated windows: a form translates its texts with the program's
// translated-forms domain once its controls exist, and again on Retranslate.
#pragma once

#include <string>

#include "KSGuiTranslate.h"

// The translated-forms domain: empty until the program's start sets it to "VarnoKestraneConfig".
extern std::string GTFormTextDomain;

// Set to true on a label that takes the size of its text, also once translated (a wrapping label keeps
// its width).
inline constexpr const char* AutoSizeProperty = "ksAutoSize";
// Every such label below root takes the size of its text.
void FitAutoSizedLabels(QObject* root);

// TBase is QWidget for a window, QDialog for a dialog.
template <class TBase>
class TGTForm : public TBase {
 public:
  using TBase::TBase;
  virtual void Retranslate() {
    ksgui::TranslateObjectTree(this, GTFormTextDomain);
    FitAutoSizedLabels(this);
  }

 protected:
  // Qt builds a form's controls after its base constructor has run, so the derived constructor calls
  // this once its last control exists (before anything is loaded into them).
  void TranslateComponents() { Retranslate(); }
};
