// The host library binding, with the project's stand-in library and its recording variants.
#include <gtest/gtest.h>

#include <filesystem>

#include "InstallTestSupport.h"
#include "KSTestSupport.h"
#include "KSText.h"
#include "VarnoConfExMini.h"

using namespace kstest;
using insttest::Calls;
using insttest::HostLibrary;
namespace fs = std::filesystem;

namespace {

// A host folder with "Varno.ini" and the given variant of the library in "DLL".
std::string MakeHost(const TScratchDir& t, const std::string& name, const std::string& variant,
                     const std::string& ini) {
  const std::string host = t / name;
  fs::create_directories(host + "/DLL");
  // The variant only picks the source file. Every host gets it as DLL/VarnoConfEx.so, so Load
  // finds it in host/DLL.
  fs::copy_file(HostLibrary(variant), host + "/DLL/VarnoConfEx.so");
  // An empty ini leaves Varno.ini absent, so a test can write it later or work with a missing
  // file.
  if (!ini.empty()) WriteFile(host + "/Varno.ini", ini);
  return host;
}

TEST(HostLibrary, ReadsAndWritesSingleValuesKeepingEveryOtherLine) {
  TScratchDir t;
  const std::string host = MakeHost(t, "h", "",
                                    "; the host's own notes\n[MailParameter]\nvirusscanmail = 0\nOther=x\n\n"
                                    "[VIRUSSCANNER]\nUserScanner=0,\"/opt/av/scan\" \"$FILE$\"\n");
  const std::string ini = host + "/Varno.ini";
  TVarnoConfBinding dll;
  dll.Load(host + "/DLL");
  ASSERT_TRUE(dll.GetBound());

  // The output is seeded with a value so that the failed lookup below shows a miss clears it to
  // "".
  std::string value = "stale";
  // Sections and keys match regardless of case: "virusscanner" finds [VIRUSSCANNER] and
  // "USERSCANNER" finds UserScanner.
  EXPECT_TRUE(dll.GetConfigString(ini, "virusscanner", "USERSCANNER", value));
  EXPECT_EQ(value, "0,\"/opt/av/scan\" \"$FILE$\"");
  EXPECT_FALSE(dll.GetConfigString(ini, "VIRUSSCANNER", "Missing", value));
  EXPECT_EQ(value, "");

  EXPECT_TRUE(dll.SetConfigString(ini, "MAILPARAMETER", "VirusScanMail", "1"));     // replaced in place
  EXPECT_TRUE(dll.SetConfigString(ini, "MAILPARAMETER", "VirusScanOutMail", "1"));  // after the last line
  EXPECT_TRUE(dll.SetConfigString(ini, "New", "Key", "v"));                         // a new section
  // A line break would add lines of its own.
  EXPECT_FALSE(dll.SetConfigString(ini, "VIRUSSCANNER", "UserScanner", "0,x\r\n[Evil]"));
  // The whole file is written back with CRLF line ends. The replaced line takes the caller's key
  // spelling and loses the spaces around "=". The new key goes after Other=x, ahead of the blank
  // line, and the new section follows a blank line at the end. The refused value left UserScanner
  // untouched.
  EXPECT_EQ(ReadFile(ini),
            "; the host's own notes\r\n[MailParameter]\r\nVirusScanMail=1\r\nOther=x\r\nVirusScanOutMail=1\r\n\r\n"
            "[VIRUSSCANNER]\r\nUserScanner=0,\"/opt/av/scan\" \"$FILE$\"\r\n\r\n[New]\r\nKey=v\r\n");
}

TEST(HostLibrary, BufferIsTheIniFileSizeOr8192) {
  TScratchDir t;
  const std::string host = MakeHost(t, "h", "recording/", "");
  const std::string ini = host + "/Varno.ini";
  TVarnoConfBinding dll;
  dll.Load(host + "/DLL");
  std::string value;
  // The two header lines are 16 + 20 = 36 bytes, so the padding brings the file to exactly 20000
  // bytes.
  WriteFile(ini, "[VIRUSSCANNER]\r\nUserScanner=0,scan\r\n" + std::string(20000 - 36, ';'));
  ASSERT_EQ(fs::file_size(ini), 20000u);
  EXPECT_TRUE(dll.GetConfigString(ini, "VIRUSSCANNER", "UserScanner", value));
  // An empty file, and the missing one below, both fall back to a buffer of 8192.
  WriteFile(ini, "");
  dll.GetConfigString(ini, "VIRUSSCANNER", "UserScanner", value);
  fs::remove(ini);
  dll.GetConfigString(ini, "VIRUSSCANNER", "UserScanner", value);
  // Each recorded line reads GET, section, key, buffer size and file path.
  EXPECT_EQ(Calls(host), "GET VIRUSSCANNER UserScanner 20000 " + ini + "\nGET VIRUSSCANNER UserScanner 8192 " + ini +
                             "\nGET VIRUSSCANNER UserScanner 8192 " + ini + "\n");
}

TEST(HostLibrary, TheFirstLoadDecidesForTheWholeRun) {
  TScratchDir t;
  const std::string h1 = MakeHost(t, "h1", "recording/", "[A]\r\nk=1\r\n");
  const std::string h2 = MakeHost(t, "h2", "recording/", "[A]\r\nk=2\r\n");
  TVarnoConfBinding dll;
  dll.Load(h1 + "/DLL");
  // This call is ignored: the library bound from h1 stays for this binding's lifetime.
  dll.Load(h2 + "/DLL");
  std::string value;
  EXPECT_TRUE(dll.GetConfigString(h2 + "/Varno.ini", "A", "k", value));
  EXPECT_EQ(value, "2");
  // The read of h2's file goes through h1's library, which logs it. The 10 is the size of
  // "[A]\r\nk=2\r\n".
  EXPECT_EQ(Calls(h1), "GET A k 10 " + h2 + "/Varno.ini\n");
  EXPECT_EQ(Calls(h2), "");

  // A failed first load decides as well.
  TVarnoConfBinding failed;
  // t / "nowhere" holds no library, yet this attempt still counts, so the Load of h2 below changes
  // nothing.
  failed.Load(t / "nowhere");
  failed.Load(h2 + "/DLL");
  EXPECT_FALSE(failed.GetBound());
  EXPECT_FALSE(failed.SetConfigString(h2 + "/Varno.ini", "A", "k", "3"));
  EXPECT_EQ(Calls(h2), "");
}

TEST(HostLibrary, MissingExportsAndBrokenLibrariesAnswerAsFailedLoads) {
  TScratchDir t;
  const std::string noGet = MakeHost(t, "noget", "withoutget/", "[A]\r\nk=1\r\n");
  TVarnoConfBinding partial;
  partial.Load(noGet + "/DLL");
  std::string value = "stale";
  // Without the get export a read fails and still clears the value.
  EXPECT_FALSE(partial.GetConfigString(noGet + "/Varno.ini", "A", "k", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(partial.SetConfigString(noGet + "/Varno.ini", "A", "k", "2"));  // the write still goes through
  EXPECT_EQ(Calls(noGet), "SET A k 2 " + noGet + "/Varno.ini\n");
  // Bound means both exports were found. A library missing one reads as unbound even though its
  // writes work.
  EXPECT_FALSE(partial.GetBound());

  const std::string text = t / "text";
  WriteFile(text + "/DLL/VarnoConfEx.so", "not a library\n");
  WriteFile(text + "/Varno.ini", "[A]\r\nk=1\r\n");
  TVarnoConfBinding broken;
  broken.Load(text + "/DLL");
  // A file that does not load as a library fails every call, and the ini stays byte for byte as it
  // was written.
  EXPECT_FALSE(broken.GetBound());
  EXPECT_FALSE(broken.GetConfigString(text + "/Varno.ini", "A", "k", value));
  EXPECT_FALSE(broken.SetConfigString(text + "/Varno.ini", "A", "k", "2"));
  EXPECT_EQ(ReadFile(text + "/Varno.ini"), "[A]\r\nk=1\r\n");

  // Without a folder nothing is loaded from the current or the root folder.
  TVarnoConfBinding unbound;
  EXPECT_FALSE(unbound.SetConfigString(text + "/Varno.ini", "A", "k", "2"));
  // A call made without any Load still marks the binding as tried.
  EXPECT_TRUE(unbound.GetTried());
}

}  // namespace

namespace {

TEST(HostLibrary, TheVarnoIniMutexExistsWhileTheInstallerRunsAndIsNeverTaken) {
  TScratchDir t;
  fs::create_directories(t / "run");
  // owner_all gives the runtime folder mode 0700.
  fs::permissions(t / "run", fs::perms::owner_all);
  // Points the lock location at the scratch folder. The 1 lets setenv overwrite any value already
  // set.
  setenv("XDG_RUNTIME_DIR", (t / "run").c_str(), 1);
  const auto mutex = CreateVarnoIniMutex();
  ASSERT_NE(mutex, nullptr);
  // The lock file sits under varnotool inside the runtime folder.
  EXPECT_TRUE(Exists(t / "run/varnotool/VarnoIni.lock"));
  EXPECT_FALSE(mutex->GetHeld());
  ksrtl::TNamedMutex other("VarnoIni");
  // Acquire(0) does not wait, so success shows that nobody holds the lock.
  EXPECT_TRUE(other.Acquire(0));  // the installer holds no lock on it
}

}  // namespace
