#include "KSGuiActions.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QToolButton>

#include "KSGuiApplication.h"
#include "KSGuiTranslate.h"

namespace ksgui {

TAction::TAction(QObject* parent, const QString& text) : QAction(text, parent) {
  // Qt triggers only enabled actions (shortcuts, menus); the update rule runs first all the same.
  connect(this, &QAction::triggered, this, Guarded([this](bool) { Execute(); }));
}

void TAction::Update() {
  if (FOnUpdate) FOnUpdate(*this);
}

bool TAction::Execute() {
  Update();
  if (!isEnabled()) return false;
  if (FOnExecute) FOnExecute(*this);
  return true;
}

TActionList::TActionList(QObject* parent) : QObject(parent) {
  FIdle.setSingleShot(true);
  FIdle.setInterval(0);
  connect(&FIdle, &QTimer::timeout, this, &TActionList::UpdateAll);
  if (qApp) qApp->installEventFilter(this);
  FIdle.start();
}

TActionList::~TActionList() {
  if (qApp) qApp->removeEventFilter(this);
}

TAction* TActionList::Add(const QString& text) {
  auto* action = new TAction(this, text);
  FActions.push_back(action);
  FIdle.start();
  return action;
}

void TActionList::UpdateAll() {
  for (TAction* action : FActions) action->Update();
}

bool TActionList::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
    case QEvent::Shortcut:
    case QEvent::WindowActivate:
    case QEvent::Show:
      if (!FIdle.isActive()) FIdle.start();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void BindButton(QAbstractButton* button, TAction* action) {
  button->setProperty(MirrorsActionProperty, true);
  auto sync = [button, action] {
    button->setText(action->text());
    // QAction answers its text as its hint when it has none of its own; a button that shows only its
    // picture keeps that as its hint (its text still carries the mnemonic).
    QString hint = action->toolTip();
    const auto* tool = qobject_cast<QToolButton*>(button);
    const bool textShown = !tool || tool->toolButtonStyle() != Qt::ToolButtonIconOnly;
    if (textShown && hint == QString(action->text()).remove(QLatin1Char('&'))) hint.clear();
    // Its key is not underlined anywhere, so the hint names it.
    if (!textShown && !button->shortcut().isEmpty())
      hint += QStringLiteral(" (") + button->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')');
    button->setToolTip(hint);
    button->setEnabled(action->isEnabled());
    if (!action->icon().isNull()) button->setIcon(action->icon());
  };
  sync();
  QObject::connect(action, &QAction::changed, button, sync);
  QObject::connect(button, &QAbstractButton::clicked, action, Guarded([action](bool) { action->Execute(); }));
}

}  // namespace ksgui
