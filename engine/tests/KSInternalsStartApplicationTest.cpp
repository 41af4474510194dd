// The administrator's programs as the engine starts them for a real check: small recording scripts
// stand for them (arguments one per line, working folder, a pid file).
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSTestSupport.h"

namespace fs = std::filesystem;

namespace {

// The From address holds spaces and a shell command separator, the To field holds a quoted name
// and a quoted local part, the subject has a semicolon, and there are two attachments, one with a
// space in its name.
const std::string HostileMail =
    "From: Eve <a b;touch PWNED;c@x.test>\r\nTo: \"Bob\" <b\"o\"b@y.example>, c@y.example\r\n"
    "Subject: Hi; there\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
    "--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
    "--XX\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"r 1.pdf\"\r\n\r\nA\r\n"
    "--XX\r\nContent-Type: application/msword\r\nContent-Disposition: attachment; filename=\"x.doc\"\r\n\r\nB\r\n"
    "--XX--\r\n";

const std::string PlainMail = "From: a@x.example\r\nSubject: s\r\n\r\nbody\r\n";

bool Alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  // A process counts as alive while its stat line can be read and its state is not zombie ("Z").
  return !line.empty() && line.find(") Z") == std::string::npos;
}

class StartApplicationTest : public kstest::TScratchTest {
 protected:
  static std::string Text(const fs::path& file) { return kstest::ReadFileIfExists(file); }
  void SetUp() override {
    fs::create_directories(Dir / "mails");
    fs::create_directories(Dir / "tmp");
    // TMPDIR points into the scratch folder, so the subject files land where TempFiles can list
    // them.
    setenv("TMPDIR", (Dir / "tmp").c_str(), 1);
    App = TVarnoKestraneApp::Create(Dir.string());
    // Arguments one per line, the working folder, and a copy of the file its first argument names.
    Rec = Script("rec",
                 "printf '%s\\n' \"$@\" > \"$0.out\"; pwd > \"$0.pwd\"; [ -f \"$1\" ] && cat \"$1\" > \"$0.file\"; "
                 "exit \"${EXITCODE:-0}\"");
    // The script writes its own pid and then execs sleep, so the recorded pid is the pid of the
    // sleeping process.
    Hang = Script("hang", "echo $$ > \"$0.pid\"; exec sleep 30");
  }
  void TearDown() override {
    // Kills every pid that PidOf recorded, so that no sleep outlives the test, and then ends the
    // application.
    for (pid_t pid : Started) kill(pid, SIGKILL);
    App.Reset();
    EndVarnoKestraneApp();
    unsetenv("TMPDIR");
  }

  // The check of mails/<name>, as the application object starts it.
  TRef<TVarnoKestraneInstance> Check(const std::string& name, const std::string& mail) {
    kstest::WriteFile(Dir / "mails" / name, mail);
    // The check's command line is the quoted program name followed by the quoted mail path.
    auto check = MakeRef<TVarnoKestraneInstance>("\"prog\" \"" + (Dir / "mails" / name).string() + "\"", App.Get());
    EXPECT_TRUE(check->Initialize());
    return check;
  }
  int32_t Start(const TRef<TVarnoKestraneInstance>& check, const std::string& line) {
    return StartApplication(check.Get(), nullptr, line);
  }
  std::vector<std::string> Lines(const fs::path& file) const {
    std::vector<std::string> lines;
    std::istringstream in(Text(file));
    // The text is split on '\n' alone, so a CR before it stays in the line; this is why the log
    // lines further down end with "\r".
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  std::string Log() const { return Text(Dir / "VarnoKestrane.log"); }
  pid_t PidOf(const std::string& script) {
    // Waits up to 500 × 5 ms = 2.5 s for the pid file. If it is still empty, stoi throws.
    for (int i = 0; i < 500 && Text(script + ".pid").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const pid_t pid = std::stoi(Text(script + ".pid"));
    Started.push_back(pid);
    return pid;
  }
  std::vector<fs::path> TempFiles() const {
    std::vector<fs::path> files;
    // Walks every subfolder, such as the per-user VarnoKestrane folder, and keeps regular files
    // only.
    for (const auto& entry : fs::recursive_directory_iterator(Dir / "tmp"))
      if (entry.is_regular_file()) files.push_back(entry.path());
    return files;
  }

  TRef<IVarnoKestraneApp> App;
  std::string Rec, Hang;
  std::vector<pid_t> Started;
};

// The sender's text reaches the program as exactly the argument it stands in, and nothing else runs.
TEST_F(StartApplicationTest, MailValuesAreOneArgumentEachAndNeverScannedAgain) {
  auto check = Check("in_00001.inp", HostileMail);
  const std::string mail = (Dir / "mails" / "in_00001.inp").string();
  EXPECT_EQ(Start(check, "\"" + Rec +
                             "\" $sender$ $attachmentcount$ $recipient$ $attachmentfilenames$ $ATTACHMENTFILENAMES$ "
                             "--m=$MailFile$ $FILE$ $NAME$ \"$hide$\""),
            0);
  // The raw sender value is passed as one argument. The count is 2 and the recipient is the first
  // address without quotes. Both file names share one argument, and the upper-case file-name macro
  // stays literal. The mail path is substituted inside "--m=". The quoted "$hide$" leaves an empty
  // argument.
  EXPECT_EQ(Lines(Rec + ".out"),
            (std::vector<std::string>{"a b;touch PWNED;c@x.test", "2", "bob@y.example", "\"r 1.pdf\" \"x.doc\"",
                                      "$ATTACHMENTFILENAMES$", "--m=" + mail, mail, "in_00001.inp", ""}));
  EXPECT_FALSE(fs::exists(Dir / "PWNED"));
  // No PWNED file in either folder shows that no shell ran the sender's text.
  EXPECT_FALSE(fs::exists(fs::current_path() / "PWNED"));
}

TEST_F(StartApplicationTest, EmptyValuesAndAMailWithoutAttachments) {
  auto check = Check("in_00001.inp", PlainMail);
  EXPECT_EQ(Start(check, Rec + " <$recipient$> $recipient$ \"$recipient$\" $attachmentcount$ $attachmentfilenames$ x"),
            0);
  // Six words give four arguments. In the expected list, an empty value leaves no argument unless
  // it is quoted, and then it stays as one empty argument.
  EXPECT_EQ(Lines(Rec + ".out"), (std::vector<std::string>{"<>", "", "0", "x"}));
}

// The subject file is this start's own, holds the whole subject without a line end, and goes after the wait.
TEST_F(StartApplicationTest, SubjectFile) {
  auto check = Check("in_00001.inp", HostileMail);
  EXPECT_EQ(Start(check, Rec + " $subject$ $SUBJECT$"), 0);
  const std::vector<std::string> args = Lines(Rec + ".out");
  ASSERT_EQ(args.size(), 2u);
  // Rec copies the file its first argument names, so this is the subject file's content: the
  // subject with no line end.
  EXPECT_EQ(Text(Rec + ".file"), "Hi; there");
  EXPECT_EQ(args[1], "$SUBJECT$");
  EXPECT_EQ(fs::path(args[0]).parent_path(), Dir / "tmp" / ("VarnoKestrane-" + std::to_string(getuid())));
  EXPECT_EQ(fs::path(args[0]).extension(), ".sbj");
  EXPECT_FALSE(fs::exists(args[0]));

  // Two starts at once never share a file.
  EXPECT_EQ(Start(check, Hang + " $subject$ $nowait$"), -1);
  PidOf(Hang);
  EXPECT_EQ(Start(check, Rec + " $subject$"), 0);
  EXPECT_EQ(TempFiles().size(), 2u);  // the running program's file and its holder record
  EXPECT_NE(Lines(Rec + ".out")[0], args[0]);

  // A start that fails leaves no file either.
  fs::remove(Hang + ".pid");
  // Starting a program that does not exist also returns -1, and the count of two files shows it
  // left no subject file behind.
  EXPECT_EQ(Start(check, Dir.string() + "/missing $subject$"), -1);
  EXPECT_EQ(TempFiles().size(), 2u);
}

// A program not waited for keeps its subject file while it runs; the next subject file written after it
// has ended takes the old one away.
TEST_F(StartApplicationTest, ASubjectFileOutlivesTheCheckWhileItsProgramRuns) {
  // The script sleeps 0.3 s before it reads, so it reads the subject file after the check in the
  // block below has been destroyed.
  Script("readlater", "echo $$ > \"$0.pid\"; sleep 0.3; cat \"$1\" > \"$0.file\"");
  const std::string readLater = (Dir / "readlater").string();
  {
    auto check = Check("in_00001.inp", HostileMail);
    EXPECT_EQ(Start(check, readLater + " $subject$ $NOWAIT$"), -1);
  }
  const pid_t pid = PidOf(readLater);
  // Waits up to 400 × 5 ms = 2 s for the program to end.
  for (int i = 0; i < 400 && Alive(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Text(readLater + ".file"), "Hi; there");
  const std::vector<fs::path> files = TempFiles();
  ASSERT_FALSE(files.empty()) << "the file stays until a later start clears it";

  auto check = Check("in_00002.inp", PlainMail);
  EXPECT_EQ(Start(check, Rec + " $subject$"), 0);
  // The new start removes the file left by the program that has ended, and after its wait it
  // removes its own, so no file remains.
  EXPECT_TRUE(TempFiles().empty());
}

TEST_F(StartApplicationTest, WaitingRules) {
  auto check = Check("in_00001.inp", PlainMail);
  setenv("EXITCODE", "7", 1);
  // A program that is waited for returns its exit code, here taken from EXITCODE by the script.
  EXPECT_EQ(Start(check, Rec), 7);
  unsetenv("EXITCODE");

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Start(check, "\"" + Hang + "\" $NoWait$"), -1);
  const pid_t left = PidOf(Hang);
  EXPECT_TRUE(Alive(left));
  // Far less than the 30 s the script sleeps, so the start did not wait for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));

  // With the wait limit set to 1, the start gives up after about a second and returns 259; the
  // program keeps running and the log gets no error.
  TRef<IConfig>(App->GetConfig())->SetMaxExecWaitTime(1);
  fs::remove(Hang + ".pid");
  const auto waited = std::chrono::steady_clock::now();
  EXPECT_EQ(Start(check, Hang), 259);
  EXPECT_GE(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(900));
  EXPECT_TRUE(Alive(PidOf(Hang))) << "a program past the wait runs on";
  EXPECT_EQ(Log().find("Error"), std::string::npos) << Log();
}

TEST_F(StartApplicationTest, ControlTokens) {
  struct Case {
    const char* file;
    std::string line;
    int32_t result;
    bool started;
  } cases[] = {
      {"in_00001.inp", Rec + " $ONLYMAIL$", 0, true},
      {"in_00001.inp", Rec + " $OnlyAttachment$ $savemail$", -1, false},
      {"a.dat", Rec + " $onlymail$", -1, false},
      {"a.dat", Rec + " $onlyattachment$", 0, true},
  };
  for (const auto& c : cases) {
    if (std::string(c.file) == "a.dat") Check("in_00001.inp", PlainMail);
    auto check = Check(c.file, PlainMail);
    // The output file is removed before each start so that its presence shows only whether this
    // start ran the program.
    fs::remove(Rec + ".out");
    // $onlymail$ runs the line only for the in_ mail file, and $onlyattachment$ only for the other
    // file. A line that does not apply returns -1.
    EXPECT_EQ(Start(check, c.line), c.result) << c.line << " " << c.file;
    EXPECT_EQ(fs::exists(Rec + ".out"), c.started) << c.line << " " << c.file;
  }

  // "$savemail$" saves at once, also when the line then does not apply to this file.
  auto check = Check("in_00001.inp", PlainMail);
  TRef<IMail>(check->GetMail())->SetSubject("changed");
  EXPECT_EQ(Start(check, Rec + " $onlyattachment$ $savemail$"), -1);
  // The changed subject reaches the mail file even though the program was not started.
  EXPECT_NE(Text(Dir / "mails" / "in_00001.inp").find("Subject: changed"), std::string::npos);
}

TEST_F(StartApplicationTest, WorkingFolder) {
  auto check = Check("in_00001.inp", PlainMail);
  fs::create_directories(Dir / "bin");
  const std::string inBin = Script("bin/rec", "pwd > \"$0.pwd\"");
  // With $chdir$ the program runs in its own folder; without it, in the engine's current folder.
  EXPECT_EQ(Start(check, "\"" + inBin + "\" $chdir$"), 0);
  EXPECT_EQ(Text(inBin + ".pwd"), (Dir / "bin").string() + "\n");
  EXPECT_EQ(Start(check, inBin), 0);
  EXPECT_EQ(Text(inBin + ".pwd"), fs::current_path().string() + "\n");

  // A bare name is found on the search path and runs in the engine's current folder.
  const std::string path = getenv("PATH");
  // Putting bin first on the search path lets the bare name "rec" find the script; PATH is
  // restored right after the start.
  setenv("PATH", ((Dir / "bin").string() + ":" + path).c_str(), 1);
  fs::remove(inBin + ".pwd");
  EXPECT_EQ(Start(check, "rec $chdir$"), 0);
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(Text(inBin + ".pwd"), fs::current_path().string() + "\n");
}

TEST_F(StartApplicationTest, AProgramThatCannotStartIsLoggedOnly) {
  auto check = Check("in_00001.inp", PlainMail);
  TRef<IPlugin> plugin = MakeRef<TPluginAppExec>();
  EXPECT_EQ(StartApplication(check.Get(), plugin.Get(), "$nowait$ $hide$"), -1);
  EXPECT_EQ(StartApplication(check.Get(), plugin.Get(), "\"" + (Dir / "none").string() + "\" x"), -1);
  // The three starts fail in different ways: a line of control tokens only, a program that does
  // not exist, and a program name given as a macro.
  EXPECT_EQ(StartApplication(check.Get(), plugin.Get(), "$FILE$ x"), -1);  // no macro names the program
  std::vector<std::string> errors;
  for (const auto& line : Lines(Dir / "VarnoKestrane.log"))
    if (line.find("\tError\t") != std::string::npos) errors.push_back(line.substr(line.find("\tError\t")));
  // Each names its command as configured, without its control tokens and before its macros.
  const std::string error = "\tError\tAppExec\tExecute error: No such file or directory [";
  // The first command was control tokens alone, so its brackets are empty. The $FILE$ of the third
  // appears unexpanded.
  EXPECT_EQ(errors, (std::vector<std::string>{error + "]\r", error + "\"" + (Dir / "none").string() + "\" x]\r",
                                              error + "$FILE$ x]\r"}));

  errno = 0;
  LogLastError(check.Get(), plugin.Get());
  // With errno at 0, LogLastError adds nothing, so the log still holds only the three error lines.
  EXPECT_EQ(Lines(Dir / "VarnoKestrane.log").size(), 3u);
}

}  // namespace
