// The virus scanners as an administrator configures them: KSFastStart in a product folder, with small
// scripts as scanners and with a real command-line scanner.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KSProductFolder.h"

namespace {

// Assembled at run time so that this source does not itself carry the test signature.
const std::string Eicar = std::string("X5O!P%@AP[4\\PZX54(P^)7CC)7}$EICAR") + "-STANDARD-ANTIVIRUS-TEST-FILE!$H+H*";

// Bytes as lowercase hex, high nibble first: the byte 0x4A becomes "4a".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// A multipart mail with a text part and one Base64 attachment carrying the given name and content.
std::string MailWithAttachment(const std::string& name, const std::string& content) {
  return "From: a@x.example\r\nTo: b@y.example\r\nSubject: t\r\nMIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n"
         "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
         "Content-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\n" + Base64Encode(content) + "\r\n--XX--\r\n";
}

class VirusScanProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    // rec records its arguments in .out and its working directory in .pwd, and exits with
    // $EXITCODE, or 0 when that is not set.
    Script("rec", "printf '%s\\n' \"$@\" > \"$0.out\"; pwd > \"$0.pwd\"; exit \"${EXITCODE:-0}\"");
    Script("exitn", "exit \"$1\"");
    // The pid is written before exec, so it is the pid of the sleep that follows.
    Script("hang", "echo $$ > \"$0.pid\"; exec sleep 30");
    Script("sig", "kill -KILL $$");
  }

  void Script(const std::string& name, const std::string& body) { kstest::WriteScript(P.Path(name), body); }
  void Ini(const std::vector<std::string>& lines) {
    std::vector<std::string> ini = {"[Logging]", "LogMode=4"};
    ini.insert(ini.end(), lines.begin(), lines.end());
    P.WriteIni(ini);
  }
  // True if any seven-field VirusScan log line has exactly this kind and this text.
  bool Logged(const std::string& kind, const std::string& text) {
    for (const auto& f : P.LogFields())
      if (f.size() == 7 && f[4] == kind && f[5] == "VirusScan" && f[6] == text) return true;
    return false;
  }

  TProductFolder P;
};

}  // namespace

// Nothing in a file's name reaches the scanner as anything but the argument it stands in.
TEST_F(VirusScanProduct, AHostileFileNameIsOneArgumentAndChangesNothing) {
  const std::string mail = P.WriteMail("in_00001.inp");
  ASSERT_EQ(P.RunFastStart({mail}), 0);
  // A name built from shell metacharacters, backquotes, quotes, $HOME and a $noexit$ placeholder;
  // it lies in a folder whose name has a space.
  const std::string name = "-rf x;&|$noexit$ `id` \"q\" $HOME 'a'.exe";
  P.WriteFile("mails/a b/" + name, "MZ");
  const std::string file = P.Path("mails/a b/" + name);
  Ini({"[VirusScan]", "Command1=\"" + P.Path("rec") + "\" \"$FILE$\" $NAME$ --x=$FILE-SP$"});
  // EXITCODE=1 makes rec report a finding, so the file is held back with exit 1.
  EXPECT_EQ(P.RunFastStart({file}, {{"EXITCODE", "1"}}), 1);
  // rec received exactly three arguments: the path, the bare name, and --x= with the path, each
  // taken literally.
  EXPECT_EQ(P.ReadFile("rec.out"), file + "\n" + name + "\n--x=" + file + "\n");
  EXPECT_TRUE(Logged("Warning", "Virus Scan 1: Virus found (ExitCode: 1)"));
}

TEST_F(VirusScanProduct, ScannersByNameInTheProductFolderAndChdir) {
  const std::string mail = P.WriteMail("in_00001.inp");
  // Command1 is found by name in the product folder; $NAME-SP$ gives the bare file name and
  // $CHDIR$ runs the scanner in the mail's folder.
  Ini({"[VirusScan]", "IntelliVirusScan=0", "Command1=rec $NAME-SP$ $CHDIR$", "Command2=exitn 5"});
  // exitn 5 counts as a finding under the default codes, so the mail is blocked even though
  // Command1 passed it.
  EXPECT_EQ(P.RunFastStart({mail}), 1);
  EXPECT_EQ(P.ReadFile("rec.out"), "in_00001.inp\n");
  // The working directory of the scanner was the mails folder.
  EXPECT_EQ(P.ReadFile("rec.pwd"), P.Path("mails") + "\n");
  EXPECT_TRUE(Logged("Debug", "Virus Scan 1: rec in_00001.inp"));
  EXPECT_TRUE(Logged("Passed", "Virus Scan 1: no virus found"));
  EXPECT_TRUE(Logged("Warning", "Virus Scan 2: Virus found (ExitCode: 5)"));
  EXPECT_TRUE(Logged("Debug", "Virus Scan 2: ExitCode: 5"));
}

TEST_F(VirusScanProduct, BrokenScannersBlockTheMail) {
  const std::string mail = P.WriteMail("in_00001.inp");
  const std::string none = "\"" + P.Path("none") + "\" x";
  struct Case {
    std::string command, error;
  } cases[] = {
      {none, "No such file or directory [" + none + "]"},
      {P.Path("hang"), "Mail Virus Scan: no result within 1 seconds, process group ended [" + P.Path("hang") + "]"},
      {P.Path("sig"), "Mail Virus Scan: ended by signal 9 (Killed) [" + P.Path("sig") + "]"},
  };
  for (const auto& c : cases) {
    // Each case is run as the mail scanner with a one-second wait limit.
    Ini({"[Common]", "MaxExecWaitTime=1", "[VirusScan]", "MailScan=" + c.command});
    const auto start = std::chrono::steady_clock::now();
    // Every kind of failure blocks the mail with exit 1.
    EXPECT_EQ(P.RunFastStart({mail}), 1) << c.command;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    EXPECT_TRUE(Logged("Error", c.error)) << c.error;
  }
  // The hang case is the one that left hang.pid behind.
  const pid_t hung = std::stoi(P.ReadFile("hang.pid"));
  bool gone = false;
  // Polls up to 200 × 10 ms for the sleep to be gone: kill(pid, 0) fails, or /proc shows state Z
  // after the closing parenthesis of the name.
  for (int i = 0; i < 200 && !gone; ++i) {
    std::string stat;
    std::getline(std::ifstream("/proc/" + std::to_string(hung) + "/stat"), stat);
    gone = kill(hung, 0) != 0 || stat.find(") Z") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone) << "the hanging scanner was ended";
}

// A real command-line scanner with a signature file of the test's own.
TEST_F(VirusScanProduct, ClamscanFindsTheTestSignatureInAnAttachment) {
  ASSERT_EQ(std::system("command -v clamscan > /dev/null"), 0) << "clamscan is missing (Debian package clamav)";
  // A ClamAV .ndb line of the form name:target 0:offset *:hex, so the pattern matches anywhere in
  // any file.
  P.WriteFile("sigs/test.ndb", "Eicar-Test-Signature:0:*:" + Hex(Eicar) + "\n");
  const std::string scan = "clamscan --no-summary -d \"" + P.Path("sigs/test.ndb") + "\" \"$FILE$\"";
  // The same clamscan command serves as the mail scanner and as Command1, with exit 1 counted as a
  // finding.
  Ini({"[VirusScan]", "MailScan=" + scan, "MailScanVirusExitCode=1", "Command1=" + scan, "Command1VirusExitCode=1"});

  P.WriteFile("mails/in_00001.inp", MailWithAttachment("eicar.com", Eicar));
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00001.inp")}), 1);
  EXPECT_TRUE(Logged("Warning", "Mail Virus Scan: Virus found (ExitCode: 1)"));

  P.WriteFile("mails/in_00002.inp", MailWithAttachment("notes.txt", "nothing to see"));
  EXPECT_EQ(P.RunFastStart({P.Path("mails/in_00002.inp")}), 0);
  EXPECT_TRUE(Logged("Passed", "Mail Virus Scan: no virus found"));

  // Attachment files of that mail go to the general scanner.
  P.WriteFile("mails/att/eicar.com", Eicar);
  // A file under mails/att is checked by Command1 rather than by the mail scanner.
  EXPECT_EQ(P.RunFastStart({P.Path("mails/att/eicar.com")}), 1);
  EXPECT_TRUE(Logged("Warning", "Virus Scan 1: Virus found (ExitCode: 1)"));
}

// A scanner that cannot check (its database missing: exit 2) holds the mail back under the default finding
// codes and under 1-2, and lets it pass under 1 alone, as the README says.
TEST_F(VirusScanProduct, TheFindingCodesDecideWhetherAFailedScannerPassesTheMail) {
  ASSERT_EQ(std::system("command -v clamscan > /dev/null"), 0) << "clamscan is missing (Debian package clamav)";
  // The signature file does not exist, so clamscan cannot scan and exits 2.
  const std::string scan = "clamscan --no-summary -d \"" + P.Path("sigs/missing.ndb") + "\" \"$FILE$\"";
  // Codes nullptr leaves the key out, while "" writes it empty; both behave like the default list.
  const struct {
    const char* Codes;
    int ExitCode;
    const char* Logged;
  } cases[] = {{nullptr, 1, "Virus found (ExitCode: 2)"},
               {"", 1, "Virus found (ExitCode: 2)"},
               {"1-2", 1, "Virus found (ExitCode: 2)"},
               {"1", 0, "no virus found"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Codes ? c.Codes : "none");
    std::vector<std::string> ini = {"[VirusScan]", "MailScan=" + scan};
    if (c.Codes) ini.push_back(std::string("MailScanVirusExitCode=") + c.Codes);
    Ini(ini);
    // Removes the log so that Logged sees only this case.
    std::filesystem::remove(P.Path("VarnoKestrane.log"));
    EXPECT_EQ(P.RunFastStart({P.WriteMail("in_00001.inp")}), c.ExitCode);
    // A blocked mail logs a Warning, a passed one logs Passed.
    EXPECT_TRUE(Logged(c.ExitCode ? "Warning" : "Passed", std::string("Mail Virus Scan: ") + c.Logged));
  }
}
