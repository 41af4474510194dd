/*
 * Checks the hand-over of a quick-start check to the resident engine. HandOverCommandLine must
 * write a command line that the engine's own splitter reads back as the process's parameters.
 * HandOver must return only a 0 or 1 verdict from a listener on this folder's channel, and give a
 * reason for every other outcome.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <thread>

#include "KSFastStartClient.h"
#include "KSLocalChannel.h"
#include "KSMainArguments.h"
#include "KSResident.h"
#include "KSStringList.h"
#include "KSTestSupport.h"

namespace {

// Splits the command line with SplitCommandLine, as the engine does, so each case is compared with
// what the engine would get, program name first.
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
  // The first parameter becomes the program path. A relative name loses its surrounding blanks and
  // tab and is made absolute under "/c w d", while a parameter of blanks only passes unchanged.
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
  // With no current folder a relative name cannot be resolved, so the hand-over is refused; an
  // absolute one still goes.
  std::string commandLine;
  EXPECT_FALSE(HandOverCommandLine({"ks", "relative.inp"}, "/p/KSFastStart", "", commandLine));
  EXPECT_TRUE(HandOverCommandLine({"ks", "/abs.inp"}, "/p/KSFastStart", "", commandLine));
}

class HandOverTest : public kstest::TScratchTest {
 protected:
  // For the length of each test XDG_RUNTIME_DIR names the scratch folder, overwriting any value,
  // and TearDown removes it again.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  // The engine of this program's folder.
  const std::string Channel = ResidentObjectName(ResidentWindowClass, ksrtl::GetProductDir());
};

// A stand-in for the engine that serves one connection its own way.
using TServe = std::function<void(ksrtl::TLocalConnection&)>;

TEST_F(HandOverTest, OnlyAVerdictOfTheEngineIsTakenAndEveryOtherOutcomeSaysWhy) {
  const std::vector<std::string> parameters = {"KSFastStart", "/m/in_00001.inp"};
  // Answers only a WmResidentRequest whose payload holds the file name in double quotes, so a
  // returned verdict also shows that the name travelled quoted.
  const auto answering = [](int32_t answer) {
    return [answer](ksrtl::TLocalConnection& c) {
      ksrtl::TChannelMessage m;
      if (c.Receive(m, 2000).Ok() && m.Message == WmResidentRequest &&
          m.Payload.find("\"/m/in_00001.inp\"") != std::string::npos)
        c.SendAnswer(answer, 2000);
    };
  };
  // Why is the exact reason text. With the 300 ms wait used below, the reason reads 0 seconds,
  // because 300 ms is no whole second.
  struct {
    const char* Greeting;
    TServe Serve;
    int32_t Verdict;
    const char* Why;
  } cases[] = {
      {ResidentWindowTitle, answering(1), 1, ""},
      {ResidentWindowTitle, answering(0), 0, ""},
      {ResidentWindowTitle, answering(-1), -1, "the resident engine refused the check"},
      {ResidentWindowTitle, answering(7), -1, "the resident engine answered 7"},
      {ResidentWindowTitle, [](ksrtl::TLocalConnection& c) { c.Close(); }, -1,
       "the connection to the resident engine failed (Closed)"},
      {ResidentWindowTitle,
       [](ksrtl::TLocalConnection&) { std::this_thread::sleep_for(std::chrono::milliseconds(400)); }, -1,
       "no answer from the resident engine within 0 seconds"},
      {"someone else", answering(1), -1,
       "the connection to the resident engine failed (Refused: The listener did not greet as expected.)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    ksrtl::TLocalListener engine;
    ASSERT_TRUE(engine.Listen(Channel, c.Greeting).Ok());
    // Accepts the one connection HandOver makes within 2000 ms. The join after HandOver keeps this
    // thread, which holds the listener by reference, from outliving it.
    std::thread serve([&] {
      ksrtl::TLocalConnection connection;
      if (engine.Accept(connection, 2000).Ok()) c.Serve(connection);
    });
    std::string why;
    EXPECT_EQ(HandOver(parameters, 300, why), c.Verdict);
    EXPECT_EQ(why, c.Why);
    serve.join();
  }

  // Nobody there (the engine of another folder is nobody to this program), or nobody taking the check up
  // in time.
  std::string why;
  EXPECT_EQ(HandOver(parameters, 300, why), -1);
  EXPECT_EQ(why, "no resident engine");
  {
    ksrtl::TLocalListener other;
    ASSERT_TRUE(
        other.Listen(ResidentObjectName(ResidentWindowClass, ksrtl::GetProductDir() + "other/"), ResidentWindowTitle)
            .Ok());
    EXPECT_EQ(HandOver(parameters, 300, why), -1);
    EXPECT_EQ(why, "no resident engine");
  }
  // This listener never accepts, so HandOver spends its 300 ms waiting to be taken up. The quoted
  // name after it is refused for its command line even though a listener is there.
  ksrtl::TLocalListener busy;
  ASSERT_TRUE(busy.Listen(Channel, ResidentWindowTitle).Ok());
  EXPECT_EQ(HandOver(parameters, 300, why), -1);
  EXPECT_EQ(why, "the resident engine did not take the check up within 0 seconds");
  EXPECT_EQ(HandOver({"KSFastStart", "/m/a\"b"}, 300, why), -1);
  EXPECT_EQ(why, "its command line cannot be handed over");
}

}  // namespace
