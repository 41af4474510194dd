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
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "MailRead.h"

namespace fs = std::filesystem;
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
  std::string FileName;
  std::string Html;
};

// A plain text (or HTML) part followed by attachments.
std::string AttachmentMail(const std::string& textType, const std::string& text,
                           const std::vector<TAttachment>& attachments) {
  std::string mail = MailHead +
                     "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: " + textType +
                     "\r\nContent-Transfer-Encoding: base64\r\n\r\n" + Base64Body(text);
  for (const auto& a : attachments)
    mail +=
        "--XX\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
        "Content-Disposition: attachment; filename=\"" +
        a.FileName + "\"\r\n\r\n" + Base64Body(a.Html);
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
    auto app = MakeRef<kstest::TFolderApp>(folder.string());
    Config = TConfig::Create("VarnoKestrane.ini", app.Get());
    auto mail = std::make_unique<TMail>();
    mail->LoadFromFile((folder / "in_00001.inp").string());
    Mail = MailPartAdapterOwned(std::move(mail));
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

TEST_F(TextHtmlTest, OnlyHtmlAttachmentNamesAreTreated) {
  struct Case {
    const char* fileName;
    bool treated;
  } cases[] = {{"a.htm", true},      {"a.HTM", true},    {"a.Html", true}, {"a.shtml", true},
               {"a.htm.txt", false}, {"a.xhtml", false}, {"htm", false},   {"a.html.", false}};
  const std::string page = "<script>var a=1;</script>p";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fileName);
    EXPECT_TRUE(
        Filter(AttachmentMail("text/plain", "hi", {{c.fileName, page}}), "[text/html Checks]\nDisableScripts=1\n"));
    EXPECT_EQ(Attachment(0), c.treated ? "p" : page);
  }
  // The switch that turns attachments off.
  EXPECT_TRUE(Filter(AttachmentMail("text/plain", "hi", {{"a.htm", page}}),
                     "[text/html Checks]\nDisableScripts=1\nCheckHtmlAttachments=0\n"));
  EXPECT_EQ(Attachment(0), page);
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

// One HTML attachment that cannot be treated is logged; the next one and the frame verdict still follow.
TEST_F(TextHtmlTest, AnAttachmentErrorLeavesTheRestToBeDone) {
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
  ASSERT_EQ(Check->Lines.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Check->Lines[i].Kind, 0);
    EXPECT_EQ(Check->Lines[i].Text.rfind("Exception class ", 0), 0u) << Check->Lines[i].Text;
  }
  EXPECT_EQ(Check->Lines[3], (TLogLine{1, "text/html", "iframe found and marked as virus."}));
  EXPECT_EQ(Attachment(0), page);
  EXPECT_EQ(Attachment(1), page);
}

// A part whose transfer encoding cannot be decoded is logged and left as it stands.
TEST_F(TextHtmlTest, AnUndecodablePartIsLoggedAndKept) {
  const std::string mail = MailHead +
                           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/html\r\n"
                           "Content-Transfer-Encoding: x-unknown\r\n\r\n<script>a</script>\r\n--XX\r\n"
                           "Content-Type: text/html\r\n\r\n<script>b</script>c\r\n--XX--\r\n";
  EXPECT_TRUE(Filter(mail, "[text/html Checks]\nDisableScripts=1\n"));
  ASSERT_EQ(Check->Lines.size(), 3u);
  EXPECT_EQ(Check->Lines[0].Kind, 0);
  EXPECT_EQ(Check->Lines[1], (TLogLine{1, "text/html", "Script removed."}));
  EXPECT_EQ(Check->Lines[2], (TLogLine{3, "text/html", "passed"}));
  EXPECT_EQ(TRef<IMailText>(Mail->GetTexts(0))->GetContentTransferEncoding(), "x-unknown");
  EXPECT_EQ(TextPart(1), "c");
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

// A part whose text cannot be read is logged by the frame check, which goes on with the next part.
TEST_F(TextHtmlTest, AFramePartThatCannotBeReadLeavesTheOthersChecked) {
  const std::string mail = MailHead +
                           "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n--XX\r\nContent-Type: text/html\r\n"
                           "Content-Transfer-Encoding: x-unknown\r\n\r\n<iframe src=a></iframe>\r\n--XX\r\n"
                           "Content-Type: text/html\r\n\r\na<iframe src=b></iframe>c\r\n--XX--\r\n";
  EXPECT_TRUE(Filter(mail, "[text/html Checks]\nIFrameBlockMode=Remove\n"));
  ASSERT_EQ(Check->Lines.size(), 3u);
  EXPECT_EQ(Check->Lines[0].Kind, 0);
  EXPECT_EQ(Check->Lines[0].Text.rfind("Exception class ", 0), 0u) << Check->Lines[0].Text;
  EXPECT_EQ(Check->Lines[1], (TLogLine{1, "text/html", "iframe found and removed."}));
  EXPECT_EQ(Check->Lines[2], (TLogLine{3, "text/html", "passed"}));
  EXPECT_EQ(TextPart(1), "ac");
}
