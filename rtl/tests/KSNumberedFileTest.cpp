/*
 * Tests CreateNumberedFile. It creates the first free name made of a folder, a prefix, a
 * zero-padded number and a suffix, writes the data with mode 0600 and returns the path. Names held
 * by a file or by a dangling link are skipped. Numbers grow past their padding, a missing folder
 * throws EFCreateError, and concurrent callers never share a name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>
#include <vector>

#include "KSNumberedFile.h"
#include "KSTestSupport.h"

using ksrtl::CreateNumberedFile;

namespace {

class KSNumberedFileTest : public kstest::TScratchTest {
 protected:
  std::string Folder() const { return Dir.string(); }
};

TEST_F(KSNumberedFileTest, TakesTheFirstFreeNumberAndWritesTheData) {
  kstest::WriteFile(Dir / "Temp0001.txt", "taken");
  // A link counts as taken too: O_EXCL never follows it.
  ASSERT_EQ(::symlink("/nonexistent", (Dir / "Temp0002.txt").c_str()), 0);
  // Numbers 1 and 2 are taken, so the new file gets 0003.
  const std::string path = CreateNumberedFile(Folder(), "Temp", 4, ".txt", std::string("a\0b", 3));
  EXPECT_EQ(path, (Dir / "Temp0003.txt").string());
  EXPECT_EQ(kstest::ReadFile(path), std::string("a\0b", 3));
  EXPECT_EQ(kstest::ReadFile(Dir / "Temp0001.txt"), "taken");
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(KSNumberedFileTest, NumbersGrowPastTheirWidth) {
  for (int i = 1; i <= 9; ++i) kstest::WriteFile(Dir / ("VarnoKestrane." + std::to_string(i)), "");
  // At width 1, numbers 1 to 9 are taken, so 10 is used, two digits wide.
  EXPECT_EQ(CreateNumberedFile(Folder(), "VarnoKestrane.", 1, "", ""), (Dir / "VarnoKestrane.10").string());
  // Width 5 pads the first number, 1, to 00001.
  EXPECT_EQ(CreateNumberedFile(Folder(), "In_", 5, ".inp", ""), (Dir / "In_00001.inp").string());
}

TEST_F(KSNumberedFileTest, AMissingFolderRaises) {
  EXPECT_THROW(CreateNumberedFile((Dir / "missing").string(), "Temp", 4, "", "x"), EFCreateError);
}

TEST_F(KSNumberedFileTest, SimultaneousCreatorsNeverShareAName) {
  // 8 threads making 40 files each must give 320 distinct names.
  constexpr int Creators = 8, Each = 40;
  std::vector<std::vector<std::string>> made(Creators);
  std::vector<std::thread> threads;
  for (int t = 0; t < Creators; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < Each; ++i)
        made[t].push_back(CreateNumberedFile(Folder(), "Out_", 5, ".inp", std::to_string(t)));
    });
  for (auto& thread : threads) thread.join();
  std::set<std::string> names;
  for (int t = 0; t < Creators; ++t)
    for (const std::string& path : made[t]) {
      EXPECT_TRUE(names.insert(path).second) << path;
      // Each file holds its own thread's number, so no two creators wrote the same file.
      EXPECT_EQ(kstest::ReadFile(path), std::to_string(t)) << path;
    }
  EXPECT_EQ(names.size(), static_cast<size_t>(Creators * Each));
}

}  // namespace
