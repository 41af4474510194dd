// Change events that fire on the user's edits only, as the windows' handlers expect: a value that the
// program sets itself (loading the settings, a rule selecting an item) never runs them.
#pragma once

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QShortcutEvent>
#include <functional>
#include <vector>

#include "KSGuiApplication.h"

namespace ksgui {

// A drop-down list's choice by mouse or keyboard (never a programmatic current index).
inline void OnUserChange(QComboBox* combo, std::function<void()> handler) {
  QObject::connect(combo, &QComboBox::activated, combo, Guarded([handler = std::move(handler)](int) { handler(); }));
}

// Text typed or pasted into an edit (never setText).
inline void OnUserEdit(QLineEdit* edit, std::function<void()> handler) {
  QObject::connect(edit, &QLineEdit::textEdited, edit,
                   Guarded([handler = std::move(handler)](const QString&) { handler(); }));
}

// A click or key press on a check box or button (never setChecked). Every handler here is Guarded.
inline void OnUserClick(QAbstractButton* button, std::function<void()> handler) {
  QObject::connect(button, &QAbstractButton::clicked, button,
                   Guarded([handler = std::move(handler)](bool) { handler(); }));
}

// A handler of one object's events (a key, a mouse press) that runs before the object's own handling;
// true when it handled the event, which then goes no further. An exception ends it and is shown.
class TEventHandler : public QObject {
 public:
  TEventHandler(QObject* target, std::function<bool(QEvent* event)> handler)
      : QObject(target), FHandler(std::move(handler)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    try {
      return FHandler(event);
    } catch (...) {
      ShowCurrentException();
      return true;
    }
  }

 private:
  std::function<bool(QEvent* event)> FHandler;
};

// The event handlers of one window, as its member: they go with the window's own part, so Qt's part,
// which closes a shown window and sends its children their last events (focus, hide), never runs them
// on a window that is half gone. Declare it before the members its handlers use.
class TEventHandlers {
 public:
  TEventHandlers() = default;
  TEventHandlers(const TEventHandlers&) = delete;
  TEventHandlers& operator=(const TEventHandlers&) = delete;
  ~TEventHandlers() {
    for (const QPointer<TEventHandler>& handler : FHandlers) delete handler.data();
  }

  void On(QObject* target, std::function<bool(QEvent* event)> handler) {
    FHandlers.emplace_back(new TEventHandler(target, std::move(handler)));
  }

 private:
  std::vector<QPointer<TEventHandler>> FHandlers;
};

// For controls whose Qt signal does not tell the user's change from the program's: changes made inside
// a Programmatic() scope do not reach the handlers connected through Connect.
class TUserChanges {
 public:
  class TScope {
   public:
    explicit TScope(int& depth) : FDepth(depth) { ++FDepth; }
    ~TScope() { --FDepth; }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    int& FDepth;
  };

  [[nodiscard]] TScope Programmatic() { return TScope(FDepth); }
  bool InProgrammatic() const { return FDepth > 0; }

  template <class TSender, class TSignal>
  void Connect(TSender* sender, TSignal signal, std::function<void()> handler) {
    QObject::connect(sender, signal, sender, Guarded([this, handler = std::move(handler)](auto&&...) {
                       if (FDepth == 0) handler();
                     }));
  }

 private:
  int FDepth = 0;
};

// Set on a check box or radio button whose mnemonic leads on to the control it enables (the target).
inline constexpr const char* MnemonicLeadsToProperty = "ksMnemonicLeadsTo";

// A check box or radio button that enables target, and has no label of its own for it: when its mnemonic
// turns it on, the focus moves on to target, so the mnemonic reaches target too. A click keeps the focus.
class TMnemonicLead : public QObject {
 public:
  TMnemonicLead(QAbstractButton* button, QWidget* target) : QObject(button), FTarget(target) {
    button->setProperty(MnemonicLeadsToProperty, QVariant::fromValue<QObject*>(target));
    button->installEventFilter(this);
    // Queued: the click's own handlers enable target first.
    QObject::connect(
        button, &QAbstractButton::clicked, this,
        [this, button] {
          if (!FByMnemonic) return;
          FByMnemonic = false;
          if (button->isChecked() && FTarget && FTarget->isEnabled()) FTarget->setFocus(Qt::ShortcutFocusReason);
        },
        Qt::QueuedConnection);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Shortcut)
      FByMnemonic = !static_cast<QShortcutEvent*>(event)->isAmbiguous();
    else if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress)
      FByMnemonic = false;
    return false;
  }

 private:
  QPointer<QWidget> FTarget;
  bool FByMnemonic = false;
};

inline void LeadMnemonicTo(QAbstractButton* button, QWidget* target) { new TMnemonicLead(button, target); }

}  // namespace ksgui
