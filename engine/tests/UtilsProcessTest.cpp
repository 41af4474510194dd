/*
 * Tests macro expansion in command lines, splitting lines into arguments, number lists, running
 * programs and writing program information files. Macro rows use TestMacro, which adds two
 * test-only macros and hands the rest to StartAppMacroValue with a file path as context.
 * HostileFile shows that each value stays the one argument it stands in. Process tests run scripts
 * that the TScratchTest fixture makes in Dir. They check exit codes, $NoExit$, time-outs, signals,
 * missing programs and the errno that ExecuteProcess leaves.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <filesystem>

#include "KSFiles.h"
#include "KSTestSupport.h"
#include "Utils.h"

namespace fs = std::filesystem;

namespace {

// The rows expect none of these blanks, quotes, shell operators, $noexit$ or $HOME to split the
// value or be read as a macro.
const std::string HostileFile = "/t/a b/x;&|$noexit$ `id` \"q\" -rf $HOME.exe";

// Values with blanks, quotes and an empty one, to see where each value ends up.
bool TestMacro(std::string& macro, void* data) {
  // Returning true marks the macro as recognised, with macro now holding its value. $E$ gives an
  // empty value and $NUL$ gives one with an embedded NUL.
  if (macro == "$E$") {
    macro.clear();
    return true;
  }
  if (macro == "$NUL$") {
    macro = std::string("a\0b", 3);
    return true;
  }
  return StartAppMacroValue(macro, data);
}

}  // namespace

// A '$' pairs with the next '$', and the text between them, dollars included, is offered to the
// callback. An unrecognised pair is skipped whole. In "cost $5 and $FILE$", the pair "$5 and $"
// uses up the dollar before FILE. Names fold case, and inserted values are never rescanned.
TEST(UtilsProcess, MacrosPairEachDollarWithTheNext) {
  std::string file = "/m/in_1.inp";
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {"cost $5 and $FILE$", "cost $5 and $FILE$"},
      {"$other$$FILE$", "$other$/m/in_1.inp"},
      {"$FILE$$NAME$", "/m/in_1.inpin_1.inp"},
      {"<$file-sp$> <$Name-Sp$>", "</m/in_1.inp> <in_1.inp>"},
      {"a$E$$FILE$", "a/m/in_1.inp"},
      {"open $FILE", "open $FILE"},
      {"$$FILE$", "$$FILE$"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ReplaceMacrosEx(c.text, &file, TestMacro), c.expected) << c.text;

  std::string tricky = "/a/$FILE$/x";
  EXPECT_EQ(ReplaceMacrosEx("$FILE$ $NAME$", &tricky, StartAppMacroValue), "/a/$FILE$/x x") << "never rescanned";
  // Without data or a callback, the text comes back unchanged.
  EXPECT_EQ(ReplaceMacrosEx("$FILE$", nullptr, nullptr), "$FILE$");
  EXPECT_EQ(ReplaceStartAppMacros("x $FILE$", std::nullopt), "x $FILE$") << "no running check";
}

// The line is split on blanks and tabs, with double quotes grouping and then removed, before any
// macro is replaced, so each value fills exactly its argument. An unquoted empty value drops its
// argument and a quoted one keeps it. A macro as the first word stays literal, and the NUL from
// $NUL$ is dropped.
TEST(UtilsProcess, EachValueStaysTheArgumentItStandsIn) {
  std::string file = HostileFile;
  using Args = std::vector<std::string>;
  struct Case {
    const char* line;
    Args expected;
  } cases[] = {
      {"scan \"$FILE$\"", {"scan", HostileFile}},
      {"scan $FILE$", {"scan", HostileFile}},
      {"scan --file=$FILE$ -v", {"scan", "--file=" + HostileFile, "-v"}},
      {"scan pre\"$NAME$\"post", {"scan", "prex;&|$noexit$ `id` \"q\" -rf $HOME.exepost"}},
      {"\"/opt/my scanner/scan\" -a  b\t\"c d\" \"\"", {"/opt/my scanner/scan", "-a", "b", "c d", ""}},
      {"scan $5 $FILE$", {"scan", "$5", "$FILE$"}},
      {"$FILE$ x", {"$FILE$", "x"}},
      {"scan $E$ y", {"scan", "y"}},
      {"scan \"$E$\" y", {"scan", "", "y"}},
      {"scan $NUL$", {"scan", "ab"}},
      {"scan", {"scan"}},
      {"", {""}},
  };
  for (const auto& c : cases) EXPECT_EQ(CommandLineToArgs(c.line, &file, TestMacro), c.expected) << c.line;
}

// The mail macros are found by plain search, in the administrator's text only: a value already in place
// is never searched, so a value that reads like a macro stays what it is.
TEST(UtilsProcess, PlainMacrosReplaceOnlyTheAdministratorsText) {
  using Args = std::vector<std::string>;
  struct Case {
    const char* text;
    const char* macro;
    std::string value;
    bool all;
    int32_t count;
    Args expected;
  } cases[] = {
      {"$Sender$ x$SENDER$y", "$sender$", "a b;c", true, 2, {"a b;c", "xa b;cy"}},
      {"$subject$ $SUBJECT$", "$subject$", "/t/s", false, 1, {"/t/s", "$SUBJECT$"}},
      {"\"$recipient$\" $recipient$ z", "$recipient$", "", true, 2, {"", "z"}},
      {"$FILE$ $sender$", "$sender$", "$mailfile$", true, 1, {"/m/in_1.inp", "$mailfile$"}},
      {"$FILE$sender$", "$sender$", "v", true, 0, {"/m/in_1.inpsender$"}},
      {"none", "$sender$", "v", true, 0, {"none"}},
  };
  std::string file = "/m/in_1.inp";
  for (const auto& c : cases) {
    // $FILE$ is expanded here and its value is kept apart from the text around it. So
    // "$FILE$sender$" leaves only "sender$", which has no opening dollar, for the search.
    TCmdParts parts = ScanCmdMacros(c.text, &file, StartAppMacroValue);
    EXPECT_EQ(HasCmdMacro(parts, c.macro), c.count > 0) << c.text;
    // all selects every match or only the first. The return is the number replaced, and the search
    // ignores letter case.
    EXPECT_EQ(ReplaceCmdMacro(parts, c.macro, c.value, c.all), c.count) << c.text;
    // A second macro pass never finds anything inside the values of the first.
    ReplaceCmdMacro(parts, "$mailfile$", "MAILFILE", true);
    EXPECT_EQ(SplitCmdParts(parts), c.expected) << c.text;
  }
}

// Trailing blanks are trimmed and the blanks after the program collapse to one. Blanks inside the
// arguments stay as written.
TEST(UtilsProcess, CmdMacrosToCmdShowsTheLine) {
  EXPECT_EQ(CmdMacrosToCmd("\"/opt/my scanner/scan\"   -a  $FILE$  ", std::nullopt),
            "\"/opt/my scanner/scan\" -a  $FILE$");
  EXPECT_EQ(CmdMacrosToCmd("\"/opt/my scanner/scan\"", std::nullopt), "\"/opt/my scanner/scan\"");
  EXPECT_EQ(CmdMacrosToCmd("scan ", std::nullopt), "scan");
}

// Items are decimal numbers or ranges from 0 to 65535, separated by ',' or ';'. A trailing
// separator and one leading blank are accepted. The list is read only until n is found, so "1-5,x"
// answers for 3 but throws for 7.
TEST(UtilsProcess, NumberLists) {
  struct Case {
    const char* list;
    int32_t n;
    int expected;  // 1 in, 0 not in, -1 invalid
  } cases[] = {
      {"1-99", 1, 1},
      {"1-99", 99, 1},
      {"1-99", 0, 0},
      {"1-99", 100, 0},
      {"", 0, 0},
      {"5", 5, 1},
      {"1,3;5-7", 6, 1},
      {"1,3;5-7", 4, 0},
      {"1-5,", 5, 1},
      {" 7", 7, 1},
      {"1-5,x", 3, 1},
      {"1-5,x", 7, -1},
      {",1", 1, -1},
      {"1,,2", 2, -1},
      {"5-3", 4, -1},
      {"70000", 1, -1},
      {"-5", 5, -1},
      {"a", 0, -1},
      {"1 ", 1, -1},
      {"1 ;4", 4, -1},
      {"1-5-7", 6, -1},
      {"+5", 5, -1},
      {"$10", 16, -1},
      {"0x10", 16, -1},
      {"0-65535", 65535, 1},
      {"99999999999999999999", 1, -1},
  };
  for (const auto& c : cases) {
    if (c.expected < 0) {
      try {
        IsInNumberList(c.n, c.list);
        ADD_FAILURE() << c.list << " raised nothing";
      } catch (const Exception& e) {
        // The thrown object is the plain Exception class, not a subclass.
        EXPECT_STREQ(e.ClassName(), "Exception");
        EXPECT_EQ(e.GetMessage(), "Ung\xFCltige Nummernliste");
      }
    } else {
      EXPECT_EQ(IsInNumberList(c.n, c.list), c.expected == 1) << c.list << " " << c.n;
    }
  }
  // ParseNumberList reads the whole list, expanding ranges and keeping both order and duplicates.
  EXPECT_EQ(ParseNumberList("3,1-2,3"), (TWordList{3, 1, 2, 3}));
  EXPECT_EQ(ParseNumberList("0-65535").size(), 65536u);
  EXPECT_TRUE(ParseNumberList("").empty());
  EXPECT_THROW(ParseNumberList("1,x"), Exception);
}

using kstest::ReadFile;
using kstest::WriteFile;
using UtilsProcessRun = kstest::TScratchTest;

// ExecuteProcessEx takes the time-out in seconds and a working folder. $NoExit$ in any case, even
// glued to the next word, sets NoExit and reports exit code 0 whatever the program returned.
// ExecuteProcess reports the same code through its reference.
TEST_F(UtilsProcessRun, ExitCodesAndNoExit) {
  const std::string exitn = Script("exit n", "exit \"$1\"");
  struct Case {
    std::string line;
    uint32_t code;
    bool noExit;
  } cases[] = {{"\"" + exitn + "\" 5", 5, false},
               {"\"" + exitn + "\" 0", 0, false},
               {"\"" + exitn + "\" 7 $NoExit$", 0, true},
               {"\"" + exitn + "\" $NOEXIT$7", 0, true},
               {"sh -c \"exit 3\"", 3, false}};
  for (const auto& c : cases) {
    const TExecuteResult r = ExecuteProcessEx(c.line, 10, "", std::nullopt);
    EXPECT_TRUE(r.Completed()) << c.line << ": " << r.ErrorText();
    EXPECT_EQ(r.ExitCode, c.code) << c.line;
    EXPECT_EQ(r.NoExit, c.noExit) << c.line;
    uint32_t code = 99;
    EXPECT_TRUE(ExecuteProcess(c.line, code, 10, false, "", std::nullopt));
    EXPECT_EQ(code, c.code);
  }
}

// The script records its folder and each argument it receives. Single quotes, shell operators and
// backticks arrive literally, "" arrives as one empty argument, and $FILE$ stays as written when
// there is no context.
TEST_F(UtilsProcessRun, ArgumentsAndFolderReachTheProgram) {
  const std::string rec =
      Script("rec", "pwd > \"$0.pwd\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.out\"");
  fs::create_directories(Dir / "work");
  const TExecuteResult r =
      ExecuteProcessEx(rec + " a \"b c\" 'd' $x; \"\" `id` $FILE$", 10, (Dir / "work").string(), std::nullopt);
  ASSERT_TRUE(r.Completed()) << r.ErrorText();
  EXPECT_EQ(ReadFile(Dir / "rec.out"), "a\nb c\n'd'\n$x;\n\n`id`\n$FILE$\n");
  EXPECT_EQ(ReadFile(Dir / "rec.pwd"), (Dir / "work").string() + "\n");
  EXPECT_EQ(r.Program, rec);
}

// A time-out ends the process group long before the sleep would, and $noexit$ does not hide it. A
// signal and a missing program each give an outcome and an error text instead of an exit code.
TEST_F(UtilsProcessRun, NoExitCodeMeansAReasonInstead) {
  const std::string hang = Script("hang", "exec sleep 30");
  const std::string sig = Script("sig", "kill -TERM $$");
  const std::string missing = (Dir / "none").string();
  const auto start = std::chrono::steady_clock::now();
  TExecuteResult r = ExecuteProcessEx(hang + " $noexit$", 1, "", std::nullopt);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
  EXPECT_EQ(r.Process.Outcome, ksrtl::TProcessOutcome::TimedOut);
  EXPECT_FALSE(r.Completed()) << "$noexit$ never turns a time-out into a clean 0";
  EXPECT_EQ(r.ErrorText(), "no result within 1 seconds, process group ended");

  r = ExecuteProcessEx(sig, 10, "", std::nullopt);
  EXPECT_EQ(r.Process.Outcome, ksrtl::TProcessOutcome::Signalled);
  EXPECT_EQ(r.ErrorText(), "ended by signal 15 (Terminated)");

  r = ExecuteProcessEx("\"" + missing + "\" x", 10, "", std::nullopt);
  EXPECT_EQ(r.Process.Outcome, ksrtl::TProcessOutcome::NotStarted);
  EXPECT_EQ(r.ErrorText(), "No such file or directory");
  EXPECT_EQ(ExecuteProcessEx("  ", 10, "", std::nullopt).Process.Outcome, ksrtl::TProcessOutcome::NotStarted);

  uint32_t code = 99;
  // errno is cleared first, so the checks below show ExecuteProcess setting it. It sets ENOENT for
  // a missing program, also resetting code to 0, ETIME for a time-out and ECANCELED for a signal.
  errno = 0;
  EXPECT_FALSE(ExecuteProcess(missing, code, 10, false, "", std::nullopt));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(ExecuteProcess(hang, code, 1, false, "", std::nullopt));
  EXPECT_EQ(errno, ETIME);
  EXPECT_FALSE(ExecuteProcess(sig, code, 10, false, "", std::nullopt));
  EXPECT_EQ(errno, ECANCELED);
}

// CreatePIFFile writes a 967-byte file beside the program and changes name to that file's path.
// The base name, blank-padded to 30 bytes, sits at 0x02, and the path, NUL-padded to 63, sits at
// 0x24. Three section headings each link to the next by a little-endian 16-bit word, and the last
// link is 0xFFFF.
TEST_F(UtilsProcessRun, ProgramInformationFile) {
  std::string name = (Dir / "SCAN.EXE").string();
  CreatePIFFile(name, "ignored");
  EXPECT_EQ(name, (Dir / "SCAN.pif").string());
  const std::string pif = ReadFile(name);
  ASSERT_EQ(pif.size(), 967u);
  auto word = [&](std::size_t at) { return uint8_t(pif[at]) | uint8_t(pif[at + 1]) << 8; };
  EXPECT_EQ(pif.substr(0x02, 30), std::string("SCAN\0", 5) + std::string(25, ' '));
  EXPECT_EQ(word(0x20), 640);
  const std::string path = (Dir / "SCAN.EXE").string();
  EXPECT_EQ(pif.substr(0x24, 63), path + std::string(63 - path.size(), '\0'));
  EXPECT_EQ(pif[0x63], 0x10);
  EXPECT_EQ(pif.substr(0x65, 128), std::string(128, '\0'));
  EXPECT_EQ(pif.substr(0x171, 16), std::string("MICROSOFT PIFEX\0", 16));
  EXPECT_EQ(pif.substr(0x187, 16), std::string("WINDOWS 386 3.0\0", 16));
  EXPECT_EQ(pif.substr(0x205, 16), std::string("WINDOWS VMM 4.0\0", 16));
  EXPECT_EQ(word(0x171 + 16), 0x187);
  EXPECT_EQ(word(0x187 + 16), 0x205);
  EXPECT_EQ(word(0x205 + 16), 0xFFFF);
  // The two words after the last link add up to 967, so the last section reaches exactly to the
  // end of the file.
  EXPECT_EQ(word(0x205 + 18) + word(0x205 + 20), 967);

  // Long names are cut; the checksum stays the template's; a read-only file is replaced.
  fs::create_directories(Dir / std::string(60, 'd'));
  std::string longName = (Dir / std::string(60, 'd') / (std::string(40, 'n') + ".com")).string();
  const std::string longPath = longName;
  WriteFile(ksrtl::ChangeFileExt(longName, ".pif"), "old");
  chmod(ksrtl::ChangeFileExt(longName, ".pif").c_str(), 0444);
  CreatePIFFile(longName, "");
  const std::string second = ReadFile(longName);
  ASSERT_EQ(second.size(), 967u);
  // The 40-character name is cut to 29 characters plus a NUL, and the path to 62 plus a NUL. The
  // read-only file written before is replaced.
  EXPECT_EQ(second.substr(0x02, 30), std::string(29, 'n') + '\0');
  EXPECT_EQ(second.substr(0x24, 63), longPath.substr(0, 62) + '\0');
  EXPECT_EQ(second[1], pif[1]);

  std::string nowhere = (Dir / "missing" / "X.EXE").string();
  EXPECT_THROW(CreatePIFFile(nowhere, ""), Exception);
}

// Running a program removes a .pif with the same base name that sits beside it.
TEST_F(UtilsProcessRun, AProgramInformationFileLeftBesideTheProgramGoes) {
  const std::string scan = Script("scan", "exit 0");
  WriteFile(Dir / "scan.pif", "left over");
  EXPECT_TRUE(ExecuteProcessEx(scan, 10, "", std::nullopt).Completed());
  EXPECT_FALSE(fs::exists(Dir / "scan.pif"));
}
