/*
 * Tests the file helpers. These cover path rules that turn stored names with '\' into paths under
 * a base, splitting names at '/', textual normalisation of absolute paths, and status and
 * permission queries. They also cover whole-file writes that replace the target as a whole,
 * conditional commits, removal of stale temporary files, copy and move, and the private temp and
 * runtime folders. The KSFilesTest fixture gives each test a fresh scratch folder in Dir, with Put
 * and Get as checking wrappers and Entries to catch left-over temporary files. TEnvGuard changes
 * one environment variable for a scope.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <vector>

#include "KSFiles.h"
#include "KSTestSupport.h"

using namespace ksrtl;

namespace {

class KSFilesTest : public testing::Test {
 protected:
  // ASSERT_TRUE in a helper returns only from the helper, so after a failed write the failure is
  // recorded and the test goes on.
  void Put(const std::string& name, const std::string& content) { ASSERT_TRUE(TryWriteWholeFile(Dir + name, content)); }
  std::string Get(const std::string& name) {
    std::string s;
    // EXPECT rather than ASSERT lets Get return a value; on a failed read it returns an empty
    // string.
    EXPECT_TRUE(TryReadWholeFile(Dir + name, s)) << name;
    return s;
  }
  // Names in Dir other than the given ones: left-over temporary files show up here.
  std::vector<std::string> Entries() {
    std::vector<std::string> r;
    DIR* d = ::opendir(Dir.c_str());
    while (dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") r.push_back(e->d_name);
    ::closedir(d);
    // Sorting makes the comparisons independent of the order readdir gives.
    std::sort(r.begin(), r.end());
    return r;
  }
  mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((Dir + name).c_str(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the
    // file-type bits, so a plain file with mode 0640 compares equal to 0640u.
    return st.st_mode & 07777;
  }
  kstest::TScratchDir Scratch;
  // Dir ends in '/', so names are appended by plain concatenation; Scratch is declared first, so
  // it is built before Dir reads its path.
  std::string Dir = Scratch.Path().string() + "/";
};

// Sets an environment variable for one test and puts the old value back.
class TEnvGuard {
 public:
  // The name pointer is stored, not copied, so the string must live as long as the guard; each use
  // here passes a literal.
  TEnvGuard(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    // A null value means the variable is removed for the guard's scope.
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TEnvGuard() {
    // Restores the value seen at construction, or removes the variable when it was not set then.
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }

 private:
  const char* FName;
  std::optional<std::string> FOld;
};

}  // namespace

// ResolvePath turns '\' into '/' and joins a relative name to the base with exactly one '/'. A
// name starting with '/' ignores the base. An empty name gives an empty result, and an empty base
// leaves the name as it is. For example, "Plugins\\A.so" under "/opt/p/" gives
// "/opt/p/Plugins/A.so" with no doubled slash.
TEST(KSFilesPaths, StoredNamesFollowThePathRule) {
  struct Case {
    const char* name;
    const char* base;
    const char* expected;
  } cases[] = {
      {"Temp\\VarnoKestrane.mai", "/opt/p", "/opt/p/Temp/VarnoKestrane.mai"},
      {"Plugins\\A.so", "/opt/p/", "/opt/p/Plugins/A.so"},
      {"\\Logs\\x.log", "/opt/p", "/opt/p/Logs/x.log"},  // leading '\' stays inside the base
      {"/var/log/x.log", "/opt/p", "/var/log/x.log"},
      {"sub/x.ini", "/", "/sub/x.ini"},
      {"", "/opt/p", ""},
      {"x", "", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(ResolvePath(c.name, c.base), c.expected) << c.name << " in " << c.base;
}

// Only '/' separates folders, so "a\\b.txt" is one name with extension ".txt". The extension
// starts at the last '.' of the final name: "x.tar.gz" gives ".gz", and ChangeFileExt swaps only
// that part, giving "x.tar.bak". A dot in a folder name, as in "/a/b.c/noext", gives no extension.
TEST(KSFilesPaths, NameHelpersSplitAtSlashOnly) {
  struct Case {
    const char* path;
    const char* name;
    const char* filePath;
    const char* dir;
    const char* ext;
    const char* bak;
  } cases[] = {
      {"/a/b.c/VarnoKestrane.log", "VarnoKestrane.log", "/a/b.c/", "/a/b.c", ".log", "/a/b.c/VarnoKestrane.bak"},
      {"/a/b.c/noext", "noext", "/a/b.c/", "/a/b.c", "", "/a/b.c/noext.bak"},
      {"x.tar.gz", "x.tar.gz", "", "", ".gz", "x.tar.bak"},
      {"/root", "root", "/", "/", "", "/root.bak"},
      {"a\\b.txt", "a\\b.txt", "", "", ".txt", "a\\b.bak"},
      {"dir/", "", "dir/", "dir", "", "dir/.bak"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExtractFileName(c.path), c.name) << c.path;
    EXPECT_EQ(ExtractFilePath(c.path), c.filePath) << c.path;
    EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    EXPECT_EQ(ExtractFileExt(c.path), c.ext) << c.path;
    EXPECT_EQ(ChangeFileExt(c.path, ".bak"), c.bak) << c.path;
  }
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a"), "/a/");
  EXPECT_EQ(IncludeTrailingPathDelimiter("/a/"), "/a/");
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/a/"), "/a");
  // The root keeps its only slash, so the result is never empty.
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

// Normalisation works on the text alone. It drops '.', removes the previous name for each '..' but
// never goes above '/', and collapses runs of '/'. A path ending in '/', '.' or '..' ends in '/'.
// For example, "/a/b/../../c/" gives "/c/". Names such as "..b" and "..." are ordinary. Relative
// paths are first joined to the current folder, and the empty path stays empty.
TEST(KSFilesPaths, AbsolutePathsAreNormalisedByTheirText) {
  const std::string here = GetCurrentDir();
  ASSERT_FALSE(here.empty());
  const struct Case {
    const char* path;
    std::string expected;
  } cases[] = {
      {"/", "/"},
      {"//a//b", "/a/b"},
      {"/a/./b/", "/a/b/"},
      {"/a/b/.", "/a/b/"},
      {"/a/b/..", "/a/"},
      {"/a/b/../", "/a/"},
      {"/a/b/../../c/", "/c/"},
      {"/..", "/"},
      {"/../a", "/a"},
      {"/a/../..", "/"},
      {"/a/..b/.c/...", "/a/..b/.c/..."},
      {"x", here + "/x"},
      {".", here + "/"},
      {"x/..", here + "/"},
      {"./x/../y//", here + "/y/"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AbsolutePath(c.path), c.expected) << c.path;
    // The C++ library's absolute, normalised path says the same.
    if (*c.path != 0) {
      EXPECT_EQ(AbsolutePath(c.path), std::filesystem::absolute(c.path).lexically_normal().string()) << c.path;
    }
  }
}

TEST(KSFilesPaths, ARelativePathNeedsTheCurrentFolder) {
  kstest::TScratchDir scratch;
  // A descriptor to the current folder lets the test return with fchdir after the folder it moves
  // into is deleted by name.
  const int back = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(back, 0);
  const std::string gone = scratch / "gone";
  ASSERT_EQ(::mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(::chdir(gone.c_str()), 0);
  // After rmdir the current folder has no path any more, so a relative name cannot be resolved and
  // throws EInOutError, while an absolute name needs no current folder and is still normalised.
  ASSERT_EQ(::rmdir(gone.c_str()), 0);
  EXPECT_THROW(AbsolutePath("x"), EInOutError);
  EXPECT_EQ(AbsolutePath("/x/./y"), "/x/y");
  EXPECT_EQ(::fchdir(back), 0);
  ::close(back);
}

TEST(KSFilesPaths, ProductFolderIsTheProgramsFolder) {
  const std::string program = GetProgramFileName();
  ASSERT_FALSE(program.empty());
  // The product folder is the folder of the running test binary, with its trailing '/'.
  EXPECT_EQ(ExtractFileName(program), "rtl_KSFilesTest");
  EXPECT_EQ(GetProductDir(), ExtractFilePath(program));
  // Product paths follow the same '\' to '/' rule, under the product folder.
  EXPECT_EQ(ResolveProductPath("Temp\\x"), GetProductDir() + "Temp/x");
}

TEST_F(KSFilesTest, StatusTimesAndAttributes) {
  // A missing file has size -1. A folder reports size 0, and FileExists is false for it, so
  // FileExists answers only for non-folders.
  EXPECT_EQ(FileSize(Dir + "missing"), -1);
  EXPECT_FALSE(FileExists(Dir + "missing"));
  EXPECT_TRUE(DirectoryExists(Dir));
  EXPECT_FALSE(FileExists(Dir));
  EXPECT_EQ(FileSize(Dir), 0);

  ASSERT_TRUE(ForceDirectories(Dir + "a/b/c/"));
  EXPECT_TRUE(DirectoryExists(Dir + "a/b/c"));
  Put("f", "x");
  // A path that runs through a regular file cannot be created, so ForceDirectories answers false.
  EXPECT_FALSE(ForceDirectories(Dir + "f/g"));

  // Sizes beyond 32 bits: a sparse file costs no space.
  {
    const int fd = ::open((Dir + "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    // 5 << 30 is 5368709120 bytes, above 2^32 = 4294967296, so a size held in 32 bits would come
    // out wrong. ftruncate extends the file without writing data.
    ASSERT_EQ(::ftruncate(fd, int64_t(5) << 30), 0);
    ::close(fd);
  }
  EXPECT_EQ(FileSize(Dir + "big"), int64_t(5) << 30);

  const timespec when{1700000000, 0};
  ASSERT_TRUE(SetFileModTime(Dir + "f", when));
  timespec got{};
  ASSERT_TRUE(GetFileModTime(Dir + "f", got));
  // Only whole seconds are compared.
  EXPECT_EQ(got.tv_sec, when.tv_sec);
  EXPECT_FALSE(SetFileModTime(Dir + "missing", when));

  ::chmod((Dir + "f").c_str(), 0664);
  EXPECT_FALSE(FileIsReadOnly(Dir + "f"));
  ASSERT_TRUE(FileSetReadOnly(Dir + "f", true));
  // Setting read-only clears every write bit, so 0664 becomes 0444. Clearing it adds back only the
  // owner's write bit, so 0444 becomes 0644, not the earlier 0664.
  EXPECT_EQ(ModeOf("f"), 0444u);
  EXPECT_TRUE(FileIsReadOnly(Dir + "f"));
  ASSERT_TRUE(FileSetReadOnly(Dir + "f", false));
  EXPECT_EQ(ModeOf("f"), 0644u);

  for (const mode_t mode : {0644, 0755, 0444})
    EXPECT_FALSE((::chmod((Dir + "f").c_str(), mode), WritableByOthers(Dir + "f"))) << std::oct << mode;
  // A group write bit (0664) or an other write bit (0646) is enough, and a file that cannot be
  // examined also counts as writable by others.
  for (const mode_t mode : {0664, 0646, 0777})
    EXPECT_TRUE((::chmod((Dir + "f").c_str(), mode), WritableByOthers(Dir + "f"))) << std::oct << mode;
  EXPECT_TRUE(WritableByOthers(Dir + "missing"));
  ::chmod((Dir + "f").c_str(), 0644);
}

TEST_F(KSFilesTest, WholeFilesKeepEveryByte) {
  // The explicit length 6 keeps the embedded NUL, and the CR LF pair and byte 0xFF check that
  // nothing is translated.
  const std::string bytes("a\0b\r\n\xFF", 6);
  Put("bin", bytes);
  EXPECT_EQ(Get("bin"), bytes);
  Put("empty", "");
  EXPECT_EQ(Get("empty"), "");
  EXPECT_THROW(ReadWholeFile(Dir + "missing"), EFOpenError);
  // Reading a folder throws the same EFOpenError as a missing file; writing into a missing folder
  // throws EFCreateError.
  EXPECT_THROW(ReadWholeFile(Dir), EFOpenError);
  EXPECT_THROW(WriteWholeFile(Dir + "nofolder/x", "x"), EFCreateError);
}

TEST_F(KSFilesTest, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  Put("cfg.ini", "old");
  ::chmod((Dir + "cfg.ini").c_str(), 0640);
  // The replaced file keeps the existing mode 0640, and Entries shows no temporary file beside it.
  Put("cfg.ini", "new");
  EXPECT_EQ(Get("cfg.ini"), "new");
  EXPECT_EQ(ModeOf("cfg.ini"), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cfg.ini"});
  // Without a flush the names are swapped and the old file removed: the same outcome.
  struct stat before {};
  ASSERT_EQ(::stat((Dir + "cfg.ini").c_str(), &before), 0);
  // The 0666 passed here does not override the existing file's mode. The new inode shows the
  // target was replaced by another file rather than rewritten in place.
  WriteWholeFile(Dir + "cfg.ini", "newer", 0666, false);
  EXPECT_EQ(Get("cfg.ini"), "newer");
  EXPECT_EQ(ModeOf("cfg.ini"), 0640u);
  struct stat after {};
  ASSERT_EQ(::stat((Dir + "cfg.ini").c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cfg.ini"});

  // A new file gets the requested mode.
  ::umask(022);
  WriteWholeFile(Dir + "private", "p", 0600);
  EXPECT_EQ(ModeOf("private"), 0600u);
}

// The same bytes again are no change: no new file, the old time kept. Equal sizes still compare bytes.
TEST_F(KSFilesTest, ReplacingWithTheSameBytesLeavesTheFile) {
  Put("same", "abc");
  const std::string path = Dir + "same";
  // An old modification time makes any rewrite visible: the same inode and the same time
  // afterwards mean the file was left alone.
  const timespec old{1000000000, 0};
  ASSERT_TRUE(SetFileModTime(path, old));
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  Put("same", "abc");
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtim.tv_sec, old.tv_sec);
  // "abd" has the same size and differs only in its last byte, so equal sizes alone are not taken
  // as no change.
  Put("same", "abd");
  EXPECT_EQ(Get("same"), "abd");
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  EXPECT_NE(after.st_mtim.tv_sec, old.tv_sec);
}

TEST_F(KSFilesTest, UncommittedOrFailedReplaceLeavesTheOldFile) {
  Put("t", "old");
  {
    // The TAtomicFile is destroyed without Commit, so the target keeps "old".
    TAtomicFile f(Dir + "t");
    f.Write("half");
  }
  EXPECT_EQ(Get("t"), "old");

  // A write that the file-size limit stops half-way.
  {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of ending the
    // process. The 4096-byte limit stops the 100000-byte write part way, and the old limit and
    // handler are restored afterwards.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(WriteWholeFile(Dir + "t", std::string(100000, 'x')), EInOutError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(Get("t"), "old");

  // The rename itself fails: the target is a folder, which no swap of names takes either.
  ASSERT_EQ(::mkdir((Dir + "d").c_str(), 0700), 0);
  // The folder target fails both with and without the flush. The folder survives and Entries shows
  // no temporary file left.
  EXPECT_THROW(WriteWholeFile(Dir + "d", "x"), EInOutError);
  EXPECT_THROW(WriteWholeFile(Dir + "d", "x", 0666, false), EInOutError);
  EXPECT_TRUE(DirectoryExists(Dir + "d"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"d", "t"}));
}

TEST_F(KSFilesTest, ReplacingALinkReplacesTheFileItNames) {
  ASSERT_EQ(::mkdir((Dir + "real").c_str(), 0700), 0);
  Put("real/x.ini", "old");
  ASSERT_EQ(::symlink((Dir + "real/x.ini").c_str(), (Dir + "link.ini").c_str()), 0);
  // The link stays a link while the file it names gets the new bytes.
  Put("link.ini", "new");
  struct stat st {};
  ASSERT_EQ(::lstat((Dir + "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("real/x.ini"), "new");
}

// A replacement that must not write over another's file looks at the target just before its rename;
// when the target is not the one expected, nothing is renamed and nothing is left behind.
TEST_F(KSFilesTest, AConditionalReplaceWritesOnlyOverTheFileItExpects) {
  // These run between Write and CommitIf. inPlace overwrites the same inode with bytes of the same
  // size, replaced renames another file over the target, removed deletes it, and made creates it
  // where none was.
  const auto inPlace = [this] {
    const int fd = ::open((Dir + "t").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, "OLD", 3, 0), 3);
    ::close(fd);
  };
  const auto replaced = [this] {
    Put("other", "other");
    ASSERT_EQ(::rename((Dir + "other").c_str(), (Dir + "t").c_str()), 0);
  };
  const auto removed = [this] { ASSERT_EQ(::unlink((Dir + "t").c_str()), 0); };
  const auto made = [this] { Put("t", "made"); };
  const auto nothing = [] {};
  const struct {
    const char* Name;
    TTargetRule Rule;
    bool Exists;
    std::function<void()> Meanwhile;
    // Any commits over whatever is there, and Missing only while no target exists. SameFile
    // commits while the target is still the same file, even when written in place. Unchanged also
    // refuses a target written in place.
    const char* After;  // the target afterwards; nullptr: none
  } cases[] = {
      {"any, replaced", TTargetRule::Any, true, replaced, "new"},
      {"missing, still", TTargetRule::Missing, false, nothing, "new"},
      {"missing, made", TTargetRule::Missing, false, made, "made"},
      {"same file, written", TTargetRule::SameFile, true, inPlace, "new"},
      {"same file, replaced", TTargetRule::SameFile, true, replaced, "other"},
      {"same file, removed", TTargetRule::SameFile, true, removed, nullptr},
      {"unchanged, still", TTargetRule::Unchanged, true, nothing, "new"},
      {"unchanged, written", TTargetRule::Unchanged, true, inPlace, "OLD"},
      {"unchanged, replaced", TTargetRule::Unchanged, true, replaced, "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ::unlink((Dir + "t").c_str());
    TExpectedTarget expected;
    expected.Rule = c.Rule;
    if (c.Exists) {
      Put("t", "old");
      // The status is taken before the TAtomicFile exists, so it describes the target the commit
      // expects.
      ASSERT_TRUE(GetFileStatus(Dir + "t", expected.Status));
    }
    TAtomicFile file(Dir + "t");
    file.Write("new");
    c.Meanwhile();
    const std::string after = c.After ? c.After : "";
    // Only a case that ends with "new" counts as Replaced. Every other case must answer
    // TargetChanged and leave the target as Meanwhile left it.
    EXPECT_EQ(file.CommitIf(expected), after == "new" ? TCommitOutcome::Replaced : TCommitOutcome::TargetChanged);
    // An empty folder for the removed case shows a refused commit also deletes its own temporary
    // file.
    EXPECT_EQ(Entries(), c.After ? std::vector<std::string>{"t"} : std::vector<std::string>{});
    EXPECT_EQ(c.After ? Get("t") : "", after);
  }
}

TEST_F(KSFilesTest, DescriptorsAreCloseOnExec) {
  TAtomicFile f(Dir + "x");
  bool seen = false;
  // Each descriptor of this process appears under /proc/self/fd as a link. One pointing into Dir
  // belongs to the open TAtomicFile and must carry FD_CLOEXEC. seen makes sure at least one was
  // found.
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) {
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    // The new file has no name yet where the file system allows ("<folder>/#<inode> (deleted)").
    if (n > 0 && std::string(target).rfind(Dir, 0) == 0) {
      seen = true;
      EXPECT_TRUE(::fcntl(std::atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
    }
  }
  ::closedir(d);
  EXPECT_TRUE(seen);
}

// A writer killed half-way leaves nothing that the next writer of the folder keeps.
TEST_F(KSFilesTest, AKilledReplaceLeavesNothingBehindTheNextWriter) {
  Put("m", "old");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child writes 1 MiB and kills itself before any commit. SIGKILL runs no destructors, so
  // whatever temporary file it made stays, and the parent's next Put must clear it.
  if (child == 0) {
    TAtomicFile f(Dir + "m");
    f.Write(std::string(1 << 20, 'x'));
    ::raise(SIGKILL);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(Get("m"), "old");
  Put("other", "x");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"m", "other"}));

  // A writer still at work keeps its file.
  TAtomicFile live(Dir + "m");
  live.Write("new");
  Put("other", "y");
  live.Commit();
  EXPECT_EQ(Get("m"), "new");
  EXPECT_EQ(Entries(), (std::vector<std::string>{"m", "other"}));
}

// Named temporary files tell whose they are; only those of a gone writer, and unlocked, are removed.
TEST_F(KSFilesTest, StaleTemporaryFilesOfGoneWritersAreRemoved) {
  std::string boot, stat;
  ASSERT_TRUE(TryReadWholeFile("/proc/sys/kernel/random/boot_id", boot));
  // The boot id is read without its dashes and newline to match the boot part of temporary names.
  boot.erase(std::remove_if(boot.begin(), boot.end(), [](char c) { return c == '-' || c == '\n'; }), boot.end());
  ASSERT_TRUE(TryReadWholeFile("/proc/self/stat", stat));
  // Parsing starts after the last ')' because the command name may itself hold spaces or
  // parentheses. The substring begins at field 3, so the loop leaves field 22, the process start
  // time, in start.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string start;
  for (int i = 3; i <= 22; ++i) fields >> start;
  const std::string self = std::to_string(::getpid());
  // A child that has exited and been reaped supplies a pid with no live process behind it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(0);
  ASSERT_EQ(::waitpid(child, nullptr, 0), child);
  const std::string gonePid = std::to_string(child);
  auto name = [](const std::string& b, const std::string& pid, const std::string& st) {
    // The form used here is "." + target name + ".~" + boot + "." + pid + "." + start + "." +
    // twelve lowercase hex digits + ".tmp".
    return ".m.~" + b + "." + pid + "." + st + ".0123456789ab.tmp";
  };
  const std::string otherBoot(32, 'f'), untold(32, '0');
  // One less than this process's start time marks an earlier process that had the same pid.
  const std::string before = std::to_string(std::stoull(start) - 1);
  const std::vector<std::string> gone = {
      name(otherBoot, self, start),                               // another boot
      name(boot, self, start + "0"),                              // a time this boot has not reached
      name(untold, self, before),                                 // this pid, but another process before us
      name(untold, self, start + "0"), name(boot, gonePid, "1"),  // no such process
      name(untold, gonePid, "1"),      ".a.b.c." + name(otherBoot, "7", "7").substr(3),
  };
  const std::vector<std::string> kept = {
      name(boot, self, start),    // ours, at work
      name(untold, self, start),  // as this process writes them
      name(otherBoot, "8", "8"),  // locked: a writer this process cannot see
      ".m.0123456789ab.tmp",      // another form
      ".m.~" + boot + ".1.1.0123456789AB.tmp",
      name(boot, "x", "1"),
      "m.~" + otherBoot + ".1.1.0123456789ab.tmp",
      name(otherBoot, "9", "9") + ".old",
  };
  // Planted directly: every replace would clear the gone ones at once.
  auto plant = [&](const std::string& n) {
    // O_EXCL makes each planted name a new empty file, so a name listed twice would show up as a
    // failure.
    const int fd = ::open((Dir + n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    EXPECT_GE(fd, 0) << n;
    return fd;
  };
  for (const auto& n : gone) ::close(plant(n));
  for (const auto& n : kept) ::close(plant(n));
  const int locked = ::open((Dir + kept[2]).c_str(), O_RDONLY | O_CLOEXEC);
  // The lock on kept[2] holds through Put; that file has the same form as the removed ones and
  // differs only by being locked.
  ASSERT_EQ(::flock(locked, LOCK_EX), 0);
  // A folder and a link with names of the removable form are never removed.
  const std::string folderName = name(otherBoot, "10", "10"), linkName = name(otherBoot, "11", "11");
  ASSERT_EQ(::mkdir((Dir + folderName).c_str(), 0700), 0);
  ASSERT_EQ(::symlink((Dir + "m").c_str(), (Dir + linkName).c_str()), 0);

  // Put clears the stale files, so only the kept names, the target and the folder and link remain.
  Put("m", "x");
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {"m", folderName, linkName});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(), expected);
  ::close(locked);
  // Once the lock is released, an explicit sweep removes kept[2] and leaves every other name.
  RemoveStaleTempFiles(Dir);
  expected.erase(std::find(expected.begin(), expected.end(), kept[2]));
  EXPECT_EQ(Entries(), expected);
}

// The copy takes the bytes, the mode 0751 and the modification time. A missing source leaves the
// target untouched for both copy and move, and a move removes the source and leaves no temporary
// file.
TEST_F(KSFilesTest, CopyAndMoveReplaceOnlyWhenComplete) {
  Put("src", "data");
  ::chmod((Dir + "src").c_str(), 0751);
  const timespec when{1600000000, 0};
  SetFileModTime(Dir + "src", when);
  Put("dst", "old");
  ASSERT_TRUE(CopyFileReplacing(Dir + "src", Dir + "dst"));
  EXPECT_EQ(Get("dst"), "data");
  EXPECT_EQ(ModeOf("dst"), 0751u);
  timespec got{};
  GetFileModTime(Dir + "dst", got);
  EXPECT_EQ(got.tv_sec, when.tv_sec);

  EXPECT_FALSE(CopyFileReplacing(Dir + "missing", Dir + "dst"));
  EXPECT_FALSE(MoveFileReplacing(Dir + "missing", Dir + "dst"));
  EXPECT_EQ(Get("dst"), "data");

  Put("dst", "old");
  ASSERT_TRUE(MoveFileReplacing(Dir + "src", Dir + "dst"));
  EXPECT_FALSE(FileExists(Dir + "src"));
  EXPECT_EQ(Get("dst"), "data");
  EXPECT_EQ(Entries(), std::vector<std::string>{"dst"});
}

TEST_F(KSFilesTest, MoveAcrossFileSystemsCopiesThenDeletes) {
  // The test runs only when /dev/shm is writable and on another device; a move there must still
  // end with the payload in the target and the source gone.
  struct stat here {
  }, shm{};
  if (::stat(Dir.c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev ||
      ::access("/dev/shm", W_OK) != 0)
    GTEST_SKIP() << "no second writable file system";
  const kstest::TScratchDir otherDir("/dev/shm");
  const std::string other = otherDir.Path().string();
  Put("src", "payload");
  const std::string target = other + "/dst";
  ASSERT_TRUE(TryWriteWholeFile(target, "old"));
  EXPECT_TRUE(MoveFileReplacing(Dir + "src", target));
  std::string got;
  EXPECT_TRUE(TryReadWholeFile(target, got));
  EXPECT_EQ(got, "payload");
  EXPECT_FALSE(FileExists(Dir + "src"));
}

TEST_F(KSFilesTest, PrivateFoldersArePrivateAndChecked) {
  // TMPDIR points at the scratch folder and XDG_RUNTIME_DIR is removed, so both folders are
  // derived from Dir.
  TEnvGuard tmp("TMPDIR", Dir.c_str());
  TEnvGuard xdg("XDG_RUNTIME_DIR", nullptr);
  const std::string uid = std::to_string(::geteuid());

  EXPECT_EQ(GetSystemTempDir(), Dir);
  const std::string priv = GetPrivateTempDir();
  // The private temp folder has mode 0700, and a mode widened to 0777 is put back to 0700 on the
  // next call.
  EXPECT_EQ(priv, Dir + "VarnoKestrane-" + uid + "/");
  EXPECT_EQ(ModeOf("VarnoKestrane-" + uid), 0700u);
  ::chmod(priv.c_str(), 0777);
  EXPECT_EQ(GetPrivateTempDir(), priv);
  EXPECT_EQ(ModeOf("VarnoKestrane-" + uid), 0700u);

  // With no XDG_RUNTIME_DIR the runtime folder falls back to "varnotool-" + uid under the temp
  // folder. An existing XDG folder gets a "varnotool" folder inside it, and an XDG path that does
  // not exist falls back again.
  EXPECT_EQ(GetPrivateRuntimeDir(), Dir + "varnotool-" + uid + "/");
  {
    ASSERT_EQ(::mkdir((Dir + "run").c_str(), 0700), 0);
    TEnvGuard own("XDG_RUNTIME_DIR", (Dir + "run").c_str());
    EXPECT_EQ(GetPrivateRuntimeDir(), Dir + "run/varnotool/");
  }
  {
    TEnvGuard none("XDG_RUNTIME_DIR", (Dir + "gone").c_str());
    EXPECT_EQ(GetPrivateRuntimeDir(), Dir + "varnotool-" + uid + "/");
  }

  // Where peers meet, a folder that others could enter is refused rather than repaired.
  ::chmod((Dir + "varnotool-" + uid).c_str(), 0777);
  EXPECT_THROW(GetPrivateRuntimeDir(), EInOutError);

  // A link planted under the name is refused, not followed.
  ::rmdir((Dir + "varnotool-" + uid).c_str());
  ASSERT_EQ(::mkdir((Dir + "elsewhere").c_str(), 0700), 0);
  ASSERT_EQ(::symlink((Dir + "elsewhere").c_str(), (Dir + "varnotool-" + uid).c_str()), 0);
  EXPECT_THROW(GetPrivateRuntimeDir(), EInOutError);

  {
    TEnvGuard relative("TMPDIR", "relative/tmp");
    // A relative TMPDIR is ignored in favour of "/tmp/".
    EXPECT_EQ(GetSystemTempDir(), "/tmp/");
  }
}

TEST_F(KSFilesTest, PrivateFolderOfAnotherUserIsRefused) {
  // Handing a folder to another owner with chown needs root; 12345 serves only as an id other than
  // the test's.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const std::string dir = Dir + "theirs";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 12345, 12345), 0);
  EXPECT_THROW(OpenPrivateDir(dir), EInOutError);
}
