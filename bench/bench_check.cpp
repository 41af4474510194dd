// One check per process, as the host server starts them: KSFastStart on a clean 100 KB incoming mail in a
// copy of the product folder, beside cat reading the same file, and the ratio of the two. The product
// folder's configuration is written by the first check; every later one finds it as it would write it.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The best of five rounds of count runs, in seconds per run: other work on the machine only adds time.
double SecondsPerRun(const std::vector<std::string>& args, int count) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) Run(args);
    best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / count);
  }
  return best;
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
  const int count = 40;
  const double ks = SecondsPerRun(check, count);
  const double cat = SecondsPerRun({"/bin/cat", mail}, count);
  std::printf("one check per process of a clean 100 KB mail: KSFastStart %.2f ms, cat %.2f ms, ratio %.2f\n",
              ks * 1000.0, cat * 1000.0, ks / cat);
  return 0;
}
