// The main window's list editors driven by keys and clicks: the extension lists with their add rule, the
// program lists with their actions and in-place editing, and the browse buttons with the chooser answered.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>

#include "ConfigHarness.h"
#include "KSGuiActions.h"

namespace {

class TListEditorsTest : public TConfigHarness {
 protected:
  void Update() { Window().ActionList->UpdateAll(); }
  QStringList Items(const QListWidget* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text());
    return items;
  }
  QStringList Lines() {
    QStringList lines;
    for (int i = 0; i < Window().ListViewExec->topLevelItemCount(); ++i)
      lines.push_back(Window().ListViewExec->topLevelItem(i)->text(0));
    return lines;
  }
  void Select(int row) {
    Window().ListViewExec->setCurrentItem(Window().ListViewExec->topLevelItem(row), 0,
                                          QItemSelectionModel::ClearAndSelect);
  }
  // A program of the file system's kind (the engine's probe answers it as one) at the path in P.
  std::string Program(const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(Product.Path(relative)).parent_path());
    Product.CopyFile("KSFastStart", relative);
    return Product.Path(relative);
  }
  std::string TextFile(const std::string& relative) {
    Product.WriteFile(relative, "just text\r\n");
    return Product.Path(relative);
  }
  void Answer(const std::string& path) { Prompts->FileAnswers.push_back({QString::fromStdString(path)}); }
};

TEST_F(TListEditorsTest, AddIsEnabledForANewExtensionUnderACheckedBox) {
  Product.WriteIni({"[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe"});
  ASSERT_TRUE(Start());
  struct TCase {
    const char* Text;
    bool Enabled;
  };
  const TCase cases[] = {{".exe", false}, {"exe", false},  {"EXE", false}, {".", false},
                         {"", false},     {"..exe", true}, {"com", true},  {".Com", true}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    Window().EditSuffix->setText(QString::fromLatin1(c.Text));
    Update();
    EXPECT_EQ(Window().ActionAddSuffix->isEnabled(), c.Enabled);
    EXPECT_TRUE(Window().EditSuffix->isEnabled());
  }
  Window().ListBoxSuffixes->item(0)->setSelected(true);
  Update();
  EXPECT_TRUE(Window().ActionDelSuffix->isEnabled());
  // The box off: edit emptied and disabled, list disabled with grey text, both actions off, items kept.
  Window().EditSuffix->setText(QStringLiteral("com"));
  QTest::mouseClick(Window().CheckBoxCheckSuffixes, Qt::LeftButton, {}, QPoint(7, 9));
  Update();
  EXPECT_FALSE(Window().CheckBoxCheckSuffixes->isChecked());
  EXPECT_FALSE(Window().ActionAddSuffix->isEnabled());
  EXPECT_FALSE(Window().ActionDelSuffix->isEnabled());
  EXPECT_FALSE(Window().EditSuffix->isEnabled());
  EXPECT_EQ(Window().EditSuffix->text(), QString());
  EXPECT_FALSE(Window().ListBoxSuffixes->isEnabled());
  EXPECT_EQ(Window().ListBoxSuffixes->palette().color(QPalette::Active, QPalette::Text),
            QApplication::palette(Window().ListBoxSuffixes).color(QPalette::Disabled, QPalette::Text));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(IniValue(Product.ReadFile("VarnoKestrane.ini"), "InvalidExts"), ".exe");
}

TEST_F(TListEditorsTest, EnterAddsDeleteRemovesAndAClickBesideClears) {
  Product.WriteIni(
      {"[Attachment Extensions]", "BlockDouble=1", "AllowedDoubleExts=*.zip/exe/COM", "InvalidDoubleExts="});
  ASSERT_TRUE(Start());
  Window().PageControlAll->setCurrentWidget(Window().TabSheetAttachExts);
  TExtListBox* list = Window().ListBoxAllowedDblSuffixes;
  QLineEdit* edit = Window().EditAllowedDblSuffix;
  EXPECT_EQ(Items(list), (QStringList{".*.zip", ".COM", ".exe"}));
  edit->setFocus();
  QTest::keyClicks(edit, QStringLiteral(".bat"));
  QTest::keyClick(edit, Qt::Key_Return);
  EXPECT_EQ(Items(list), (QStringList{".*.zip", ".bat", ".COM", ".exe"}));
  EXPECT_EQ(list->currentRow(), 1);
  ASSERT_EQ(list->selectedItems().size(), 1);
  EXPECT_EQ(list->selectedItems()[0]->text(), QStringLiteral(".bat"));
  EXPECT_EQ(edit->text(), QString());
  // A known extension stays in the edit, all of it selected, and the list is unchanged.
  QTest::keyClicks(edit, QStringLiteral("exe"));
  QTest::keyClick(edit, Qt::Key_Enter);
  EXPECT_EQ(list->count(), 4);
  EXPECT_EQ(edit->selectedText(), QStringLiteral("exe"));
  EXPECT_TRUE(Window().isVisible());  // Enter went to the edit, not to a default button

  list->setFocus();
  list->item(2)->setSelected(true);
  QTest::keyClick(list, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_EQ(list->count(), 4);
  QTest::keyClick(list, Qt::Key_Delete);
  EXPECT_EQ(Items(list), (QStringList{".*.zip", ".exe"}));
  list->item(0)->setSelected(true);
  list->item(1)->setSelected(true);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->viewport()->rect().bottomRight() - QPoint(2, 2));
  EXPECT_TRUE(list->selectedItems().isEmpty());
  Key(Qt::Key_O, Qt::AltModifier);
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "AllowedDoubleExts"), ".*.zip/.exe");
  EXPECT_EQ(IniValue(ini, "InvalidDoubleExts"), "");
}

TEST_F(TListEditorsTest, ProgramActionsFollowTheSelection) {
  Product.WriteFile("VarnoKestrane.app", "[Before All]\r\na\r\nb\r\nc\r\n[After All]\r\nonly\r\n");
  ASSERT_TRUE(Start());
  struct TCase {
    int Selected;
    QAction* Action;
    QStringList Lines;
  };
  // Up and down wrap around at either end.
  const TCase cases[] = {
      {0, Window().ActionAppUp, {"b", "c", "a"}},
      {2, Window().ActionAppDown, {"a", "b", "c"}},
      {1, Window().ActionAppDown, {"a", "c", "b"}},
      {1, Window().ActionAppUp, {"c", "a", "b"}},
  };
  for (const TCase& c : cases) {
    const QStringList before = Lines();
    Select(c.Selected);
    Update();
    ASSERT_TRUE(c.Action->isEnabled());
    static_cast<ksgui::TAction*>(c.Action)->Execute();
    EXPECT_EQ(Lines(), c.Lines) << before.join(QLatin1Char(',')).toStdString();
    const int moved = c.Lines.indexOf(before[c.Selected]);
    EXPECT_EQ(Window().ListViewExec->currentItem(), Window().ListViewExec->topLevelItem(moved));
    EXPECT_EQ(Window().ListViewExec->selectedItems().size(), 1);
  }
  Window().ListViewExec->topLevelItem(1)->setSelected(true);
  Update();
  EXPECT_TRUE(Window().ActionDelApp->isEnabled());
  EXPECT_FALSE(Window().ActionAppUp->isEnabled());
  EXPECT_FALSE(Window().ActionAppDown->isEnabled());
  Window().findChild<QToolButton*>(QStringLiteral("BtnDelApp"))->click();
  EXPECT_EQ(Lines(), (QStringList{"b"}));
  Window().ListViewExec->clearSelection();
  Update();
  EXPECT_FALSE(Window().ActionDelApp->isEnabled());
  EXPECT_TRUE(Window().ActionAddApp->isEnabled());
  // A single line cannot move.
  Window().PageControlApps->setCurrentIndex(2);
  Select(0);
  Update();
  EXPECT_FALSE(Window().ActionAppUp->isEnabled());
  EXPECT_FALSE(Window().ActionAppDown->isEnabled());
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.app"),
            "[Before All]\r\nb\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\nonly\r\n\r\n[Normal exit]\r\n\r\n"
            "[Virus exit]\r\n\r\n");
}

// F2 edits in place; an editor still open when the sub-tab changes (a click on the tab strip takes no
// focus) or when Alt+O is pressed is committed first, so the edit is kept and written.
TEST_F(TListEditorsTest, InPlaceEditsAreKeptAndWritten) {
  Product.WriteFile("VarnoKestrane.app", "[Before All]\r\nold\r\n[Virus Exit]\r\nv\r\n");
  ASSERT_TRUE(Start());
  Window().PageControlAll->setCurrentWidget(Window().TabSheetPrograms);
  QTreeWidget* view = Window().ListViewExec;
  view->setFocus();
  Select(0);
  QTest::keyClick(view, Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("new \"$FILE$\""));
  Window().PageControlApps->setCurrentIndex(4);
  EXPECT_EQ(Lines(), (QStringList{"v"}));
  Window().PageControlApps->setCurrentIndex(0);
  EXPECT_EQ(Lines(), (QStringList{"new \"$FILE$\""}));
  Window().PageControlApps->setCurrentIndex(4);
  view->setFocus();
  Select(0);
  QTest::keyClick(view, Qt::Key_F2);
  editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" $NOWAIT$"));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.app"),
            "[Before All]\r\nnew \"$FILE$\"\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal exit]\r\n\r\n"
            "[Virus exit]\r\nv $NOWAIT$\r\n\r\n");
}

// Added by its mnemonic (Alt+H) with an old line selected: the new lines are selected and the list has the
// focus, so F2 edits the first new one at once.
TEST_F(TListEditorsTest, AnAddedProgramIsEditedWithF2) {
  Product.WriteFile("VarnoKestrane.app", "[Before All]\r\nold\r\n");
  ASSERT_TRUE(Start());
  Window().PageControlAll->setCurrentWidget(Window().TabSheetPrograms);
  Select(0);
  const std::string first = TextFile("first.txt");
  Prompts->FileAnswers.push_back({QString::fromStdString(first), QString::fromStdString(TextFile("second.txt"))});
  Key(Qt::Key_H, Qt::AltModifier);
  ASSERT_EQ(Lines().size(), 3);
  EXPECT_FALSE(Window().ListViewExec->topLevelItem(0)->isSelected());
  EXPECT_TRUE(Window().ListViewExec->topLevelItem(1)->isSelected());
  EXPECT_TRUE(Window().ListViewExec->topLevelItem(2)->isSelected());
  Key(Qt::Key_F2);
  auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), first + " $FILE-SP$");
  QTest::keyClick(editor, Qt::Key_End);
  QTest::keyClicks(editor, QStringLiteral(" $HIDE$"));
  EXPECT_EQ(editor->text().toStdString(), first + " $FILE-SP$ $HIDE$");
  Key(Qt::Key_Return);
  // The editor commits a moment after the key.
  QCoreApplication::processEvents();
  EXPECT_EQ(Lines()[1].toStdString(), first + " $FILE-SP$ $HIDE$");
}

TEST_F(TListEditorsTest, AddedProgramsGetTheirMacros) {
  ASSERT_TRUE(Start());
  const std::string program = Program("a b/scan");
  const std::string script = TextFile("tools/filter.txt");
  const std::string unsafe = TextFile("x$NOWAIT$.txt");
  Prompts->FileAnswers.push_back(
      {QString::fromStdString(program), QString::fromStdString(script), QString::fromStdString(unsafe)});
  Window().ActionAddApp->trigger();
  ASSERT_EQ(Prompts->Choices.size(), 1u);
  EXPECT_TRUE(Prompts->Choices[0].Several);
  EXPECT_EQ(Prompts->Choices[0].Title, QStringLiteral("Programm suchen"));
  // The first dialog starts in the product folder, not where the program was started from.
  EXPECT_EQ(Prompts->Choices[0].Folder.toStdString(), Product.Dir());
  EXPECT_EQ(Lines(), (QStringList{QString::fromStdString("\"" + program + "\" \"$FILE$\""),
                                  QString::fromStdString(script + " $FILE-SP$")}));
  // A path the command line cannot carry is refused with the reason, never written as a command.
  ASSERT_EQ(Prompts->Shown.size(), 2u);
  EXPECT_EQ(Prompts->Shown[1].Kind, ksgui::TScriptedPrompts::TKind::Error);
  EXPECT_NE(Prompts->Shown[1].Text.indexOf(QString::fromStdString(unsafe)), -1);
  // The next dialog starts in the folder of the first file chosen.
  Window().ActionAddApp->trigger();
  ASSERT_EQ(Prompts->Choices.size(), 2u);
  EXPECT_EQ(Prompts->Choices[1].Folder, QString::fromStdString(Product.Path("a b")));
}

TEST_F(TListEditorsTest, BrowseFillsEachCommandLine) {
  ASSERT_TRUE(Start());
  const std::string program = Program("a b/scan");
  const std::string plain = TextFile("plain.txt");
  struct TCase {
    QPushButton* Button;
    QLineEdit* Edit;
    std::string Chosen;
    std::string Line;
  };
  const TCase cases[] = {
      {Window().BtnBrowse, Window().EditVirusScan, program, "\"" + program + "\" \"$FILE$\""},
      {Window().BtnBrowse2, Window().EditVirusScan2, plain, plain + " $NAME-SP$ $CHDIR$"},
      {Window().BtnBrowse3, Window().EditMailVirusScan, program, "\"" + program + "\" \"$FILE$\""},
      {Window().BtnSpamFilterBrowse, Window().EditSpamFilter, plain, plain + " $NAME-SP$ $CHDIR$"},
      {Window().BtnSpamFilter2Browse, Window().EditSpamFilter2, program, "\"" + program + "\" \"$FILE$\""},
      // The alarm action: a program with a blank in its path is quoted, a sound file is left as it is
      // (the engine quotes it for its player).
      {Window().BtnRedAlertBrowse, Window().EditRedAlertAction, program, "\"" + program + "\""},
      {Window().BtnRedAlertBrowse, Window().EditRedAlertAction, TextFile("a b/alarm.wav"),
       Product.Path("a b/alarm.wav")},
      {Window().BtnRedAlertBrowse, Window().EditRedAlertAction, plain, plain},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Button->objectName().toStdString());
    c.Edit->setText(QStringLiteral("old"));
    Answer(c.Chosen);
    QTest::mouseClick(c.Button, Qt::LeftButton);
    EXPECT_EQ(c.Edit->text().toStdString(), c.Line);
    EXPECT_FALSE(Prompts->Choices.back().Several);
  }
  // Cancelled, or a path with a quote: the edit keeps its text.
  QTest::mouseClick(Window().BtnBrowse, Qt::LeftButton);
  Answer(TextFile("say\"x\".txt"));
  QTest::mouseClick(Window().BtnBrowse, Qt::LeftButton);
  EXPECT_EQ(Window().EditVirusScan->text().toStdString(), "\"" + program + "\" \"$FILE$\"");
  ASSERT_EQ(Prompts->Shown.back().Kind, ksgui::TScriptedPrompts::TKind::Error);
  Key(Qt::Key_O, Qt::AltModifier);
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(IniValue(ini, "Command1"), "\"" + program + "\" \"$FILE$\"");
  EXPECT_EQ(IniValue(ini, "Action"), plain);
}

}  // namespace
