// The scanned-text and scan-only-extensions dialogs: opened from the main window, edited with keys and
// clicks, closed with Escape or their button; the next apply writes what they hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "ConfigHarness.h"
#include "KSGuiActions.h"

namespace {

using TExtendedDialogsTest = TConfigHarness;

// The dialogs are never opened here. An Alt+O straight after the start must write each stored
// value back unchanged. The one exception is NoScanFileExts, which comes back sorted with a dot
// before each entry, so "pdf/ini" becomes ".ini/.pdf".
TEST_F(TExtendedDialogsTest, UneditedFormatsKeepTheirStoredForm) {
  Product.WriteIni({"[Scanned Text]", "PlainTextFormat=\"L1\\nL2\"", "HtmlTextFormat=", "XHeader=XHeader",
                    "[VirusScan]", "ScanOnlyExtensions=NotExt", "NoScanFileExts=pdf/ini"});
  ASSERT_TRUE(Start());
  TFormScannedTextExtended& dialog = *Window().FormScannedTextExtended;
  EXPECT_EQ(dialog.MemoPlainText->toPlainText(), QStringLiteral("L1\nL2"));
  // The stored XHeader value selects index 1 of the combo box.
  EXPECT_EQ(dialog.ComboBoxScannedTextXHeader->currentIndex(), 1);
  Key(Qt::Key_O, Qt::AltModifier);
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "PlainTextFormat"), "\"L1\\nL2\"");
  EXPECT_EQ(IniValue(ini, "HtmlTextFormat"), "");
  EXPECT_EQ(IniValue(ini, "XHeader"), "XHeader");
  EXPECT_EQ(IniValue(ini, "ScanOnlyExtensions"), "NotExt");
  EXPECT_EQ(IniValue(ini, "NoScanFileExts"), ".ini/.pdf");
}

// Only index 1, the one the stored XHeader picks, disables the four format widgets. Down to 2
// enables them, up to 1 disables them, and up to 0 enables them again. Index 0 is what the final
// apply writes as Append.
TEST_F(TExtendedDialogsTest, XHeaderAloneDisablesTheFormats) {
  Product.WriteIni({"[Scanned Text]", "Show=1", "PlainTextFormat=\"L1\\nL2\"", "XHeader=XHeader"});
  ASSERT_TRUE(Start());
  TFormScannedTextExtended& dialog = *Window().FormScannedTextExtended;
  QWidget* formats[] = {dialog.LabelPlainText, dialog.MemoPlainText, dialog.LabelHtmlText, dialog.MemoHtmlText};
  Window().BtnScannedTextExtended->click();
  ASSERT_TRUE(dialog.isVisible());
  // Opening the dialog is recorded in the scripted prompts under its object name.
  EXPECT_EQ(Prompts->Shown.back().Text, QStringLiteral("FormScannedTextExtended"));
  // The focus starts on the Close button, not on a memo, so the keys below need an explicit
  // setFocus.
  EXPECT_EQ(dialog.focusWidget(), dialog.BtnClose);
  // The stored choice came without a change event; showing the dialog applies it.
  for (QWidget* w : formats) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  dialog.ComboBoxScannedTextXHeader->setFocus();
  QTest::keyClick(dialog.ComboBoxScannedTextXHeader, Qt::Key_Down);
  EXPECT_EQ(dialog.ComboBoxScannedTextXHeader->currentIndex(), 2);
  for (QWidget* w : formats) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  QTest::keyClick(dialog.ComboBoxScannedTextXHeader, Qt::Key_Up);
  for (QWidget* w : formats) EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  QTest::keyClick(dialog.ComboBoxScannedTextXHeader, Qt::Key_Up);
  for (QWidget* w : formats) EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_EQ(dialog.MemoPlainText->toPlainText(), QStringLiteral("L1\nL2"));
  // Edited, then closed with Escape: the edits stay and the next apply writes them.
  dialog.MemoPlainText->setFocus();
  // The cursor is moved to the end so that Return adds a third line after "L2" instead of
  // splitting a line. The write then holds "L1\nL2\n$DATE$" as one quoted value.
  dialog.MemoPlainText->moveCursor(QTextCursor::End);
  QTest::keyClick(dialog.MemoPlainText, Qt::Key_Return);
  QTest::keyClicks(dialog.MemoPlainText, QStringLiteral("$DATE$"));
  dialog.MemoHtmlText->setFocus();
  QTest::keyClicks(dialog.MemoHtmlText, QStringLiteral("<b>x</b>"));
  QTest::keyClick(dialog.MemoHtmlText, Qt::Key_Return);
  QTest::keyClicks(dialog.MemoHtmlText, QStringLiteral("y"));
  // The box was on before this click, since the single click leads to OnlyWithVirusScan=0 in the
  // file.
  QTest::mouseClick(dialog.CheckBoxOnlyWithVirusScan, Qt::LeftButton, {}, QPoint(7, 9));
  // A snapshot of the ini taken before Escape shows that closing the dialog writes nothing; only
  // the main window's apply does.
  const std::string before = Product.ReadFile("VarnoKestrane.ini");
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_FALSE(dialog.isVisible());
  // Escape hides the dialog but still leaves its result as Accepted, so the edits are kept.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini"), before);
  // The main window is made active and waited for before Alt+O, so the key goes to it and not to
  // the closed dialog.
  Window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "PlainTextFormat"), "\"L1\\nL2\\n$DATE$\"");
  // Memo lines are joined into one quoted value with each break written as \n. For example, the
  // two HTML lines give "<b>x</b>\ny".
  EXPECT_EQ(IniValue(ini, "HtmlTextFormat"), "\"<b>x</b>\\ny\"");
  EXPECT_EQ(IniValue(ini, "XHeader"), "Append");
  EXPECT_EQ(IniValue(ini, "OnlyWithVirusScan"), "0");
}

// The stored Ext selects the first radio button and list. That list starts with .com and .exe, and
// the second list starts with .pdf.
TEST_F(TExtendedDialogsTest, ScanOnlyListsFollowTheirRadioButton) {
  Product.WriteIni({"[VirusScan]", "ScanOnlyExtensions=Ext", "ScanFileExts=exe/com", "NoScanFileExts=pdf"});
  ASSERT_TRUE(Start());
  TFormVirusScanOnlyExecutableExtended& dialog = *Window().FormVirusScanOnlyExecutableExtended;
  // The left-over text and current row are set before opening, to show that opening clears both.
  dialog.EditSuffix->setText(QStringLiteral("left over"));
  dialog.ListBoxSuffixes->setCurrentRow(1);
  Window().BtnVirusScanOnlyExecutableExtended->click();
  ASSERT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.focusWidget(), dialog.BtnClose);
  EXPECT_EQ(dialog.EditSuffix->text(), QString());
  EXPECT_EQ(dialog.ListBoxSuffixes->currentItem(), nullptr);
  EXPECT_TRUE(dialog.RBtnExt->isChecked());

  // The first group: Enter adds, Delete removes.
  dialog.EditSuffix->setFocus();
  QTest::keyClicks(dialog.EditSuffix, QStringLiteral(".bat"));
  QTest::keyClick(dialog.EditSuffix, Qt::Key_Return);
  // The list is sorted, so .bat goes first. Row 1 is then .com, and deleting it leaves .bat and
  // .exe, which is what the final apply writes.
  ASSERT_EQ(dialog.ListBoxSuffixes->count(), 3);
  EXPECT_EQ(dialog.ListBoxSuffixes->item(0)->text(), QStringLiteral(".bat"));
  dialog.ListBoxSuffixes->setFocus();
  dialog.ListBoxSuffixes->setCurrentRow(1, QItemSelectionModel::ClearAndSelect);
  QTest::keyClick(dialog.ListBoxSuffixes, Qt::Key_Delete);
  ASSERT_EQ(dialog.ListBoxSuffixes->count(), 2);

  // The other radio button: the first group's edit is emptied and disabled, its list stays usable but grey,
  // and its remove action is off; the second group adds even while its list holds nothing selected.
  dialog.EditSuffix->setText(QStringLiteral("x"));
  QTest::mouseClick(dialog.RBtnNotExt, Qt::LeftButton, {}, QPoint(7, 9));
  EXPECT_TRUE(dialog.RBtnNotExt->isChecked());
  EXPECT_FALSE(dialog.RBtnExt->isChecked());
  // Action states are recomputed explicitly before they are read.
  dialog.ActionList->UpdateAll();
  EXPECT_EQ(dialog.EditSuffix->text(), QString());
  EXPECT_FALSE(dialog.EditSuffix->isEnabled());
  EXPECT_TRUE(dialog.ListBoxSuffixes->isEnabled());
  // The list stays enabled, but its active text colour is set to the palette's disabled text
  // colour.
  EXPECT_EQ(dialog.ListBoxSuffixes->palette().color(QPalette::Active, QPalette::Text),
            QApplication::palette(dialog.ListBoxSuffixes).color(QPalette::Disabled, QPalette::Text));
  QTest::mouseClick(dialog.ListBoxSuffixes->viewport(), Qt::LeftButton, {},
                    dialog.ListBoxSuffixes->visualItemRect(dialog.ListBoxSuffixes->item(0)).center());
  // A click still selects an item in the inactive list, yet its remove action stays off, so Delete
  // leaves both items.
  EXPECT_EQ(dialog.ListBoxSuffixes->selectedItems().size(), 1);
  dialog.ActionList->UpdateAll();
  EXPECT_FALSE(dialog.ActionDelSuffix->isEnabled());
  QTest::keyClick(dialog.ListBoxSuffixes, Qt::Key_Delete);
  EXPECT_EQ(dialog.ListBoxSuffixes->count(), 2);
  EXPECT_TRUE(dialog.EditSuffixNot->isEnabled());
  dialog.EditSuffixNot->setFocus();
  // "Doc" keeps its case and gains a dot. It is added while nothing in the second list is
  // selected, taking that list from one item (.pdf) to two.
  QTest::keyClicks(dialog.EditSuffixNot, QStringLiteral("Doc"));
  QTest::keyClick(dialog.EditSuffixNot, Qt::Key_Return);
  EXPECT_EQ(dialog.ListBoxSuffixesNot->count(), 2);
  QTest::mouseClick(dialog.BtnClose, Qt::LeftButton);
  EXPECT_FALSE(dialog.isVisible());
  Window().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&Window()));
  Key(Qt::Key_O, Qt::AltModifier);
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  // Closing with the button keeps the radio choice, so NotExt is written.
  EXPECT_EQ(IniValue(ini, "ScanOnlyExtensions"), "NotExt");
  EXPECT_EQ(IniValue(ini, "ScanFileExts"), ".bat/.exe");
  EXPECT_EQ(IniValue(ini, "NoScanFileExts"), ".Doc/.pdf");
}

}  // namespace
