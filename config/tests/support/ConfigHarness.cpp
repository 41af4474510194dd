#include "ConfigHarness.h"

#include <QAbstractButton>
#include <QApplication>
#include <cstdlib>

void TConfigHarness::SetUp() {
  Prompts = new ksgui::TScriptedPrompts;
  ksgui::SetPrompts(std::unique_ptr<ksgui::TPrompts>(Prompts));
}

void TConfigHarness::TearDown() {
  EndConfigProgram();
  ksgui::SetPrompts(nullptr);
}

bool TConfigHarness::Start(const std::string& folder) {
  TConfigStartOptions options;
  options.ProductFolder = folder.empty() ? Product.Dir() : folder;
  options.CheckInstance = false;
  if (!StartConfigProgram(options, FExitCode)) return false;
  FormMain->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(FormMain.get()));
  return true;
}

void TConfigHarness::Key(Qt::Key key, Qt::KeyboardModifiers modifiers, const QString& text) {
  // A person's key comes after the events already queued (a closed dialog hands the focus back by them).
  QCoreApplication::processEvents();
  QWidget* target = QApplication::focusWidget();
  // QTest spells out only ASCII keys itself; others come with their text.
  if (text.isEmpty())
    QTest::keyClick(target ? target : FormMain.get(), key, modifiers);
  else
    QTest::sendKeyEvent(QTest::Click, target ? target : FormMain.get(), key, text, modifiers);
  // A mnemonic clicks its button a moment later (the button is shown pressed until then).
  const bool settled = QTest::qWaitFor(
      [] {
        for (const QWidget* window : QApplication::topLevelWidgets())
          for (const QAbstractButton* button : window->findChildren<QAbstractButton*>())
            if (button->isDown()) return false;
        return true;
      },
      2000);
  EXPECT_TRUE(settled);
}

void TConfigLanguageHarness::SetUp() {
  TConfigHarness::SetUp();
  if (English())
    setenv("LANGUAGE", "en", 1);
  else
    unsetenv("LANGUAGE");
}

std::string LanguageName(const ::testing::TestParamInfo<bool>& info) { return info.param ? "English" : "German"; }

std::string IniValue(const std::string& ini, const std::string& key) {
  const size_t at = ini.find("\r\n" + key + "=");
  if (at == std::string::npos) return "<none>";
  const size_t value = at + 3 + key.size();
  return ini.substr(value, ini.find("\r\n", value) - value);
}

std::string IniValue(const std::string& ini, const std::string& section, const std::string& key) {
  const size_t start = ini.find("[" + section + "]\r\n");
  if (start == std::string::npos) return "<none>";
  const size_t end = ini.find("\r\n[", start + 1);
  return IniValue(ini.substr(start, end == std::string::npos ? std::string::npos : end - start), key);
}
