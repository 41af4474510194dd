/*
 * Copies the build's product folder into a scratch folder and clears what earlier runs may have
 * left. It then offers file access by relative path, program starts with a prepared environment,
 * and readers of the tab-separated log. StartProgram builds the argument and environment arrays
 * over strings that outlive the posix_spawn call, and RunProgram waits on it. LogTexts rests on
 * LogFields, which rests on LogLines and SplitLines.
 */
#include "KSProductFolder.h"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>

extern char** environ;

namespace fs = std::filesystem;

TProductFolder::TProductFolder() : TProductFolder(std::filesystem::path(testing::TempDir())) {}

// FScratch is declared before FDir, so it already exists when FDir takes its path.
TProductFolder::TProductFolder(const std::filesystem::path& parent) : FScratch(parent), FDir(FScratch.Path().string()) {
  fs::copy(KS_PRODUCT_DIR, FDir, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  // A folder as the build left it may hold a configuration or logs of earlier runs.
  for (const char* stale : {"VarnoKestrane.ini", "VarnoKestrane.app", "VarnoKestrane.log", "VarnoKestrane.bak"})
    fs::remove(Path(stale));
  // Temp goes with everything in it; mails is made afresh for WriteMail and Check.
  fs::remove_all(Path("Temp"));
  fs::create_directories(Path("mails"));
}

std::string TProductFolder::Path(const std::string& relative) const { return FDir + "/" + relative; }

void TProductFolder::WriteFile(const std::string& relative, const std::string& content) const {
  kstest::WriteFile(Path(relative), content);
}

std::string TProductFolder::ReadFile(const std::string& relative) const { return kstest::ReadFile(Path(relative)); }

bool TProductFolder::Exists(const std::string& relative) const { return fs::exists(Path(relative)); }

void TProductFolder::CopyFile(const std::string& from, const std::string& to) const {
  fs::copy_file(Path(from), Path(to), fs::copy_options::overwrite_existing);
}

void TProductFolder::WriteIni(const std::vector<std::string>& lines) const {
  WriteFile("VarnoKestrane.ini", CrlfLines(lines));
}

std::string TProductFolder::WriteMail(const std::string& name) const {
  WriteFile("mails/" + name, "From: a@x.example\r\nTo: b@y.example\r\nSubject: hello\r\n\r\nbody\r\n");
  return Path("mails/" + name);
}

int TProductFolder::StartFastStart(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                   const std::string& workingDir) const {
  return StartProgram("KSFastStart", args, env, workingDir);
}

int TProductFolder::RunFastStart(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                                 const std::string& workingDir) const {
  return RunProgram("KSFastStart", args, env, workingDir);
}

int TProductFolder::StartProgram(const std::string& name, const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& env, const std::string& workingDir) const {
  const std::string program = Path(name);
  // argv[0] is the program's full path; argv points into argStore, which must live until the
  // spawn.
  std::vector<std::string> argStore{program};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string key = entry.substr(0, entry.find('='));
    // Steering variables of the probes come only from the test itself.
    if (key.rfind("PROBE", 0) == 0 || env.count(key)) continue;
    envStore.push_back(entry);
  }
  // A variable the test passes replaces the inherited one, which was skipped above; env adds its
  // entries in its map's sorted order.
  for (const auto& [key, value] : env) envStore.push_back(key + "=" + value);
  std::vector<char*> envp;
  for (std::string& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string folder = Path(workingDir);
  // An empty workingDir leaves the child in the test's own working folder; otherwise the folder is
  // taken inside the product folder.
  if (!workingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // posix_spawn takes the path as given, without a PATH search.
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed == 0 ? pid : -1;
}

int TProductFolder::RunProgram(const std::string& name, const std::vector<std::string>& args,
                               const std::map<std::string, std::string>& env, const std::string& workingDir) const {
  const int pid = StartProgram(name, args, env, workingDir);
  // -2 means a program that could not be started, as distinct from -1 for a signal.
  if (pid < 0) return -2;
  int status = 0;
  // Repeats while waitpid fails, as when a signal interrupts it.
  while (waitpid(pid, &status, 0) < 0) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string CrlfLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// Splits at CR LF only, and a final line end adds no empty line: "a\r\nb\r\n" gives {"a", "b"},
// while "a\r\n\r\nb" keeps the empty line between.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// No log yet is no line.
std::vector<std::string> TProductFolder::LogLines() const {
  // Checked first because ReadFile throws for a missing file.
  return Exists("VarnoKestrane.log") ? SplitLines(ReadFile("VarnoKestrane.log")) : std::vector<std::string>();
}

std::vector<std::vector<std::string>> TProductFolder::LogFields() const {
  std::vector<std::vector<std::string>> result;
  for (const std::string& line : LogLines()) {
    std::vector<std::string> fields;
    size_t start = 0;
    // Every TAB splits and empty fields are kept: "a\t\tb" gives {"a", "", "b"}, and a line
    // without TAB is one field.
    for (;;) {
      const size_t tab = line.find('\t', start);
      fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    result.push_back(fields);
  }
  return result;
}

std::vector<std::string> TProductFolder::LogTexts(const std::string& sourcePrefix) const {
  std::vector<std::string> texts;
  for (const auto& f : LogFields())
    if (f.size() == 7 && f[5].rfind(sourcePrefix, 0) == 0) texts.push_back(f[5].substr(0, f[5].find('@')) + " " + f[6]);
  return texts;
}

std::string Base64Encode(const std::string& bytes, std::size_t lineLength) {
  static const char table[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t column = 0;
  auto put = [&](char c) {
    out += c;
    if (lineLength && ++column == lineLength) {
      out += "\r\n";
      column = 0;
    }
  };
  // Each three bytes give four characters, and a short last group is padded: "ab" is 0x616200,
  // which gives "YWI=".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t n = uint32_t(uint8_t(bytes[i])) << 16;
    if (i + 1 < bytes.size()) n |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    if (i + 2 < bytes.size()) n |= uint8_t(bytes[i + 2]);
    put(table[(n >> 18) & 63]);
    put(table[(n >> 12) & 63]);
    put(i + 1 < bytes.size() ? table[(n >> 6) & 63] : '=');
    put(i + 2 < bytes.size() ? table[n & 63] : '=');
  }
  // put already ends every full line, so only a partial last line needs its CR LF here; with
  // lineLength 4, "ab" gives "YWI=\r\n" once.
  if (lineLength && column) out += "\r\n";
  return out;
}
