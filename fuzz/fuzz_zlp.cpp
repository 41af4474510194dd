// Any bytes as a package: opened read-only, listed, every entry extracted into a scratch target that holds
// links to a folder beside it. Nothing may crash, and nothing may appear outside the target.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "QDCompZLBPackage.h"

namespace fs = std::filesystem;

namespace {

const fs::path& Root() {
  static const fs::path root = [] {
    // libFuzzer may end without running exit handlers: clear what ended runs left behind.
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(fs::temp_directory_path(), ec)) {
      const std::string name = item.path().filename().string();
      if (name.rfind("fuzz_zlp.", 0) != 0) continue;
      const long pid = std::strtol(name.c_str() + 9, nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) fs::remove_all(item.path(), ec);
    }
    fs::path p = fs::temp_directory_path() / ("fuzz_zlp." + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p / "outside");
    std::ofstream(p / "outside" / "file") << "outside";
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Root(), ec);
    });
    return p;
  }();
  return root;
}

std::string Listing(const fs::path& folder) {
  std::string text;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it)
    text += it->path().lexically_relative(folder).string() + "\n";
  return text;
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "fuzz_zlp: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path& root = Root();
  const fs::path target = root / "target";
  fs::remove_all(target);
  fs::create_directories(target / "sub");
  fs::create_directory_symlink(root / "outside", target / "link");
  fs::create_symlink(root / "outside" / "file", target / "sub" / "file");
  const std::string package = (root / "in.zlp").string();
  {
    std::ofstream out(package, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const std::string before = Listing(root / "outside");
  {
    TZLibPackage zlp;
    zlp.SetOpenReadOnly(true);
    zlp.SetOnLoadAdvanced([](TZLibPackage&, ksrtl::TStream& stream) { (void)stream.GetSize(); });
    try {
      zlp.Open(package, false);
      const int32_t count = std::min<int32_t>(zlp.FileCount(), 64);
      for (int32_t i = 0; i < count; ++i) {
        const std::string name = zlp.Files(i).GetStoredName();
        try {
          ksrtl::TMemoryStream memory;
          zlp.ExtractToStream(name, memory);
          Check(memory.GetSize() == zlp.FileByName(name).GetSize(), "size differs from the directory");
        } catch (const std::exception&) {
        }
        try {
          zlp.SetExtractWithPaths(i % 2 == 0);
          zlp.ExtractFile(name, target.string(), i % 3 == 0 ? "sub\\" : "");
        } catch (const std::exception&) {
        }
      }
      zlp.Close();
    } catch (const std::exception&) {
    }
  }
  Check(Listing(root / "outside") == before, "something was written outside the target");
  std::vector<std::string> top;
  for (const auto& item : fs::directory_iterator(root)) top.push_back(item.path().filename().string());
  std::sort(top.begin(), top.end());
  Check(top == std::vector<std::string>{"in.zlp", "outside", "target"}, "something was written beside the target");
  std::ifstream in(root / "outside" / "file");
  std::string text;
  std::getline(in, text);
  Check(text == "outside", "a file outside the target changed");
  return 0;
}
