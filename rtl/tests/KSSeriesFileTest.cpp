/*
 * Tests publishing files under numbered names in a folder, moving existing files into such a
 * series, and the entry kinds ListFolder reports. A TSeriesFile takes the series, receives its
 * content through Write, and only Publish gives it a name: the first free number from first to
 * last. TSeriesResult reports the outcome, the chosen file name and a reason text. The fixture's
 * series runs from In_1.mai to In_5.mai in the scratch folder unless a larger last number is
 * given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "KSFolderList.h"
#include "KSSeriesFile.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

// Maps a series number to its file name, so 4 gives In_4.mai.
std::string NameOf(int32_t n) { return "In_" + std::to_string(n) + ".mai"; }

class KSSeriesFileTest : public kstest::TScratchTest {
 protected:
  TFileSeries Series(int32_t last = 5) const { return {Dir.string(), 1, last, NameOf}; }
  // Each call uses a fresh TSeriesFile, as separate writers would.
  TSeriesResult Publish(const std::string& content, int32_t last = 5) const {
    TSeriesFile file(Series(last));
    file.Write(content);
    return file.Publish();
  }
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
};

}  // namespace

TEST_F(KSSeriesFileTest, TakesTheFirstFreeNameAndReplacesNothing) {
  // Numbers 1 to 3 are taken by a file, a folder and a dangling link, so an existing entry of any
  // kind counts as used.
  kstest::WriteFile(Dir / "In_1.mai", "one");
  fs::create_directory(Dir / "In_2.mai");
  fs::create_symlink(Dir / "elsewhere", Dir / "In_3.mai");
  const TSeriesResult result = Publish("new");
  ASSERT_EQ(result.Outcome, TSeriesOutcome::Published) << result.Reason;
  EXPECT_EQ(result.FileName, Path("In_4.mai"));
  EXPECT_EQ(kstest::ReadFile(result.FileName), "new");
  EXPECT_EQ(kstest::ReadFile(Dir / "In_1.mai"), "one");
  EXPECT_FALSE(kstest::Exists(Dir / "elsewhere")) << "a link in the series is never written through";
  EXPECT_EQ(kstest::ListTree(Dir), "In_1.mai\nIn_2.mai\nIn_3.mai\nIn_4.mai\n");

  EXPECT_EQ(Publish("after").FileName, Path("In_5.mai"));
  // With numbers 1 to 5 used the series is full, and the refused content leaves no file behind.
  const TSeriesResult full = Publish("lost");
  EXPECT_EQ(full.Outcome, TSeriesOutcome::SeriesFull);
  EXPECT_EQ(kstest::ListTree(Dir), "In_1.mai\nIn_2.mai\nIn_3.mai\nIn_4.mai\nIn_5.mai\n") << "nothing left behind";
}

TEST_F(KSSeriesFileTest, AnUnpublishedFileLeavesNothing) {
  {
    TSeriesFile file(Series());
    file.Write("half");
  }
  // Dropping a TSeriesFile without Publish leaves nothing of what Write put down, and a missing
  // folder already fails at construction with EFCreateError.
  EXPECT_EQ(kstest::ListTree(Dir), "");
  EXPECT_THROW(TSeriesFile({Path("missing"), 1, 1, NameOf}), EFCreateError);
}

TEST_F(KSSeriesFileTest, ParallelWritersEachGetANameOfTheirOwn) {
  constexpr int Writers = 6, Files = 15;
  for (int w = 0; w < Writers; ++w) {
    // Six processes publish 15 files each into a series of up to 1000 names; each exit status is
    // its count of failed publishes, from 0 to 15.
    if (fork() == 0) {
      int failures = 0;
      for (int f = 0; f < Files; ++f)
        if (Publish(std::to_string(w) + "/" + std::to_string(f), 1000).Outcome != TSeriesOutcome::Published) ++failures;
      _exit(failures);
    }
  }
  for (int w = 0; w < Writers; ++w) {
    int status = 0;
    wait(&status);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::set<std::string> contents;
  // Every content is distinct, so 90 distinct texts read from numbers 1 to 90 show that no file
  // was overwritten or lost, and the absence of number 91 shows no number was skipped.
  for (int n = 1; n <= Writers * Files; ++n) contents.insert(kstest::ReadFile(Dir / NameOf(n)));
  EXPECT_EQ(contents.size(), static_cast<size_t>(Writers * Files)) << "every file whole, none overwritten";
  EXPECT_FALSE(kstest::Exists(Dir / NameOf(Writers * Files + 1)));
}

TEST_F(KSSeriesFileTest, MovesRegularFilesOnlyWithinAndAcrossFileSystems) {
  fs::create_directory(Dir / "box");
  const TFileSeries box = {Path("box"), 1, 5, NameOf};
  kstest::WriteFile(Dir / "a.vir", "virus a");
  struct stat before {};
  ASSERT_EQ(stat(Path("a.vir").c_str(), &before), 0);
  // Within one file system the file itself is moved, so it keeps its inode.
  TSeriesResult moved = MoveIntoSeries(Path("a.vir"), box);
  ASSERT_EQ(moved.Outcome, TSeriesOutcome::Published) << moved.Reason;
  struct stat after {};
  ASSERT_EQ(stat(moved.FileName.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino) << "the file itself, not a copy";
  EXPECT_FALSE(kstest::Exists(Dir / "a.vir"));

  // Another file system: a whole copy with the source's permission bits.
  kstest::TScratchDir other("/dev/shm");
  kstest::WriteFile(other.Path() / "b.vir", "virus b");
  // A mode other than the default shows that the copy takes the source's permission bits.
  chmod((other / "b.vir").c_str(), 0640);
  moved = MoveIntoSeries(other / "b.vir", box);
  ASSERT_EQ(moved.Outcome, TSeriesOutcome::Published) << moved.Reason;
  // The second number, since the first move took In_1.mai.
  EXPECT_EQ(moved.FileName, Path("box/In_2.mai"));
  EXPECT_EQ(kstest::ReadFile(moved.FileName), "virus b");
  ASSERT_EQ(stat(moved.FileName.c_str(), &after), 0);
  EXPECT_EQ(after.st_mode & 0777, 0640u);
  EXPECT_FALSE(kstest::Exists(other.Path() / "b.vir"));

  kstest::WriteFile(Dir / "secret", "not for the mailbox");
  fs::create_symlink(Dir / "secret", Dir / "link.vir");
  ASSERT_EQ(mkfifo(Path("fifo.vir").c_str(), 0600), 0);
  fs::create_directory(Dir / "dir.vir");
  for (const char* name : {"link.vir", "fifo.vir", "dir.vir"}) {
    // A link is refused rather than followed, so the file it points at is never moved; each
    // refused entry stays where it was.
    EXPECT_EQ(MoveIntoSeries(Path(name), box).Outcome, TSeriesOutcome::NotRegular) << name;
    EXPECT_TRUE(kstest::Exists(Dir / name)) << name;
  }
  const TSeriesResult missing = MoveIntoSeries(Path("none.vir"), box);
  EXPECT_EQ(missing.Outcome, TSeriesOutcome::Failed);
  // The reason is the system's error text.
  EXPECT_EQ(missing.Reason, "No such file or directory");
  EXPECT_EQ(kstest::ListTree(Dir / "box"), "In_1.mai\nIn_2.mai\n");
}

TEST_F(KSSeriesFileTest, ListsEntriesWithTheirOwnKinds) {
  kstest::WriteFile(Dir / "file", "x");
  fs::create_directory(Dir / "dir");
  fs::create_symlink(Dir / "dir", Dir / "link");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::set<std::pair<std::string, TEntryKind>> seen;
  // A link to a folder is listed as Link, not as the kind of its target.
  for (const TFolderEntry& entry : ListFolder(Dir.string())) seen.insert({entry.Name, entry.Kind});
  const std::set<std::pair<std::string, TEntryKind>> expected = {{"file", TEntryKind::Regular},
                                                                 {"dir", TEntryKind::Directory},
                                                                 {"link", TEntryKind::Link},
                                                                 {"fifo", TEntryKind::Other}};
  EXPECT_EQ(seen, expected);
  EXPECT_THROW(ListFolder(Path("missing")), EInOutError);
}
