/*
 * Tests TTnef, which loads a TNEF stream from memory, a stream or a file and lists each attached
 * file as an item with name, data, size, date and every name seen for it. Streams are built with
 * TTnefWriter and TPropertyBlock. The tests check which attribute or property decides a file's
 * name and data, the error message and the files kept when a stream is damaged or cut, the
 * checksum switch and the decoding of dates. TnefPeer runs the tnef program on the same streams,
 * when it is installed, and compares the sorted names and bytes with those TTnef gives.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KSTestSupport.h"
#include "MailReadTnef.h"
#include "TnefWriter.h"

// Passed to posix_spawn so the child runs with this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace tneftest;

// Property type and property id numbers as they are written into property blocks.
constexpr uint16_t PtI2 = 0x0002, PtLong = 0x0003, PtString8 = 0x001E, PtUnicode = 0x001F, PtBinary = 0x0102;
constexpr uint16_t PrAttachDataBin = 0x3701, PrAttachLongFilename = 0x3707, PrAttachMethod = 0x3705;

// These must match the ETnefError messages exactly, since the tests compare them with EXPECT_EQ.
const char* const MsgChecksum = "Invalid checksum, input file may be corrupted.";
const char* const MsgTruncated = "Unexpected end of TNEF data";
const char* const MsgBadDate = "date attribute in 32787 failed sanity check.";

// One extracted file as a name and its bytes, compared as a pair.
struct TFile {
  std::string Name;
  std::string Data;
};

// The items in list order.
std::vector<TFile> Files(const TTnef& tnef) {
  std::vector<TFile> files;
  for (int32_t i = 0; i < tnef.GetCount(); ++i)
    files.push_back({tnef.GetItems(i).GetFileName(), tnef.GetItems(i).GetData()});
  return files;
}

// The operator and PrintTo let gtest compare and print vectors of TFile; only the size of the data
// is printed, so a failure on a 70000-byte file stays readable.
bool operator==(const TFile& a, const TFile& b) { return a.Name == b.Name && a.Data == b.Data; }

void PrintTo(const TFile& f, std::ostream* os) {
  *os << '{' << testing::PrintToString(f.Name) << ", " << f.Data.size() << " bytes}";
}

// The message of the ETnefError that load raises, "" when it raises none.
template <class F>
std::string TnefErrorOf(F load) {
  // Only ETnefError is caught; any other exception leaves the lambda and fails the test.
  try {
    load();
  } catch (const ETnefError& e) {
    return e.GetMessage();
  }
  return "";
}

std::string LoadError(TTnef& tnef, std::string_view stream) {
  return TnefErrorOf([&] { tnef.LoadFromMemory(stream); });
}

// Bytes fixed by size and seed; the seed shifts every byte, and the i >> 8 term changes the
// pattern from one 256-byte stretch to the next.
std::string Binary(std::size_t size, unsigned seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 131 + seed * 7 + (i >> 8)) & 0xFF);
  return s;
}

// A message header, then a 7-byte text file and a 70000-byte binary file.
std::string TwoFiles() {
  return TTnefWriter().MessageHeader().File("a.txt", "hello\r\n").File("b.bin", Binary(70000, 1)).Str();
}

TEST(TnefReader, TakesOutEveryFileInStreamOrder) {
  TTnef tnef;
  tnef.LoadFromMemory(TwoFiles());
  EXPECT_EQ(Files(tnef), (std::vector<TFile>{{"a.txt", "hello\r\n"}, {"b.bin", Binary(70000, 1)}}));
  EXPECT_EQ(tnef.GetItems(1).GetSize(), 70000u);
  // A file with no date attribute has date 0.0.
  EXPECT_EQ(tnef.GetItems(0).GetDate(), 0.0);
}

TEST(TnefReader, ReadsStreamsFromTheirPositionAndDropsEarlierLoads) {
  TTnef tnef;
  tnef.LoadFromMemory(TwoFiles());
  ksrtl::TMemoryStream in("junk" + TTnefWriter().File("c.doc", "C").Str());
  // Loading starts at the stream's position, past "junk", and the two files of the earlier load
  // are replaced.
  in.SetPosition(4);
  tnef.LoadFromStream(in);
  EXPECT_EQ(Files(tnef), (std::vector<TFile>{{"c.doc", "C"}}));
}

// Like a pipe: no size, no seeking, and reads that deliver a little at a time.
class TPipeStream : public ksrtl::TStream {
 public:
  explicit TPipeStream(std::string data) : FData(std::move(data)) {}
  int64_t Read(void* buffer, int64_t count) override {
    // At most 1000 bytes per call, so the reader must loop to fill what it asks for.
    const std::size_t n = std::min<std::size_t>({static_cast<std::size_t>(count), FData.size() - FPos, 1000});
    std::memcpy(buffer, FData.data() + FPos, n);
    FPos += n;
    return static_cast<int64_t>(n);
  }
  // Takes nothing, which is why it serves below as a full stream for SaveToStream.
  int64_t Write(const void*, int64_t) override { return 0; }
  // Seek and SetSize throw, so any attempt by the loader to seek or resize fails the test.
  int64_t Seek(int64_t, ksrtl::TSeekOrigin) override { throw EStreamError("Stream seek error"); }
  void SetSize(int64_t) override { throw EStreamError("Stream seek error"); }

 private:
  std::string FData;
  std::size_t FPos = 0;
};

TEST(TnefReader, ReadsStreamsWithoutKnownSize) {
  TPipeStream in(TwoFiles());
  TTnef tnef;
  tnef.LoadFromStream(in);
  EXPECT_EQ(Files(tnef), (std::vector<TFile>{{"a.txt", "hello\r\n"}, {"b.bin", Binary(70000, 1)}}));

  TPipeStream empty("");
  // An empty pipe is not taken for TNEF at all.
  EXPECT_EQ(TnefErrorOf([&] { tnef.LoadFromStream(empty); }), "Seems not to be a TNEF file");

  TPipeStream cut(TwoFiles().substr(0, 200));
  EXPECT_EQ(TnefErrorOf([&] { tnef.LoadFromStream(cut); }), MsgTruncated);
  // Both files were opened before the cut, so both are kept; the second has no data yet.
  EXPECT_EQ(Files(tnef), (std::vector<TFile>{{"a.txt", "hello\r\n"}, {"b.bin", ""}}));

  // A length of nearly 2 GiB with three bytes behind it.
  TPipeStream huge(TTnefWriter().Renddata().Raw(2, 0x800F, AtpByte, 0x7FFFFFF0, "abc", 0).Str());
  // The cut is reported as truncation once the bytes run out short of the stated length.
  EXPECT_EQ(TnefErrorOf([&] { tnef.LoadFromStream(huge); }), MsgTruncated);
}

TEST(TnefReader, NamesAndDataFollowTheLastAttributeOrProperty) {
  struct TCase {
    const char* What;
    std::string Stream;
    std::vector<TFile> Expected;
  };
  const std::string longName(300, 'n');
  // Each case gives a stream and the files expected in order; names come out byte for byte, with
  // no cleanup of paths or characters.
  const TCase cases[] = {
      {"names handed over as the sender wrote them",
       TTnefWriter().File("..\\..\\evil/x.exe", "1").File(longName + ".txt", "2").File("a:b\x01\xFF", "3").Str(),
       {{"..\\..\\evil/x.exe", "1"}, {longName + ".txt", "2"}, {"a:b\x01\xFF", "3"}}},
      {"title cut at its first zero byte",
       TTnefWriter().Renddata().Attribute(2, 0x8010, AtpString, std::string("ab\0cd", 5)).Data("x").Str(),
       {{"ab", "x"}}},
      {"long name after title wins",
       TTnefWriter()
           .File("SHORT~1.TXT", "x")
           .Properties(
               TPropertyBlock().Counted(PtString8, PrAttachLongFilename, std::string("long name.txt\0", 14)).Str())
           .Str(),
       {{"long name.txt", "x"}}},
      {"title after long name wins",
       TTnefWriter()
           .Renddata()
           .Properties(TPropertyBlock().Counted(PtString8, PrAttachLongFilename, "long.txt").Str())
           .Title("t.txt")
           .Str(),
       {{"t.txt", ""}}},
      {"property data of 5 bytes, padded to 8",
       TTnefWriter()
           .Renddata()
           .Title("p.bin")
           .Properties(TPropertyBlock().Counted(PtBinary, PrAttachDataBin, "12345").Str())
           .Str(),
       {{"p.bin", "12345"}}},
      {"data attribute after property data wins",
       TTnefWriter()
           .Renddata()
           .Title("d")
           .Properties(TPropertyBlock().Counted(PtBinary, PrAttachDataBin, "old").Str())
           .Data("new")
           .Str(),
       {{"d", "new"}}},
      {"fixed-size, multi-valued and named properties before the long name",
       TTnefWriter()
           .Renddata()
           .Data("z")
           .Properties(TPropertyBlock()
                           .Fixed(PtI2, 0x0FFF, U32(5))
                           .Fixed(PtLong, PrAttachMethod, U32(1))
                           .Fixed(0x0040, 0x3008, std::string(8, '\x11'))
                           .Raw(0x1003, 0x6600, U32(2) + "aaaa" + "bbbb")
                           .Raw(0x101E, 0x6601,
                                U32(2) + U32(1) + std::string("a\0\0\0", 4) + U32(5) + std::string("bbbbb\0\0\0", 8))
                           .Raw(PtLong, 0x8005, std::string(16, 'G') + U32(0) + U32(0x1234) + "7777")
                           .Raw(PtString8, 0x8006,
                                std::string(16, 'G') + U32(1) + U32(6) + std::string("n\0m\0e\0\0\0", 8) + U32(1) +
                                    U32(3) + std::string("ab\0\0", 4))
                           .Counted(PtString8, PrAttachLongFilename, "after all.doc")
                           .Str())
           .Str(),
       {{"after all.doc", "z"}}},
      {"UTF-16 long name in the 8-bit code page",
       TTnefWriter()
           .Renddata()
           .Properties(
               TPropertyBlock()
                   .Counted(PtUnicode, PrAttachLongFilename, Utf16(u"Gr\u00FC\u00DFe \u20AC\u4E2D\U0001F600.pdf"))
                   .Str())
           .Str(),
       {{"Gr\xFC\xDF"
         "e \x80__.pdf",
         ""}}},
      {"an unknown property type ends the block, keeping what it gave",
       TTnefWriter()
           .Renddata()
           .Properties(TPropertyBlock()
                           .Counted(PtString8, PrAttachLongFilename, "kept.txt")
                           .Raw(0x0999, 0x1234, "????")
                           .Counted(PtBinary, PrAttachDataBin, "never read")
                           .Str())
           .Str(),
       {{"kept.txt", ""}}},
      {"an attached item's data after its interface id (an Outlook mail as a TNEF stream of its own)",
       TTnefWriter()
           .Renddata()
           .Title("Fwd: s")
           .Properties(TPropertyBlock().Counted(0x000D, PrAttachDataBin, std::string(16, 'I') + "stream").Str())
           .Str(),
       {{"Fwd: s", "stream"}}},
      {"message attributes and message properties are skipped",
       TTnefWriter()
           .MessageHeader()
           .Attribute(1, 0x9003, AtpByte, TPropertyBlock().Counted(PtString8, PrAttachLongFilename, "msg").Str())
           .Attribute(1, 0x800F, AtpByte, "message data")
           .File("only.txt", "o")
           .Str(),
       {{"only.txt", "o"}}},
  };
  // Every case must load with no error.
  for (const TCase& c : cases) {
    TTnef tnef;
    EXPECT_EQ(LoadError(tnef, c.Stream), "") << c.What;
    EXPECT_EQ(Files(tnef), c.Expected) << c.What;
  }
}

// A program may show any of them, and converts them to Unicode as it shows them.
TEST(TnefReader, EveryNameOfAFileIsKeptInUtf8Too) {
  // Property ids of the short file name and the display name.
  constexpr uint16_t PrAttachFilename = 0x3704, PrDisplayName = 0x3001;
  // Three names arrive in the property block and the title last, so the title becomes the file
  // name.
  const std::string stream = TTnefWriter()
                                 .Renddata()
                                 .Properties(TPropertyBlock()
                                                 .Counted(PtUnicode, PrAttachLongFilename, Utf16(u"evil.exe\u202E"))
                                                 .Counted(PtString8, PrAttachFilename, std::string("EVIL~1.EXE\0", 11))
                                                 .Counted(PtString8, PrDisplayName, "evil\x85.exe")
                                                 .Str())
                                 .Title("note.txt")
                                 .Data("x")
                                 .Str();
  TTnef tnef;
  ASSERT_EQ(LoadError(tnef, stream), "");
  ASSERT_EQ(tnef.GetCount(), 1);
  EXPECT_EQ(tnef.GetItems(0).GetFileName(), "note.txt");
  // Every name is listed in the order seen, each in UTF-8: the UTF-16 long name converted, the
  // short name without its trailing zero, and the 8-bit display name both as it stands and
  // converted from the 8-bit code page, with the title last.
  EXPECT_EQ(tnef.GetItems(0).GetNames(), (std::vector<std::string>{"evil.exe\xE2\x80\xAE", "EVIL~1.EXE", "evil\x85.exe",
                                                                   "evil\xE2\x80\xA6.exe", "note.txt"}));
}

// The tnef program stops at a wrong checksum; readers that skip checksums show the files behind it.
TEST(TnefReader, SkippingChecksumsReadsPastOneAndNotesIt) {
  // Toggling bit 0x20 of the byte after "d" turns the second file's data into "dAta" and breaks
  // that attribute's checksum.
  std::string stream = TTnefWriter().File("first", "1").File("evil.exe", "data").File("last", "2").Str();
  stream[stream.find("data") + 1] ^= 0x20;
  TTnef tnef;
  EXPECT_EQ(LoadError(tnef, stream), MsgChecksum);
  // Without skipping, the load stops at the damaged attribute, keeping "first" and the opened
  // "evil.exe".
  EXPECT_EQ(tnef.GetCount(), 2);
  EXPECT_TRUE(tnef.GetChecksumDamaged());
  tnef.SetSkipChecksums(true);
  EXPECT_EQ(LoadError(tnef, stream), "");
  EXPECT_EQ(Files(tnef), (std::vector<TFile>{{"first", "1"}, {"evil.exe", "dAta"}, {"last", "2"}}));
  // With checksums skipped, all three files load and the damage is still noted.
  EXPECT_TRUE(tnef.GetChecksumDamaged());
  EXPECT_EQ(LoadError(tnef, TwoFiles()), "");
  // An intact load clears the flag, so it tells only of the last load.
  EXPECT_FALSE(tnef.GetChecksumDamaged());
}

// An unnamed file gets "tnef-tmp." plus the three-digit index of its place in the list, counting
// named files too; a title cut at a zero byte to nothing, an empty title and an empty UTF-16 long
// name all count as no name.
TEST(TnefReader, UnnamedFilesGetTheNameOfTheirPlace) {
  TTnef tnef;
  const std::string stream =
      TTnefWriter()
          .Renddata()
          .Data("0")  // no title at all
          .Renddata()
          .Attribute(2, 0x8010, AtpString, std::string(1, '\0'))  // zero title
          .Renddata()
          .Attribute(2, 0x8010, AtpString, "")
          .Data("2")  // empty title
          .File("named", "3")
          .Renddata()
          .Properties(TPropertyBlock().Counted(PtUnicode, PrAttachLongFilename, Utf16(u"")).Str())
          .Str();
  ASSERT_EQ(LoadError(tnef, stream), "");
  EXPECT_EQ(
      Files(tnef),
      (std::vector<TFile>{
          {"tnef-tmp.000", "0"}, {"tnef-tmp.001", ""}, {"tnef-tmp.002", "2"}, {"named", "3"}, {"tnef-tmp.004", ""}}));
}

// Dates are day numbers counted from 1899-12-30 plus the fraction of a day: 2004-03-15 is day
// 38061 and 10:20:30 is 37230 of 86400 seconds. The date follows file "a" and applies only to it,
// leaving "b" at 0.0.
TEST(TnefReader, ModificationDate) {
  TTnef tnef;
  ASSERT_EQ(LoadError(tnef, TTnefWriter().File("a", "x").ModifyDate(2004, 3, 15, 10, 20, 30).File("b", "y").Str()), "");
  ASSERT_EQ(tnef.GetCount(), 2);
  EXPECT_DOUBLE_EQ(tnef.GetItems(0).GetDate(), 38061 + (10 * 3600 + 20 * 60 + 30) / 86400.0);
  EXPECT_EQ(tnef.GetItems(1).GetDate(), 0.0);

  // Before 1899-12-30 as the clock's day numbers count.
  ASSERT_EQ(LoadError(tnef, TTnefWriter().File("a", "x").ModifyDate(1899, 12, 29, 6, 0, 0).Str()), "");
  EXPECT_EQ(ksrtl::FormatDateTime("yyyy-mm-dd hh:nn:ss", tnef.GetItems(0).GetDate()), "1899-12-29 06:00:00");
  // A leap day is accepted: 2000-02-29 is day 36585, and 23:59:59 is 86399 seconds.
  ASSERT_EQ(LoadError(tnef, TTnefWriter().File("a", "x").ModifyDate(2000, 2, 29, 23, 59, 59).Str()), "");
  EXPECT_DOUBLE_EQ(tnef.GetItems(0).GetDate(), 36585 + 86399 / 86400.0);
}

// Each case appends a tail to one complete file "first" and gives the message expected; Count is 2
// where a renddata opened a second file before the damage, 1 where the damage comes first.
TEST(TnefReader, DamageRaisesAndKeepsTheFilesReadBefore) {
  struct TCase {
    const char* What;
    std::string Tail;  // after one complete file "first"
    const char* Message;
    int32_t Count;
  };
  // An empty stream is 6 bytes long (see NotTnef), so substr(6) keeps only the attributes, which
  // can follow the head.
  std::string flipped = TTnefWriter().File("second", "data").Str().substr(6);
  flipped[flipped.size() - 4] ^= 0x20;  // a data byte of the last attribute
  // A date payload of the wrong length.
  std::string tenBytes(10, '\1');
  std::string month13, badDay, badTime;
  // Seven 16-bit values: year, month, day, hour, minute and second, then a seventh value; one
  // field in each is out of range, as month 13, the 29th of February in a year that is not a leap
  // year, and hour 24.
  for (const uint16_t v : {2004, 13, 15, 10, 20, 30, 1}) PutU16(month13, v);
  for (const uint16_t v : {2001, 2, 29, 10, 20, 30, 1}) PutU16(badDay, v);
  for (const uint16_t v : {2004, 3, 15, 24, 0, 0, 1}) PutU16(badTime, v);
  const auto tail = [](const TTnefWriter& w) { return w.Str().substr(6); };
  const TCase cases[] = {
      {"flipped data byte", flipped, MsgChecksum, 2},
      {"unknown level", tail(TTnefWriter().Attribute(3, 0x8010, AtpString, "x")), "Invalid lvl type on attribute: 3",
       1},
      {"checksum tested before the level", tail(TTnefWriter().Raw(3, 0x8010, AtpString, 1, "x", 0)), MsgChecksum, 1},
      {"renddata of an unknown level still opens a file",
       tail(TTnefWriter().Renddata().Attribute(0, 0x9002, AtpByte, "")), "Invalid lvl type on attribute: 0", 2},
      {"date of 10 bytes", tail(TTnefWriter().Renddata().Attribute(2, 0x8013, AtpDate, tenBytes)), MsgBadDate, 2},
      {"date of another type", tail(TTnefWriter().Renddata().Attribute(2, 0x8013, AtpString, month13)), MsgBadDate, 2},
      {"month 13", tail(TTnefWriter().Renddata().Attribute(2, 0x8013, AtpDate, month13)), MsgBadDate, 2},
      {"29 February 2001", tail(TTnefWriter().Renddata().Attribute(2, 0x8013, AtpDate, badDay)), MsgBadDate, 2},
      {"hour 24", tail(TTnefWriter().Renddata().Attribute(2, 0x8013, AtpDate, badTime)), MsgBadDate, 2},
      {"negative length", tail(TTnefWriter().Renddata().Raw(2, 0x800F, AtpByte, 0xFFFFFFFF, "", 0)), MsgTruncated, 1},
      {"length past the end", tail(TTnefWriter().Renddata().Raw(2, 0x800F, AtpByte, 0x7FFFFFF0, "abc", 0)),
       MsgTruncated, 1},
      {"missing checksum", tail(TTnefWriter().Renddata()) + std::string("\2\x0F\x80\6\0", 5) + U32(1) + "x",
       MsgTruncated, 1},
      {"property count past the block",
       tail(TTnefWriter().Renddata().Properties(TPropertyBlock().Counted(PtString8, PrAttachLongFilename, "n").Str(2))),
       MsgTruncated, 2},
      {"value count past the block",
       tail(
           TTnefWriter().Renddata().Properties(TPropertyBlock().Raw(PtBinary, PrAttachDataBin, U32(0xFFFFFFFF)).Str())),
       MsgTruncated, 2},
      {"value size near 4 GiB",
       tail(TTnefWriter().Renddata().Properties(
           TPropertyBlock().Raw(PtBinary, PrAttachDataBin, U32(1) + U32(0xFFFFFFFE) + "abcd").Str())),
       MsgTruncated, 2},
      {"multi-valued count past the block",
       tail(TTnefWriter().Renddata().Properties(TPropertyBlock().Raw(0x1014, 0x6600, U32(0x7FFFFFFF)).Str())),
       MsgTruncated, 2},
      {"named property cut in its name",
       tail(TTnefWriter().Renddata().Properties(
           TPropertyBlock().Raw(PtLong, 0x8001, std::string(16, 'G') + U32(1) + U32(0x40)).Str())),
       MsgTruncated, 2},
  };
  // Every case must still list this file first with its data.
  const std::string head = TTnefWriter().File("first", "1").Str();
  for (const TCase& c : cases) {
    TTnef tnef;
    EXPECT_EQ(LoadError(tnef, head + c.Tail), c.Message) << c.What;
    ASSERT_EQ(tnef.GetCount(), c.Count) << c.What;
    EXPECT_EQ(Files(tnef)[0], (TFile{"first", "1"})) << c.What;
  }
}

// Cuts the stream at every length: below 4 bytes it is not TNEF, and past that the load either
// ends cleanly between attributes or reports truncation, never with a file longer than in the
// whole stream.
TEST(TnefReader, EveryTruncationIsDamageOrAnEarlierEnd) {
  const std::string stream = TTnefWriter()
                                 .MessageHeader()
                                 .File("a.txt", "hello")
                                 .ModifyDate(2004, 3, 15, 10, 20, 30)
                                 .Renddata()
                                 .Properties(TPropertyBlock()
                                                 .Counted(PtString8, PrAttachLongFilename, "b.txt")
                                                 .Counted(PtBinary, PrAttachDataBin, "bytes")
                                                 .Str())
                                 .Str();
  TTnef whole;
  ASSERT_EQ(LoadError(whole, stream), "");
  ASSERT_EQ(Files(whole), (std::vector<TFile>{{"a.txt", "hello"}, {"b.txt", "bytes"}}));
  for (std::size_t n = 0; n < stream.size(); ++n) {
    TTnef tnef;
    const std::string error = LoadError(tnef, stream.substr(0, n));
    if (n < 4) {
      EXPECT_EQ(error, "Seems not to be a TNEF file") << n;
    } else if (error.empty()) {
      // Cut between attributes: only files that were opened, none longer than in the whole stream.
      EXPECT_LE(tnef.GetCount(), 2) << n;
    } else {
      EXPECT_EQ(error, MsgTruncated) << n;
    }
    for (int32_t i = 0; i < tnef.GetCount(); ++i)
      EXPECT_LE(tnef.GetItems(i).GetSize(), whole.GetItems(i).GetSize()) << n;
  }
}

TEST(TnefReader, NotTnef) {
  for (const std::string& stream : {std::string(), std::string("\x78\x9F\x3E", 3),
                                    std::string("\x78\x9F\x3E\x23\1\0", 6), std::string("From: a@b\r\n\r\nbody")}) {
    TTnef tnef;
    // Each load starts from the two files of TwoFiles, so an input that is not TNEF must also
    // clear them.
    tnef.LoadFromMemory(TwoFiles());
    EXPECT_EQ(LoadError(tnef, stream), "Seems not to be a TNEF file");
    EXPECT_EQ(tnef.GetCount(), 0);
  }
  TTnef tnef;
  // The four leading bytes alone are reported as truncated; with the two following bytes they form
  // an empty stream that loads with no files.
  EXPECT_EQ(LoadError(tnef, std::string("\x78\x9F\x3E\x22", 4)), MsgTruncated);
  EXPECT_EQ(LoadError(tnef, std::string("\x78\x9F\x3E\x22\1\0", 6)), "");
  EXPECT_EQ(tnef.GetCount(), 0);
}

// Any index outside 0 to count - 1 raises EListError.
TEST(TnefReader, ItemsOutsideTheListRaise) {
  TTnef tnef;
  tnef.LoadFromMemory(TwoFiles());
  EXPECT_THROW(tnef.GetItems(2), EListError);
  EXPECT_THROW(tnef.GetItems(-1), EListError);
}

TEST(TnefReader, FilesInAndOut) {
  const kstest::TScratchDir scratch;
  const fs::path dir = scratch.Path();
  kstest::WriteFile(dir / "winmail.dat", TwoFiles());
  TTnef tnef;
  tnef.LoadFromFile((dir / "winmail.dat").string());
  ASSERT_EQ(tnef.GetCount(), 2);

  const std::string out = (dir / "b.bin").string();
  kstest::WriteFile(out, "an older and longer content that must go away entirely");
  // Saving replaces the longer earlier content completely.
  tnef.GetItems(1).SaveToFile(out);
  EXPECT_EQ(kstest::ReadFile(out), Binary(70000, 1));

  // A default attachment has no data, and saving it leaves an empty file.
  TTnefAttachment empty;
  empty.SaveToFile(out);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(fs::file_size(out), 0u);

  EXPECT_THROW(tnef.LoadFromFile((dir / "missing.dat").string()), EFOpenError);
  // A directory given as the file to load fails to open just as a missing file does.
  EXPECT_THROW(tnef.LoadFromFile(dir.string()), EFOpenError);
  EXPECT_THROW(tnef.GetItems(0).SaveToFile((dir / "no" / "such" / "dir").string()), EFCreateError);
  TPipeStream full("");  // takes nothing
  // A stream whose Write takes nothing makes SaveToStream raise EWriteError.
  EXPECT_THROW(tnef.GetItems(0).SaveToStream(full), EWriteError);

  const fs::path cut = dir / "cut.dat";
  kstest::WriteFile(cut, TTnefWriter().Renddata().Raw(2, 0x800F, AtpByte, 0x7FFFFFF0, "abc", 0).Str());
  EXPECT_EQ(TnefErrorOf([&] { tnef.LoadFromFile(cut.string()); }), MsgTruncated);
  // As with the pipe, the file opened before the cut is kept.
  EXPECT_EQ(tnef.GetCount(), 1);
}

// --- The same streams read by Debian's tnef program. ---

const char* const PeerProgram = "/usr/bin/tnef";

// Runs the tnef program on one stream file, writing into outDir, and expects it to exit with 0;
// the files it leaves are read back and sorted by name, since directory order is not fixed.
std::vector<TFile> PeerExtract(const fs::path& stream, const fs::path& outDir) {
  fs::create_directories(outDir);
  const std::string file = stream.string(), dir = outDir.string();
  std::vector<std::string> args = {PeerProgram, "--overwrite", "-f", file, "-C", dir};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  EXPECT_EQ(posix_spawn(&pid, PeerProgram, nullptr, nullptr, argv.data(), environ), 0);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::vector<TFile> files;
  for (const auto& entry : fs::directory_iterator(outDir))
    files.push_back({entry.path().filename().string(), kstest::ReadFile(entry.path())});
  std::sort(files.begin(), files.end(), [](const TFile& a, const TFile& b) { return a.Name < b.Name; });
  return files;
}

// Each stream is written to its own file and extracted into its own directory, so outputs of
// different streams cannot mix.
TEST(TnefPeer, NamesAndBytesAgreeWithTheTnefProgram) {
  if (!fs::exists(PeerProgram)) GTEST_SKIP() << "the tnef program is not installed";
  const kstest::TScratchDir scratch;
  const fs::path dir = scratch.Path();
  const std::string streams[] = {
      TwoFiles(),
      TTnefWriter()
          .MessageHeader()
          .File("report 2004.pdf", Binary(4099, 2))
          .ModifyDate(2004, 3, 15, 10, 20, 30)
          .Properties(TPropertyBlock()
                          .Fixed(PtLong, PrAttachMethod, U32(1))
                          .Counted(PtString8, PrAttachLongFilename, std::string("report 2004 long name.pdf\0", 26))
                          .Str())
          .Str(),
      TTnefWriter()
          .MessageHeader()
          .Renddata()
          .Title("UNICODE.TXT")
          .Data("u")
          .Properties(TPropertyBlock().Counted(PtUnicode, PrAttachLongFilename, Utf16(u"unicode name.txt")).Str())
          .File("x.dat", std::string("\0\1\2\0", 4))
          .File("Gr\xFC\xDF"
                "e.txt",
                "8-bit name")
          .Str(),
      TTnefWriter()
          .MessageHeader()
          .Renddata()
          .Title("PROPS.BIN")
          .Properties(TPropertyBlock()
                          .Counted(PtBinary, PrAttachDataBin, "12345")
                          .Counted(PtString8, PrAttachLongFilename, "props.bin")
                          .Str())
          .Str(),
  };
  int index = 0;
  for (const std::string& stream : streams) {
    const fs::path file = dir / ("winmail" + std::to_string(index) + ".dat");
    kstest::WriteFile(file, stream);
    TTnef tnef;
    tnef.LoadFromFile(file.string());
    std::vector<TFile> ours = Files(tnef);
    // Sorted by name like the program's output, so the lists compare as sets of names with their
    // bytes.
    std::sort(ours.begin(), ours.end(), [](const TFile& a, const TFile& b) { return a.Name < b.Name; });
    EXPECT_EQ(ours, PeerExtract(file, dir / ("out" + std::to_string(index)))) << "stream " << index;
    ++index;
  }
}

}  // namespace
