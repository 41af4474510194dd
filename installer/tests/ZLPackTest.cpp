// The packaging tool, run as the build runs it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <vector>

#include "KSTestSupport.h"
#include "PackageTestSupport.h"

using namespace kstest;
using namespace zlptest;
namespace fs = std::filesystem;

// No POSIX header declares environ. It is passed to posix_spawn so the tool sees the test's own
// environment.
extern char** environ;

namespace {

// Code stays -1 when the tool could not be spawned or did not exit normally, for example when a
// signal killed it.
struct TResult {
  int Code = -1;
  std::string Out;
  std::string Err;
};

TResult RunTool(const TScratchDir& scratch, std::vector<std::string> args) {
  args.insert(args.begin(), std::string(KS_BIN_DIR) + "/ZLPack");
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string out = scratch / ".out", err = scratch / ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptors 1 and 2 are opened in the child only, and each run truncates the files.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  TResult r;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    r.Code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  r.Out = ReadFile(out);
  r.Err = ReadFile(err);
  fs::remove(out);
  fs::remove(err);
  return r;
}

// Returns the permission bits including setuid, setgid and sticky, or 0 if the path cannot be
// stat-ed.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// A linear congruential sequence from a fixed seed, so every call yields the same 121 bytes. Each
// byte is bits 16 to 23 of the state.
std::string Random121() {
  std::string s;
  uint32_t x = 12345;
  for (int i = 0; i < 121; ++i) {
    x = x * 1103515245 + 12345;
    s.push_back(static_cast<char>(x >> 16));
  }
  return s;
}

}  // namespace

TEST(ZLPack, AddsListsExtractsAndKeepsExecuteBits) {
  TScratchDir t;
  // Random bytes hardly shrink, so a.txt is listed as not compressed (0), while the 10240 equal
  // bytes of b.txt are compressed (1).
  WriteFile(t / "src/Program/Plugins/a.txt", Random121());
  WriteFile(t / "src/Program/Plugins/b.txt", std::string(10240, 'A'));
  WriteScript(t / "src/run.sh", "echo hi");
  const TResult add = RunTool(t, {"add", t / "p.zlp", "--relative-to", t / "src", t / "src/Program/Plugins/a.txt",
                                  t / "src/Program/Plugins/b.txt", t / "src/run.sh"});
  ASSERT_EQ(add.Code, 0) << add.Err;

  const TResult list = RunTool(t, {"list", t / "p.zlp"});
  ASSERT_EQ(list.Code, 0) << list.Err;
  // The row fields are stored size, compressed flag, original size and attributes in hex. a.txt
  // stores 121 of its 121 bytes.
  EXPECT_NE(list.Out.find("\t121\t0\t121\t00000080\t"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("\tProgram\\Plugins\\a.txt\n"), std::string::npos) << list.Out;
  EXPECT_NE(list.Out.find("\t1\t10240\t00000080\t"), std::string::npos) << list.Out;
  // Only run.sh, the executable source, is listed with 80000080 instead of 00000080, and only it
  // comes back with an execute bit.
  EXPECT_NE(list.Out.find("\t80000080\t"), std::string::npos) << list.Out;

  // The name matches without regard to case or slash direction, but the file is written under its
  // stored spelling, Program/Plugins/b.txt.
  ASSERT_EQ(RunTool(t, {"extract", t / "p.zlp", "program/plugins/B.TXT", t / "one"}).Code, 0);
  EXPECT_EQ(ReadFile(t / "one/Program/Plugins/b.txt"), std::string(10240, 'A'));
  ASSERT_EQ(RunTool(t, {"extract-all", t / "p.zlp", t / "all"}).Code, 0);
  EXPECT_EQ(ReadFile(t / "all/Program/Plugins/a.txt"), Random121());
  EXPECT_NE(ModeOf(t / "all/run.sh") & 0100, 0u);
  EXPECT_EQ(ModeOf(t / "all/Program/Plugins/a.txt") & 0111, 0u);

  const TResult again = RunTool(t, {"add", t / "p.zlp", "--relative-to", t / "src", t / "src/run.sh"});
  // Adding a name already in the package fails with code 1. update replaces the entry and delete
  // removes it.
  EXPECT_EQ(again.Code, 1);
  EXPECT_NE(again.Err.find("existiert bereits im Package"), std::string::npos) << again.Err;
  EXPECT_EQ(RunTool(t, {"update", t / "p.zlp", "--relative-to", t / "src", t / "src/run.sh"}).Code, 0);
  EXPECT_EQ(RunTool(t, {"delete", t / "p.zlp", "run.sh"}).Code, 0);
  EXPECT_EQ(RunTool(t, {"list", t / "p.zlp"}).Out.find("run.sh"), std::string::npos);
}

TEST(ZLPack, PacksAFolderAndAppendsToAProgram) {
  TScratchDir t;
  WriteFile(t / "product/Program/KSFastStart", std::string(5000, '\x7f'));
  ::chmod((t / "product/Program/KSFastStart").c_str(), 0755);
  WriteFile(t / "product/Program/Plugins/Denyfeed.so", std::string(3000, 'x'));
  WriteFile(t / "product/System/libKSRtl.so", "rtl");
  // A package written into the folder it packs does not pack itself.
  ASSERT_EQ(RunTool(t, {"pack", t / "product/Install.zlp", "--level", "fastest", t / "product"}).Code, 0);
  // Names are stored relative to the packed folder, with backslashes.
  const std::string listed = RunTool(t, {"list", t / "product/Install.zlp"}).Out;
  EXPECT_NE(listed.find("\tProgram\\KSFastStart\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\tProgram\\Plugins\\Denyfeed.so\n"), std::string::npos) << listed;
  EXPECT_NE(listed.find("\tSystem\\libKSRtl.so\n"), std::string::npos) << listed;
  EXPECT_EQ(listed.find("Install.zlp"), std::string::npos) << listed;

  WriteFile(t / "prog", std::string(777, 'P'));
  ::chmod((t / "prog").c_str(), 0755);
  // append writes the program and then the package into a third file and leaves both inputs in
  // place.
  ASSERT_EQ(RunTool(t, {"append", t / "prog", t / "product/Install.zlp", t / "prog+pkg"}).Code, 0);
  const std::string joined = ReadFile(t / "prog+pkg");
  // The last 8 bytes of a package hold its base and the directory length. After append the base is
  // 777, the length of the program in front.
  EXPECT_EQ(GetU32(joined, joined.size() - 8), 777u);
  EXPECT_EQ(joined.substr(0, 777), std::string(777, 'P'));
  // The joined file takes the program's mode, so it stays runnable.
  EXPECT_EQ(ModeOf(t / "prog+pkg"), ModeOf(t / "prog"));
  // Listing the joined file gives exactly the same rows as listing the package alone.
  EXPECT_EQ(RunTool(t, {"list", t / "prog+pkg"}).Out, listed);
  ASSERT_EQ(RunTool(t, {"extract-all", t / "prog+pkg", t / "out"}).Code, 0);
  EXPECT_EQ(ReadFile(t / "out/Program/Plugins/Denyfeed.so"), std::string(3000, 'x'));
  EXPECT_NE(ModeOf(t / "out/Program/KSFastStart") & 0100, 0u);
}

// The names listed by "list", in the package's order.
std::vector<std::string> StoredNames(const std::string& listing) {
  std::vector<std::string> names;
  // The loop starts at the first newline, so the header line is skipped. Each row's name is its
  // text after the last tab, and the loop ends when a newline is the last character.
  for (std::size_t line = listing.find('\n'); line != std::string::npos && line + 1 < listing.size();) {
    const std::size_t end = listing.find('\n', line + 1);
    const std::string row = listing.substr(line + 1, end - line - 1);
    names.push_back(row.substr(row.rfind('\t') + 1));
    line = end;
  }
  return names;
}

// The folder is taken as its absolute, normalised path; every regular file below it is packed in sorted
// order, a link to a file as that file, but no folder through a link and nothing that is no file.
TEST(ZLPack, PacksTheRegularFilesBelowANormalisedFolder) {
  TScratchDir t;
  WriteFile(t / "src/b.txt", "b");
  WriteFile(t / "src/A.txt", "A");
  WriteFile(t / "src/sub/deeper/c.txt", "c");
  WriteFile(t / "src/sub/a.txt", "a");
  fs::create_symlink("b.txt", t / "src/link");
  fs::create_symlink("sub", t / "src/folderlink");
  fs::create_symlink("missing", t / "src/dangling");
  ASSERT_EQ(::mkfifo((t / "src/sub/fifo").c_str(), 0600), 0);
  // Byte order puts "A.txt" before "b.txt". "link" stands for its target file, while folderlink,
  // dangling and the fifo are absent.
  const std::vector<std::string> expected = {"A.txt", "b.txt", "link", "sub\\a.txt", "sub\\deeper\\c.txt"};
  // Packed again into the folder it packs, named the long way: the package is not packed.
  for (int round = 0; round < 2; ++round) {
    // Both paths normalise to t/src/p.zlp and t/src. The second round packs again with the first
    // round's package already inside the folder.
    const TResult pack = RunTool(t, {"pack", t / "src/sub/../p.zlp", "--level", "none", t / "src/sub/deeper/../.././"});
    ASSERT_EQ(pack.Code, 0) << pack.Err;
    EXPECT_EQ(StoredNames(RunTool(t, {"list", t / "src/p.zlp"}).Out), expected) << round;
  }
  ASSERT_EQ(RunTool(t, {"extract-all", t / "src/p.zlp", t / "out"}).Code, 0);
  EXPECT_EQ(ReadFile(t / "out/link"), "b");

  // A regular file, a missing path and an empty name all end with code 1 and produce no package.
  for (const std::string& folder : {t / "src/A.txt", t / "missing", std::string()}) {
    const TResult r = RunTool(t, {"pack", t / "q.zlp", folder});
    EXPECT_EQ(r.Code, 1) << folder;
    // An empty name is no folder either (not the current one).
    if (!folder.empty()) {
      EXPECT_EQ(r.Err, "ZLPack: EFOpenError: Cannot open folder \"" + folder + "\". Not a folder\n") << folder;
    }
  }
  EXPECT_FALSE(Exists(t / "q.zlp"));
}

// Run as on a file system without unnamed files, where a file being extracted has a hidden name for a
// while, with the output files limited to 1 MiB; the signal that ends it, or 0 and its exit code.
int ExtractLimited(const TScratchDir& t, bool ignoreTheLimitSignal, int& exitCode) {
  const std::string tool = std::string(KS_BIN_DIR) + "/ZLPack";
  const std::string preload = std::string(KS_BIN_DIR) + "/preload/KSNoUnnamedFiles.so";
  const pid_t child = ::fork();
  if (child == 0) {
    // RLIMIT_FSIZE of 1 MiB caps every file the process writes. Writing past it raises SIGXFSZ,
    // which kills the process unless the signal is ignored, in which case the write fails instead.
    const rlimit limit{1 << 20, 1 << 20};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    if (ignoreTheLimitSignal) ::signal(SIGXFSZ, SIG_IGN);
    ::setenv("LD_PRELOAD", preload.c_str(), 1);
    // The tool's error output is sent to /dev/null.
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, 2);
    ::execl(tool.c_str(), "ZLPack", "extract-all", (t / "p.zlp").c_str(), "--flat", (t / "out").c_str(), nullptr);
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // A 127 here means the exec failed.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // Returns the signal number when the child was killed, else 0, with the exit code left in
  // exitCode.
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

// Killed in the middle of a file, an extraction leaves its hidden file, which says whose it is: the next
// extraction into that folder removes it. One that fails removes its own.
TEST(ZLPack, PartialFilesOfAKilledExtractionAreSweptAndAFailedOneLeavesNone) {
  TScratchDir t;
  // 4 MiB is four times the limit, so writing big.bin crosses it.
  const std::string big(4 << 20, 'B');
  WriteFile(t / "src/big.bin", big);
  WriteFile(t / "src/small.txt", "small");
  ASSERT_EQ(RunTool(t, {"pack", t / "p.zlp", "--level", "none", t / "src"}).Code, 0);

  int code = 0;
  ASSERT_EQ(ExtractLimited(t, false, code), SIGXFSZ);
  const std::string left = ListTree(t / "out");
  // rfind at position 0 checks that the only entry starts with ".big.bin.~", the hidden name of
  // the partial file.
  ASSERT_EQ(left.rfind(".big.bin.~", 0), 0u) << left;
  ASSERT_EQ(std::count(left.begin(), left.end(), '\n'), 1) << left;

  // With SIGXFSZ ignored, the oversized write fails and the tool exits with 1. It also removes
  // both the killed run's leftover and its own partial file.
  EXPECT_EQ(ExtractLimited(t, true, code), 0);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(ListTree(t / "out"), "");

  ASSERT_EQ(ExtractLimited(t, false, code), SIGXFSZ);
  // An extraction without the limit sweeps the leftover and writes both files.
  ASSERT_EQ(RunTool(t, {"extract-all", t / "p.zlp", "--flat", t / "out"}).Code, 0);
  EXPECT_EQ(ListTree(t / "out"), "big.bin\nsmall.txt\n");
  EXPECT_EQ(ReadFile(t / "out/big.bin"), big);
}

TEST(ZLPack, RefusesHostilePackagesAndWrongCommandLines) {
  TScratchDir t;
  // The entry path "\..\" would place x.txt one level above the target folder.
  WriteFile(t / "evil.zlp", OneEntryPackage("x.txt", "\\..\\", "evil"));
  const TResult r = RunTool(t, {"extract-all", t / "evil.zlp", t / "out"});
  EXPECT_EQ(r.Code, 1);
  EXPECT_NE(r.Err.find("EZLibPackage: Datei ..\\x.txt w\303\274rde au\303\237erhalb des Zielordners geschrieben"),
            std::string::npos)
      << r.Err;
  // Nothing is written one level above out.
  EXPECT_FALSE(Exists(t / "x.txt"));

  WriteFile(t / "junk.zlp", "not a package at all");
  const TResult junk = RunTool(t, {"list", t / "junk.zlp"});
  EXPECT_EQ(junk.Code, 1);
  EXPECT_NE(junk.Err.find("Falsches Dateiformat"), std::string::npos);
  // A package that cannot be read is left unchanged.
  EXPECT_EQ(ReadFile(t / "junk.zlp"), "not a package at all");

  // Each of these wrong command lines ends with code 2: no arguments, an unknown command, add
  // without files, an unknown level, and list without a package.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {}, {"frobnicate"}, {"add", t / "p.zlp"}, {"add", t / "p.zlp", "--level", "ultra", "x"}, {"list"}}) {
    EXPECT_EQ(RunTool(t, args).Code, 2);
  }
  // None of those runs creates the package.
  EXPECT_FALSE(Exists(t / "p.zlp"));
}
