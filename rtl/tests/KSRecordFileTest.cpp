#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "KSRecordFile.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class KSRecordFileTest : public kstest::TScratchTest {
 protected:
  std::string Path(const std::string& name) const { return (Dir / name).string(); }
  static fs::perms Masked(mode_t mode) {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return fs::perms(mode & ~mask);
  }
  ino_t Inode(const std::string& name) const {
    struct stat st {};
    return ::stat(Path(name).c_str(), &st) == 0 ? st.st_ino : 0;
  }
};

}  // namespace

// Counters that grow rewrite the file where it lies; a text that would shrink it, or needs more than the
// blocks it has, replaces it whole. Either way the file holds exactly the text.
TEST_F(KSRecordFileTest, AGrowingTextIsWrittenInPlaceAndAnyOtherReplacesTheFile) {
  const std::string name = "Statistic.txt";
  TRecordFile file;
  ASSERT_EQ(file.Read(Path(name), 1 << 20), TRecordOutcome::Missing);
  EXPECT_EQ(file.GetText(), "");
  file.Write("Mails=9\r\n", 0640);
  EXPECT_EQ(kstest::ReadFile(Path(name)), "Mails=9\r\n");
  EXPECT_EQ(fs::status(Path(name)).permissions() & fs::perms::all, Masked(0640));

  const struct {
    std::string Text;
    bool InPlace;
  } steps[] = {
      {"Mails=10\r\n", true},
      {"Mails=10\r\n", true},
      {"Mails=1\r\n", false},
      {std::string(64 * 1024, 'x'), false},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.Text.substr(0, 10));
    const ino_t before = Inode(name);
    ASSERT_EQ(file.Read(Path(name), 1 << 20), TRecordOutcome::Read);
    file.Write(step.Text);
    EXPECT_EQ(kstest::ReadFile(Path(name)), step.Text);
    EXPECT_EQ(Inode(name) == before, step.InPlace);
    EXPECT_EQ(fs::status(Path(name)).permissions() & fs::perms::all, Masked(0640));
  }
}

// Only a regular file within the limit is a record; a link leads to one and stays a link.
TEST_F(KSRecordFileTest, WhatIsNoRecordIsRefusedAndALinkIsFollowed) {
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0600), 0);
  fs::create_directory(Dir / "folder");
  kstest::WriteFile(Dir / "big", std::string(101, 'x'));
  for (const char* name : {"fifo", "folder", "big"}) {
    SCOPED_TRACE(name);
    TRecordFile file;
    EXPECT_THROW(file.Read(Path(name), 100), EFOpenError);
  }
  kstest::WriteFile(Dir / "target", "Mails=1\r\n");
  fs::create_symlink(Dir / "target", Dir / "link");
  TRecordFile file;
  ASSERT_EQ(file.Read(Path("link"), 100), TRecordOutcome::Read);
  EXPECT_EQ(file.GetText(), "Mails=1\r\n");
  file.Write("Mails=2\r\n");
  EXPECT_TRUE(fs::is_symlink(Dir / "link"));
  EXPECT_EQ(kstest::ReadFile(Dir / "target"), "Mails=2\r\n");
}
