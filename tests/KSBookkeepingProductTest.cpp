// Many KSFastStart processes at once on one product folder, as a host server runs them, one per mail:
// the statistics, the alarm window and the in/out logs lose no update and hold no torn line.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "KSProductFolder.h"

namespace {

// Under the sanitizers every worker still runs at once, each with fewer checks (still every kind of mail:
// in and out, clean and infected).
constexpr int Workers = 4;
constexpr int ChecksPerWorker = KS_SANITIZED ? 12 : 50;

struct TMailOf {
  std::string Name;
  bool Incoming;
  bool Infected;
};

TMailOf MailOf(int worker, int index) {
  const bool incoming = index % 2 == 1;
  const std::string number = std::to_string(100000 + worker * 1000 + index).substr(1);
  return {std::string(incoming ? "in_" : "out_") + number + ".inp", incoming, index % 3 == 0};
}

// "[...]" fields 1 to 6, then "" or the virus mark.
bool WholeLine(const std::string& line, bool& infected) {
  std::vector<std::string> fields;
  for (std::size_t at = 0;;) {
    const std::size_t tab = line.find('\t', at);
    fields.push_back(line.substr(at, tab - at));
    if (tab == std::string::npos) break;
    at = tab + 1;
  }
  if (fields.size() != 7) return false;
  for (int i = 0; i < 6; ++i)
    if (fields[i].size() < 2 || fields[i].front() != '[' || fields[i].back() != ']') return false;
  infected = fields[6] == "[VIRUS !!!]";
  return infected || fields[6].empty();
}

}  // namespace

TEST(BookkeepingProduct, ParallelChecksCountExactlyAndWriteWholeLines) {
  TProductFolder p;
  kstest::WriteScript(p.Path("scan"), "grep -q VIRUS \"$1\" && exit 5; exit 0");
  // The alarm window is on, with a count never reached: it keeps the stamp of every infected mail.
  p.WriteIni({"[Logging]", "LogInOut=1", "LogMaxFileSize=100000", "[VirusScan]",
              "MailScan=\"" + p.Path("scan") + "\" \"$FILE$\"", "[Red Alert]", "VirusMailCount=100000",
              "MinuteSpan=100000"});
  int in = 0, out = 0, inVirus = 0, outVirus = 0;
  for (int w = 0; w < Workers; ++w) {
    for (int i = 0; i < ChecksPerWorker; ++i) {
      const TMailOf mail = MailOf(w, i);
      p.WriteFile("mails/" + mail.Name, "From: a@x.example\r\nTo: b@y.example\r\nSubject: s " + mail.Name + "\r\n\r\n" +
                                            (mail.Infected ? "VIRUS" : "clean") + "\r\n");
      (mail.Incoming ? in : out) += 1;
      if (mail.Infected) (mail.Incoming ? inVirus : outVirus) += 1;
    }
  }

  std::atomic<int> wrongVerdicts{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < Workers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < ChecksPerWorker; ++i) {
        const TMailOf mail = MailOf(w, i);
        if (p.RunFastStart({p.Path("mails/" + mail.Name)}) != (mail.Infected ? 1 : 0)) ++wrongVerdicts;
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  EXPECT_EQ(wrongVerdicts, 0);

  const std::vector<std::string> statistic = SplitLines(p.ReadFile("Temp/Statistic.txt"));
  ASSERT_EQ(statistic.size(), 9u);
  EXPECT_EQ(std::vector<std::string>(statistic.begin() + 2, statistic.end()),
            (std::vector<std::string>{"Mails=" + std::to_string(in + out),
                                      "Virus=" + std::to_string(inVirus + outVirus), "InMails=" + std::to_string(in),
                                      "OutMails=" + std::to_string(out), "InVirus=" + std::to_string(inVirus),
                                      "OutVirus=" + std::to_string(outVirus), "RedAlerts=0"}));
  EXPECT_EQ(SplitLines(p.ReadFile("Temp/VarnoKestrane.ra")).size(), static_cast<std::size_t>(inVirus + outVirus));

  for (const auto& [file, lines, marked] :
       {std::tuple{"KSInMails.log", in, inVirus}, std::tuple{"KSOutMails.log", out, outVirus}}) {
    const std::vector<std::string> logLines = SplitLines(p.ReadFile(file));
    EXPECT_EQ(logLines.size(), static_cast<std::size_t>(lines)) << file;
    int infected = 0, torn = 0;
    for (const std::string& line : logLines) {
      bool mark = false;
      if (!WholeLine(line, mark)) ++torn;
      infected += mark;
    }
    EXPECT_EQ(torn, 0) << file;
    EXPECT_EQ(infected, marked) << file;
  }
  for (const auto& fields : p.LogFields()) EXPECT_NE(fields.size() > 4 ? fields[4] : "", "Error");
}
