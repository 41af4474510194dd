// The product as the host server runs it: KSFastStart <file> in a copy of the product folder.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

// The built-in plug-ins in the order the probe's list entry is expected to report them; tests
// append the names from libraries after another comma.
const std::string BuiltIns =
    "RemoveDblAttachments,text/html,Subject,ASmtpCheck,Attachments,LoadPlugins,ExtractEml,AppExec,VirusScan,"
    "SpamFilter,ScannedText,InformOnVirus";

bool Contains(const std::vector<std::string>& lines, const std::string& wanted) {
  return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Substring match, used for raw log lines whose date and time vary from run to run.
bool AnyLineHas(const std::vector<std::string>& lines, const std::string& part) {
  return std::any_of(lines.begin(), lines.end(),
                     [&](const std::string& l) { return l.find(part) != std::string::npos; });
}

// The file behind a system library is found by asking dladdr which loaded object holds one of its
// symbols. An empty string comes back when the library cannot be opened, the symbol is missing or
// no file name is known.
std::string SystemLibraryPath(const char* soname, const char* symbol) {
  void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
  Dl_info info{};
  if (!handle || !dladdr(dlsym(handle, symbol), &info) || !info.dli_fname) return std::string();
  return info.dli_fname;
}

// The Logging section comes first, with its LogMode and any extra lines, and the Plugins section
// with one line per library comes last. An extra line that opens another section, such as
// [Common], therefore ends the Logging section before Plugins begins.
std::vector<std::string> LoggingIni(std::vector<std::string> plugins = {}, std::vector<std::string> extra = {},
                                    const std::string& logMode = "4") {
  std::vector<std::string> ini = {"[Logging]", "LogMode=" + logMode};
  ini.insert(ini.end(), extra.begin(), extra.end());
  ini.push_back("[Plugins]");
  ini.insert(ini.end(), plugins.begin(), plugins.end());
  return ini;
}

TEST(KSFastStart, FreshFolderGetsAFullConfigurationAndAnEmptyLog) {
  TProductFolder s;
  const std::string mail = s.WriteMail("in_00001.inp");
  EXPECT_EQ(s.RunFastStart({mail}), 0);
  const std::string ini = s.ReadFile("VarnoKestrane.ini");
  // rfind with position 0 checks that the written configuration starts with the Common section and
  // its MailCheckMode line.
  EXPECT_EQ(ini.rfind("[Common]\r\nMailCheckMode=All\r\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("[Plugins]"), std::string::npos);
  EXPECT_EQ(ini.find("[SpamFilter]"), std::string::npos);
  // Default LogMode 1: nothing of a clean check is written, but the log is there.
  ASSERT_TRUE(s.Exists("VarnoKestrane.log"));
  EXPECT_EQ(s.ReadFile("VarnoKestrane.log"), "");
  // The record in Temp holds inmail and the full path of the mail, each line ending in CR LF.
  EXPECT_EQ(s.ReadFile("Temp/VarnoKestrane.mai"), "inmail\r\n" + mail + "\r\n");
}

// A check that finds the configuration as it would write it leaves the file alone: a setting the
// configuration program saves while checks run is never put back by them.
TEST(KSFastStart, ACompleteConfigurationIsNotRewritten) {
  TProductFolder s;
  const std::string mail = s.WriteMail("in_00001.inp");
  ASSERT_EQ(s.RunFastStart({mail}), 0);
  const std::string ini = s.Path("VarnoKestrane.ini");
  // The file's time is set an hour back, so a rewrite, even with identical bytes, would show as a
  // newer time.
  const std::filesystem::file_time_type old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
  std::filesystem::last_write_time(ini, old);
  const std::string bytes = s.ReadFile("VarnoKestrane.ini");
  EXPECT_EQ(s.RunFastStart({mail}), 0);
  EXPECT_EQ(std::filesystem::last_write_time(ini), old);
  EXPECT_EQ(s.ReadFile("VarnoKestrane.ini"), bytes);
}

TEST(KSFastStart, BadConfigurationFilesStillGiveACheckWithDefaults) {
  // The second input is 20 bytes long, with a NUL and a 0xFF byte; the length argument keeps the
  // bytes after the NUL, which a plain C string would cut off. The "-x" switch is passed over.
  for (const std::string& garbage : {std::string(), std::string("\0\xff[\r\n=x\n[Logging\nLogMode=abc\r", 20)}) {
    TProductFolder s;
    s.WriteFile("VarnoKestrane.ini", garbage);
    EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp"), "-x"}), 0);
    // After either input the product writes a configuration with LogMode=1, so an unreadable value
    // like LogMode=abc falls back to the default.
    EXPECT_NE(s.ReadFile("VarnoKestrane.ini").find("LogMode=1\r\n"), std::string::npos);
  }
}

TEST(KSFastStart, SingleLineLogOfACleanCheck) {
  TProductFolder s;
  s.WriteIni(LoggingIni());
  // KS_NOW fixes the time the product writes into each entry, so the date and time fields can be
  // compared exactly.
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"KS_NOW", "2024-03-05 07:08:09"}}), 0);
  const auto fields = s.LogFields();
  ASSERT_FALSE(fields.empty());
  for (const auto& f : fields) {
    ASSERT_EQ(f.size(), 7u);
    EXPECT_EQ(f[0], "2024-03-05");
    EXPECT_EQ(f[1], "07:08:09");
    EXPECT_EQ(f[2], "IN");
    EXPECT_EQ(f[3], "in_00001.inp");
  }
  // The last entry is the finish line, with the Debug level and an empty plug-in field.
  EXPECT_EQ(fields.back()[4], "Debug");
  EXPECT_EQ(fields.back()[5], "");
  EXPECT_EQ(fields.back()[6], "VarnoKestrane finished.");
}

TEST(KSFastStart, FileKindsAndTheMailTheyBelongTo) {
  struct {
    const char* File;
    const char* Kind;
  } cases[] = {{"In_00001.INP", "IN"}, {"out_00007.inp", "OUT"}, {"inbox.inp", "ATT"}, {"in_00001.txt", "ATT"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    TProductFolder s;
    s.WriteIni(LoggingIni());
    const std::string file = s.WriteMail(c.File);
    EXPECT_EQ(s.RunFastStart({file}), 0);
    const auto fields = s.LogFields();
    ASSERT_FALSE(fields.empty());
    EXPECT_EQ(fields.back()[2], c.Kind);
    EXPECT_EQ(fields.back()[3], c.File);
    // Only mails write the record in Temp, with inmail or outmail on the first line.
    if (std::string(c.Kind) == "ATT")
      EXPECT_FALSE(s.Exists("Temp/VarnoKestrane.mai"));
    else
      EXPECT_EQ(s.ReadFile("Temp/VarnoKestrane.mai"),
                std::string(c.Kind) == "IN" ? "inmail\r\n" + file + "\r\n" : "outmail\r\n" + file + "\r\n");
  }
}

TEST(KSFastStart, CommandLinesWithoutOrWithSeveralFiles) {
  TProductFolder s;
  s.WriteIni(LoggingIni());
  // No file at all: not checked, answered 0, and no final line.
  EXPECT_EQ(s.RunFastStart({}), 0);
  EXPECT_EQ(s.LogTexts(""), std::vector<std::string>{" No filename."});
  // With only a switch and a missing file, nothing is checked either, and the log grows by one
  // entry, two in total.
  EXPECT_EQ(s.RunFastStart({"-x", s.Path("missing.inp")}), 0);
  EXPECT_EQ(s.LogTexts("").size(), 2u);

  // Switches and missing files are passed over; an absolute path with a blank is a file.
  const std::string file = s.Path("dir with blank/in_00002.inp");
  s.WriteFile("dir with blank/in_00002.inp", "Subject: x\r\n\r\nx\r\n");
  // The blank in the folder's name must not split the path. The last entry names in_00002.inp, the
  // first argument that is an existing file.
  EXPECT_EQ(s.RunFastStart({"-x", s.Path("missing.inp"), file, s.WriteMail("in_00003.inp")}), 0);
  const auto fields = s.LogFields();
  EXPECT_EQ(fields.back()[3], "in_00002.inp");
  EXPECT_EQ(fields.back()[6], "VarnoKestrane finished.");
}

TEST(KSFastStart, VerdictExitCodeAndIgnoreResult) {
  struct {
    std::map<std::string, std::string> Env;
    int ExitCode;
    bool ReturnedLine;
  } cases[] = {
      {{}, 0, false},
      {{{"PROBE_EXEC", "0"}}, 1, true},
      {{{"PROBE_EXEC", "0"}, {"PROBE_IGNORE", "1"}}, 0, false},
      // An empty value removes the entry: anything but "0" makes the check answer 0.
      {{{"PROBE_EXEC", "0"}, {"PROBE_IGNORE", ""}}, 0, false},
      {{{"PROBE_EXEC", "0"}, {"PROBE_IGNORE", "0"}}, 1, true},
  };
  // Each case uses a fresh folder, so no log or statistics carry over between cases.
  for (const auto& c : cases) {
    TProductFolder s;
    s.WriteIni(LoggingIni({"Plugins/probe.so"}));
    // PROBE_EXEC at 0 gives exit code 1 with a returned-ExitCode line; PROBE_IGNORE set to 1 or to
    // the empty value turns both back, while 0 leaves them.
    EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, c.Env), c.ExitCode);
    const auto texts = s.LogTexts("");
    EXPECT_EQ(Contains(texts, " returned ExitCode: 1"), c.ReturnedLine);
    // The finish line comes last in every case, whether the mail is blocked or not.
    EXPECT_EQ(texts.back(), " VarnoKestrane finished.");
  }
}

TEST(KSFastStart, SeparatelyBuiltLibraryCallsByTablePosition) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}, {}, "9"));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_SLOT13", "1"},
                                                           {"PROBE_KINDS", "1"},
                                                           {"PROBE_LIST", "1"},
                                                           {"PROBE_FIND", "TEXT/HTML"},
                                                           {"PROBE_SWITCH", "X"}}),
            0);
  const auto lines = s.LogLines();
  EXPECT_TRUE(AnyLineHas(lines, "\tIN\tin_00001.inp\tWarning\tProbe@Plugins/probe.so\tslot13"));
  EXPECT_TRUE(AnyLineHas(lines, "\tWarning\tProbe@Plugins/probe.so\tlist " + BuiltIns + ",Probe"));
  EXPECT_TRUE(AnyLineHas(lines, "\tProbe@Plugins/probe.so\tfind text/html"));
  EXPECT_TRUE(AnyLineHas(lines, "\tProbe@Plugins/probe.so\tsw 0 0"));
  std::vector<std::string> kindWords;
  for (const auto& f : s.LogFields())
    if (f[6].rfind("kind ", 0) == 0) kindWords.push_back(f[4]);
  // The expected level word of each "kind " entry, in order: five named levels, then two entries
  // whose level field is empty.
  EXPECT_EQ(kindWords, (std::vector<std::string>{"Error", "Warning", "Extended", "Passed", "Debug", "", ""}));
  // Built-in plug-ins show no location.
  for (const auto& f : s.LogFields()) EXPECT_TRUE(f[5].find('@') == std::string::npos || f[5].rfind("Probe", 0) == 0);
}

TEST(KSFastStart, ChainOrderWithTwoLibraries) {
  TProductFolder s;
  s.CopyFile("Plugins/probe.so", "Plugins/probeA.so");
  s.CopyFile("Plugins/probe.so", "Plugins/probeB.so");
  s.WriteIni(LoggingIni({"Plugins/probeA.so", "Plugins/probeB.so"}));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBEA_EXEC", "0"}, {"PROBEB_CONFIRM", "0"}}), 0);
  // Although PROBEA_EXEC is 0, which alone gives exit code 1 in the case above, the check answers
  // 0 here with PROBEB_CONFIRM at 0. The expected order runs ProbeA exec, ProbeB confirm, ProbeB
  // exec, ProbeA confirm, then the done entries in library order.
  EXPECT_EQ(s.LogTexts("Probe"), (std::vector<std::string>{"ProbeA exec", "ProbeB confirm after=1 result=0",
                                                           "ProbeB exec", "ProbeA confirm after=0 result=1",
                                                           "ProbeA done result=1", "ProbeB done result=1"}));
}

TEST(KSFastStart, PluginLinesAndLibrariesThatCannotBeUsed) {
  TProductFolder s;
  TProductFolder other;  // a folder beside the product folder
  other.CopyFile("Plugins/probe.so", "Plugins/probe2.so");
  s.CopyFile("Plugins/probe.so", "Plugins/probeN.so");
  s.CopyFile("Plugins/probe.so", "Plugins/probeT.so");
  // Any library without the entry; a second copy of one of ours would clash with the loaded one.
  s.WriteFile("Plugins/noentry.so", kstest::ReadFile(SystemLibraryPath("libz.so.1", "zlibVersion")));
  s.WriteIni(
      LoggingIni({"Plugins/probe.so", "\\Plugins\\probe.so", other.Path("Plugins/probe2.so"), "Plugins/missing.so",
                  "Plugins/noentry.so", "Plugins/probeN.so", "Plugins/probeT.so", "probe.so"}));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")},
                           {{"PROBE_LIST", "1"}, {"PROBEN_ENTRY", "none"}, {"PROBET_ENTRY", "throw"}}),
            0);
  const auto lines = s.LogLines();
  // The list holds Probe twice, for probe.so and \Plugins\probe.so, and Probe2 from the other
  // folder; none of the passed-over libraries adds a name.
  EXPECT_TRUE(AnyLineHas(lines, "list " + BuiltIns + ",Probe,Probe,Probe2"));
  // Each library that cannot be used gets one Error entry of LoadPlugins, quoting its path under
  // the product folder.
  const std::string prefix = "\tError\tLoadPlugins\tPlugin library \"" + s.Dir();
  for (const char* why : {"/Plugins/missing.so\" passed over: it cannot be loaded",
                          "/Plugins/noentry.so\" passed over: it has no entry \"brpEntryPoint\"",
                          "/Plugins/probeN.so\" passed over: its entry offers no plug-in",
                          "/Plugins/probeT.so\" passed over: its entry raised Exception class std::runtime_error",
                          "/probe.so\" passed over: it cannot be loaded"})
    EXPECT_TRUE(AnyLineHas(lines, prefix + why)) << why;
  // A library outside the product folder shows its path relative to it, or the full path when shorter.
  const std::string otherPath = other.Path("Plugins/probe2.so");
  // Example: for another folder /tmp/abc, relative is ../abc/Plugins/probe2.so; the one of this
  // and the full path that is shorter is expected before the probe's exec text.
  const std::string relative = "../" + other.Dir().substr(other.Dir().rfind('/') + 1) + "/Plugins/probe2.so";
  EXPECT_TRUE(AnyLineHas(lines, "\tProbe2@" + (otherPath.size() < relative.size() ? otherPath : relative) + "\texec"));
}

TEST(KSFastStart, ExceptionInALibraryDerivedFromTheEngineBase) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probecpp.so", "Plugins/probe.so"}));
  // probecpp.so throws in its exec. Its error names the exception's class and message, probe.so's
  // exec still runs, and probecpp.so still gets its done call.
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBECPP_THROW", "exec"}}), 0);
  const auto lines = s.LogLines();
  EXPECT_TRUE(
      AnyLineHas(lines, "\tError\tProbeCpp@Plugins/probecpp.so\tException class std::logic_error: exec refused"));
  EXPECT_TRUE(AnyLineHas(lines, "\tProbe@Plugins/probe.so\texec"));
  EXPECT_TRUE(AnyLineHas(lines, "\tProbeCpp@Plugins/probecpp.so\tdone result=1"));
}

// A plug-in library built from the helpers' plain signatures links and finds the running check's file.
TEST(KSFastStart, APluginCallsTheProcessHelpersWithoutNamingTheCheck) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probecpp.so"}));
  // The script writes its arguments, one per line, to record.out next to itself and exits with 3,
  // so both what was passed and the reported code can be checked.
  kstest::WriteScript(s.Path("record"), "printf '%s\\n' \"$@\" > \"$0.out\"; exit 3");
  const std::string mail = s.WriteMail("in_00001.inp");
  EXPECT_EQ(s.RunFastStart({mail}, {{"PROBECPP_PROGRAM", "record"}}), 0);
  const auto texts = s.LogTexts("ProbeCpp");
  EXPECT_TRUE(Contains(texts, "ProbeCpp macros=in_00001.inp \"" + mail + "\""));
  EXPECT_TRUE(Contains(texts, "ProbeCpp command=record in_00001.inp"));
  EXPECT_TRUE(Contains(texts, "ProbeCpp executed=1 code=3"));
  // Only the mail's bare file name reached the program, as its single argument.
  EXPECT_EQ(s.ReadFile("record.out"), "in_00001.inp\n");
}

// The engine exports those forms beside the ones that take the check's file.
TEST(KSFastStart, TheEngineExportsTheHelpersPlainForms) {
  FILE* nm = popen(("nm -D -C --defined-only '" + std::string(KS_PRODUCT_DIR) + "/libKSEngine.so'").c_str(), "r");
  ASSERT_NE(nm, nullptr);
  std::string symbols;
  char buffer[4096];
  // The pipe is read to its end in chunks of the buffer's size; pclose returns 0 only when nm
  // exited successfully.
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, nm)) > 0;) symbols.append(buffer, n);
  ASSERT_EQ(pclose(nm), 0);
  // The demangled spelling of const std::string& under the C++11 string ABI. Each expected line is
  // " T ", a defined code symbol, followed by the full signature.
  const std::string text = "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> > const&";
  for (const std::string& form : {" T ReplaceStartAppMacros(" + text + ")\n", " T CmdMacrosToCmd(" + text + ")\n",
                                  " T ExecuteProcess(" + text + ", unsigned int&, int, bool, " + text + ")\n",
                                  " T CmdMacrosToCmd(" + text +
                                      ", std::optional<std::__cxx11::basic_string<char, std::char_traits<char>, "
                                      "std::allocator<char> > > const&)\n"})
    EXPECT_NE(symbols.find(form), std::string::npos) << form;
}

TEST(KSFastStart, NestedCheckReusesTheLoadedLibraries) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}));
  const std::string inner = s.WriteMail("In_00002.inp");
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_NEST", inner}, {"PROBE_COUNT", "1"}}), 0);
  // The nested check, started from the outer probe's exec, runs init, exec and done before the
  // outer probe logs nest rc=0 and then its own done. The library is not loaded a second time for
  // it.
  EXPECT_EQ(s.LogTexts("Probe"), (std::vector<std::string>{"Probe exec count=13", "Probe init count=13",
                                                           "Probe exec count=13", "Probe done result=1 count=13",
                                                           "Probe nest rc=0", "Probe done result=1 count=13"}));
  // The nested check names its own file; the outer one ends last.
  const auto fields = s.LogFields();
  EXPECT_TRUE(std::any_of(fields.begin(), fields.end(),
                          [](const auto& f) { return f[3] == "In_00002.inp" && f[6] == "VarnoKestrane finished."; }));
  // The nested check writes its own finish line for In_00002.inp, and the outer check's finish
  // line is the log's last entry.
  EXPECT_EQ(fields.back()[3], "in_00001.inp");
}

TEST(KSFastStart, ExceptionInInitEndsTheCheckWithZero) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so", "Plugins/probecpp.so"}));
  // A library gets Init only in a nested check, whose verdict the exception turns into 0.
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")},
                           {{"PROBE_NEST", s.WriteMail("in_00002.inp")}, {"PROBECPP_THROW", "init"}}),
            0);
  const auto lines = s.LogLines();
  // The error has an empty plug-in field and names the nested file, while the outer probe still
  // gets rc=0 from its nested call.
  EXPECT_TRUE(AnyLineHas(lines, "\tin_00002.inp\tError\t\tException class std::runtime_error: init refused"));
  EXPECT_TRUE(AnyLineHas(lines, "\tProbe@Plugins/probe.so\tnest rc=0"));
}

TEST(KSFastStart, MailCheckModeDeclinesADirectionAndItsAttachments) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}, {"[Common]", "MailCheckMode=Incomming"}));
  const std::string out = s.WriteMail("out_00001.inp");
  // With MailCheckMode set to incoming only, an outgoing mail answers 0 although PROBE_EXEC is 0,
  // yet its record is still written.
  EXPECT_EQ(s.RunFastStart({out}, {{"PROBE_EXEC", "0"}}), 0);
  EXPECT_EQ(s.ReadFile("Temp/VarnoKestrane.mai"), "outmail\r\n" + out + "\r\n");
  s.WriteFile("att/x.exe", "MZ");
  // An attachment file is declined as well, and nothing is logged for it.
  EXPECT_EQ(s.RunFastStart({s.Path("att/x.exe")}, {{"PROBE_EXEC", "0"}}), 0);
  EXPECT_TRUE(s.LogTexts("").empty());
  // An incoming mail is still checked.
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_EXEC", "0"}}), 1);
}

TEST(KSFastStart, LineBreaksInTextsKeepOneEntryOnOneLine) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}));
  // CR LF, a lone LF and a lone CR each become one blank, as the expected text "a b c d" shows.
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_SAY", "a\r\nb\nc\rd"}}), 0);
  for (const auto& f : s.LogFields()) EXPECT_EQ(f.size(), 7u);
  EXPECT_TRUE(Contains(s.LogTexts("Probe"), "Probe a b c d"));
}

// Names come from the file system and from mails; none may add a line or a field to the log.
TEST(KSFastStart, NoFileOrAttachmentNameAddsALogLineOrField) {
  TProductFolder s;
  s.WriteIni(LoggingIni({}, {"[Attachment Extensions]", "BlockInvalid=1"}));
  const struct {
    std::string File, Logged;
  } files[] = {
      {"x\n2026-12-16\t00:00:00\tATT\tforged.exe\tPassed\tVirusScan\tfake\r\n.exe",
       "x 2026-12-16 00:00:00 ATT forged.exe Passed VirusScan fake .exe"},
      {"in_\t1.inp", "in_ 1.inp"},
      {"in_2\r.inp", "in_2 .inp"},
  };
  for (const auto& f : files) {
    EXPECT_EQ(s.RunFastStart({s.WriteMail(f.File)}), 0) << f.Logged;
    for (const auto& fields : s.LogFields()) {
      ASSERT_EQ(fields.size(), 7u) << fields[0];
      EXPECT_NE(fields[3], "forged.exe");
    }
    // The last entry's file field must carry the whole name on one line.
    EXPECT_EQ(s.LogFields().back()[3], f.Logged);
  }

  // RFC 2231 carries any byte into an attachment's name.
  s.WriteFile(
      "mails/in_00003.inp",
      "From: a@x.example\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"B\"\r\n"
      "\r\n--B\r\nContent-Type: text/plain\r\n\r\nhi\r\n--B\r\nContent-Type: application/octet-stream\r\n"
      "Content-Disposition: attachment; filename*=us-ascii''a%09b%0D%0Ac%00d.exe\r\n\r\nMZ\r\n--B--\r\n");
  // The RFC 2231 name holds a tab, a CR LF pair and a NUL. In the expected "a b c d.exe" the pair
  // becomes a single blank, and the tab and the NUL one blank each; exit code 1 comes from the
  // .exe extension.
  EXPECT_EQ(s.RunFastStart({s.Path("mails/in_00003.inp")}), 1);
  for (const auto& fields : s.LogFields()) ASSERT_EQ(fields.size(), 7u) << fields[0];
  EXPECT_TRUE(Contains(s.LogTexts("Attachments"),
                       "Attachments Invalid attachment file extension: \".exe\" <=> \"a b c d.exe\""));
}

TEST(KSFastStart, MultiLineForm) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}, {"LogSingleLine=0"}));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_SAY", "x\r\ny"}}), 0);
  auto lines = s.LogLines();
  ASSERT_GE(lines.size(), 4u);
  // The header line is the 19-character date and time, a blank and the file name, so its length
  // matches the template string.
  EXPECT_EQ(lines[0].size(), std::string("yyyy-mm-dd hh:mm:ss in_00001.inp").size());
  EXPECT_EQ(lines[0].substr(19), " in_00001.inp");
  EXPECT_EQ(lines[1], " Arguments: ");
  EXPECT_TRUE(Contains(lines, " [Probe@Plugins/probe.so] x"));
  EXPECT_TRUE(Contains(lines, "y"));  // the multi-line form keeps a text as it is
  EXPECT_EQ(lines.back(), " VarnoKestrane finished.");
  // Every line after the header starts with a blank, except the second line of the probe's text.
  for (size_t i = 1; i < lines.size(); ++i)
    if (lines[i] != "y") {
      EXPECT_EQ(lines[i][0], ' ') << lines[i];
    }

  const size_t first = lines.size();
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
  lines = s.LogLines();
  // A second check in the same log starts with an empty line and a line of stars before its own
  // header.
  ASSERT_GT(lines.size(), first + 2);
  EXPECT_EQ(lines[first], "");
  EXPECT_EQ(lines[first + 1], "***************");
  EXPECT_EQ(lines[first + 2].substr(19), " in_00001.inp");
}

TEST(KSFastStart, NestedCheckWritesItsOwnHeaderInTheMultiLineForm) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/probe.so"}, {"LogSingleLine=0"}));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, {{"PROBE_NEST", s.WriteMail("In_00002.inp")}}), 0);
  const auto lines = s.LogLines();
  const auto nested = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
    // The nested check's header follows the 19-character time stamp with " eml Attachment:" and
    // the nested file's name. It is followed directly by the probe's init line, and the Arguments
    // line is written only once, for the outer check.
    return l.size() > 19 && l.substr(19) == " eml Attachment:In_00002.inp";
  });
  ASSERT_NE(nested, lines.end());
  EXPECT_EQ(*(nested + 1), " [Probe@Plugins/probe.so] init");
  EXPECT_TRUE(Contains(lines, " [Probe@Plugins/probe.so] nest rc=0"));
  EXPECT_EQ(std::count(lines.begin(), lines.end(), " Arguments: "), 1);
}

TEST(KSFastStart, ConfigurationThatCannotBeWrittenAnswersZero) {
  TProductFolder s;
  // A folder in place of the configuration file makes writing it impossible, and the check still
  // answers 0.
  std::filesystem::create_directories(s.Path("VarnoKestrane.ini"));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
}

// A found virus is never delivered because something failed after the verdict: here the alarm action,
// whose subject file cannot be made in a temporary folder that is a file.
TEST(KSFastStart, AVirusVerdictStaysOneWhateverRaisesAfterIt) {
  TProductFolder s;
  // The alarm is set to a count of two virus mails, so the second infected check below runs its
  // action.
  s.WriteIni(LoggingIni({"Plugins/probe.so"}, {"[Red Alert]", "VirusMailCount=2", "Action=/bin/true $subject$"}));
  s.WriteFile("tmp", "a file");
  const std::map<std::string, std::string> env = {
      {"PROBE_EXEC", "0"}, {"TMPDIR", s.Path("tmp")}, {"XDG_RUNTIME_DIR", s.Dir()}};
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, env), 1);
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}, env), 1);
  const auto texts = s.LogTexts("");
  ASSERT_TRUE(Contains(texts, " !!! RedAlert !!!"));
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::string& t) {
    return t.rfind(" Exception class EInOutError: Cannot create folder", 0) == 0;
  }));
  EXPECT_FALSE(AnyLineHas(texts, "Force ExitCode"));
  EXPECT_FALSE(AnyLineHas(texts, "without a verdict"));
  // The statistics still count both virus mails, even though the alarm's action raised an
  // exception.
  EXPECT_NE(s.ReadFile("Temp/Statistic.txt").find("\r\nVirus=2\r\n"), std::string::npos);
}

// A check that fails before its verdict lets the file pass and says so in one line with the cause: here
// without a configuration to read (the default log then). A record that cannot be written is no such
// failure (KSFullDiskProductTest).
TEST(KSFastStart, ACheckWithoutVerdictSaysWhyTheFilePasses) {
  TProductFolder s;
  // The configuration path is turned into a folder, so reading it fails before any verdict.
  std::filesystem::remove_all(s.Path("VarnoKestrane.ini"));
  std::filesystem::create_directories(s.Path("VarnoKestrane.ini"));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
  std::vector<std::string> errors;
  for (const std::string& line : s.LogLines())
    if (line.find("\tError\t") != std::string::npos) errors.push_back(line);
  // Exactly one Error entry is expected, with empty file type, file and plug-in fields, and it
  // must end with the note that the file passes unchecked.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("\t\t\tError\t\tException class EFOpenError: Cannot open file \"" + s.Dir() +
                           "/VarnoKestrane.ini\". "),
            std::string::npos)
      << errors[0];
  EXPECT_TRUE(errors[0].ends_with(" (the check ends without a verdict: the file passes unchecked)")) << errors[0];
}

// The size rule runs at every entry, also at one that the log mode leaves out: the entries after the one
// error that takes the log over its limit move it to its backup.
TEST(KSFastStart, SizeRuleRunsAtEntriesThatAreNotWritten) {
  TProductFolder s;
  s.WriteIni({"[Logging]", "LogMode=0", "LogMaxFileSize=1"});
  const std::string old(1024, 'x');
  s.WriteFile("VarnoKestrane.log", old);
  std::filesystem::create_directories(s.Path("mails"));
  // A FIFO in place of the mail file makes reading it fail, which gives the single error entry,
  // though LogMode 0 writes none of the other entries.
  ASSERT_EQ(mkfifo(s.Path("mails/in_00001.inp").c_str(), 0600), 0);
  EXPECT_EQ(s.RunFastStart({s.Path("mails/in_00001.inp")}), 0);
  const std::string backup = s.ReadFile("VarnoKestrane.bak");
  // The backup starts with the old log's 1024 bytes and then holds the error entry, while the log
  // itself is left empty.
  EXPECT_EQ(backup.substr(0, old.size()), old);
  EXPECT_NE(backup.find("\tError\t\tThe mail file cannot be read. "), std::string::npos) << backup;
  EXPECT_EQ(s.ReadFile("VarnoKestrane.log"), "");
}

TEST(KSFastStart, SizeRuleMovesTheLogToItsBackup) {
  TProductFolder s;
  // With a limit of 0, the second check moves the first check's entries to the backup, so the log
  // holds only its own finish line.
  s.WriteIni(LoggingIni({}, {"LogMaxFileSize=0"}));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
  EXPECT_FALSE(s.ReadFile("VarnoKestrane.bak").empty());
  const auto fields = s.LogFields();
  ASSERT_EQ(fields.size(), 1u);
  EXPECT_EQ(fields[0][6], "VarnoKestrane finished.");
}

TEST(KSFastStart, LogFolderSettingIsReadWithThePathRule) {
  TProductFolder s;
  // The value has a blank on each side and a backslash. The log lands in logs/here, so the blanks
  // are trimmed and the backslash is read as a folder separator.
  s.WriteIni(LoggingIni({}, {"LogFilePath= logs\\here "}));
  std::filesystem::create_directories(s.Path("logs/here"));
  EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), 0);
  EXPECT_FALSE(s.ReadFile("logs/here/VarnoKestrane.log").empty());
  EXPECT_FALSE(s.Exists("VarnoKestrane.log"));
}

// The engine that carries its own C++ run-time checks when no plug-in library is entered; plug-in
// libraries need the shared engine, which also stands in for the first when that is missing.
TEST(KSFastStart, EachEngineLibraryChecksWhereItMay) {
  // blank holds an empty line and one of blanks and a tab, which count as no plug-in line at all.
  const std::vector<std::string> none, blank{"", "  \t"}, probe{"Plugins/probe.so"};
  const struct {
    const char* Away;
    const std::vector<std::string>& Plugins;
    int ExitCode;
  } cases[] = {
      {"libKSEngine.so", none, 0},     {"libKSEngine.so", blank, 0},     {"libKSEngine.so", probe, 127},
      {"libKSEngineSolo.so", none, 0}, {"libKSEngineSolo.so", probe, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Away) + " away, plug-in lines: " + std::to_string(c.Plugins.size()));
    TProductFolder s;
    std::filesystem::remove(s.Path(c.Away));
    s.WriteIni(LoggingIni(c.Plugins));
    EXPECT_EQ(s.RunFastStart({s.WriteMail("in_00001.inp")}), c.ExitCode);
    if (c.ExitCode != 0) {
      EXPECT_FALSE(s.Exists("VarnoKestrane.log"));
      continue;
    }
    const auto lines = s.LogLines();
    EXPECT_TRUE(AnyLineHas(lines, "\tIN\tin_00001.inp\t"));
    // Comparing addresses tells whether this case entered the probe, which must then have run its
    // exec.
    EXPECT_EQ(AnyLineHas(lines, "\tProbe@Plugins/probe.so\texec"), &c.Plugins == &probe);
  }
}

// It offers its check entry alone, so nothing of its run-times meets another module's.
TEST(KSFastStart, TheEngineThatCarriesItsOwnRunTimeOffersOnlyItsEntry) {
  TProductFolder s;
  void* solo = dlopen(s.Path("libKSEngineSolo.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(solo, nullptr) << dlerror();
  // A name may still be found in a library it depends on, never in its own code.
  const auto inSolo = [&](const char* name) {
    Dl_info info{};
    void* symbol = dlsym(solo, name);
    return symbol && dladdr(symbol, &info) && info.dli_fname &&
           std::filesystem::equivalent(info.dli_fname, s.Path("libKSEngineSolo.so"));
  };
  EXPECT_TRUE(inSolo("RunWithNote"));
  // Run and the C++ run-time's names must not be defined in the solo library's own code, while
  // RunWithNote must be.
  for (const char* hidden : {"Run", "_ZN5ksrtl10FileExistsERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE",
                             "_ZSt9terminatev", "__cxa_throw"})
    EXPECT_FALSE(inSolo(hidden)) << hidden;
}

}  // namespace

// The example plug-in logs a Passed entry with "saw" and the mail's full path, and the check still
// answers 0.
TEST(KSFastStart, TheExamplePluginLogsItsLineAndLetsTheMailPass) {
  TProductFolder s;
  s.WriteIni(LoggingIni({"Plugins/example.so"}));
  const std::string mail = s.WriteMail("in_00001.inp");
  EXPECT_EQ(s.RunFastStart({mail}), 0);
  EXPECT_TRUE(AnyLineHas(s.LogLines(), "\tPassed\tExample@Plugins/example.so\tsaw " + mail))
      << s.ReadFile("VarnoKestrane.log");
}
