// The checked mail file as a crash leaves it: killed write-backs.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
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

  s.WriteFile("mails/in_00002.inp", original);
  EXPECT_EQ(s.RunFastStart({s.Path("mails/in_00002.inp")}, env), 0);
  EXPECT_EQ(s.ReadFile("mails/in_00002.inp"), rewritten);
  EXPECT_EQ(AllTemporaryFiles(s), std::vector<std::string>{});
}

TEST(MailFileProduct, KilledWriteBacksLoseNothingAndLeaveNothing) { KillDuringWriteBacks(false); }

TEST(MailFileProduct, KilledWriteBacksWithNamedTemporaryFilesLeaveNothingAfterTheNextCheck) {
  KillDuringWriteBacks(true);
}

}  // namespace
