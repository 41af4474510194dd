// The attack corpus through KSFastStart: tests/tools/attack_mails.py writes crafted mails that each hide
// a banned attachment name or an HTML script in a shape where mail readers part ways. With attachments of
// invalid extensions blocked and scripts disabled, every mail that hides a name is blocked, and every mail
// that hides a script is blocked or written back so that no reader (Python's email and GMime, through
// tests/tools/attack_check.py) shows a script any more. Mails the product does not handle yet stand in
// LeftOut; one of them that the product now handles fails the test, so that the table stays exact
// (attack_check.py check --cpp-table writes it anew). Clean mails of the project's corpora pass
// byte-identical under the same settings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KSProcess.h"
#include "KSProductFolder.h"
#include "KSTestSupport.h"

namespace {

namespace fs = std::filesystem;

const fs::path Source = fs::path(KS_TEST_DATA).parent_path().parent_path();
const fs::path Tools = Source / "tests" / "tools";
const std::string GMimeReader = std::string(KS_BIN_DIR) + "/mail_parts_gmime";

const std::vector<std::string> Settings = {
    "[Logging]",       "LogMode=4",          "LogSingleLine=1",  "[Attachment Extensions]", "BlockInvalid=1",
    "InvalidExts=exe", "[text/html Checks]", "DisableScripts=1", "CheckHtmlAttachments=1"};

enum TLeftOut {
  // Let through today; the test checks that it still is.
  loNotYetHandled,
  // Nothing this test can judge: no reader shows what the mail hides, or only the Node readers
  // (mailparser, postal-mime) show its script, which CI does not install.
  loNotJudgedHere,
};

// The mails of the corpus that the product does not handle yet, by family (the report of
// attack_check.py names the reader that shows each and what the product did).
const struct {
  const char* Mail;
  TLeftOut Why;
} LeftOut[] = {
#include "KSAttackMailLeftOut.inc"
};

struct TMailCase {
  std::string File;
  std::string Family;
  bool HidesName = false;
  std::string What;
};

std::vector<TMailCase> ReadManifest(const fs::path& corpus) {
  std::vector<TMailCase> cases;
  std::istringstream lines(kstest::ReadFile(corpus / "manifest.tsv"));
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> f;
    std::size_t at = 0;
    for (std::size_t tab = line.find('\t'); tab != std::string::npos; at = tab + 1, tab = line.find('\t', at))
      f.push_back(line.substr(at, tab - at));
    f.push_back(line.substr(at));
    if (f.size() == 4) cases.push_back({f[0], f[1], f[2] == "name", f[3]});
  }
  return cases;
}

std::string Program(const char* name) {
  int error = 0;
  const std::string path = ksrtl::FindProgram(name, std::string(), error);
  if (path.empty()) throw std::runtime_error(std::string(name) + " is needed: " + ksrtl::SysErrorMessage(error));
  return path;
}

void RunPython(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"python3"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ksrtl::TSpawnOptions options;
  options.TimeoutMs = 120000;
  const ksrtl::TProcessResult run = ksrtl::RunProcess(Program("python3"), argv, options);
  if (run.Outcome != ksrtl::TProcessOutcome::Exited || run.ExitCode != 0)
    throw std::runtime_error("python3 " + arguments.front() + " failed");
}

struct TVerdict {
  int ExitCode = -1;
  std::string After;  // the mail as the check left it
};

// Every file checked in turn in one of a few product folders at once; the mail's file name stays the
// host's "in_00001.inp".
std::vector<TVerdict> CheckAll(const std::vector<std::string>& mails) {
  const std::size_t jobs = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
  std::vector<std::unique_ptr<TProductFolder>> folders;
  for (std::size_t j = 0; j < jobs; ++j) {
    folders.push_back(std::make_unique<TProductFolder>());
    folders.back()->WriteIni(Settings);
  }
  std::vector<TVerdict> verdicts(mails.size());
  std::vector<std::thread> threads;
  for (std::size_t j = 0; j < jobs; ++j) {
    threads.emplace_back([&, j] {
      const TProductFolder& p = *folders[j];
      for (std::size_t i = j; i < mails.size(); i += jobs) {
        try {
          p.WriteFile("mails/in_00001.inp", mails[i]);
          verdicts[i].ExitCode = p.RunFastStart({p.Path("mails/in_00001.inp")});
          verdicts[i].After = p.ReadFile("mails/in_00001.inp");
        } catch (const std::exception& e) {
          verdicts[i].After = std::string("<") + e.what() + ">";
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  return verdicts;
}

class AttackMailProduct : public kstest::TScratchTest {};

}  // namespace

TEST_F(AttackMailProduct, EveryHiddenNameBlocksAndEveryHiddenScriptGoes) {
  const fs::path corpus = Dir / "corpus";
  RunPython({(Tools / "attack_mails.py").string(), corpus.string()});
  const std::vector<TMailCase> all = ReadManifest(corpus);
  ASSERT_GE(all.size(), 500u);
  // Under the sanitizers each check costs ten times as much: a sample of every family there, the whole
  // corpus in the normal build.
  std::vector<TMailCase> cases;
  for (std::size_t i = 0; i < all.size(); i += KS_ATTACK_MAIL_STRIDE) cases.push_back(all[i]);

  std::map<std::string, TLeftOut> leftOut;
  for (const auto& l : LeftOut) leftOut[std::string(l.Mail) + ".eml"] = l.Why;
  std::set<std::string> files;
  for (const TMailCase& c : all) files.insert(c.File);
  for (const auto& [mail, why] : leftOut) EXPECT_TRUE(files.count(mail)) << mail << " is no mail of the corpus";

  std::vector<std::string> mails;
  for (const TMailCase& c : cases) mails.push_back(kstest::ReadFile(corpus / c.File));
  const std::vector<TVerdict> verdicts = CheckAll(mails);

  // The readers read every script mail that passed again, as it was written back.
  const fs::path after = Dir / "after";
  std::vector<std::string> shownArguments{
      (Tools / "attack_check.py").string(), "shown", "--gmime", GMimeReader, "--out", (Dir / "shown.txt").string()};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (cases[i].HidesName || verdicts[i].ExitCode != 0) continue;
    kstest::WriteFile(after / cases[i].File, verdicts[i].After);
    shownArguments.push_back((after / cases[i].File).string());
  }
  std::set<std::string> stillShown;
  if (shownArguments.size() > 6) {
    RunPython(shownArguments);
    std::istringstream lines(kstest::ReadFile(Dir / "shown.txt"));
    for (std::string line; std::getline(lines, line);) {
      const std::size_t tab = line.find('\t');
      if (line.compare(tab + 1, 7, "script\t") == 0) stillShown.insert(fs::path(line.substr(0, tab)).filename());
    }
  }

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const TMailCase& c = cases[i];
    SCOPED_TRACE(c.File + ": " + c.What);
    const auto left = leftOut.find(c.File);
    if (left != leftOut.end() && left->second == loNotJudgedHere) continue;
    const bool handled = c.HidesName
                             ? verdicts[i].ExitCode == 1
                             : verdicts[i].ExitCode == 1 || (verdicts[i].ExitCode == 0 && !stillShown.count(c.File));
    if (left != leftOut.end()) {
      EXPECT_FALSE(handled) << "now handled: take it out of tests/KSAttackMailLeftOut.inc (tests/tools/"
                               "attack_check.py check --cpp-table writes the table anew)";
    } else {
      EXPECT_TRUE(handled) << (c.HidesName ? "not blocked" : "script kept") << ", exit code " << verdicts[i].ExitCode;
    }
  }
}

TEST_F(AttackMailProduct, CleanMailsOfTheCorporaPassByteIdentical) {
  // Mails of those folders that carry a name the settings ban.
  const std::set<std::string> notClean = {"rfc2231.eml", "trailing-blanks.eml"};
  std::vector<fs::path> clean;
  for (const fs::path& folder : {Source / "engine/tests/data/mails", Source / "tests/data",
                                 Source / "tests/data/inform", Source / "tests/data/scanned"})
    for (const auto& entry : fs::directory_iterator(folder)) {
      const std::string ext = entry.path().extension().string();
      if ((ext == ".eml" || ext == ".inp") && !notClean.count(entry.path().filename().string()))
        clean.push_back(entry.path());
    }
  std::sort(clean.begin(), clean.end());
  ASSERT_GE(clean.size(), 15u);
  std::vector<std::string> mails;
  for (const fs::path& f : clean) mails.push_back(kstest::ReadFile(f));
  const std::vector<TVerdict> verdicts = CheckAll(mails);
  for (std::size_t i = 0; i < clean.size(); ++i) {
    SCOPED_TRACE(clean[i].string());
    EXPECT_EQ(verdicts[i].ExitCode, 0);
    EXPECT_TRUE(verdicts[i].After == mails[i]) << "written back changed";
  }
}
