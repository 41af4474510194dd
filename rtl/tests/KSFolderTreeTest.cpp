/*
 * Tests a folder walk. TFolderTree opens a root, optionally creating it, then descends one name at
 * a time, and a refused descent leaves it where it was. TTreeFile builds a new file in the walk's
 * current folder. The file stays hidden under its final name until Commit, and it is dropped if it
 * goes out of scope uncommitted. It keeps its own folder even when the walk moves on, and creating
 * one removes leftover temporary files of one exact form. TStopFile, once RemoveFilesOnStop is
 * installed, has a process remove the files it entered but did not leave when a stop signal
 * arrives.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>

#include "KSFolderTree.h"
#include "KSStopCleanup.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class KSFolderTreeTest : public kstest::TScratchTest {};

TEST_F(KSFolderTreeTest, AWalkCreatesFoldersButNeverPassesALink) {
  TFolderTree tree;
  ASSERT_EQ(tree.OpenRoot(Dir / "root/a", true), TFolderOutcome::Opened);
  EXPECT_EQ(tree.Path(), Dir / "root/a");
  kstest::WriteFile(Dir / "outside/marker", "x");
  fs::create_directory_symlink(Dir / "outside", Dir / "root/a/link");
  kstest::WriteFile(Dir / "root/a/file", "x");

  const struct {
    std::string name;
    TFolderOutcome outcome;
  } refused[] = {
      {"link", TFolderOutcome::Link},  {"file", TFolderOutcome::NotFolder}, {"..", TFolderOutcome::Failed},
      {"x/y", TFolderOutcome::Failed}, {"", TFolderOutcome::Failed},        {"missing", TFolderOutcome::Failed},
  };
  // Every case passes create as false, so even the missing name reports Failed instead of being
  // made.
  for (const auto& c : refused) {
    EXPECT_EQ(tree.Descend(c.name, false), c.outcome) << c.name;
    EXPECT_EQ(tree.Path(), Dir / "root/a") << c.name << ": the walk stays where it was";
  }
  // Asking to create does not replace a link with a folder; it is still refused as Link.
  EXPECT_EQ(tree.Descend("link", true), TFolderOutcome::Link);
  // Entry classifies a name without following it, so the link to a folder reports Link, not a
  // folder.
  EXPECT_EQ(tree.Entry("link"), TTreeEntry::Link);
  EXPECT_EQ(tree.Entry("file"), TTreeEntry::Regular);
  EXPECT_EQ(tree.Entry("none"), TTreeEntry::Missing);

  ASSERT_EQ(tree.Descend("b", true), TFolderOutcome::Opened);
  ASSERT_EQ(tree.Descend("c", true), TFolderOutcome::Opened);
  EXPECT_EQ(tree.Path(), Dir / "root/a/b/c");
  EXPECT_TRUE(fs::is_directory(Dir / "root/a/b/c"));
  // The link's target folder holds only its marker, so no descent or creation ever went through
  // the link.
  EXPECT_EQ(kstest::ListTree(Dir / "outside"), "marker\n");

  // A root below a file cannot be made, and says why.
  TFolderTree blocked;
  // With create true, the walk makes missing folders but stops at the regular file called file,
  // reports NotFolder and keeps ENOTDIR as its error.
  EXPECT_EQ(blocked.OpenRoot(Dir / "root/a/file/x", true), TFolderOutcome::NotFolder);
  EXPECT_EQ(blocked.Error(), ENOTDIR);
  EXPECT_FALSE(blocked.IsOpen());
}

TEST_F(KSFolderTreeTest, ANewFileIsSeenOnlyWhenCommitted) {
  TFolderTree tree;
  ASSERT_EQ(tree.OpenRoot(Dir / "t", true), TFolderOutcome::Opened);
  kstest::WriteFile(Dir / "t/old", "old");
  {
    TTreeFile file;
    // Create over an existing name leaves the old file visible and unchanged until Commit, as the
    // checks after Sync show.
    ASSERT_TRUE(file.Create(tree, "old", 0666));
    ASSERT_EQ(::write(file.Handle(), "new", 3), 3);
    // Both seconds and nanoseconds are non-zero, so the check after Commit shows the modification
    // time is kept to the nanosecond.
    const timespec written{1600000000, 250000000};
    ASSERT_TRUE(file.SetTimes(std::nullopt, written));
    ASSERT_TRUE(file.ClearWriteBits());
    ASSERT_TRUE(file.Sync());
    EXPECT_EQ(kstest::ListTree(Dir / "t"), "old\n");
    EXPECT_EQ(kstest::ReadFile(Dir / "t/old"), "old");
    // The walk may move on: the file keeps its own folder.
    ASSERT_EQ(tree.Descend("sub", true), TFolderOutcome::Opened);
    ASSERT_TRUE(file.Commit());
    struct stat st {};
    ASSERT_EQ(::stat((Dir / "t/old").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, written.tv_sec);
    EXPECT_EQ(st.st_mtim.tv_nsec, written.tv_nsec);
    // The times and mode set before Commit survive it: the committed file has no write bit for
    // anyone.
    EXPECT_EQ(st.st_mode & 0222, 0u);
  }
  EXPECT_EQ(kstest::ReadFile(Dir / "t/old"), "new");
  {
    TTreeFile dropped;
    // Left without Commit, this file is discarded at the end of its scope: only old and the folder
    // sub remain below.
    ASSERT_TRUE(dropped.Create(tree, "never", 0600));
    ASSERT_EQ(::write(dropped.Handle(), "x", 1), 1);
  }
  EXPECT_EQ(kstest::ListTree(Dir / "t"), "old\nsub\n");
}

TEST_F(KSFolderTreeTest, ANewFileSweepsTheFilesOfGoneWriters) {
  // This name has the exact form of a temporary left by a writer of f; the shorter name below does
  // not, and so must survive the sweep.
  const std::string stale = ".f.~" + std::string(32, 'f') + ".1.1.0123456789ab.tmp";
  kstest::WriteFile(Dir / stale, "debris of another boot");
  kstest::WriteFile(Dir / ".f.0123456789.tmp", "not ours");
  TFolderTree tree;
  ASSERT_EQ(tree.OpenRoot(Dir, false), TFolderOutcome::Opened);
  TTreeFile file;
  ASSERT_TRUE(file.Create(tree, "f", 0600));
  ASSERT_TRUE(file.Commit());
  // Only the committed file and the temporary that does not fit the form remain.
  EXPECT_EQ(kstest::ListTree(Dir), ".f.0123456789.tmp\nf\n");
}

// A program told to stop removes the files it entered, then ends by that signal.
TEST_F(KSFolderTreeTest, AStopRemovesTheEnteredFiles) {
  kstest::WriteFile(Dir / "partial", "half");
  kstest::WriteFile(Dir / "kept", "whole");
  // Each signal gets its own child, and partial is written again each round because the previous
  // child removed it.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    kstest::WriteFile(Dir / "partial", "half");
    // The child writes to this pipe once its files are entered, so the signal cannot arrive before
    // the handler and the entries are in place.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Installed before any file is entered, so a stop at any later point finds the handler.
      RemoveFilesOnStop();
      TFolderTree tree;
      TStopFile partial, left;
      if (tree.OpenRoot(Dir, false) != TFolderOutcome::Opened || !partial.Enter(tree.Handle(), "partial") ||
          !left.Enter(tree.Handle(), "kept"))
        ::_exit(2);
      // Leave takes kept off the list, so the stop spares it.
      left.Leave();
      [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
      // The child waits here until the signal ends it.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char c = 0;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    ::kill(child, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must die by the same signal rather than exit, so the removal is followed by the
    // signal's own default end.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    // partial was removed, kept stays.
    EXPECT_EQ(kstest::ListTree(Dir), "kept\n") << signal;
  }
}

}  // namespace
