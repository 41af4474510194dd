/*
 * Tests TTextStreamer, which reads lines from a ksrtl::TStream or writes lines to one. Reading is
 * checked over a TMemoryStream, where lines come in place, and over TRecordingStream, which is
 * read through a buffer of a chosen chunk size; the expected splits of the two differ only for a
 * final bare CR. Writing is checked for the size of each block, line ends, positions, Clear, a
 * failing last flush and calls made in the wrong direction. ReadAll alternates the copying ReadLn
 * with the view-giving ReadLine, so both read paths meet every case.
 */
#include <gtest/gtest.h>

#include <vector>

#include "MailRead.h"

using ksrtl::TMemoryStream;

namespace {

// A stream that is not a memory stream, so the streamer reads it through its buffer. It records the
// size of each write and can pretend to end early (a file that shrank under the reader).
class TRecordingStream : public ksrtl::TStream {
 public:
  // Starts at position 0 with no read limit, and writes succeed until FFailWrites is set.
  explicit TRecordingStream(std::string data = {}) : FData(std::move(data)) {}

  int64_t Read(void* buffer, int64_t count) override {
    // The smaller of the data size and FReadLimit is the end, so a limit below the size makes
    // reads return 0 early while data remains.
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(FData.size()), FReadLimit);
    // The max with 0 keeps n from going negative when Seek has put the position past the end.
    const int64_t n = std::max<int64_t>(0, std::min(count, end - FPosition));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) override {
    // Throws before anything is recorded, so Writes lists only writes that succeeded.
    if (FFailWrites) throw EWriteError("Stream write error (No space left on device)");
    Writes.push_back(count);
    // Overwrites from the position and grows the string when the write reaches past the end.
    FData.replace(static_cast<std::size_t>(FPosition), static_cast<std::size_t>(count),
                  static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    FPosition += count;
    return count;
  }
  int64_t Seek(int64_t offset, ksrtl::TSeekOrigin origin) override {
    // Nothing is clamped, so the position may lie past the end; Read then returns 0.
    const int64_t base = origin == ksrtl::soBeginning ? 0
                         : origin == ksrtl::soCurrent ? FPosition
                                                      : static_cast<int64_t>(FData.size());
    FPosition = base + offset;
    return FPosition;
  }
  void SetSize(int64_t size) override {
    FData.resize(static_cast<std::size_t>(size));
    // Pulls the position back so it never lies past the new end.
    FPosition = std::min(FPosition, size);
  }

  std::string FData;
  int64_t FPosition = 0;
  // Reads deliver nothing beyond this many bytes.
  int64_t FReadLimit = INT64_MAX;
  bool FFailWrites = false;
  // The byte count of each successful Write, in order.
  std::vector<int64_t> Writes;
};

// What a whole read gives: the lines, then the streamer's line number and last line once it is at
// its end.
struct TReadResult {
  std::vector<std::string> Lines;
  int64_t Line;
  std::string LastLine;
};

TReadResult ReadAll(TTextStreamer& streamer) {
  TReadResult result;
  std::string line;
  std::string_view view;
  while (!streamer.GetIsEof()) {
    // Every other line as a view into the streamer's block, which must read as the copy does.
    if (result.Lines.size() % 2 == 0) {
      EXPECT_TRUE(streamer.ReadLn(line));
      result.Lines.push_back(line);
    } else {
      EXPECT_TRUE(streamer.ReadLine(view));
      result.Lines.emplace_back(view);
      EXPECT_EQ(streamer.GetLastLine(), view);
    }
  }
  // At the end: empty line, nothing else changes.
  EXPECT_FALSE(streamer.ReadLn(line));
  EXPECT_EQ(line, "");
  result.Line = streamer.GetLine();
  result.LastLine = streamer.GetLastLine();
  return result;
}

// InPlace is the split expected from a memory stream, Buffered the one expected through the
// buffer; they differ only in "final cr", where in place the trailing CR is dropped and buffered
// it is kept.
struct TReadCase {
  const char* Name;
  std::string Input;
  std::vector<std::string> InPlace;
  std::vector<std::string> Buffered;
};

std::vector<TReadCase> ReadCases() {
  // longLine runs 77 bytes past 0x6000; in splitPair the CR sits at offset 0x5FFF and its LF at
  // 0x6000, so the pair straddles that offset.
  const std::string longLine(0x6000 + 77, 'L');
  const std::string splitPair = std::string(0x6000 - 1, 'x') + "\r\ny";
  return {
      {"empty", "", {}, {}},
      {"crlf", "a\r\nb", {"a", "b"}, {"a", "b"}},
      {"two lf", "a\n\nb", {"a", "", "b"}, {"a", "", "b"}},
      {"final cr", "x\r", {"x"}, {"x\r"}},
      {"final crlf adds no line", "a\r\n", {"a"}, {"a"}},
      {"only one cr dropped", "a\r\r\nb", {"a\r", "b"}, {"a\r", "b"}},
      {"lone cr is no line end", "a\rb\n", {"a\rb"}, {"a\rb"}},
      {"nul inside", std::string("a\0b\nc", 5), {std::string("a\0b", 3), "c"}, {std::string("a\0b", 3), "c"}},
      {"line longer than a chunk", longLine + "\r\nz", {longLine, "z"}, {longLine, "z"}},
      {"crlf across chunks", splitPair, {std::string(0x6000 - 1, 'x'), "y"}, {std::string(0x6000 - 1, 'x'), "y"}},
      // Joined lines one after the other, between short ones and at the end: each is the last line in turn.
      {"long lines in a row",
       "s\r\n" + longLine + "\r\n" + longLine + "M\r\nt\r\n" + longLine,
       {"s", longLine, longLine + "M", "t", longLine},
       {"s", longLine, longLine + "M", "t", longLine}},
  };
}

TEST(TTextStreamer, ReadsLinesInPlaceAndBuffered) {
  for (const TReadCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    {
      TMemoryStream stream(c.Input);
      // The second argument opens the streamer for reading.
      TTextStreamer streamer(stream, true);
      EXPECT_TRUE(streamer.GetIsMemoryStream());
      const TReadResult r = ReadAll(streamer);
      EXPECT_EQ(r.Lines, c.InPlace);
      EXPECT_EQ(r.Line, static_cast<int64_t>(c.InPlace.size()));
      EXPECT_EQ(r.LastLine, c.InPlace.empty() ? "" : c.InPlace.back());
    }
    // Tiny chunks move every line end across a chunk boundary somewhere.
    for (int64_t chunk : {int64_t{1}, int64_t{2}, int64_t{3}, int64_t{5}, int64_t{7}, TTextStreamer::DefaultBufSize}) {
      SCOPED_TRACE(chunk);
      TRecordingStream stream(c.Input);
      // The third argument is the chunk size the buffered path reads with.
      TTextStreamer streamer(stream, true, chunk);
      EXPECT_FALSE(streamer.GetIsMemoryStream());
      const TReadResult r = ReadAll(streamer);
      EXPECT_EQ(r.Lines, c.Buffered);
      EXPECT_EQ(r.Line, static_cast<int64_t>(c.Buffered.size()));
      EXPECT_EQ(r.LastLine, c.Buffered.empty() ? "" : c.Buffered.back());
    }
  }
}

// The stream is positioned at 4 before the streamer is built, so the first ReadLn gives "l2", and
// after its CR LF the position is 8. A move to 0 sets the line number to 0, while a move elsewhere
// sets it to -1 and the next read makes it 0. SetLine(n) reads from the start up to line n, so the
// last line is line n; SetLine(9) stops at the fifth and final line.
TEST(TTextStreamer, StartsAtTheStreamPositionAndMovesBackAndForth) {
  const std::string text = "l1\r\nl2\r\nl3\r\nl4\r\nl5\r\n";
  for (bool inPlace : {true, false}) {
    SCOPED_TRACE(inPlace);
    std::unique_ptr<ksrtl::TStream> stream;
    if (inPlace) {
      stream = std::make_unique<TMemoryStream>(text);
    } else {
      stream = std::make_unique<TRecordingStream>(text);
    }
    stream->SetPosition(4);
    // Built from a unique_ptr, the streamer owns the stream.
    TTextStreamer streamer(std::move(stream), true, 3);
    EXPECT_TRUE(streamer.GetOwnsStream());
    std::string line;
    streamer.ReadLn(line);
    EXPECT_EQ(line, "l2");
    const int64_t bodyStart = streamer.GetPosition();
    EXPECT_EQ(bodyStart, 8);
    streamer.ReadLn(line);

    streamer.SetPosition(0);
    EXPECT_EQ(streamer.GetLine(), 0);
    EXPECT_EQ(streamer.GetLastLine(), "l3");  // kept across a move
    streamer.ReadLn(line);
    EXPECT_EQ(line, "l1");
    EXPECT_EQ(streamer.GetLine(), 1);

    streamer.SetPosition(bodyStart);
    EXPECT_EQ(streamer.GetLine(), -1);
    streamer.ReadLn(line);
    EXPECT_EQ(line, "l3");
    EXPECT_EQ(streamer.GetLine(), 0);

    streamer.SetPosition(1000);
    EXPECT_TRUE(streamer.GetIsEof());
    EXPECT_FALSE(streamer.ReadLn(line));

    streamer.SetLine(3);
    EXPECT_EQ(streamer.GetLine(), 3);
    EXPECT_EQ(streamer.GetLastLine(), "l3");
    streamer.SetLine(9);
    EXPECT_EQ(streamer.GetLine(), 5);
    EXPECT_EQ(streamer.GetLastLine(), "l5");
  }
}

// Each line is 300 bytes plus CR LF, 302 in all. After 81 lines, 24462 bytes are held, below 24
// KiB (24576); the 82nd makes 24764 and goes out as one write. The remaining 18 lines (5436 bytes)
// are written when the streamer is destroyed, for 30200 in total.
TEST(TTextStreamer, WritesInBlocksOfAtLeast24KiB) {
  TRecordingStream stream;
  {
    TTextStreamer streamer(stream, false);
    const std::string line(300, 'w');
    for (int i = 0; i < 81; ++i) streamer.WriteLn(line);
    EXPECT_TRUE(stream.Writes.empty());
    streamer.WriteLn(line);
    EXPECT_EQ(stream.Writes, std::vector<int64_t>({24764}));
    for (int i = 82; i < 100; ++i) streamer.WriteLn(line);
    EXPECT_EQ(streamer.GetLine(), 100);
    // The position counts the bytes still held as well as those already written, and a writer at
    // its end reports eof.
    EXPECT_EQ(streamer.GetPosition(), 30200);
    EXPECT_TRUE(streamer.GetIsEof());
  }
  EXPECT_EQ(stream.Writes, std::vector<int64_t>({24764, 5436}));
  EXPECT_EQ(stream.FData.size(), 30200u);
  EXPECT_EQ(stream.FData.substr(0, 302), std::string(300, 'w') + "\r\n");
}

// A line as long as a block goes to the stream as it stands; the bytes and positions are those of short
// writes, with CR LF inside a text written as LF where lines end so.
TEST(TTextStreamer, LongLinesAreWrittenAsShortOnes) {
  // longLine is 0x6000 bytes and the z line one byte less; longText holds a CR LF, and with LF
  // line ends that pair is written as the LF of the expected output.
  const std::string longLine(0x6000, 'w');
  const std::string longText = std::string(0x6000, 'a') + "\r\n" + std::string(0x6001, 'b');
  for (bool lf : {false, true}) {
    SCOPED_TRACE(lf);
    const std::string eol = lf ? "\n" : "\r\n";
    TRecordingStream stream;
    {
      TTextStreamer streamer(stream, false);
      streamer.SetLfLineEnds(lf);
      streamer.WriteLn("s");
      streamer.WriteLn(longLine);
      streamer.WriteLn(longText);
      streamer.WriteLn(std::string(0x5FFF, 'z'));
      streamer.WriteLn("t");
      EXPECT_EQ(streamer.GetLine(), 5);
      const std::string expected = "s" + eol + longLine + eol + std::string(0x6000, 'a') + eol +
                                   std::string(0x6001, 'b') + eol + std::string(0x5FFF, 'z') + eol + "t" + eol;
      EXPECT_EQ(streamer.GetPosition(), static_cast<int64_t>(expected.size()));
      streamer.Flush();
      EXPECT_EQ(stream.FData, expected);
    }
  }
}

// Write("") writes nothing, WriteLn leaves an LF inside its text untouched and adds CR LF, and
// Write adds no line end. Clear empties the stream and drops the "pending" bytes not yet written,
// so only "d\r\n" remains.
TEST(TTextStreamer, WriteEndsEveryLineWithCrLfAndClearDropsPendingText) {
  TMemoryStream stream;
  {
    TTextStreamer streamer(stream, false);
    streamer.Write("");
    streamer.WriteLn("a\nb");
    streamer.Write("c");
    streamer.Flush();
    EXPECT_EQ(stream.GetBytes(), "a\nb\r\nc");
    streamer.Write("pending");
    streamer.Clear();
    EXPECT_EQ(stream.GetSize(), 0);
    EXPECT_EQ(streamer.GetPosition(), 0);
    streamer.WriteLn("d");
  }
  EXPECT_EQ(stream.GetBytes(), "d\r\n");
}

TEST(TTextStreamer, RefusesTheWrongDirection) {
  TMemoryStream stream("x");
  // The reader and writer share one stream; each refusal must be of class Exception itself, with
  // exactly the given message.
  TTextStreamer reader(stream, true);
  TTextStreamer writer(stream, false);
  const auto expectMessage = [](auto&& call, const char* message) {
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.ClassName(), "Exception");
      EXPECT_EQ(e.GetMessage(), message);
    }
  };
  expectMessage([&] { reader.Clear(); }, "TextStreamer was opened for read only.");
  expectMessage([&] { reader.Write("x"); }, "TextStreamer was opened for read only.");
  expectMessage([&] { reader.WriteLn("x"); }, "TextStreamer was opened for read only.");
  expectMessage([&] { writer.SetPosition(0); }, "TextStreamer was opened for write only.");
  expectMessage([&] { writer.SetLine(1); }, "TextStreamer was opened for write only.");
  std::string line = "old";
  // Reading from a writer raises nothing: it returns false, empties the line and leaves the
  // streamer at eof.
  EXPECT_FALSE(writer.ReadLn(line));
  EXPECT_EQ(line, "");
  EXPECT_TRUE(writer.GetIsEof());
}

TEST(TTextStreamer, StreamThatEndsEarlyEndsTheReadInsteadOfLooping) {
  // With the limit at 6 only "a\r\nbbb" can be read; once the stream returns 0, "bbb" ends as the
  // last line and the streamer reports eof.
  TRecordingStream stream("a\r\nbbbbbbbbbb\r\n");
  stream.FReadLimit = 6;
  TTextStreamer streamer(stream, true, 4);
  const TReadResult r = ReadAll(streamer);
  EXPECT_EQ(r.Lines, std::vector<std::string>({"a", "bbb"}));
  EXPECT_TRUE(streamer.GetIsEof());
}

TEST(TTextStreamer, WriteErrorOfTheLastBlockReachesTheCaller) {
  // "tail" is far below a block, so nothing reaches the stream before Flush; the failing Flush and
  // the destructor's attempt record no writes.
  TRecordingStream stream;
  {
    TTextStreamer streamer(stream, false);
    streamer.WriteLn("tail");
    stream.FFailWrites = true;
    EXPECT_THROW(streamer.Flush(), EWriteError);
    streamer.WriteLn("more");
    // The destructor's own flush fails as well and must not throw.
  }
  EXPECT_TRUE(stream.Writes.empty());
}

}  // namespace
