#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

#include "KSGuiActions.h"

namespace {

// A window with an edit and a button on an action that is enabled while the edit holds text.
struct TWindow {
  QWidget Window;
  QLineEdit* Edit = new QLineEdit(&Window);
  QPushButton* Button = new QPushButton(&Window);
  ksgui::TActionList Actions{&Window};
  ksgui::TAction* Add = Actions.Add(QStringLiteral("&Add"));
  int Updates = 0;
  int Executed = 0;

  TWindow() {
    auto* layout = new QVBoxLayout(&Window);
    layout->addWidget(Edit);
    layout->addWidget(Button);
    Add->SetOnUpdate([this](ksgui::TAction& a) {
      ++Updates;
      a.setEnabled(!Edit->text().isEmpty());
    });
    Add->SetOnExecute([this](ksgui::TAction&) { ++Executed; });
    ksgui::BindButton(Button, Add);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
};

TEST(KSGuiActions, UpdateRunsWhenIdleAfterInput) {
  TWindow w;
  QTRY_COMPARE_WITH_TIMEOUT(w.Button->isEnabled(), false, 2000);
  QTest::keyClicks(w.Edit, QStringLiteral("x"));
  QTRY_COMPARE_WITH_TIMEOUT(w.Button->isEnabled(), true, 2000);
  EXPECT_EQ(w.Button->text(), QStringLiteral("&Add"));
  QTest::mouseClick(w.Button, Qt::LeftButton);
  EXPECT_EQ(w.Executed, 1);
}

TEST(KSGuiActions, ExecuteRerunsTheUpdateFirst) {
  TWindow w;
  w.Add->setEnabled(true);  // stale: the edit is empty
  EXPECT_FALSE(w.Add->Execute());
  EXPECT_EQ(w.Executed, 0);
  EXPECT_FALSE(w.Add->isEnabled());
  w.Edit->setText(QStringLiteral("y"));  // no input event: the idle update has not run yet
  EXPECT_FALSE(w.Add->isEnabled());
  EXPECT_TRUE(w.Add->Execute());
  EXPECT_EQ(w.Executed, 1);
}

TEST(KSGuiActions, ButtonClickGoesThroughTheRule) {
  TWindow w;
  w.Edit->setText(QStringLiteral("z"));
  w.Actions.UpdateAll();
  ASSERT_TRUE(w.Button->isEnabled());
  w.Edit->setText(QString());  // the button still looks enabled until the next idle moment
  w.Button->click();
  EXPECT_EQ(w.Executed, 0);
  EXPECT_FALSE(w.Button->isEnabled());
}

// A button with its text shows no hint that only repeats it; one that shows only its picture has the text
// as its hint, with the key of its mnemonic, which nothing underlines there.
TEST(KSGuiActions, AButtonWithOnlyAPictureNamesItsKeyInTheHint) {
  TWindow w;
  auto* picture = new QToolButton(&w.Window);
  picture->setToolButtonStyle(Qt::ToolButtonIconOnly);
  ksgui::BindButton(picture, w.Add);
  EXPECT_EQ(w.Button->toolTip(), QString());
  EXPECT_EQ(picture->toolTip(), QStringLiteral("Add (Alt+A)"));
  EXPECT_EQ(picture->shortcut(), QKeySequence(QStringLiteral("Alt+A")));
  w.Add->setText(QStringLiteral("&Up"));
  w.Add->setToolTip(QStringLiteral("Up / start earlier"));
  EXPECT_EQ(w.Button->toolTip(), QStringLiteral("Up / start earlier"));
  EXPECT_EQ(picture->toolTip(), QStringLiteral("Up / start earlier (Alt+U)"));
}

}  // namespace
