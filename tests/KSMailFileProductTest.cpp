// The checked mail file: killed write-backs, files that cannot be read, names without a folder.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "KSProductFolder.h"

namespace {

// Preloading it makes the engine find no unnamed files, so its replacements use named temporary files.
const std::string NoUnnamedFiles = std::string(KS_BIN_DIR) + "/preload/KSNoUnnamedFiles.so";

// The subject filter notes the subject of every mail, so each check of a fresh copy writes it back.
const std::vector<std::string> NotingIni = {
    "[Logging]", "LogMode=4", "[Subject Checks]", "WarnOnSuspicious=1", "[Suspicious Subjects]", "*hello*"};

// A mail of about megabytes MiB: a text part and one Base64 attachment.
std::string BigMail(std::size_t megabytes) {
  std::string bytes(megabytes * 3 / 4 * 1024 * 1024, '\0');
  uint32_t x = 12345;
  for (char& c : bytes) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  return "From: a@x.example\r\nTo: b@y.example\r\nSubject: hello\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
         "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"data.bin\"\r\n\r\n" +
         Base64Encode(bytes, 76) + "--XX--\r\n";
}

// Names of temporary files (".<name>.<...>.tmp") in a folder of the product folder.
std::vector<std::string> TemporaryFiles(const TProductFolder& s, const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(s.Path(folder).c_str())) {
    while (const dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 5 && name[0] == '.' && name.compare(name.size() - 4, 4, ".tmp") == 0)
        names.push_back(folder + "/" + name);
    }
    closedir(d);
  }
  return names;
}

std::vector<std::string> AllTemporaryFiles(const TProductFolder& s) {
  std::vector<std::string> names;
  for (const char* folder : {".", "Temp", "mails"}) {
    const std::vector<std::string> found = TemporaryFiles(s, folder);
    names.insert(names.end(), found.begin(), found.end());
  }
  return names;
}

// Kills at points spread over one whole check: before, during and after the rewrite of the
// configuration, the mail-info file and the mail. Every file stays whole, and the next check of the
// folder clears whatever the kills left. Without unnamed files the kills leave named temporary files,
// which tell that their writer is gone.
void KillDuringWriteBacks(bool named) {
  constexpr int Kills = 14;
  const std::string original = BigMail(2);
  std::map<std::string, std::string> env;
  if (named) env["LD_PRELOAD"] = NoUnnamedFiles;
  TProductFolder s;
  s.WriteIni(NotingIni);
  s.WriteFile("mails/in_00001.inp", original);
  ASSERT_EQ(s.RunFastStart({s.Path("mails/in_00001.inp")}, env), 0);
  const std::string rewritten = s.ReadFile("mails/in_00001.inp");
  ASSERT_NE(rewritten.find("Subject: VarnoKestrane suspicious: hello"), std::string::npos);
  const std::string ini = s.ReadFile("VarnoKestrane.ini");
  // The second check is timed: the configuration is in place, as for the killed ones.
  s.WriteFile("mails/in_00001.inp", original);
  const auto began = std::chrono::steady_clock::now();
  ASSERT_EQ(s.RunFastStart({s.Path("mails/in_00001.inp")}, env), 0);
  const auto whole = std::chrono::steady_clock::now() - began;

  int killed = 0;
  std::size_t debris = 0;
  for (int i = 0; i < Kills; ++i) {
    s.WriteFile("mails/in_00001.inp", original);
    const int pid = s.StartFastStart({s.Path("mails/in_00001.inp")}, env);
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(whole * i / Kills);
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFSIGNALED(status)) ++killed;
    const std::string mail = s.ReadFile("mails/in_00001.inp");
    EXPECT_TRUE(mail == original || mail == rewritten) << "kill " << i << ": " << mail.size() << " bytes";
    EXPECT_EQ(s.ReadFile("VarnoKestrane.ini"), ini) << "kill " << i;
    debris += AllTemporaryFiles(s).size();
  }
  EXPECT_GT(killed, 0);
  std::cout << killed << " of " << Kills << " checks killed, " << debris << " temporary files seen after kills\n";

  // The next check clears each folder it replaces a file in: the mail's, and Temp for the mail-info file
  // of a new mail. One leftover of a writer of another boot in each makes sure there is one to clear.
  const std::string stale = ".~" + std::string(32, 'f') + ".1.1.0123456789ab.tmp";
  s.WriteFile("mails/.in_00001.inp" + stale, original);
  s.WriteFile("Temp/.VarnoKestrane.mai" + stale, "x");
  s.WriteFile("mails/in_00002.inp", "From: a@x.example\r\nSubject: hello\r\n\r\nbody\r\n");
  EXPECT_EQ(s.RunFastStart({s.Path("mails/in_00002.inp")}, env), 0);
  EXPECT_NE(s.ReadFile("mails/in_00002.inp").find("Subject: VarnoKestrane suspicious: hello"), std::string::npos);
  EXPECT_EQ(AllTemporaryFiles(s), std::vector<std::string>{});
}

TEST(MailFileProduct, KilledWriteBacksLoseNothingAndLeaveNothing) { KillDuringWriteBacks(false); }

TEST(MailFileProduct, KilledWriteBacksWithNamedTemporaryFilesLeaveNothingAfterTheNextCheck) {
  KillDuringWriteBacks(true);
}

std::vector<std::vector<std::string>> ErrorLines(const TProductFolder& s) {
  std::vector<std::vector<std::string>> errors;
  for (const auto& fields : s.LogFields())
    if (fields.size() == 7 && fields[4] == "Error") errors.push_back(fields);
  return errors;
}

// A mail file that is no regular file, or cannot be read: opened once without blocking, one error line
// naming it, and the chain goes on without the mail.
TEST(MailFileProduct, AMailFileThatCannotBeReadIsLoggedOnceAndNeverBlocks) {
  const struct {
    const char* Name;
    std::function<void(const std::string&)> Make;
    const char* Reason;
  } cases[] = {
      {"fifo", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, "It is not a regular file."},
      {"device", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "It is not a regular file."},
      {"unreadable",
       [](const std::string& p) {
         kstest::WriteFile(p, "From: a@x.example\r\nSubject: hello\r\n\r\nbody\r\n");
         chmod(p.c_str(), 0200);
       },
       "Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Permissions do not keep the superuser from reading.
    if (std::string(c.Name) == "unreadable" && geteuid() == 0) continue;
    TProductFolder s;
    s.WriteIni({"[Logging]", "LogMode=4", "[Subject Checks]", "WarnOnSuspicious=1", "[Suspicious Subjects]", "*"});
    std::filesystem::create_directories(s.Path("mails"));
    const std::string mail = s.Path("mails/in_00001.inp");
    c.Make(mail);
    EXPECT_EQ(s.RunFastStart({mail}), 0);
    const auto errors = ErrorLines(s);
    ASSERT_EQ(errors.size(), 1u) << s.ReadFile("VarnoKestrane.log");
    EXPECT_EQ(errors[0][5], "");
    EXPECT_EQ(errors[0][6], "The mail file cannot be read. Cannot open file \"" + mail + "\". " + c.Reason);
    EXPECT_EQ(s.ReadFile("VarnoKestrane.log").find("EFOpenError"), std::string::npos);
  }
}

// A mail named without a folder lies in the current folder, and its change is written there.
TEST(MailFileProduct, AChangedMailNamedWithoutAFolderIsWrittenBack) {
  TProductFolder s;
  s.WriteIni(NotingIni);
  const std::string original = "From: a@x.example\r\nTo: b@y.example\r\nSubject: hello\r\n\r\nbody\r\n";
  s.WriteFile("mails/in_00001.inp", original);
  ASSERT_EQ(s.RunFastStart({s.Path("mails/in_00001.inp")}), 0);
  const std::string rewritten = s.ReadFile("mails/in_00001.inp");
  ASSERT_NE(rewritten, original);
  for (const char* name : {"in_00001.inp", "./in_00001.inp"}) {
    SCOPED_TRACE(name);
    s.WriteFile("mails/in_00001.inp", original);
    const auto before = std::filesystem::last_write_time(s.Path("mails/in_00001.inp"));
    EXPECT_EQ(s.RunFastStart({name}, {}, "mails"), 0);
    EXPECT_EQ(s.ReadFile("mails/in_00001.inp"), rewritten);
    EXPECT_GE(std::filesystem::last_write_time(s.Path("mails/in_00001.inp")) - before, std::chrono::seconds(2));
    EXPECT_EQ(ErrorLines(s).size(), 0u);
  }
}

// A save that cannot be made is an error that holds the mail back, and the file's time stays, so no
// nested check takes it as changed.
TEST(MailFileProduct, AWriteBackThatCannotBeMadeIsAnErrorAndLeavesTheFileTime) {
  if (geteuid() == 0) GTEST_SKIP() << "the superuser writes into any folder";
  TProductFolder s;
  s.WriteIni(NotingIni);
  const std::string original = "From: a@x.example\r\nSubject: hello\r\n\r\nbody\r\n";
  s.WriteFile("mails/in_00001.inp", original);
  const auto before = std::filesystem::last_write_time(s.Path("mails/in_00001.inp"));
  chmod(s.Path("mails").c_str(), 0555);
  EXPECT_EQ(s.RunFastStart({s.Path("mails/in_00001.inp")}), 1);
  chmod(s.Path("mails").c_str(), 0755);
  EXPECT_EQ(s.ReadFile("mails/in_00001.inp"), original);
  EXPECT_EQ(std::filesystem::last_write_time(s.Path("mails/in_00001.inp")), before);
  const auto errors = ErrorLines(s);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0][6].find("EFCreateError"), std::string::npos) << errors[0][6];
  EXPECT_NE(errors[0][6].find("it is held back"), std::string::npos) << errors[0][6];
}

}  // namespace

namespace {

// The mail at the path is replaced or removed while its check runs (here by the mail scanner, slow as
// scanners are): the change the filters made is written over no other file and makes no new one.
TEST(MailFileProduct, AWriteBackReplacesOnlyTheFileTheCheckRead) {
  const struct {
    const char* Name;
    const char* Meanwhile;  // the scanner's script, $1 the mail
    const char* After;      // the file at the path afterwards; nullptr: none
  } cases[] = {
      {"replaced", "printf 'other' > \"$1.new\" && mv \"$1.new\" \"$1\"", "other"},
      {"removed", "rm \"$1\"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TProductFolder s;
    const std::string scanner = kstest::WriteScript(s.Path("scanner"), std::string(c.Meanwhile) + "\nexit 0");
    std::vector<std::string> ini = NotingIni;
    ini.insert(ini.end(), {"[VirusScan]", "MailScan=" + scanner + " $FILE$", "MailScanVirusExitCode=1"});
    s.WriteIni(ini);
    const std::string mail = s.Path("mails/in_00001.inp");
    s.WriteFile("mails/in_00001.inp", "From: a@x.example\r\nSubject: hello\r\n\r\nbody\r\n");
    EXPECT_EQ(s.RunFastStart({mail}), 0);
    EXPECT_EQ(s.Exists("mails/in_00001.inp"), c.After != nullptr);
    if (c.After != nullptr) {
      EXPECT_EQ(s.ReadFile("mails/in_00001.inp"), c.After);
    }
    const auto errors = ErrorLines(s);
    ASSERT_EQ(errors.size(), 1u) << s.ReadFile("VarnoKestrane.log");
    EXPECT_EQ(errors[0][6], "The changed mail is not written back: \"" + mail +
                                "\" is no longer the file this check read (it was replaced or removed meanwhile).");
    EXPECT_EQ(AllTemporaryFiles(s), std::vector<std::string>{});
  }
}

}  // namespace
