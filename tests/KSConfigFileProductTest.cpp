// VarnoKestrane.ini as administrators and their editors leave it: a check completes a short file without
// undoing an edit made meanwhile, keeps bytes that are no settings text beside it, and reads a file of
// many sections as fast as one of a few.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KSProductFolder.h"

namespace {

const std::string IniEdit = std::string(KS_BIN_DIR) + "/preload/KSIniEdit.so";

const std::string BannedMail =
    CrlfLines({"From: a@x.example", "To: b@y.example", "Subject: t", "MIME-Version: 1.0",
               "Content-Type: multipart/mixed; boundary=\"XX\"", "", "--XX", "Content-Type: text/plain", "", "hi",
               "--XX", "Content-Type: application/octet-stream",
               "Content-Disposition: attachment; filename=\"SETUP.EXE\"", "", "MZ", "--XX--"});

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

std::vector<std::string> ErrorTexts(const TProductFolder& p) {
  std::vector<std::string> errors;
  for (const auto& fields : p.LogFields())
    if (fields.size() == 7 && fields[4] == "Error") errors.push_back(fields[6]);
  return errors;
}

// The check reads a short ini that blocks nothing; as it is about to write the completed form, the
// administrator's edit that blocks ".EXE" arrives, renamed over the file or written in place with a pause.
// The check uses the edit, and the file keeps it: completed from the edit, or left as the edit wrote it.
TEST(ConfigFileProduct, AnEditMadeWhileACheckCompletesTheFileIsKeptAndUsed) {
  for (const char* form : {"rename", "inplace"}) {
    SCOPED_TRACE(form);
    TProductFolder p;
    p.WriteIni({"[Logging]", "LogMode=4"});
    const std::string edit = CrlfLines({"[Logging]", "LogMode=4", "[Attachment Extensions]", "BlockInvalid=1"});
    p.WriteFile("edit", edit);
    p.WriteFile("mails/in_00001.inp", BannedMail);
    EXPECT_EQ(p.RunFastStart({p.Path("mails/in_00001.inp")},
                             {{"LD_PRELOAD", IniEdit}, {"KS_INI_EDIT", p.Path("edit")}, {"KS_INI_EDIT_FORM", form}}),
              1);
    const std::string ini = p.ReadFile("VarnoKestrane.ini");
    EXPECT_NE(ini.find("\r\n[Attachment Extensions]\r\nBlockInvalid=1\r\n"), std::string::npos) << ini;
    EXPECT_GT(ini.size(), edit.size()) << "completed";
    // Complete now: the next check reads it and writes nothing.
    const ino_t inode = InodeOf(p.Path("VarnoKestrane.ini"));
    EXPECT_EQ(p.RunFastStart({p.Path("mails/in_00001.inp")}), 1);
    EXPECT_EQ(p.ReadFile("VarnoKestrane.ini"), ini);
    EXPECT_EQ(InodeOf(p.Path("VarnoKestrane.ini")), inode);
    EXPECT_EQ(ErrorTexts(p), std::vector<std::string>{});
  }
}

// Bytes that are no settings text are the administrator's, kept whole beside the file under a name no
// later one takes, and the log names both files once.
TEST(ConfigFileProduct, AGarbledIniIsKeptBesideItAndLoggedOnce) {
  TProductFolder p;
  std::string garbled(200 * 1024, '\0');
  uint32_t x = 7;
  for (char& c : garbled) {
    x = x * 1103515245u + 12345u;
    c = static_cast<char>(x >> 24);
  }
  const std::string ini = p.Path("VarnoKestrane.ini");
  const std::vector<std::string> kept = {ini + ".bad", ini + ".bad.2"};
  for (std::size_t i = 0; i < kept.size(); ++i) {
    SCOPED_TRACE(kept[i]);
    const std::string bytes = garbled.substr(i);
    p.WriteFile("VarnoKestrane.ini", bytes);
    std::filesystem::remove(p.Path("VarnoKestrane.log"));
    EXPECT_EQ(p.RunFastStart({p.WriteMail("in_00001.inp")}), 0);
    EXPECT_EQ(kstest::ReadFile(kept[i]), bytes);
    EXPECT_EQ(ErrorTexts(p),
              (std::vector<std::string>{"The configuration file \"" + ini +
                                        "\" holds bytes that are no settings text: they are kept in \"" + kept[i] +
                                        "\", and the file is written anew from what could be read of it."}));
    // The file written anew is settings text, kept by the next check as it is.
    const std::string written = p.ReadFile("VarnoKestrane.ini");
    EXPECT_NE(written.find("[Logging]\r\n"), std::string::npos);
    EXPECT_EQ(p.RunFastStart({p.WriteMail("in_00001.inp")}), 0);
    EXPECT_EQ(p.ReadFile("VarnoKestrane.ini"), written);
  }
  EXPECT_EQ(kstest::ReadFile(kept[0]), garbled);
  EXPECT_FALSE(p.Exists("VarnoKestrane.ini.bad.3"));
}

// 100,000 lines in 33,334 sections: the setting in the last one is found, on the first check that
// completes the file and on the next that only reads it. What such a check costs is bench_check's.
TEST(ConfigFileProduct, AnIniOfManySectionsIsReadAsOneOfFew) {
  TProductFolder p;
  std::string text = CrlfLines({"[Logging]", "LogMode=4"});
  for (int i = 0; i < 33332; ++i)
    text += "[Section " + std::to_string(i) + "]\r\nKey=" + std::to_string(i) + "\r\n\r\n";
  text += CrlfLines({"[Attachment Extensions]", "BlockInvalid=1"});
  p.WriteFile("VarnoKestrane.ini", text);
  for (int check = 1; check <= 2; ++check) {
    SCOPED_TRACE(check);
    p.WriteFile("mails/in_00001.inp", BannedMail);
    EXPECT_EQ(p.RunFastStart({p.Path("mails/in_00001.inp")}), 1);
  }
  const std::string ini = p.ReadFile("VarnoKestrane.ini");
  EXPECT_NE(ini.find("\r\n[Section 33331]\r\nKey=33331\r\n"), std::string::npos);
  EXPECT_EQ(ErrorTexts(p), std::vector<std::string>{});
}

}  // namespace
