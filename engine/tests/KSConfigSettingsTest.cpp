/*
 * Tests TConfig, the typed settings layer over the engine's ini file. It covers the defaults and
 * section order of a freshly built file against a golden text, how each getter reads, trims or
 * corrects stored values, and which forms setters store. It also covers converting an older file,
 * opening other ini files in the engine folder, and the lock and change check that keep a check's
 * writes from undoing another program's save. Open writes the given text to VarnoKestrane.ini in a
 * scratch folder and creates a config over it. BuildConfigFile rewrites the file, and Save writes
 * pending changes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSFileLock.h"
#include "KSStringsAdapters.h"

using kstest::ReadFile;
using kstest::TFolderApp;
using kstest::WriteFile;

namespace fs = std::filesystem;

namespace {

// Joins a list with '|': exe and com give "exe|com", and an empty list gives "". The list is held
// in a TRef inside, so callers pass a getter's result straight in.
std::string Joined(IStringList* list) {
  TRef<IStringList> owned(list);
  return owned->GetSeparateText("|");
}

class ConfigSettingsTest : public kstest::TScratchTest {
 protected:
  void SetUp() override { App = MakeRef<TFolderApp>(Dir.string()); }

  fs::path IniPath() const { return Dir / "VarnoKestrane.ini"; }
  TRef<IConfig> Open(const std::string& text) {
    WriteFile(IniPath(), text);
    return TConfig::Create("VarnoKestrane.ini", App.Get());
  }
  // Gives the tests GetModified and SaveIfUnchanged through the TConfig type of the object that
  // Open returns.
  TConfig& Typed(const TRef<IConfig>& config) { return static_cast<TConfig&>(*config); }
  // The expected text of a freshly built file, read from the test data folder.
  std::string Golden() const { return ReadFile(fs::path(KS_TEST_DATA) / "FreshVarnoKestrane.ini"); }

  TRef<TFolderApp> App;
};

}  // namespace

TEST_F(ConfigSettingsTest, AFreshFileHoldsEveryDefaultInTheFileOrder) {
  // Stops the test at once if the golden text is empty, since every comparison against it would
  // then be meaningless.
  ASSERT_FALSE(Golden().empty());
  TRef<IConfig> config = TConfig::Create("VarnoKestrane.ini", App.Get());
  ASSERT_TRUE(fs::exists(IniPath())) << "written at creation";
  EXPECT_EQ(config->GetFileName(), IniPath().string());
  // The file written at Create is built a second time, and the result must still match the golden
  // text byte for byte.
  config->BuildConfigFile();  // the application object's own pass
  EXPECT_EQ(ReadFile(IniPath()), Golden());
  EXPECT_EQ(ReadFile(IniPath()).find("[SpamFilter]"), std::string::npos);
}

TEST_F(ConfigSettingsTest, EmptyOrGarbledFilesSettleOnTheDefaultsAtTheFirstRewrite) {
  // Three inputs: an empty file; binary bytes built with an explicit length of 12, so the leading
  // NUL byte is kept in the string; and a section header without ']' followed by a key without
  // '='. Each must read as the defaults and rewrite to the golden text.
  const std::string inputs[] = {"", std::string("\0\xff\x01[\r\n=\n\x80[x\n", 12), "[Common\nMailCheckMode\n"};
  for (const auto& input : inputs) {
    TRef<IConfig> config = Open(input);
    EXPECT_EQ(config->GetMailCheckMode(), mcmAll);
    EXPECT_EQ(config->GetVirusScanExitCode(), "1-99");
    config->BuildConfigFile();
    EXPECT_EQ(ReadFile(IniPath()), Golden()) << "input: " << input;
  }
}

// The section lists stand last from the first rewrite on, and a rewrite of a rewritten file changes no byte.
TEST_F(ConfigSettingsTest, ThePartialFilesFirstRewriteIsInTheFreshOrder) {
  // Opens the text as the ini, builds the file, and returns what was written to disk.
  auto rewritten = [&](const std::string& text) {
    TRef<IConfig> config = Open(text);
    config->BuildConfigFile();
    return ReadFile(IniPath());
  };
  // Takes every line that starts with '[' up to and including the first ']'. For a line without
  // ']', find returns npos, npos + 1 wraps to 0, and the name is empty.
  auto sections = [](const std::string& text) {
    std::vector<std::string> names;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
      if (!line.empty() && line[0] == '[') names.push_back(line.substr(0, line.find(']') + 1));
    return names;
  };
  std::string golden = Golden();
  // "LogMode=1" is nine characters, so replace swaps exactly that setting for LogMode=4. The
  // partial file's own LogMode value is therefore the only difference from the golden text.
  golden.replace(golden.find("LogMode=1"), 9, "LogMode=4");
  EXPECT_EQ(rewritten("[Common]\r\nMailCheckMode=All\r\n[Logging]\r\nLogging=1\r\nLogMode=4\r\n"), golden);

  // Keyed sections keep the place where they first stood, the others follow in the fresh order.
  std::vector<std::string> expected = sections(Golden());
  // The golden's second section is removed and [Logging] is put first. This is the order expected
  // when a file that holds only [Logging] is rewritten: [Logging] keeps its place at the top and
  // the rest follow in the fresh order.
  expected.erase(expected.begin() + 1);
  expected.insert(expected.begin(), "[Logging]");
  EXPECT_EQ(sections(rewritten("[Logging]\r\nLogMode=4\r\n")), expected);

  // The partial files include a repeated [Logging], a [SpamFilter] and an unknown [Custom]
  // section, plus the legacy sample.
  const std::string partials[] = {
      "[Logging]\r\nLogMode=4\r\n",
      "[Plugins]\r\nPlugins\\a.so\r\n[Virus Subjects]\r\n*virus*\r\n[Red Alert]\r\nAction=x\r\n",
      "[Custom]\r\nA=1\r\n[SpamFilter]\r\nSpamFilter=/bin/true\r\n[text/html Checks]\r\nMakePlainText=1\r\n",
      "[Logging]\r\nMaxExecWaitTime=45\r\n[VirusScan]\r\nScanOnlyExecutables=1\r\n[Logging]\r\nLogMode=-3\r\n",
      ReadFile(fs::path(KS_TEST_DATA) / "LegacyVarnoKestrane.ini"),
  };
  for (const std::string& partial : partials) {
    const std::string once = rewritten(partial);
    // Rewriting a file that has already been rewritten must change no byte.
    EXPECT_EQ(rewritten(once), once) << partial;
    const std::vector<std::string> names = sections(once);
    ASSERT_GE(names.size(), 7u);
    // Whatever the input, the last seven section names match the last seven of the expected order.
    EXPECT_EQ(std::vector<std::string>(names.end() - 7, names.end()),
              std::vector<std::string>(expected.end() - 7, expected.end()))
        << partial;
  }
}

TEST_F(ConfigSettingsTest, ReadRulesOfTheSettings) {
  using TRead = std::function<std::string(IConfig&)>;
  // Turns any numeric or enum result into decimal text, so every case can compare strings.
  auto num = [](auto v) { return std::to_string(v); };
  // Each case opens its ini text and compares one getter's result as a string. Examples: a
  // VirusMailCount of 1 or -2 reads as 0. A MinuteSpan of 0 or -5 reads as 1. An exit code that is
  // empty or blank reads as "1-99". ScanOnlyExecutables, when present, decides ScanOnlyExtensions.
  // Common's MaxExecWaitTime wins over Logging's. A LogMaxFileSize of -1 reads as 4294967295,
  // while 4294967296 or hex reads as 128. "a / /b" splits on '/' into "a " and "b", because the
  // blank piece is dropped.
  struct Case {
    const char* ini;
    TRead read;
    std::string expected;
  } cases[] = {
      {"[Logging]\nLogMode=9\n", [&](IConfig& c) { return num(c.GetLogMode()); }, "9"},
      {"", [&](IConfig& c) { return num(c.GetLogMode()); }, "1"},
      {"[Red Alert]\nVirusMailCount=1\n", [&](IConfig& c) { return num(c.GetRedAlertVirusMailCount()); }, "0"},
      {"[Red Alert]\nVirusMailCount=-2\n", [&](IConfig& c) { return num(c.GetRedAlertVirusMailCount()); }, "0"},
      {"[Red Alert]\nVirusMailCount=2\n", [&](IConfig& c) { return num(c.GetRedAlertVirusMailCount()); }, "2"},
      {"[Red Alert]\nMinuteSpan=0\n", [&](IConfig& c) { return num(c.GetRedAlertMinuteSpan()); }, "1"},
      {"[Red Alert]\nMinuteSpan=-5\n", [&](IConfig& c) { return num(c.GetRedAlertMinuteSpan()); }, "1"},
      {"[VirusScan]\nCommand1VirusExitCode=\n", [](IConfig& c) { return c.GetVirusScanExitCode(); }, "1-99"},
      {"[VirusScan]\nCommand2VirusExitCode=   \n", [](IConfig& c) { return c.GetVirusScan2ExitCode(); }, "1-99"},
      {"[VirusScan]\nMailScanVirusExitCode= 5 \n", [](IConfig& c) { return c.GetMailVirusScanExitCode(); }, "5"},
      {"[Scanned Text]\nText=\n", [](IConfig& c) { return c.GetScannedText(); }, ""},
      {"[Scanned Text]\nText=  hi  \n", [](IConfig& c) { return c.GetScannedText(); }, "hi"},
      {"", [](IConfig& c) { return c.GetScannedText(); }, "This mail has passed a server-based virus scan."},
      {"[VirusScan]\nScanFileExts=\n", [](IConfig& c) { return Joined(c.GetVirusScanFileExts()); }, ""},
      {"[VirusScan]\nScanFileExts=exe//com/\n", [](IConfig& c) { return Joined(c.GetVirusScanFileExts()); }, "exe|com"},
      {"[VirusScan]\nNoScanFileExts=a / /b\n", [](IConfig& c) { return Joined(c.GetNoVirusScanFileExts()); }, "a |b"},
      {"", [](IConfig& c) { return Joined(c.GetInvalidDoubleAttachmentExts()); }, "*.exe"},
      {"[Common]\nMailCheckMode=incomming\n", [&](IConfig& c) { return num(c.GetMailCheckMode()); }, "1"},
      {"[Common]\nMailCheckMode=mcmOutgoing\n", [&](IConfig& c) { return num(c.GetMailCheckMode()); }, "0"},
      {"[Common]\nMailCheckMode=Out going\n", [&](IConfig& c) { return num(c.GetMailCheckMode()); }, "0"},
      {"[text/html Checks]\nIFrameBlockMode=commenthttp\n", [&](IConfig& c) { return num(c.GetBlockIFrames()); }, "4"},
      {"[VirusScan]\nScanOnlyExecutables=1\nScanOnlyExtensions=NotExt\n",
       [&](IConfig& c) { return num(c.GetScanOnlyExtensions()); }, "1"},
      {"[VirusScan]\nScanOnlyExecutables=0\nScanOnlyExtensions=NotExt\n",
       [&](IConfig& c) { return num(c.GetScanOnlyExtensions()); }, "0"},
      {"[VirusScan]\nScanOnlyExtensions=NotExt\n", [&](IConfig& c) { return num(c.GetScanOnlyExtensions()); }, "2"},
      {"[Logging]\nMaxExecWaitTime=45\n", [&](IConfig& c) { return num(c.GetMaxExecWaitTime()); }, "45"},
      {"[Logging]\nMaxExecWaitTime=45\n[Common]\nMaxExecWaitTime=7\n",
       [&](IConfig& c) { return num(c.GetMaxExecWaitTime()); }, "7"},
      {"", [](IConfig& c) { return c.GetSpamFilterMailAddress(); }, "spam@localhost"},
      {"[SpamFilter]\nMailAddress=\n", [](IConfig& c) { return c.GetSpamFilterMailAddress(); }, ""},
      {"", [](IConfig& c) { return c.GetSpamFilterExitCode() + c.GetSpamFilter2ExitCode(); }, "1-991-99"},
      {"[Common]\nAdminAddress=  a@b.example \n", [](IConfig& c) { return c.GetAdminAddress(); }, "a@b.example"},
      {"[Logging]\nLogMaxFileSize=4294967295\n", [&](IConfig& c) { return num(c.GetLogMaxFileSize()); }, "4294967295"},
      {"[Logging]\nLogMaxFileSize=-1\n", [&](IConfig& c) { return num(c.GetLogMaxFileSize()); }, "4294967295"},
      {"[Logging]\nLogMaxFileSize=4294967296\n", [&](IConfig& c) { return num(c.GetLogMaxFileSize()); }, "128"},
      {"[Logging]\nLogMaxFileSize=0x10\n", [&](IConfig& c) { return num(c.GetLogMaxFileSize()); }, "128"},
      {"[Logging]\nLogSingleLine=2\n", [&](IConfig& c) { return num(c.GetLogSingleLine()); }, "1"},
      {"[Logging]\nLogSingleLine=no\n", [&](IConfig& c) { return num(c.GetLogSingleLine()); }, "1"},
      {"[Logging]\nLogSingleLine=0\n", [&](IConfig& c) { return num(c.GetLogSingleLine()); }, "0"},
      {"[ASmtp Adresses]\n", [](IConfig& c) { return Joined(c.GetASmtpAdresses()); },
       "*@varnotool.example|*@varnokestrane.example"},
      {"[ASmtp Adresses]\n*@a.example\nx=y\n", [](IConfig& c) { return Joined(c.GetASmtpAdresses()); },
       "*@a.example|x=y"},
      {"[Red Alert]\nAction=a=b\n", [](IConfig& c) { return c.GetRedAlertAction(); }, "a=b"},
  };
  for (const auto& c : cases) {
    TRef<IConfig> config = Open(c.ini);
    EXPECT_EQ(c.read(*config), c.expected) << c.ini;
  }
}

// Reading a negative LogMode gives 0 and at the same time stores 0 and marks the config, so the
// following Save writes "LogMode=0".
TEST_F(ConfigSettingsTest, ANegativeLogModeIsStoredBackAtOnce) {
  TRef<IConfig> config = Open("[Logging]\r\nLogMode=-3\r\n");
  EXPECT_FALSE(Typed(config).GetModified());
  EXPECT_EQ(config->GetLogMode(), 0);
  EXPECT_TRUE(Typed(config).GetModified());
  config->Save();
  EXPECT_EQ(ReadFile(IniPath()), "[Logging]\r\nLogMode=0\r\n\r\n");
}

// Each setter gets a value equal to the stored one by its rules: 128 against "0128", 4 against
// "04", mcmIncomming against "Incomming", " a@b " trimmed to "a@b", and the extension list read
// back from the file. None of them marks the config.
TEST_F(ConfigSettingsTest, WritingTheStoredValueChangesNothing) {
  const std::string text =
      "[Logging]\r\nLogMaxFileSize=0128\r\nLogMode=04\r\n\r\n[Common]\r\nMailCheckMode=Incomming\r\n"
      "AdminAddress=a@b\r\n\r\n[VirusScan]\r\nScanFileExts=.a/.b\r\n\r\n";
  TRef<IConfig> config = Open(text);
  config->SetLogMaxFileSize(128);
  config->SetLogMode(4);
  config->SetMailCheckMode(mcmIncomming);
  config->SetAdminAddress(" a@b ");
  config->SetVirusScanFileExts(TRef<IStringList>(config->GetVirusScanFileExts()).Get());
  EXPECT_FALSE(Typed(config).GetModified());
  // Releasing the config, with no mark set, leaves the file byte for byte as it was written.
  config.Reset();
  EXPECT_EQ(ReadFile(IniPath()), text) << "released without a write";

  config = Open(text);
  // 4294967295 differs from the stored 128, so this call marks the config and stores the full
  // unsigned value as decimal text.
  config->SetLogMaxFileSize(4294967295u);
  EXPECT_TRUE(Typed(config).GetModified());
  EXPECT_EQ(config->ReadString("Logging", "LogMaxFileSize", ""), "4294967295");
}

TEST_F(ConfigSettingsTest, SettersStoreTheirForms) {
  TRef<IConfig> config = Open("[VirusScan]\r\nScanOnlyExecutables=1\r\n[Logging]\r\nMaxExecWaitTime=5\r\n");
  // An empty scanned text stores the default sentence instead of "". Other texts are stored
  // trimmed, with quotes and backslashes kept.
  config->SetScannedText("");
  EXPECT_EQ(config->ReadString("Scanned Text", "Text", ""), "This mail has passed a server-based virus scan.");
  config->SetScannedText("  kept  ");
  EXPECT_EQ(config->ReadString("Scanned Text", "Text", ""), "kept");
  config->SetScannedTextPlainTextFormat("  \"a\\nb\"  ");
  EXPECT_EQ(config->ReadString("Scanned Text", "PlainTextFormat", ""), "\"a\\nb\"");
  config->SetVirusScanExitCode("");
  EXPECT_EQ(config->ReadString("VirusScan", "Command1VirusExitCode", "x"), "");
  config->SetSpamFilterMailAddress("");
  EXPECT_EQ(config->GetSpamFilterMailAddress(), "");

  // Setting the mode removes ScanOnlyExecutables, since that key would otherwise decide the mode
  // when read. SetMaxExecWaitTime likewise moves the value from Logging to Common.
  config->SetScanOnlyExtensions(soeNotExt);
  EXPECT_FALSE(config->ValueExists("VirusScan", "ScanOnlyExecutables"));
  EXPECT_EQ(config->ReadString("VirusScan", "ScanOnlyExtensions", ""), "NotExt");
  config->SetMaxExecWaitTime(9);
  EXPECT_FALSE(config->ValueExists("Logging", "MaxExecWaitTime"));
  EXPECT_EQ(config->ReadString("Common", "MaxExecWaitTime", ""), "9");

  // A null list stores the key with an empty value. A list with items is stored joined with '/',
  // as in ".a/.b".
  config->SetNoVirusScanFileExts(nullptr);
  EXPECT_TRUE(config->ValueExists("VirusScan", "NoScanFileExts"));
  EXPECT_EQ(config->ReadString("VirusScan", "NoScanFileExts", "x"), "");
  TRef<IStringList> exts = NewStringListAdatper();
  exts->Add(".a");
  exts->Add(".b");
  config->SetInvalidAttachmentExts(exts.Get());
  EXPECT_EQ(config->ReadString("Attachment Extensions", "InvalidExts", ""), ".a/.b");

  config->SetBlockIFrames(ibmRemove);
  EXPECT_EQ(config->ReadString("text/html Checks", "IFrameBlockMode", ""), "Remove");
  // Values outside the enum's known members cannot be converted to a name, so SetBlockIFrames
  // throws EConvertError.
  EXPECT_THROW(config->SetBlockIFrames(static_cast<TIFrameBlockMode>(6)), EConvertError);
  EXPECT_THROW(config->SetPluginList(nullptr), Exception);
}

TEST_F(ConfigSettingsTest, BuildConfigFileConvertsAnOlderFile) {
  const std::string legacy = ReadFile(fs::path(KS_TEST_DATA) / "LegacyVarnoKestrane.ini");
  ASSERT_FALSE(legacy.empty());
  TRef<IConfig> config = Open(legacy);
  config->BuildConfigFile();
  // BuildConfigFile saves what it converted, so no mark is left afterwards.
  EXPECT_FALSE(Typed(config).GetModified());
  EXPECT_EQ(ReadFile(IniPath()), ReadFile(fs::path(KS_TEST_DATA) / "LegacyVarnoKestrane.expected.ini"));
}

// OpenConfigFile returns a separate IConfigFile for another file in the engine folder. Its unsaved
// write is not seen by a second open, which reads the file from disk again, and its sections do
// not show up in the config itself.
TEST_F(ConfigSettingsTest, OpenConfigFileGivesAnIndependentFileOfTheEngineFolder) {
  WriteFile(Dir / "VarnoKestrane.app", "[Before All]\r\n/bin/true\r\n");
  TRef<IConfig> config = Open("");
  TRef<IConfigFile> app(config->OpenConfigFile("VarnoKestrane.app"));
  EXPECT_EQ(app->GetFileName(), (Dir / "VarnoKestrane.app").string());
  EXPECT_EQ(Joined(app->ReadSection("Before All")), "/bin/true");
  app->WriteString("Before All", "x", "1");
  TRef<IConfigFile> again(config->OpenConfigFile("VarnoKestrane.app"));
  EXPECT_FALSE(again->ValueExists("Before All", "x")) << "each call reads the file anew";
  EXPECT_FALSE(config->SectionExists("Before All"));
  // Backslashes in the name resolve to a path below the engine folder.
  EXPECT_FALSE(TRef<IConfigFile>(config->OpenConfigFile("sub\\x.ini"))->GetFileName().empty());
  EXPECT_EQ(TRef<IConfigFile>(config->OpenConfigFile("sub\\x.ini"))->GetFileName(), (Dir / "sub/x.ini").string());
}

// The ini is written only under its lock, which the configuration program's save takes too: a check's
// completion waits for a save in progress, then completes what that save wrote instead of undoing it.
TEST_F(ConfigSettingsTest, ACompletionWaitsForTheLockAndCompletesWhatWasWrittenMeanwhile) {
  TRef<IConfig> config = Open("[Logging]\r\nLogMode=4\r\n");
  // The lock file beside the ini is taken here with Acquire(0) before the check starts, so
  // BuildConfigFile on the other thread must wait.
  ksrtl::TFileLock held(ksrtl::LockFileBeside(IniPath().string()));
  ASSERT_EQ(held.Acquire(0), ksrtl::TLockOutcome::Locked);
  std::atomic<bool> done{false};
  std::thread check([&] {
    config->BuildConfigFile();
    done = true;
  });
  // After 100 ms the build must still be waiting, which shows it is blocked on the lock.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(done) << "waits for the lock";
  // Another writer's save, renamed over the file as the configuration program's is.
  WriteFile(Dir / "edit", "[Logging]\r\nLogMode=4\r\n[Common]\r\nAdminAddress=admin@example.org\r\n");
  // The rename replaces the ini while the lock is still held, so the waiting build sees the new
  // file once it gets the lock.
  fs::rename(Dir / "edit", IniPath());
  held.Release();
  check.join();
  // The build read the file written meanwhile, so AdminAddress is kept and only the missing
  // sections, such as [VirusScan], are added.
  EXPECT_EQ(config->GetAdminAddress(), "admin@example.org");
  const std::string ini = ReadFile(IniPath());
  EXPECT_NE(ini.find("\r\nAdminAddress=admin@example.org\r\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("\r\n[VirusScan]\r\n"), std::string::npos) << "completed";
}

TEST_F(ConfigSettingsTest, ASaveWaitsForTheLock) {
  TRef<IConfig> config = Open("[Logging]\r\nLogMode=4\r\n");
  config->SetAdminAddress("admin@example.org");
  ksrtl::TFileLock held(ksrtl::LockFileBeside(IniPath().string()));
  ASSERT_EQ(held.Acquire(0), ksrtl::TLockOutcome::Locked);
  // Save runs on its own thread, so the test can check the file while Save waits for the lock.
  std::thread save([&] { config->Save(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // While the lock is held, the file still holds its first text.
  EXPECT_EQ(ReadFile(IniPath()), "[Logging]\r\nLogMode=4\r\n");
  held.Release();
  save.join();
  EXPECT_NE(ReadFile(IniPath()).find("AdminAddress=admin@example.org"), std::string::npos);
}

// A check's own change at its end never undoes what another program wrote since the check read the file.
TEST_F(ConfigSettingsTest, AChangeAtTheEndGivesWayToAFileWrittenMeanwhile) {
  TRef<IConfig> config = Open("[Logging]\r\nLogMode=4\r\n");
  config->SetAdminAddress("check@example.org");
  WriteFile(IniPath(), "[Logging]\r\nLogMode=2\r\n");
  // The file changed on disk after Open read it, so SaveIfUnchanged writes nothing, returns false
  // and clears the mark. The other program's text stays, and the release does not write either.
  EXPECT_FALSE(Typed(config).SaveIfUnchanged());
  EXPECT_EQ(ReadFile(IniPath()), "[Logging]\r\nLogMode=2\r\n");
  EXPECT_FALSE(Typed(config).GetModified());

  config = Open("[Logging]\r\nLogMode=4\r\n");
  config->SetAdminAddress("check@example.org");
  // Here nothing else wrote the file after Open read it, so SaveIfUnchanged writes the change and
  // returns true.
  EXPECT_TRUE(Typed(config).SaveIfUnchanged());
  EXPECT_NE(ReadFile(IniPath()).find("AdminAddress=check@example.org"), std::string::npos);
}
