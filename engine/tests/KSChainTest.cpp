// The check's chain with scripted plug-ins: which plug-in is called when, how verdicts are confirmed
// and inverted, and where exceptions are caught.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSMainInternals.h"
#include "KSTestSupport.h"

namespace {

namespace fs = std::filesystem;

// Describes one scripted plug-in. Init, Exec and Confirm are the values the matching IPlugin calls
// return, so a default TScript gives a plug-in that starts, finds the mail clean and confirms
// every verdict it is asked about.
struct TScript {
  bool Init = true;
  bool Exec = true;
  bool Confirm = true;
  // MaybeThrow compares this text exactly against the phase name, so an empty or other text never
  // throws.
  std::string Throw;  // "init", "exec", "confirm" or "done"
  // When set, Init adds a plug-in "D" with a default script that writes to the same journal. The
  // table shows that D then takes part without ever getting Init.
  bool AppendOnInit = false;
  // When set, Execute in the outer check runs a second check on NestedFile.
  bool NestOnExec = false;
  const char* Ignore = nullptr;  // what Execute sets "IgnoreResult" to
  // When set, Init writes a Debug log line "init" under the plug-in's name. This gives the
  // read-stage test a fixed point in the log to compare positions against.
  bool LogOnInit = false;
};

// A plug-in that writes each call it receives into a shared journal as "<name>.<call>", so one
// string holds the whole call order of the chain across all plug-ins.
class TScripted final : public TInterfaced<IPlugin> {
 public:
  // The journal is held by reference, so it must outlive every plug-in built from it, including D,
  // which is created inside Init.
  TScripted(std::string name, TScript script, std::vector<std::string>& journal)
      : FName(std::move(name)), FScript(std::move(script)), FJournal(journal) {}

  std::string GetFileName() override { return std::string(); }
  std::string GetName() override { return FName; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }

  // The call is written to the journal before anything can throw, so a plug-in that throws still
  // shows its entry, as "B.init" does in ExceptionInInitEndsTheCheckWithZero.
  bool Init(IVarnoKestraneInstance* instance) override {
    Note("init");
    if (FScript.LogOnInit) instance->LogDebug(this, "init");
    MaybeThrow("init");
    if (FScript.AppendOnInit) {
      TRef<IPluginList> list(instance->GetPlugins());
      // D joins the list that is being checked. Its entries in the table come after B's, so it
      // stands behind the plug-ins already listed.
      list->Add(MakeRef<TScripted>("D", TScript{}, FJournal).Get(), 0);
    }
    return FScript.Init;
  }
  bool Execute(IVarnoKestraneInstance* instance) override {
    Note("exec");
    MaybeThrow("exec");
    if (FScript.Ignore) instance->SetGlobalData("IgnoreResult", FScript.Ignore);
    if (FScript.NestOnExec) {
      TRef<IVarnoKestraneApp> app(instance->GetApp());
      // The count is 1 only inside the outer check. In the nested check it is 2, so the nested A
      // does not start a third check, and nesting stops at one level.
      if (app->GetInstanceCount() == 1) {
        // The command line has the same form as the test's own: a program name, then the quoted
        // mail path. The returned exit code is written to the journal as "nest=<code>".
        const int32_t code = app->RunInstance("\"prog\" \"" + NestedFile + "\"");
        Note("nest=" + std::to_string(code));
      }
    }
    return FScript.Exec;
  }
  void Done(IVarnoKestraneInstance*, bool result) override {
    // Records the final verdict passed in: "done(1)" for a clean result and "done(0)" otherwise.
    Note(std::string("done(") + (result ? "1" : "0") + ")");
    MaybeThrow("done");
  }
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin* plugin, bool after, bool result) override {
    // An entry such as "B.confirm(A,1,0)" means B was asked about A's result, B stands after A,
    // and A's result was false.
    Note("confirm(" + plugin->GetName() + "," + (after ? "1" : "0") + "," + (result ? "1" : "0") + ")");
    MaybeThrow("confirm");
    return FScript.Confirm;
  }
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return std::string(); }

  // The path of the second mail file. SetUp sets it for each test; it is static because the
  // plug-ins are built from the table rows and inside Init, with no fixture to reach.
  static std::string NestedFile;

 private:
  void Note(const std::string& what) { FJournal.push_back(FName + "." + what); }
  void MaybeThrow(const char* phase) {
    if (FScript.Throw == phase) throw std::runtime_error(FName + " " + phase);
  }

  std::string FName;
  TScript FScript;
  std::vector<std::string>& FJournal;
};

std::string TScripted::NestedFile;

// One table row. Journal is the expected Join of all journal entries, ExitCode is the outer
// RunInstance's result, and Name becomes the gtest test name.
struct TCase {
  const char* Name;
  std::map<std::string, TScript> Scripts;  // plug-ins A, B, C ... in list order
  const char* Journal;
  int32_t ExitCode;
  const char* LogLine;  // a text the log must hold, or empty
};

// Lets gtest print a failing parameter as its case name instead of the struct's raw bytes.
void PrintTo(const TCase& c, std::ostream* os) { *os << c.Name; }

// Joins the items with single spaces and no leading or trailing space: {"A.init", "B.init"} gives
// "A.init B.init", and an empty vector gives "".
std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) text += (text.empty() ? "" : " ") + item;
  return text;
}

class KSChain : public kstest::TScratchTestWithParam<TCase> {
 protected:
  void SetUp() override {
    // Each test gets a fresh engine folder with only a Logging section. The two mail names differ
    // in the case of their first letter, and the nested check's log line must name In_00002.inp.
    kstest::WriteFile(Dir / "VarnoKestrane.ini", "[Logging]\r\nLogMode=4\r\n");
    for (const char* name : {"in_00001.inp", "In_00002.inp"})
      kstest::WriteFile(Dir / "mails" / name, "Subject: s\r\n\r\nbody\r\n");
    TScripted::NestedFile = (Dir / "mails" / "In_00002.inp").string();
  }

  std::string Log() const { return kstest::ReadFile(Dir / "VarnoKestrane.log"); }
};

TEST_P(KSChain, CallsVerdictAndLog) {
  const TCase& c = GetParam();
  std::vector<std::string> journal;
  TRef<IVarnoKestraneApp> app = TVarnoKestraneApp::Create(Dir.string());
  TRef<IPluginList> list(app->GetPlugins());
  while (list->GetCount() > 0) list->Delete(0);
  for (const auto& [name, script] : c.Scripts) list->Add(MakeRef<TScripted>(name, script, journal).Get(), 0);

  EXPECT_EQ(app->RunInstance("\"prog\" \"" + (Dir / "mails" / "in_00001.inp").string() + "\""), c.ExitCode);
  EXPECT_EQ(Join(journal), c.Journal);
  // Once RunInstance returns, no instance is left, including the nested one.
  EXPECT_EQ(app->GetInstanceCount(), 0);
  const std::string log = Log();
  // An empty LogLine skips this check.
  if (*c.LogLine) {
    EXPECT_NE(log.find(c.LogLine), std::string::npos) << log;
  }
  // Every row, including those with exceptions in Init or Done, must end the log with the finished
  // line.
  EXPECT_NE(log.find("\tDebug\t\tVarnoKestrane finished.\r\n"), std::string::npos);
}

TScript InitFalse() {
  TScript s;
  s.Init = false;
  return s;
}
TScript ExecFalse() {
  TScript s;
  s.Exec = false;
  return s;
}
TScript ConfirmFalse() {
  TScript s;
  s.Confirm = false;
  return s;
}
TScript Throws(const char* phase) {
  TScript s;
  s.Throw = phase;
  return s;
}
TScript Appends() {
  TScript s;
  s.AppendOnInit = true;
  return s;
}
TScript Nests() {
  TScript s;
  s.NestOnExec = true;
  return s;
}
TScript ExecFalseIgnored(const char* value) {
  TScript s;
  s.Exec = false;
  s.Ignore = value;
  return s;
}

// After each Execute, the other plug-ins are asked to confirm its verdict, and a false answer
// inverts it. Example, LaterPluginInvertsAVirusVerdict: A finds a virus; B answers false, so the
// verdict turns clean and B runs next. Later, B also answers false about C's clean result, so the
// end verdict is virus: done(0) and exit code 1. An exception in Execute counts as a clean result;
// an exception in Confirm stops the asking.
INSTANTIATE_TEST_SUITE_P(
    Table, KSChain,
    ::testing::Values(
        TCase{"AllClean",
              {{"A", {}}, {"B", {}}},
              "A.init B.init A.exec B.confirm(A,1,1) B.exec A.confirm(B,0,1) A.done(1) B.done(1)",
              0,
              ""},
        TCase{"InitFalseTakesNoFurtherPart", {{"A", InitFalse()}, {"B", {}}}, "A.init B.init B.exec B.done(1)", 0, ""},
        TCase{"ExecFalseStopsTheChain",
              {{"A", ExecFalse()}, {"B", {}}},
              "A.init B.init A.exec B.confirm(A,1,0) A.done(0) B.done(0)",
              1,
              "\tWarning\t\treturned ExitCode: 1"},
        TCase{"LaterPluginInvertsAVirusVerdict",
              {{"A", ExecFalse()}, {"B", ConfirmFalse()}, {"C", {}}},
              "A.init B.init C.init A.exec B.confirm(A,1,0) B.exec A.confirm(B,0,1) C.confirm(B,1,1) C.exec "
              "A.confirm(C,0,1) B.confirm(C,0,1) A.done(0) B.done(0) C.done(0)",
              1,
              ""},
        TCase{"EarlierPluginInvertsACleanVerdict",
              {{"A", ConfirmFalse()}, {"B", {}}, {"C", {}}},
              "A.init B.init C.init A.exec B.confirm(A,1,1) C.confirm(A,1,1) B.exec A.confirm(B,0,1) "
              "A.done(0) B.done(0) C.done(0)",
              1,
              ""},
        TCase{"ExceptionInExecuteIsLoggedAndThePluginPasses",
              {{"A", Throws("exec")}, {"B", {}}},
              "A.init B.init A.exec B.confirm(A,1,1) B.exec A.confirm(B,0,1) A.done(1) B.done(1)",
              0,
              "\tError\tA\tException class std::runtime_error: A exec\r\n"},
        TCase{"ExceptionInConfirmStopsTheAskingAndIsLogged",
              {{"A", ExecFalse()}, {"B", Throws("confirm")}, {"C", {}}},
              "A.init B.init C.init A.exec B.confirm(A,1,0) A.done(0) B.done(0) C.done(0)",
              1,
              "\tError\tB\tException class std::runtime_error: B confirm\r\n"},
        TCase{"ExceptionInDoneEndsThePhase",
              {{"A", Throws("done")}, {"B", {}}},
              "A.init B.init A.exec B.confirm(A,1,1) B.exec A.confirm(B,0,1) A.done(1)",
              0,
              "\tError\t\tException class std::runtime_error: A done\r\n"},
        TCase{"ExceptionInInitEndsTheCheckWithZero",
              {{"A", {}}, {"B", Throws("init")}},
              "A.init B.init",
              0,
              "\tError\t\tException class std::runtime_error: B init (the check ends without a verdict: the file "
              "passes unchecked)\r\n"},
        TCase{"PluginAppendedDuringInitGetsNoInit",
              {{"A", Appends()}, {"B", {}}},
              "A.init B.init A.exec B.confirm(A,1,1) D.confirm(A,1,1) B.exec A.confirm(B,0,1) D.confirm(B,1,1) "
              "D.exec A.confirm(D,0,1) B.confirm(D,0,1) A.done(1) B.done(1) D.done(1)",
              0,
              ""},
        TCase{"NestedCheckRunsTheChainAgain",
              {{"A", Nests()}, {"B", ExecFalse()}},
              "A.init B.init A.exec A.init B.init A.exec B.confirm(A,1,1) B.exec A.confirm(B,0,0) A.done(0) "
              "B.done(0) A.nest=1 B.confirm(A,1,1) B.exec A.confirm(B,0,0) A.done(0) B.done(0)",
              1,
              "\tIN\tIn_00002.inp\tWarning\t\treturned ExitCode: 1\r\n"},
        TCase{"IgnoreResultAnswersZero", {{"A", ExecFalseIgnored("1")}}, "A.init A.exec A.done(0)", 0, ""},
        TCase{"EmptyIgnoreResultAnswersZero", {{"A", ExecFalseIgnored("")}}, "A.init A.exec A.done(0)", 0, ""}),
    [](const testing::TestParamInfo<TCase>& info) { return std::string(info.param.Name); });

// The mail is read in a stage of its own before the Init phase: a mail file that cannot be read is told
// before any filter runs, and once.
TEST(KSChainReadStage, AMailThatCannotBeReadIsToldBeforeTheFirstInit) {
  // This test has no fixture, so it makes its own scratch folder and ini.
  kstest::TScratchDir dir;
  kstest::WriteFile(dir / "VarnoKestrane.ini", "[Logging]\r\nLogMode=4\r\n");
  fs::create_directories(dir.Path() / "mails");
  const fs::path mail = dir.Path() / "mails" / "in_00001.inp";
  // The mail path is a symbolic link to /dev/zero, a file the engine must report as unreadable.
  fs::create_symlink("/dev/zero", mail);
  std::vector<std::string> journal;
  TRef<IVarnoKestraneApp> app = TVarnoKestraneApp::Create(dir.Path().string());
  TRef<IPluginList> list(app->GetPlugins());
  while (list->GetCount() > 0) list->Delete(0);
  TScript logs;
  logs.LogOnInit = true;
  // A writes "init" to the debug log during its Init, which gives the log a point to compare the
  // error line against.
  list->Add(MakeRef<TScripted>("A", logs, journal).Get(), 0);

  // An unreadable mail still makes the check return 0.
  EXPECT_EQ(app->RunInstance("\"prog\" \"" + mail.string() + "\""), 0);
  const std::string log = kstest::ReadFile(dir / "VarnoKestrane.log");
  const std::string line = "\tError\t\tThe mail file cannot be read. ";
  const std::size_t unread = log.find(line);
  ASSERT_NE(unread, std::string::npos) << log;
  // A second search that starts just past the first match must find nothing, so the error is
  // logged exactly once.
  EXPECT_EQ(log.find(line, unread + line.size()), std::string::npos) << log;
  // The read error comes before A's Init in the log, so the mail is read in a stage before any
  // plug-in starts.
  EXPECT_LT(unread, log.find("\tDebug\tA\tinit\r\n")) << log;
}

}  // namespace
