/*
 * Tests the dynamic-library wrapper against the C library this process already has loaded. A load
 * by absolute path must give a handle whose export lookup matches the default symbol search.
 * Failed lookups, relative or empty paths, missing files and non-library files must answer null
 * and leave a message that DynLibError returns. CLibraryPath finds the path by asking the loader
 * which object holds getpid.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "KSDynLib.h"
#include "KSTestSupport.h"

using namespace ksrtl;

namespace {

// The C library as this process loaded it, by its full path.
std::string CLibraryPath() {
  Dl_info info{};
  // dladdr answers zero, or gives no file name, when the address lies in no loaded object; the
  // empty result then stops the test at its first assertion.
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
  // Comparing with the default-scope lookup checks that the handle resolves to the same address
  // the process already uses.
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
  // A file that exists but holds plain text must still fail to load; only that some message is
  // left is checked.
  const kstest::TScratchDir scratch;
  kstest::WriteFile(scratch / "text.so", "not a library");
  EXPECT_EQ(LoadLibrary(scratch / "text.so"), nullptr);
  EXPECT_FALSE(DynLibError().empty());
  EXPECT_EQ(GetProcAddress(nullptr, "getpid"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
}
