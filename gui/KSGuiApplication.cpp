#include "KSGuiApplication.h"

#include <exception>

#include "KSGuiPrompts.h"
#include "KSGuiText.h"

namespace ksgui {

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    return false;
  }
}

void ShowCurrentException(QWidget* parent) {
  QString text;
  try {
    throw;
  } catch (const std::exception& e) {
    text = MessageToQString(e.what());
  } catch (...) {
    text = QStringLiteral("Unknown error");
  }
  if (!parent) parent = QApplication::activeWindow();
  try {
    Prompts().ShowError(parent, text);
  } catch (...) {
    // Nothing may leave the event loop's guard.
  }
}

}  // namespace ksgui
