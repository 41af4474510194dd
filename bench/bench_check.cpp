// One check per process, as the host server starts them, in a copy of the product folder: KSFastStart on
// a clean 100 KB incoming mail as the host hands it over (in_00001.inp: the filters run), then on the same
// mail named as an attachment file (clean.eml: the filters skip it), each beside cat reading the same
// file, with the ratio of the two; then the incoming mail with the engine over the shared run-times, which
// a configuration with plug-in libraries loads, and with an ini of many sections. The product folder's
// configuration is written by the first check; every later one finds it as it would write it. With a
// folder given (bench_check <folder>), its files replace the build's in the copy: a build of another
// version, measured on the same machine.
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

// KSFastStart against cat on one file: the row's figures.
void Row(const char* what, const std::vector<std::string>& check, const std::string& mail, int count) {
  const std::vector<double> medians = MedianSecondsPerRun({check, {"/bin/cat", mail}}, count);
  std::printf("%s: KSFastStart %.2f ms, cat %.2f ms, ratio %.2f\n", what, medians[0] * 1000.0, medians[1] * 1000.0,
              medians[0] / medians[1]);
}

}  // namespace

int main(int argc, char** argv) {
  TProductFolder folder;
  if (argc > 1)
    std::filesystem::copy(argv[1], folder.Dir(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
  const std::string mail = CleanMail(100 * 1000);
  folder.WriteFile("mails/in_00001.inp", mail);
  folder.WriteFile("mails/clean.eml", mail);
  const std::string incoming = folder.Path("mails/in_00001.inp");
  const std::string attachment = folder.Path("mails/clean.eml");
  const std::vector<std::string> checkIncoming{folder.Path("KSFastStart"), incoming};
  const std::vector<std::string> checkAttachment{folder.Path("KSFastStart"), attachment};
  if (Run(checkIncoming) != 0 || Run(checkAttachment) != 0) {
    std::fprintf(stderr, "the clean mail did not pass its first check\n");
    return 1;
  }
  Row("one check per process of a clean 100 KB incoming mail (in_00001.inp)", checkIncoming, incoming, 300);
  Row("the same mail as an attachment file (clean.eml)", checkAttachment, attachment, 300);
  // What a configuration with plug-in libraries pays: the engine over the shared run-times.
  std::filesystem::remove(folder.Path("libKSEngineSolo.so"));
  Row("the incoming mail with the engine over the shared run-times", checkIncoming, incoming, 100);
  // An ini of 100,000 lines in 33,334 sections, its setting in the last one: a lookup that grows with the
  // sections shows here. Completed by the first check; a slow build is run fewer times.
  std::string ini = "[Logging]\r\nLogMode=4\r\n";
  for (int i = 0; i < 33332; ++i) ini += "[Section " + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n\r\n";
  folder.WriteFile("VarnoKestrane.ini", ini + "[Attachment Extensions]\r\nBlockInvalid=1\r\n");
  const auto start = std::chrono::steady_clock::now();
  Run(checkIncoming);
  const bool slow = std::chrono::steady_clock::now() - start > std::chrono::seconds(1);
  Row("the incoming mail with an ini of 33,334 sections", checkIncoming, incoming, slow ? 3 : 50);
  return 0;
}
