/*
 * These tests drive the configuration main window through the shared harness. Each test seeds
 * VarnoKestrane.ini or VarnoKestrane.app in the product folder, starts the program, acts with
 * keys, clicks or widget calls, and then reads the files back. Alt+O applies and closes the
 * window, the apply button or Alt+Ü applies and leaves it open, Alt+A closes without writing, and
 * Alt+B opens the about box. Prompts records every message and opened dialog, so tests assert on
 * their kind and text. The failure-box tests run once per language.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <csignal>
#include <filesystem>

#include "ConfigHarness.h"
#include "FrmAbout.h"

namespace {

using TFormMainTest = TConfigHarness;

// This is the title expected right after the start, and again after the window is hidden and shown
// several times.
const QString GermanTitle = QString::fromUtf8("VarnoKestrane 2.5.2 - Virenschutz für den Varno Server");

// Reads a fixture from the folder that KS_TEST_DATA names.
std::string ReadData(const std::string& name) { return kstest::ReadFile(std::string(KS_TEST_DATA) + "/" + name); }

TEST_F(TFormMainTest, FreshFolderOkWritesEverySetting) {
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().windowTitle(), GermanTitle);
  const std::string afterStart = Product.ReadFile("VarnoKestrane.ini");
  // The start alone leaves [SpamFilter] out of the ini; only the apply writes the full set of
  // settings, with CRLF line ends.
  EXPECT_EQ(afterStart.find("[SpamFilter]"), std::string::npos);
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Prompts->Shown.empty());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_NE(ini.find("[SpamFilter]\r\nSpamFilter=\r\nExitCode=1-99\r\nSpamFilter2=\r\nExitCode2=1-99\r\n"
                     "MailAddress=spam@localhost\r\n"),
            std::string::npos)
      << ini;
  EXPECT_EQ(IniValue(ini, "Attachment Extensions", "InvalidExts"),
            ".bat/.cmd/.com/.exe/.hta/.js/.jse/.lnk/.pif/.plx/.rb0/.reg/.scr/.shs/.ttf/.vbe/.vbs/.wsf/.wsh");
  // A fresh .app gets all five sections in a fixed order and spelling. Each header is followed by
  // its lines and then a blank line.
  EXPECT_EQ(
      Product.ReadFile("VarnoKestrane.app"),
      "[Before All]\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal exit]\r\n\r\n[Virus exit]\r\n\r\n");
}

// A configuration as the engine and the window write it (every list in its stored form) is a fixed point:
// the start and an apply without edits give back every byte, the five unassigned code-page bytes, an
// unedited lone-LF memo break and the program lists included.
TEST_F(TFormMainTest, ApplyWithoutEditsKeepsEveryByte) {
  const std::string golden = ReadData("applied.ini");
  const std::string goldenApp = ReadData("applied.app");
  Product.WriteFile("VarnoKestrane.ini", golden);
  Product.WriteFile("VarnoKestrane.app", goldenApp);
  ASSERT_TRUE(Start());
  // The command line's bytes must arrive in the edit as exactly these code points after loading.
  EXPECT_EQ(Window().EditVirusScan->text(), QString::fromUtf16(u"/opt/scan\u0081\u008d\u008f\u0090\u009d \"$FILE$\""));
  // The apply button writes without closing the window, and both files must come back byte for
  // byte.
  Window().BtnApply->click();
  EXPECT_TRUE(Prompts->Shown.empty());
  EXPECT_TRUE(Window().isVisible());
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini"), golden);
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.app"), goldenApp);
}

// Stored value, shown state, saved value: the rules of loading and saving.
TEST_F(TFormMainTest, SeededValuesAreShownAndSavedByTheRules) {
  // LogMode=7 is shown as index 4 and saved as 5. InformOnVirus=1 with an empty admin address is
  // shown unchecked and disabled, and saved as 0. Blanks around values are dropped.
  // BlockMode=Remove matches no combo entry (index -1) but is still written as Remove. InvalidExts
  // gets a dot on each entry and is sorted, with .*.zip first.
  Product.WriteIni({"[Common]", "InformOnVirus=1", "AdminAddress=", "[Logging]", "LogMode=7", "[SpamFilter]",
                    "MailAddress=  spam@example.org  ", "SpamFilter=  /bin/spam  ", "[VirusScan]",
                    "Command1=/bin/scan  ", "ScanOnlyExtensions=NotExt", "[Invalid Attachments Checks]",
                    "BlockMode=Remove", "[Attachment Extensions]", "InvalidExts=exe/COM/*.zip"});
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().ComboBoxLogMode->currentIndex(), 4);
  EXPECT_FALSE(Window().CheckBoxInformOnVirus->isChecked());
  EXPECT_FALSE(Window().CheckBoxInformOnVirus->isEnabled());
  EXPECT_EQ(Window().ComboBoxBlockInvalidAttachments->currentIndex(), -1);
  EXPECT_TRUE(Window().CheckBoxScanOnlyExtensions->isChecked());
  EXPECT_TRUE(Window().BtnVirusScanOnlyExecutableExtended->isEnabled());
  ASSERT_EQ(Window().ListBoxSuffixes->count(), 3);
  EXPECT_EQ(Window().ListBoxSuffixes->item(0)->text(), QStringLiteral(".*.zip"));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "Logging", "LogMode"), "5");
  EXPECT_EQ(IniValue(ini, "Common", "InformOnVirus"), "0");
  EXPECT_EQ(IniValue(ini, "SpamFilter", "MailAddress"), "spam@example.org");
  EXPECT_EQ(IniValue(ini, "SpamFilter", "SpamFilter"), "/bin/spam");
  EXPECT_EQ(IniValue(ini, "VirusScan", "ScanOnlyExtensions"), "NotExt");
  // The scanner edit holds the command without its trailing blanks.
  EXPECT_EQ(Window().EditVirusScan->text(), QStringLiteral("/bin/scan"));
  EXPECT_EQ(IniValue(ini, "Invalid Attachments Checks", "BlockMode"), "Remove");
  EXPECT_EQ(IniValue(ini, "Attachment Extensions", "InvalidExts"), ".*.zip/.COM/.exe");
}

TEST_F(TFormMainTest, EditsByKeyboardAndMouseAreWritten) {
  ASSERT_TRUE(Start());
  Window().PageControlAll->setCurrentWidget(Window().TabSheetVirusScan);
  QTest::mouseClick(Window().EditVirusScan, Qt::LeftButton);
  QTest::keyClicks(Window().EditVirusScan, QStringLiteral("/opt/sc"));
  // The umlaut is sent as a key with its text, and it is written to the ini as the single byte
  // 0xE4, not as UTF-8.
  QTest::sendKeyEvent(QTest::Click, Window().EditVirusScan, Qt::Key_Adiaeresis, QString::fromUtf16(u"\u00e4"),
                      Qt::NoModifier);
  QTest::keyClicks(Window().EditVirusScan, QStringLiteral("n \"$FILE$\""));
  QTest::mouseClick(Window().EditAdminAddress, Qt::LeftButton);
  QTest::keyClicks(Window().EditAdminAddress, QStringLiteral("admin@example.org"));
  // An admin address containing @ enables the inform box.
  EXPECT_TRUE(Window().CheckBoxInformOnVirus->isEnabled());
  QTest::mouseClick(Window().CheckBoxInformOnVirus, Qt::LeftButton);
  QTest::mouseClick(Window().CheckBoxScanOnlyExtensions, Qt::LeftButton);
  EXPECT_TRUE(Window().BtnVirusScanOnlyExecutableExtended->isEnabled());
  Window().PageControlAll->setCurrentWidget(Window().TabSheetGeneral);
  // Turning logging off disables the mode combo box but not CheckBoxLogInOut.
  QTest::mouseClick(Window().CheckBoxLogging, Qt::LeftButton);
  EXPECT_FALSE(Window().ComboBoxLogMode->isEnabled());
  EXPECT_TRUE(Window().CheckBoxLogInOut->isEnabled());
  Window().ComboBoxBlockIFrame->setFocus();
  // One Down step on the iframe combo box is written as MarkAsVirus.
  QTest::keyClick(Window().ComboBoxBlockIFrame, Qt::Key_Down);
  // Alt+Ü applies without closing: the window stays visible and the ini already holds every edit.
  Key(Qt::Key_Udiaeresis, Qt::AltModifier, QString::fromUtf16(u"\u00fc"));
  EXPECT_TRUE(Prompts->Shown.empty());
  EXPECT_TRUE(Window().isVisible());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "VirusScan", "Command1"), "/opt/sc\xe4n \"$FILE$\"");
  EXPECT_EQ(IniValue(ini, "Common", "AdminAddress"), "admin@example.org");
  EXPECT_EQ(IniValue(ini, "Common", "InformOnVirus"), "1");
  EXPECT_EQ(IniValue(ini, "VirusScan", "ScanOnlyExtensions"), "Ext");
  EXPECT_EQ(IniValue(ini, "Logging", "Logging"), "0");
  EXPECT_EQ(IniValue(ini, "text/html Checks", "IFrameBlockMode"), "MarkAsVirus");
}

// An address without @ disables and unchecks the box even though 1 is stored. Typing one with @
// enables the box again but leaves it unchecked.
TEST_F(TFormMainTest, AdminAddressWithoutAtDisablesInforming) {
  Product.WriteIni({"[Common]", "InformOnVirus=1", "AdminAddress=admin"});
  ASSERT_TRUE(Start());
  EXPECT_FALSE(Window().CheckBoxInformOnVirus->isEnabled());
  EXPECT_FALSE(Window().CheckBoxInformOnVirus->isChecked());
  Window().EditAdminAddress->setText(QStringLiteral("admin@host"));
  EXPECT_TRUE(Window().CheckBoxInformOnVirus->isEnabled());
  EXPECT_FALSE(Window().CheckBoxInformOnVirus->isChecked());
}

TEST_F(TFormMainTest, CancelWritesNothing) {
  ASSERT_TRUE(Start());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  Window().CheckBoxLogging->click();
  Key(Qt::Key_A, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  // The ini is compared only after the program has ended, so no late write on shutdown can slip
  // past. A fresh folder must also get no .app.
  EndConfigProgram();
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini"), ini);
  EXPECT_FALSE(Product.Exists("VarnoKestrane.app"));
}

TEST_F(TFormMainTest, ProgramListsAreWrittenInSubTabOrder) {
  // Section names match regardless of case ("before all", "Normal Exit"), and the comment line
  // ";c" and the blank line are dropped. The write uses the standard names and order.
  Product.WriteFile("VarnoKestrane.app", "[before all]\r\nprog1 \"$FILE$\"\r\n;c\r\n\r\n[Normal Exit]\r\nx\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Window().ListViewExec->topLevelItemCount(), 1);
  EXPECT_EQ(Window().ListViewExec->topLevelItem(0)->text(0), QStringLiteral("prog1 \"$FILE$\""));
  // Sub-tab 3 holds Normal exit with its line x, and sub-tab 4 holds the empty Virus exit.
  // Switching sub-tabs swaps the list's contents, and the edit to "y" is kept.
  Window().PageControlApps->setCurrentIndex(3);
  ASSERT_EQ(Window().ListViewExec->topLevelItemCount(), 1);
  Window().ListViewExec->topLevelItem(0)->setText(0, QStringLiteral("y"));
  Window().PageControlApps->setCurrentIndex(4);
  EXPECT_EQ(Window().ListViewExec->topLevelItemCount(), 0);
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.app"),
            "[Before All]\r\nprog1 \"$FILE$\"\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal exit]\r\n"
            "y\r\n\r\n[Virus exit]\r\n\r\n");
}

// The host splits its scanner line at blanks: a program whose path holds one is quoted. A line longer
// than its field shows from its start, where the folder is, and whole in its hint.
TEST_F(TFormMainTest, HostCommandLineQuotesAFolderWithABlank) {
  // The blank in "a b" forces quotes. The 120-character folder name makes the command line wider
  // than its edit.
  const std::string folder = Product.Path("a b/" + std::string(120, 'f'));
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(Start(folder));
  QLineEdit* line = Window().EditCmdLine;
  EXPECT_EQ(line->text().toStdString(), "\"" + folder + "/KSFastStart\" \"$FILE$\"");
  Window().PageControlAll->setCurrentWidget(Window().TabSheetAttachExts);
  // The page holding the edit is shown and painted before its width and cursor rectangle are
  // measured.
  line->repaint();
  ASSERT_GT(line->fontMetrics().horizontalAdvance(line->text()), line->width());
  EXPECT_EQ(line->cursorPosition(), 0);
  // A cursor rectangle within two average character widths of the left edge means the text shows
  // from its start.
  EXPECT_LT(line->inputMethodQuery(Qt::ImCursorRectangle).toRect().left(), line->fontMetrics().averageCharWidth() * 2);
  EXPECT_EQ(line->toolTip().toStdString(),
            "Diesen Text im Varno Server als Virenscanner eintragen\n" + line->text().toStdString());
  // With no plug-in in this folder there are five pages and no TabSheetExtraDlls child.
  EXPECT_EQ(Window().PageControlAll->count(), 5);
  EXPECT_EQ(Window().findChild<QWidget*>(QStringLiteral("TabSheetExtraDlls")), nullptr);
}

TEST_F(TFormMainTest, CaptionGetsItsVersionOnceAndAboutBoxOpens) {
  ASSERT_TRUE(Start());
  // Minimising, restoring, hiding and showing the window must not add the version to the title a
  // second time.
  Window().showMinimized();
  Window().showNormal();
  Window().hide();
  Window().show();
  EXPECT_EQ(Window().windowTitle(), GermanTitle);
  Key(Qt::Key_B, Qt::AltModifier);
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Text, QStringLiteral("AboutBox"));
  EXPECT_TRUE(AboutBox->isVisible());
  EXPECT_EQ(AboutBox->focusWidget(), AboutBox->OKButton);
  // Escape closes the about box with an Accepted result.
  QTest::keyClick(AboutBox.get(), Qt::Key_Escape);
  EXPECT_FALSE(AboutBox->isVisible());
  EXPECT_EQ(AboutBox->result(), QDialog::Accepted);
}

// Only a caption that says BETA holds the log mode at "Alle", and only the user's choice asks.
TEST_F(TFormMainTest, BetaCaptionHoldsTheLogModeAtAll) {
  ASSERT_TRUE(Start());
  QComboBox* mode = Window().ComboBoxLogMode;
  // Setting the index from code asks nothing, and without BETA in the title a key step asks
  // nothing either.
  mode->setCurrentIndex(1);
  EXPECT_TRUE(Prompts->Shown.empty());
  mode->setFocus();
  QTest::keyClick(mode, Qt::Key_Up);
  EXPECT_EQ(mode->currentIndex(), 0);
  EXPECT_TRUE(Prompts->Shown.empty());
  Window().setWindowTitle(Window().windowTitle() + QStringLiteral(" BETA"));
  QTest::keyClick(mode, Qt::Key_Down);
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Message);
  EXPECT_EQ(Prompts->Shown[0].Text, QStringLiteral("Die BETA Version kann nur im \"Alle\" Modus betrieben werden."));
  // Once the title says BETA, the Down step is answered with the message and the index is forced
  // to 4.
  EXPECT_EQ(mode->currentIndex(), 4);
}

// The boxes that carry a system's reason speak the window's language: German, or English beside the
// English catalogue.
class TFailureBoxTest : public TConfigLanguageHarness {
 protected:
  // Picks the English or German template by the harness language and fills %s with the file's full
  // path through ksgui::FormatText.
  QString Says(const char* german, const char* english, const std::string& file) const {
    return QString::fromUtf8(ksgui::FormatText(English() ? english : german, {Product.Path(file)}));
  }
};

// A window that could not load the settings never opens, so its apply cannot write defaults over them.
TEST_P(TFailureBoxTest, FailedCreationShowsTheErrorAndEnds) {
  // Each file in turn is replaced by a folder of the same name.
  for (const char* unreadable : {"VarnoKestrane.ini", "VarnoKestrane.app"}) {
    SCOPED_TRACE(unreadable);
    std::filesystem::create_directories(Product.Path(unreadable));
    EXPECT_FALSE(Start());
    // The start fails with exit code 1 and FormMain stays null.
    EXPECT_EQ(StartExitCode(), 1);
    EXPECT_EQ(FormMain, nullptr);
    ASSERT_EQ(Prompts->Shown.size(), 1u);
    EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Error);
    EXPECT_EQ(Prompts->Shown[0].Text,
              Says("Die Datei \"%s\" kann nicht geöffnet werden: An dieser Stelle steht ein Ordner.",
                   "The file \"%s\" cannot be opened: A folder stands in that place.", unreadable));
    // The program leaves the folder in place. The test removes it and clears the prompts, so the
    // next round counts from zero.
    EXPECT_TRUE(std::filesystem::is_directory(Product.Path(unreadable)));
    std::filesystem::remove_all(Product.Path(unreadable));
    Prompts->Shown.clear();
  }
}

// A write that fails (here: the file size limit) is shown, keeps the old file whole and the window open.
TEST_P(TFailureBoxTest, FailedApplyIsShownAndKeepsTheOldFile) {
  ASSERT_TRUE(Start());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  Window().CheckBoxLogging->click();
  // SIGXFSZ is ignored so that going over the size limit becomes a failed write instead of ending
  // the process.
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  getrlimit(RLIMIT_FSIZE, &limit);
  // The soft limit drops to 64 bytes while the hard limit is kept, so the old limit can be
  // restored afterwards.
  const rlimit small{64, limit.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  Key(Qt::Key_O, Qt::AltModifier);
  // The limit is restored before the checks run, so reading files and reporting are not cut short.
  setrlimit(RLIMIT_FSIZE, &limit);
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Error);
  EXPECT_EQ(Prompts->Shown[0].Text,
            Says("Die Datei \"%s\" kann nicht geschrieben werden: Die Datei ist zu groß.",
                 "The file \"%s\" cannot be written: The file is too large.", "VarnoKestrane.app"));
  EXPECT_TRUE(Window().isVisible());
  // The ini keeps its old bytes even though the logging box was changed.
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini"), ini);
  // The check fails only for a .tmp file, whose extension is then compared with an empty string.
  for (const auto& entry : std::filesystem::directory_iterator(Product.Dir()))
    EXPECT_EQ(entry.path().extension(), entry.path().extension() == ".tmp" ? "" : entry.path().extension())
        << "left behind: " << entry.path();
}

// false runs the German texts and true the English ones; LanguageName names each instance.
INSTANTIATE_TEST_SUITE_P(Languages, TFailureBoxTest, ::testing::Values(false, true), LanguageName);

}  // namespace
