// Every text of every window shows whole in both languages, at the fonts the program uses: the main
// window's tabs, a plug-in's option page, the two dialogs and the about box.
#include <gtest/gtest.h>

#include <QDialog>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>

#include "ConfigHarness.h"
#include "FrmAbout.h"
#include "TextFit.h"

namespace {

class TLayoutTest : public TConfigHarness {
 protected:
  std::vector<std::string> Problems() {
    std::vector<std::string> problems;
    auto add = [&problems](const std::string& where, QWidget* window) {
      for (const std::string& p : UnfitTexts(window)) problems.push_back(where + ": " + p);
    };
    QTabWidget* tabs = Window().PageControlAll;
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      add(tabs->widget(i)->objectName().toStdString(), &Window());
    }
    for (QDialog* dialog : Window().findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
      dialog->show();
      add(dialog->objectName().toStdString(), dialog);
      dialog->hide();
    }
    AboutBox->show();
    add("AboutBox", AboutBox.get());
    AboutBox->hide();
    return problems;
  }
  void StartWithAPluginPage() {
    Product.WriteIni({"[Plugins]", "Plugins\\optionpage.so"});
    ASSERT_TRUE(Start());
  }
};

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST_F(TLayoutTest, GermanTextsShowWhole) {
  StartWithAPluginPage();
  const auto problems = Problems();
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST_F(TLayoutTest, EnglishTextsShowWhole) {
  setenv("LANGUAGE", "en", 1);
  StartWithAPluginPage();
  ASSERT_EQ(Window().BtnQuit->text(), QStringLiteral("&Cancel"));
  const auto problems = Problems();
  EXPECT_TRUE(problems.empty()) << Joined(problems);
}

// The dialogs take the window's font, not the desktop's: one family and size in every window.
TEST_F(TLayoutTest, EveryWindowUsesOneFont) {
  ASSERT_TRUE(Start());
  std::vector<QWidget*> windows{&Window(), AboutBox.get()};
  for (QDialog* dialog : Window().findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) windows.push_back(dialog);
  for (QWidget* window : windows) {
    SCOPED_TRACE(window->objectName().toStdString());
    EXPECT_EQ(window->font().family(), QStringLiteral("Tahoma"));
    EXPECT_EQ(window->font().pixelSize(), 11);
    EXPECT_EQ(window->fontInfo().family(), Window().fontInfo().family());
  }
}

}  // namespace
