// Whole checks of a mail with 5,000 small attachments, through the application object as KSFastStart
// runs them, with the duplicate-attachment filter on and off: every attachment a copy of the first, none
// a copy, and copies that a page shows under Content-IDs of their own (which stay).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KSMainInternals.h"

namespace {

namespace fs = std::filesystem;

constexpr int Attachments = 5000;

enum TKind { kCopies, kDistinct, kShownCopies };

std::string Mail(TKind kind) {
  // Only the shown-copies mail is multipart/related, with an HTML page whose cid:iN@x references
  // match each part's Content-ID <iN@x>.
  const bool related = kind == kShownCopies;
  std::string m = "From: a@x.test\r\nTo: b@y.test\r\nSubject: many\r\nMIME-Version: 1.0\r\nContent-Type: multipart/" +
                  std::string(related ? "related" : "mixed") + "; boundary=\"b\"\r\n\r\n--b\r\n";
  std::string page;
  for (int i = 0; related && i < Attachments; ++i) page += "<img src=\"cid:i" + std::to_string(i) + "@x\">\r\n";
  m += related ? "Content-Type: text/html\r\n\r\n" + page : "Content-Type: text/plain\r\n\r\nhello\r\n";
  for (int i = 0; i < Attachments; ++i) {
    const std::string n = std::to_string(i);
    m += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"f" +
         n + ".bin\"\r\n";
    if (related) m += "Content-ID: <i" + n + "@x>\r\n";
    // Only the distinct kind appends the attachment's number, so in the other two kinds every
    // attachment has the same content.
    const std::string line =
        kind == kDistinct ? "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo" + n : "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo";
    m += "\r\n";
    for (int l = 0; l < 10; ++l) m += line + "\r\n";
  }
  return m + "--b--\r\n";
}

void BM_Check(benchmark::State& state) {
  const auto kind = static_cast<TKind>(state.range(0));
  const bool filterOn = state.range(1) != 0;
  // The process id keeps concurrent runs out of each other's folders.
  const fs::path dir = fs::temp_directory_path() / ("ks-bench-dbl-" + std::to_string(getpid()));
  fs::create_directories(dir / "mails");
  // The filter switch is written as 1 or 0 from the second benchmark argument.
  std::ofstream(dir / "VarnoKestrane.ini") << "[VirusScan]\r\nIntelliVirusScan=" << (filterOn ? 1 : 0) << "\r\n";
  const std::string text = Mail(kind);
  const fs::path file = dir / "mails" / "in_00001.inp";
  {
    TRef<IVarnoKestraneApp> app = TVarnoKestraneApp::Create(dir.string());
    for (auto _ : state) {
      // The mail is rewritten untimed before each pass, since a check may change the file, so
      // every pass checks the same mail.
      state.PauseTiming();
      std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
      state.ResumeTiming();
      benchmark::DoNotOptimize(app->RunInstance("\"KSFastStart\" \"" + file.string() + "\""));
    }
  }
  EndVarnoKestraneApp();
  fs::remove_all(dir);
}

// Three mail kinds, each with the filter off and on, give six benchmarks.
void Kinds(benchmark::internal::Benchmark* b) {
  b->ArgNames({"mail", "filter"});
  for (int kind : {kCopies, kDistinct, kShownCopies})
    for (int on : {0, 1}) b->Args({kind, on});
}

BENCHMARK(BM_Check)->Apply(Kinds)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
