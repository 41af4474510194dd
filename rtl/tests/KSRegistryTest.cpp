/*
 * Tests TRegistry over an INI file whose bracketed sections are key paths and whose values may
 * carry a type prefix, and the two environment variables that choose the registry file and the
 * system folder. Keys are opened by absolute or relative path, then their sub-key names, value
 * types and strings are read back.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "KSFiles.h"
#include "KSRegistry.h"
#include "KSTestSupport.h"

using namespace ksrtl;
namespace fs = std::filesystem;

namespace {

class RegistryTest : public kstest::TScratchTest {
 protected:
  void Write(const std::string& text) { kstest::WriteFile(File, text); }
  // Joins the current key's sub-key names, each followed by ';', so their order and count are
  // checked in one string.
  std::string Names(TRegistry& reg) {
    TStringList names;
    reg.GetKeyNames(names);
    std::string out;
    for (const auto& n : names) out += n + ";";
    return out;
  }

  std::string File = (Dir / "reg.ini").string();
};

TEST_F(RegistryTest, KeysValuesAndTypes) {
  Write(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varno Server\\2.2]\r\nProgramPath=REG_SZ:/srv/old\r\n"
      "[HKEY_LOCAL_MACHINE\\software\\varno server\\3.0]\r\nProgramPath=REG_EXPAND_SZ:/srv/new\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varno Server\\3.0\\Deep\\Er]\r\nx=1\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion]\r\nProgramFilesDir=/opt\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\Varno Server\\9.0]\r\nProgramPath=/home\r\n");
  TRegistry reg(File);
  EXPECT_FALSE(reg.OpenKeyReadOnly("\\SOFTWARE\\Nobody"));
  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Varno Server"));
  // Sub-keys once each, whatever their case and depth; the other root stays apart.
  EXPECT_EQ(Names(reg), "2.2;3.0;");

  ASSERT_TRUE(reg.OpenKeyReadOnly("3.0"));  // below the current key
  // Value names match regardless of case, and the 3.0 values come from the section written in
  // lower case.
  EXPECT_EQ(reg.GetDataType("programpath"), rdExpandString);
  EXPECT_EQ(reg.ReadString("ProgramPath"), "/srv/new");
  EXPECT_EQ(Names(reg), "Deep;");

  ASSERT_TRUE(reg.OpenKeyReadOnly("\\SOFTWARE\\Varno Server\\2.2"));
  EXPECT_EQ(reg.GetDataType("ProgramPath"), rdString);
  EXPECT_EQ(reg.ReadString("ProgramPath"), "/srv/old");
  EXPECT_FALSE(reg.ValueExists("Other"));
  EXPECT_EQ(reg.GetDataType("Other"), rdUnknown);
  // A missing value throws on read instead of giving an empty string.
  EXPECT_THROW(reg.ReadString("Other"), ERegistryException);

  reg.CloseKey();
  // After CloseKey a path without a leading backslash starts from the root.
  ASSERT_TRUE(reg.OpenKeyReadOnly("SOFTWARE\\Microsoft\\Windows\\CurrentVersion"));
  EXPECT_EQ(reg.GetDataType("ProgramFilesDir"), rdString);  // no type: a plain string
  EXPECT_EQ(reg.ReadString("ProgramFilesDir"), "/opt");
}

TEST_F(RegistryTest, MissingFileIsEmptyUnreadableFileRaises) {
  TRegistry empty(File);
  // A registry file that does not exist yields no keys rather than an error.
  EXPECT_FALSE(empty.OpenKeyReadOnly("\\SOFTWARE"));
  fs::create_directories(File);  // a folder in the file's place cannot be read
  EXPECT_THROW(TRegistry{File}, ERegistryException);
}

TEST_F(RegistryTest, FileAndSystemFolderFromTheEnvironment) {
  setenv(RegistryVariable, File.c_str(), 1);
  // The variable overrides the file name; once it is unset the fixed default applies.
  EXPECT_EQ(RegistryFileName(), File);
  unsetenv(RegistryVariable);
  EXPECT_EQ(RegistryFileName(), "/etc/varnotool/registry.ini");

  const struct {
    const char* value;
    const char* dir;
  } cases[] = {
      {"/srv/sys/", "/srv/sys"}, {"/srv/sys", "/srv/sys"}, {"relative", "/usr/local/lib"}, {"", "/usr/local/lib"}};
  // A trailing slash is dropped, while a relative or empty value is ignored and gives the default
  // folder.
  for (const auto& c : cases) {
    setenv(SystemDirVariable, c.value, 1);
    EXPECT_EQ(GetSystemDir(), c.dir) << c.value;
  }
  unsetenv(SystemDirVariable);
  EXPECT_EQ(GetSystemDir(), "/usr/local/lib");
}

}  // namespace
