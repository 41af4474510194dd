// The built Install, package appended, installs into a scratch host through the window; the installed
// KSFastStart then checks mails with ClamAV's clamscan as the host server would run it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "Install.h"
#include "KSGuiActions.h"
#include "KSGuiPrompts.h"
#include "KSProcess.h"
#include "KSShell.h"
#include "KSTestSupport.h"
#include "Main.h"

using namespace kstest;
namespace fs = std::filesystem;

namespace {

const std::string Marker = "KS-INSTALLER-TEST-SIGNATURE-4711";

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

int RunProgram(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  ksrtl::TSpawnOptions options;
  options.TimeoutMs = 120000;
  const ksrtl::TProcessResult r = ksrtl::RunProcess(program, argv, options);
  return r.Outcome == ksrtl::TProcessOutcome::Exited ? r.ExitCode : -1;
}

TEST(InstallEndToEnd, TheBuiltInstallerSetsUpAHostWhoseMailsAreChecked) {
  ASSERT_EQ(std::system("command -v clamscan > /dev/null"), 0) << "clamscan is missing (Debian package clamav)";
  TScratchDir t;
  auto prompts = std::make_unique<ksgui::TScriptedPrompts>();
  ksgui::TScriptedPrompts& shown = *prompts;
  ksgui::SetPrompts(std::move(prompts));

  // The product folder as the build left it, the installer among it.
  fs::copy(KS_PRODUCT_DIR, t / "product", fs::copy_options::recursive);
  const bool hasConfigProgram = fs::exists(t / "product/VarnoKestraneConfig");
  WriteFile(t / "sigs/test.ndb", "Install-Test-Signature:0:*:" + Hex(Marker) + "\n");
  const std::string scanner = "0,clamscan --no-summary -d \"" + t / "sigs/test.ndb" + "\" \"$FILE$\"";
  WriteFile(t / "h/Varno.ini",
            "[MAILPARAMETER]\r\nVirusScanMail=0\r\n[VIRUSSCANNER]\r\nUserScanner=" + scanner + "\r\n");
  fs::create_directories(t / "h/DLL");  // the installer brings the host's library
  WriteFile(t / "reg.ini", "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Varno Server\\3.0]\r\nProgramPath=" + t / "h" + "\r\n");
  fs::create_directories(t / "sys");
  fs::create_directories(t / "run");
  ::chmod((t / "run").c_str(), 0700);
  setenv("KS_REGISTRY", (t / "reg.ini").c_str(), 1);
  setenv("KS_SYSTEM_DIR", (t / "sys").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (t / "run").c_str(), 1);  // the started configuration program's named objects

  TInstallEnvironment env = DefaultInstallEnvironment();
  EXPECT_EQ(env.RegistryFile, t / "reg.ini");
  EXPECT_EQ(env.SystemDir, t / "sys");
  env.ProgramFile = t / "product/Install";
  // The configuration program really starts; the test ends it by its process group.
  std::vector<ksrtl::TProcessResult> started;
  env.Open = [&](const std::string& target) {
    if (target.size() >= 19 && target.compare(target.size() - 19, 19, "VarnoKestraneConfig") == 0)
      started.push_back(ksrtl::ShellOpen(target));
  };
  TFormMain form(env);
  ASSERT_TRUE(form.Start());
  form.show();
  form.ActionList->UpdateAll();
  EXPECT_TRUE(fs::exists(t / "h/DLL/VarnoConfEx.so"));
  ASSERT_TRUE(form.CheckBoxVarnoAutoConfig->isChecked() && form.CheckBoxVarnoAutoConfig->isEnabled());
  QTest::mouseClick(form.BtnInstall, Qt::LeftButton);
  EXPECT_FALSE(form.isVisible());
  EXPECT_TRUE(shown.Shown.empty()) << shown.Shown[0].Text.toStdString();

  const std::string target = t / "h/VarnoKestrane/";
  const std::string host = ReadFile(t / "h/Varno.ini");
  for (const std::string& line :
       {std::string("VirusScanMail=1"), std::string("VirusScanner=UserScanner"), std::string("VirusScanOutMail=1"),
        "UserScanner=0,\"" + target + "KSFastStart\" \"$FILE$\""})
    EXPECT_NE(host.find(line + "\r\n"), std::string::npos) << line << " in\n" << host;
  EXPECT_NE(ReadFile(target + "VarnoKestrane.ini").find("MailScan=clamscan --no-summary"), std::string::npos);

  ASSERT_EQ(started.size(), 1u);
  if (hasConfigProgram) {
    EXPECT_EQ(started[0].Outcome, ksrtl::TProcessOutcome::Running);
    ::kill(-started[0].Pid, SIGKILL);
    ::waitpid(started[0].Pid, nullptr, 0);
  } else {
    EXPECT_FALSE(started[0].Started());  // not in the product yet: the start fails and nothing else happens
  }

  // The host server runs the scanner command line for each mail file.
  WriteFile(t / "mails/in_00001.inp", "From: a@x.example\r\nTo: b@y.example\r\nSubject: bad\r\n\r\n" + Marker + "\r\n");
  WriteFile(t / "mails/in_00002.inp", "From: a@x.example\r\nTo: b@y.example\r\nSubject: good\r\n\r\nhello\r\n");
  EXPECT_EQ(RunProgram(target + "KSFastStart", {t / "mails/in_00001.inp"}), 1);
  EXPECT_EQ(RunProgram(target + "KSFastStart", {t / "mails/in_00002.inp"}), 0);
  ksgui::SetPrompts(nullptr);
}

}  // namespace
