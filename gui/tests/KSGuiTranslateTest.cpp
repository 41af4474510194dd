/*
 * Checks the gettext layer against a test catalogue that maps German message ids to English.
 * StartWith resets the language variables, starts translation and binds the domain, and it must
 * run before each T call or walker run. The tests cover a language taken from LANG alone, LANGUAGE
 * alone, no language at all, and TranslateObjectTree over a widget tree, which must change only
 * the display texts.
 */
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <clocale>
#include <cstdlib>
#include <string>

#include "KSGuiTranslate.h"

namespace {

// The catalogue of tests/data/KSGuiTest.po, built as <KS_GUI_TEST_LOCALE>/en/LC_MESSAGES/KSGuiTest.mo.
const std::string Domain = "KSGuiTest";

void StartWith(const char* lang, const char* language) {
  // Values from the shell or from an earlier test would otherwise still choose the language.
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(name);
  if (lang) setenv("LANG", lang, 1);
  if (language) setenv("LANGUAGE", language, 1);
  ksgui::StartTranslation();
  ksgui::BindTextDomain(Domain, KS_GUI_TEST_LOCALE);
}

// T looks up an id in the test domain.
QString T(const char* id) { return ksgui::Translate(Domain, QString::fromUtf8(id)); }

// The machine has no en_GB locale (a container's usual state); LANG alone must still choose English.
TEST(KSGuiTranslate, LangWithoutAnInstalledLocale) {
  // If setlocale succeeds, the locale is installed and the case under test cannot happen, so the
  // test is skipped.
  if (std::setlocale(LC_ALL, "en_GB.UTF-8") || std::setlocale(LC_ALL, "en_GB"))
    GTEST_SKIP() << "this machine has an en_GB locale";
  StartWith("en_GB.UTF-8", nullptr);
  // The messages category falls back to C.UTF-8, and the language moves into LANGUAGE without its
  // encoding.
  EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C.UTF-8");
  EXPECT_STREQ(std::getenv("LANGUAGE"), "en_GB");
  EXPECT_EQ(T("&Abbrechen"), QStringLiteral("&Cancel"));
  EXPECT_EQ(T("Über"), QStringLiteral("About"));
  // An id that the catalogue lacks comes back unchanged.
  EXPECT_EQ(T("nicht im Katalog"), QStringLiteral("nicht im Katalog"));
  // An empty id gives an empty string.
  EXPECT_EQ(T(""), QString());
}

TEST(KSGuiTranslate, LanguageAlone) {
  StartWith(nullptr, "en");
  EXPECT_EQ(T("Fenster"), QStringLiteral("Window"));
}

TEST(KSGuiTranslate, NoLanguageKeepsTheProgramsTexts) {
  // Both the C locale and an empty environment keep the German ids as they are.
  StartWith("C", nullptr);
  EXPECT_EQ(T("&Abbrechen"), QStringLiteral("&Abbrechen"));
  StartWith(nullptr, nullptr);
  EXPECT_EQ(T("Fenster"), QStringLiteral("Fenster"));
}

TEST(KSGuiTranslate, WalkerTranslatesTextsAndLeavesDataAlone) {
  StartWith(nullptr, "en");
  QWidget window;
  window.setWindowTitle(QStringLiteral("Fenster"));
  window.setFont(QFont(QStringLiteral("Tahoma")));
  auto* button = new QPushButton(QStringLiteral("&Abbrechen"), &window);
  button->setToolTip(QStringLiteral("Hinweis"));
  button->setObjectName(QStringLiteral("Fenster"));
  auto* group = new QGroupBox(QStringLiteral("Gruppe"), &window);
  auto* combo = new QComboBox(group);
  combo->addItems({QStringLiteral("Eins"), QStringLiteral("Daten")});
  auto* edit = new QLineEdit(QStringLiteral("Daten"), group);
  edit->setPlaceholderText(QStringLiteral("Platzhalter"));
  auto* tabs = new QTabWidget(&window);
  tabs->addTab(new QLabel(QStringLiteral("Eins")), QStringLiteral("Seite"));
  auto* tree = new QTreeWidget(&window);
  tree->setHeaderLabels({QStringLiteral("Spalte")});
  auto* data = new QLabel(QStringLiteral("Daten"), &window);
  // This property makes the walker skip the label, even though its text is in the catalogue.
  data->setProperty(ksgui::NoTranslateProperty, true);

  // The second pass runs over texts that are already English; these are not ids, so they must stay
  // unchanged.
  for (int pass = 0; pass < 2; ++pass) {
    ksgui::TranslateObjectTree(&window, Domain);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Window"));
    EXPECT_EQ(button->text(), QStringLiteral("&Cancel")) << "pass " << pass;
    EXPECT_EQ(button->toolTip(), QStringLiteral("Hint"));
    EXPECT_EQ(group->title(), QStringLiteral("Group"));
    EXPECT_EQ(combo->itemText(0), QStringLiteral("One"));
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Data"));
    // The edit's content is user data and is left alone, while its placeholder is translated.
    EXPECT_EQ(edit->text(), QStringLiteral("Daten"));
    EXPECT_EQ(edit->placeholderText(), QStringLiteral("Placeholder"));
    EXPECT_EQ(tabs->tabText(0), QStringLiteral("Page"));
    EXPECT_EQ(tree->headerItem()->text(0), QStringLiteral("Column"));
    EXPECT_EQ(data->text(), QStringLiteral("Daten"));
    // The object name matches a catalogue id but is an identifier, so the walker leaves it alone.
    EXPECT_EQ(button->objectName(), QStringLiteral("Fenster"));
    EXPECT_EQ(window.font().family(), QStringLiteral("Tahoma"));
  }
}

}  // namespace
