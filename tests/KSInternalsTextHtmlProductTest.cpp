// HTML mails through KSFastStart: scripts, frames and HTML attachments as the administrator's settings
// ask, with the changed mail written back and an unchanged one left alone.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KSProcess.h"
#include "KSProductFolder.h"

namespace {

// Decodes Base64 by packing 6-bit values into bits; characters outside the alphabet, such as '=',
// CR and LF, are skipped, so padding and line breaks need no special case.
std::string Base64Decode(const std::string& text) {
  std::string out;
  uint32_t bits = 0;
  int count = 0;
  for (unsigned char c : text) {
    int v = c >= 'A' && c <= 'Z'   ? c - 'A'
            : c >= 'a' && c <= 'z' ? c - 'a' + 26
            : c >= '0' && c <= '9' ? c - '0' + 52
            : c == '+'             ? 62
            : c == '/'             ? 63
                                   : -1;
    if (v < 0) continue;
    bits = (bits << 6) | uint32_t(v);
    // Four 6-bit values give 24 bits, which are written out as three bytes, highest first; char()
    // keeps only the low 8 bits of each shift.
    if (++count == 4) {
      out += char(bits >> 16);
      out += char(bits >> 8);
      out += char(bits);
      bits = 0;
      count = 0;
    }
  }
  // Leftover input without padding: three values (18 bits) give two bytes and two values (12 bits)
  // give one. Example "TWE": bits = 79236, >>10 = 77 'M', >>2 keeps 97 'a', giving "Ma".
  if (count == 3) out += std::string{char(bits >> 10), char(bits >> 2)};
  if (count == 2) out += char(bits >> 4);
  return out;
}

// Headers shared by the mails below; each test appends its own Content-Type and body.
const std::string Head = "From: a@x.example\r\nTo: b@y.example\r\nSubject: t\r\nMIME-Version: 1.0\r\n";

class TextHtmlProduct : public ::testing::Test {
 protected:
  // Writes Logging at LogMode=4 followed by the given settings inside the "text/html Checks"
  // section.
  void Ini(const std::vector<std::string>& settings) {
    std::vector<std::string> ini = {"[Logging]", "LogMode=4", "[text/html Checks]"};
    ini.insert(ini.end(), settings.begin(), settings.end());
    P.WriteIni(ini);
  }
  // Records the mail's mtime in Before right after writing it, so a test can then tell whether the
  // engine wrote the file again.
  int Check(const std::string& mail, const std::string& name = "in_00001.inp") {
    P.WriteFile("mails/" + name, mail);
    struct stat st {};
    stat(P.Path("mails/" + name).c_str(), &st);
    Before = st.st_mtime;
    return P.RunFastStart({P.Path("mails/" + name)});
  }
  // st_mtime counts whole seconds, so MailTime() > Before needs the write-back to land in a later
  // second.
  time_t MailTime(const std::string& name = "in_00001.inp") {
    struct stat st {};
    stat(P.Path("mails/" + name).c_str(), &st);
    return st.st_mtime;
  }
  // The text/html lines as kind TAB text.
  std::vector<std::string> FilterLines() {
    std::vector<std::string> lines;
    for (const auto& f : P.LogFields())
      if (f.size() == 7 && f[5] == "text/html") lines.push_back(f[4] + "\t" + f[6]);
    return lines;
  }

  TProductFolder P;
  time_t Before = 0;
};

}  // namespace

// A script element is removed whole, so the paragraphs on either side end up next to each other.
TEST_F(TextHtmlProduct, AScriptInAnHtmlMailIsRemovedAndTheMailWrittenBack) {
  Ini({"DisableScripts=1"});
  const std::string mail = Head + "Content-Type: text/html\r\n\r\n<p>a</p><script>alert(1)</script><p>b</p>\r\n";
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{"Warning\tScript removed.", "Passed\tpassed"}));
  const std::string after = P.ReadFile("mails/in_00001.inp");
  EXPECT_NE(after.find("\r\n\r\n<p>a</p><p>b</p>\r\n"), std::string::npos) << after;
  EXPECT_EQ(after.find("script"), std::string::npos);
  // A later mtime shows that the mail file was written back.
  EXPECT_GT(MailTime(), Before);
}

// Under AllowHttp an https iframe is marked as a virus (exit 1), while an http one passes (exit
// 0); in both cases the mail file is left untouched.
TEST_F(TextHtmlProduct, AFrameMarksTheMailAsVirusAndLeavesItUnchanged) {
  Ini({"IFrameBlockMode=AllowHttp"});
  const std::string mail = Head + "Content-Type: text/html\r\n\r\n<iframe src=\"https://x.example/\"></iframe>\r\n";
  EXPECT_EQ(Check(mail), 1);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{"Warning\tiframe found and marked as virus."}));
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), mail);

  const std::string http = Head + "Content-Type: text/html\r\n\r\n<iframe src=http://x.example/></iframe>\r\n";
  EXPECT_EQ(Check(http), 0);
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), http);
}

// An HTML attachment named by an upper-case .HTM extension is cleaned while keeping its Base64
// encoding and line length.
TEST_F(TextHtmlProduct, AnHtmlAttachmentKeepsItsEncoding) {
  Ini({"DisableScripts=1"});
  // BlockedScripts.dat names Document.Write, so the second script counts as blocked as well.
  P.WriteFile("BlockedScripts.dat", "Document.Write\r\n");
  // The second script hides an iframe inside a JavaScript string; it must go together with its
  // script.
  const std::string page = "<html><script>var a=1;</script><script>document.write('<iframe src=x>')</script>" +
                           std::string(120, 'x') + "</html>";
  const std::string mail = Head + "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\n" +
                           "Content-Type: text/plain\r\n\r\nhi\r\n--XX\r\nContent-Type: text/html\r\n" +
                           "Content-Disposition: attachment; filename=\"page.HTM\"\r\n" +
                           "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Encode(page, 76) + "--XX--\r\n";
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(FilterLines(),
            (std::vector<std::string>{"Warning\tScript removed.", "Warning\tScript removed.", "Passed\tpassed"}));
  const std::string after = P.ReadFile("mails/in_00001.inp");
  // The attachment's data begins after the first empty line that follows its file name and ends at
  // the closing boundary.
  const size_t body = after.find("\r\n\r\n", after.find("page.HTM"));
  const size_t end = after.find("--XX--");
  ASSERT_NE(body, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  const std::string encoded = after.substr(body + 4, end - body - 4);
  EXPECT_NE(after.find("Content-Transfer-Encoding: base64"), std::string::npos);
  // Each rewritten Base64 line stays within 76 characters, as in the source.
  for (const auto& line : SplitLines(encoded)) EXPECT_LE(line.size(), 76u);
  // After decoding, only the page with its script elements cut out is left.
  EXPECT_EQ(Base64Decode(encoded), "<html>" + std::string(120, 'x') + "</html>");
}

// Every cleaner is on, but this mail has nothing to clean: one "passed" line, and the file is left
// byte for byte as it was.
TEST_F(TextHtmlProduct, ReadingAMailDoesNotWriteItBack) {
  Ini({"IFrameBlockMode=CommentAll", "DisableScripts=1", "DisableActiveX=1"});
  const std::string mail = Head + "Content-Type: multipart/alternative; boundary=\"AA\"\r\n\r\n--AA\r\n" +
                           "Content-Type: text/plain\r\n\r\na\r\n--AA\r\nContent-Type: text/html\r\n\r\n<p>a</p>\r\n" +
                           "--AA--\r\n";
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{"Passed\tpassed"}));
  EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), mail);
}

// &auml; turns into the Latin-1 byte written as =E4 in quoted-printable, &amp;lt; is unescaped
// once to &lt;, &Euml; stays as written, and <p>/<BR> become line breaks.
TEST_F(TextHtmlProduct, PlainTextConversionKeepsTheCharset) {
  Ini({"MakePlainText=1"});
  const std::string mail = Head +
                           "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: "
                           "quoted-printable\r\n\r\n<p>Hallo</p><BR>Welt &auml;&amp;lt;&Euml;\r\n";
  EXPECT_EQ(Check(mail), 0);
  EXPECT_EQ(FilterLines(), (std::vector<std::string>{"Extended\tConverted to text/plain", "Passed\tpassed"}));
  const std::string after = P.ReadFile("mails/in_00001.inp");
  // The converted part keeps its original charset parameter.
  EXPECT_NE(after.find("Content-Type: text/plain; charset=\"iso-8859-1\""), std::string::npos) << after;
  EXPECT_NE(after.find("\r\n\r\nHallo\r\nWelt =E4&lt;&Euml;"), std::string::npos) << after;
}

// A plain mail is checked first; then a file named like an HTML attachment is checked on its own.
TEST_F(TextHtmlProduct, AnAttachmentFileIsNotTouched) {
  Ini({"MakePlainText=1", "DisableScripts=1", "DisableActiveX=1", "IFrameBlockMode=MarkAsVirus"});
  EXPECT_EQ(Check(Head + "Content-Type: text/plain\r\n\r\nhi\r\n"), 0);
  const std::string page = "<script>x</script><iframe src=x></iframe>";
  EXPECT_EQ(Check(page, "Temp0001.htm"), 0);
  // The .htm file is left unchanged even though it contains a script and an iframe.
  EXPECT_EQ(P.ReadFile("mails/Temp0001.htm"), page);
  for (const auto& f : P.LogFields())
    if (f.size() == 7 && f[3] == "Temp0001.htm") {
      // Field 3 names the file; no text/html line may refer to the attachment file.
      EXPECT_NE(f[5], "text/html") << f[6];
    }
}

namespace {

// The Python helper lies two levels above the folder of KS_TEST_DATA, under engine/tests/support.
const std::filesystem::path PartsScript =
    std::filesystem::path(KS_TEST_DATA).parent_path().parent_path() / "engine/tests/support/mail_parts.py";

// Hex digit pairs to bytes; "-" means an empty part, and a trailing odd digit is ignored because
// of the i + 1 bound.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  if (hex == "-") return bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

// The decoded contents of the parts of a mail as Python's email package shows them.
std::vector<std::string> PythonParts(const std::string& mailFile, const std::string& scratch) {
  int error = 0;
  const std::string python = ksrtl::FindProgram("python3", std::string(), error);
  // An empty result means that python3 or the helper failed; the caller asserts on that.
  if (python.empty()) return {};
  const std::string out = scratch + "/shown.txt";
  ksrtl::TSpawnOptions options;
  options.TimeoutMs = 60000;
  const ksrtl::TProcessResult run =
      ksrtl::RunProcess(python, {"python3", PartsScript.string(), out, mailFile}, options);
  // A timeout, a signal or a nonzero exit also gives an empty list.
  if (run.Outcome != ksrtl::TProcessOutcome::Exited || run.ExitCode != 0) return {};
  std::vector<std::string> parts;
  std::istringstream lines(kstest::ReadFile(out));
  // Reads the helper's output line by line, each line holding four whitespace-separated fields;
  // only lines of kind "part" count, and their third field is the hex data.
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string kind, name, data, form;
    // A text part's line ends are LF to the reader, the last one kept.
    if (fields >> kind >> name >> data >> form && kind == "part") {
      std::string bytes = FromHex(data);
      while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.pop_back();
      parts.push_back(std::move(bytes));
    }
  }
  return parts;
}

// UTF-16LE with a byte order mark: FF FE, then each ASCII character followed by a zero byte, so
// "<p" becomes FF FE 3C 00 70 00.
std::string Utf16Le(const std::string& ascii) {
  std::string out = "\xFF\xFE";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// A multipart header with a first text/plain part and no closing boundary; each case appends its
// own part and "--XX--".
const std::string WithText =
    "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/plain\r\n\r\nhi\r\n";

}  // namespace

// Each way of hiding a script from the filter, in the mail the engine writes back as Python's email package
// reads it again: the script is gone and the rest of the page is there. With scripts allowed the mail stays
// as it was.
TEST_F(TextHtmlProduct, HiddenScriptsAreGoneForTheReaderOfTheWrittenMail) {
  // Each case holds a label for the trace, the mail sent in, and the exact HTML part expected from
  // Python afterwards.
  const struct {
    const char* Name;
    std::string Mail;
    std::string Shown;  // the HTML part as the reader shows it afterwards
  } cases[] = {
      {"an event handler", Head + "Content-Type: text/html\r\n\r\n<body onload=\"evil()\"><p>a</p></body>\r\n",
       "<body><p>a</p></body>"},
      {"a script URL behind references",
       Head + "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Encode("<a href=\"&#x6A;ava&Tab;script&colon;evil()\">a</a>", 76),
       "<a>a</a>"},
      {"a refresh to a script",
       Head +
           "Content-Type: text/html\r\n\r\n<meta http-equiv=refresh content=\"0;url=javascript:evil()\"><p>a</p>\r\n",
       "<p>a</p>"},
      {"style that runs script",
       Head + "Content-Type: text/html\r\n\r\n<style>p{x:ex/**/pression(evil())}</style><p>a</p>\r\n", "<p>a</p>"},
      {"a document in a frame",
       Head + "Content-Type: text/html\r\n\r\n<iframe srcdoc=\"&lt;script&gt;evil()&lt;/script&gt;\" "
              "src=\"data:text/html,evil()\"></iframe>\r\n",
       "<iframe></iframe>"},
      {"markup hidden in a title",
       Head + "Content-Type: text/html\r\n\r\n<title><a title=\"</title><img src=x onerror=evil()>\"></title>\r\n",
       "<title>&lt;a title=\"</title><img src=x>\"></title>"},
      {"an HTML attachment without a name",
       Head + WithText +
           "--XX\r\nContent-Type: text/html\r\nContent-Disposition: attachment\r\n\r\n<img src=x "
           "onerror=evil()>\r\n--XX--\r\n",
       "<img src=x>"},
      {"an SVG attachment",
       Head + WithText +
           "--XX\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment; "
           "filename=\"pic.svg\"\r\n\r\n<svg onload=\"evil()\"><script>evil()</script></svg>\r\n--XX--\r\n",
       "<svg></svg>"},
      {"an XHTML text",
       Head + "Content-Type: application/xhtml+xml\r\n\r\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><body "
              "onload=\"evil()\"/></html>\r\n",
       "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body /></html>"},
      {"UTF-16 with a byte order mark",
       Head + "Content-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
           Base64Encode(Utf16Le("<p onclick=\"evil()\">a</p>"), 76),
       "<p>a</p>"},
      {"UTF-7",
       Head + "Content-Type: text/html; charset=utf-7\r\n\r\n+ADw-p+AD4-a+ADw-script+AD4-evil()+ADw-/script+AD4-\r\n",
       "<p>a"},
  };
  // Every case runs twice: cleaned with DisableScripts=1, then with scripts allowed, where the
  // mail must stay as written.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ini({"DisableScripts=1"});
    EXPECT_EQ(Check(c.Mail), 0);
    // The first text/html log line must report the removal.
    EXPECT_EQ(P.LogTexts("text/html").front(), "text/html Script removed.");
    // The reader runs outside the sanitizers; the normal build reads every written mail.
    if (!KS_SANITIZED) {
      const std::vector<std::string> parts = PythonParts(P.Path("mails/in_00001.inp"), P.Dir());
      ASSERT_FALSE(parts.empty()) << "python3 and " << PartsScript.string() << " are needed";
      // No decoded part may still contain the payload, whatever encoding or charset the part uses.
      for (const std::string& part : parts) EXPECT_EQ(part.find("evil()"), std::string::npos) << part;
      // Shown must match one whole part exactly, which pins down what was kept as well as what was
      // removed.
      EXPECT_NE(std::find(parts.begin(), parts.end(), c.Shown), parts.end()) << P.ReadFile("mails/in_00001.inp");
    }

    // CheckHtmlAttachments=1 also covers the attachment cases, yet with scripts allowed nothing is
    // changed.
    Ini({"DisableScripts=0", "CheckHtmlAttachments=1"});
    EXPECT_EQ(Check(c.Mail), 0);
    // Check() wrote c.Mail again, so equality means that this run did not write the file back.
    EXPECT_EQ(P.ReadFile("mails/in_00001.inp"), c.Mail);
  }
}
