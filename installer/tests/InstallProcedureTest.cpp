// The install procedure without its window: a scratch host, registry stand-in, system folder and package.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>

#include "InstallTestSupport.h"
#include "KSStopCleanup.h"
#include "KSText.h"
#include "PackageTestSupport.h"

using namespace insttest;
using namespace kstest;
namespace fs = std::filesystem;

namespace {

const std::string ForeignScanner = "0,\"/opt/av/scan\" \"$FILE$\"";

std::string HostIni(const std::string& scanner) {
  return "[MAILPARAMETER]\r\nVirusScanMail=0\r\n[VIRUSSCANNER]\r\nUserScanner=" + scanner + "\r\n";
}

// Each test builds its own scene. P is declared after S and Binding, so it is destroyed before
// them, and the environment it was built from stays valid for its whole life.
class InstallProcedureTest : public ::testing::Test {
 protected:
  // A host in the registry, the usual package, and the procedure started.
  void StartWith(const std::string& hostIni, const std::string& variant = "recording/") {
    // The variant picks what lies in the host's DLL folder. With "recording/" the library appends
    // each call to calls.log, which Calls(Host) reads back.
    Host = S.MakeHost("h", hostIni, variant);
    S.Registry({{"3.0", Host}});
    // The installer is built only once per fixture. A test that builds its own package first, as
    // the stopped-install test does with Big.bin, keeps that package because this branch is
    // skipped.
    if (S.ProgramFile.empty()) {
      S.UsualSource();
      S.BuildInstaller();
    }
    P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
    ASSERT_TRUE(P->Start());
  }
  // Target ends in a slash so file names can be appended. P->TargetDir carries no trailing slash.
  std::string Target() const { return Host + "/VarnoKestrane/"; }
  std::string ProductIni() const { return ReadFile(Target() + "VarnoKestrane.ini"); }

  TInstallScene S;
  TVarnoConfBinding Binding;
  std::unique_ptr<TInstallProcedure> P;
  std::string Host;
};

// The newest version key wins, compared number by number: "2.10" beats "2.2", and "3.0" beats
// both. Keys that give no usable version, such as "0.0", "abc" or "7", yield no host. A typed
// value on the newest key also yields no host, with no fallback to an older key. A found folder is
// returned with a trailing slash.
TEST(InstallRegistry, TheNewestHostWithAPlainStringPath) {
  const struct {
    std::vector<std::pair<std::string, std::string>> keys;
    std::string expected;
  } cases[] = {
      {{{"2.2", "/a"}, {"2.10", "/b"}, {"3.0", "/c"}}, "/c/"},
      {{{"2.2", "/a"}, {"2.10", "/b"}}, "/b/"},
      {{{"0.0", "/a"}}, ""},
      {{{"abc", "/a"}, {"7", "/b"}}, ""},
      {{{"2.2.4", "/a"}, {"2.1", "/b"}}, "/b/"},  // "2.4" is no number: 2.2.4 counts as 2.0
      {{{"2.2", "/a"}, {"02.2", "/b"}}, "/a/"},   // the first of equal versions
      {{{"3.0", "REG_EXPAND_SZ:/c"}, {"2.0", "/a"}}, ""},
      {{}, ""},
  };
  // Each case gets a fresh scene. With no keys, no registry file is written at all. None of these
  // cases may report an error.
  for (const auto& c : cases) {
    TInstallScene s;
    if (!c.keys.empty()) s.Registry(c.keys);
    TVarnoConfBinding binding;
    TInstallProcedure p(s.Environment(binding));
    EXPECT_EQ(p.FindVarnoFolder(), c.expected) << (c.keys.empty() ? "no registry" : c.keys[0].first);
    EXPECT_TRUE(s.Errors.empty());
  }
}

// Both lookups read the registry, so each reports its own failure, which gives two errors. Only
// the first error's text is checked.
TEST(InstallRegistry, AnUnreadableRegistryIsShownAndGivesNoHost) {
  TInstallScene s;
  fs::create_directories(s.RegistryFile);  // a folder in the file's place cannot be read
  TVarnoConfBinding binding;
  TInstallProcedure p(s.Environment(binding));
  EXPECT_EQ(p.FindVarnoFolder(), "");
  EXPECT_EQ(p.GetProgramFilesDir(), "");
  ASSERT_EQ(s.Errors.size(), 2u);
  EXPECT_EQ(s.Errors[0], "Die Registry " + s.RegistryFile + " kann nicht gelesen werden: Die Datei \"" +
                             s.RegistryFile + "\" kann nicht geöffnet werden: An dieser Stelle steht ein Ordner.");
}

// The "empty" variant starts without a host library. Start writes the embedded one, and that must
// equal the recording build byte for byte.
TEST_F(InstallProcedureTest, StartProposesTheTargetAndWritesTheMissingHostLibrary) {
  StartWith(HostIni(ForeignScanner), "empty");
  EXPECT_EQ(P->HostFolder, Host);
  EXPECT_EQ(P->TargetDir, Host + "/VarnoKestrane");
  EXPECT_EQ(P->GetPackageFile(), S.ProgramFile);
  EXPECT_EQ(ReadFile(Host + "/DLL/VarnoConfEx.so"), ReadFile(HostLibrary("recording/")));
  // Start makes exactly one read. The size in the log is the buffer size passed to the GET call,
  // and here it equals the length of the whole host ini file.
  EXPECT_EQ(Calls(Host), "GET VIRUSSCANNER UserScanner " + std::to_string(HostIni(ForeignScanner).size()) + " " + Host +
                             "/Varno.ini\n");
  EXPECT_TRUE(P->AutoConfigChecked);
  EXPECT_TRUE(P->AutoConfigEnabled);
  EXPECT_EQ(P->GetOldScanner(), ForeignScanner);
  EXPECT_TRUE(P->CanInstall());
}

// The registry names no host, only the programs folder. With an empty programs folder the target
// falls back to "/VarnoKestrane". In both cases the install is refused and auto-configuration
// stays off.
TEST_F(InstallProcedureTest, WithoutAHostTheProgramsFolderIsProposed) {
  S.UsualSource();
  S.BuildInstaller();
  for (const std::string& programFiles : {std::string("/opt/progs/"), std::string()}) {
    S.Registry({}, programFiles);
    P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
    ASSERT_TRUE(P->Start());
    EXPECT_EQ(P->HostFolder, "");
    EXPECT_EQ(P->TargetDir, programFiles.empty() ? "/VarnoKestrane" : "/opt/progs/VarnoKestrane");
    EXPECT_FALSE(P->CanInstall());
    EXPECT_FALSE(P->AutoConfigChecked || P->AutoConfigEnabled);
  }
  // GetTried stays false across both rounds, so no read through the host library is attempted
  // without a host folder.
  EXPECT_FALSE(Binding.GetTried());  // nothing is probed in the root folder
}

// Each case gives the expected auto-configuration state for one UserScanner line. A line that
// already names this product's program stays checked but cannot be changed, and no old scanner is
// kept. A foreign scanner is kept as the old scanner, and so is a path that only passes through a
// folder named VarnoKestrane. An empty line gives nothing to keep.
TEST_F(InstallProcedureTest, ScannerLinesDecideTheAutoConfiguration) {
  const struct {
    std::string line;
    bool checked, enabled;
    std::string old;
  } cases[] = {
      {ForeignScanner, true, true, ForeignScanner},  // kept with its letter case
      {"0,\"/opt/BR/brondil.exe\" \"$FILE$\"", true, true, ""},
      {"0,/opt/tools/brfaststart $FILE$", true, true, ""},
      {"0,\"/srv/h/VarnoKestrane/KSFastStart\" \"$FILE$\"", true, false, ""},
      {"0,\"C:\\VarnoKestrane\\VarnoKestrane.exe\" \"$FILE$\"", true, false, ""},
      // A folder of that name is not the program.
      {"0,/opt/VarnoKestrane/av/scan $FILE$", true, true, "0,/opt/VarnoKestrane/av/scan $FILE$"},
      {"", true, true, ""},
  };
  // One started procedure is reused. Each case rewrites the host ini and runs only the check
  // again.
  StartWith(HostIni(ForeignScanner));
  for (const auto& c : cases) {
    WriteFile(Host + "/Varno.ini", HostIni(c.line));
    P->CheckVarnoConfig();
    EXPECT_EQ(P->AutoConfigChecked, c.checked) << c.line;
    EXPECT_EQ(P->AutoConfigEnabled, c.enabled) << c.line;
    EXPECT_EQ(P->GetOldScanner(), c.old) << c.line;
  }
}

// If the host library cannot be loaded, the installer neither configures the host nor blocks the
// install. The user is left to enter the scanner by hand.
TEST_F(InstallProcedureTest, AHostLibraryThatDoesNotBindMeansConfiguringByHand) {
  const struct {
    std::string what;
    std::string variant;
    bool ini;
  } cases[] = {{"no library", "-", true}, {"a text file", "text", true}, {"nothing at all", "-", false}};
  for (const auto& c : cases) {
    TInstallScene s;
    // For the text case, a plain file takes the library's place. The other two cases differ only
    // in whether a host ini exists at all.
    const std::string host = s.MakeHost("h", c.ini ? HostIni(ForeignScanner) : "", c.variant == "text" ? "empty" : "-");
    if (c.variant == "text") WriteFile(host + "/DLL/VarnoConfEx.so", "not a library\n");
    s.Registry({{"3.0", host}});
    s.UsualSource();
    s.BuildInstaller();
    TVarnoConfBinding binding;
    auto env = s.Environment(binding);
    // Clearing the embedded library keeps Start from writing a working one, so the missing or
    // broken library stays as it is.
    env.EmbeddedHostLibrary.clear();
    TInstallProcedure p(env);
    ASSERT_TRUE(p.Start()) << c.what;
    EXPECT_FALSE(p.AutoConfigChecked) << c.what;
    EXPECT_FALSE(p.AutoConfigEnabled) << c.what;
    EXPECT_TRUE(p.CanInstall()) << c.what;
  }
}

// This is the whole run on a host whose scanner belongs to another program.
TEST_F(InstallProcedureTest, FreshInstall) {
  StartWith(HostIni(ForeignScanner));
  ASSERT_EQ(P->Install(), TInstallResult::Complete);

  EXPECT_EQ(ListTree(Target()),
            "KSFastStart\nPlugins\nPlugins/Denyfeed.so\nPlugins/Extra.SO\nReadme.txt\nVarnoKestrane.ini\n"
            "VarnoKestraneConfig\n");
  // Only the program gets the owner-execute bit. The readme is extracted without it.
  EXPECT_EQ(fs::status(Target() + "KSFastStart").permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::status(Target() + "Readme.txt").permissions() & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(ReadFile(S.SystemDir + "/rt.so"), "shared run-time, new");
  // Once everything is in place, the readme is opened first and then the configuration program.
  EXPECT_EQ(S.Opened, (std::vector<std::string>{Target() + "Readme.txt", Target() + "VarnoKestraneConfig"}));
  // The plug-in list uses backslashes and CRLF line ends, the form written into the product ini.
  EXPECT_EQ(P->GetPluginList().GetText(), "Plugins\\Denyfeed.so\r\nPlugins\\Extra.SO\r\n");

  const std::string ini = Host + "/Varno.ini";
  const std::string command = "0,\"" + Target() + "KSFastStart\" \"$FILE$\"";
  // There is one GET from Start, then four SETs in a fixed order. The three MAILPARAMETER keys
  // come first, and the scanner line pointing at KSFastStart comes last.
  EXPECT_EQ(Calls(Host), "GET VIRUSSCANNER UserScanner " + std::to_string(HostIni(ForeignScanner).size()) + " " + ini +
                             "\nSET MAILPARAMETER VirusScanMail 1 " + ini +
                             "\nSET MAILPARAMETER VirusScanner UserScanner " + ini +
                             "\nSET MAILPARAMETER VirusScanOutMail 1 " + ini + "\nSET VIRUSSCANNER UserScanner " +
                             command + " " + ini + "\n");
  // The host library's rules show here. VirusScanMail is replaced in place. VirusScanner and
  // VirusScanOutMail were missing, so they are inserted after the section's last non-blank line,
  // ahead of [VIRUSSCANNER].
  EXPECT_EQ(ReadFile(ini),
            "[MAILPARAMETER]\r\nVirusScanMail=1\r\nVirusScanner=UserScanner\r\nVirusScanOutMail=1\r\n"
            "[VIRUSSCANNER]\r\nUserScanner=" +
                command + "\r\n");
  // The previous scanner goes on checking, now started by the product; the plug-in libraries entered are
  // the ones installed, and the log has its folder.
  EXPECT_EQ(ProductIni(),
            "[Logging]\r\nLogFilePath=" + Host +
                "/Logfiles\r\n[VirusScan]\r\nCommand1=\"/opt/av/scan\" "
                "\"$FILE$\"\r\nMailScan=\"/opt/av/scan\" \"$FILE$\"\r\n[Plugins]\r\nPlugins\\Denyfeed.so\r\n"
                "Plugins\\Extra.SO\r\n");
  EXPECT_TRUE(fs::is_directory(Host + "/Logfiles"));
  EXPECT_TRUE(S.Infos.empty());
  EXPECT_TRUE(S.Errors.empty());
  // Busy is set once and cleared once. Finished is called once.
  EXPECT_EQ(S.BusyStates, (std::vector<bool>{true, false}));
  EXPECT_EQ(S.Finished, 1);
  // The total is the six package files plus two more steps. Those are the host settings and the
  // product ini, the two non-file items the failure test lists as not yet installed.
  EXPECT_EQ(S.ProgressMax, 6 + 2);
  EXPECT_EQ(S.ProgressPosition, S.ProgressMax);
}

// An existing product ini is merged, not replaced. The plug-in already present, in another letter
// case, is kept as written, and only the missing one is added, in a [Plugins] section placed last.
// No logging or scanner entries are added, and Selfrenew.ini is removed.
TEST_F(InstallProcedureTest, AnExistingConfigurationGetsTheNewPluginsOnly) {
  StartWith(HostIni(ForeignScanner));
  WriteFile(Target() + "VarnoKestrane.ini",
            "[Common]\r\nMailCheckMode=Outgoing\r\n[Plugins]\r\nplugins\\denyfeed.so\r\n\r\n\r\n[VirusScan]\r\n"
            "Command1=scan\r\n");
  WriteFile(Target() + "Selfrenew.ini", "old");
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  EXPECT_EQ(ProductIni(),
            "[Common]\r\nMailCheckMode=Outgoing\r\n\r\n[VirusScan]\r\nCommand1=scan\r\n\r\n\r\n[Plugins]\r\n"
            "plugins\\denyfeed.so\r\nPlugins\\Extra.SO\r\n");
  EXPECT_FALSE(Exists(Target() + "Selfrenew.ini"));

  // The layout of an old version is replaced by a new file.
  WriteFile(Target() + "VarnoKestrane.ini", "[Common]\r\nCheckIFrame=1\r\n");
  S.BuildInstaller();
  P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
  ASSERT_TRUE(P->Start());
  // With an empty host scanner line, the new file gets no [VirusScan] section.
  WriteFile(Host + "/Varno.ini", HostIni(""));
  P->CheckVarnoConfig();
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  EXPECT_EQ(ProductIni(), "[Logging]\r\nLogFilePath=" + Host + "/Logfiles\r\n[Plugins]\r\nPlugins\\Denyfeed.so\r\n" +
                              "Plugins\\Extra.SO\r\n");
}

// The host already starts this product's program. Auto-configuration is shown checked but cannot
// be changed, no SET reaches the library, the host file stays byte for byte the same, and no hint
// is shown.
TEST_F(InstallProcedureTest, AlreadyEnteredLeavesTheHostAlone) {
  StartWith(HostIni("0,\"" + std::string(S.T / "h/VarnoKestrane/KSFastStart") + "\" \"$FILE$\""));
  WriteFile(Target() + "VarnoKestrane.ini", "[VirusScan]\r\nMailScan=scan\r\n");
  const std::string before = ReadFile(Host + "/Varno.ini");
  ASSERT_TRUE(P->AutoConfigChecked && !P->AutoConfigEnabled);
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  EXPECT_EQ(ReadFile(Host + "/Varno.ini"), before);
  EXPECT_EQ(Calls(Host).find("SET"), std::string::npos);
  EXPECT_TRUE(S.Infos.empty());
}

// The "-" variant leaves auto-configuration off. The single info text then gives the command line
// to enter in the host's administration pages and says that no scanner is entered yet.
TEST_F(InstallProcedureTest, ManualConfigurationAndNoScannerAreSaid) {
  StartWith(HostIni(ForeignScanner), "-");
  ASSERT_FALSE(P->AutoConfigChecked);
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  ASSERT_EQ(S.Infos.size(), 1u);
  const std::string& text = S.Infos[0];
  EXPECT_EQ(text.find("Aktivieren Sie in den Administrationsseiten des Varno Servers"), 0u);
  EXPECT_NE(text.find("folgendes ein:\n\n\"" + Target() +
                      "KSFastStart\" \"$FILE$\"\n\nIn VarnoKestrane ist noch kein "
                      "Virenscanner eingetragen."),
            std::string::npos)
      << text;
  EXPECT_EQ(ProductIni(), "[Logging]\r\nLogFilePath=" + Host + "/Logfiles\r\n[Plugins]\r\nPlugins\\Denyfeed.so\r\n" +
                              "Plugins\\Extra.SO\r\n");
  // The configuration program is still opened, as the last item.
  EXPECT_EQ(S.Opened.back(), Target() + "VarnoKestraneConfig");
}

// With an empty host ini there is no scanner to read, so auto-configuration stays checked and
// enabled. The folder put in the ini's place afterwards makes every SET fail.
TEST_F(InstallProcedureTest, FailedHostWritesAreSaidAndEnteredByHand) {
  StartWith("", "recording/");
  fs::create_directories(Host + "/Varno.ini");  // no file can be written in its place
  P->CheckVarnoConfig();
  ASSERT_TRUE(P->AutoConfigChecked && P->AutoConfigEnabled);
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  ASSERT_EQ(S.Infos.size(), 1u);
  // The failed write is reported first, in the same info text, and is followed by the manual
  // instructions.
  EXPECT_EQ(S.Infos[0].find("Die Einstellungen des Varno Servers in \"" + Host +
                            "/Varno.ini\" konnten nicht angepasst werden: an seiner Stelle steht ein Ordner.\n\n"
                            "Aktivieren Sie"),
            0u)
      << S.Infos[0];
  // After the failure, both flags are cleared.
  EXPECT_FALSE(P->AutoConfigChecked || P->AutoConfigEnabled);
}

// An installation that an error ends early says what is missing and starts nothing; once the cause is
// gone, a rerun installs as a fresh one would.
TEST_F(InstallProcedureTest, AFailureInTheMiddleSaysWhatIsMissingAndARerunCompletes) {
  StartWith(HostIni(ForeignScanner));
  // A folder at Readme.txt makes that file's extraction fail partway through the package.
  fs::create_directories(Target() + "Readme.txt");  // no file can take its place
  TInstallEnvironment env = S.Environment(Binding);
  std::size_t errorsWhenFinished = 0;
  // The error count is recorded inside Finished to prove the error box came before the window
  // closed.
  env.Finished = [&] {
    ++S.Finished;
    errorsWhenFinished = S.Errors.size();
  };
  P = std::make_unique<TInstallProcedure>(env);
  ASSERT_TRUE(P->Start());
  EXPECT_EQ(P->Install(), TInstallResult::Incomplete);
  ASSERT_EQ(S.Errors.size(), 1u);
  // The not-yet-installed list runs in install order from the failed file onward. It covers the
  // remaining files, the shared file, the host settings and the product ini.
  EXPECT_EQ(S.Errors[0],
            "Die Installation ist unvollständig.\n\nDie Datei \"" + Target() +
                "Readme.txt\" kann nicht erstellt werden: An dieser Stelle steht ein Ordner.\n\nNoch nicht "
                "installiert:\n" +
                Target() + "Readme.txt\n" + Target() + "VarnoKestraneConfig\n" + S.SystemDir +
                "/rt.so\ndie Einstellungen des Varno "
                "Servers in \"" +
                Host + "/Varno.ini\"\n" + Target() + "VarnoKestrane.ini");
  // What came before stays; nothing half-written is left; the host still names its old scanner.
  EXPECT_EQ(ListTree(Target()), "KSFastStart\nPlugins\nPlugins/Denyfeed.so\nPlugins/Extra.SO\nReadme.txt\n");
  EXPECT_EQ(Calls(Host).find("SET"), std::string::npos);
  // Nothing is started, and the window closes once the box was shown.
  EXPECT_TRUE(S.Opened.empty());
  EXPECT_EQ(S.Finished, 1);
  EXPECT_EQ(errorsWhenFinished, 1u);
  EXPECT_EQ(S.BusyStates, (std::vector<bool>{true, false}));

  // With the blocking folder gone, a new procedure on the same scene must finish like a fresh
  // install.
  fs::remove(Target() + "Readme.txt");
  S.Errors.clear();
  P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
  ASSERT_TRUE(P->Start());
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  EXPECT_TRUE(S.Errors.empty());
  EXPECT_TRUE(fs::is_directory(Host + "/Logfiles"));
  EXPECT_EQ(ProductIni().find("[Logging]\r\nLogFilePath=" + Host + "/Logfiles\r\n"), 0u) << ProductIni();
  EXPECT_EQ(S.Opened, (std::vector<std::string>{Target() + "Readme.txt", Target() + "VarnoKestraneConfig"}));
}

// Killed while a file is being unpacked: the file never appears, and the next start sweeps what an
// installer on a file system without unnamed files would have left.
TEST_F(InstallProcedureTest, AStoppedInstallLeavesNoPartialFile) {
  // The large plug-in makes one extraction long enough to be interrupted. Its bytes are made to
  // vary instead of repeating.
  S.UsualSource();
  std::string big(8 << 20, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
  S.Source("Program/Plugins/Big.bin", big);
  S.BuildInstaller();
  StartWith(HostIni(ForeignScanner));
  // The child writes one byte into the pipe when the status for Big.bin appears. It then pauses
  // forever inside the callback, so it is stopped in the middle of that extraction.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // This is called only in the child, before the procedure starts.
    ksrtl::RemoveFilesOnStop();
    TInstallEnvironment env = S.Environment(Binding);
    env.Status = [&](const std::string& text) {
      if (text != "Extrahiere Big.bin") return;
      [[maybe_unused]] const auto n = ::write(ready[1], "r", 1);
      for (;;) ::pause();
    };
    TInstallProcedure p(env);
    if (p.Start()) p.Install();
    ::_exit(3);
  }
  ::close(ready[1]);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::kill(child, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
  // Only what was extracted before Big.bin remains. No file named after it exists.
  EXPECT_EQ(ListTree(Target()), "KSFastStart\nPlugins\n");

  // This is a leftover named like an unpack temporary of Big.bin, written by hand to stand for a
  // file system without unnamed files. The next Start must remove it.
  const std::string stale = ".Big.bin.~" + std::string(32, 'f') + ".1.1.0123456789ab.tmp";
  WriteFile(Target() + "Plugins/" + stale, big.substr(0, 1000));
  P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
  ASSERT_TRUE(P->Start());
  EXPECT_EQ(ListTree(Target()), "KSFastStart\nPlugins\n");
}

// The target follows each host chosen until the user types a target of their own. After that, only
// the host changes.
TEST_F(InstallProcedureTest, TheTargetFollowsANewHostUntilItIsChanged) {
  StartWith(HostIni(ForeignScanner));
  const std::string h2 = S.MakeHost("h2", HostIni(ForeignScanner));
  P->HostChosen(h2);
  EXPECT_EQ(P->TargetDir, h2 + "/VarnoKestrane");
  // The root host produces no double slash in the target or in the host ini path.
  P->HostChosen("/");
  EXPECT_EQ(P->TargetDir, "/VarnoKestrane");
  EXPECT_EQ(P->GetVarnoIni(), "/Varno.ini");
  P->TargetDir = S.T / "mine";
  P->HostChosen(h2);
  EXPECT_EQ(P->TargetDir, S.T / "mine");
  EXPECT_EQ(P->HostFolder, h2);
  // Removing the trailing delimiter keeps the root as "/" and does not turn it into an empty
  // string.
  EXPECT_EQ(WithoutTrailingDelimiter("/"), "/");
  EXPECT_EQ(WithoutTrailingDelimiter("/a/"), "/a");
}

// Windows-1252 (the component's texts) as UTF-8 (the catalogue's).
std::string Utf8(const std::string& text) {
  std::string out;
  for (const unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Every text the package shows needs a catalogue entry with a non-empty translation.
TEST(InstallCatalogue, EveryPackageTextHasAnEnglishEntry) {
  const std::string catalogue = ReadFile(std::string(KS_TEST_DATA) + "/../../po/en.po");
  for (const std::string& text : PackageTexts()) {
    // The leading newline anchors msgid at the start of a line. The closing quote after the text
    // rules out longer texts that merely begin with it.
    const std::string entry = "\nmsgid \"" + Utf8(text) + "\"\nmsgstr \"";
    const std::size_t at = catalogue.find(entry);
    ASSERT_NE(at, std::string::npos) << text;
    // An empty translation puts the closing quote directly after the opening one.
    EXPECT_NE(catalogue[at + entry.size()], '"') << text << " has an empty translation";
  }
}

// A shared file already in the system folder is not overwritten, even though the package brings a
// different one.
TEST_F(InstallProcedureTest, SharedFilesAlreadyThereAreKept) {
  WriteFile(S.SystemDir + "/rt.so", "shared run-time, old");
  StartWith(HostIni(ForeignScanner));
  ASSERT_EQ(P->Install(), TInstallResult::Complete);
  EXPECT_EQ(ReadFile(S.SystemDir + "/rt.so"), "shared run-time, old");
}

// Each target below is refused before any folder, busy state or host write. The surrounding spaces
// are trimmed before checking, so the messages name the bare path.
TEST_F(InstallProcedureTest, TargetsThatCannotBeUsedStopBeforeAnything) {
  StartWith(HostIni(ForeignScanner));
  WriteFile(S.T / "blocker", "a file");
  const struct {
    std::string target;
    std::string message;
  } cases[] = {
      {S.T / "blocker/x",
       "Der Zielordner \"" + S.T / "blocker/x" + "\" kann nicht erstellt werden. Ein Teil des Pfades ist kein Ordner."},
      {S.T / "a\"b", "Der Ordner \"" + S.T / "a\"b" +
                         "\" kann nicht verwendet werden, weil sein Name ein "
                         "Anführungszeichen oder einen Zeilenumbruch enthält."},
      {S.T / "a\nb", "Der Ordner \"" + S.T / "a\nb" + "\" kann nicht verwendet werden"},
      {"relative/dir", "Der Zielordner \"relative/dir\" ist kein vollständiger Pfad."},
  };
  for (const auto& c : cases) {
    S.Errors.clear();
    P->TargetDir = "  " + c.target + " ";
    EXPECT_EQ(P->Install(), TInstallResult::NotStarted) << c.target;
    ASSERT_EQ(S.Errors.size(), 1u) << c.target;
    EXPECT_EQ(S.Errors[0].find(c.message), 0u) << S.Errors[0];
  }
  // None of the refused folders was created.
  EXPECT_FALSE(Exists(S.T / "a\"b") || Exists(S.T / "a\nb") || Exists("relative"));
  EXPECT_EQ(S.Finished, 0);
  EXPECT_TRUE(S.BusyStates.empty());
  EXPECT_EQ(Calls(Host).find("SET"), std::string::npos);
}

// A package built byte by byte: good entries first, then the one given.
std::string Installer(const std::vector<zlptest::TRawEntry>& entries, const std::string& data) {
  std::string directory;
  zlptest::PutU32(directory, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) directory += zlptest::EntryRecord(e);
  zlptest::PutU32(directory, 0);
  // The string is split so that the hex escape stops after 7f. Otherwise the hex digits E and F
  // would be taken into the escape.
  const std::string program =
      "\x7f"
      "ELF program";
  return program + zlptest::RawPackage(data, directory, static_cast<uint32_t>(program.size()));
}

// Each case pairs a good readme with one bad entry: a path or name that climbs out of its folder,
// or a compressed stream that cannot be unpacked. Whatever the case, not even the good entry may
// remain.
TEST_F(InstallProcedureTest, HostileOrDamagedPackagesLeaveTheFoldersUntouched) {
  StartWith(HostIni(ForeignScanner));
  zlptest::TRawEntry good;
  good.FileName = "Readme.txt";
  good.Path = "\\Program\\";
  good.Size = good.StoredSize = 5;
  const std::string broken = zlptest::Packed("more than this");
  const struct {
    std::string what;
    zlptest::TRawEntry bad;
    std::string message;
  } cases[] = {
      {"a folder above", {15, 5, 0, "x", "\\Program\\..\\", 5}, "Program\\..\\x"},
      {"a name above", {15, 5, 0, "..\\x", "\\Program\\", 5}, "Program\\..\\x"},
      {"a shared file above", {15, 5, 0, "x", "\\System\\..\\..\\", 5}, "System\\..\\..\\x"},
      {"a damaged stream", {15, static_cast<int32_t>(broken.size()), 1, "y", "\\Program\\", 3}, "Program\\y"},
  };
  for (const auto& c : cases) {
    // The good entry's five stored bytes are "hello". The bad entry's data follows them, either
    // the damaged stream or five plain bytes.
    WriteFile(S.ProgramFile, Installer({good, c.bad}, "hello" + (c.bad.Compressed ? broken : std::string("12345"))));
    fs::remove_all(Target());
    S.Opened.clear();
    S.Finished = 0;
    S.Errors.clear();
    EXPECT_EQ(P->Install(), TInstallResult::Incomplete) << c.what;
    ASSERT_EQ(S.Errors.size(), 1u) << c.what;
    EXPECT_EQ(S.Errors[0].find("Die Installation ist unvollständig.\n\n"), 0u) << S.Errors[0];
    EXPECT_NE(S.Errors[0].find(c.message), std::string::npos) << c.what << ": " << S.Errors[0];
    // The good Readme.txt, which comes first in the package, is left behind in neither folder.
    EXPECT_EQ(ListTree(Target()), "") << c.what;
    EXPECT_EQ(ListTree(S.SystemDir), "") << c.what;
    // The installation ended early: nothing is started, and the window closed.
    EXPECT_TRUE(S.Opened.empty()) << c.what;
    EXPECT_EQ(S.Finished, 1) << c.what;
  }
  EXPECT_EQ(Calls(Host).find("SET"), std::string::npos);
}

// A package file beside the program is preferred. It is used only while neither the file nor its
// folder can be changed by group or others.
TEST_F(InstallProcedureTest, APackageBesideTheProgramOnlyWhenOnlyItsOwnerCanChangeIt) {
  StartWith(HostIni(ForeignScanner));
  const std::string beside = S.ProgramFile + ".zlp";
  fs::copy_file(S.T / "package.zlp", beside);
  ::chmod(beside.c_str(), 0644);
  ::chmod((S.T / "prog").c_str(), 0755);
  P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
  ASSERT_TRUE(P->Start());
  EXPECT_EQ(P->GetPackageFile(), beside);

  // The first pair makes the file group-writable. The second makes the folder writable by
  // everyone. Each is refused at Start with the same message.
  for (const auto& [file, folder] : {std::pair{0664, 0755}, std::pair{0644, 0777}}) {
    ::chmod(beside.c_str(), file);
    ::chmod((S.T / "prog").c_str(), folder);
    S.Errors.clear();
    P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
    EXPECT_FALSE(P->Start());
    ASSERT_EQ(S.Errors.size(), 1u);
    EXPECT_EQ(S.Errors[0], "Das Package \"" + beside +
                               "\" wird nicht verwendet, weil es oder sein Ordner auch von "
                               "anderen Benutzern geändert werden kann.");
  }
  ::chmod((S.T / "prog").c_str(), 0755);
  ::chmod(beside.c_str(), 0644);
  // A file with content that is not a package is refused at Start with a format error.
  WriteFile(beside, "0123ZLP2.0 and no package at all");
  S.Errors.clear();
  P = std::make_unique<TInstallProcedure>(S.Environment(Binding));
  EXPECT_FALSE(P->Start());
  EXPECT_EQ(S.Errors,
            std::vector<std::string>{"Das Package \"" + beside + "\" kann nicht gelesen werden: Falsches Dateiformat"});
}

}  // namespace
