// The folder picker on Qt's offscreen platform; modal runs go through scripted prompts.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFileSystemModel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>
#include <memory>

#include "KSGuiPrompts.h"
#include "KSTestSupport.h"
#include "QDCompBrowseFolderDlg.h"

using namespace kstest;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Installs scripted prompts, so each modal run of Execute returns the next queued answer, and
// creates T/h with a Varno.ini and T/other without one.
class BrowseFolderDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto prompts = std::make_unique<ksgui::TScriptedPrompts>();
    // The raw pointer stays usable because the installed prompts object lives until TearDown
    // replaces it with null.
    Prompts = prompts.get();
    ksgui::SetPrompts(std::move(prompts));
    WriteFile(T / "h/Varno.ini", "[A]\r\n");
    WriteFile(T / "other/x", "");
  }
  // Resetting to null keeps one test's queued answers from reaching the next.
  void TearDown() override { ksgui::SetPrompts(nullptr); }

  // The tree has loaded the folder that holds path.
  static void WaitForModel(TBrowseFolderDialog& d, const QString& folder) {
    // Polls up to 500 times at 5 ms, about 2.5 s, while the model can still fetch the folder's
    // children, and returns quietly when the time runs out.
    QModelIndex index = d.Model()->index(folder);
    for (int i = 0; i < 500 && d.Model()->canFetchMore(index); ++i) QTest::qWait(5);
  }

  TScratchDir T;
  ksgui::TScriptedPrompts* Prompts = nullptr;
  TBrowseFolderDialog Dialog;
};

// FolderSelectionChanged proposes OK only for an existing folder; a veto receives that proposal
// and may overwrite it, e.g. t/missing with veto 1 is proposed false and ends enabled.
TEST(FolderSelection, ProposalAndVeto) {
  TScratchDir t;
  const struct {
    QString path;
    int veto;  // -1 none, 0 forces off, 1 forces on
    bool ok;
  } cases[] = {
      {Q(t.Path()), -1, true}, {Q(t / "missing"), -1, false}, {QString(), -1, false},
      {Q(t.Path()), 0, false}, {Q(t / "missing"), 1, true},
  };
  for (const auto& c : cases) {
    std::function<void(bool&)> veto;
    bool proposed = false;
    // Without a veto the proposal stands unchanged.
    if (c.veto >= 0)
      veto = [&](bool& enable) {
        proposed = enable;
        enable = c.veto == 1;
      };
    const TFolderSelection s = FolderSelectionChanged(c.path, veto);
    EXPECT_EQ(s.OkEnabled, c.ok) << c.path.toStdString();
    EXPECT_EQ(s.SelectedFolder, c.path);
    if (c.veto >= 0) {
      // The proposal handed to the veto is true only for the existing, non-empty folder.
      EXPECT_EQ(proposed, !c.path.isEmpty() && c.path == Q(t.Path()));
    }
  }
}

TEST_F(BrowseFolderDialogTest, TheHostVetoAllowsOnlyFoldersWithVarnoIni) {
  Dialog.FolderName = Q(T / "h");
  // The veto ANDs the dialog's proposal with the presence of Varno.ini in the selected folder, so
  // T/other is refused and T/h accepted.
  Dialog.OnEnableOKBtn = [](TBrowseFolderDialog& d, bool& enable) {
    enable = enable && QFileInfo(d.SelectedFolder() + "/Varno.ini").isFile();
  };
  bool okForHost = false, okForOther = true;
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) {
    WaitForModel(d, Q(T.Path()));
    okForHost = d.OkButton()->isEnabled();
    ASSERT_TRUE(d.Select(Q(T / "other")));
    okForOther = d.OkButton()->isEnabled();
    // Selected with a trailing separator; the result is expected without it.
    ASSERT_TRUE(d.Select(Q(T / "h/")));
  };
  EXPECT_TRUE(Dialog.Execute());
  EXPECT_TRUE(okForHost);
  EXPECT_FALSE(okForOther);
  EXPECT_EQ(Dialog.FolderName, Q(T / "h"));  // no trailing separator
  EXPECT_EQ(Dialog.SelectedFolder(), Q(T / "h"));

  // The root keeps its separator, so that it still names a folder.
  Dialog.OnEnableOKBtn = nullptr;
  // "/" is the one case in which the separator is expected to stay.
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) { ASSERT_TRUE(d.Select("/")); };
  EXPECT_TRUE(Dialog.Execute());
  EXPECT_EQ(Dialog.FolderName, "/");
}

// A veto that always refuses makes Execute return false even though the script accepts; a queued
// Rejected answer is a plain cancel, and neither changes FolderName.
TEST_F(BrowseFolderDialogTest, CancelOrAVetoedFolderLeaveTheName) {
  Dialog.FolderName = Q(T / "other");
  Dialog.OnEnableOKBtn = [](TBrowseFolderDialog&, bool& enable) { enable = false; };
  bool ok = true;
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) { ok = d.OkButton()->isEnabled(); };
  EXPECT_FALSE(Dialog.Execute());  // accepted by the script, but OK was off
  EXPECT_FALSE(ok);
  Prompts->ModalAnswers.push_back(QDialog::Rejected);
  Dialog.OnEnableOKBtn = nullptr;
  EXPECT_FALSE(Dialog.Execute());
  EXPECT_EQ(Dialog.FolderName, Q(T / "other"));
}

// A start folder that does not exist is expected to leave no current tree item, an empty
// SelectedFolder, and Execute returning false.
TEST_F(BrowseFolderDialogTest, AMissingStartFolderSelectsNothing) {
  Dialog.FolderName = Q(T / "missing");
  bool current = true;
  QString selected = "x";
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) {
    current = d.Tree()->currentIndex().isValid();
    selected = d.SelectedFolder();
  };
  EXPECT_FALSE(Dialog.Execute());
  EXPECT_FALSE(current);
  EXPECT_EQ(selected, QString());
}

// A nonzero HelpContext is expected to add a help button left of OK; OnInitialized runs before
// OnCustomize, and a click passes the context, here 5, to OnHelp. With context 0 there is no
// button.
TEST_F(BrowseFolderDialogTest, HelpButtonOnlyWithAHelpContextAndEventsInOrder) {
  std::vector<std::string> order;
  int helped = 0;
  Dialog.DialogText = "Wählen Sie einen Ordner aus.";
  Dialog.HelpContext = 5;
  Dialog.OnHelp = [&](int context) { helped = context; };
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) {
    order.push_back("initialized");
    ASSERT_NE(d.HelpButton(), nullptr);
    EXPECT_EQ(d.HelpButton()->text(), "&Hilfe");
    // Showing the dialog lays out the buttons, so their positions can be compared.
    d.Dialog()->show();
    EXPECT_LT(d.HelpButton()->mapTo(d.Dialog(), QPoint()).x(), d.OkButton()->mapTo(d.Dialog(), QPoint()).x());
    QTest::mouseClick(d.HelpButton(), Qt::LeftButton);
  };
  Dialog.OnCustomize = [&](TBrowseFolderDialog&, QWidget* w) {
    order.push_back("customize");
    EXPECT_EQ(w->objectName(), "BrowseFolderDialog");
  };
  Prompts->ModalAnswers.push_back(QDialog::Rejected);
  Dialog.Execute();
  EXPECT_EQ(order, (std::vector<std::string>{"initialized", "customize"}));
  EXPECT_EQ(helped, 5);

  Dialog.HelpContext = 0;
  Dialog.OnCustomize = nullptr;
  Dialog.OnInitialized = [&](TBrowseFolderDialog& d) { EXPECT_EQ(d.HelpButton(), nullptr); };
  Prompts->ModalAnswers.push_back(QDialog::Rejected);
  Dialog.Execute();
}

}  // namespace
