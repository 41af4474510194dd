#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KSDynLib.h"

using namespace ksrtl;

namespace {

// The C library as this process loaded it, by its full path.
std::string CLibraryPath() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&::getpid), &info) || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace

TEST(KSDynLib, LoadsByFullPathFindsExportsAndFrees) {
  const std::string path = CLibraryPath();
  ASSERT_FALSE(path.empty());
  ASSERT_EQ(path.front(), '/');
  TLibHandle library = LoadLibrary(path);
  ASSERT_NE(library, nullptr) << DynLibError();
  EXPECT_EQ(GetProcAddress(library, "getpid"), dlsym(RTLD_DEFAULT, "getpid"));
  EXPECT_EQ(GetProcAddress(library, "NoSuchExport_ks"), nullptr);
  EXPECT_NE(DynLibError().find("NoSuchExport_ks"), std::string::npos) << DynLibError();
  EXPECT_TRUE(FreeLibrary(library));
}

TEST(KSDynLib, FailuresAnswerNullAndLeaveTheirText) {
  struct Case {
    std::string path, text;
  } cases[] = {{"libc.so.6", "not an absolute path"},  // never looked up along a search path
               {"", "not an absolute path"},
               {"/nonexistent/libx.so", "libx.so"}};
  for (const auto& c : cases) {
    EXPECT_EQ(LoadLibrary(c.path), nullptr) << c.path;
    EXPECT_NE(DynLibError().find(c.text), std::string::npos) << DynLibError();
  }
  std::string pattern = testing::TempDir() + "ksdynlib-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  std::ofstream(pattern + "/text.so") << "not a library";
  EXPECT_EQ(LoadLibrary(pattern + "/text.so"), nullptr);
  EXPECT_FALSE(DynLibError().empty());
  std::filesystem::remove_all(pattern);
  EXPECT_EQ(GetProcAddress(nullptr, "getpid"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}
