// KSFastStart handing checks to a resident engine, against each check in its own process. Both run in
// turns on one scratch copy of the product folder (the own-process runs see a runtime folder without an
// engine), so a loaded machine weighs on both alike. Prints, with the ratio resident / own process:
// one clean 100 KB incoming mail (default chain and one plug-in library) at a time; 8 clients at once,
// 10 checks each, with a virus scanner that takes 50 ms; and 8 clients at once, 300 clean checks each,
// without a scanner.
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

#include "KSResident.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// One copy of the product folder with its own configuration, and a resident engine for it.
struct TSetup {
  fs::path Dir;
  std::string Program;
  std::vector<std::string> Mails;  // one per client
  std::string WithEngine;          // XDG_RUNTIME_DIR=... where the resident engine runs
  std::string WithoutEngine;       // one where none does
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

int Check(const TSetup& s, const std::string& mail, const std::string& runtime) {
  const pid_t pid = Spawn(s, {mail}, runtime);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A product folder whose ini is iniText, with a clean 100 KB incoming mail for each of clients, and its
// resident engine started.
TSetup MakeSetup(const std::string& name, const std::string& iniText, int clients) {
  TSetup t;
  t.Dir = fs::temp_directory_path() / ("ks-bench-resident-" + name + "-" + std::to_string(getpid()));
  fs::remove_all(t.Dir);
  fs::create_directories(t.Dir / "run-engine");
  fs::create_directories(t.Dir / "run-none");
  fs::permissions(t.Dir / "run-engine", fs::perms::owner_all);
  fs::permissions(t.Dir / "run-none", fs::perms::owner_all);
  fs::copy(KS_PRODUCT_DIR, t.Dir / "product", fs::copy_options::recursive);
  for (const char* stale : {"VarnoKestrane.ini", "VarnoKestrane.app", "VarnoKestrane.log"})
    fs::remove(t.Dir / "product" / stale);
  WriteText(t.Dir / "product" / "scan", "#!/bin/sh\nsleep 0.05\nexit 0\n");
  fs::permissions(t.Dir / "product" / "scan", fs::perms::owner_all);
  std::string ini = iniText;
  for (std::size_t at; (at = ini.find("$SCAN$")) != std::string::npos;)
    ini.replace(at, 6, (t.Dir / "product" / "scan").string());
  WriteText(t.Dir / "product" / "VarnoKestrane.ini", ini);
  std::string body;
  for (int i = 0; body.size() < 100 * 1024; ++i)
    body += "Line " + std::to_string(i) + " of a clean mail, plain words and nothing that any filter blocks.\r\n";
  fs::create_directories(t.Dir / "mails");
  for (int c = 0; c < clients; ++c) {
    t.Mails.push_back((t.Dir / "mails" / ("in_0000" + std::to_string(c + 1) + ".inp")).string());
    WriteText(t.Mails.back(), "From: a@x.example\r\nTo: b@y.example\r\nSubject: a clean mail\r\n\r\n" + body);
  }
  t.Program = (t.Dir / "product" / "KSFastStart").string();
  t.WithEngine = "XDG_RUNTIME_DIR=" + (t.Dir / "run-engine").string();
  t.WithoutEngine = "XDG_RUNTIME_DIR=" + (t.Dir / "run-none").string();
  t.Engine = Spawn(t, {"-daemon"}, t.WithEngine);
  // Ready once its channel is there.
  const std::string socket =
      ResidentObjectName(ResidentWindowClass, fs::canonical(t.Dir / "product").string() + "/") + ".sock";
  for (int i = 0; i < 500 && !fs::exists(t.Dir / "run-engine" / "varnotool" / socket); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return t;
}

void EndSetup(TSetup& s) {
  const pid_t quit = Spawn(s, {"-daemon", "-quit"}, s.WithEngine);
  waitpid(quit, nullptr, 0);
  waitpid(s.Engine, nullptr, 0);
  fs::remove_all(s.Dir);
}

const std::string PluginIni = "[Plugins]\r\nPlugins\\example.so\r\n";
const std::string ScannerIni = "[VirusScan]\r\nScan=\"$SCAN$\" \"$FILE$\"\r\n";

TSetup& Single() {
  static TSetup s = MakeSetup("single", PluginIni, 1);
  return s;
}

void BM_OwnProcess(benchmark::State& state) {
  const TSetup& s = Single();
  for (auto _ : state)
    if (Check(s, s.Mails[0], s.WithoutEngine) != 0) state.SkipWithError("the check did not pass the mail");
}

void BM_HandOver(benchmark::State& state) {
  const TSetup& s = Single();
  for (auto _ : state)
    if (Check(s, s.Mails[0], s.WithEngine) != 0) state.SkipWithError("the check did not pass the mail");
}

BENCHMARK(BM_OwnProcess)->Name("KSFastStart/own-process")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HandOver)->Name("KSFastStart/hand-over")->Unit(benchmark::kMillisecond);

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double SecondsFor(const TSetup& s, const std::string& runtime) {
  const auto start = std::chrono::steady_clock::now();
  Check(s, s.Mails[0], runtime);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void PrintSingle(const char* title, const TSetup& s) {
  std::vector<double> own, handOver;
  for (int round = 0; round < 40; ++round) {
    own.push_back(SecondsFor(s, s.WithoutEngine));
    handOver.push_back(SecondsFor(s, s.WithEngine));
  }
  const double o = Median(own) * 1000, h = Median(handOver) * 1000;
  std::printf(
      "%s, median of %zu in turns: own process %.2f ms, hand-over %.2f ms, ratio hand-over / own process %.2f "
      "(goal at most 0.60)\n",
      title, own.size(), o, h, h / o);
}

// Wall time of every client running its checks one after the other, all clients at once; false in
// failed when a check did not pass its mail.
double ParallelSeconds(const TSetup& s, const std::string& runtime, int checksPerClient, bool& failed) {
  std::vector<std::thread> clients;
  std::vector<int> bad(s.Mails.size(), 0);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t c = 0; c < s.Mails.size(); ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < checksPerClient; ++i)
        if (Check(s, s.Mails[c], runtime) != 0) bad[c] = 1;
    });
  for (std::thread& t : clients) t.join();
  for (const int b : bad) failed = failed || b != 0;
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Resident and own-process runs in turns; the median of each.
void PrintParallel(const char* title, TSetup& s, int checksPerClient, int rounds, bool perSecond) {
  std::vector<double> own, resident;
  bool failed = false;
  for (int r = 0; r < rounds; ++r) {
    own.push_back(ParallelSeconds(s, s.WithoutEngine, checksPerClient, failed));
    resident.push_back(ParallelSeconds(s, s.WithEngine, checksPerClient, failed));
  }
  const double o = Median(own), h = Median(resident);
  const double checks = static_cast<double>(s.Mails.size()) * checksPerClient;
  if (perSecond)
    std::printf(
        "%s: own processes %.0f checks/s, resident engine %.0f checks/s, ratio resident / own process %.2f "
        "(goal at least 1.00)%s\n",
        title, checks / o, checks / h, o / h, failed ? "; A CHECK FAILED" : "");
  else
    std::printf(
        "%s: own processes %.2f s, resident engine %.2f s, ratio resident / own process %.2f (goal at most "
        "1.00)%s\n",
        title, o, h, h / o, failed ? "; A CHECK FAILED" : "");
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  // In turns, so that both see the same load.
  TSetup& s = Single();
  PrintSingle("clean 100 KB incoming mail, default chain and one plug-in library (own process: the shared engine)", s);
  EndSetup(s);
  TSetup solo = MakeSetup("solo", "", 1);
  PrintSingle("clean 100 KB incoming mail, default chain (own process: the solo engine)", solo);
  EndSetup(solo);

  TSetup scanner = MakeSetup("scanner", ScannerIni, 8);
  PrintParallel("8 clients x 10 checks at once, a virus scanner of 50 ms, median of 3", scanner, 10, 3, false);
  EndSetup(scanner);
  TSetup clean = MakeSetup("clean", "", 8);
  PrintParallel("8 clients x 300 clean checks at once, no scanner, median of 3", clean, 300, 3, true);
  EndSetup(clean);

  benchmark::Shutdown();
  return 0;
}
