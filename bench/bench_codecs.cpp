// Base64 and quoted-printable, ours beside GMime's codecs on the same data in one run, with the ratio
// of the two throughputs printed at the end (above 1: ours is faster).
#include <benchmark/benchmark.h>
#include <gmime/gmime.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "MailRead.h"

namespace {

// Four MiB, 4,194,304 bytes: the size of the binary data and, roughly, of the prose that every
// codec benchmark works on.
constexpr std::size_t DataSize = 4 << 20;

// Random bytes: what a Base64 attachment carries.
const std::string& BinaryData() {
  static const std::string data = [] {
    // A fixed seed gives the same bytes on every run, so figures from different runs and machines
    // measure the same input; each draw keeps only its low byte when cast to char.
    std::mt19937 rng(42);
    std::string s(DataSize, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    return s;
  }();
  return data;
}

// Base64 as it stands in a mail: lines of 76 characters with CR LF.
const std::string& Base64Text() {
  static const std::string text = [] {
    const std::string plain = TextEncode(BinaryData(), meBase64);
    std::string lines;
    // Each 76-character line gains two bytes of CR LF, which is size/38 more bytes; the 2 covers a
    // last, shorter line.
    lines.reserve(plain.size() + plain.size() / 38 + 2);
    // append clamps at the end of plain, so the last line holds whatever is left, possibly fewer
    // than 76 characters.
    for (std::size_t i = 0; i < plain.size(); i += 76) lines.append(plain, i, 76).append("\r\n");
    return lines;
  }();
  return text;
}

// Latin-1 prose in lines of about 70 characters, one byte in twelve above 127: what quoted-printable
// text parts carry.
const std::string& ProseData() {
  static const std::string data = [] {
    std::mt19937 rng(7);
    // The split literals end the hex escape, so the e after \xDF stays a letter and is not read as
    // part of the escape; the word = forces the encoder to escape an equals sign.
    const char* words[] = {
        "Gr\xFC\xDF"
        "e",
        "und",
        "die",
        "Stra\xDF"
        "e",
        "f\xFCr",
        "Mail",
        "=",
        "Text",
        "\xE4rger",
        "ok"};
    std::string s;
    std::size_t line = 0;
    while (s.size() < DataSize) {
      const std::string word = words[rng() % 10];
      s += word;
      // The count includes the space that follows the word; once it passes 70 the line ends with
      // CR LF instead of a space, so no line carries a trailing blank.
      line += word.size() + 1;
      if (line > 70) {
        s += "\r\n";
        line = 0;
      } else {
        s += ' ';
      }
    }
    return s;
  }();
  return data;
}

const std::string& QuotedText() {
  static const std::string text = AnsiToQuotedPrintable(ProseData(), false);
  return text;
}

void Base64DecodeOurs(benchmark::State& state) {
  const std::string& in = Base64Text();
  // The output buffer is made once, outside the timed loop, so allocation is not in the figure.
  std::vector<char> out(CalcDecodeBufSize(in.size()));
  for (auto _ : state) {
    // len starts at the buffer's capacity on every pass, so no pass depends on what the one before
    // left in it.
    std::size_t len = out.size();
    BufferDecode(in.data(), in.size(), out.data(), len, meBase64);
    benchmark::DoNotOptimize(len);
  }
  // Throughput counts input bytes: the Base64 text for decoding and the binary data for encoding,
  // the same for both sides, so the two rates compare directly.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Base64DecodeGMime(benchmark::State& state) {
  const std::string& in = Base64Text();
  // Decoded Base64 is always shorter than its text, so the input size bounds the output.
  std::vector<unsigned char> out(in.size());
  for (auto _ : state) {
    // State and save start at zero on each pass, so every pass decodes from the beginning of a
    // fresh stream.
    int st = 0;
    guint32 save = 0;
    const std::size_t len = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(in.data()),
                                                               in.size(), out.data(), &st, &save);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

// Ours writes bare Base64 (lines are cut by the part that stores it); GMime's writes its own lines.
void Base64EncodeOurs(benchmark::State& state) {
  const std::string& in = BinaryData();
  std::vector<char> out(CalcEncodeBufSize(in.size()));
  for (auto _ : state) {
    std::size_t len = out.size();
    BufferEncode(in.data(), in.size(), out.data(), len, meBase64);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void Base64EncodeGMime(benchmark::State& state) {
  const std::string& in = BinaryData();
  std::vector<unsigned char> out(GMIME_BASE64_ENCODE_LEN(in.size()));
  for (auto _ : state) {
    int st = 0;
    guint32 save = 0;
    const std::size_t len = g_mime_encoding_base64_encode_close(reinterpret_cast<const unsigned char*>(in.data()),
                                                                in.size(), out.data(), &st, &save);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void QuotedDecodeOurs(benchmark::State& state) {
  const std::string& in = QuotedText();
  // A new string is returned and freed on each pass, so its allocation counts in our time, while
  // GMime writes into a buffer made before the loop.
  for (auto _ : state) benchmark::DoNotOptimize(QuotedPrintableToAnsi(in, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void QuotedDecodeGMime(benchmark::State& state) {
  const std::string& in = QuotedText();
  std::vector<unsigned char> out(in.size());
  for (auto _ : state) {
    int st = 0;
    guint32 save = 0;
    const std::size_t len = g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(in.data()),
                                                               in.size(), out.data(), &st, &save);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void QuotedEncodeOurs(benchmark::State& state) {
  const std::string& in = ProseData();
  for (auto _ : state) benchmark::DoNotOptimize(AnsiToQuotedPrintable(in, false));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

void QuotedEncodeGMime(benchmark::State& state) {
  const std::string& in = ProseData();
  std::vector<unsigned char> out(GMIME_QP_ENCODE_LEN(in.size()));
  for (auto _ : state) {
    // The quoted-printable encoder starts from a state of -1, unlike the decoders' 0.
    int st = -1;
    guint32 save = 0;
    const std::size_t len = g_mime_encoding_quoted_encode_close(reinterpret_cast<const unsigned char*>(in.data()),
                                                                in.size(), out.data(), &st, &save);
    benchmark::DoNotOptimize(len);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

BENCHMARK(Base64DecodeOurs);
BENCHMARK(Base64DecodeGMime);
BENCHMARK(Base64EncodeOurs);
BENCHMARK(Base64EncodeGMime);
BENCHMARK(QuotedDecodeOurs);
BENCHMARK(QuotedDecodeGMime);
BENCHMARK(QuotedEncodeOurs);
BENCHMARK(QuotedEncodeGMime);

// Keeps each run's throughput for the ratio table.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  // The base reporter still prints the usual table; each run's bytes_per_second counter, which
  // SetBytesProcessed produces, is kept under the benchmark's name.
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("bytes_per_second");
      if (it != run.counters.end()) FRates[run.benchmark_name()] = it->second.value;
    }
  }

  void PrintRatios() const {
    std::printf("\n%-14s %14s %14s %8s\n", "codec", "ours MB/s", "GMime MB/s", "ratio");
    for (const char* codec : {"Base64Decode", "Base64Encode", "QuotedDecode", "QuotedEncode"}) {
      const auto ours = FRates.find(std::string(codec) + "Ours");
      const auto theirs = FRates.find(std::string(codec) + "GMime");
      // A codec whose pair is missing, for instance left out by a benchmark filter, or whose GMime
      // rate is zero, gets no row, so no ratio divides by zero.
      if (ours == FRates.end() || theirs == FRates.end() || theirs->second <= 0) continue;
      std::printf("%-14s %14.1f %14.1f %8.2f\n", codec, ours->second / 1e6, theirs->second / 1e6,
                  ours->second / theirs->second);
    }
  }

 private:
  // A later run under the same name replaces the earlier rate.
  std::map<std::string, double> FRates;
};

// Both sides must read the same data the same way, or the figures mean nothing.
bool SameResults() {
  // Our Base64 decoder must give back the original bytes, and GMime's must give what ours gives.
  const std::string& b64 = Base64Text();
  std::vector<unsigned char> theirs(b64.size());
  int st = 0;
  guint32 save = 0;
  const std::size_t n = g_mime_encoding_base64_decode_step(reinterpret_cast<const unsigned char*>(b64.data()),
                                                           b64.size(), theirs.data(), &st, &save);
  const std::string ours = TextDecode(b64, meBase64);
  if (ours != BinaryData() || std::string(reinterpret_cast<char*>(theirs.data()), n) != ours) return false;

  const std::string& qp = QuotedText();
  std::vector<unsigned char> qpOut(qp.size());
  // The state left by the Base64 decode is cleared before GMime decodes the quoted-printable text.
  st = 0;
  save = 0;
  const std::size_t m = g_mime_encoding_quoted_decode_step(reinterpret_cast<const unsigned char*>(qp.data()), qp.size(),
                                                           qpOut.data(), &st, &save);
  return QuotedPrintableToAnsi(qp, false) == ProseData() &&
         std::string(reinterpret_cast<char*>(qpOut.data()), m) == ProseData();
}

}  // namespace

int main(int argc, char** argv) {
  // GMime is set up before SameResults, its first call into the library.
  g_mime_init();
  // A disagreement ends the program with exit code 1 before anything is timed.
  if (!SameResults()) {
    std::fprintf(stderr, "ours and GMime's decoders disagree on the benchmark data\n");
    return 1;
  }
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Printed after every benchmark has run, so the table holds all rates the reporter kept.
  reporter.PrintRatios();
  g_mime_shutdown();
  return 0;
}
