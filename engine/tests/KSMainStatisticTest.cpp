// The bookkeeping of real checks: in/out mail logs, the statistics file, the alarm window and the alarm
// reaction. A scripted filter gives the verdict: a file holding "VIRUS" is infected.
#include <gtest/gtest.h>

#include <charconv>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KSClock.h"
#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSTestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string CleanMail =
    "From: a@x.example\r\nTo: b@y.example, c@y.example\r\n"
    "Subject: =?us-ascii?Q?hi=0D=0Athere=09you?=\r\nMIME-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
    "--XX\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; filename=\"a.bin\"\r\n\r\n"
    "1\r\n--XX\r\nContent-Type: application/octet-stream\r\n"
    "Content-Disposition: attachment; filename=\"b.bin\"\r\n\r\n2\r\n--XX--\r\n";
const std::string InfectedMail = "From: e@x.example\r\nSubject: s\r\n\r\nVIRUS\r\n";

// Blocks every file that holds "VIRUS"; runs a nested check of NestedFile from the enclosing one.
class TVerdict final : public TPlugin {
 public:
  TVerdict() : TPlugin("Verdict", 1, 0) {}
  std::string NestedFile;

 protected:
  bool DoExecute(IVarnoKestraneInstance* Instance) override {
    TRef<IVarnoKestraneApp> app(Instance->GetApp());
    if (!NestedFile.empty() && app->GetInstanceCount() == 1) app->RunInstance("\"prog\" \"" + NestedFile + "\"");
    TRef<IArguments> arguments(Instance->GetArguments());
    return kstest::ReadFile(arguments->GetFilename()).find("VIRUS") == std::string::npos;
  }
};

ksrtl::TDateTime At(int hour, int minute) {
  return ksrtl::EncodeDate(2026, 3, 9) + ksrtl::EncodeTime(hour, minute, 0, 0);
}

class Bookkeeping : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    ksrtl::SetFixedTime(ksrtl::DateTimeToUnix(At(10, 0)));
    App = TVarnoKestraneApp::Create(Dir.string());
    Verdict = MakeRef<TVerdict>();
    TRef<IPluginList>(App->GetPlugins())->Add(Verdict.Get(), 0);
  }
  void TearDown() override {
    App.Reset();
    EndVarnoKestraneApp();
    ksrtl::ClearFixedTime();
  }

  TRef<IConfig> Config() { return TRef<IConfig>(App->GetConfig()); }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  std::string Text(const std::string& name) const { return kstest::ReadFileIfExists(Dir / name); }
  int32_t Check(const std::string& name, const std::string& content) {
    kstest::WriteFile(Dir / "mails" / name, content);
    return App->RunInstance("\"prog\" \"" + Path("mails/" + name) + "\"");
  }
  // An initialized check of the file, outside the chain, for the bookkeeping calls themselves.
  TRef<TVarnoKestraneInstance> Instance(const std::string& name) {
    TRef<TVarnoKestraneInstance> instance =
        MakeRef<TVarnoKestraneInstance>("\"prog\" \"" + Path("mails/" + name) + "\"", App.Get());
    instance->Initialize();
    return instance;
  }
  std::vector<std::string> Lines(const std::string& name) const {
    std::vector<std::string> lines;
    const std::string text = Text(name);
    for (std::size_t at = 0; at < text.size();) {
      const std::size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }
  // Texts of the log's entries of that kind made without a plug-in.
  std::vector<std::string> Logged(const std::string& kind) const {
    std::vector<std::string> texts;
    for (const std::string& line : Lines("VarnoKestrane.log")) {
      const std::string mark = "\t" + kind + "\t\t";
      const std::size_t at = line.find(mark);
      if (at != std::string::npos) texts.push_back(line.substr(at + mark.size()));
    }
    return texts;
  }

  TRef<IVarnoKestraneApp> App;
  TRef<TVerdict> Verdict;
};

TEST_F(Bookkeeping, InOutLinesAndTheMarksOfAttachmentFiles) {
  Config()->SetLogInOut(true);
  ASSERT_EQ(Check("in_00001.inp", CleanMail), 0);
  // The decoded subject's line end and tab become blanks: the mail keeps one line of seven fields.
  const std::string line = "[2026-03-09 10:00]\t[a@x.example]\t[hi there you]\t[" + std::to_string(CleanMail.size()) +
                           "]\t[2]\t[b@y.example;c@y.example]\t";
  EXPECT_EQ(Text("KSInMails.log"), line + "\r\n");

  EXPECT_EQ(Check("a1.dat", "clean"), 0);
  EXPECT_EQ(Text("KSInMails.log"), line + "\r\n");
  EXPECT_EQ(Check("a2.dat", "VIRUS"), 1);
  EXPECT_EQ(Check("a3.dat", "VIRUS"), 1);
  EXPECT_EQ(Text("KSInMails.log"), line + "[VIRUS !!!][VIRUS !!!]\r\n");
  EXPECT_FALSE(kstest::Exists(Dir / "KSOutMails.log"));

  ASSERT_EQ(Check("out_00001.inp", InfectedMail), 1);
  EXPECT_EQ(Lines("KSOutMails.log"),
            (std::vector<std::string>{"[2026-03-09 10:00]\t[e@x.example]\t[s]\t[" +
                                      std::to_string(InfectedMail.size()) + "]\t[0]\t[]\t[VIRUS !!!]"}));
  // A clean attachment file creates a missing log empty; an infected one has no line to mark.
  fs::remove(Dir / "KSOutMails.log");
  EXPECT_EQ(Check("a4.dat", "clean"), 0);
  EXPECT_TRUE(kstest::Exists(Dir / "KSOutMails.log"));
  EXPECT_EQ(Check("a5.dat", "VIRUS"), 1);
  EXPECT_EQ(Text("KSOutMails.log"), "");
  EXPECT_TRUE(Logged("Error").empty());
}

TEST_F(Bookkeeping, InOutLogSizeRuleAndSwitch) {
  Config()->SetLogMaxFileSize(1);
  kstest::WriteFile(Dir / "KSInMails.log", std::string(1025, 'x'));
  ASSERT_EQ(Check("in_00001.inp", CleanMail), 0);
  // Off: nothing is written, the size rule included.
  EXPECT_EQ(Text("KSInMails.log"), std::string(1025, 'x'));
  Config()->SetLogInOut(true);
  ASSERT_EQ(Check("in_00002.inp", CleanMail), 0);
  EXPECT_EQ(Text("KSInMails.bak"), std::string(1025, 'x'));
  EXPECT_EQ(Lines("KSInMails.log").size(), 1u);
}

// A check whose mail raises while its line is built.
class TUnreadableMail final : public TVarnoKestraneInstance {
 public:
  using TVarnoKestraneInstance::TVarnoKestraneInstance;
  IMail* GetMail() override { throw Exception("The mail of this check cannot be read"); }
};

// A mail that cannot be read while its line is built leaves an error and no line, and nothing raises.
TEST_F(Bookkeeping, InOutLineOfAMailThatCannotBeReadIsLoggedOnly) {
  kstest::WriteFile(Dir / "mails" / "in_00009.inp", CleanMail);
  TRef<TUnreadableMail> instance =
      MakeRef<TUnreadableMail>("\"prog\" \"" + Path("mails/in_00009.inp") + "\"", App.Get());
  ASSERT_TRUE(instance->Initialize());
  instance->SetGlobalData("Result", "0");
  EXPECT_NO_THROW(instance->LogInOut());
  EXPECT_FALSE(kstest::Exists(Dir / "KSInMails.log"));
  EXPECT_EQ(Logged("Error"),
            (std::vector<std::string>{"Exception class Exception: The mail of this check cannot be read"}));
}

TEST_F(Bookkeeping, StatisticsCountEachCheckByItsDirection) {
  EXPECT_EQ(Check("in_00001.inp", CleanMail), 0);
  EXPECT_EQ(Check("in_00002.inp", InfectedMail), 1);
  EXPECT_EQ(Check("out_00001.inp", CleanMail), 0);
  // An infected attachment file counts for the direction of its mail, the outgoing one here.
  EXPECT_EQ(Check("a1.dat", "VIRUS"), 1);
  EXPECT_EQ(Lines("Temp/Statistic.txt"),
            (std::vector<std::string>{"2026-03-09", "", "Mails=3", "Virus=2", "InMails=2", "OutMails=1", "InVirus=1",
                                      "OutVirus=1", "RedAlerts=0"}));
}

TEST_F(Bookkeeping, StatisticsKeepForeignLinesAndRestartCountersThatAreNoNumber) {
  kstest::WriteFile(Dir / "mails" / "in_00001.inp", CleanMail);
  TRef<TVarnoKestraneInstance> instance = Instance("in_00001.inp");
  kstest::WriteFile(Dir / "Temp" / "Statistic.txt", "2020-01-01\r\n\r\nmails=abc\r\nnote\r\nVirus=7\r\n");
  instance->WriteStatistic(true, 1);
  EXPECT_EQ(Lines("Temp/Statistic.txt"), (std::vector<std::string>{"2020-01-01", "", "mails=1", "note", "Virus=8",
                                                                   "InMails=1", "InVirus=1", "RedAlerts=1"}));
  // The folder is the check's to make; without it nothing is written.
  fs::remove_all(Dir / "Temp");
  instance->WriteStatistic(false, 1);
  EXPECT_FALSE(kstest::Exists(Dir / "Temp"));
}

struct TWindowCase {
  const char* Name;
  int32_t Count;
  int32_t Span;
  std::vector<std::pair<int, int>> Times;  // hour, minute of each negative check
  std::vector<bool> Alarms;
  std::vector<std::pair<int, int>> Left;  // the stamps in the file afterwards
};

void PrintTo(const TWindowCase& c, std::ostream* os) { *os << c.Name; }

class AlarmWindow : public Bookkeeping, public ::testing::WithParamInterface<TWindowCase> {};

TEST_P(AlarmWindow, FiresAfterCountChecksWithinTheSpan) {
  const TWindowCase& c = GetParam();
  Config()->SetRedAlertVirusMailCount(c.Count);
  Config()->SetRedAlertMinuteSpan(c.Span);
  kstest::WriteFile(Dir / "mails" / "in_00001.inp", InfectedMail);
  TRef<TVarnoKestraneInstance> instance = Instance("in_00001.inp");
  std::vector<bool> alarms;
  for (const auto& [hour, minute] : c.Times) {
    ksrtl::SetFixedTime(ksrtl::DateTimeToUnix(At(hour, minute)));
    alarms.push_back(!instance->AddRedAlertFile());
  }
  EXPECT_EQ(alarms, c.Alarms);
  std::vector<std::string> left;
  for (const auto& [hour, minute] : c.Left) {
    char text[32];
    const ksrtl::TDateTime stamp = At(hour, minute);
    left.push_back(std::string(text, std::to_chars(text, text + 32, stamp, std::chars_format::general, 15).ptr));
  }
  EXPECT_EQ(Lines("Temp/VarnoKestrane.ra"), left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AlarmWindow,
    ::testing::Values(
        // 119 whole minutes after 10:00 fires and leaves only its own stamp; 120 are not fewer than 120.
        TWindowCase{"Fewer", 3, 120, {{10, 0}, {10, 30}, {11, 59}}, {false, false, true}, {{11, 59}}},
        TWindowCase{"Exact", 3, 120, {{10, 0}, {10, 30}, {12, 0}}, {false, false, false}, {{10, 30}, {12, 0}}},
        // Count 2: each check within the span of the one before fires again.
        TWindowCase{"Pairs", 2, 10, {{10, 0}, {10, 5}, {10, 9}, {10, 30}}, {false, true, true, false}, {{10, 30}}},
        // Off: every negative check removes the window.
        TWindowCase{"Off", 1, 10, {{10, 0}, {10, 1}}, {false, false}, {}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(Bookkeeping, AlarmWindowThatCannotBeReadIsLoggedAndLeftAsItIs) {
  Config()->SetRedAlertVirusMailCount(2);
  kstest::WriteFile(Dir / "mails" / "in_00001.inp", InfectedMail);
  TRef<TVarnoKestraneInstance> instance = Instance("in_00001.inp");
  kstest::WriteFile(Dir / "Temp" / "VarnoKestrane.ra", "garbage\r\n");
  EXPECT_TRUE(instance->AddRedAlertFile());
  EXPECT_EQ(Text("Temp/VarnoKestrane.ra"), "garbage\r\n");
  EXPECT_EQ(Logged("Error"),
            (std::vector<std::string>{"Error reading red alert file \"" + Path("Temp/VarnoKestrane.ra") +
                                      "\". EConvertError: 'garbage' is not a valid floating point "
                                      "value"}));
}

// The enclosing check counts its mail once; the nested check of its embedded mail records nothing.
TEST_F(Bookkeeping, NestedChecksRecordNothing) {
  Config()->SetLogInOut(true);
  Config()->SetRedAlertVirusMailCount(3);
  kstest::WriteFile(Dir / "mails" / "in_00009.inp", InfectedMail);
  Verdict->NestedFile = Path("mails/in_00009.inp");
  EXPECT_EQ(Check("in_00001.inp", InfectedMail), 1);
  EXPECT_EQ(Lines("Temp/Statistic.txt"),
            (std::vector<std::string>{"2026-03-09", "", "Mails=1", "Virus=1", "InMails=1", "OutMails=0", "InVirus=1",
                                      "OutVirus=0", "RedAlerts=0"}));
  EXPECT_EQ(Lines("Temp/VarnoKestrane.ra").size(), 1u);
  EXPECT_EQ(Lines("KSInMails.log").size(), 1u);
}

// The alarm's reaction: the warning, then the action as a program, a sound file for the player, or
// nothing more.
TEST_F(Bookkeeping, AlarmWarnsAndStartsItsAction) {
  Config()->SetRedAlertVirusMailCount(2);
  const std::string action = Script("alarm", "printf '%s\\n' \"$@\" > \"$0.out\"");
  Config()->SetRedAlertAction("\"" + action + "\" now");
  EXPECT_EQ(Check("in_00001.inp", InfectedMail), 1);
  EXPECT_FALSE(kstest::Exists(action + ".out"));
  EXPECT_EQ(Check("in_00002.inp", InfectedMail), 1);
  EXPECT_EQ(kstest::ReadFile(action + ".out"), "now\n");
  EXPECT_EQ(Logged("Warning"),
            (std::vector<std::string>{"returned ExitCode: 1", "returned ExitCode: 1", "!!! RedAlert !!!"}));
  EXPECT_EQ(Lines("Temp/Statistic.txt")[8], "RedAlerts=1");
  EXPECT_EQ(Lines("Temp/VarnoKestrane.ra").size(), 1u);

  // A sound file goes to the player of the engine folder, which is not waited for.
  const std::string sound = Path("a b.WAV");
  Config()->SetRedAlertAction(sound);
  const std::string player = Script("RedAlert", "printf '%s\\n' \"$@\" > \"$0.tmp\"; mv \"$0.tmp\" \"$0.out\"");
  EXPECT_EQ(Check("in_00003.inp", InfectedMail), 1);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!kstest::Exists(player + ".out") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(kstest::ReadFile(player + ".out"), sound + "\n");

  // Without a player, the runner logs its start error and the verdict stands; without an action only
  // the warning stands for the beep.
  fs::remove(player);
  EXPECT_EQ(Check("in_00004.inp", InfectedMail), 1);
  Config()->SetRedAlertAction("");
  EXPECT_EQ(Check("in_00005.inp", InfectedMail), 1);
  // The error names the command that failed.
  EXPECT_EQ(Logged("Error"), (std::vector<std::string>{"Execute error: No such file or directory [\"" + player +
                                                       "\" \"" + sound + "\"]"}));
  EXPECT_EQ(Logged("Warning").size(), 9u);
  EXPECT_EQ(Lines("Temp/Statistic.txt")[8], "RedAlerts=4");
}

}  // namespace
