/*
 * Tests that the application object turns an exception from an event handler, or from a slot
 * wrapped by Guarded, into one error prompt and lets the program carry on. The fixture installs
 * TScriptedPrompts for each test, so prompts are recorded in Shown instead of being displayed, and
 * removes it again in TearDown.
 */
#include <gtest/gtest.h>

#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <stdexcept>

#include "KSGuiApplication.h"
#include "KSGuiPrompts.h"

namespace {

class TApplicationTest : public ::testing::Test {
 protected:
  // SetPrompts takes ownership; Prompts stays usable until TearDown replaces it.
  void SetUp() override { ksgui::SetPrompts(std::unique_ptr<ksgui::TPrompts>(Prompts)); }
  void TearDown() override { ksgui::SetPrompts(nullptr); }
  ksgui::TScriptedPrompts* Prompts = new ksgui::TScriptedPrompts;
};

// An object whose event handler fails, as a form's handler may.
class TFailing : public QObject {
 public:
  int Handled = 0;
  bool event(QEvent* e) override {
    if (e->type() != QEvent::User) return QObject::event(e);
    ++Handled;
    // The byte \xe4 is not valid UTF-8, so the prompt reads the message as Windows-1252 and shows
    // U+00E4, as the expectation below checks.
    throw std::runtime_error("Datei \xe4 kann nicht geschrieben werden");
  }
};

TEST_F(TApplicationTest, NotifyStopsAnExceptionAndShowsIt) {
  TFailing failing;
  QEvent event(QEvent::User);
  // sendEvent reports the failed event as not handled.
  EXPECT_FALSE(QCoreApplication::sendEvent(&failing, &event));
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Error);
  EXPECT_EQ(Prompts->Shown[0].Text, QString::fromUtf16(u"Datei \u00e4 kann nicht geschrieben werden"));
  // A second failure goes through the handler again and adds a second prompt, so nothing stays
  // disabled after the first one.
  QCoreApplication::sendEvent(&failing, &event);
  EXPECT_EQ(failing.Handled, 2);
  EXPECT_EQ(Prompts->Shown.size(), 2u);
}

TEST_F(TApplicationTest, GuardedHandlerEndsAtTheErrorAndTheLoopGoesOn) {
  QPushButton button(QStringLiteral("Go"));
  int before = 0, after = 0;
  QObject::connect(&button, &QPushButton::clicked, ksgui::Guarded([&](bool) {
    ++before;
    if (before == 1) throw std::runtime_error("first click fails");
    ++after;
  }));
  button.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
  QTest::mouseClick(&button, Qt::LeftButton);
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Text, QStringLiteral("first click fails"));
  EXPECT_EQ(after, 0);
  // The second click runs the handler to its end, and the prompt count stays at 1.
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(Prompts->Shown.size(), 1u);
}

}  // namespace
