// What every test folder shares: a scratch folder per test, whole files in and out, small scripts.
// Standard library and GoogleTest only, so that tests over either run-time library can link it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace kstest {

// A fresh private folder, unique per test and process, named after the running test. Removed with
// everything in it (read-only folders too, never through a shell) when the test passed; kept for a
// look when it failed, its path on the error output.
class TScratchDir {
 public:
  TScratchDir();
  // In another folder than the tests' temporary one (another file system, say).
  explicit TScratchDir(const std::filesystem::path& parent);
  ~TScratchDir();
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;

  const std::filesystem::path& Path() const noexcept { return FPath; }
  // The path of name inside, as text (for joining with more text).
  std::string operator/(const std::string& name) const { return (FPath / name).string(); }

 private:
  std::filesystem::path FPath;
};

// The whole file's bytes; std::runtime_error when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);
// The whole file's bytes; empty while nothing has that name.
std::string ReadFileIfExists(const std::filesystem::path& path);
// The bytes as the whole file, its folders created; std::runtime_error when it cannot be written.
void WriteFile(const std::filesystem::path& path, std::string_view bytes);
// Whether anything has that name (a dangling link too).
bool Exists(const std::filesystem::path& path);
// Every path below folder (files, folders, links), relative to it, sorted, one a line.
std::string ListTree(const std::filesystem::path& folder);
// An "#!/bin/sh" script of body, executable unless asked otherwise; its path.
std::string WriteScript(const std::filesystem::path& path, const std::string& body, bool executable = true);

// Whether a golden-file test writes its expected files anew: KS_UPDATE_GOLDEN is set. Where CI is set too,
// the test fails instead: CI compares with the expected files, it never makes them.
bool UpdateGolden();

// In a forked child: becomes user and group 65534 but keeps the right to pass folder permissions, so
// that a check of the peer's user (not the folder's mode) is what stands in its way. False when this
// process is not root or cannot keep that right.
bool BecomeOtherUserKeepingAccess();

// A test with a scratch folder of its own in Dir.
class TScratchTest : public ::testing::Test {
 protected:
  // A script in Dir; its full path.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) const {
    return WriteScript(Dir / name, body, executable);
  }

  TScratchDir Scratch;
  const std::filesystem::path Dir = Scratch.Path();
};

template <class T>
class TScratchTestWithParam : public TScratchTest, public ::testing::WithParamInterface<T> {};

}  // namespace kstest
