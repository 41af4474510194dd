/*
 * Shared helpers over std::filesystem and GoogleTest. TScratchDir names its folder after the
 * running test; on destruction it keeps the folder when the test has failed and opens it up and
 * removes it otherwise. The file helpers read and write whole files and throw std::runtime_error
 * when they cannot. Exists and ListTree report file system errors as nothing found.
 */
#include "KSTestSupport.h"

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace fs = std::filesystem;

namespace kstest {

namespace {

// "ks-<test>-<pid>-<n>", the test's name cut to keep paths short (some tests write paths into
// fixed-size fields); parameterised names carry '/', which a folder name cannot.
std::string ScratchName() {
  // The counter keeps apart two scratch folders made in one test of one process.
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = info ? std::string(info->name()).substr(0, 32) : "scratch";
  std::replace(name.begin(), name.end(), '/', '_');
  return "ks-" + name + "-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

}  // namespace

TScratchDir::TScratchDir() : TScratchDir(::testing::TempDir()) {}

TScratchDir::TScratchDir(const fs::path& parent) : FPath(parent / ScratchName()) {
  fs::remove_all(FPath);  // a folder left by an earlier process of the same id
  fs::create_directories(FPath);
  // The mode is replaced, not added to, so the folder's mode is exactly owner read, write and
  // search.
  fs::permissions(FPath, fs::perms::owner_all, fs::perm_options::replace);
}

TScratchDir::~TScratchDir() {
  if (::testing::Test::HasFailure()) {
    std::cerr << "scratch folder kept: " << FPath.string() << "\n";
    return;
  }
  std::error_code ec;
  // A folder a test made read-only would stop the removal.
  for (auto it = fs::recursive_directory_iterator(FPath, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(FPath, ec);
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // A folder is refused just like a file that cannot be opened.
  if (!in || fs::is_directory(path, ec)) throw std::runtime_error("cannot read " + path.string());
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw std::runtime_error("cannot read " + path.string());
  return bytes;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing first flushes, so a write that fails late still shows in the stream's state.
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

bool UpdateGolden() {
  if (!std::getenv("KS_UPDATE_GOLDEN")) return false;
  // Without CI the expected files may be rewritten; with CI a nonfatal failure is added and false
  // is returned.
  if (!std::getenv("CI")) return true;
  ADD_FAILURE() << "KS_UPDATE_GOLDEN is refused where CI is set: the expected files stay as they are";
  return false;
}

std::string ReadFileIfExists(const fs::path& path) { return Exists(path) ? ReadFile(path) : std::string(); }

bool Exists(const fs::path& path) {
  std::error_code ec;
  // symlink_status looks at a link itself, so a dangling link counts; an error reads as false.
  return fs::exists(fs::symlink_status(path, ec));
}

std::string ListTree(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator(); ++it)
    names.push_back(it->path().lexically_relative(folder).string());
  // Sorted so the text does not depend on the order in which the directory returns entries; an
  // error stops the listing quietly.
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& name : names) text += name + "\n";
  return text;
}

std::string WriteScript(const fs::path& path, const std::string& body, bool executable) {
  WriteFile(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, executable ? fs::perms(0755) : fs::perms(0644), fs::perm_options::replace);
  return path.string();
}

bool BecomeOtherUserKeepingAccess() {
  // Keep-caps keeps the permitted capabilities when the process leaves user 0; the group changes
  // first, while the process may still change it.
  if (::geteuid() != 0 || ::prctl(PR_SET_KEEPCAPS, 1) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
      ::setresuid(65534, 65534, 65534) != 0)
    return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return false;
  // The change of user empties the effective set, so the two folder-access rights are made
  // effective again, as far as they are still permitted.
  data[0].effective = data[0].permitted & ((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
  return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace kstest
