// The application object of both programs: an exception raised in an event handler never crosses Qt's
// event loop; it ends that handler, and its message is shown in an error box.
#pragma once

#include <QApplication>
#include <string>
#include <utility>

namespace ksgui {

class TGuiApplication : public QApplication {
 public:
  TGuiApplication(int& argc, char** argv);
  bool notify(QObject* receiver, QEvent* event) override;
};

// The text domain whose catalogue the error boxes speak: the program's.
void SetMessageDomain(const std::string& domain);

// Shows the exception being handled (call it inside a catch block) through the prompts' error box, its
// message in the language of the message domain's catalogue.
void ShowCurrentException(QWidget* parent = nullptr);

// A handler for a Qt signal: an exception ends it and is shown, and never unwinds through Qt's own
// frames (notify above is the last guard for code connected without it).
template <class F>
auto Guarded(F handler) {
  return [handler = std::move(handler)](auto&&... args) {
    try {
      handler(std::forward<decltype(args)>(args)...);
    } catch (...) {
      ShowCurrentException();
    }
  };
}

}  // namespace ksgui
