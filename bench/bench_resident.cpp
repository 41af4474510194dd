// A clean 100 KB incoming mail, the default chain and one plug-in library: KSFastStart checking it in its
// own process, against KSFastStart handing it to a resident engine. Both run in turns in one scratch copy
// of the product folder (the own-process runs see a runtime folder without an engine), so a loaded
// machine weighs on both alike. Prints the time of each and the ratio hand-over / own process.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct TSetup {
  fs::path Dir;
  std::string Program;
  std::string Mail;
  std::string WithEngine;     // XDG_RUNTIME_DIR=... where the resident engine runs
  std::string WithoutEngine;  // one where none does
  pid_t Engine = 0;
};

void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

pid_t Spawn(const TSetup& s, const std::vector<std::string>& args, const std::string& runtime) {
  std::vector<std::string> store{s.Program};
  store.insert(store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("XDG_RUNTIME_DIR=", 0) != 0) envStore.emplace_back(*e);
  envStore.push_back(runtime);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, s.Program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

int Check(const TSetup& s, const std::string& runtime) {
  const pid_t pid = Spawn(s, {s.Mail}, runtime);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TSetup& Setup() {
  static TSetup s = [] {
    TSetup t;
    t.Dir = fs::temp_directory_path() / ("ks-bench-resident-" + std::to_string(getpid()));
    fs::remove_all(t.Dir);
    fs::create_directories(t.Dir / "run-engine");
    fs::create_directories(t.Dir / "run-none");
    fs::permissions(t.Dir / "run-engine", fs::perms::owner_all);
    fs::permissions(t.Dir / "run-none", fs::perms::owner_all);
    fs::copy(KS_PRODUCT_DIR, t.Dir / "product", fs::copy_options::recursive);
    for (const char* stale : {"VarnoKestrane.ini", "VarnoKestrane.app", "VarnoKestrane.log"})
      fs::remove(t.Dir / "product" / stale);
    WriteText(t.Dir / "product" / "VarnoKestrane.ini", "[Plugins]\r\nPlugins\\example.so\r\n");
    std::string body;
    for (int i = 0; body.size() < 100 * 1024; ++i)
      body += "Line " + std::to_string(i) + " of a clean mail, plain words and nothing that any filter blocks.\r\n";
    fs::create_directories(t.Dir / "mails");
    t.Mail = (t.Dir / "mails" / "in_00001.inp").string();
    WriteText(t.Mail, "From: a@x.example\r\nTo: b@y.example\r\nSubject: a clean mail\r\n\r\n" + body);
    t.Program = (t.Dir / "product" / "KSFastStart").string();
    t.WithEngine = "XDG_RUNTIME_DIR=" + (t.Dir / "run-engine").string();
    t.WithoutEngine = "XDG_RUNTIME_DIR=" + (t.Dir / "run-none").string();
    t.Engine = Spawn(t, {"-daemon"}, t.WithEngine);
    // Ready once its channel is there.
    for (int i = 0; i < 500 && !fs::exists(t.Dir / "run-engine" / "varnotool" / "varnotool_VarnoKestrane_Engine.sock");
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return t;
  }();
  return s;
}

void BM_OwnProcess(benchmark::State& state) {
  const TSetup& s = Setup();
  for (auto _ : state)
    if (Check(s, s.WithoutEngine) != 0) state.SkipWithError("the check did not pass the mail");
}

void BM_HandOver(benchmark::State& state) {
  const TSetup& s = Setup();
  for (auto _ : state)
    if (Check(s, s.WithEngine) != 0) state.SkipWithError("the check did not pass the mail");
}

BENCHMARK(BM_OwnProcess)->Name("KSFastStart/own-process")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->Name("KSFastStart/hand-over")->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double SecondsFor(const TSetup& s, const std::string& runtime) {
  const auto start = std::chrono::steady_clock::now();
  Check(s, runtime);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // In turns, so that both see the same load.
  TSetup& s = Setup();
  std::vector<double> own, handOver;
  for (int round = 0; round < 40; ++round) {
    own.push_back(SecondsFor(s, s.WithoutEngine));
    handOver.push_back(SecondsFor(s, s.WithEngine));
  }
  const double o = Median(own) * 1000, h = Median(handOver) * 1000;
  std::printf("clean 100 KB incoming mail, default chain and one plug-in library, median of %zu in turns:\n",
              own.size());
  std::printf("own process %.2f ms, hand-over %.2f ms, ratio hand-over / own process %.2f (goal at most 0.60)\n", o, h,
              h / o);

  const pid_t quit = Spawn(s, {"-daemon", "-quit"}, s.WithEngine);
  waitpid(quit, nullptr, 0);
  waitpid(s.Engine, nullptr, 0);
  fs::remove_all(s.Dir);
  benchmark::Shutdown();
  return 0;
}
