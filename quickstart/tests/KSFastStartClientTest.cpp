#include "KSFastStartClient.h"

#include <gtest/gtest.h>

#include "KSMainArguments.h"
#include "KSStringList.h"

namespace {

std::vector<std::string> EngineReads(const std::string& commandLine) {
  ksrtl::TStringList args;
  SplitCommandLine(commandLine, args);
  std::vector<std::string> result;
  for (int32_t i = 0; i < args.GetCount(); ++i) result.push_back(args.GetStrings(i));
  return result;
}

// The engine must read back the parameters the process was given, relative names resolved against the
// client's folder, or the hand-over must not happen.
TEST(KSFastStartClient, TheEngineReadsTheCommandLineAsTheProcessItsParameters) {
  struct {
    std::vector<std::string> Parameters;
    std::vector<std::string> Reads;  // empty: no hand-over
  } cases[] = {
      {{"ks", "/m/in_00001.inp"}, {"/p/KSFastStart", "/m/in_00001.inp"}},
      {{"ks", "/m/with blanks/in 1.inp", "-x"}, {"/p/KSFastStart", "/m/with blanks/in 1.inp", "-x"}},
      {{"ks", "in_00001.inp"}, {"/p/KSFastStart", "/c w d/in_00001.inp"}},
      {{"ks", " sub/in_1.inp\t"}, {"/p/KSFastStart", "/c w d/sub/in_1.inp"}},
      {{"ks", "   ", "-daemon"}, {"/p/KSFastStart", "   ", "-daemon"}},
      {{"ks"}, {"/p/KSFastStart"}},
      {{"ks", "/m/a\"b.inp"}, {}},
      {{"ks", ""}, {}},
  };
  for (const auto& c : cases) {
    std::string commandLine;
    const bool handed = HandOverCommandLine(c.Parameters, "/p/KSFastStart", "/c w d", commandLine);
    SCOPED_TRACE(commandLine);
    EXPECT_EQ(handed, !c.Reads.empty());
    if (handed) {
      EXPECT_EQ(EngineReads(commandLine), c.Reads);
    }
  }
  std::string commandLine;
  EXPECT_FALSE(HandOverCommandLine({"ks", "relative.inp"}, "/p/KSFastStart", "", commandLine));
  EXPECT_TRUE(HandOverCommandLine({"ks", "/abs.inp"}, "/p/KSFastStart", "", commandLine));
}

}  // namespace
