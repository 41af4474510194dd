/*
 * Exercises TZLibPackage end to end by writing packages into per-test scratch folders, reopening
 * them, and checking bytes, directory entries, holes, times, attributes and extracted files. The
 * helpers at the top make repeatable payloads from seeded random bytes or repeating text, wrap
 * AddFile and ExtractToStream around memory streams, and capture the message of an EZLibPackage
 * exception. The fixture pins TZ to UTC, so date conversions are reproducible, and tests that need
 * another zone set it again themselves. The damaged-package tests build raw layouts with the
 * support helpers, then check that opening or extracting fails with one exact message and leaves
 * the files on disk as they were.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <random>

#include "KSTestSupport.h"
#include "PackageTestSupport.h"
#include "QDCompZLBPackage.h"

using namespace ksrtl;
using namespace kstest;
using namespace zlptest;
namespace fs = std::filesystem;

namespace {

// The same n and seed always give the same bytes, because std::mt19937 is fully fixed by the
// standard. Tests rely on this to rebuild an expected payload later, as in the check of
// RandomBytes(60, 7) after extraction.
std::string RandomBytes(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  // Only the low 8 bits of each 32-bit draw are kept.
  for (char& c : s) c = static_cast<char>(gen() & 0xFF);
  return s;
}

// Text that compresses, but not to nothing.
std::string Compressible(size_t n) {
  std::string s;
  // Line numbers cycle modulo 977, so the text repeats with a long period. resize then cuts the
  // last line at exactly n bytes, so Compressible(5000) is always the same 5000 bytes.
  for (size_t i = 0; s.size() < n; ++i) s += "line " + std::to_string(i % 977) + " of the package test\r\n";
  s.resize(n);
  return s;
}

// Any EZLibPackage thrown by ExtractToStream passes through to the caller; the damaged-entry tests
// catch it with MessageOf.
std::string Extracted(TZLibPackage& package, const std::string& name) {
  TMemoryStream out;
  package.ExtractToStream(name, out);
  return out.GetBytes();
}

// Returns the index that AddFile gives the new entry. Tests pass it straight to Files() to set
// attributes and times.
int32_t Add(TZLibPackage& package, const std::string& name, const std::string& bytes) {
  TMemoryStream in(bytes);
  return package.AddFile(name, in);
}

// Only the millisecond part of tv_nsec is kept, truncated, so 750999999 ns becomes 750 ms.
TDateTime TimeOf(const timespec& t) { return UnixToDateTime(t.tv_sec, static_cast<int32_t>(t.tv_nsec / 1000000)); }

template <typename F>
std::string MessageOf(F&& f) {
  // Other exception types are not caught here and fail the test directly. The marker string
  // returned when nothing is thrown makes the message comparison fail visibly.
  try {
    f();
  } catch (const EZLibPackage& e) {
    return e.GetMessage();
  }
  return "(no EZLibPackage)";
}

class PackageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // tzset is needed so the C library rereads TZ; without it, conversions between local and
    // universal time would depend on the machine.
    setenv("TZ", "UTC", 1);
    tzset();
  }
  // A fresh scratch folder for each test; joining a name with / gives a path string.
  TScratchDir Scratch;
};

// A source that fails after a number of bytes, as a disk or pipe may.
class TFailingStream : public TMemoryStream {
 public:
  TFailingStream(std::string bytes, int64_t failAt) : TMemoryStream(std::move(bytes)), FFailAt(failAt) {}
  int64_t Read(void* buffer, int64_t count) override {
    // Throws before any byte of the request is copied. With failAt 20000, a 1024-byte read at
    // position 19456 throws because 19456 + 1024 = 20480 > 20000, while the read at 18432 still
    // succeeds.
    if (GetPosition() + count > FFailAt) throw EReadError("Stream read error");
    return TMemoryStream::Read(buffer, count);
  }

 private:
  int64_t FFailAt;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Layout

TEST_F(PackageTest, EmptyPackageIsTheReferenceBytes) {
  // The file that CreateNew writes is compared byte for byte with a fixed reference, so any change
  // to the empty layout breaks this test.
  TZLibPackage package;
  package.CreateNew(Scratch / "e.zlp");
  const std::string expected(
      "\x0a\x00\x00\x00ZLP1.0RGDATA\x00\x08\x00\x00\x00\x78\xda\x63\x60\x80\x00\x00\x00\x08\x00\x01"
      "\x00\x00\x00\x00\x13\x00\x00\x00",
      40);
  EXPECT_EQ(ReadFile(Scratch / "e.zlp"), expected);
  package.Open(Scratch / "e.zlp", false);
  EXPECT_EQ(package.FileCount(), 0);
  EXPECT_EQ(package.GetDataEnd(), 10u);
  EXPECT_FALSE(package.GetModified());
}

TEST_F(PackageTest, WritesTheGoldenLayoutAndReadsItBack) {
  const std::string path = Scratch / "g.zlp";
  {
    TZLibPackage package;
    package.SetCompressionLevel(fcNone);
    package.Open(path, true);
    Add(package, "Readme.txt", "Hello package\r\n");
    Add(package, "Program/Old.txt", "old data");
    package.SetMaxMemoryStreamSize(0);  // through the streaming path: compressed even at level 0
    std::string lib;
    for (int i = 0; i < 40; ++i) lib.push_back(static_cast<char>(i));
    Add(package, "Program/Plugins/Denyfeed.so", lib);
    // Lookups accept either slash and ignore case, as the later extraction with an upper-case name
    // also shows; stored names use backslashes.
    TFileInfo& readme = package.FileByName("Readme.txt");
    readme.SetAttributes(faArchive | faReadOnly);
    readme.SetCreationTime(45000.5);
    readme.SetLastAccessTime(45001.25);
    readme.SetLastWriteTime(45002.75);
    TFileInfo& so = package.FileByName("Program\\Plugins\\Denyfeed.so");
    so.SetAttributes(faNormal | faExecutable);
    so.SetCreationTime(44000.0);
    so.SetLastAccessTime(44000.5);
    so.SetLastWriteTime(44001.0);
    package.DeleteFile("Program\\Old.txt");
    package.Close();
  }
  // The attribute and time values set above are part of the compared bytes, so changing any of
  // them changes the golden match.
  EXPECT_EQ(ReadFile(path), ReadFile(std::string(KS_TEST_DATA) + "/golden.zlp"));

  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(std::string(KS_TEST_DATA) + "/golden.zlp", false);
  ASSERT_EQ(package.FileCount(), 2);
  const TFileInfo& so = package.Files(1);
  EXPECT_EQ(so.GetStoredName(), "Program\\Plugins\\Denyfeed.so");
  EXPECT_EQ(so.GetPath(), "\\Program\\Plugins\\");
  EXPECT_TRUE(so.GetCompressed());
  // Offset 33 follows from the raw layout: Readme.txt's 15 bytes sit at 10..25, Old.txt's 8 bytes
  // followed at 25..33, and the third entry came next at 33.
  EXPECT_EQ(so.GetOffset(), 33u);
  // GetSize is the uncompressed length, 40, even though the stored form is compressed.
  EXPECT_EQ(so.GetSize(), 40u);
  EXPECT_EQ(so.GetLastWriteTime(), 44001.0);
  EXPECT_EQ(Extracted(package, "program\\plugins\\DENYFEED.SO").size(), 40u);
  EXPECT_EQ(Extracted(package, "Readme.txt"), "Hello package\r\n");
  ASSERT_EQ(package.HoleCount(), 1);
  // The freed Old.txt range, 8 bytes from offset 25, is the only hole.
  EXPECT_EQ(package.Holes(0).GetOffset(), 25u);
  EXPECT_EQ(package.Holes(0).GetSize(), 8u);
}

TEST_F(PackageTest, PackageAppendedToAProgramIsFoundThroughItsTrailer) {
  // 3001 random bytes stand in front of the package, so its base offset is not zero.
  const std::string program = RandomBytes(3001, 1);
  const std::string zlp = Scratch / "p.zlp";
  {
    TZLibPackage package;
    package.Open(zlp, true);
    Add(package, "Readme.txt", "read me");
  }
  std::string joined = program + ReadFile(zlp);
  // The 32-bit value 8 bytes before the end holds the base offset, here 3001. Opening the joined
  // file finds the package through it.
  SetU32(joined, joined.size() - 8, static_cast<uint32_t>(program.size()));
  const std::string exe = Scratch / "Install";
  WriteFile(exe, joined);

  {
    TZLibPackage package;
    package.Open(exe, false);
    EXPECT_EQ(package.GetBaseOffset(), program.size());
    EXPECT_EQ(Extracted(package, "Readme.txt"), "read me");
    Add(package, "More.txt", Compressible(5000));
  }
  const std::string after = ReadFile(exe);
  // Adding to the appended package must leave the leading program bytes untouched and keep the
  // trailer's base offset.
  EXPECT_EQ(after.substr(0, program.size()), program);
  EXPECT_EQ(GetU32(after, after.size() - 8), program.size());
  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(exe, false);
  EXPECT_EQ(Extracted(package, "More.txt"), Compressible(5000));
}

// Hand-builds a package without a trailer: a 32-bit data end of 13 (a 10-byte header of the length
// field plus the 6-character version string, then the 3 bytes "abc"), followed by the marker and
// the packed directory. Opening must fall back to base offset 0.
TEST_F(PackageTest, OlderPackagesWithoutTrailerAreRead) {
  std::string dir;
  PutU32(dir, 1);
  TRawEntry e;
  e.FileName = "a.txt";
  e.StoredSize = 3;
  e.Size = 3;
  dir += EntryRecord(e);
  PutU32(dir, 0);
  std::string old;
  PutU32(old, 13);
  old += "ZLP0.9abc";
  // The marker includes its terminating zero byte; the directory follows in packed form.
  old += std::string("RGDATA\0", 7) + Packed(dir);
  WriteFile(Scratch / "old.zlp", old);
  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(Scratch / "old.zlp", false);
  EXPECT_EQ(package.GetBaseOffset(), 0u);
  EXPECT_EQ(Extracted(package, "a.txt"), "abc");
}

// ---------------------------------------------------------------------------------------------------
// Round trips

class PackageLevelTest : public PackageTest, public ::testing::WithParamInterface<TFileCompressionLevel> {};

// Runs at each of the four compression levels with 4 KiB buffers, so large entries span many
// chunks. Each entry gets its own attributes and times, so a mix-up between entries would show.
TEST_P(PackageLevelTest, EntriesComeBackWithBytesTimesAndAttributes) {
  struct Item {
    std::string name;
    std::string bytes;
    uint32_t attributes;
    TDateTime written;
  };
  // Covers an empty entry, incompressible bytes, compressible text, a mixed entry, and a
  // 300000-byte entry that takes the streaming path.
  const std::vector<Item> items = {
      {"Empty.txt", "", faNormal, 45000.25},
      {"Program/Random.bin", RandomBytes(121, 2), faReadOnly | faArchive, 44900.5},
      {"Program/Plugins/Text.txt", Compressible(70000), faArchive, 45100.125},
      {"Program/KSFastStart", RandomBytes(3000, 3) + Compressible(3000), faNormal | faExecutable, 45200.75},
      {"Program/Big.dat", Compressible(300000), faReadOnly | faExecutable, 45300.0},
  };
  const std::string path = Scratch / "r.zlp";
  {
    TZLibPackage package;
    package.SetCompressionLevel(GetParam());
    package.SetMaxBufferSizeKb(4);  // many chunks
    package.Open(path, true);
    for (const auto& item : items) {
      // The last one takes the streaming path.
      if (item.name == "Program/Big.dat") package.SetMaxMemoryStreamSize(0);
      // Creation and access times are set to written - 1 and written + 0.5, so each time field is
      // checked against a value of its own.
      TFileInfo& e = package.Files(Add(package, item.name, item.bytes));
      e.SetAttributes(item.attributes);
      e.SetCreationTime(item.written - 1);
      e.SetLastAccessTime(item.written + 0.5);
      e.SetLastWriteTime(item.written);
    }
  }
  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(path, false);
  // Entries come back in the order they were added, which the index-based checks below rely on.
  ASSERT_EQ(package.FileCount(), static_cast<int32_t>(items.size()));
  const std::string out = Scratch / "out";
  for (size_t i = 0; i < items.size(); ++i) {
    const Item& item = items[i];
    const TFileInfo& e = package.Files(static_cast<int32_t>(i));
    SCOPED_TRACE(item.name);
    EXPECT_EQ(e.GetSize(), item.bytes.size());
    EXPECT_EQ(e.GetAttributes(), item.attributes);
    EXPECT_EQ(e.GetLastWriteTime(), item.written);
    EXPECT_EQ(e.GetCreationTime(), item.written - 1);
    EXPECT_EQ(Extracted(package, item.name), item.bytes);

    package.ExtractFile(item.name, out);
    // Extracting with paths recreates the entry's folders under out, so the file lands at
    // out/Program/...; fs::path keeps the forward slashes of the name.
    const std::string file = out + "/" + fs::path(item.name).string();
    // Before reading: a read may move the access time.
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(file), item.bytes);
    // A tolerance of 1e-7 days, under 9 ms, covers the millisecond truncation in TimeOf.
    EXPECT_NEAR(TimeOf(st.st_mtim), item.written, 1e-7);
    EXPECT_NEAR(TimeOf(st.st_atim), item.written + 0.5, 1e-7);
    // The owner write bit (0200) must be set exactly when faReadOnly is absent. The owner execute
    // bit (0100) must be set exactly when faExecutable is present.
    EXPECT_EQ((st.st_mode & 0200) != 0, (item.attributes & faReadOnly) == 0);
    EXPECT_EQ((st.st_mode & 0100) != 0, (item.attributes & faExecutable) != 0);
  }
  // Below the in-memory limit the smaller form is stored; an empty file takes no room.
  EXPECT_FALSE(package.FileByName("Empty.txt").GetCompressed());
  EXPECT_EQ(package.FileByName("Empty.txt").GetStoredSize(), 0);
  EXPECT_FALSE(package.FileByName("Program\\Random.bin").GetCompressed());
  EXPECT_EQ(package.FileByName("Program\\Random.bin").GetStoredSize(), 121);
  // Long repeating text is compressed at every level except fcNone, where it is kept raw.
  EXPECT_EQ(package.FileByName("Program\\Plugins\\Text.txt").GetCompressed(), GetParam() != fcNone);
  // The streaming path compresses even at fcNone, as in the golden layout test.
  EXPECT_TRUE(package.FileByName("Program\\Big.dat").GetCompressed());
}

// Instantiates the suite once per level, so each level writes and rereads its own package.
INSTANTIATE_TEST_SUITE_P(Levels, PackageLevelTest, ::testing::Values(fcNone, fcFastest, fcDefault, fcMaximum));

TEST_F(PackageTest, LocalTimesBecomeUniversalFileTimes) {
  // Set after the fixture's UTC default: one hour east of UTC. A write time of 45000.5 must then
  // reach the file as Unix time 1678878000, one hour earlier than the same value read as UTC.
  setenv("TZ", "CET-1", 1);
  tzset();
  TZLibPackage package;
  package.Open(Scratch / "t.zlp", true);
  // 2023-03-15 12:00 local is 11:00 universal.
  package.Files(Add(package, "a.txt", "x")).SetLastWriteTime(45000.5);
  package.ExtractFile("a.txt", Scratch / "out");
  struct stat st {};
  ASSERT_EQ(::stat((Scratch / "out/a.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mtim.tv_sec, 1678878000);
}

// ---------------------------------------------------------------------------------------------------
// Writer

TEST_F(PackageTest, FreedSpaceIsReusedByBestFit) {
  TZLibPackage package;
  package.Open(Scratch / "h.zlp", true);
  // Random bytes are stored raw, so "first" takes exactly 100 bytes and leaves a 100-byte hole
  // when deleted.
  Add(package, "first", RandomBytes(100, 4));
  Add(package, "second", RandomBytes(10, 5));
  const uint32_t hole = package.FileByName("first").GetOffset();
  package.DeleteFile("first");
  const uint32_t end = package.GetDataEnd();

  // 30 bytes would waste 70 of the 100: they go to the end.
  EXPECT_EQ(package.Files(Add(package, "thirty", RandomBytes(30, 6))).GetOffset(), end);
  // 60 bytes fit the 100-byte hole with 40 to spare, so they go there. The hole shrinks to offset
  // hole + 60 with size 40, and "forty" then fills it exactly, leaving no hole.
  EXPECT_EQ(package.Files(Add(package, "sixty", RandomBytes(60, 7))).GetOffset(), hole);
  ASSERT_EQ(package.HoleCount(), 1);
  EXPECT_EQ(package.Holes(0).GetOffset(), hole + 60);
  EXPECT_EQ(package.Holes(0).GetSize(), 40u);
  EXPECT_EQ(package.Files(Add(package, "forty", RandomBytes(40, 8))).GetOffset(), hole + 60);
  EXPECT_EQ(package.HoleCount(), 0);
  // The reused ranges must not overlap: neighbours still read back intact.
  EXPECT_EQ(Extracted(package, "sixty"), RandomBytes(60, 7));
  EXPECT_EQ(Extracted(package, "second"), RandomBytes(10, 5));
}

TEST_F(PackageTest, ABufferSettingOfZeroStillCopies) {
  // A buffer setting of 0 KiB must still copy every byte in both directions, for compressed and
  // for raw entries.
  TZLibPackage package;
  package.SetMaxBufferSizeKb(0);
  package.Open(Scratch / "z.zlp", true);
  Add(package, "a.txt", Compressible(5000));
  Add(package, "b.bin", RandomBytes(3000, 10));
  EXPECT_EQ(Extracted(package, "a.txt"), Compressible(5000));
  EXPECT_EQ(Extracted(package, "b.bin"), RandomBytes(3000, 10));
}

TEST_F(PackageTest, AddingAnExistingNameChangesNothing) {
  const std::string path = Scratch / "d.zlp";
  TZLibPackage package;
  package.Open(path, true);
  // The file is closed and read once, so the later refusal can be checked to leave it
  // byte-identical.
  Add(package, "Program/a.txt", "first");
  Add(package, "Program/b.txt", "second");
  package.Close();
  const std::string before = ReadFile(path);
  package.Open(path, false);
  // The name differs only in case and slash, yet it counts as a duplicate. The message repeats the
  // name with backslashes but keeps the caller's case.
  EXPECT_EQ(MessageOf([&] { Add(package, "program/A.TXT", "other"); }),
            "Datei program\\A.TXT existiert bereits im Package");
  package.Close();
  package.Open(path, false);
  ASSERT_EQ(package.FileCount(), 2);
  EXPECT_EQ(Extracted(package, "Program\\a.txt"), "first");
  EXPECT_EQ(Extracted(package, "Program\\b.txt"), "second");
  package.Close();
  EXPECT_EQ(ReadFile(path), before);
}

TEST_F(PackageTest, UpdateKeepsTheOldEntryUntilTheNewOneIsStored) {
  const std::string path = Scratch / "u.zlp";
  TZLibPackage package;
  package.Open(path, true);
  Add(package, "a.txt", "old contents");
  Add(package, "b.txt", "other");
  const uint32_t oldOffset = package.FileByName("a.txt").GetOffset();

  // The source fails after 20000 of its 50000 bytes, in the middle of the copy, because reads use
  // 1 KiB buffers.
  TFailingStream failing(Compressible(50000), 20000);
  package.SetMaxBufferSizeKb(1);
  // The stream's own EReadError passes through. Afterwards no action is left running, and the old
  // entry stays readable both now and after reopening, with no hole recorded.
  EXPECT_THROW(package.UpdateFile("a.txt", failing), EReadError);
  EXPECT_EQ(package.GetAction(), 0);
  EXPECT_EQ(Extracted(package, "a.txt"), "old contents");
  package.Close();
  package.Open(path, false);
  EXPECT_EQ(Extracted(package, "a.txt"), "old contents");
  EXPECT_EQ(package.HoleCount(), 0);

  TMemoryStream fresh(std::string("new contents"));
  // A successful update returns index 1: the new entry comes after b.txt and keeps the caller's
  // spelling of the name. The old data's offset becomes a hole.
  EXPECT_EQ(package.UpdateFile("A.TXT", fresh), 1);
  EXPECT_EQ(package.Files(1).GetFileName(), "A.TXT");
  EXPECT_EQ(Extracted(package, "a.txt"), "new contents");
  ASSERT_EQ(package.HoleCount(), 1);
  EXPECT_EQ(package.Holes(0).GetOffset(), oldOffset);
}

TEST_F(PackageTest, StoredPathsFollowTheFolderRules) {
  // Cases cover dropping a drive letter, dropping the server of a UNC path, stripping the
  // relative-to prefix case-insensitively and only at a folder boundary (srcother keeps its full
  // path), rooting relative names under a backslash, and storing every name at the root when
  // savePaths is off.
  struct Case {
    const char* fileName;
    bool savePaths;
    const char* relativeTo;
    const char* path;
    const char* name;
  } cases[] = {
      {"C:\\Prog\\Sub\\x.txt", true, "", "\\Prog\\Sub\\", "x.txt"},
      {"\\\\server\\share\\d\\x.txt", true, "", "\\share\\d\\", "x.txt"},
      {"C:\\Build\\Program\\x.txt", true, "c:\\build\\", "\\Program\\", "x.txt"},
      {"/tmp/src/Program/Plugins/a.so", true, "/tmp/src", "\\Program\\Plugins\\", "a.so"},
      {"/TMP/SRC/a.so", true, "/tmp/src/", "\\", "a.so"},
      {"/tmp/srcother/a.so", true, "/tmp/src", "\\tmp\\srcother\\", "a.so"},
      {"/tmp/src/a.so", true, "", "\\tmp\\src\\", "a.so"},
      {"sub/x.txt", true, "", "\\sub\\", "x.txt"},
      {"x.txt", true, "", "\\", "x.txt"},
      {"/tmp/src/Program/x.txt", false, "/tmp/src", "\\", "x.txt"},
  };
  TZLibPackage package;
  package.Open(Scratch / "n.zlp", true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    package.SetSavePaths(c.savePaths);
    package.SetSavePathsRelativeTo(c.relativeTo);
    // Each entry is deleted again after its checks, so later cases that store the same name do not
    // hit the duplicate check.
    const TFileInfo& e = package.Files(Add(package, c.fileName, "x"));
    EXPECT_EQ(e.GetPath(), c.path);
    EXPECT_EQ(e.GetFileName(), c.name);
    package.DeleteFile(e.GetStoredName());
  }
}

TEST_F(PackageTest, ReadOnlyPackagesRefuseChangesAndAreNeverWritten) {
  const std::string path = Scratch / "ro.zlp";
  {
    TZLibPackage package;
    package.Open(path, true);
    Add(package, "a.txt", "a");
  }
  const std::string before = ReadFile(path);
  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(path, false);
  // Adding, deleting and changing an entry's attributes are all refused with this one message.
  const std::string refused = "Package ist schreibgesch\374tzt ge\366ffnet";
  EXPECT_EQ(MessageOf([&] { Add(package, "b.txt", "b"); }), refused);
  EXPECT_EQ(MessageOf([&] { package.DeleteFile("a.txt"); }), refused);
  EXPECT_EQ(MessageOf([&] { package.Files(0).SetAttributes(faReadOnly); }), refused);
  package.Close();
  // Closing a read-only package must not touch the file.
  EXPECT_EQ(ReadFile(path), before);
  // Once closed, even a plain query such as FileCount throws the not-open message.
  EXPECT_EQ(MessageOf([&] { package.FileCount(); }), "Package ist nicht ge\366ffnet");
}

TEST_F(PackageTest, WithoutFastSaveEveryChangeIsWrittenAtOnce) {
  const std::string path = Scratch / "f.zlp";
  TZLibPackage writer;
  // With fast save off, each change is written straight away, so a second read-only instance
  // opened while the writer is still open already sees the new entry.
  writer.SetFastSaveRegistry(false);
  writer.Open(path, true);
  Add(writer, "a.txt", "a");
  TZLibPackage reader;
  reader.SetOpenReadOnly(true);
  reader.Open(path, false);
  EXPECT_EQ(Extracted(reader, "a.txt"), "a");
}

TEST_F(PackageTest, ActionsProgressAndEvents) {
  TZLibPackage package;
  std::vector<std::string> events;
  package.SetOnPackageOpened([&](TZLibPackage&) { events.push_back("opened"); });
  package.SetOnPackageClosed([&](TZLibPackage&) { events.push_back("closed"); });
  package.SetOnFileAdded([&](TZLibPackage&, const std::string& n) { events.push_back("added " + n); });
  package.SetOnFileUpdated([&](TZLibPackage&, const std::string& n) { events.push_back("updated " + n); });
  package.SetOnFileExtracted([&](TZLibPackage&, const std::string& n) { events.push_back("extracted " + n); });
  package.SetOnChange([&](TZLibPackage&) { events.push_back("change"); });
  package.Open(Scratch / "a.zlp", true);
  Add(package, "Program/data.txt", "first");

  std::vector<std::pair<std::string, int>> progress;
  std::string locked;
  package.SetOnProgress([&](TZLibPackage& sender, const std::string& msg, int percentage) {
    // A nested ExtractFile from inside the progress callback is refused while the update runs. It
    // is tried only on the first callback, and it adds no event to the list.
    if (progress.empty()) locked = MessageOf([&] { sender.ExtractFile("Program\\data.txt", Scratch / "x"); });
    progress.emplace_back(msg, percentage);
  });
  package.SetMaxBufferSizeKb(1);
  TMemoryStream big(Compressible(3000));
  package.UpdateFile("Program/data.txt", big);
  EXPECT_EQ(locked, "Funktion ist gesperrt");
  ASSERT_FALSE(progress.empty());
  // Progress messages during an update carry the name as given, forward slash included.
  EXPECT_EQ(progress.front().first, "Update Program/data.txt");
  progress.clear();
  Extracted(package, "Program\\data.txt");
  ASSERT_EQ(progress.size(), 3u);  // 3000 bytes in chunks of 1 KiB
  // The first 1 KiB chunk of 3000 bytes is 1024 / 3000 = 34.1 %, reported as 34. The extract
  // message uses the file name without its folder.
  EXPECT_EQ(progress[0], std::make_pair(std::string("Extrahiere data.txt"), 34));
  EXPECT_EQ(progress[2].second, 100);
  // The action text is cleared once the extraction ends.
  EXPECT_EQ(package.GetActionText(), "");
  package.Close();
  // Each add or update fires a change event before its own event, extraction into a stream fires
  // an extracted event, and events name the file without its folder.
  const std::vector<std::string> expected = {
      "opened", "change", "added data.txt", "change", "updated data.txt", "extracted data.txt", "closed"};
  EXPECT_EQ(events, expected);
}

TEST_F(PackageTest, ExtraBlockTravelsToTheLoadHandler) {
  // Run once with the extra block stored packed and once with it stored raw.
  for (const bool compressed : {true, false}) {
    SCOPED_TRACE(compressed);
    const std::string path = Scratch / (compressed ? "c.zlp" : "r.zlp");
    {
      TZLibPackage package;
      package.SetOnSaveAdvanced([&](TZLibPackage&, TStream& stream, bool& packed) {
        // The save handler always starts with packed set to true, and it may clear it to store the
        // block raw.
        EXPECT_TRUE(packed);
        stream.WriteBuffer(Compressible(2000));
        packed = compressed;
      });
      package.Open(path, true);
      Add(package, "a.txt", "a");
    }
    std::string received;
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.SetOnLoadAdvanced([&](TZLibPackage&, TStream& stream) {
      // Either way, the load handler gets the unpacked bytes in a stream positioned at 0.
      EXPECT_EQ(stream.GetPosition(), 0);
      received.resize(static_cast<size_t>(stream.GetSize()));
      stream.ReadBuffer(received.data(), stream.GetSize());
    });
    package.Open(path, false);
    EXPECT_EQ(received, Compressible(2000));
    EXPECT_EQ(Extracted(package, "a.txt"), "a");
  }
}

// ---------------------------------------------------------------------------------------------------
// Damaged packages

namespace {

// Layout: a 32-bit entry count, the entry records, then the hole list. The default hole list is a
// 32-bit count of zero, and passing an empty string leaves the hole count out.
std::string Directory(const std::vector<TRawEntry>& entries, const std::string& holes = std::string(4, '\0')) {
  std::string dir;
  PutU32(dir, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) dir += EntryRecord(e);
  return dir + holes;
}

// Stored and uncompressed sizes are equal, as for a raw entry.
TRawEntry RawEntry(const std::string& name, uint32_t offset, uint32_t size) {
  TRawEntry e;
  e.FileName = name;
  e.Offset = offset;
  e.StoredSize = static_cast<int32_t>(size);
  e.Size = size;
  return e;
}

}  // namespace

// Damage to the header or base offset gives the wrong-format message. A bad data end together with
// a bad trailer length gives no-registry. A bad directory stream or directory parse gives the
// broken-registry message. Bad entry geometry names the entry.
TEST_F(PackageTest, DamagedPackagesAreRefusedWithErrors) {
  const std::string wrong = "Falsches Dateiformat";
  const std::string noRegistry =
      "Es wurde keine Registry gefunden. Das Package ist defekt und kann nicht gelesen werden.";
  const std::string registry = "Die Registry des Package ist defekt und kann nicht gelesen werden.";
  // The reference package has "abc" at offset 10, so its data end is 13.
  const std::string good = RawPackage("abc", Directory({RawEntry("a", 10, 3)}));

  auto with = [&](size_t at, uint32_t v) {
    std::string p = good;
    SetU32(p, at, v);
    return p;
  };
  // One hole at offset 11 with size 5 ends at 16, past the data end of 13.
  std::string twoHoles;
  PutU32(twoHoles, 1);
  PutU32(twoHoles, 11);
  PutU32(twoHoles, 5);
  TRawEntry rawSizeMismatch = RawEntry("a", 10, 3);
  rawSizeMismatch.Size = 4;
  TRawEntry negative = RawEntry("a", 10, 3);
  negative.StoredSize = -1;
  std::string longName = EntryRecord(RawEntry("abc", 10, 3));
  longName[9] = '\x7f';  // FileName length far beyond the record
  std::string countTooLarge;
  PutU32(countTooLarge, 1000000);
  // The packed form starts with the 32-bit uncompressed length, which the next cases change by one
  // either way.
  std::string packedDir = Packed(Directory({RawEntry("a", 10, 3)}));
  std::string lengthTooLarge = packedDir;
  SetU32(lengthTooLarge, 0, GetU32(packedDir, 0) + 1);
  std::string lengthTooSmall = packedDir;
  SetU32(lengthTooSmall, 0, GetU32(packedDir, 0) - 1);
  std::string brokenStream = packedDir;
  // Flips bits inside the compressed body rather than in the length prefix.
  brokenStream[10] = static_cast<char>(brokenStream[10] ^ 0x55);

  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"shorter than a header", "ZLP1.0", wrong},
      {"another magic",
       [&] {
         std::string p = good;
         p[4] = 'X';
         return p;
       }(),
       wrong},
      {"base past the end", with(good.size() - 8, 0xFFFFFFF0u), wrong},
      {"base into the data", with(good.size() - 8, 5), wrong},
      {"header and trailer length wrong",
       [&] {
         std::string p = with(0, 999);
         SetU32(p, p.size() - 4, 7);
         return p;
       }(),
       noRegistry},
      {"trailer length past the start",
       [&] {
         std::string p = with(0, 999);
         SetU32(p, p.size() - 4, 0xFFFFFF00u);
         return p;
       }(),
       noRegistry},
      {"truncated directory stream", RawPackagePacked("abc", packedDir.substr(0, packedDir.size() - 3)), registry},
      {"directory longer than its stream", RawPackagePacked("abc", lengthTooLarge), registry},
      {"directory shorter than its stream", RawPackagePacked("abc", lengthTooSmall), registry},
      {"broken directory stream", RawPackagePacked("abc", brokenStream), registry},
      {"count beyond the directory", RawPackage("abc", countTooLarge), registry},
      {"name beyond the directory", RawPackage("abc", std::string("\1\0\0\0", 4) + longName + std::string(4, '\0')),
       registry},
      {"no hole count", RawPackage("abc", Directory({RawEntry("a", 10, 3)}, "")), registry},
      {"entry past the data area", RawPackage("abc", Directory({RawEntry("a", 11, 3)})),
       "Datei a ist im Package defekt"},
      {"entry in the header", RawPackage("abc", Directory({RawEntry("a", 2, 3)})), "Datei a ist im Package defekt"},
      {"negative stored size", RawPackage("abc", Directory({negative})), "Datei a ist im Package defekt"},
      {"raw entry of another size", RawPackage("abc", Directory({rawSizeMismatch})), "Datei a ist im Package defekt"},
      {"compressed entry without room for its length", RawPackage("abc", Directory({[] {
                                                                    // A stored size of 2 cannot hold the 4-byte length
                                                                    // prefix that a compressed entry starts with.
                                                                    TRawEntry e = RawEntry("a", 10, 3);
                                                                    e.Compressed = 1;
                                                                    e.StoredSize = 2;
                                                                    return e;
                                                                  }()})),
       "Datei a ist im Package defekt"},
      {"hole past the data area", RawPackage("abc", Directory({RawEntry("a", 10, 3)}, twoHoles)), registry},
  };
  // The entries past the data area (11 + 3 = 14 > 13) and inside the header (offset 2 < 10) are
  // refused while opening.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Scratch / "bad.zlp";
    WriteFile(path, c.bytes);
    // Each case must fail the same way whether opened read-only or writable, with no package left
    // active and no action left running.
    for (const bool readOnly : {true, false}) {
      TZLibPackage package;
      package.SetOpenReadOnly(readOnly);
      EXPECT_EQ(MessageOf([&] { package.Open(path, false); }), c.message);
      EXPECT_FALSE(package.GetActive());
      EXPECT_EQ(package.GetAction(), 0);
    }
    // Even the writable open must not repair or rewrite a damaged file.
    EXPECT_EQ(ReadFile(path), c.bytes);
  }
  TZLibPackage package;
  // A missing file gives its own message, which names the full path.
  EXPECT_EQ(MessageOf([&] { package.Open(Scratch / "none.zlp", false); }),
            "Package " + (Scratch / "none.zlp") + " existiert nicht");
}

// The directory is valid in every case, so opening succeeds; only extraction fails, both into
// memory and into a file.
TEST_F(PackageTest, DamagedEntriesFailWhenExtracted) {
  const std::string contents = Compressible(5000);
  const std::string packed = Packed(contents);
  auto packageOf = [&](const std::string& data, uint32_t size) {
    // The stored size equals the length of the given data, while the uncompressed size is passed
    // in separately, so the two can disagree.
    TRawEntry e = RawEntry("Program\\x.txt", 10, static_cast<uint32_t>(data.size()));
    e.FileName = "x.txt";
    e.Path = "\\Program\\";
    e.Compressed = 1;
    e.Size = size;
    return RawPackage(data, Directory({e}));
  };
  std::string flipped = packed;
  flipped[packed.size() / 2] = static_cast<char>(flipped[packed.size() / 2] ^ 0x21);
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"stream longer than its size", packageOf(Packed(contents + "x"), static_cast<uint32_t>(contents.size()))},
      {"stream shorter than its size",
       [&] {
         std::string p = Packed(contents.substr(0, 4000));
         // The length prefix claims 5000 bytes, but the stream inflates to only 4000.
         SetU32(p, 0, static_cast<uint32_t>(contents.size()));
         return packageOf(p, static_cast<uint32_t>(contents.size()));
       }()},
      {"length prefix not the size", packageOf(packed, static_cast<uint32_t>(contents.size() + 1))},
      {"stream cut short", packageOf(packed.substr(0, packed.size() - 10), static_cast<uint32_t>(contents.size()))},
      {"broken stream", packageOf(flipped, static_cast<uint32_t>(contents.size()))},
      {"not a zlib stream", packageOf(std::string("\x88\x13\0\0", 4) + RandomBytes(300, 9), 5000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = Scratch / "bad.zlp";
    WriteFile(path, c.bytes);
    const std::string out = Scratch / "out";
    WriteFile(out + "/Program/x.txt", "keep me");
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.Open(path, false);
    // The message uses the stored name with its folder.
    EXPECT_EQ(MessageOf([&] { Extracted(package, "Program\\x.txt"); }), "Datei Program\\x.txt ist im Package defekt");
    EXPECT_EQ(MessageOf([&] { package.ExtractFile("Program\\x.txt", out); }),
              "Datei Program\\x.txt ist im Package defekt");
    // A failed extraction leaves an existing target file as it was and leaves no other files
    // behind.
    EXPECT_EQ(ReadFile(out + "/Program/x.txt"), "keep me");
    EXPECT_EQ(ListTree(out), "Program\nProgram/x.txt\n");
  }
}

TEST_F(PackageTest, DamagedHeaderIsRecoveredThroughTheTrailer) {
  const std::string path = Scratch / "rec.zlp";
  {
    TZLibPackage package;
    package.Open(path, true);
    Add(package, "a.txt", "a");
    Add(package, "b.txt", Compressible(10000));
  }
  std::string damaged = ReadFile(path);
  // The first 32 bits hold the data end. Overwriting them with all ones forces recovery through
  // the trailer.
  const uint32_t dataEnd = GetU32(damaged, 0);
  SetU32(damaged, 0, 0xFFFFFFFFu);
  WriteFile(path, damaged);
  {
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.Open(path, false);
    // Recovery in read-only mode marks nothing as modified, and closing leaves the damaged bytes
    // on disk.
    EXPECT_FALSE(package.GetModified());
    EXPECT_EQ(package.GetDataEnd(), dataEnd);
    EXPECT_EQ(Extracted(package, "b.txt"), Compressible(10000));
    package.Close();
    EXPECT_EQ(ReadFile(path), damaged);
  }
  TZLibPackage package;
  package.Open(path, false);
  // A writable open marks the package as modified, so Close writes the recovered data end back
  // into the header.
  EXPECT_TRUE(package.GetModified());
  package.Close();
  EXPECT_EQ(GetU32(ReadFile(path), 0), dataEnd);
  package.Open(path, false);
  EXPECT_FALSE(package.GetModified());
  EXPECT_EQ(Extracted(package, "a.txt"), "a");
}

// ---------------------------------------------------------------------------------------------------
// Extracting into files

TEST_F(PackageTest, NamesLeadingOutsideTheTargetAreRefused) {
  // Cases cover parent references in the path, the name or the subfolder, absolute and UNC paths,
  // drive letters, and a symlinked folder or file inside the target that points outside.
  struct Case {
    const char* fileName;
    const char* path;
    bool withPaths;
    const char* subFolder;
  } cases[] = {
      {"x.txt", "\\..\\", true, ""},
      {"x.txt", "\\a\\..\\..\\", true, ""},
      {"..\\x.txt", "\\", true, ""},
      {"..\\x.txt", "\\", false, ""},
      {"..", "\\", true, ""},
      {"x.txt", "/etc/", true, ""},
      {"x.txt", "\\\\server\\share\\", true, ""},
      {"x.txt", "\\C:\\", true, ""},
      {"C:x.txt", "\\", true, ""},
      {"/x.txt", "\\", false, ""},
      {"x.txt", "\\", true, "..\\"},
      {"x.txt", "\\", false, "a\\..\\..\\"},
      {"x.txt", "\\sub\\link\\", true, ""},
      {"file", "\\sub\\", true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + c.fileName + " | " + c.subFolder);
    TScratchDir scratch;
    const std::string target = scratch / "deep/target";
    const std::string outside = scratch / "outside";
    fs::create_directories(target + "/sub");
    fs::create_directories(outside);
    // Writing through sub/link, or onto the sub/file symlink, would place data in the outside
    // folder.
    fs::create_directory_symlink(outside, target + "/sub/link");
    WriteFile(outside + "/file", "outside");
    fs::create_symlink(outside + "/file", target + "/sub/file");
    const std::string pkg = scratch / "p.zlp";
    WriteFile(pkg, OneEntryPackage(c.fileName, c.path, "payload"));

    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.SetExtractWithPaths(c.withPaths);
    package.Open(pkg, false);
    const std::string name = package.Files(0).GetStoredName();
    EXPECT_EQ(MessageOf([&] { package.ExtractFile(name, target, c.subFolder); }),
              "Datei " + name + " w\374rde au\337erhalb des Zielordners geschrieben");
    EXPECT_EQ(ListTree(outside), "file\n");
    EXPECT_EQ(ReadFile(outside + "/file"), "outside");
    // The whole scratch tree must be unchanged, so nothing was written before the refusal.
    EXPECT_EQ(ListTree(scratch.Path()),
              "deep\ndeep/target\ndeep/target/sub\ndeep/target/sub/file\n"
              "deep/target/sub/link\noutside\noutside/file\np.zlp\n");
  }
}

TEST_F(PackageTest, HarmlessNamesExtractBelowTheTarget) {
  struct Case {
    const char* fileName;
    const char* path;
    const char* subFolder;
    const char* written;
  } cases[] = {
      {"x.txt", "\\a\\.\\b\\", "", "a/b/x.txt"},
      {"x.txt", "a\\", "", "a/x.txt"},
      {"c\\x.txt", "\\a\\", "", "a/c/x.txt"},
      {"x.txt", "\\p\\", "plugins\\", "plugins/p/x.txt"},
      {"...", "\\", "", "..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + c.fileName);
    TScratchDir scratch;
    WriteFile(scratch / "p.zlp", OneEntryPackage(c.fileName, c.path, "payload"));
    TZLibPackage package;
    package.SetOpenReadOnly(true);
    package.Open(scratch / "p.zlp", false);
    const std::string name = package.Files(0).GetStoredName();
    package.ExtractFile(name, scratch / "t\\", c.subFolder);
    EXPECT_EQ(ReadFile(scratch / "t/" + c.written), "payload");
  }
}

TEST_F(PackageTest, ExtractingOverAFileReplacesItOnlyWhenComplete) {
  const std::string path = Scratch / "x.zlp";
  {
    TZLibPackage package;
    package.Open(path, true);
    Add(package, "Program/a.txt", Compressible(20000));
  }
  const std::string target = Scratch / "out/Program/a.txt";
  // The existing target is read-only (0444), and extraction must still replace it.
  WriteFile(target, "old");
  ::chmod(target.c_str(), 0444);

  TZLibPackage package;
  package.SetOpenReadOnly(true);
  package.Open(path, false);
  package.ExtractFile("Program\\a.txt", Scratch / "out");
  EXPECT_EQ(ReadFile(target), Compressible(20000));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  // The replaced file does not keep the old 0444 mode.
  EXPECT_NE(st.st_mode & 0200, 0u);
  // Only the final file remains; no temporary files are left beside it.
  EXPECT_EQ(ListTree(Scratch / "out"), "Program\nProgram/a.txt\n");

  // Without paths the file lands in the target itself; a folder of that name is not replaced.
  package.SetExtractWithPaths(false);
  fs::create_directories(Scratch / "flat/a.txt");
  // A folder with the file's name is not removed; the create fails with EFCreateError, and the
  // folder stays.
  EXPECT_THROW(package.ExtractFile("Program\\a.txt", Scratch / "flat"), EFCreateError);
  EXPECT_EQ(ListTree(Scratch / "flat"), "a.txt\n");
}
