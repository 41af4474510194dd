/*
 * Tests the stream classes: TMemoryStream's position and size rules, TFileStream's open modes and
 * error messages, and the share-deny modes that refuse conflicting opens. StreamsTest keeps a
 * scratch folder for the file cases.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "KSStreams.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class StreamsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return FFolder + "/" + name; }
  kstest::TScratchDir Scratch;
  // Declared after Scratch, so it is initialised from a folder that already exists.
  std::string FFolder = Scratch.Path().string();
};

}  // namespace

TEST(KSStreams, MemoryStreamReadsWritesSeeksAndResizes) {
  TMemoryStream s;
  s.WriteBuffer(std::string("hello world"));
  EXPECT_EQ(s.GetSize(), 11);
  // Seeking 5 back from the end of 11 bytes gives position 6.
  EXPECT_EQ(s.Seek(-5, soEnd), 6);
  char buf[8] = {};
  EXPECT_EQ(s.Read(buf, 8), 5);
  EXPECT_EQ(std::string(buf, 5), "world");
  EXPECT_EQ(s.Read(buf, 8), 0);
  // Writing past the end fills the gap with zeros.
  s.SetPosition(13);
  s.WriteBuffer(std::string("!"));
  EXPECT_EQ(s.GetBytes(), std::string("hello world\0\0!", 14));
  s.SetSize(5);
  // Shrinking below the position pulls the position back to the new end.
  EXPECT_EQ(s.GetPosition(), 5);
  EXPECT_EQ(s.GetBytes(), "hello");
  // From position 5, going back 6 would reach -1, so it throws.
  EXPECT_THROW(s.Seek(-6, soCurrent), EStreamError);
  s.SetPosition(2);
  // With 3 bytes left after position 2, ReadBuffer throws where Read would return a short count.
  EXPECT_THROW(s.ReadBuffer(buf, 4), EReadError);
}

TEST_F(StreamsTest, FileStreamOpensCreatesAndReportsErrors) {
  const std::string file = Path("a.bin");
  {
    TFileStream s(file, fmCreate);
    s.WriteBuffer(std::string("0123456789"));
    EXPECT_EQ(s.GetSize(), 10);
    // The descriptor is close-on-exec, so started programs do not inherit it.
    EXPECT_NE(::fcntl(s.GetHandle(), F_GETFD) & FD_CLOEXEC, 0);
    s.SetSize(4);
    EXPECT_EQ(s.GetPosition(), 4);
  }
  {
    TFileStream s(file, fmOpenRead);
    char buf[10];
    EXPECT_EQ(s.Read(buf, 10), 4);
    EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  }
  {
    TFileStream s(file, fmCreate);  // creating truncates
    EXPECT_EQ(s.GetSize(), 0);
  }
  try {
    TFileStream s(Path("missing"), fmOpenRead);
    FAIL();
  } catch (const EFOpenError& e) {
    EXPECT_EQ(e.GetMessage(), "Cannot open file \"" + Path("missing") + "\". No such file or directory");
  }
  // A folder cannot be opened as a file stream.
  EXPECT_THROW(TFileStream(FFolder, fmOpenRead), EFOpenError);
  EXPECT_THROW(TFileStream(Path("no/such/folder"), fmCreate), EFCreateError);
}

TEST_F(StreamsTest, DenyingOthersLocksOutOtherDeniers) {
  const std::string file = Path("locked");
  kstest::WriteFile(file, "data");
  TFileStream writer(file, fmOpenReadWrite | fmShareDenyWrite);
  // A second deny-write open is refused even when it only reads.
  EXPECT_THROW(TFileStream(file, fmOpenReadWrite | fmShareDenyWrite), EFOpenError);
  EXPECT_THROW(TFileStream(file, fmOpenRead | fmShareDenyWrite), EFOpenError);
  EXPECT_THROW(TFileStream(file, fmCreate), EFCreateError);  // fmCreate includes exclusive
  // An opener that denies nothing is still let in.
  EXPECT_NO_THROW(TFileStream(file, fmOpenRead | fmShareDenyNone));
  EXPECT_EQ(fs::file_size(file), 4u);  // the refused create did not truncate
}
