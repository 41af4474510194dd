/*
 * Tests read-only file access through TReadFile and the stream built over it, the refusal of
 * anything but a regular file, AppendRecord from several processes at once, and small probes of
 * the loaded module and memory. The fixture's Make writes each test file into a per-test scratch
 * folder and returns its path.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KSAppendFile.h"
#include "KSDynLib.h"
#include "KSMemory.h"
#include "KSReadFile.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class KSReadFileTest : public kstest::TScratchTest {
 protected:
  std::string Make(const std::string& name, const std::string& bytes) const {
    const std::string path = (Dir / name).string();
    kstest::WriteFile(path, bytes);
    return path;
  }
};

}  // namespace

TEST_F(KSReadFileTest, ReadsAtAnyPositionAndStaysValidAfterRemoval) {
  // The content holds a NUL at index 2, so every read must go by length rather than by C string.
  const std::string path = Make("mail", std::string("ab\0cd", 5) + "efgh");
  TReadFile file;
  ASSERT_EQ(file.Open(path), TReadFileOutcome::Opened);
  EXPECT_EQ(file.Size(), 9);
  EXPECT_EQ(file.ReadAt(2, 3), std::string("\0cd", 3));
  // The open file keeps its data after the name is removed, so the reads that follow still
  // succeed.
  fs::remove(path);
  EXPECT_EQ(file.ReadAt(7, 10), "gh") << "fewer bytes only at the end";
  EXPECT_EQ(file.ReadAt(20, 4), "");

  TReadFileStream stream(file);
  char buffer[4];
  EXPECT_EQ(stream.Read(buffer, 4), 4);
  EXPECT_EQ(std::string(buffer, 4), std::string("ab\0c", 4));
  EXPECT_EQ(stream.GetPosition(), 4);
  // Seeking -1 from the end of 9 bytes lands at 8.
  EXPECT_EQ(stream.Seek(-1, soEnd), 8);
  EXPECT_THROW(stream.Seek(-1, soBeginning), EStreamError);
  EXPECT_THROW(stream.Write("x", 1), EWriteError);
}

TEST_F(KSReadFileTest, RefusesAnythingButARegularFileWithoutBlocking) {
  const std::string fifo = (Dir / "fifo").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string path;
    TReadFileOutcome outcome;
  } cases[] = {{fifo, TReadFileOutcome::NotRegular},
               {"/dev/zero", TReadFileOutcome::NotRegular},
               {Dir.string(), TReadFileOutcome::NotRegular},
               {(Dir / "missing").string(), TReadFileOutcome::Failed}};
  for (const auto& c : cases) {
    TReadFile file;
    EXPECT_EQ(file.Open(c.path), c.outcome) << c.path;
    EXPECT_FALSE(file.IsOpen()) << c.path;
  }
  TReadFile missing;
  missing.Open((Dir / "missing").string());
  EXPECT_EQ(missing.Error(), ENOENT);
}

TEST_F(KSReadFileTest, ParallelAppendsKeepEveryRecordWhole) {
  const std::string log = (Dir / "log").string();
  const std::string record(3000, 'x');
  constexpr int Writers = 4, Records = 50;
  for (int w = 0; w < Writers; ++w) {
    // Each child appends 50 records of 3003 bytes (a writer letter, 3000 'x' and CRLF) and leaves
    // with _exit, so the test framework's exit handling runs only in the parent.
    if (fork() == 0) {
      for (int i = 0; i < Records; ++i)
        if (!AppendRecord(log, std::string(1, char('a' + w)) + record + "\r\n")) _exit(1);
      _exit(0);
    }
  }
  for (int w = 0; w < Writers; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::ifstream in(log, std::ios::binary);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    ++lines;
    // getline drops only the '\n', so a whole record reads back as 3002 bytes; any mixing of two
    // writers would change the length or break the run of 'x'.
    ASSERT_EQ(line.size(), record.size() + 2);
    EXPECT_EQ(line.substr(1, record.size()), record);
  }
  EXPECT_EQ(lines, Writers * Records);
  // AppendRecord reports a missing folder by returning false.
  EXPECT_FALSE(AppendRecord((Dir / "no" / "log").string(), "x"));
}

TEST(KSSystemProbes, ModuleAndMemory) {
  // The address of a function from the shared library must map back to that library's file.
  EXPECT_NE(ModuleFileName(reinterpret_cast<const void*>(&AppendRecord)).find("libKSRtl.so"), std::string::npos);
  EXPECT_EQ(ModuleFileName(nullptr), "");
  // The shared run-time layer uses the system's C++ run-time.
  EXPECT_FALSE(CarriesOwnCxxRunTime());
  EXPECT_GT(AvailablePhysicalMemory(), 0);
}
