// The sources a mail is read from; here the view of another source with each bare CR made CR LF, which
// converts block by block as it is read and must give the bytes a whole conversion gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "KSTestSupport.h"
#include "MailReadSource.h"

namespace {

using kstest::TScratchTest;

// The view indexes its base in blocks of this many bytes and reads a base in chunks of 64 KiB.
constexpr int64_t Block = 4096;
constexpr int64_t Chunk = 65536;

// Each CR that no LF follows gets one.
std::string Converted(std::string_view bytes) {
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    out.push_back(bytes[i]);
    if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) out.push_back('\n');
  }
  return out;
}

// Where base offset n lies in the converted bytes.
int64_t ConvertedAt(std::string_view bytes, int64_t n) {
  int64_t at = n;
  for (int64_t i = 0; i < n; ++i)
    if (bytes[i] == '\r' && (i + 1 == static_cast<int64_t>(bytes.size()) || bytes[i + 1] != '\n')) ++at;
  return at;
}

std::string Chunks(const TMailSource& source, int64_t start, int64_t end) {
  std::string out;
  source.ForEachChunk(
      start, end, [](void* c, std::string_view piece) { static_cast<std::string*>(c)->append(piece); }, &out);
  return out;
}

std::vector<std::string> Lines(const TMailSource& source, int64_t start, int64_t end, bool readLn) {
  std::vector<std::string> lines;
  source.ForEachLine(
      start, end, readLn,
      [](void* c, std::string_view line) { static_cast<std::vector<std::string>*>(c)->emplace_back(line); }, &lines);
  return lines;
}

// Dense CRs and LFs over a few chunks, so runs of CRs and CR LF pairs fall on block and chunk edges.
std::string Scattered() {
  std::mt19937 random(7);
  std::string bytes(static_cast<std::size_t>(Chunk + 3 * Block + 17), 'a');
  for (char& c : bytes) c = "a\r\r\nb"[random() % 5];
  return bytes;
}

struct TCase {
  const char* Name;
  std::string Bytes;
};

std::vector<TCase> Cases() {
  const std::string a(Block - 1, 'a');
  return {
      {"empty", ""},
      {"no CR", "abc\ndef\r\n"},
      {"only CRs", "\r\r\r\r"},
      {"CR LF at a block's end", a + "\r\nb"},
      {"bare CR at a block's end", a + "\rb"},
      {"CR at a block's end and the source's", a + "\r"},
      {"CR CR LF across a block's end", a.substr(1) + "\r\r\nb"},
      {"CR CR LF from a block's end", a + "\r\r\nb"},
      {"CR at a chunk's end", std::string(Chunk - 1, 'a') + "\r" + std::string(Block, 'b') + "\r"},
      {"scattered", Scattered()},
  };
}

class MailSourceAtCrs : public TScratchTest {
 protected:
  // The same bytes as a base in memory and as a base in a file.
  std::vector<std::pair<const char*, std::shared_ptr<TMailSource>>> Bases(const std::string& bytes) {
    const std::string name = Scratch / "mail.eml";
    kstest::WriteFile(name, bytes);
    ksrtl::TReadFile file;
    EXPECT_EQ(file.Open(name), ksrtl::TReadFileOutcome::Opened);
    return {{"memory", TMailSource::FromBytes(bytes)}, {"file", TMailSource::FromFile(std::move(file))}};
  }
};

TEST_F(MailSourceAtCrs, GivesTheConvertedBytesAtEveryEdge) {
  for (const TCase& c : Cases()) {
    SCOPED_TRACE(c.Name);
    const std::string expected = Converted(c.Bytes);
    const auto size = static_cast<int64_t>(expected.size());
    // Around the start of each block and chunk of the base, and each end.
    std::set<int64_t> at{0, 1, size - 1, size};
    for (int64_t b = 0; b <= static_cast<int64_t>(c.Bytes.size()); b += Block)
      for (int64_t d = -2; d <= 2; ++d) at.insert(ConvertedAt(c.Bytes, b) + d);
    at.insert(ConvertedAt(c.Bytes, std::min<int64_t>(Chunk, static_cast<int64_t>(c.Bytes.size()))) - 1);
    std::erase_if(at, [size](int64_t p) { return p < 0 || p > size; });
    const auto reference = TMailSource::FromBytes(expected);
    for (const auto& [baseName, base] : Bases(c.Bytes)) {
      SCOPED_TRACE(baseName);
      const auto view = TMailSource::WithBareCrsAsLineEnds(base);
      ASSERT_EQ(view->Size, size);
      EXPECT_FALSE(view->InMemory());
      for (const int64_t start : at) {
        // To each edge up to two blocks on, and to the end.
        for (const int64_t end : at) {
          if (end < start || (end > start + 2 * Block + 4 && end != size)) continue;
          std::string got(static_cast<std::size_t>(end - start), '\0');
          view->ReadInto(start, end - start, got.data());
          const std::string want = expected.substr(static_cast<std::size_t>(start), got.size());
          ASSERT_EQ(got, want) << start << ".." << end;
          ASSERT_EQ(Chunks(*view, start, end), want) << start << ".." << end;
        }
      }
      for (const bool readLn : {true, false}) {
        EXPECT_EQ(Lines(*view, 0, size, readLn), Lines(*reference, 0, size, readLn)) << readLn;
        if (size > Block) {
          EXPECT_EQ(Lines(*view, Block - 1, size - 1, readLn), Lines(*reference, Block - 1, size - 1, readLn));
        }
      }
      // The parse reads it through a stream, in whatever pieces its buffer takes.
      const std::unique_ptr<ksrtl::TStream> stream = view->NewStream();
      std::string streamed;
      char piece[4099];
      for (int64_t got; (got = stream->Read(piece, sizeof piece)) > 0;)
        streamed.append(piece, static_cast<std::size_t>(got));
      EXPECT_EQ(streamed, expected);
      stream->SetPosition(size / 2);
      const int64_t got = stream->Read(piece, 3);
      EXPECT_EQ(std::string(piece, static_cast<std::size_t>(got)),
                expected.substr(static_cast<std::size_t>(size / 2), 3));
      char past = 0;
      EXPECT_THROW(view->ReadInto(size, 1, &past), EReadError);
    }
  }
}

}  // namespace
