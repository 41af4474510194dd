#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInterfaceStubs.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "MailRead.h"

namespace fs = std::filesystem;
using namespace std::string_literals;
using kstest::ReadFile;
using kstest::TLogLine;
using kstest::WriteFile;

namespace {

std::string Base64Body(const std::string& bytes) {
  std::string encoded;
  for (char c : TextEncode(bytes, meBase64))
    if (c != '\r' && c != '\n') encoded += c;
  std::string body;
  for (size_t i = 0; i < encoded.size(); i += 76) body += encoded.substr(i, 76) + "\r\n";
  return body;
}

const std::string MailHead = "From: a@x.example\r\nTo: b@y.example\r\nSubject: t\r\nMIME-Version: 1.0\r\n";

// The HTML as the only part of a mail.
std::string TextMail(const std::string& html) {
  return MailHead + "Content-Type: text/html; charset=\"iso-8859-1\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" +
         Base64Body(html);
}

std::string AlternativeMail(const std::string& plain, const std::string& html) {
  return MailHead + "Content-Type: multipart/alternative; boundary=\"AA\"\r\n\r\n--AA\r\n" +
         "Content-Type: text/plain\r\n\r\n" + plain + "\r\n--AA\r\nContent-Type: text/html\r\n" +
         "Content-Transfer-Encoding: base64\r\n\r\n" + Base64Body(html) + "--AA--\r\n";
}

struct TAttachment {
  std::string FileName;  // none: the part has no name
  std::string Html;
  std::string Type = "application/octet-stream";
};

// A plain text (or HTML) part followed by attachments.
std::string AttachmentMail(const std::string& textType, const std::string& text,
                           const std::vector<TAttachment>& attachments) {
  std::string mail = MailHead +
                     "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: " + textType +
                     "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Body(text);
  for (const auto& a : attachments)
    mail +=
        "--XX\r\nContent-Type: " + a.Type + "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment" +
        (a.FileName.empty() ? std::string() : "; filename=\"" + a.FileName + "\"") + "\r\n\r\n" + Base64Body(a.Html);
  return mail + "--XX--\r\n";
}

std::string Decoded(IMailPart* part) {
  std::string bytes(static_cast<size_t>(std::max(part->DecodedContent(nullptr), 0)), '\0');
  bytes.resize(static_cast<size_t>(std::max(part->DecodedContent(bytes.data()), 0)));
  return bytes;
}

class TextHtmlTest : public kstest::TScratchTest {
 protected:
  // Runs the filter on the mail with VarnoKestrane.ini holding ini, in the folder (default Dir); the verdict.
  bool Filter(const std::string& mailText, const std::string& ini, TVarnoMailFileType type = ftInMail,
              fs::path folder = {}) {
    if (folder.empty()) folder = Dir;
    WriteFile(folder / "VarnoKestrane.ini", ini);
    WriteFile(folder / "in_00001.inp", mailText);
    Config = TConfig::Create("VarnoKestrane.ini", MakeRef<kstest::TFolderApp>(folder.string()).Get());
    auto mail = std::make_unique<TMail>();
    mail->LoadFromFile((folder / "in_00001.inp").string());
    return FilterOn(MailPartAdapterOwned(std::move(mail)).Get(), std::string(), type, folder);
  }
  // The same over a mail of the test's own (a fake); ini empty keeps the file written.
  bool FilterOn(IMail* mail, const std::string& ini, TVarnoMailFileType type = ftInMail, fs::path folder = {}) {
    if (folder.empty()) folder = Dir;
    if (!ini.empty()) {
      WriteFile(folder / "VarnoKestrane.ini", ini);
      Config = TConfig::Create("VarnoKestrane.ini", MakeRef<kstest::TFolderApp>(folder.string()).Get());
    }
    Mail = TRef<IMail>::Borrow(mail);
    Check = MakeRef<kstest::TFakeInstance>(Config, Mail, folder.string());
    Check->FileType = type;
    Plugin = MakeRef<TPluginTextHtml>();
    return Plugin->Execute(Check.Get());
  }
  std::string TextPart(int32_t i) { return Decoded(TRef<IMailText>(Mail->GetTexts(i)).Get()); }
  std::string Attachment(int32_t i) { return Decoded(TRef<IMailAttachment>(Mail->GetAttachments(i)).Get()); }
  bool Modified() { return TMailPartAdapterPart()->GetModified(); }
  TMailPart* TMailPartAdapterPart() {
    return static_cast<TMailPartAdapter*>(static_cast<IMail*>(Mail.Get()))->GetPart();
  }

  TRef<IConfig> Config;
  TRef<IMail> Mail;
  TRef<kstest::TFakeInstance> Check;
  TRef<TPluginTextHtml> Plugin;
};

std::vector<TLogLine> ReadLog(const fs::path& path) {
  std::vector<TLogLine> lines;
  std::istringstream in(ReadFile(path));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t tab = line.find('\t');
    int32_t kind = 0;
    while (kind < 5 && line.substr(0, tab) != PriNames[kind]) ++kind;
    lines.push_back({kind, "text/html", tab == std::string::npos ? std::string() : line.substr(tab + 1)});
  }
  return lines;
}

}  // namespace

// Each case of data/html: <name>.html the HTML, <name>.ini the settings (a [Fixture] section says where
// the HTML stands: As=text, alternative after a plain part, or attachment with FileName), <name>.out the
// exact bytes after the filter, <name>.log the filter's lines, <name>.dat the blocked-scripts file if any.
TEST_F(TextHtmlTest, GoldenFiles) {
  const fs::path data = fs::path(KS_TEST_DATA) / "html";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(data))
    if (entry.path().extension() == ".html") cases.push_back(entry.path());
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  for (const auto& html : cases) {
    const std::string name = html.stem().string();
    SCOPED_TRACE(name);
    const fs::path folder = Dir / name;
    fs::create_directories(folder);
    const fs::path base = data / name;
    if (fs::exists(base.string() + ".dat")) fs::copy_file(base.string() + ".dat", folder / "BlockedScripts.dat");
    const std::string input = ReadFile(html);
    const std::string ini = ReadFile(base.string() + ".ini");
    WriteFile(folder / "VarnoKestrane.ini", ini);
    auto app = MakeRef<kstest::TFolderApp>(folder.string());
    TRef<IConfig> fixture = TConfig::Create("VarnoKestrane.ini", app.Get());
    const std::string as = fixture->ReadString("Fixture", "As", "text");
    std::string mail;
    if (as == "alternative")
      mail = AlternativeMail("plain", input);
    else if (as == "attachment")
      mail = AttachmentMail("text/plain", "hi", {{fixture->ReadString("Fixture", "FileName", "page.html"), input}});
    else
      mail = TextMail(input);
    fixture.Reset();

    const std::vector<TLogLine> log = ReadLog(base.string() + ".log");
    const bool verdict = Filter(mail, ini, ftInMail, folder);
    EXPECT_EQ(Check->Lines, log);
    EXPECT_EQ(verdict, !log.empty() && log.back() == (TLogLine{3, "text/html", "passed"}));
    const std::string after = as == "attachment" ? Attachment(0) : TextPart(as == "alternative" ? 1 : 0);
    EXPECT_EQ(after, ReadFile(base.string() + ".out"));
    const bool converted =
        std::find(log.begin(), log.end(), TLogLine{2, "text/html", "Converted to text/plain"}) != log.end();
    if (after == input && !converted) {
      EXPECT_FALSE(Modified()) << "reading alone marked the mail";
    }
  }
}

TEST_F(TextHtmlTest, AnAttachmentFileIsLeftAlone) {
  const std::string ini =
      "[text/html Checks]\nMakePlainText=1\nDisableActiveX=1\nDisableScripts=1\nIFrameBlockMode=MarkAsVirus\n";
  EXPECT_TRUE(Filter(TextMail("<script>x</script><iframe src=x></iframe>"), ini, ftAttachment));
  EXPECT_TRUE(Check->Lines.empty());
  EXPECT_FALSE(Modified());
}

TEST_F(TextHtmlTest, PlainTextKeepsTheHtmlHalfOfAnAlternativePair) {
  EXPECT_TRUE(Filter(AlternativeMail("Hallo", "<p>Hallo</p>"), "[text/html Checks]\nMakePlainText=1\n"));
  EXPECT_EQ(Check->Lines,
            (std::vector<TLogLine>{{2, "text/html", "Converted to text/plain"}, {3, "text/html", "passed"}}));
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(TRef<IMailText>(Mail->GetTexts(i))->GetContentTypeSubType(), "plain");
  EXPECT_EQ(TextPart(1), "<p>Hallo</p>");
  EXPECT_TRUE(Modified());
}

TEST_F(TextHtmlTest, PlainTextKeepsTheTypeParameters) {
  EXPECT_TRUE(Filter(TextMail("<b>x</b>"), "[text/html Checks]\nMakePlainText=1\n"));
  EXPECT_EQ(TRef<IMailText>(Mail->GetTexts(0))->GetContentType(), "text/plain");
  const std::string field = TMailPartAdapterPart()->GetHeader().GetHeader("Content-Type")->GetValuesAsText();
  EXPECT_NE(field.find("charset=\"iso-8859-1\""), std::string::npos) << field;
  EXPECT_EQ(TextPart(0), "x");
}

// HTML, XHTML and SVG attachments, known by their name or by their type, named or not.
TEST_F(TextHtmlTest, OnlyDocumentAttachmentsAreTreated) {
  struct Case {
    const char* fileName;
    const char* type;
    bool treated;
  } cases[] = {
      {"a.htm", "application/octet-stream", true},
      {"a.HTM", "application/octet-stream", true},
      {"a.Html", "application/octet-stream", true},
      {"a.shtml", "application/octet-stream", true},
      {"a.xhtml", "application/octet-stream", true},
      {"a.XHT", "application/octet-stream", true},
      {"a.svg", "application/octet-stream", true},
      // Named as the recipient's system saves the file.
      {"a.html.", "application/octet-stream", true},
      {"a.htm . .", "application/octet-stream", true},
      {"a.svg\xC2\xA0", "application/octet-stream", true},
      {"a\xEF\xBC\x8Ehtml", "application/octet-stream", true},
      {"a.x\xE2\x80\x8Bhtml", "application/octet-stream", true},
      {"", "text/html", true},
      {"a.bin", "Text/HTML; charset=us-ascii", true},
      {"", "application/xhtml+xml", true},
      {"a", "image/svg+xml", true},
      // Named as the recipient's system saves the name.
      {"page.html.", "application/octet-stream", true},
      {"page.htm ", "application/octet-stream", true},
      {"page.html\x01.txt", "application/octet-stream", true},
      {"page\xEF\xBC\x8Ehtml", "application/octet-stream", true},
      {"a.htm.txt", "application/octet-stream", false},
      {"htm", "application/octet-stream", false},
      {"a.svgz", "application/octet-stream", false},
      {"", "text/plain", false},
      {"a.png", "image/png", false},
      // A second Content-Type field, which some mail programs read.
      {"", "application/octet-stream\r\nContent-Type: image/svg+xml", true},
      {"a.bin", "application/octet-stream\r\nContent-Type: application/xhtml+xml", true},
      {"a.bin", "application/octet-stream\r\nContent-Type: application/pdf", false},
  };
  const std::string page = "<script>var a=1;</script>p";
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fileName) + " " + c.type);
    EXPECT_TRUE(Filter(AttachmentMail("text/plain", "hi", {{c.fileName, page, c.type}}),
                       "[text/html Checks]\nDisableScripts=1\n"));
    EXPECT_EQ(Attachment(0), c.treated ? "p" : page);
  }
  // The switch that turns attachments off.
  EXPECT_TRUE(Filter(AttachmentMail("text/plain", "hi", {{"a.htm", page}}),
                     "[text/html Checks]\nDisableScripts=1\nCheckHtmlAttachments=0\n"));
  EXPECT_EQ(Attachment(0), page);
}

// A text part is treated as what mail programs make of it: HTML when any of its Content-Type fields says
// so, and an HTML attachment when it is named as a document.
TEST_F(TextHtmlTest, TextPartsAreHtmlInEveryReading) {
  const std::string page = "<p>a</p><script>var a=1;</script>";
  const struct {
    const char* Header;
    bool Treated;
  } cases[] = {
      {"Content-Type: text/plain\r\nContent-Type: text/html", true},
      {"Content-Type: text/html\r\nContent-Type: text/plain", true},
      {"Content-Type: text/plain; name=\"page.html\"", true},
      {"Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"page.htm.\"", true},
      {"Content-Type: text/plain; name=\"page.svg \"", true},
      {"Content-Type: text/plain; name=\"page.txt\"", false},
      {"Content-Type: text/plain", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Header);
    const std::string mail = MailHead + "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\n" + c.Header +
                             "\r\n\r\n" + page + "\r\n--XX--\r\n";
    EXPECT_TRUE(Filter(mail, "[text/html Checks]\nDisableScripts=1\n"));
    ASSERT_EQ(Mail->GetTextCount() + Mail->GetAttachmentCount(), 1);
    std::string shown = Mail->GetTextCount() == 1 ? TextPart(0) : Attachment(0);
    while (shown.ends_with("\r\n")) shown.resize(shown.size() - 2);
    EXPECT_EQ(shown, c.Treated ? "<p>a</p>" : page);
  }
  // Named as a document, the text part is an attachment to the switch.
  Filter(MailHead + "Content-Type: text/plain; name=\"page.html\"\r\n\r\n" + page + "\r\n",
         "[text/html Checks]\nDisableScripts=1\nCheckHtmlAttachments=0\n");
  EXPECT_NE(TextPart(0).find("<script>"), std::string::npos);
}

// Frames by mode and by kind of source, in one HTML text part.
TEST_F(TextHtmlTest, FramesByModeAndSource) {
  enum TOutcome { Kept, Commented, Virus, Removed };
  struct Case {
    const char* mode;
    const char* tag;
    TOutcome outcome;
  } cases[] = {
      {"MarkAsVirus", "<iframe src=\"http://x.example/\">", Virus},
      {"AllowHttp", "<iframe src=\"http://x.example/\">", Kept},
      {"AllowHttp", "<iframe src=HTTP://x.example/>", Kept},
      {"AllowHttp", "<iframe src=\"https://x.example/\">", Virus},
      {"AllowHttp", "<iframe/src=\"https://x.example/\">", Virus},
      {"AllowHttp", "<IFRAME\tsrc=a.html>", Virus},
      {"AllowHttp", "<iframe>", Virus},
      {"CommentAll", "<iframe src=\"https://x.example/\">", Commented},
      {"CommentHttp", "<iframe src='http://x.example/'>", Commented},
      {"CommentHttp", "<iframe src=\"a.html\">", Virus},
      {"Remove", "<iframe src=\"http://x.example/\">", Removed},
      {"None", "<iframe src=\"a.html\">", Kept},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + c.tag);
    const std::string html = std::string("a") + c.tag + "f</iframe>b";
    const bool verdict = Filter(TextMail(html), std::string("[text/html Checks]\nIFrameBlockMode=") + c.mode + "\n");
    EXPECT_EQ(verdict, c.outcome != Virus);
    EXPECT_EQ(Check->GlobalData["VirusReason"], c.outcome == Virus ? "iframe-Tag found" : "");
    const std::string after = TextPart(0);
    switch (c.outcome) {
      case Kept:
        EXPECT_EQ(after, html);
        break;
      case Virus:
        EXPECT_EQ(after, html);
        EXPECT_EQ(Check->Lines, (std::vector<TLogLine>{{1, "text/html", "iframe found and marked as virus."}}));
        break;
      case Commented:
        EXPECT_EQ(after.substr(0, 14), "a<block_iframe");
        EXPECT_EQ(after.substr(after.size() - 17), "f</block_iframe>b");
        break;
      case Removed:
        EXPECT_EQ(after, "ab");
        break;
    }
  }
}

TEST_F(TextHtmlTest, MarkAsVirusStopsAtTheFirstFrame) {
  const std::string first = "<p><iframe src=a></iframe>";
  const std::string second = "<iframe src=b></iframe>";
  // Two HTML text parts: the second is not looked at.
  std::string twoParts = MailHead + "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n";
  for (const auto& html : {first, second})
    twoParts += "--XX\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Body(html);
  twoParts += "--XX--\r\n";
  EXPECT_FALSE(Filter(twoParts, "[text/html Checks]\nIFrameBlockMode=MarkAsVirus\n"));
  EXPECT_EQ(Check->Lines, (std::vector<TLogLine>{{1, "text/html", "iframe found and marked as virus."}}));
  EXPECT_FALSE(Modified());
  // Remove goes through every part.
  EXPECT_TRUE(Filter(twoParts, "[text/html Checks]\nIFrameBlockMode=Remove\n"));
  EXPECT_EQ(TextPart(0), "<p>");
  EXPECT_EQ(TextPart(1), "");
}

// A blocked-scripts file that cannot be read is an error line and counts as missing: the scripts still go.
TEST_F(TextHtmlTest, AnUnreadableBlockedScriptsFileCountsAsMissing) {
  // A socket where the blocked-scripts file should be: it exists but cannot be read.
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = (Dir / "BlockedScripts.dat").string();
  ASSERT_LT(path.size(), sizeof(address.sun_path));
  std::copy(path.begin(), path.end(), address.sun_path);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);

  const std::string page = "<script>var a=1;</script>p";
  const bool verdict =
      Filter(AttachmentMail("text/html", "<iframe src=x></iframe>", {{"a.htm", page}, {"b.htm", page}}),
             "[text/html Checks]\nDisableScripts=1\nIFrameBlockMode=MarkAsVirus\n");
  close(fd);
  EXPECT_FALSE(verdict);
  ASSERT_FALSE(Check->Lines.empty());
  for (const TLogLine& line : Check->Lines)
    if (line.Kind == 0) {
      EXPECT_EQ(line.Text.rfind("Exception class ", 0), 0u) << line.Text;
    }
  EXPECT_EQ(Check->Lines.back(), (TLogLine{1, "text/html", "iframe found and marked as virus."}));
  EXPECT_EQ(Attachment(0), "p");
  EXPECT_EQ(Attachment(1), "p");
}

// A part in an encoding no reader knows is read as its bytes, as readers show it, and its scripts go.
TEST_F(TextHtmlTest, AnUnknownEncodingIsReadAsTheBytes) {
  const std::string mail = MailHead +
                           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/html\r\n"
                           "Content-Transfer-Encoding: x-unknown\r\n\r\n<script>a</script>\r\n--XX\r\n"
                           "Content-Type: text/html\r\n\r\n<iframe src=b></iframe>c\r\n--XX--\r\n";
  EXPECT_TRUE(Filter(mail, "[text/html Checks]\nDisableScripts=1\nIFrameBlockMode=Remove\n"));
  EXPECT_EQ(Check->Lines, (std::vector<TLogLine>{{1, "text/html", "Script removed."},
                                                 {1, "text/html", "iframe found and removed."},
                                                 {3, "text/html", "passed"}}));
  EXPECT_EQ(TRef<IMailText>(Mail->GetTexts(0))->GetContentTransferEncoding(), "x-unknown");
  EXPECT_EQ(TextPart(0), "");
  EXPECT_EQ(TextPart(1), "c");
}

// A part that cannot be read at all (its content raises) blocks the mail with a line naming it: its
// scripts and frames would otherwise reach the reader unjudged.
TEST_F(TextHtmlTest, APartThatCannotBeReadBlocks) {
  class TUnreadablePage final : public kstest::TMailAttachmentStub {
   public:
    std::string GetContentType() override { return "text/html"; }
    std::string GetContentTypeSubType() override { return "html"; }
    std::string GetFileName() override { return "page.htm"; }
    int32_t DecodedContent(void*) override { throw EMailDecodeError("Error decoding mail part."); }
  };
  class TMailWithPage final : public kstest::TMailStub {
   public:
    int32_t GetTextCount() override { return 0; }
    int32_t GetAttachmentCount() override { return 1; }
    IMailAttachment* GetAttachments(int32_t) override { return MakeRef<TUnreadablePage>().Detach(); }
  };
  TRef<IMail> mail = MakeRef<TMailWithPage>();
  EXPECT_FALSE(FilterOn(mail.Get(), "[text/html Checks]\nDisableScripts=1\nCheckHtmlAttachments=1\n"));
  ASSERT_EQ(Check->Lines.size(), 2u);
  EXPECT_EQ(Check->Lines[0].Kind, 0);
  EXPECT_EQ(Check->Lines[1], (TLogLine{1, "text/html", "Unreadable mail part: \"page.htm\""}));
  EXPECT_EQ(Check->GlobalData["VirusReason"], "Unreadable mail part: \"page.htm\"");
}

// Every text part that is not plain is relabelled, but only HTML loses its tags; HTML attachments are
// still treated after the conversion.
TEST_F(TextHtmlTest, PlainTextRelabelsOtherTextsAsTheyStand) {
  const std::string mail =
      MailHead +
      "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/enriched\r\n"
      "\r\n<bold>e</bold>\r\n--XX\r\nContent-Type: text/html\r\n\r\n<b>h</b>\r\n--XX\r\n"
      "Content-Type: text/html\r\nContent-Disposition: attachment; filename=\"a.htm\"\r\n\r\n"
      "<script>x</script>p\r\n--XX--\r\n";
  EXPECT_TRUE(Filter(mail, "[text/html Checks]\nMakePlainText=1\nDisableScripts=1\n"));
  EXPECT_EQ(Check->Lines, (std::vector<TLogLine>{{2, "text/html", "Converted to text/plain"},
                                                 {2, "text/html", "Converted to text/plain"},
                                                 {1, "text/html", "Script removed."},
                                                 {3, "text/html", "passed"}}));
  for (int32_t i = 0; i < 2; ++i) EXPECT_EQ(TRef<IMailText>(Mail->GetTexts(i))->GetContentTypeSubType(), "plain");
  EXPECT_EQ(TextPart(0), "<bold>e</bold>");
  EXPECT_EQ(TextPart(1), "h");
  EXPECT_EQ(Attachment(0), "p");
}

// Every way a browser runs script goes when scripts are disabled: in an HTML text part, in an HTML
// attachment and in an unnamed text/html one alike; with scripts allowed nothing changes.
TEST_F(TextHtmlTest, ScriptsInEveryFormAreRemoved) {
  struct Case {
    std::string html, cleaned;
    size_t removed;  // "Script removed." lines
  } cases[] = {
      // Event handlers, whatever the element, the letter case and the separators.
      {"<body onload=\"alert(1)\">x", "<body>x", 1},
      {"<IMG SRC=x OnError = 'a()'>", "<IMG SRC=x>", 1},
      {"<svg/onload=alert(1)>", "<svg>", 1},
      {"<a href=x\tonclick=y onmouseover=z>k</a>", "<a href=x>k</a>", 2},
      {"<svg><animate onbegin=alert(1) attributeName=x dur=1s /></svg>",
       "<svg><animate attributeName=x dur=1s /></svg>", 1},
      // Script URLs in any attribute, after references, blanks, controls and letter case are undone.
      {"<a href=\"javascript:alert(1)\">x</a>", "<a>x</a>", 1},
      {"<a href=\"&#x6A;ava&Tab;script&colon;alert(1)\">x</a>", "<a>x</a>", 1},
      {"<a href=\"&#106;&#97;&#118;&#97;&#115;&#99;&#114;&#105;&#112;&#116;&#58;x\">x</a>", "<a>x</a>", 1},
      {"<a href=\" &#14; JaVaScRiPt:x\">x</a>", "<a>x</a>", 1},
      {"<a href=\"java\0script:x\">x</a>"s, "<a>x</a>", 1},
      {"<a href=\"java&#0;script:x\">x</a>", "<a>x</a>", 1},
      {"<a href=\"jav&#x0A;ascript:x\">x</a>", "<a>x</a>", 1},
      {"<form action=\"vbscript:msgbox(1)\"><button formaction=javascript:a()>b</button></form>",
       "<form><button>b</button></form>", 2},
      {"<iframe src=\"javascript:alert(1)\"></iframe>", "<iframe></iframe>", 1},
      {"<table background=\"javascript:a()\"><tr><td>x</td></tr></table>", "<table><tr><td>x</td></tr></table>", 1},
      {"<math href=\"javascript:alert(1)\">x</math>", "<math>x</math>", 1},
      {"<svg><a xlink:href=\"javascript:alert(1)\"><text>x</text></a></svg>", "<svg><a><text>x</text></a></svg>", 1},
      {"<svg><animate attributeName=href values=\"x;javascript:alert(1)\"/></svg>",
       "<svg><animate attributeName=href /></svg>", 1},
      {"<svg><set attributeName=\"onmouseover\" to=\"alert(1)\"/></svg>", "<svg><set to=\"alert(1)\" /></svg>", 1},
      // A document of its own: srcdoc, and data: URLs of documents in frames, objects and embeds.
      {"<iframe srcdoc=\"&lt;script&gt;alert(1)&lt;/script&gt;\"></iframe>", "<iframe></iframe>", 1},
      {"<iframe src=\"data:text/html;base64,PHNjcmlwdD4=\"></iframe>", "<iframe></iframe>", 1},
      {"<object data=\"data:image/svg+xml,<svg onload=alert(1)>\"></object>", "<object></object>", 1},
      {"<embed src=\"DATA: text/html,x\">", "<embed>", 1},
      {"<frameset><frame src=\"data:application/xhtml+xml,x\"></frameset>", "<frameset><frame></frameset>", 1},
      // A refresh to such a URL.
      {"<meta http-equiv=\"refresh\" content=\"0;url=javascript:alert(1)\">x", "x", 1},
      {"<meta http-equiv=Refresh content=\"0; URL='data:text/html,x'\">x", "x", 1},
      // Style that runs script.
      {"<div style=\"width: expression(alert(1))\">x</div>", "<div>x</div>", 1},
      {"<div style=\"x:expr/**/ession(a)\">x</div>", "<div>x</div>", 1},
      {"<div style=\"x:\\65 xpression(a)\">x</div>", "<div>x</div>", 1},
      {"<div style=\"background:url(&quot;javascript:a()&quot;)\">x</div>", "<div>x</div>", 1},
      {"<style>p{x:expression(alert(1))}</style>t", "t", 1},
      {"<style>p{x:e/**/xpression(a)}</style>t", "t", 1},
      // Scripts of SVG and XHTML, with or without a namespace prefix.
      {"<svg><script>alert(1)</script></svg>", "<svg></svg>", 1},
      {"<h:script>alert(1)</h:script>x", "x", 1},
      // A '<' that does not begin markup is text: the script after it is found, and what stood around the
      // removed element cannot join into a tag.
      {"<<script>alert(1)</script>", "&lt;", 1},
      {"<<script></script>img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)>", 1},
      {"<3<script>alert(1)</script>", "<3", 1},
      // Markup hidden in a raw text from a reading that ignores it.
      {"<title><a title=\"</title><img src=x onerror=alert(1)>\"></title>",
       "<title>&lt;a title=\"</title><img src=x>\"></title>", 1},
      // A script without its end tag hides nothing once it is gone: what followed is read again as markup.
      {"<<script></scx>img><![CDATA[><b title=\"]]><i onclick=c()>\">",
       "&lt;</scx>img><![CDATA[>&lt;b title=\"]]><i>\">", 2},
      // XML texts: a style sheet that may transform, entities and defaults of an internal subset.
      {"<?xml-stylesheet type=\"text/xsl\" href=\"x.xsl\"?><svg/>", "<svg/>", 1},
      {"<!DOCTYPE svg [<!ENTITY x \"javascript:alert(1)\">]><svg><a href=\"&x;\">x</a></svg>",
       "<!DOCTYPE svg ><svg><a href=\"&x;\">x</a></svg>", 1},
      {"<!DOCTYPE x [<!ENTITY a \"]>\"> <!-- ] -->] [<!ENTITY c \"d\">]><x/>", "<!DOCTYPE x ><x/>", 1},
      // What does not run script stays as it is.
      {"<a href=\"http://x.example/\" title=\"javascript: an intro\"><img alt='javascript:'></a>", "", 0},
      {"<img src=\"data:text/html,x\"><iframe src=\"data:image/png;base64,iVB\"></iframe>", "", 0},
      {"<meta http-equiv=\"refresh\" content=\"5;url=http://x.example/\"><p style=\"color:red\">x</p>", "", 0},
      {"<style>p{color:red}</style><!-- <script>x</script> -->", "", 0},
      {"<p title=\"<script>x</script>\" data-onload=x>a < b</p>", "", 0},
      {"<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><html></html>", "", 0},
  };
  const std::string scripts = "[text/html Checks]\nDisableScripts=1\n";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    const std::string cleaned = c.removed ? c.cleaned : c.html;
    std::vector<TLogLine> lines(c.removed, TLogLine{1, "text/html", "Script removed."});
    lines.push_back({3, "text/html", "passed"});
    EXPECT_TRUE(Filter(TextMail(c.html), scripts));
    EXPECT_EQ(TextPart(0), cleaned);
    EXPECT_EQ(Check->Lines, lines);
    EXPECT_EQ(Modified(), c.removed > 0);
    for (const TAttachment& a : {TAttachment{"page.html", c.html}, TAttachment{"", c.html, "text/html"}}) {
      EXPECT_TRUE(Filter(AttachmentMail("text/plain", "hi", {a}), scripts));
      EXPECT_EQ(Attachment(0), cleaned) << a.FileName;
    }
    EXPECT_TRUE(Filter(TextMail(c.html), "[text/html Checks]\nDisableScripts=0\n"));
    EXPECT_EQ(TextPart(0), c.html);
    EXPECT_FALSE(Modified());
  }
}

namespace {

std::string Wide(const std::string& ascii, int width, bool littleEndian) {
  std::string out;
  for (const char c : ascii) {
    std::string unit(static_cast<size_t>(width), '\0');
    unit[littleEndian ? 0 : unit.size() - 1] = c;
    out += unit;
  }
  return out;
}

}  // namespace

// HTML in a charset that does not keep ASCII bytes as ASCII is read in it as well as byte for byte; a
// part changed in such a reading is written as UTF-8, its type, declarations and encoding saying so.
TEST_F(TextHtmlTest, HtmlInShiftingCharsetsIsReadAsItsReadersReadIt) {
  const std::string script = "<p>a</p><script>alert(1)</script>";
  struct Case {
    const char* name;
    std::string type, encoding, bytes;
    std::string after, charset, afterEncoding;  // empty after: unchanged
  } cases[] = {
      {"utf-16le with its mark", "text/html", "base64", "\xFF\xFE" + Wide(script, 2, true), "<p>a</p>", "utf-8",
       "base64"},
      {"utf-16 as the type says", "text/html; charset=utf-16", "base64", Wide(script, 2, false), "<p>a</p>", "utf-8",
       "base64"},
      {"utf-16 little-endian as browsers read it", "text/html; charset=UTF-16", "base64", Wide(script, 2, true),
       "<p>a</p>", "utf-8", "base64"},
      {"utf-32be with its mark", "text/html", "base64", std::string("\0\0\xFE\xFF", 4) + Wide(script, 4, false),
       "<p>a</p>", "utf-8", "base64"},
      {"utf-7", "text/html; charset=\"utf-7\"", "7bit",
       "+ADw-p+AD4-a+ADw-/p+AD4-+ADw-script+AD4-alert(1)+ADw-/script+AD4-", "<p>a</p>", "utf-8", "7bit"},
      {"utf-7 to 8 bits", "text/html; charset=utf-7", "7bit", "+AOk-+ADw-script+AD4-x+ADw-/script+AD4-", "\xC3\xA9",
       "utf-8", "base64"},
      {"iso-2022-jp escapes", "text/html; charset=ISO-2022-JP", "7bit", "<p>a</p><scr\x1B(Bipt>alert(1)</script>",
       "<p>a</p>", "utf-8", "7bit"},
      {"a meta says utf-7", "text/html; charset=iso-8859-1", "7bit",
       "<meta charset=\"utf-7\">+ADw-script+AD4-alert(1)+ADw-/script+AD4-",
       "<meta charset=\"iso-8859-1\">+ADw-script+AD4-alert(1)+ADw-/script+AD4-", "iso-8859-1", "7bit"},
      {"a mark says utf-8, the type utf-7", "text/html; charset=utf-7", "7bit",
       "\xEF\xBB\xBF<p>a</p>+ADw-script+AD4-alert(1)+ADw-/script+AD4-",
       "\xEF\xBB\xBF<p>a</p>+ADw-script+AD4-alert(1)+ADw-/script+AD4-", "UTF-8", "7bit"},
      {"a meta's utf-16 is utf-8 to browsers", "text/html", "7bit", "<meta charset=utf-16><script>x</script>b",
       "<meta charset=us-ascii>b", "", "7bit"},
      {"nothing to remove", "text/html; charset=utf-16", "base64", "\xFF\xFE" + Wide("<p>a</p>", 2, true), "", "utf-16",
       "base64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool base64 = c.encoding == "base64";
    const std::string mail = MailHead + "Content-Type: " + c.type + "\r\nContent-Transfer-Encoding: " + c.encoding +
                             "\r\n\r\n" + (base64 ? Base64Body(c.bytes) : c.bytes + "\r\n");
    EXPECT_TRUE(Filter(mail, "[text/html Checks]\nDisableScripts=1\n"));
    TMailPart* part = TMailPartAdapterPart();
    if (c.after.empty()) {
      EXPECT_EQ(TextPart(0), c.bytes);
      EXPECT_FALSE(Modified());
      continue;
    }
    EXPECT_EQ(TextPart(0), c.after);
    EXPECT_EQ(Check->Lines, (std::vector<TLogLine>{{1, "text/html", "Script removed."}, {3, "text/html", "passed"}}));
    EXPECT_EQ(part->GetCharset(), c.charset);
    EXPECT_EQ(part->GetContentTransferEncoding(), c.afterEncoding);
  }
}

// An SVG attachment in UTF-16 without a mark, as an XML reader tells it by its first '<'.
TEST_F(TextHtmlTest, AnSvgInUtf16IsCleanedAsUtf8) {
  const std::string svg = Wide("<svg onload=\"alert(1)\"><circle r=\"1\"/></svg>", 2, true);
  EXPECT_TRUE(Filter(AttachmentMail("text/plain", "hi", {{"", svg, "image/svg+xml"}}),
                     "[text/html Checks]\nDisableScripts=1\n"));
  EXPECT_EQ(Attachment(0), "<svg><circle r=\"1\"/></svg>");
  EXPECT_EQ(EnginePart(TRef<IMailAttachment>(Mail->GetAttachments(0)).Get())->GetCharset(), "utf-8");
}
