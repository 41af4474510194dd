// The application object, the plug-in list with its libraries, and the log of a check instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "KSException.h"
#include "KSInternals.h"
#include "KSMainInternals.h"
#include "KSTestSupport.h"
#include "Utils.h"

namespace {

namespace fs = std::filesystem;
using kstest::ReadFile;
using kstest::WriteFile;

const std::string ProbeLibrary = std::string(KS_PRODUCT_DIR) + "/Plugins/probe.so";

// Every hook of this plug-in succeeds and does nothing, and its name and file name are whatever
// the test passes in, so PluginLocation and Log can be driven with chosen names without loading a
// library.
class TFixedFilePlugin final : public TInterfaced<IPlugin> {
 public:
  TFixedFilePlugin(std::string name, std::string file) : FName(std::move(name)), FFile(std::move(file)) {}
  std::string GetFileName() override { return FFile; }
  std::string GetName() override { return FName; }
  int32_t GetVersionMajor() override { return 1; }
  int32_t GetVersionMinor() override { return 0; }
  bool Init(IVarnoKestraneInstance*) override { return true; }
  bool Execute(IVarnoKestraneInstance*) override { return true; }
  void Done(IVarnoKestraneInstance*, bool) override {}
  bool ConfirmResult(IVarnoKestraneInstance*, IPlugin*, bool, bool) override { return true; }
  std::string GetDialogOptions(IVarnoKestraneInstance*) override { return std::string(); }

 private:
  std::string FName;
  std::string FFile;
};

// SetUp writes only the incoming mail in_00001.inp. The application is created on the first App()
// call, so a test can create its own TPluginList or change files before construction happens.
class KSMain : public kstest::TScratchTest {
 protected:
  void SetUp() override { WriteFile(Dir / "mails" / "in_00001.inp", "Subject: s\r\n\r\nbody\r\n"); }
  void TearDown() override { FApp.Reset(); }

  // This returns a reference so tests can Reset the held application or call Query on it.
  TRef<IVarnoKestraneApp>& App() {
    if (!FApp) FApp = TVarnoKestraneApp::Create(Dir.string());
    return FApp;
  }
  TRef<IConfig> Config() { return TRef<IConfig>(App()->GetConfig()); }
  // The check quotes both the program and the mail path. It is not initialized, and the
  // application's list of checks never holds it.
  TRef<TVarnoKestraneInstance> Instance() {
    return MakeRef<TVarnoKestraneInstance>("\"prog\" \"" + (Dir / "mails" / "in_00001.inp").string() + "\"",
                                           App().Get());
  }
  std::string Log() const { return ReadFile(Dir / "VarnoKestrane.log"); }

  TRef<IVarnoKestraneApp> FApp;
};

// Every built-in reports the engine library as its file, which yields an empty location.
// FindPlugin ignores case: "TEXT/HTML" finds "text/html".
TEST_F(KSMain, FreshApplicationHoldsTheTwelveBuiltInsInChainOrder) {
  TRef<IPluginList> list(App()->GetPlugins());
  std::vector<std::string> names;
  for (int32_t i = 0; i < list->GetCount(); ++i) {
    TRef<IPlugin> plugin(list->GetPlugins(i));
    names.push_back(plugin->GetName());
    EXPECT_EQ(plugin->GetFileName(), EngineLibraryFileName());
    EXPECT_EQ(PluginLocation(plugin.Get(), App()->GetVarnoKestranePath()), "");
    EXPECT_EQ(plugin->GetVersionMajor(), 1);
    EXPECT_EQ(plugin->GetVersionMinor(), 0);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"RemoveDblAttachments", "text/html", "Subject", "ASmtpCheck",
                                             "Attachments", "LoadPlugins", "ExtractEml", "AppExec", "VirusScan",
                                             "SpamFilter", "ScannedText", "InformOnVirus"}));
  TRef<IPlugin> found(list->FindPlugin("TEXT/HTML"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->GetName(), "text/html");
  EXPECT_FALSE(TRef<IPlugin>(list->FindPlugin("nope")));
  EXPECT_TRUE(GetVarnoKestraneApp() == App());
  EXPECT_EQ(App()->GetVarnoKestranePath(), Dir.string());
  // Creating the application writes its configuration file into the folder when that file is
  // missing.
  EXPECT_TRUE(fs::exists(Dir / "VarnoKestrane.ini"));
}

TEST_F(KSMain, FailedConstructionLeavesNoApplicationObject) {
  // One application exists before the failing Create. Afterwards the global accessor is expected
  // to return nothing, not that first object.
  App();
  // A configuration that cannot be read; one that cannot be written is still the one the check uses.
  fs::create_directories(Dir / "engine" / "VarnoKestrane.ini");
  EXPECT_ANY_THROW(TVarnoKestraneApp::Create((Dir / "engine").string()));
  EXPECT_FALSE(GetVarnoKestraneApp());
}

TEST_F(KSMain, ConfigurationSaveAtTheEndLogsItsErrorAndNeverRaises) {
  // Log mode 4 is the mode the other tests use when they expect Error and Debug entries to be
  // written.
  Config()->SetLogMode(4);
  Config()->SetAdminAddress("admin@example.org");  // a change the end must save
  fs::remove(Dir / "VarnoKestrane.ini");
  // The ini is replaced by a folder after the change is made. FApp.Reset drops the test's
  // reference, so EndVarnoKestraneApp is the step that saves and has to fail.
  fs::create_directories(Dir / "VarnoKestrane.ini");  // the save cannot replace a folder
  FApp.Reset();
  EXPECT_NO_THROW(EndVarnoKestraneApp());
  EXPECT_FALSE(GetVarnoKestraneApp());
  const std::string log = Log();
  // No check is running here, so the fields for direction, file name and source stay empty around
  // the Error word.
  EXPECT_NE(log.find("\t\t\tError\t\tError writing \"" + (Dir / "VarnoKestrane.ini").string() + "\". Exception class "),
            std::string::npos)
      << log;
}

TEST_F(KSMain, PluginListIndexErrors) {
  TRef<IPluginList> list(App()->GetPlugins());
  // Index 12 is one past the last of the twelve built-ins, and -1 is below the first. Both raise
  // EListError, and the count stays at 12.
  EXPECT_THROW(TRef<IPlugin>(list->GetPlugins(12)), EListError);
  EXPECT_THROW(list->Delete(-1), EListError);
  EXPECT_EQ(list->GetCount(), 12);
}

// Loading the same library twice gives two entries, each with its own load.
TEST_F(KSMain, LibraryStaysLoadedWhilePluginIsReferenced) {
  auto list = MakeRef<TPluginList>();
  App();
  std::string error;
  // LoadPluginEx reports the reason for a failure through error. LoadPlugin only returns no
  // plug-in.
  TRef<IPlugin> first(list->LoadPluginEx(ProbeLibrary, error));
  ASSERT_TRUE(first) << error;
  TRef<IPlugin> second(list->LoadPlugin(ProbeLibrary));
  ASSERT_TRUE(second);
  EXPECT_EQ(list->GetCount(), 2);
  // The second reference is dropped first, so deleting entry 1 leaves nothing that points into
  // that load.
  second.Reset();
  // Two entries of one library hold two loads: deleting one keeps the other working.
  list->Delete(1);
  EXPECT_EQ(first->GetName(), "Probe");
  // The entry goes while we still hold its plug-in: its code must stay.
  list->Delete(0);
  EXPECT_EQ(first->GetName(), "Probe");
  EXPECT_EQ(first->GetFileName(), ProbeLibrary);
  // The last reference goes before Clear, so the library can be unloaded.
  first.Reset();
  list->Clear();
  EXPECT_EQ(list->GetCount(), 0);
}

TEST_F(KSMain, LibrariesThatCannotBeUsedSayWhy) {
  auto list = MakeRef<TPluginList>();
  App();
  std::string error;
  // A load failure starts with "it cannot be loaded (" and then carries the loader's own reason.
  EXPECT_FALSE(list->LoadPluginEx((Dir / "missing.so").string(), error));
  EXPECT_EQ(error.rfind("it cannot be loaded (", 0), 0u) << error;
  // This library loads but has no entry symbol. The error names the missing entry and adds nothing
  // to the list.
  EXPECT_FALSE(list->LoadPluginEx(std::string(KS_PRODUCT_DIR) + "/libKSRtl.so", error));
  EXPECT_EQ(error, "it has no entry \"brpEntryPoint\"");
  EXPECT_EQ(list->GetCount(), 0);
}

// Backslashes become slashes. Only a line that starts with '/' keeps its own path; every other
// line, a leading backslash included, is joined to the engine folder.
TEST(KSMainPaths, PluginLinesResolveInsideTheEngineFolder) {
  struct {
    const char* Line;
    const char* Path;
  } cases[] = {
      {"Plugins\\Denyfeed.so", "/opt/ks/Plugins/Denyfeed.so"},
      {"\\Plugins\\Denyfeed.so", "/opt/ks/Plugins/Denyfeed.so"},
      {"Plugins/Denyfeed.so", "/opt/ks/Plugins/Denyfeed.so"},
      {"/usr/lib/ks/x.so", "/usr/lib/ks/x.so"},
      // No drive letters here: a name with ':' is a relative name, never a library search.
      {"C:\\x.so", "/opt/ks/C:/x.so"},
      {"x.so", "/opt/ks/x.so"},
  };
  // "C:\\x.so" is taken as relative, so it becomes "/opt/ks/C:/x.so".
  for (const auto& c : cases) EXPECT_EQ(TPluginList::ResolveLibraryPath(c.Line, "/opt/ks"), c.Path) << c.Line;
}

// The location is the path relative to the engine folder, unless the full path is shorter.
// "/opt/probe.so" has 13 characters against 14 for "../../probe.so", so the full path wins.
// "/opt/ks/probe.so" has 16 characters against 11 for "../probe.so", so the relative path wins.
TEST(KSMainPaths, PluginLocationIsRelativeUnlessTheFullPathIsShorter) {
  struct {
    const char* File;
    const char* Location;
  } cases[] = {
      {"/opt/ks/engine/Plugins/probe.so", "Plugins/probe.so"},
      {"/opt/ks/other/probe.so", "../other/probe.so"},
      {"/opt/ks/probe.so", "../probe.so"},
      {"/opt/probe.so", "/opt/probe.so"},
      {"/p.so", "/p.so"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto plugin = MakeRef<TFixedFilePlugin>("P", c.File);
    EXPECT_EQ(PluginLocation(plugin.Get(), "/opt/ks/engine"), c.Location) << c.File;
  }
}

// A single-line entry is the stamp, then tab-separated direction, file name, kind word, source and
// text. The mode filters kinds: mode 1 writes kind 1 but not kind 3. Kind -1 is written as Error
// in single-line form, and with no word in the multi-line form.
TEST_F(KSMain, KindFilterAndKindWordsInBothForms) {
  struct {
    bool SingleLine;
    int32_t LogMode;
    int32_t Kind;
    const char* Expected;  // the entry as written, without date and time; empty: nothing written
  } cases[] = {
      {true, 1, 1, "\tIN\tin_00001.inp\tWarning\tP\ttext\r\n"},
      {true, 1, 3, ""},
      {true, 0, 0, "\tIN\tin_00001.inp\tError\tP\ttext\r\n"},
      {true, 9, 7, "\tIN\tin_00001.inp\t\tP\ttext\r\n"},
      {true, 0, -1, "\tIN\tin_00001.inp\tError\tP\ttext\r\n"},
      {false, 1, 0, " [P] ERROR: text\r\n"},
      {false, 1, -1, " [P] text\r\n"},
      {false, 1, 4, ""},
  };
  auto plugin = MakeRef<TFixedFilePlugin>("P", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.LogMode) + "/" + std::to_string(c.Kind));
    Config()->SetLogSingleLine(c.SingleLine);
    Config()->SetLogMode(c.LogMode);
    fs::remove(Dir / "VarnoKestrane.log");
    auto instance = Instance();
    instance->Log(plugin.Get(), c.Kind, "text");
    const std::string log = Log();
    ASSERT_TRUE(fs::exists(Dir / "VarnoKestrane.log"));
    if (c.SingleLine) {
      // The stamp is 19 characters (a 10-character date, a tab and an 8-character time), so what
      // remains starts with the tab before IN.
      EXPECT_EQ(log.size() > 19 ? log.substr(19) : log, c.Expected);
    } else {
      // The check's header comes first, also when the entry is filtered out.
      const size_t header = log.find("\r\n");
      ASSERT_NE(header, std::string::npos);
      EXPECT_EQ(log.substr(19, header - 19), " in_00001.inp");
      EXPECT_EQ(log.substr(header + 2), c.Expected);
    }
  }
}

// A file name, a plug-in's name or a text may hold any byte; none may add a line or a field to the log.
TEST_F(KSMain, NoNameOrTextAddsALineOrAField) {
  using std::string_literals::operator""s;
  // A CR LF pair, a lone CR or LF, a tab and a NUL each become one blank. That is how "P\r\nQ"
  // gives "P Q", and "a\0b\r\n\r\nc" gives "a b  c" with two blanks.
  struct {
    std::string File, Plugin, Text;
    std::string Name, Source, Written;  // fields 4, 6 and 7 of the single-line entry
  } cases[] = {
      {"x\n2026-12-16\t00:00:00\tATT\tforged.exe\tPassed\tVirusScan\tfake\r\n.exe", "P", "t",
       "x 2026-12-16 00:00:00 ATT forged.exe Passed VirusScan fake .exe", "P", "t"},
      {"a\rb\tc.inp", "P\tQ", "one\ttwo", "a b c.inp", "P Q", "one two"},
      {"in_1.inp", "P\r\nQ", "a\0b\r\n\r\nc"s, "in_1.inp", "P Q", "a b  c"},
      {"in_2.inp", "N\0L"s, "\t\n\r", "in_2.inp", "N L", "   "},
  };
  Config()->SetLogMode(4);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(Dir / "mails" / c.File, "x");
    auto plugin = MakeRef<TFixedFilePlugin>(c.Plugin, "");
    for (const bool single : {true, false}) {
      Config()->SetLogSingleLine(single);
      fs::remove(Dir / "VarnoKestrane.log");
      // The program is left unquoted and the file is quoted, so a name holding blanks or control
      // bytes stays one argument.
      auto instance =
          MakeRef<TVarnoKestraneInstance>("prog \"" + (Dir / "mails" / c.File).string() + "\"", App().Get());
      // The argument keeps the raw name with its control bytes; replacing them is left to the log
      // writer.
      ASSERT_EQ(TRef<IArguments>(instance->GetArguments())->GetName(), c.File);
      instance->LogWarn(plugin.Get(), c.Text);
      std::vector<std::string> lines;
      std::istringstream in(Log());
      // Lines are split at LF only, so every line keeps its trailing CR. That is why the last
      // field is compared with the text plus "\r".
      for (std::string line; std::getline(in, line, '\n');) lines.push_back(line);
      if (single) {
        ASSERT_EQ(lines.size(), 1u);
        std::vector<std::string> fields;
        std::istringstream line(lines[0]);
        for (std::string field; std::getline(line, field, '\t');) fields.push_back(field);
        // Exactly seven fields show that no tab from a name or text got through to add a field.
        ASSERT_EQ(fields.size(), 7u);
        EXPECT_EQ(fields[3], c.Name);
        EXPECT_EQ(fields[5], c.Source);
        EXPECT_EQ(fields[6], c.Written + "\r");
      } else {
        // The header's name, the arguments and the source are names; this form writes a text as it stands.
        ASSERT_GE(lines.size(), 3u);
        // The offset of 20 skips the 19-character stamp and the blank before the name.
        EXPECT_EQ(lines[0].substr(20), c.Name + "\r");
        EXPECT_NE(lines[1].find(c.Name), std::string::npos);
        EXPECT_EQ(lines[2].rfind(" [" + c.Source + "] ", 0), 0u);
      }
    }
  }
}

// A log larger than MaxKiB times 1024 bytes is moved to the .bak file before the entry is written.
// With 1 KiB, 1024 bytes stay and 1025 are moved; with 0, any non-empty log moves. 4194304 KiB is
// 2^32 bytes, past a 32-bit byte count, and the 5000-byte log stays.
TEST_F(KSMain, SizeRuleBoundaries) {
  struct {
    uint32_t MaxKiB;
    size_t Size;
    bool Moved;
  } cases[] = {{1, 1024, false}, {1, 1025, true}, {0, 1, true}, {4194304, 5000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    Config()->SetLogMaxFileSize(c.MaxKiB);
    fs::remove(Dir / "VarnoKestrane.bak");
    WriteFile(Dir / "VarnoKestrane.log", std::string(c.Size, 'x'));
    Instance()->LogWarn(nullptr, "entry");
    EXPECT_EQ(fs::exists(Dir / "VarnoKestrane.bak"), c.Moved);
    // The old content is still at the start of the log only when it was not moved.
    EXPECT_EQ(Log().rfind(std::string(c.Size, 'x'), 0) == 0, !c.Moved);
  }
}

TEST_F(KSMain, LogExceptionNeedsARunningCheck) {
  Config()->SetLogMode(4);
  auto instance = Instance();  // never in the application's list of checks
  // With no check given and none in the application's list, nothing is logged and no log file is
  // created.
  LogException(nullptr, std::runtime_error("lost"));
  EXPECT_FALSE(fs::exists(Dir / "VarnoKestrane.log"));
}

TEST_F(KSMain, PerCheckValuesAndVirusReason) {
  Config()->SetLogMode(1);
  auto instance = Instance();
  // Initialize sets the defaults for ignoreresult, Result and VirusReason. The lookups below show
  // that keys ignore case and that an unknown key yields an empty string.
  ASSERT_TRUE(instance->Initialize());
  EXPECT_EQ(instance->GetGlobalData("ignoreresult"), "0");
  EXPECT_EQ(instance->GetGlobalData("Result"), "1");
  EXPECT_EQ(instance->GetGlobalData("VirusReason"), "Unknown reason. See log file.");
  // Each reason replaces the one before it and is also logged as a Warning, so the first one
  // survives only in the log.
  instance->VirusReason(nullptr, "first");
  instance->VirusReason(nullptr, "second");
  EXPECT_EQ(instance->GetGlobalData("VIRUSREASON"), "second");
  EXPECT_NE(Log().find("\tWarning\t\tfirst\r\n"), std::string::npos);
  instance->SetGlobalData("VirusReason", "");
  EXPECT_EQ(instance->GetGlobalData("VirusReason"), "");
  EXPECT_EQ(instance->GetGlobalData("absent"), "");
}

// On POSIX the backslash is part of the file name. The working directory changes so the relative
// name resolves, and it is restored before the log is read.
TEST_F(KSMain, HostBugFileIsNeverChecked) {
  App();
  const fs::path before = fs::current_path();
  fs::current_path(Dir);
  WriteFile("mails\\tempm", "x");
  auto instance = MakeRef<TVarnoKestraneInstance>("prog mails\\tempm", App().Get());
  Config()->SetLogMode(4);
  EXPECT_FALSE(instance->Initialize());
  fs::current_path(before);
  EXPECT_NE(Log().find("\tDebug\t\tKnown Varno Server bug.\r\n"), std::string::npos);
}

TEST_F(KSMain, AttachmentCheckTakesItsMailFromTheMailInfoFile) {
  App();
  fs::create_directories(Dir / "Temp");
  // The mail-info file gives the direction on its first line, in any case, and the mail's path on
  // its second. "x.exe" is checked as an attachment of that outgoing mail.
  WriteFile(Dir / "Temp" / "VarnoKestrane.mai", "OUTMAIL\r\n/some/out_1.inp\r\n");
  WriteFile(Dir / "x.exe", "MZ");
  auto instance = MakeRef<TVarnoKestraneInstance>("prog " + (Dir / "x.exe").string(), App().Get());
  EXPECT_TRUE(instance->Initialize());
  EXPECT_EQ(instance->GetFileType(), ftAttachment);
  EXPECT_EQ(instance->GetMailType(), mtOutMail);
  // A record of one line leaves the direction unknown; the check still runs.
  WriteFile(Dir / "Temp" / "VarnoKestrane.mai", "inmail");
  EXPECT_TRUE(instance->Initialize());
  EXPECT_EQ(instance->GetMailType(), mtInMail);
  WriteFile(Dir / "Temp" / "VarnoKestrane.mai", "sideways\r\n");
  EXPECT_TRUE(instance->Initialize());
  EXPECT_EQ(instance->GetMailType(), mtUnknown);
}

}  // namespace

namespace {

// Nested checks never touch the shared mail-info file: each level's record stays in the process.
TEST_F(KSMain, NestedMailInfoRecordsByLevel) {
  // GetMailInfo(n) yields the record of level n-1. DropMailInfo(n) discards the records of levels
  // deeper than n: after dropping 2, level 3 is gone and level 2 answers. None of these calls
  // creates the shared mail-info file.
  TRef<INestedMailInfo> records = App().Query<INestedMailInfo>();
  ASSERT_TRUE(records);
  const std::string in = "inmail\r\n/t/In_00001.inp\r\n", out = "outmail\r\n/t/Out_00001.inp\r\n";
  std::string record;
  EXPECT_FALSE(records->GetMailInfo(3, record));
  records->SetMailInfo(1, in);  // the top level's record is the file
  EXPECT_FALSE(records->GetMailInfo(3, record));
  records->SetMailInfo(2, in);
  records->SetMailInfo(3, out);
  ASSERT_TRUE(records->GetMailInfo(4, record));
  EXPECT_EQ(record, out);
  // The checks nested in level 2 are done: an attachment check at level 3 reads level 2's record.
  records->DropMailInfo(2);
  ASSERT_TRUE(records->GetMailInfo(3, record));
  EXPECT_EQ(record, in);
  records->DropMailInfo(1);
  EXPECT_FALSE(records->GetMailInfo(3, record));
  EXPECT_FALSE(std::filesystem::exists(Dir / "Temp" / "VarnoKestrane.mai"));
}

}  // namespace
