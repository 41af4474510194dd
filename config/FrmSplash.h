// The splash window: one picture, borderless and centred, shown while the main window is built.
#pragma once

#include <QWidget>
#include <memory>

class TFormSplash : public QWidget {
 public:
  TFormSplash();
};

// Freed by the main window when it is first shown.
extern std::unique_ptr<TFormSplash> FormSplash;
