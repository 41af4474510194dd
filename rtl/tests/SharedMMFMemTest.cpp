/*
 * Tests SharedMMFMem's named shared blocks, which appear as files in a folder under
 * XDG_RUNTIME_DIR. It covers name checks, opening versus creating, zero fill and file mode,
 * removal when the last holder lets go, and refusal of files that cannot be mapped whole or are
 * links. Each test points XDG_RUNTIME_DIR at its own scratch directory, so Folder is where that
 * test's blocks appear. One test forks a child that holds a block while the parent opens, writes
 * and frees it, the two taking turns through a pair of pipes.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KSTestSupport.h"
#include "SharedMMFMem.h"

using namespace std::string_literals;
namespace fs = std::filesystem;

namespace {

class SharedMMFMemTest : public kstest::TScratchTest {
 protected:
  // Set before any block call, so that blocks are placed inside this test's scratch directory; the
  // third argument overrides any value from the environment.
  void SetUp() override { setenv("XDG_RUNTIME_DIR", Dir.c_str(), 1); }
  fs::path Folder = Dir / "varnotool";
};

// Returns the ESharedMemError message of a get, or "no error" after freeing the block it got, so a
// successful probe leaves no block behind for the next case.
std::string MessageOf(const std::string& name, uint32_t size) {
  void* p = nullptr;
  try {
    SharedGetMem(p, name, size, FileMapAllAccess);
  } catch (const ESharedMemError& e) {
    return e.GetMessage();
  }
  SharedFreeMem(p);
  return "no error";
}

TEST_F(SharedMMFMemTest, NamesThatAreRefused) {
  // The refused names are the empty one, names with a backslash or a slash, "..", a name with an
  // embedded NUL kept by the s suffix, and one of 256 bytes; 255 bytes is accepted.
  for (const std::string& name : {""s, "a\\b"s, "a/b"s, ".."s, "x\0y"s, std::string(256, 'n')})
    EXPECT_EQ(MessageOf(name, 16), "Invalid MMF name \"" + name + "\"") << name;
  EXPECT_EQ(MessageOf(std::string(255, 'n'), 16), "no error");

  void* p = nullptr;
  ASSERT_EQ(SharedGetMem(p, "blk", 16, FileMapAllAccess), 0);
  // By name, whatever the size.
  EXPECT_EQ(MessageOf("blk", 32), "Shared MMF name \"blk\" already opened.");
  EXPECT_EQ(MessageOf("blk", 0), "Shared MMF name \"blk\" already opened.");
  // Names keep their case, so "BLK" is a separate block.
  EXPECT_EQ(MessageOf("BLK", 16), "no error");
  EXPECT_TRUE(SharedFreeMem(p));
}

TEST_F(SharedMMFMemTest, MissingBlocksOpenNothingAndFreedBlocksAreGone) {
  // p starts non-null so the test can see that a failed open resets it.
  void* p = reinterpret_cast<void*>(1);
  EXPECT_FALSE(SharedOpenMem(p, "none", FileMapRead));
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(SharedOpenMem("none", FileMapRead), nullptr);
  // A get of size 0 for a missing block returns 0 and creates no file.
  EXPECT_EQ(SharedGetMem(p, "none", 0, FileMapAllAccess), 0);
  EXPECT_FALSE(fs::exists(Folder / "none"));

  // Nothing was recorded, so the name is free to create.
  void* block = SharedAllocMem("none", 1048, FileMapAllAccess);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(std::string(static_cast<char*>(block), 1048), std::string(1048, '\0'));
  struct stat st {};
  ASSERT_EQ(::stat((Folder / "none").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 1048);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // An address that was never handed out is refused and left unchanged.
  void* other = reinterpret_cast<void*>(8);
  EXPECT_FALSE(SharedFreeMem(other));
  EXPECT_EQ(other, reinterpret_cast<void*>(8));
  // SharedCloseMem resets the pointer, so freeing it again fails; the file is gone because no one
  // else held it.
  EXPECT_TRUE(SharedCloseMem(block));
  EXPECT_EQ(block, nullptr);
  EXPECT_FALSE(SharedFreeMem(block));
  EXPECT_FALSE(fs::exists(Folder / "none"));
}

TEST_F(SharedMMFMemTest, ABlockAnotherProcessHoldsKeepsItsContentsAndOutlivesOurClose) {
  int toParent[2], toChild[2];
  ASSERT_EQ(::pipe(toParent), 0);
  ASSERT_EQ(::pipe(toChild), 0);
  const pid_t child = fork();
  if (child == 0) {
    void* p = SharedAllocMem("blk", 64, FileMapWrite);
    std::memcpy(p, "theirs", 6);
    char c = 'r';
    // The child signals once its bytes are written, then waits for the parent's go before it
    // checks what the parent wrote.
    if (::write(toParent[1], &c, 1) != 1 || ::read(toChild[0], &c, 1) != 1) _exit(2);
    _exit(std::memcmp(p, "ours!!", 6) == 0 ? 0 : 1);  // no release: the process's end lets go
  }
  char c = 0;
  ASSERT_EQ(::read(toParent[0], &c, 1), 1);

  void* p = nullptr;
  // The block already exists, so the get reports ErrorAlreadyExists and maps the child's contents.
  EXPECT_EQ(SharedGetMem(p, "blk", 64, FileMapAllAccess), ErrorAlreadyExists);
  EXPECT_EQ(std::string(static_cast<char*>(p), 6), "theirs");
  EXPECT_TRUE(SharedFreeMem(p));
  // Still held by the child: the block stays, with its bytes, and no zero fill on a second open.
  EXPECT_TRUE(fs::exists(Folder / "blk"));
  void* whole = SharedAllocMem("blk", 64, FileMapAllAccess);
  EXPECT_EQ(std::string(static_cast<char*>(whole), 6), "theirs");
  std::memcpy(whole, "ours!!", 6);
  ASSERT_TRUE(SharedFreeMem(whole));
  // Size 0 maps what the block has; a copy's writes stay its own.
  void* copy = nullptr;
  ASSERT_TRUE(SharedOpenMem(copy, "blk", FileMapCopy));
  EXPECT_EQ(std::string(static_cast<char*>(copy), 6), "ours!!");
  std::memcpy(copy, "mine!!", 6);
  // Releases the child, which exits 0 only if it sees "ours!!". So writes through a full mapping
  // reached the shared file, while the "mine!!" written through the copy did not.
  ASSERT_EQ(::write(toChild[1], "g", 1), 1);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The last one to close removes it (a forked child must not touch blocks it inherited).
  EXPECT_TRUE(fs::exists(Folder / "blk"));
  // The copy is the last holder, so freeing it removes the file.
  EXPECT_TRUE(SharedFreeMem(copy));
  EXPECT_FALSE(fs::exists(Folder / "blk"));
  for (int h : {toParent[0], toParent[1], toChild[0], toChild[1]}) ::close(h);
}

TEST_F(SharedMMFMemTest, BlocksThatCannotBeTrustedOrMappedWholeAreErrors) {
  // The folder is made by hand with owner-only access, so files written into it are met as
  // existing blocks.
  fs::create_directories(Folder);
  fs::permissions(Folder, fs::perms::owner_all);
  const auto write = [&](const char* name, const char* text) {
    FILE* f = std::fopen((Folder / name).c_str(), "w");
    std::fputs(text, f);
    std::fclose(f);
  };
  write("short", "four");
  void* p = nullptr;
  // The 4-byte file is shorter than the 1048 bytes asked for, so the get raises and p stays null;
  // asking read-only for its 4 bytes succeeds.
  EXPECT_THROW(SharedGetMem(p, "short", 1048, FileMapAllAccess), EOSError);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(SharedGetMem(p, "short", 4, FileMapRead), ErrorAlreadyExists);
  EXPECT_EQ(std::string(static_cast<char*>(p), 4), "four");
  SharedFreeMem(p);

  fs::create_symlink(Dir / "elsewhere", Folder / "link");
  // A symbolic link in place of a block is refused, and its target is not created.
  EXPECT_THROW(SharedGetMem(p, "link", 16, FileMapAllAccess), EOSError);
  EXPECT_FALSE(fs::exists(Dir / "elsewhere"));

  // Handing a file to another user needs root, so this case runs only under root.
  if (::geteuid() == 0) {
    write("theirs", "sixteen bytes!!!");
    ASSERT_EQ(::chown((Folder / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_THROW(SharedGetMem(p, "theirs", 16, FileMapAllAccess), EOSError);
  }
}

}  // namespace
