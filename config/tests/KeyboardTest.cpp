#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QTabWidget>
#include <algorithm>

#include "ConfigHarness.h"
#include "KSGuiKeyboardAudit.h"

namespace {

using TKeyboardStartTest = TConfigHarness;

// The focus starts inside the first page, so Ctrl+Tab turns the pages at once.
TEST_F(TKeyboardStartTest, TheWindowOpensWithTheFocusInItsFirstPage) {
  ASSERT_TRUE(Start());
  QWidget* focus = QApplication::focusWidget();
  ASSERT_NE(focus, nullptr);
  EXPECT_TRUE(Window().TabSheetGeneral->isAncestorOf(focus)) << focus->objectName().toStdString();
  Key(Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(Window().PageControlAll->currentWidget(), Window().TabSheetAttachExts);
}

// German (the message identifiers) or English (the catalogue's own letters).
class TKeyboardTest : public TConfigLanguageHarness {
 protected:
  // No control of the window as it stands lacks a mnemonic or shares one with another text, and each
  // label's and each leading box's mnemonic moves the focus to its control (a key shared by several
  // rows reaches each of them in turn; a box that was on needs a second press).
  void CheckMnemonics(QWidget* window, const std::string& page) {
    SCOPED_TRACE(page);
    QCoreApplication::processEvents();
    for (const std::string& gap : ksguitest::KeyboardGaps(window)) ADD_FAILURE() << gap;
    const std::vector<ksguitest::TMnemonic> mnemonics = ksguitest::VisibleMnemonics(window);
    for (const ksguitest::TMnemonic& mnemonic : mnemonics) {
      if (mnemonic.Carrier == mnemonic.Target) continue;
      const auto sharing = std::count_if(mnemonics.begin(), mnemonics.end(),
                                         [&mnemonic](const auto& other) { return other.Key == mnemonic.Key; });
      EXPECT_TRUE(ksguitest::MnemonicFocuses(mnemonic, static_cast<int>(2 * sharing)))
          << mnemonic.Text.toStdString() << " -> " << mnemonic.Target->objectName().toStdString();
    }
  }
};

TEST_P(TKeyboardTest, EveryEditAndButtonHasAMnemonic) {
  // Every control enabled: the boxes that enable others are on.
  Product.WriteIni({"[Common]", "AdminAddress=admin@example.org", "[Scanned Text]", "Show=1", "[VirusScan]",
                    "ScanOnlyExtensions=Ext"});
  ASSERT_TRUE(Start());
  QTabWidget* pages = Window().PageControlAll;
  for (int i = 0; i < pages->count(); ++i) {
    pages->setCurrentIndex(i);
    CheckMnemonics(&Window(), pages->widget(i)->objectName().toStdString());
  }
  for (QDialog* dialog : {static_cast<QDialog*>(Window().FormScannedTextExtended),
                          static_cast<QDialog*>(Window().FormVirusScanOnlyExecutableExtended)}) {
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    CheckMnemonics(dialog, dialog->objectName().toStdString());
    dialog->hide();
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, TKeyboardTest, ::testing::Values(false, true), LanguageName);

}  // namespace
