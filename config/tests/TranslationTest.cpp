#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <filesystem>

#include "ConfigHarness.h"
#include "FrmAbout.h"
#include "GTForm.h"
#include "KSGuiActions.h"
#include "KSGuiTextAudit.h"

namespace {

using TTranslationTest = TConfigHarness;

// What the program's real file chooser says: its "look in" label and its cancel button.
QStringList FileDialogTexts(QWidget* parent) {
  QStringList texts;
  QTimer::singleShot(0, [&texts] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (auto* lookIn = dialog->findChild<QLabel*>(QStringLiteral("lookInLabel"))) texts.push_back(lookIn->text());
    if (auto* buttons = dialog->findChild<QDialogButtonBox*>())
      texts.push_back(buttons->button(QDialogButtonBox::Cancel)->text());
    dialog->reject();
  });
  ksgui::TPrompts prompts;
  ksgui::TFileChoice choice;
  choice.Title = QStringLiteral("Programm suchen");
  EXPECT_TRUE(prompts.ChooseFiles(parent, choice).isEmpty());
  return texts;
}

// The machine has no en_GB locale; the shipped English catalogue answers LANG=en_GB all the same.
TEST_F(TTranslationTest, EnglishCatalogueWithoutAnInstalledLocale) {
  setenv("LANG", "en_GB", 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().windowTitle(), QStringLiteral("VarnoKestrane 2.5.2 - Virus protection for the Varno Server"));
  EXPECT_EQ(Window().BtnQuit->text(), QStringLiteral("&Cancel"));
  // Values are data, never translated.
  EXPECT_EQ(Window().EditScannedText->text(), QStringLiteral("This mail has passed a server-based virus scan."));
  Key(Qt::Key_C, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(TTranslationTest, LanguageEnAlone) {
  setenv("LANGUAGE", "en", 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().CheckBoxLogging->text(), QStringLiteral("&Keep a log file"));
  EXPECT_EQ(Window().ActionAddSuffix->text(), QStringLiteral("&Add"));
  EXPECT_EQ(Window().ActionAppUp->toolTip(), QStringLiteral("Up / start earlier"));
  EXPECT_EQ(Window().FormVirusScanOnlyExecutableExtended->ActionDelSuffixNot->text(), QStringLiteral("&Remove"));
}

TEST_F(TTranslationTest, WithoutACatalogueTheGermanTextsShow) {
  setenv("LANG", "fr_FR", 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().windowTitle(), QString::fromUtf8("VarnoKestrane 2.5.2 - Virenschutz für den Varno Server"));
  // Qt's own dialogs too.
  EXPECT_EQ(FileDialogTexts(&Window()), (QStringList{QStringLiteral("Suchen in:"), QStringLiteral("Abbrechen")}));
}

// Qt's own dialogs speak the window's language: German beside the German texts.
TEST_F(TTranslationTest, TheFileDialogIsGerman) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(FileDialogTexts(&Window()), (QStringList{QStringLiteral("Suchen in:"), QStringLiteral("Abbrechen")}));
}

TEST_F(TTranslationTest, TheFileDialogIsEnglishBesideTheEnglishCatalogue) {
  setenv("LANGUAGE", "en", 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(FileDialogTexts(&Window()), (QStringList{QStringLiteral("Look in:"), QStringLiteral("Cancel")}));
}

// Every text a person reads in the windows came through the catalogue: English where it has the text, the
// German identifier otherwise.
TEST_F(TTranslationTest, EveryTextOfTheWindowsComesFromTheCatalogue) {
  setenv("LANGUAGE", "en", 1);
  ASSERT_TRUE(Start());
  for (const QObject* window : {static_cast<const QObject*>(&Window()), static_cast<const QObject*>(AboutBox.get())})
    EXPECT_EQ(ksguitest::TextsOutsideCatalogue(window, GTFormTextDomain), std::vector<std::string>())
        << window->objectName().toStdString();
}

TEST_F(TTranslationTest, ACatalogueThatReachesTooFarChangesNoNameOrFont) {
  const std::string folder = Product.Path("locale/en_GB/LC_MESSAGES");
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(KS_REACH_MO, folder + "/VarnoKestraneConfig.mo");
  setenv("LANG", "en_GB", 1);
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().windowTitle(), QStringLiteral("VarnoKestrane 2.5.2 - Virus protection for the Varno Server"));
  EXPECT_EQ(AboutBox->Label2->text(), QStringLiteral("varnotool"));
  EXPECT_EQ(Window().font().family(), QStringLiteral("Tahoma"));
  EXPECT_EQ(AboutBox->font().family(), QStringLiteral("Tahoma"));
}

}  // namespace
