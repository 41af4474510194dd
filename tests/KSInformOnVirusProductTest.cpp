// The inform-on-virus notifications as the host server meets them: KSFastStart in a product folder over a
// scratch mail store, clamscan with a signature of the test's own, a fixed clock. Each notification is
// compared with its golden file and read back by Python's email package and by the system's own reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "KSMailOutline.h"
#include "KSMailReadOutline.h"
#include "KSProductFolder.h"

namespace {

std::string Data(const std::string& name) { return kstest::ReadFile(std::string(KS_TEST_DATA) + "/inform/" + name); }

class InformOnVirusProduct : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v clamscan > /dev/null"), 0) << "clamscan is missing (Debian package clamav)";
    P.WriteFile("ks-test.ndb", "KS-Test-Virus:0:*:4b532d544553542d5649525553\n");
    const std::string scan = "clamscan --no-summary -d \"" + P.Path("ks-test.ndb") + "\" \"$FILE$\"";
    P.WriteIni({"[Common]", "InformOnVirus=1", "AdminAddress=admin@example.com", "[Logging]", "LogMode=4",
                "[VirusScan]", "Command1=" + scan, "Command1VirusExitCode=1", "MailScan=" + scan,
                "MailScanVirusExitCode=1"});
    P.WriteFile("KSVirusMail.txt", Data("KSVirusMail.txt"));
    P.WriteFile("store/admin/admin@example.com", "");
  }
  // named: as on a file system without unnamed files, where a new file has a temporary name first.
  int Check(const std::string& name, bool named = false) {
    std::map<std::string, std::string> env = {{"KS_NOW", "2024-05-17 08:30:00"}};
    if (named) env["LD_PRELOAD"] = std::string(KS_BIN_DIR) + "/preload/KSNoUnnamedFiles.so";
    return P.RunFastStart({P.Path("store/" + name)}, env);
  }
  bool Logged(const std::string& kind, const std::string& text) {
    for (const auto& f : P.LogFields())
      if (f.size() == 7 && f[4] == kind && f[5] == "InformOnVirus" && f[6] == text) return true;
    return false;
  }
  // The file as the golden one holds it, and as both readers outline it.
  void ExpectReadsAsIntended(const std::string& file, const std::string& golden) {
    EXPECT_EQ(P.ReadFile(file), Data(golden)) << file;
    const std::string outline = Data(golden + ".outline");
    EXPECT_EQ(kstest::PythonMailOutline(P.Path(file)), outline) << file;
    EXPECT_EQ(kstest::MailOutline(P.Path(file)), outline) << file;
  }

  TProductFolder P;
};

}  // namespace

TEST_F(InformOnVirusProduct, AnInfectedMailBecomesTwoNotifications) {
  for (const bool named : {false, true}) {
    P.WriteFile("store/in_00001.inp", Data("in_00001.inp"));
    std::filesystem::remove(P.Path("store/admin/In_00001.mai"));
    EXPECT_EQ(Check("in_00001.inp", named), 0) << named;
    ExpectReadsAsIntended("store/admin/In_00001.mai", "admin-In_00001.mai");
    ExpectReadsAsIntended("store/in_00001.inp", "recipient-in_00001.inp");
    EXPECT_EQ(kstest::ListTree(P.Path("store/admin")), "In_00001.mai\nadmin@example.com\n") << "nothing else";
  }
  EXPECT_TRUE(Logged("Debug", "File replaced: " + P.Path("store/in_00001.inp")));
  EXPECT_TRUE(Logged("Passed", "passed"));
}

TEST_F(InformOnVirusProduct, TheAdministratorAmongTheRecipientsGetsNoNotification) {
  std::string mail = Data("in_00001.inp");
  mail.replace(mail.find("To: user@example.com"), 20, "To: Admin <ADMIN@example.com>");
  P.WriteFile("store/in_00001.inp", mail);
  EXPECT_EQ(Check("in_00001.inp"), 1);
  EXPECT_EQ(P.ReadFile("store/in_00001.inp"), mail);
  EXPECT_EQ(kstest::ListTree(P.Path("store/admin")), "admin@example.com\n");
  EXPECT_TRUE(
      Logged("Warning", "Admin Address \"admin@example.com\" is in the \"TO:\" list. No user inform mail generated."));
}

TEST_F(InformOnVirusProduct, VirFilesBesideACleanMailGoToTheMailbox) {
  P.WriteFile("store/a.vir", "first");
  P.WriteFile("store/b.vir", "second");
  P.WriteFile("store/in_00002.inp", "From: a@example.org\r\nTo: user@example.com\r\nSubject: hi\r\n\r\nclean\r\n");
  EXPECT_EQ(Check("in_00002.inp"), 0);
  EXPECT_EQ(kstest::ListTree(P.Path("store/admin")), "In_00001.mai\nIn_00002.mai\nadmin@example.com\n");
  const std::string both = P.ReadFile("store/admin/In_00001.mai") + P.ReadFile("store/admin/In_00002.mai");
  EXPECT_TRUE(both == "firstsecond" || both == "secondfirst") << both;
  EXPECT_FALSE(P.Exists("store/a.vir") || P.Exists("store/b.vir"));
  EXPECT_TRUE(Logged("Debug", "Moved .vir file to the admin's mail account. (In_00001.mai)"));
  EXPECT_TRUE(Logged("Debug", "Moved .vir file to the admin's mail account. (In_00002.mai)"));
}
