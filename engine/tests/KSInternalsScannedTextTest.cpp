/*
 * Runs the scanned-text filter's Done on a mail file in a scratch folder, with the clock fixed at
 * 2024-05-17 08:30 so that date and time macros and the note prefix are predictable. Run writes
 * the configuration and the mail, calls Done on a fake check, and returns the log lines and the
 * modified flag. Saved writes the mail back, so a second Run on that output can show whether a
 * note already there is added again. Text reads a part's text and HeaderValue reads the last
 * header field. The string helpers build the expected notes in plain and HTML form.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "KSClock.h"
#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "KSMainInternals.h"

using kstest::ReadFile;
using kstest::TLogLine;
using kstest::WriteFile;

namespace {

const std::string DefaultText = "This mail has passed a server-based virus scan.";
const std::string Prefix = "2024-05-17 08:30: ";
const std::string HtmlOpen = "\r\n<br /><hr /><div style=\"font-size: 8pt; font-family: arial,verdana, helvetica;\">";

// The dash rule has one '-' per character of the text, so "ZQX-OK" gets "------". The prefix
// defaults to the fixed-time prefix; an empty prefix stands for the case where a date macro in the
// text drops it.
std::string PlainNote(const std::string& text, const std::string& prefix = Prefix) {
  return "\r\n\r\n" + std::string(text.size(), '-') + "\r\n" + prefix + text + "\r\n\r\n";
}
std::string HtmlNote(const std::string& text) { return HtmlOpen + Prefix + text + "</div>\r\n\r\n"; }
// A part's text as it reads back once the note is set: its last line break ends the body.
std::string Shown(std::string text) {
  // Only one trailing CRLF is removed; a text shorter than two characters, or one without that
  // ending, comes back unchanged.
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) text.resize(text.size() - 2);
  return text;
}

const std::string PlainMail = "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\n\r\nHello\r\n";
// The mail written back: setting the text names the transfer encoding it was read with.
std::string PlainMailWith(const std::string& fields, const std::string& note) {
  // The fields go after Subject, before the blank line. With an empty note the body keeps its own
  // "\r\n"; otherwise the note takes the place of that ending, since PlainNote opens with its own
  // line breaks.
  return "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\n" + fields + "\r\nHello" +
         (note.empty() ? "\r\n" : note);
}

// The parts come in the order plain, HTML, enriched, so GetTexts indexes 0, 1 and 2 match them in
// the tests.
std::string Alternative(const std::string& plain, const std::string& html, const std::string& enriched) {
  return "From: a@x.example\r\nSubject: s\r\nMIME-Version: 1.0\r\nContent-Type: multipart/alternative; "
         "boundary=\"b\"\r\n"
         "\r\n--b\r\nContent-Type: text/plain\r\n\r\n" +
         plain + "\r\n--b\r\nContent-Type: text/html\r\n\r\n" + html +
         "\r\n--b\r\nContent-Type: text/enriched\r\n\r\n" + enriched + "\r\n--b--\r\n";
}

// The result of one Done call: the mail object after the filter ran, the fake check's log lines,
// and whether the engine mail reports a change.
struct TRun {
  TRef<IMail> Mail;
  std::vector<TLogLine> Lines;
  bool Modified = false;
};

class ScannedTextTest : public kstest::TScratchTest {
 protected:
  void SetUp() override {
    ksrtl::TDateTime now = 0;
    ASSERT_TRUE(ksrtl::TryParseDateTime("2024-05-17 08:30", now));
    // With this fixed time, $DATE$ expands to 2024-05-17 and $TIME$ to 08:30, which is what Prefix
    // holds.
    ksrtl::SetFixedTime(ksrtl::DateTimeToUnix(now));
    WriteFile(Dir / "footer.txt", "ACME\r\nsecond\r\n");
    // The copy in "sub" ends its line with LF alone; the $FILE$ case for it still yields "SUB".
    WriteFile(Dir / "sub" / "footer.txt", "SUB\n");
  }
  // Clears the fixed time so that tests run later see the real clock again.
  void TearDown() override { ksrtl::ClearFixedTime(); }

  // The filter's Done over the mail file with the settings of "[Scanned Text]" (and a mail scanner).
  TRun Run(const std::string& mail, const std::string& settings, bool verdict = true,
           TVarnoMailFileType type = ftOutMail, int32_t instances = 1, bool scanner = true) {
    // Without the [VirusScan] section the filter logs "No VirusScan executed" and leaves the mail
    // alone, unless OnlyWithVirusScan=0 is set.
    WriteFile(Dir / "VarnoKestrane.ini",
              std::string(scanner ? "[VirusScan]\r\nMailScan=scan\r\n" : "") + "[Scanned Text]\r\n" + settings);
    WriteFile(Dir / "out_00001.inp", mail);
    TRef<kstest::TFolderApp> app = MakeRef<kstest::TFolderApp>(Dir.string());
    // More than one instance makes the check nested; the cases show that a nested check gets no
    // note and logs nothing.
    app->InstanceCount = instances;
    TRef<IConfig> config = TConfig::Create("VarnoKestrane.ini", app.Get());
    TRun run;
    // The mail is loaded from the file that was just written, so Saved later writes out whatever
    // the filter changed.
    run.Mail = TRef<IMail>(LoadMailIntfFromFile((Dir / "out_00001.inp").string()));
    TRef<kstest::TFakeInstance> check = MakeRef<kstest::TFakeInstance>(config, run.Mail, Dir.string());
    check->FileType = type;
    check->App = app;
    TRef<IPlugin> plugin = MakeRef<TPluginScannedText>();
    // A false verdict stands for a mail that did not pass the scan; in the cases it gets no note.
    plugin->Done(check.Get(), verdict);
    run.Lines = check->Lines;
    run.Modified = EngineMail(run.Mail.Get())->GetModified();
    return run;
  }
  // The mail as the chain writes it back.
  std::string Saved(const TRun& run) {
    const std::string file = (Dir / "saved.inp").string();
    run.Mail->SaveToFile(file);
    return ReadFile(file);
  }
  static std::string Text(const TRun& run, int32_t index) {
    return TRef<IMailText>(run.Mail->GetTexts(index))->GetText();
  }
  // The last X-Virusscan value of a run in header mode.
  std::string HeaderValue(const std::string& text, std::vector<TLogLine>* lines = nullptr) {
    // XHeader=XHeader puts the expanded text only into a header field, so the field's value shows
    // how the macros expanded without any body note around it.
    const TRun run = Run(PlainMail, "Show=1\r\nXHeader=XHeader\r\nText=" + text + "\r\n");
    if (lines) *lines = run.Lines;
    TRef<IHeader> header(run.Mail->GetHeader());
    // The filter appends its field after the existing ones, so the last item is read. Any other
    // name gives "(no field)".
    TRef<IHeaderItem> last(header->GetItems(header->GetCount() - 1));
    return last->GetName() == "X-Virusscan" ? last->GetValuesAsText() : "(no field)";
  }

  // A log line of kind 3 with "passed" is what a run that added the note writes.
  const std::vector<TLogLine> Passed = {{3, "ScannedText", "passed"}};
};

}  // namespace

TEST_F(ScannedTextTest, TheDefaultNoteGoesOnceUnderAPlainMail) {
  const TRun run = Run(PlainMail, "Show=1\r\n");
  EXPECT_EQ(run.Lines, Passed);
  const std::string saved = Saved(run);
  EXPECT_EQ(saved, PlainMailWith("Content-Transfer-Encoding: 7bit\r\n", PlainNote(DefaultText)));

  // Done runs again on the written-back mail, which already ends with the note.
  const TRun again = Run(saved, "Show=1\r\n");
  EXPECT_EQ(again.Lines, Passed);
  EXPECT_FALSE(again.Modified) << "a mail that carries the note already gets no second one";
}

TEST_F(ScannedTextTest, OnlyACleanTopLevelOutgoingMailOfAScanningSetupGetsANote) {
  const std::vector<TLogLine> none;
  struct Case {
    const char* name;
    std::string settings;
    bool verdict;
    TVarnoMailFileType type;
    int32_t instances;
    bool scanner;
    std::vector<TLogLine> lines;
  } cases[] = {
      {"incoming", "Show=1\r\n", true, ftInMail, 1, true, none},
      {"attachment file", "Show=1\r\n", true, ftAttachment, 1, true, none},
      {"virus", "Show=1\r\n", false, ftOutMail, 1, true, none},
      {"switched off", "Show=0\r\n", true, ftOutMail, 1, true, none},
      {"nested check", "Show=1\r\n", true, ftOutMail, 2, true, none},
      {"no scanner", "Show=1\r\n", true, ftOutMail, 1, false, {{4, "ScannedText", "No VirusScan executed"}}},
      {"no scanner, not asked for", "Show=1\r\nOnlyWithVirusScan=0\r\n", true, ftOutMail, 1, false, Passed},
      {"empty text", "Show=1\r\nText=\r\n", true, ftOutMail, 1, true, none},
      {"empty text, both formats", "Show=1\r\nText=\r\nPlainTextFormat=\"x\"\r\nHtmlTextFormat=\"y\"\r\n", true,
       ftOutMail, 1, true, none},
      {"empty text, a plain format", "Show=1\r\nText=\r\nPlainTextFormat=\"\\n-- checked --\"\r\n", true, ftOutMail, 1,
       true, Passed},
  };
  for (const auto& c : cases) {
    const TRun run = Run(PlainMail, c.settings, c.verdict, c.type, c.instances, c.scanner);
    EXPECT_EQ(run.Lines, c.lines) << c.name;
    // A run changes the mail exactly when it logs "passed"; every other case must leave it
    // unmodified.
    EXPECT_EQ(run.Modified, c.lines == Passed) << c.name;
  }
  // cases[9] uses a plain format alone, and that gives a note even though the text is empty; the
  // format's "\n" arrives as CRLF.
  EXPECT_EQ(Text(Run(PlainMail, cases[9].settings), 0), "Hello\r\n\r\n-- checked --");
}

TEST_F(ScannedTextTest, WhichTextPartsGetTheNote) {
  // Short and long texts give different choices of parts. A short text that is absent goes into
  // all three parts. A short text already in the body still goes into the HTML part. A long text
  // that is absent skips the enriched part. A long text that is present goes nowhere.
  const std::string shortText = "ZQX-OK", longText = "Checked by the server";
  struct Case {
    std::string text;
    bool present;
    bool plain, html, enriched;
  } cases[] = {{shortText, false, true, true, true},
               {shortText, true, false, true, false},
               {longText, false, true, true, false},
               {longText, true, false, false, false}};
  for (const auto& c : cases) {
    const std::string body = c.present ? "has " + c.text : "nothing";
    const TRun run = Run(Alternative(body, "<p>" + body + "</p>", body), "Show=1\r\nText=" + c.text + "\r\n");
    const std::string where = c.text + (c.present ? " present" : " absent");
    EXPECT_EQ(Text(run, 0), Shown(body + (c.plain ? PlainNote(c.text) : ""))) << where;
    EXPECT_EQ(Text(run, 1), Shown("<p>" + body + "</p>" + (c.html ? HtmlNote(c.text) : ""))) << where;
    EXPECT_EQ(Text(run, 2), Shown(body + (c.enriched ? PlainNote(c.text) : ""))) << where;
    EXPECT_EQ(run.Lines, Passed);
  }
}

TEST_F(ScannedTextTest, MacrosOfTheText) {
  struct timespec times[2] = {};
  ksrtl::TDateTime stamp = 0;
  ASSERT_TRUE(ksrtl::TryParseDateTime("2023-01-02 03:04:05", stamp));
  times[0].tv_sec = times[1].tv_sec = ksrtl::DateTimeToUnix(stamp);
  // Sets both the access and the modification time of footer.txt to 2023-01-02 03:04:05, which
  // $FILEDATE$ and $FILETIME$ then show to the minute.
  ASSERT_EQ(utimensat(AT_FDCWD, (Dir / "footer.txt").c_str(), times, 0), 0);
  const std::string absolute = (Dir / "footer.txt").string();
  struct Case {
    std::string text, value;
  } cases[] = {
      {"Scanned $DATE$", "Scanned 2024-05-17"},
      {"at $time$ on $Date$", "at 08:30 on 2024-05-17"},
      {"$FILE(footer.txt)$$1$|$2$|$3$", "ACME|second|"},
      {"$FILE(sub\\footer.txt)$$1$", "SUB"},
      {"$FILE(" + absolute + ")$$2$", "second"},
      {"[$FILE(footer.txt)$$0$$-1$$+2$$ 1$$99999999999$]", "[second$ 1$]"},
      {"[$FILE(missing.txt)$$1$]", "[]"},
      {"[$1$]", "[]"},
      {"$FILE(a)b)$", "$FILE(a)b)$"},
      {"$FILEDATE(footer.txt)$ $FILETIME(footer.txt)$ / $FILEDATETIME(" + absolute + ")$",
       "2023-01-02 03:04 / 2023-01-02 03:04"},
      {"[$FILEDATE(missing.txt)$$FILETIME(missing.txt)$]", "[]"},
      {"$ScannedText$ and $other$ cost 5$", "$ScannedText$ and $other$ cost 5$"},
  };
  // In these cases $1$ and $2$ are the lines of the file named by the $FILE$ before them, and a
  // line past the end gives nothing. A missing file, or a line macro with no file, also gives
  // nothing. Unknown or malformed macros stay as written.
  for (const auto& c : cases) EXPECT_EQ(HeaderValue(c.text), c.value) << c.text;
}

// A macro's file is read only when it is a regular file of at most 1 MiB; the note goes on without it.
TEST_F(ScannedTextTest, FilesThatAreNoPlainFilesAreRefused) {
  ASSERT_EQ(mkfifo((Dir / "fifo").c_str(), 0600), 0);
  // Five bytes of "BIG\r\n" plus 1 MiB of 'x' puts this file just over the limit.
  WriteFile(Dir / "big.txt", "BIG\r\n" + std::string(1024 * 1024, 'x'));
  // Seven bytes of "LIMIT\r\n" plus 1 MiB minus 7 makes exactly 1 MiB, which is still read.
  WriteFile(Dir / "limit.txt", "LIMIT\r\n" + std::string(1024 * 1024 - 7, 'x'));
  struct Case {
    std::string file, value, error;
  } cases[] = {
      {"/dev/zero", "[]", "\"/dev/zero\" is not a regular file; the scanned text leaves it out."},
      {"fifo", "[]", "\"" + (Dir / "fifo").string() + "\" is not a regular file; the scanned text leaves it out."},
      {"big.txt", "[]", "\"" + (Dir / "big.txt").string() + "\" is larger than 1 MiB; the scanned text leaves it out."},
      {"limit.txt", "[LIMIT]", ""},
  };
  for (const auto& c : cases) {
    std::vector<TLogLine> lines;
    EXPECT_EQ(HeaderValue("[$FILE(" + c.file + ")$$1$]", &lines), c.value) << c.file;
    std::vector<TLogLine> expected;
    // The refusal is logged with kind 0, before the "passed" line, and the note still goes on.
    if (!c.error.empty()) expected.push_back({0, "ScannedText", c.error});
    expected.push_back(Passed[0]);
    EXPECT_EQ(lines, expected) << c.file;
  }
}

TEST_F(ScannedTextTest, FormatsTheirPlaceholderAndTheDatePrefix) {
  struct Case {
    std::string settings, plain;
  } cases[] = {
      // A date anywhere drops the prefix; the header mode would show it in place.
      {"Text=Checked $DATE$\r\n", PlainNote("Checked 2024-05-17", "")},
      {"PlainTextFormat=\"\\n$TIME$ $ScannedText$ $scannedtext$\"\r\n",
       "\r\n\r\n08:30 " + DefaultText + " $scannedtext$"},
      {"PlainTextFormat=\"\\n-- checked --\"\r\n", "\r\n\r\n-- checked --"},
      {"PlainTextFormat=\"\"\r\n", PlainNote(DefaultText)},
      {"Text=ZQX-OK\r\nPlainTextFormat=\"$FILE(footer.txt)$$1$ / $ScannedText$\"\r\n",
       "\r\nACME / " + Prefix + "ZQX-OK"},
  };
  for (const auto& c : cases) {
    const TRun run = Run(PlainMail, "Show=1\r\n" + c.settings);
    EXPECT_EQ(Text(run, 0), Shown("Hello" + c.plain)) << c.settings;
  }

  // The short text again: the plain part has it, the HTML part gets the block once more.
  const std::string settings = "Show=1\r\n" + cases[4].settings;
  const TRun first = Run(Alternative("plain", "<p>html</p>", "rich"), settings);
  // Done runs a second time on the first run's saved output, with the same settings.
  const TRun second = Run(Saved(first), settings);
  // The plain part already holds the short text, so it stays as it was.
  EXPECT_EQ(Text(second, 0), "plain\r\nACME / " + Prefix + "ZQX-OK");
  // The HTML part gets a second block after the first one, whose trailing CRLF was dropped when
  // the part was read back.
  EXPECT_EQ(Text(second, 1), Shown("<p>html</p>" + Shown(HtmlNote("ZQX-OK")) + HtmlNote("ZQX-OK")));
}

TEST_F(ScannedTextTest, HeaderFieldAloneOrWithTheNote) {
  const TRun header = Run(PlainMail, "Show=1\r\nXHeader=XHeader\r\nText=Scanned $DATE$\r\n");
  EXPECT_EQ(header.Lines, Passed);
  const std::string once = Saved(header);
  EXPECT_EQ(once,
            "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\nX-Virusscan: Scanned 2024-05-17\r\n\r\nHello\r\n");
  const TRun again = Run(once, "Show=1\r\nXHeader=XHeader\r\nText=Scanned $DATE$\r\n");
  // Header mode appends one more identical X-Virusscan field on every run, unlike the body note.
  EXPECT_EQ(Saved(again),
            "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\nX-Virusscan: Scanned 2024-05-17\r\n"
            "X-Virusscan: Scanned 2024-05-17\r\n\r\nHello\r\n");

  const TRun both = Run(PlainMail, "Show=1\r\nXHeader=Both\r\n");
  // Both writes the header field and the plain note, and the mail also gets the transfer-encoding
  // field that setting the text adds.
  EXPECT_EQ(Saved(both), PlainMailWith("X-Virusscan: " + DefaultText + "\r\nContent-Transfer-Encoding: 7bit\r\n",
                                       PlainNote(DefaultText)));
}
