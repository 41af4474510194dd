/*
 * Checks that ListFilesBelow returns the full paths of regular files anywhere under a folder, in
 * byte order, so "B" sorts before "b". The expected list shows that a link to a file is listed
 * under the link's own name. It also shows that a link to a folder is not followed, and that
 * dangling links, FIFOs and empty folders give nothing. A trailing '/' on the folder changes
 * nothing, and a missing folder or a regular file given as the folder throws EInOutError.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "KSFolderList.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class KSFolderListTest : public kstest::TScratchTest {};

}  // namespace

TEST_F(KSFolderListTest, FilesBelowAFolderAreItsRegularFilesSorted) {
  const std::string top = (Dir / "top").string();
  kstest::WriteFile(Dir / "top/b", "b");
  kstest::WriteFile(Dir / "top/B", "B");
  kstest::WriteFile(Dir / "top/sub/a", "a");
  kstest::WriteFile(Dir / "top/sub/deep/er/c", "c");
  fs::create_directory(Dir / "top/empty");
  kstest::WriteFile(Dir / "outside/x", "x");
  // The relative target "b" resolves inside top, so this link names a regular file and is listed.
  fs::create_symlink("b", Dir / "top/to-file");
  // Listing stops at this link: the file outside/x behind it must not appear.
  fs::create_symlink(Dir / "outside", Dir / "top/to-folder");
  fs::create_symlink("missing", Dir / "top/dangling");
  // A FIFO is not a regular file, so it is skipped even though it sits in a listed folder.
  ASSERT_EQ(::mkfifo((Dir / "top/sub/fifo").c_str(), 0600), 0);
  const std::vector<std::string> expected = {top + "/B", top + "/b", top + "/sub/a", top + "/sub/deep/er/c",
                                             top + "/to-file"};
  EXPECT_EQ(ListFilesBelow(top), expected);
  // A folder named with its trailing '/' gives the same paths.
  EXPECT_EQ(ListFilesBelow(top + "/"), expected);
  EXPECT_EQ(ListFilesBelow((Dir / "top/empty").string()), std::vector<std::string>());
  EXPECT_THROW(ListFilesBelow((Dir / "missing").string()), EInOutError);
  EXPECT_THROW(ListFilesBelow(top + "/b"), EInOutError);
}
