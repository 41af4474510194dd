// The program lists at their five points of real checks, with a script that notes each start.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSTestSupport.h"
#include "Utils.h"

namespace fs = std::filesystem;

namespace {

// A plain mail that no filter stops, so the scanner exit code alone decides the result.
const std::string Mail = "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\n\r\nbody\r\n";
// Carries an x.exe attachment, so blocking invalid extensions stops the chain before the scanner.
const std::string MailWithExe =
    "From: a@x.example\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n--XX\r\nContent-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"x.exe\"\r\n\r\nMZ\r\n--XX--\r\n";

// Runs a nested check of another mail from inside the chain, as the extract-eml filter does.
class TNestedCheck final : public TPlugin {
 public:
  // Keeps the path of the mail that the nested check reads.
  explicit TNestedCheck(std::string file) : TPlugin("Nested", 1, 0), FFile(std::move(file)) {}

 protected:
  // Starts the nested check only while the app has a single instance, so the nested chain does not
  // start another when it reaches this plugin. Returns true, so the chain goes on.
  bool DoExecute(IVarnoKestraneInstance* Instance) override {
    TRef<IVarnoKestraneApp> app(Instance->GetApp());
    if (app->GetInstanceCount() == 1) app->RunInstance("\"prog\" \"" + FFile + "\"");
    return true;
  }

 private:
  std::string FFile;
};

class AppExecTest : public kstest::TScratchTest {
 protected:
  static std::string Text(const fs::path& file) { return kstest::ReadFileIfExists(file); }
  // The "note" script appends its arguments to "<script path>.order" ($0 is its own path). "exitn"
  // exits with its first argument and serves as the virus scanner.
  void SetUp() override {
    fs::create_directories(Dir / "mails");
    App = TVarnoKestraneApp::Create(Dir.string());
    Note = Script("note", "printf '%s\\n' \"$*\" >> \"$0.order\"");
    Script("exitn", "exit \"$1\"");
    Config()->SetLogMode(4);
  }
  // The app reference is dropped before EndVarnoKestraneApp ends the app.
  void TearDown() override {
    App.Reset();
    EndVarnoKestraneApp();
  }

  TRef<IConfig> Config() { return TRef<IConfig>(App->GetConfig()); }
  // Each section of the list notes its tag and the checked file's name.
  void WriteLists(const std::string& normalExitHeader = "[Normal Exit]") {
    std::string text;
    for (const auto& [header, tag] : std::vector<std::pair<std::string, std::string>>{{"[Before All]", "BA"},
                                                                                      {"[Before VirusScan]", "BV"},
                                                                                      {"[After All]", "AA"},
                                                                                      {normalExitHeader, "NE"},
                                                                                      {"[Virus Exit]", "VE"}})
      text += header + "\r\n\"" + Note + "\" " + tag + " $NAME$\r\n";
    kstest::WriteFile(Dir / "VarnoKestrane.app", text);
  }
  // The scanner is "exitn" with the given code, so scannerExit 1 gives a virus result. RunInstance
  // gets a quoted program and file, like a command line.
  int32_t Run(const std::string& name, const std::string& mail, int scannerExit) {
    kstest::WriteFile(Dir / "mails" / name, mail);
    Config()->SetMailVirusScan("\"" + (Dir / "exitn").string() + "\" " + std::to_string(scannerExit));
    return App->RunInstance("\"prog\" \"" + (Dir / "mails" / name).string() + "\"");
  }
  // Removes the order file after reading it, so the next call sees only the starts of later runs.
  std::vector<std::string> Order() {
    std::vector<std::string> lines;
    std::istringstream in(Text(Note + ".order"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    fs::remove(Note + ".order");
    return lines;
  }
  // Collects the text of the AppExec errors in the log.
  std::vector<std::string> AppExecErrors() {
    std::vector<std::string> errors;
    std::istringstream in(Text(Dir / "VarnoKestrane.log"));
    for (std::string line; std::getline(in, line);) {
      const std::size_t at = line.find("\tError\tAppExec\t");
      // The offset 15 is the length of "\tError\tAppExec\t": 1 + 5 + 1 + 7 + 1.
      if (at != std::string::npos) errors.push_back(line.substr(at + 15));
    }
    return errors;
  }

  TRef<IVarnoKestraneApp> App;
  std::string Note;
};

// With no list file the check writes one with the five sections in their order, each empty, and
// logs no error.
TEST_F(AppExecTest, AMissingListFileIsCreatedEmpty) {
  EXPECT_EQ(Run("in_00001.inp", Mail, 0), 0);
  EXPECT_EQ(
      Text(Dir / "VarnoKestrane.app"),
      "[Before All]\r\n\r\n[Before VirusScan]\r\n\r\n[After All]\r\n\r\n[Normal Exit]\r\n\r\n[Virus Exit]\r\n\r\n");
  EXPECT_TRUE(AppExecErrors().empty());
}

// Exit code 1 ends at Virus Exit and 0 at Normal Exit. The lowercase header is still found.
TEST_F(AppExecTest, SectionsRunAtTheirPointsInFileOrder) {
  WriteLists("[normal exit]");
  EXPECT_EQ(Run("in_00001.inp", Mail, 1), 1);
  EXPECT_EQ(Order(),
            (std::vector<std::string>{"BA in_00001.inp", "BV in_00001.inp", "AA in_00001.inp", "VE in_00001.inp"}));
  EXPECT_EQ(Run("in_00002.inp", Mail, 0), 0);
  EXPECT_EQ(Order(),
            (std::vector<std::string>{"BA in_00002.inp", "BV in_00002.inp", "AA in_00002.inp", "NE in_00002.inp"}));

  // In a list, a line starting with ';' is not run, an empty line is skipped, and "two=2" reaches
  // the program unchanged.
  kstest::WriteFile(Dir / "VarnoKestrane.app", "[Before All]\r\n\r\n\"" + Note + "\" one\r\n;\"" + Note +
                                                   "\" comment\r\n\"" + Note + "\" two=2\r\n");
  EXPECT_EQ(Run("in_00003.inp", Mail, 0), 0);
  EXPECT_EQ(Order(), (std::vector<std::string>{"one", "two=2"}));
}

// The blocked attachment stops the chain ahead of the scanner. Before VirusScan is skipped, but
// After All and Virus Exit still run and the result is 1.
TEST_F(AppExecTest, AChainStoppedAheadSkipsOnlyBeforeVirusScan) {
  WriteLists();
  Config()->SetBlockInvalidAttachmentExts(true);
  EXPECT_EQ(Run("in_00001.inp", MailWithExe, 0), 1);
  EXPECT_EQ(Order(), (std::vector<std::string>{"BA in_00001.inp", "AA in_00001.inp", "VE in_00001.inp"}));
}

// A nested check opens and releases its own list file; the enclosing check's later points still run.
TEST_F(AppExecTest, ANestedCheckRunsItsOwnPointsInsideTheEnclosingOne) {
  // The nested mail's name starts with "In_", so its notes can be told from the enclosing check's.
  WriteLists();
  kstest::WriteFile(Dir / "mails" / "In_00009.inp", Mail);
  TRef<IPluginList>(App->GetPlugins())->Add(MakeRef<TNestedCheck>((Dir / "mails" / "In_00009.inp").string()).Get(), 0);
  EXPECT_EQ(Run("in_00001.inp", Mail, 0), 0);
  // The nested check runs all four of its points between the enclosing check's Before VirusScan
  // and After All.
  EXPECT_EQ(Order(),
            (std::vector<std::string>{"BA in_00001.inp", "BV in_00001.inp", "BA In_00009.inp", "BV In_00009.inp",
                                      "AA In_00009.inp", "NE In_00009.inp", "AA in_00001.inp", "NE in_00001.inp"}));
}

// Nothing that goes wrong in the lists keeps the scanners from running.
TEST_F(AppExecTest, ErrorsAreLoggedAndTheScannersStillRun) {
  // A list file that cannot be created or read.
  fs::create_directories(Dir / "VarnoKestrane.app");
  // A folder in place of the list file gives one error, and the scanner's result 1 still comes
  // back.
  EXPECT_EQ(Run("in_00001.inp", Mail, 1), 1);
  ASSERT_EQ(AppExecErrors().size(), 1u);
  EXPECT_EQ(AppExecErrors()[0].rfind("Exception class ", 0), 0u) << AppExecErrors()[0];
  // Clears the folder and the log, so the next part counts only its own errors.
  fs::remove_all(Dir / "VarnoKestrane.app");
  fs::remove(Dir / "VarnoKestrane.log");

  // A subject file that cannot be written ends the rest of "Before All"; a program that cannot start
  // is logged and the next line follows.
  kstest::WriteFile(Dir / "VarnoKestrane.app", "[Before All]\r\n\"" + Note + "\" first\r\n\"" +
                                                   (Dir / "none").string() + "\"\r\n\"" + Note + "\" $subject$\r\n\"" +
                                                   Note + "\" never\r\n[Before VirusScan]\r\n\"" + Note + "\" BV\r\n");
  // With TMPDIR set to a plain file, the file for $subject$ cannot be written.
  kstest::WriteFile(Dir / "not-a-folder", "x");
  setenv("TMPDIR", (Dir / "not-a-folder").c_str(), 1);
  const int32_t result = Run("in_00002.inp", Mail, 1);
  unsetenv("TMPDIR");
  EXPECT_EQ(result, 1);
  // "first" runs, the missing program is logged, and the $subject$ line ends Before All, so
  // "never" is never run. Before VirusScan still runs.
  EXPECT_EQ(Order(), (std::vector<std::string>{"first", "BV"}));
  const std::vector<std::string> errors = AppExecErrors();
  ASSERT_EQ(errors.size(), 2u);
  // The error ends in "\r" because getline splits the log only at "\n".
  EXPECT_EQ(errors[0], "Execute error: No such file or directory [\"" + (Dir / "none").string() + "\"]\r");
  // The error from the failed subject file comes second.
  EXPECT_EQ(errors[1].rfind("Exception class EInOutError: ", 0), 0u) << errors[1];
}

}  // namespace
