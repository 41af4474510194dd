// One check per process, as the host server starts them: KSFastStart on a clean 100 KB incoming mail in a
// copy of the product folder, beside cat reading the same file, and the ratio of the two; then the same
// with the engine over the shared run-times, which a configuration with plug-in libraries loads. The
// product folder's configuration is written by the first check; every later one finds it as it would
// write it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "KSProductFolder.h"

extern char** environ;

namespace {

// The exit code of the program with its output thrown away, or -1.
int Run(const std::vector<std::string>& args) {
  std::vector<std::string> store = args;
  std::vector<char*> argv;
  for (std::string& a : store) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Seconds per run of each program, the median of count runs taken in turns, so that other work on the
// machine weighs on both alike and a burst of it moves neither figure.
std::vector<double> MedianSecondsPerRun(const std::vector<std::vector<std::string>>& programs, int count) {
  std::vector<std::vector<double>> times(programs.size());
  for (int i = 0; i < count; ++i) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const auto start = std::chrono::steady_clock::now();
      Run(programs[p]);
      times[p].push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
  }
  std::vector<double> medians;
  for (std::vector<double>& t : times) {
    std::nth_element(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(t.size() / 2), t.end());
    medians.push_back(t[t.size() / 2]);
  }
  return medians;
}

std::string CleanMail(std::size_t size) {
  std::string m =
      "From: a@x.example\r\nTo: b@y.example\r\nSubject: report\r\nMIME-Version: 1.0\r\n"
      "Content-Type: text/plain; charset=us-ascii\r\n\r\n";
  const std::string line = "A line of plain text as people write it, neither short nor long enough to wrap.\r\n";
  while (m.size() < size) m += line;
  return m;
}

}  // namespace

int main() {
  TProductFolder folder;
  folder.WriteFile("mails/clean.eml", CleanMail(100 * 1000));
  const std::string mail = folder.Path("mails/clean.eml");
  const std::vector<std::string> check{folder.Path("KSFastStart"), mail};
  if (Run(check) != 0) {
    std::fprintf(stderr, "the clean mail did not pass its first check\n");
    return 1;
  }
  const std::vector<double> medians = MedianSecondsPerRun({check, {"/bin/cat", mail}}, 300);
  const double ks = medians[0];
  const double cat = medians[1];
  std::printf("one check per process of a clean 100 KB mail: KSFastStart %.2f ms, cat %.2f ms, ratio %.2f\n",
              ks * 1000.0, cat * 1000.0, ks / cat);
  // What a configuration with plug-in libraries pays: the engine over the shared run-times.
  std::filesystem::remove(folder.Path("libKSEngineSolo.so"));
  const std::vector<double> shared = MedianSecondsPerRun({check, {"/bin/cat", mail}}, 100);
  std::printf("the same with the engine over the shared run-times: KSFastStart %.2f ms, cat %.2f ms, ratio %.2f\n",
              shared[0] * 1000.0, shared[1] * 1000.0, shared[0] / shared[1]);
  return 0;
}
