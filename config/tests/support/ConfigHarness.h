// The configuration program started as main() starts it, in a scratch copy of the product folder, with
// scripted prompts; the program's end runs when the case ends.
#pragma once

#include <gtest/gtest.h>

#include <QTest>
#include <memory>
#include <string>

#include "KSGuiPrompts.h"
#include "KSProductFolder.h"
#include "Main.h"
#include "VarnoKestraneConfig.h"

class TConfigHarness : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Starts the program in the product folder (or in folder when given); false when it ended at once.
  bool Start(const std::string& folder = std::string());
  // A key sent where the window's focus is (QTest passes it through the shortcut map first); returns
  // once a button it pressed has clicked.
  void Key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = QString());
  TFormMain& Window() { return *FormMain; }
  int StartExitCode() const { return FExitCode; }

  TProductFolder Product;
  ksgui::TScriptedPrompts* Prompts = nullptr;

 private:
  int FExitCode = 0;
};

// The harness in the window's language, the case's parameter: German (the message identifiers) when false,
// English (the catalogue) when true.
class TConfigLanguageHarness : public TConfigHarness, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override;
  bool English() const { return GetParam(); }
};
// The cases' names: "German" and "English".
std::string LanguageName(const ::testing::TestParamInfo<bool>& info);

// The value of key as a saved configuration file holds it: the first one in the file, or in [section];
// "<none>" when absent.
std::string IniValue(const std::string& ini, const std::string& key);
std::string IniValue(const std::string& ini, const std::string& section, const std::string& key);
