// The engine's exported entry Run as a host program calls it: the file of the process's own command line
// is checked, or the engine goes resident with -daemon, and nothing is raised into the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

class RunEntry : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::copy_file(std::string(KS_BIN_DIR) + "/KSRunHost", P.Path("KSRunHost"));
    P.WriteIni({"[Logging]", "LogMode=4", "[Plugins]", "Plugins/probe.so"});
  }
  bool Logged(const std::string& text) const {
    const std::vector<std::string> texts = P.LogTexts("");
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  TProductFolder P;
};

TEST_F(RunEntry, ChecksTheFileOfTheHostsCommandLine) {
  const std::string mail = P.WriteMail("in_00001.inp");
  EXPECT_EQ(P.RunProgram("KSRunHost", {mail}), 0);
  EXPECT_TRUE(Logged(" VarnoKestrane finished."));
  EXPECT_EQ(P.RunProgram("KSRunHost", {"-x", mail}, {{"PROBE_EXEC", "0"}}), 1);
  EXPECT_TRUE(Logged(" returned ExitCode: 1"));
  // No file: not checked.
  EXPECT_EQ(P.RunProgram("KSRunHost", {}), 0);
  EXPECT_TRUE(Logged(" No filename."));
}

// A resident engine that cannot start answers 1 to its host rather than raising into it.
TEST_F(RunEntry, AResidentEngineThatCannotStartAnswersOne) {
  P.WriteFile("runtime", "a file, no folder");
  EXPECT_EQ(
      P.RunProgram("KSRunHost", {"-daemon"}, {{"XDG_RUNTIME_DIR", P.Path("runtime")}, {"TMPDIR", P.Path("runtime")}}),
      1);
}

}  // namespace
