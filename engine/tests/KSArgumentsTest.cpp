/*
 * Tests command-line handling: how SplitCommandLine cuts a line into tokens at blanks and quotes,
 * and how TArguments picks the file argument, finds switches and reports sizes. The fixture writes
 * files into a scratch directory so that file arguments exist on disk. An empty command line makes
 * TArguments read the process's own arguments.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "KSFiles.h"
#include "KSMainArguments.h"
#include "KSTestSupport.h"

namespace {

using TItems = std::vector<std::string>;

// Copies the tokens into a vector so that a whole case compares with one EXPECT_EQ.
TItems Split(const std::string& line) {
  ksrtl::TStringList args;
  SplitCommandLine(line, args);
  return {args.begin(), args.end()};
}

class KSArguments : public testing::Test {
 protected:
  // Writes content under name in the scratch directory and returns the full path, ready to put on
  // a command line.
  std::string Make(const std::string& name, const std::string& content = "x") const {
    kstest::WriteFile(Dir + name, content);
    return Dir + name;
  }
  kstest::TScratchDir Scratch;
  // Scratch is declared before Dir, so it is built first and its path exists when Dir is
  // initialized.
  std::string Dir = Scratch.Path().string() + "/";
};

}  // namespace

TEST(KSArgumentsSplit, TokensFollowTheBlankAndQuoteRules) {
  struct Case {
    std::string line;
    TItems args;
  } cases[] = {
      {"\"/opt/my prog\" \"/var/my mail.inp\"", {"/opt/my prog", "/var/my mail.inp"}},
      {"  prog   -x  /y ", {"prog", "-x", "/y"}},
      {"prog a\"b c", {"prog", "a\"b c"}},  // the blank lies in the quoted state
      {"prog \"abc", {"prog", "abc"}},      // only the opening quote goes
      {"prog \"\" \" x", {"prog", " x"}},   // "" and a lone quote give empty tokens, dropped
      {"prog \"a b\"c d", {"prog", "a b\"c", "d"}},
      {"a\"b\" \"c d\"", {"a\"b\"", "c d"}},  // the quoted state carries over between tokens
      {"tab\tis\tno\tblank x", {"tab\tis\tno\tblank", "x"}},
      {"   ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(Split(c.line), c.args) << c.line;
}

// The missing file, the dash-prefixed path, the folder and the blank quoted token are passed over,
// so the padded quoted mail path is the file. The tokens run from index 0 (prog) to 6 (second), so
// the count is 6 and index 7 throws.
TEST_F(KSArguments, TheFileIsTheFirstExistingNonSwitchArgument) {
  const std::string mail = Make("in_00001.INP", "12345");
  std::filesystem::create_directory(Dir + "folder");
  TRef<TArguments> args = MakeRef<TArguments>("prog \"" + Dir + "missing.inp\" -" + mail + " \"" + Dir +
                                              "folder\" \"  \t\" \" " + mail + " \" " + Make("second"));
  EXPECT_EQ(args->GetArgumentCount(), 6);
  EXPECT_EQ(args->GetFilename(), mail);  // trimmed, and an absolute path is no switch
  EXPECT_EQ(args->GetShortFileName(), mail);
  EXPECT_EQ(args->GetName(), "in_00001.INP");
  EXPECT_EQ(args->GetFileExt(), ".inp");
  EXPECT_EQ(args->GetFileSize(), 5);
  EXPECT_EQ(args->GetArguments(4), "  \t");
  EXPECT_EQ(args->GetArguments(5), " " + mail + " ");
  EXPECT_THROW(args->GetArguments(7), EListError);
  EXPECT_THROW(args->GetArguments(-1), EListError);
}

TEST_F(KSArguments, NoFileAndNoArguments) {
  TRef<TArguments> blanks = MakeRef<TArguments>("   ");
  // The count is the highest token index, so a line with no tokens gives -1.
  EXPECT_EQ(blanks->GetArgumentCount(), -1);
  EXPECT_EQ(blanks->GetFilename(), "");
  EXPECT_EQ(blanks->GetFileExt(), "");
  EXPECT_EQ(blanks->GetName(), "");
  EXPECT_EQ(blanks->GetFileSize(), 0);
  EXPECT_FALSE(blanks->FindCmdLineSwitch("", true));
  EXPECT_EQ(blanks->GetCommandLine(), "   ");

  // The quote in a"b stays open across the blank, so the mail path joins that token and no file is
  // found.
  TRef<TArguments> swallowed = MakeRef<TArguments>("prog a\"b " + Make("mail.inp"));
  EXPECT_EQ(swallowed->GetArgumentCount(), 1);
  EXPECT_EQ(swallowed->GetFilename(), "");
}

TEST_F(KSArguments, SwitchesStartWithADashOnly) {
  // Only "-x" and "-Daemon" are switches: "-prog" is the first token, "/y" uses a slash and " -z"
  // begins with a blank.
  TRef<TArguments> args = MakeRef<TArguments>("-prog -x /y \" -z\" -Daemon");
  struct Case {
    std::string name;
    bool ignoreCase, found;
  } cases[] = {{"x", false, true}, {"X", false, false},   {"X", true, true},      {"y", true, false},
               {"z", true, false}, {"prog", true, false}, {"daemon", true, true}, {"daemon", false, false}};
  for (const auto& c : cases) EXPECT_EQ(args->FindCmdLineSwitch(c.name, c.ignoreCase), c.found) << c.name;
}

TEST_F(KSArguments, SizesAreSixtyFourBit) {
  const std::string big = Make("big.inp", "");
  // 3 << 30 is 3221225472 bytes, above the 32-bit maximum of 2147483647.
  std::filesystem::resize_file(big, 3ll << 30);  // sparse
  TRef<TArguments> args = MakeRef<TArguments>("prog " + big);
  EXPECT_EQ(args->GetFileSize64(), 3ll << 30);
  EXPECT_EQ(args->GetFileSize(), 2147483647);  // the Integer slot is capped, never wrapped
}

TEST(KSArgumentsProcess, AnEmptyCommandLineTakesTheProcessParameters) {
  TRef<TArguments> args = MakeRef<TArguments>("");
  EXPECT_EQ(args->GetCommandLine(), "");
  EXPECT_EQ(args->GetArguments(0), ksrtl::GetProgramFileName());
  // Argv includes the program name, so the highest index is one less than its size.
  EXPECT_EQ(args->GetArgumentCount(), static_cast<int32_t>(testing::internal::GetArgvs().size()) - 1);
}
