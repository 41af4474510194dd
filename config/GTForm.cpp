#include "GTForm.h"

#include <QLabel>

std::string GTFormTextDomain;

void FitAutoSizedLabels(QObject* root) {
  for (QLabel* label : root->findChildren<QLabel*>())
    if (!label->property(AutoSizeProperty).toBool())
      continue;
    else if (label->hasHeightForWidth())  // a wrapping label keeps its width and takes the height it needs
      label->resize(label->width(), label->heightForWidth(label->width()));
    else
      label->adjustSize();
}
