// Actions as the windows expect them: an update handler decides whether an action is enabled, run when
// the program is idle, and run once more right before the action executes, so a key or click that
// arrives before the next idle moment never executes a disabled action.
#pragma once

#include <QAction>
#include <QTimer>
#include <functional>
#include <vector>

class QAbstractButton;

namespace ksgui {

class TAction : public QAction {
 public:
  using THandler = std::function<void(TAction& action)>;

  explicit TAction(QObject* parent, const QString& text = QString());

  // The update handler sets Enabled (and whatever else it decides); without one the action keeps its state.
  void SetOnUpdate(THandler handler) { FOnUpdate = std::move(handler); }
  void SetOnExecute(THandler handler) { FOnExecute = std::move(handler); }

  void Update();
  // Runs the update handler, then the execute handler when the action is still enabled; whether it ran.
  bool Execute();

 private:
  THandler FOnUpdate;
  THandler FOnExecute;
};

// Owns a window's actions and runs their update handlers when the program is idle: a zero-time timer,
// armed again after every input or focus event anywhere in the program.
class TActionList : public QObject {
 public:
  explicit TActionList(QObject* parent);
  ~TActionList() override;

  TAction* Add(const QString& text = QString());
  const std::vector<TAction*>& Actions() const { return FActions; }
  // Runs every update handler now (also what the idle moment does).
  void UpdateAll();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<TAction*> FActions;
  QTimer FIdle;
};

// The button shows the action's text, hint and enabled state, and a click executes the action.
void BindButton(QAbstractButton* button, TAction* action);

}  // namespace ksgui
