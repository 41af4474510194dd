/*
 * Catches any exception that reaches Qt's event delivery and shows it as a translated error box.
 * The message domain lives as a property of the application object, so ShowCurrentException reads
 * it with no further shared state.
 */
#include "KSGuiApplication.h"

#include <exception>

#include "KSGuiPrompts.h"
#include "KSGuiText.h"
#include "KSGuiTranslate.h"

namespace ksgui {

namespace {

const char* const MessageDomainProperty = "ksMessageDomain";

}  // namespace

TGuiApplication::TGuiApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TGuiApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ShowCurrentException();
    // The event counts as not handled, and the loop goes on with the next one.
    return false;
  }
}

void SetMessageDomain(const std::string& domain) {
  if (QCoreApplication* app = QCoreApplication::instance())
    app->setProperty(MessageDomainProperty, QString::fromStdString(domain));
}

void ShowCurrentException(QWidget* parent) {
  const QCoreApplication* app = QCoreApplication::instance();
  const std::string domain = app ? app->property(MessageDomainProperty).toString().toStdString() : std::string();
  const TTranslate translate = [&domain](const std::string& msgid) {
    return Translate(domain, MessageToQString(msgid)).toStdString();
  };
  QString text;
  try {
    // Rethrows the exception being handled so the clauses below can tell its type; with none
    // active, this call would end the program.
    throw;
  } catch (const std::exception& e) {
    text = MessageToQString(TranslateMessage(e.what(), translate));
  } catch (...) {
    text = MessageToQString(translate(UnknownErrorText));
  }
  if (!parent) parent = QApplication::activeWindow();
  try {
    Prompts().ShowError(parent, text);
  } catch (...) {
    // Nothing may leave the event loop's guard.
  }
}

}  // namespace ksgui
