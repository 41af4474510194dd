#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <vector>

#include "KSFiles.h"
#include "KSTestSupport.h"

using namespace ksrtl;

namespace {

class KSFilesTest : public testing::Test {
 protected:
  void Put(const std::string& name, const std::string& content) { ASSERT_TRUE(TryWriteWholeFile(Dir + name, content)); }
  std::string Get(const std::string& name) {
    std::string s;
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
    std::sort(r.begin(), r.end());
    return r;
  }
  mode_t ModeOf(const std::string& name) {
    struct stat st {};
    EXPECT_EQ(::stat((Dir + name).c_str(), &st), 0);
    return st.st_mode & 07777;
  }
  kstest::TScratchDir Scratch;
  std::string Dir = Scratch.Path().string() + "/";
};

// Sets an environment variable for one test and puts the old value back.
class TEnvGuard {
 public:
  TEnvGuard(const char* name, const char* value) : FName(name) {
    if (const char* old = std::getenv(name)) FOld = old;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~TEnvGuard() {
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
  EXPECT_EQ(ExcludeTrailingPathDelimiter("/"), "/");
}

TEST(KSFilesPaths, ProductFolderIsTheProgramsFolder) {
  const std::string program = GetProgramFileName();
  ASSERT_FALSE(program.empty());
  EXPECT_EQ(ExtractFileName(program), "rtl_KSFilesTest");
  EXPECT_EQ(GetProductDir(), ExtractFilePath(program));
  EXPECT_EQ(ResolveProductPath("Temp\\x"), GetProductDir() + "Temp/x");
}

TEST_F(KSFilesTest, StatusTimesAndAttributes) {
  EXPECT_EQ(FileSize(Dir + "missing"), -1);
  EXPECT_FALSE(FileExists(Dir + "missing"));
  EXPECT_TRUE(DirectoryExists(Dir));
  EXPECT_FALSE(FileExists(Dir));
  EXPECT_EQ(FileSize(Dir), 0);

  ASSERT_TRUE(ForceDirectories(Dir + "a/b/c/"));
  EXPECT_TRUE(DirectoryExists(Dir + "a/b/c"));
  Put("f", "x");
  EXPECT_FALSE(ForceDirectories(Dir + "f/g"));

  // Sizes beyond 32 bits: a sparse file costs no space.
  {
    const int fd = ::open((Dir + "big").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, int64_t(5) << 30), 0);
    ::close(fd);
  }
  EXPECT_EQ(FileSize(Dir + "big"), int64_t(5) << 30);

  const timespec when{1700000000, 0};
  ASSERT_TRUE(SetFileModTime(Dir + "f", when));
  timespec got{};
  ASSERT_TRUE(GetFileModTime(Dir + "f", got));
  EXPECT_EQ(got.tv_sec, when.tv_sec);
  EXPECT_FALSE(SetFileModTime(Dir + "missing", when));

  ::chmod((Dir + "f").c_str(), 0664);
  EXPECT_FALSE(FileIsReadOnly(Dir + "f"));
  ASSERT_TRUE(FileSetReadOnly(Dir + "f", true));
  EXPECT_EQ(ModeOf("f"), 0444u);
  EXPECT_TRUE(FileIsReadOnly(Dir + "f"));
  ASSERT_TRUE(FileSetReadOnly(Dir + "f", false));
  EXPECT_EQ(ModeOf("f"), 0644u);

  for (const mode_t mode : {0644, 0755, 0444})
    EXPECT_FALSE((::chmod((Dir + "f").c_str(), mode), WritableByOthers(Dir + "f"))) << std::oct << mode;
  for (const mode_t mode : {0664, 0646, 0777})
    EXPECT_TRUE((::chmod((Dir + "f").c_str(), mode), WritableByOthers(Dir + "f"))) << std::oct << mode;
  EXPECT_TRUE(WritableByOthers(Dir + "missing"));
  ::chmod((Dir + "f").c_str(), 0644);
}

TEST_F(KSFilesTest, WholeFilesKeepEveryByte) {
  const std::string bytes("a\0b\r\n\xFF", 6);
  Put("bin", bytes);
  EXPECT_EQ(Get("bin"), bytes);
  Put("empty", "");
  EXPECT_EQ(Get("empty"), "");
  EXPECT_THROW(ReadWholeFile(Dir + "missing"), EFOpenError);
  EXPECT_THROW(ReadWholeFile(Dir), EFOpenError);
  EXPECT_THROW(WriteWholeFile(Dir + "nofolder/x", "x"), EFCreateError);
}

TEST_F(KSFilesTest, ReplaceKeepsModeAndLeavesNoTemporaryFile) {
  Put("cfg.ini", "old");
  ::chmod((Dir + "cfg.ini").c_str(), 0640);
  Put("cfg.ini", "new");
  EXPECT_EQ(Get("cfg.ini"), "new");
  EXPECT_EQ(ModeOf("cfg.ini"), 0640u);
  EXPECT_EQ(Entries(), std::vector<std::string>{"cfg.ini"});

  // A new file gets the requested mode.
  ::umask(022);
  WriteWholeFile(Dir + "private", "p", 0600);
  EXPECT_EQ(ModeOf("private"), 0600u);
}

TEST_F(KSFilesTest, UncommittedOrFailedReplaceLeavesTheOldFile) {
  Put("t", "old");
  {
    TAtomicFile f(Dir + "t");
    f.Write("half");
  }
  EXPECT_EQ(Get("t"), "old");

  // A write that the file-size limit stops half-way.
  {
    struct rlimit old {};
    ::getrlimit(RLIMIT_FSIZE, &old);
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    EXPECT_THROW(WriteWholeFile(Dir + "t", std::string(100000, 'x')), EInOutError);
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
  }
  EXPECT_EQ(Get("t"), "old");

  // The rename itself fails: the target is a folder.
  ASSERT_EQ(::mkdir((Dir + "d").c_str(), 0700), 0);
  EXPECT_THROW(WriteWholeFile(Dir + "d", "x"), EInOutError);
  EXPECT_TRUE(DirectoryExists(Dir + "d"));
  EXPECT_EQ(Entries(), (std::vector<std::string>{"d", "t"}));
}

TEST_F(KSFilesTest, ReplacingALinkReplacesTheFileItNames) {
  ASSERT_EQ(::mkdir((Dir + "real").c_str(), 0700), 0);
  Put("real/x.ini", "old");
  ASSERT_EQ(::symlink((Dir + "real/x.ini").c_str(), (Dir + "link.ini").c_str()), 0);
  Put("link.ini", "new");
  struct stat st {};
  ASSERT_EQ(::lstat((Dir + "link.ini").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(Get("real/x.ini"), "new");
}

TEST_F(KSFilesTest, DescriptorsAreCloseOnExec) {
  TAtomicFile f(Dir + "x");
  bool seen = false;
  DIR* d = ::opendir("/proc/self/fd");
  while (dirent* e = ::readdir(d)) {
    char target[4096] = {};
    const std::string link = std::string("/proc/self/fd/") + e->d_name;
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target).rfind(Dir + ".x.", 0) == 0) {
      seen = true;
      EXPECT_TRUE(::fcntl(std::atoi(e->d_name), F_GETFD) & FD_CLOEXEC);
    }
  }
  ::closedir(d);
  EXPECT_TRUE(seen);
}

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
  TEnvGuard tmp("TMPDIR", Dir.c_str());
  TEnvGuard xdg("XDG_RUNTIME_DIR", nullptr);
  const std::string uid = std::to_string(::geteuid());

  EXPECT_EQ(GetSystemTempDir(), Dir);
  const std::string priv = GetPrivateTempDir();
  EXPECT_EQ(priv, Dir + "VarnoKestrane-" + uid + "/");
  EXPECT_EQ(ModeOf("VarnoKestrane-" + uid), 0700u);
  ::chmod(priv.c_str(), 0777);
  EXPECT_EQ(GetPrivateTempDir(), priv);
  EXPECT_EQ(ModeOf("VarnoKestrane-" + uid), 0700u);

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
    EXPECT_EQ(GetSystemTempDir(), "/tmp/");
  }
}

TEST_F(KSFilesTest, PrivateFolderOfAnotherUserIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand a folder to another user";
  const std::string dir = Dir + "theirs";
  ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0);
  ASSERT_EQ(::chown(dir.c_str(), 12345, 12345), 0);
  EXPECT_THROW(OpenPrivateDir(dir), EInOutError);
}
