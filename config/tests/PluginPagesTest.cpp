// The plug-in option pages in the real program: the test plug-in's library, copied under other names and
// steered by the files beside it, describes each page; the values land in the option files byte for byte.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <algorithm>

#include "ConfigHarness.h"

namespace {

class TPluginPagesTest : public TConfigHarness {
 protected:
  // A copy of the test plug-in as Plugins/<file>, named name, describing text (the built-in page when
  // text is null), listed in [Plugins] after the ones before it.
  void Plugin(const std::string& file, const std::string& name, const char* text) {
    Product.CopyFile("Plugins/optionpage.so", "Plugins/" + file);
    Product.WriteFile("Plugins/" + file + ".name", name);
    if (text) Product.WriteFile("Plugins/" + file + ".options", text);
    Listed.push_back("Plugins\\" + file);
  }
  void WriteIni(std::vector<std::string> lines = {}) {
    lines.push_back("[Plugins]");
    lines.insert(lines.end(), Listed.begin(), Listed.end());
    Product.WriteIni(lines);
  }
  template <class T>
  T* Find(const char* name) {
    return Window().findChild<T*>(QString::fromLatin1(name));
  }
  QTabWidget* Pages() { return Window().PageControlExtraDLL; }

  std::vector<std::string> Listed;  // the lines of [Plugins]
};

TEST_F(TPluginPagesTest, OnePageIsBuiltLoadedAndSaved) {
  Plugin("one.so", "One",
         "Test\r\nCHECKBOX(\"An, aus\",,Opts,On,1)\r\nEDIT(Pass:,opt.ini,S,P,,true)\r\n"
         "MEMO(list.ini,L,\"a\\nb\",60)");
  WriteIni();
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Prompts->Shown.empty());
  ASSERT_NE(Pages(), nullptr);
  EXPECT_EQ(Window().PageControlAll->indexOf(Window().TabSheetExtraDlls), 5);
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("Test"));
  EXPECT_EQ(Pages()->widget(0)->property("tag").toInt(), 0);
  auto* box = Find<QCheckBox>("CHECKBOX_1_One");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("An, aus"));
  EXPECT_TRUE(box->isChecked());
  EXPECT_EQ(box->property("tag").toInt(), 1);
  auto* edit = Find<QLineEdit>("EDIT_2_One");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
  auto* memo = Find<QPlainTextEdit>("MEMO_3_One");
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->height(), 60);
  EXPECT_EQ(memo->toPlainText(), QStringLiteral("a\nb"));
  EXPECT_EQ(memo->textCursor().position(), 0);
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_NE(ini.find("[Opts]\r\nOn=1\r\n"), std::string::npos) << ini;
  EXPECT_EQ(Product.ReadFile("opt.ini"), "[S]\r\nP=\r\n\r\n");
  EXPECT_EQ(Product.ReadFile("list.ini"), "[L]\r\na\r\nb\r\n\r\n");
}

// The test plug-in's own page holds every control kind; edited with keys and clicks and saved, the files
// are exactly the golden ones.
TEST_F(TPluginPagesTest, EveryControlKindIsEditedAndSaved) {
  Plugin("optionpage2.so", "Option Page", nullptr);
  WriteIni();
  Product.WriteFile("OptionPageNotes.ini", "[N]\r\nx=1\r\n");
  ASSERT_TRUE(Start());
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("Option Page"));
  EXPECT_NE(Find<QLabel>("LABEL_1_Option_Page"), nullptr);
  auto* url = Find<QLabel>("URL_2_Option_Page");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(url->toolTip(), QStringLiteral("https://www.varnotool.example/"));
  EXPECT_TRUE(url->font().underline());
  auto* hr = Find<QFrame>("HR_3_Option_Page");
  ASSERT_NE(hr, nullptr);
  EXPECT_EQ(hr->height(), 3);
  auto* server = Find<QLineEdit>("EDIT_5_Option_Page");
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->text(), QStringLiteral("localhost"));
  EXPECT_EQ(server->echoMode(), QLineEdit::Normal);
  auto* notes = Find<QPlainTextEdit>("MEMO_9_Option_Page");
  ASSERT_NE(notes, nullptr);
  // The whole file as the engine reads it: a blank line ends each section.
  EXPECT_EQ(notes->toPlainText(), QStringLiteral("[N]\nx=1\n"));
  const auto panels = Pages()->widget(0)->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(panels.begin(), panels.end(), [](const QLabel* l) {
    return l->text() == QStringLiteral("GAUGE(50)") && l->objectName().isEmpty();
  }));

  Window().PageControlAll->setCurrentWidget(Window().TabSheetExtraDlls);
  // On its indicator: a check box takes clicks on its indicator and text only.
  QTest::mouseClick(Find<QCheckBox>("CHECKBOX_4_Option_Page"), Qt::LeftButton, {}, QPoint(7, 8));
  server->selectAll();
  QTest::keyClicks(server, QStringLiteral("mail.example.org"));
  auto* password = Find<QLineEdit>("EDIT_6_Option_Page");
  ASSERT_NE(password, nullptr);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QTest::keyClicks(password, QStringLiteral("s3cret"));
  auto* hosts = Find<QPlainTextEdit>("MEMO_8_Option_Page");
  ASSERT_NE(hosts, nullptr);
  EXPECT_EQ(hosts->toPlainText(), QStringLiteral("first\nsecond"));
  hosts->moveCursor(QTextCursor::End);
  QTest::keyClick(hosts, Qt::Key_Return);
  QTest::keyClicks(hosts, QStringLiteral("third"));
  notes->moveCursor(QTextCursor::End);
  QTest::keyClicks(notes, QStringLiteral("y=2"));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_TRUE(Prompts->Shown.empty());
  EXPECT_FALSE(Window().isVisible());
  const std::string ini = Product.ReadFile("VarnoKestrane.ini");
  EXPECT_NE(ini.find("[OptionPage]\r\nEnabled=0\r\n"), std::string::npos) << ini;
  EXPECT_EQ(Product.ReadFile("OptionPage.ini"),
            "[Server]\r\nHost=mail.example.org\r\nPassword=s3cret\r\n\r\n[Hosts]\r\nfirst\r\nsecond\r\nthird\r\n\r\n");
  EXPECT_EQ(Product.ReadFile("OptionPageNotes.ini"), "[N]\r\nx=1\r\ny=2\r\n\r\n");
}

// Values the administrator leaves alone come back as they were written, in the main configuration and
// in the option files, comments and order included.
TEST_F(TPluginPagesTest, UneditedValuesKeepEveryByte) {
  Plugin("optionpage2.so", "Option Page", nullptr);
  WriteIni({"[OptionPage]", "Enabled=true"});
  const std::string options =
      "; the plug-in's own file\r\n[Hosts]\r\n; hosts\r\nb\r\na\r\n\r\n[Server]\r\nHost=\"quoted\" \xe4\x81\r\n"
      "Password=p w\r\n\r\n";
  const std::string notes = "[N]\r\nx=1\r\n; kept\r\n";
  Product.WriteFile("OptionPage.ini", options);
  Product.WriteFile("OptionPageNotes.ini", notes);
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Find<QCheckBox>("CHECKBOX_4_Option_Page")->isChecked());
  Window().BtnApply->click();
  EXPECT_TRUE(Prompts->Shown.empty());
  EXPECT_EQ(Product.ReadFile("VarnoKestrane.ini").rfind("[OptionPage]\r\nEnabled=true\r\n\r\n", 0), 0u);
  EXPECT_EQ(Product.ReadFile("OptionPage.ini"), options);
  EXPECT_EQ(Product.ReadFile("OptionPageNotes.ini"), notes);
}

TEST_F(TPluginPagesTest, NamesFollowTheIdentifierRule) {
  Plugin("nine.so", "9 Test Plug", "\r\ncheckbox(Box,,S,K)\r\nFOO(bar)\r\n\r\nLABEL(two words)");
  WriteIni();
  ASSERT_TRUE(Start());
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("9 Test Plug"));
  EXPECT_NE(Find<QWidget>("TS__9_Test_Plug"), nullptr);
  EXPECT_NE(Find<QScrollArea>("SB__9_Test_Plug"), nullptr);
  EXPECT_NE(Find<QCheckBox>("checkbox_1__9_Test_Plug"), nullptr);
  EXPECT_EQ(Find<QCheckBox>("CHECKBOX_1__9_Test_Plug"), nullptr);
  auto* label = Find<QLabel>("LABEL_4__9_Test_Plug");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->text(), QStringLiteral("two"));
  const auto labels = Find<QWidget>("TS__9_Test_Plug")->findChildren<QLabel*>();
  EXPECT_TRUE(std::any_of(labels.begin(), labels.end(),
                          [](const QLabel* l) { return l->text() == QStringLiteral("FOO(bar)"); }));
}

// Positions at the page's client width cw: every control 5 below the one before it, a gap 25, the panel of
// an unknown keyword as high as its text and the next control below it.
TEST_F(TPluginPagesTest, ControlsArePlacedTopDown) {
  Plugin("geo.so", "Geo",
         "Geo\r\nLABEL(\"A label long enough to wrap onto a second line of the page, and a third one too, "
         "since it goes on\")\r\nHR\r\nCHECKBOX(c)\r\nEDIT(Name:,,S,K,,80)\r\nEDIT(,,S,L)\r\n\r\nMEMO(,S,,x)\r\n"
         "ODD\r\nMEMO(,T,,40)");
  WriteIni();
  ASSERT_TRUE(Start());
  QWidget* client = Find<QScrollArea>("SB_Geo")->widget();
  const int cw = client->width();
  EXPECT_GT(cw, 400);
  auto* label = Find<QLabel>("LABEL_1_Geo");
  auto* hr = Find<QFrame>("HR_2_Geo");
  auto* box = Find<QCheckBox>("CHECKBOX_3_Geo");
  auto* edit = Find<QLineEdit>("EDIT_4_Geo");
  auto* bare = Find<QLineEdit>("EDIT_5_Geo");
  auto* memo = Find<QPlainTextEdit>("MEMO_7_Geo");
  auto* memo2 = Find<QPlainTextEdit>("MEMO_9_Geo");
  ASSERT_TRUE(label && hr && box && edit && bare && memo && memo2);
  EXPECT_EQ(label->geometry(), QRect(10, 10, cw - 30, label->height()));
  EXPECT_GT(label->height(), label->fontMetrics().height() + 5);
  EXPECT_EQ(hr->geometry(), QRect(1, label->geometry().bottom() + 6, cw - 2, 3));
  EXPECT_EQ(box->geometry(), QRect(10, hr->geometry().bottom() + 6, cw - 30, box->height()));
  EXPECT_EQ(edit->y(), box->geometry().bottom() + 6);
  EXPECT_EQ(edit->x(), 10 + 80 + 5);
  EXPECT_EQ(edit->geometry().right() + 1, cw - 20);
  EXPECT_EQ(bare->geometry(), QRect(10, edit->geometry().bottom() + 6, cw - 30, edit->height()));
  EXPECT_EQ(memo->geometry(), QRect(10, bare->geometry().bottom() + 6 + 25, cw - 30, 100));
  QLabel* panel = nullptr;
  for (QLabel* l : client->findChildren<QLabel*>())
    if (l->text() == QStringLiteral("ODD()")) panel = l;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->geometry(), QRect(1, memo->geometry().bottom() + 6, cw - 12, 25));
  EXPECT_EQ(memo2->geometry(), QRect(10, panel->geometry().bottom() + 6, cw - 30, 40));
}

// An unknown keyword's panel shows its whole text in the page's font, also at the end of the page and with
// a long text, and nothing covers it.
TEST_F(TPluginPagesTest, ThePageHoldsTheUnknownKeywordsPanel) {
  std::string longText = "GAUGE(";
  for (int i = 0; i < 100; ++i) longText += "value" + std::to_string(i) + ", ";
  longText += ")";
  Plugin("odd.so", "Odd", ("Odd\r\nGAUGE(50)\r\nLABEL(below)\r\n" + longText).c_str());
  WriteIni();
  ASSERT_TRUE(Start());
  QWidget* client = Find<QScrollArea>("SB_Odd")->widget();
  std::vector<QLabel*> panels;
  for (QLabel* l : client->findChildren<QLabel*>())
    if (l->text().startsWith(QStringLiteral("GAUGE("))) panels.push_back(l);
  ASSERT_EQ(panels.size(), 2u);
  for (QLabel* panel : panels) {
    SCOPED_TRACE(panel->text().toStdString());
    EXPECT_GE(panel->height(), panel->heightForWidth(panel->width()));
    EXPECT_GE(panel->height(), 25);
    EXPECT_TRUE(client->rect().contains(panel->geometry()));
    EXPECT_EQ(panel->font(), client->font());
  }
  EXPECT_GT(panels[1]->height(), 25);
  EXPECT_GT(Find<QLabel>("LABEL_2_Odd")->y(), panels[0]->geometry().bottom());
}

// A memo without a section holds its file's lines, and an ini file keeps only sections and their lines:
// what else the memo held is told on apply, naming the page, and the rest is stored.
TEST_F(TPluginPagesTest, MemoTextTheFileCannotTakeIsTold) {
  Plugin("memo.so", "Memo", "Notes page\r\nMEMO(notes.ini,,,60)\r\nMEMO(list.ini,,,60)");
  WriteIni();
  ASSERT_TRUE(Start());
  Find<QPlainTextEdit>("MEMO_1_Memo")->setPlainText(QStringLiteral("l1/l2\n[S]\nk=v\n; note"));
  Find<QPlainTextEdit>("MEMO_2_Memo")->setPlainText(QStringLiteral("[T]\na=1"));
  Window().BtnApply->click();
  EXPECT_EQ(Product.ReadFile("notes.ini"), "[S]\r\nk=v\r\n\r\n");
  EXPECT_EQ(Product.ReadFile("list.ini"), "[T]\r\na=1\r\n\r\n");
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Warning);
  EXPECT_EQ(Prompts->Shown[0].Text,
            QString::fromUtf8("Auf der Seite \"Notes page\" steht Text, den die Datei \"notes.ini\" nicht aufnehmen "
                              "kann: sie speichert nur Abschnitte ([Name]) mit ihren Zeilen. 2 Zeilen wurden nicht "
                              "gespeichert."));
}

TEST_F(TPluginPagesTest, UnusablePluginsAndTextsAreLoggedAndPassedOver) {
  Listed.push_back("Plugins\\missing.so");
  Plugin("big.so", "Big", nullptr);
  Product.WriteFile("Plugins/big.so.options", "Big\r\n" + std::string(70000, 'x'));
  Plugin("a.so", "Twin", "A\r\nLABEL(a)");
  Plugin("b.so", "Twin", "B\r\nLABEL(b)");
  WriteIni({"[Logging]", "LogMode=4"});
  ASSERT_TRUE(Start());
  EXPECT_TRUE(Prompts->Shown.empty());
  ASSERT_EQ(Pages()->count(), 1);
  EXPECT_EQ(Pages()->tabText(0), QStringLiteral("A"));
  const std::vector<std::string> lines = Product.LogLines();
  auto logged = [&lines](const std::string& part) {
    return std::any_of(lines.begin(), lines.end(),
                       [&part](const std::string& l) { return l.find(part) != std::string::npos; });
  };
  EXPECT_TRUE(logged("missing.so\" passed over"));
  EXPECT_TRUE(logged("Option page of \"Big\" passed over: its text is longer than"));
  EXPECT_TRUE(logged("Option page of \"Twin\" passed over"));
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
}

TEST_F(TPluginPagesTest, WithoutPagesThereIsNoPluginsTab) {
  Listed.push_back("Plugins\\missing.so");
  WriteIni();
  ASSERT_TRUE(Start());
  EXPECT_EQ(Window().PageControlAll->count(), 5);
  EXPECT_EQ(Window().PageControlExtraDLL, nullptr);
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_TRUE(Prompts->Shown.empty());
}

// A plug-in that raises while asked for its page: the error is shown, the window opens and applies.
TEST_F(TPluginPagesTest, APluginThatFailsIsShownAndTheWindowStillWorks) {
  Plugin("raise.so", "Raise", nullptr);
  Product.WriteFile("Plugins/raise.so.raise", "");
  WriteIni();
  ASSERT_TRUE(Start());
  ASSERT_EQ(Prompts->Shown.size(), 1u);
  EXPECT_EQ(Prompts->Shown[0].Kind, ksgui::TScriptedPrompts::TKind::Error);
  EXPECT_NE(Prompts->Shown[0].Text.indexOf(QStringLiteral("told to fail")), -1) << Prompts->Shown[0].Text.toStdString();
  EXPECT_EQ(Window().PageControlAll->count(), 5);
  EXPECT_EQ(Window().PageControlAll->currentIndex(), 0);
  Window().CheckBoxLogging->click();
  Key(Qt::Key_O, Qt::AltModifier);
  EXPECT_FALSE(Window().isVisible());
  EXPECT_NE(Product.ReadFile("VarnoKestrane.ini").find("Logging=0"), std::string::npos);
}

}  // namespace
