#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "KSDynLib.h"
#include "KSPrivateImage.h"
#include "KSTestSupport.h"

using namespace ksrtl;

namespace {

// A library of the system with an export that answers from its own code and text.
std::string ZlibPath() {
  void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  link_map* map = nullptr;
  if (!zlib || dlinfo(zlib, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
  return map->l_name;
}

// The lines of /proc/self/maps that map the file and may be read or run.
int UsableMappingsOf(const std::string& path) {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  for (std::string line; std::getline(maps, line);)
    if (line.size() > path.size() && line.compare(line.size() - path.size(), path.size(), path) == 0 &&
        line.find("---p") == std::string::npos)
      ++count;
  return count;
}

TEST(KSPrivateImage, AFileRewrittenInPlaceNoLongerReachesTheLoadedLibrary) {
  const std::string source = ZlibPath();
  ASSERT_FALSE(source.empty());
  const kstest::TScratchDir scratch;
  const std::string copy = scratch / "libcopy.so";
  std::filesystem::copy_file(source, copy);
  TLibHandle library = LoadLibrary(copy);
  ASSERT_NE(library, nullptr) << DynLibError();
  using TVersion = const char* (*)();
  auto version = reinterpret_cast<TVersion>(GetProcAddress(library, "zlibVersion"));
  ASSERT_NE(version, nullptr);
  const std::string expected = version();
  EXPECT_GT(UsableMappingsOf(copy), 0);

  const TPrivateImageResult result = MakeImagePrivate(library);
  ASSERT_TRUE(result.Ok()) << result.Text;
  EXPECT_EQ(UsableMappingsOf(copy), 0);
  // Zeros in place of every byte, then no bytes at all: code and text run on as they were loaded, under
  // the file's name.
  const auto size = std::filesystem::file_size(copy);
  {
    std::ofstream out(copy, std::ios::binary | std::ios::in | std::ios::out);
    out << std::string(size, '\0');
  }
  EXPECT_EQ(version(), expected);
  std::filesystem::resize_file(copy, 0);
  EXPECT_EQ(version(), expected);
  EXPECT_EQ(ModuleFileName(reinterpret_cast<const void*>(version)), copy);
  EXPECT_TRUE(FreeLibrary(library));
}

TEST(KSPrivateImage, NoLibraryIsNotFound) {
  EXPECT_EQ(MakeImagePrivate(nullptr).Outcome, TPrivateImageOutcome::NotFound);
}

}  // namespace
