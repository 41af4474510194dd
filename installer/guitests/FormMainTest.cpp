// The installer's window, driven on Qt's offscreen platform with scripted prompts.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>

#include "EmbeddedFiles.h"
#include "Install.h"
#include "InstallTestSupport.h"
#include "KSFiles.h"
#include "KSGuiActions.h"
#include "KSGuiKeyboardAudit.h"
#include "KSGuiMessages.h"
#include "KSGuiPrompts.h"
#include "KSGuiTextAudit.h"
#include "KSGuiTranslate.h"
#include "KSProcess.h"
#include "Main.h"
#include "QDCompBrowseFolderDlg.h"
#include "gnugettextDefaultEn.h"

using namespace insttest;
using namespace kstest;
namespace fs = std::filesystem;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The translation of msgid in a catalogue's source.
std::string PoText(const std::string& po, const std::string& msgid) {
  // The entry must match exactly, with msgid and msgstr on single lines; a msgid that is not found
  // gives an empty string.
  const std::string entry = "\nmsgid \"" + msgid + "\"\nmsgstr \"";
  const std::size_t at = po.find(entry);
  if (at == std::string::npos) return std::string();
  const std::size_t from = at + entry.size();
  // Without a closing quote-and-newline, find returns npos and substr takes the rest of the
  // catalogue.
  return po.substr(from, po.find("\"\n", from) - from);
}

QString CancelText(TBrowseFolderDialog& dialog) {
  // The Cancel text is read from the button box that holds OK; when OK has some other parent the
  // result is empty.
  auto* buttons = qobject_cast<QDialogButtonBox*>(dialog.OkButton()->parentWidget());
  return buttons ? buttons->button(QDialogButtonBox::Cancel)->text() : QString();
}

// A host ini whose VIRUSSCANNER UserScanner entry the install rewrites; its length is also the
// buffer size expected in the library's logged calls.
const std::string HostIni = "[VIRUSSCANNER]\r\nUserScanner=0,\"/opt/av/scan\" \"$FILE$\"\r\n";

class FormMainTest : public ::testing::Test {
 protected:
  // Every test gets scripted prompts, a source and a built installer before any form is made.
  void SetUp() override {
    auto prompts = std::make_unique<ksgui::TScriptedPrompts>();
    Prompts = prompts.get();
    ksgui::SetPrompts(std::move(prompts));
    S.UsualSource();
    S.BuildInstaller();
  }
  // The form is destroyed while the scripted prompts are still installed, and only then are they
  // removed.
  void TearDown() override {
    Form.reset();
    ksgui::SetPrompts(nullptr);
  }
  // Registers hosts as (version, folder) pairs and builds a form bound to this test's Binding;
  // when Start fails the window is never shown, otherwise UpdateAll computes the actions' enabled
  // states before tests check buttons.
  bool Open(const std::vector<std::pair<std::string, std::string>>& hosts) {
    S.Registry(hosts);
    Form = std::make_unique<TFormMain>(S.Environment(Binding));
    const bool started = Form->Start();
    if (started) {
      Form->show();
      Form->ActionList->UpdateAll();
    }
    return started;
  }
  // The texts of the shown prompts of one kind, in the order they were shown.
  std::vector<QString> Shown(ksgui::TScriptedPrompts::TKind kind) const {
    std::vector<QString> texts;
    for (const auto& s : Prompts->Shown)
      if (s.Kind == kind) texts.push_back(s.Text);
    return texts;
  }

  TInstallScene S;
  // One binding per test: the first host whose library it loads serves every later read, as
  // TheFirstHostLibraryServesALaterHostToo checks.
  TVarnoConfBinding Binding;
  ksgui::TScriptedPrompts* Prompts = nullptr;
  std::unique_ptr<TFormMain> Form;
};

// Checks the initial window, then replaces the form with one whose Open callback tries to close it
// while Readme.txt is being opened during the install.
TEST_F(FormMainTest, InstallsRefusingToCloseMeanwhile) {
  const std::string host = S.MakeHost("h", HostIni);
  ASSERT_TRUE(Open({{"3.0", host}}));
  EXPECT_EQ(Form->windowTitle(), "Installation");
  EXPECT_EQ(Form->size(), QSize(509, 232));
  EXPECT_EQ(Form->EditVarnoFolder->text(), Q(host));
  EXPECT_TRUE(Form->EditVarnoFolder->isReadOnly());
  EXPECT_EQ(Form->EditTargetDir->text(), Q(host + "/VarnoKestrane"));
  EXPECT_TRUE(Form->CheckBoxVarnoAutoConfig->isChecked() && Form->CheckBoxVarnoAutoConfig->isEnabled());
  EXPECT_EQ(Form->BtnInstall->text(), "&Installieren");
  EXPECT_TRUE(Form->BtnInstall->isEnabled());
  EXPECT_FALSE(Form->LblInfo->isVisible() || Form->ProgressBar->isVisible());

  // Readme.txt is opened in the middle of unpacking: a close then is refused.
  bool closedWhileBusy = true, busyShown = false;
  // A copy of the scene's environment whose Open hook still records each path in S.Opened.
  TInstallEnvironment watched = S.Environment(Binding);
  watched.Open = [&](const std::string& path) {
    S.Opened.push_back(path);
    // 10 is the length of "Readme.txt"; the size check keeps compare within the string.
    if (path.size() >= 10 && path.compare(path.size() - 10, 10, "Readme.txt") == 0) {
      busyShown = Form->LblInfo->isVisible() && Form->ProgressBar->isVisible() && !Form->isEnabled();
      Form->close();
      closedWhileBusy = !Form->isVisible();
    }
  };
  // Replacing the form destroys the one built by Open.
  Form = std::make_unique<TFormMain>(watched);
  ASSERT_TRUE(Form->Start());
  Form->show();
  Form->ActionList->UpdateAll();
  // The click runs the whole install before it returns; by then the form has closed itself and
  // opened the configuration program last.
  QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
  EXPECT_FALSE(closedWhileBusy);
  EXPECT_TRUE(busyShown);
  EXPECT_FALSE(Form->isVisible());  // closed at the end
  EXPECT_EQ(S.Opened.back(), host + "/VarnoKestrane/VarnoKestraneConfig");
  EXPECT_TRUE(fs::exists(host + "/VarnoKestrane/KSFastStart"));
  EXPECT_NE(ReadFile(host + "/Varno.ini").find("UserScanner=0,\"" + host + "/VarnoKestrane/KSFastStart\""),
            std::string::npos);
  EXPECT_TRUE(Prompts->Shown.empty());
}

// A target below a plain file fails before anything is unpacked: one error box, the window stays
// visible and enabled, and nothing is opened.
TEST_F(FormMainTest, TheTargetErrorKeepsTheWindow) {
  const std::string host = S.MakeHost("h", HostIni);
  WriteFile(S.T / "blocker", "a file");
  ASSERT_TRUE(Open({{"3.0", host}}));
  Form->EditTargetDir->clear();
  QTest::keyClicks(Form->EditTargetDir, Q(S.T / "blocker/x"));
  QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
  EXPECT_EQ(Shown(ksgui::TScriptedPrompts::TKind::Error),
            std::vector<QString>{Q("Der Zielordner \"" + S.T / "blocker/x" +
                                   "\" kann nicht erstellt werden. Ein Teil des Pfades ist kein Ordner.")});
  EXPECT_TRUE(Form->isVisible());
  EXPECT_TRUE(Form->isEnabled());
  EXPECT_TRUE(S.Opened.empty());
}

// The program's own loop with the real error box: once the box is closed the program ends with 1, and
// nothing was started.
TEST_F(FormMainTest, AFailedInstallEndsTheProgramOnceItsBoxIsClosed) {
  // Real message boxes: with no prompts installed, the timer below must click them.
  ksgui::SetPrompts(nullptr);
  const std::string host = S.MakeHost("h", HostIni);
  // A folder at Readme.txt's place makes the extraction of that file fail.
  fs::create_directories(host + "/VarnoKestrane/Readme.txt");  // no file can take its place
  S.Registry({{"3.0", host}});
  Form = std::make_unique<TFormMain>(S.Environment(Binding));
  QString boxText;
  bool windowUnderTheBox = false;
  QTimer reader;
  // Every 20 ms the active modal box, if any, is read, the window's visibility under it is
  // recorded, and its OK is clicked.
  QObject::connect(&reader, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    boxText = box->text();
    windowUnderTheBox = Form->isVisible();
    box->button(QMessageBox::Ok)->click();
  });
  reader.start(20);
  // Runs once RunInstallWindow's event loop has started.
  QTimer::singleShot(0, [&] {
    Form->ActionList->UpdateAll();
    QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
  });
  // A program that does not end makes the test end, and fail.
  QTimer::singleShot(20000, [] { QCoreApplication::exit(99); });
  EXPECT_EQ(RunInstallWindow(*Form), 1);
  EXPECT_TRUE(boxText.startsWith(QString::fromUtf8("Die Installation ist unvollständig."))) << boxText.toStdString();
  EXPECT_TRUE(windowUnderTheBox);
  EXPECT_FALSE(Form->isVisible());
  EXPECT_TRUE(S.Opened.empty());
}

// With no registered host the host field is empty and install and auto-configuration stay off
// until a folder holding Varno.ini is chosen; Tag 0 marks the host browse, Tag 1 the target
// browse.
TEST_F(FormMainTest, WithoutAHostInstallWaitsForAHostFolderChosenWithItsIni) {
  StartInstallTranslation();
  const std::string host = S.MakeHost("h", HostIni);
  fs::create_directories(S.T / "nohost");
  ASSERT_TRUE(Open({}));
  EXPECT_EQ(Form->EditVarnoFolder->text(), "");
  EXPECT_FALSE(Form->BtnInstall->isEnabled());
  EXPECT_FALSE(Form->CheckBoxVarnoAutoConfig->isEnabled());

  bool okWithoutIni = true, okWithIni = false;
  Form->BrowseFolderDialog->OnInitialized = [&](TBrowseFolderDialog& d) {
    EXPECT_EQ(d.DialogText, "Wählen Sie einen Ordner aus.");
    EXPECT_EQ(d.Tag, 0);
    // Qt's own texts speak the window's language too.
    EXPECT_EQ(CancelText(d), "Abbrechen");
    d.Select(Q(S.T / "nohost"));
    okWithoutIni = d.OkButton()->isEnabled();
    d.Select(Q(host));
    okWithIni = d.OkButton()->isEnabled();
  };
  QTest::mouseClick(Form->BtnBrowseVarnoFolder, Qt::LeftButton);
  EXPECT_FALSE(okWithoutIni);
  EXPECT_TRUE(okWithIni);
  EXPECT_EQ(Form->EditVarnoFolder->text(), Q(host));
  EXPECT_EQ(Form->EditTargetDir->text(), Q(host + "/VarnoKestrane"));  // the proposal follows the host
  Form->ActionList->UpdateAll();
  EXPECT_TRUE(Form->BtnInstall->isEnabled());
  EXPECT_TRUE(Form->CheckBoxVarnoAutoConfig->isChecked() && Form->CheckBoxVarnoAutoConfig->isEnabled());

  // For the target the dialog's own decision stands.
  bool okForTarget = false;
  // The target browse has no Varno.ini veto, so a folder without one is accepted.
  Form->BrowseFolderDialog->OnInitialized = [&](TBrowseFolderDialog& d) {
    EXPECT_EQ(d.Tag, 1);
    d.Select(Q(S.T / "nohost"));
    okForTarget = d.OkButton()->isEnabled();
  };
  QTest::mouseClick(Form->BtnBrowseTargetDir, Qt::LeftButton);
  EXPECT_TRUE(okForTarget);
  EXPECT_EQ(Form->EditTargetDir->text(), Q(S.T / "nohost"));
}

TEST_F(FormMainTest, TheFirstHostLibraryServesALaterHostToo) {
  const std::string h1 = S.MakeHost("h1", HostIni);
  const std::string h2 = S.MakeHost("h2", HostIni);
  ASSERT_TRUE(Open({{"3.0", h1}}));
  Form->BrowseFolderDialog->OnInitialized = [&](TBrowseFolderDialog& d) { d.Select(Q(h2)); };
  QTest::mouseClick(Form->BtnBrowseVarnoFolder, Qt::LeftButton);
  const std::string size = std::to_string(HostIni.size());
  // Both reads went through h1's library: h1's log holds the GET for each host's Varno.ini, and
  // h2's log stays empty.
  EXPECT_EQ(Calls(h1), "GET VIRUSSCANNER UserScanner " + size + " " + h1 + "/Varno.ini\nGET VIRUSSCANNER UserScanner " +
                           size + " " + h2 + "/Varno.ini\n");
  EXPECT_EQ(Calls(h2), "");
}

TEST_F(FormMainTest, ADamagedPackageShowsItsErrorAndNoWindow) {
  // Starts with bytes that look like a package header; Start fails, one error names the .zlp
  // beside the program, and no window appears.
  WriteFile(S.ProgramFile + ".zlp", "0123ZLP2.0 and no package at all");
  ::chmod((S.ProgramFile + ".zlp").c_str(), 0644);
  ::chmod((S.T / "prog").c_str(), 0755);
  EXPECT_FALSE(Open({}));
  EXPECT_EQ(Shown(ksgui::TScriptedPrompts::TKind::Error),
            std::vector<QString>{
                Q("Das Package \"" + S.ProgramFile + ".zlp\" kann nicht gelesen werden: Falsches Dateiformat")});
  EXPECT_FALSE(Form->isVisible());
}

TEST_F(FormMainTest, EnglishFromTheEmbeddedCatalogueWithoutAnInstalledLocale) {
  setenv("LANG", "en_GB", 1);
  StartInstallTranslation();
  // The catalogue was read and is gone again.
  const std::string unpacked = ksrtl::GetPrivateTempDir() + "Install-" + std::to_string(ksrtl::CurrentProcessId());
  EXPECT_FALSE(fs::exists(unpacked)) << unpacked;
  const std::string host = S.MakeHost("h", HostIni, "-");
  ASSERT_TRUE(Open({{"3.0", host}}));
  EXPECT_EQ(Form->BtnInstall->text(), "&Install");
  EXPECT_EQ(Form->BtnAbort->text(), "&Cancel");
  EXPECT_EQ(Form->CheckBoxVarnoAutoConfig->text(), "&Adjust the Varno Server settings");
  EXPECT_EQ(ksguitest::TextsOutsideCatalogue(Form.get(), InstallTextDomain), std::vector<std::string>());
  EXPECT_EQ(QApplication::applicationName(), "VarnoKestrane Setup");
  // The caption stays "Installation": Qt on X11 would append a display name to it.
  EXPECT_TRUE(QGuiApplication::applicationDisplayName() == QGuiApplication::applicationName());
  Form->BrowseFolderDialog->OnInitialized = [&](TBrowseFolderDialog& d) {
    EXPECT_EQ(CancelText(d), "Cancel");
    EXPECT_EQ(d.DialogText, "Choose a folder.");
  };
  QTest::mouseClick(Form->BtnBrowseTargetDir, Qt::LeftButton);
  std::vector<QString> statuses;
  QObject watcher;
  QObject::connect(Form->ProgressBar, &QProgressBar::valueChanged, &watcher,
                   [&] { statuses.push_back(Form->LblInfo->text()); });
  QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
  const auto infos = Shown(ksgui::TScriptedPrompts::TKind::Information);
  ASSERT_EQ(infos.size(), 1u);
  EXPECT_TRUE(infos[0].startsWith("In the Varno Server's administration pages")) << infos[0].toStdString();
  // The note names the configuration program's page and controls as that program shows them.
  const std::string config =
      ReadFile(fs::path(KS_TEST_DATA).parent_path().parent_path().parent_path() / "config/locale/en.po");
  // For each msgid of the configuration program, its English text, with '&' removed and cut before
  // the first ':' or '(', must appear in quotes in the note; "&Foo bar: x" becomes "Foo bar".
  for (const char* msgid : {" Virenscanner ", "Mai&l Virenscanner:",
                            "Intell&i VirusScan (nur Anhänge scannen, "
                            "bei doppelt vorhandenen nur den ersten scannen)"}) {
    QString shown = QString::fromUtf8(PoText(config, msgid)).trimmed().remove(QLatin1Char('&'));
    // When neither ':' nor '(' occurs, indexOf gives -1 and left(-1) keeps the whole string.
    shown = shown.left(shown.indexOf(QRegularExpression(QStringLiteral("[:(]")))).trimmed();
    EXPECT_TRUE(infos[0].contains(QLatin1Char('"') + shown + QLatin1Char('"'), Qt::CaseInsensitive))
        << shown.toStdString() << " in " << infos[0].toStdString();
  }
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), "Extracting Readme.txt"), statuses.end());
  EXPECT_EQ(Form->ExitCode(), 0);

  // A package text with its name, the reason of a failure and what is missing, all in English.
  Prompts->Shown.clear();
  // A folder at Readme.txt's place again: the box lists the missing file and the exit code is 1.
  fs::remove_all(host + "/VarnoKestrane");
  fs::create_directories(host + "/VarnoKestrane/Readme.txt");
  ASSERT_TRUE(Open({{"3.0", host}}));
  QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
  const auto errors = Shown(ksgui::TScriptedPrompts::TKind::Error);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].startsWith("The installation is incomplete.\n\n")) << errors[0].toStdString();
  EXPECT_TRUE(errors[0].contains("\n\nNot installed yet:\n" + Q(host) + "/VarnoKestrane/Readme.txt\n"));
  EXPECT_EQ(Form->ExitCode(), 1);
  // Damaging the program file itself makes the error name the program, not a .zlp beside it.
  WriteFile(S.ProgramFile, "0123ZLP2.0 and no package at all");
  Prompts->Shown.clear();
  EXPECT_FALSE(Open({{"3.0", host}}));
  EXPECT_EQ(Shown(ksgui::TScriptedPrompts::TKind::Error),
            std::vector<QString>{Q("The package \"" + S.ProgramFile + "\" cannot be read: Wrong file format")});
}

// In German and in English every edit and button of the window has a mnemonic of its own, and each
// label's moves the focus to its field.
class TInstallKeyboardTest : public FormMainTest, public ::testing::WithParamInterface<bool> {};

// The parameter picks English; the window must be active so mnemonics can move the focus. Only
// label mnemonics are tested for focus, since their carrier differs from their target.
TEST_P(TInstallKeyboardTest, EveryEditAndButtonHasAMnemonic) {
  if (GetParam()) setenv("LANG", "en_GB", 1);
  StartInstallTranslation();
  ASSERT_TRUE(Open({{"3.0", S.MakeHost("h", HostIni)}}));
  Form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  EXPECT_EQ(ksguitest::KeyboardGaps(Form.get()), std::vector<std::string>());
  for (const ksguitest::TMnemonic& mnemonic : ksguitest::VisibleMnemonics(Form.get())) {
    if (mnemonic.Carrier != mnemonic.Target) {
      EXPECT_TRUE(ksguitest::MnemonicFocuses(mnemonic, 1)) << mnemonic.Text.toStdString();
    }
  }
}

// Names the instances German and English after the parameter.
INSTANTIATE_TEST_SUITE_P(Languages, TInstallKeyboardTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "English" : "German"; });

// Every box that carries a system's reason, in German and in English: the sentence of the window's
// language, then the reason in its words.
class TReasonBoxTest : public FormMainTest, public ::testing::WithParamInterface<bool> {};

// Each case is prepared on a freshly opened form and undone afterwards, so the next case starts
// from a working host; startsWith allows text after the expected sentence.
TEST_P(TReasonBoxTest, EveryReasonBoxSpeaksTheWindowsLanguage) {
  const bool english = GetParam();
  if (english) setenv("LANG", "en_GB", 1);
  StartInstallTranslation();
  const std::string host = S.MakeHost("h", HostIni);
  const std::string target = host + "/VarnoKestrane";
  WriteFile(S.T / "blocker", "a file");
  // Formats the German or English template with the arguments, as the window of that language
  // would.
  const auto said = [&](const char* german, const char* englishText, std::initializer_list<std::string> args) {
    return QString::fromUtf8(ksgui::FormatText(english ? englishText : german, args));
  };
  const struct {
    std::function<void()> prepare;
    std::function<void()> undo;
    ksgui::TScriptedPrompts::TKind kind;
    QString text;
  } cases[] = {
      {[&] { Form->EditTargetDir->setText(Q(S.T / "blocker/x")); }, [] {}, ksgui::TScriptedPrompts::TKind::Error,
       said("Der Zielordner \"%s\" kann nicht erstellt werden. Ein Teil des Pfades ist kein Ordner.",
            "The target folder \"%s\" cannot be created. A part of the path is not a folder.", {S.T / "blocker/x"})},
      {[&] { fs::create_directories(target + "/Readme.txt"); }, [&] { fs::remove_all(target); },
       ksgui::TScriptedPrompts::TKind::Error,
       said("Die Installation ist unvollständig.\n\nDie Datei \"%s\" kann nicht erstellt werden: An dieser Stelle "
            "steht ein Ordner.",
            "The installation is incomplete.\n\nThe file \"%s\" cannot be created: A folder stands in that place.",
            {target + "/Readme.txt"})},
      {[&] { WriteFile(host + "/Logfiles", "a file"); }, [&] { fs::remove(host + "/Logfiles"); },
       ksgui::TScriptedPrompts::TKind::Information,
       said("Der Protokollordner \"%s\" kann nicht erstellt werden: Ein Teil des Pfades ist kein Ordner.",
            "The log folder \"%s\" cannot be created: A part of the path is not a folder.", {host + "/Logfiles"})},
  };
  for (const auto& c : cases) {
    Prompts->Shown.clear();
    ASSERT_TRUE(Open({{"3.0", host}}));
    c.prepare();
    QTest::mouseClick(Form->BtnInstall, Qt::LeftButton);
    const auto shown = Shown(c.kind);
    ASSERT_EQ(shown.size(), 1u) << c.text.toStdString();
    EXPECT_TRUE(shown[0].startsWith(c.text)) << shown[0].toStdString() << "\n---\n" << c.text.toStdString();
    c.undo();
  }
  // A registry that cannot be read, at the start.
  fs::remove(S.RegistryFile);
  // A folder in place of the registry file: Start still succeeds, but its first error box must
  // carry the reason.
  fs::create_directories(S.RegistryFile);
  Prompts->Shown.clear();
  Form = std::make_unique<TFormMain>(S.Environment(Binding));
  ASSERT_TRUE(Form->Start());
  ASSERT_FALSE(Shown(ksgui::TScriptedPrompts::TKind::Error).empty());
  EXPECT_EQ(Shown(ksgui::TScriptedPrompts::TKind::Error)[0],
            said("Die Registry %s kann nicht gelesen werden: Die Datei \"%s\" kann nicht geöffnet werden: An dieser "
                 "Stelle steht ein Ordner.",
                 "The registry %s cannot be read: The file \"%s\" cannot be opened: A folder stands in that place.",
                 {S.RegistryFile, S.RegistryFile}));
}

INSTANTIATE_TEST_SUITE_P(Languages, TReasonBoxTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("English") : std::string("German"); });

// LANG set stays unchanged; a German LC_ALL or LC_MESSAGES leaves LANG unset (expected null);
// LC_ALL=fr_FR wins over LC_MESSAGES=de_DE and gives en_GB.
TEST(DefaultLanguage, EnglishUnlessGermanOrAlreadyChosen) {
  const struct {
    const char *lang, *lcAll, *lcMessages, *expected;
  } cases[] = {
      {nullptr, nullptr, nullptr, "en_GB"}, {nullptr, "de_DE.UTF-8", nullptr, nullptr},
      {nullptr, nullptr, "de_AT", nullptr}, {nullptr, "fr_FR", "de_DE", "en_GB"},
      {"fr_FR", nullptr, nullptr, "fr_FR"}, {"de_DE", nullptr, nullptr, "de_DE"},
  };
  for (const auto& c : cases) {
    // A null value unsets the variable, so no case inherits the previous case's settings.
    const auto put = [](const char* name, const char* value) { value ? setenv(name, value, 1) : unsetenv(name); };
    put("LANG", c.lang);
    put("LC_ALL", c.lcAll);
    put("LC_MESSAGES", c.lcMessages);
    SetDefaultLanguage();
    const char* lang = std::getenv("LANG");
    EXPECT_STREQ(lang, c.expected) << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-");
  }
}

}  // namespace
