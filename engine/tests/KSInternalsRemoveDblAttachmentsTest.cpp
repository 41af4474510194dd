// The duplicate-attachment filter on real mails: which copies go, what it logs, when it stays out, and
// that it removes exactly what the plain pairwise comparison of every attachment with every later one
// removes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "KSConfig.h"
#include "KSFakeCheck.h"
#include "KSInternals.h"
#include "KSMailAdapters.h"
#include "MailRead.h"
#include "support/MailText.h"

using kstest::TLogLine;

namespace {

// The default body is the same two lines for every attachment, so two attachments built only from
// names are copies of each other.
struct TAttachment {
  TAttachment(std::string name, std::string body = "QUJD\r\nREVG", std::string type = "application/octet-stream",
              std::string encoding = "base64", std::string contentID = "")
      : Name(std::move(name)),
        Body(std::move(body)),
        Type(std::move(type)),
        Encoding(std::move(encoding)),
        ContentID(std::move(contentID)) {}

  std::string Name;
  std::string Body;  // raw lines as they stand in the mail
  std::string Type;
  std::string Encoding;
  std::string ContentID;
  // When Inner is not empty, PartText writes this attachment as a multipart/mixed part with Body
  // first and then the inner parts.
  std::vector<TAttachment> Inner;  // with parts below it, a multipart part in its place
};

// The inner boundary is built from the name, so attachments nested in one mail need distinct names
// for their boundaries to differ.
std::string PartText(const TAttachment& a, const std::string& boundary) {
  const std::string inner = "in-" + a.Name;
  std::string text = "--" + boundary + "\r\nContent-Type: ";
  text += a.Inner.empty() ? a.Type : "multipart/mixed; boundary=\"" + inner + "\"";
  text += "\r\nContent-Transfer-Encoding: " + a.Encoding + "\r\nContent-Disposition: attachment; filename=\"" + a.Name +
          "\"\r\n";
  if (!a.ContentID.empty()) text += "Content-ID: <" + a.ContentID + ">\r\n";
  text += "\r\n" + a.Body + "\r\n";
  if (!a.Inner.empty()) {
    for (const auto& sub : a.Inner) text += PartText(sub, inner);
    text += "--" + inner + "--\r\n";
  }
  return text;
}

// A mail of a text and the attachments; with a page, a multipart/related part holds the page and them.
std::string MailText(const std::vector<TAttachment>& attachments, const std::string& page = "") {
  std::string text = "From: a@x.example\r\nTo: b@y.example\r\nSubject: s\r\nMIME-Version: 1.0\r\n";
  // Without a page the top part is multipart/mixed with a plain-text part; with a page it is
  // multipart/related with an HTML part. The random test relies on that difference.
  const std::string boundary = page.empty() ? "mix" : "rel";
  text += "Content-Type: multipart/" + std::string(page.empty() ? "mixed" : "related") + "; boundary=\"" + boundary +
          "\"\r\n\r\n--" + boundary + "\r\n";
  text +=
      page.empty() ? "Content-Type: text/plain\r\n\r\nhello\r\n" : "Content-Type: text/html\r\n\r\n" + page + "\r\n";
  for (const auto& a : attachments) text += PartText(a, boundary);
  return text + "--" + boundary + "--\r\n";
}

// Each body ends with its own number, so no two numbered attachments are copies.
std::vector<TAttachment> Numbered(int count) {
  std::vector<TAttachment> list;
  for (int i = 1; i <= count; ++i) list.push_back({"f" + std::to_string(i), "Ym9keS" + std::to_string(i)});
  return list;
}

std::vector<std::string> Names(IMail* mail) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i)
    names.push_back(TRef<IMailAttachment>(mail->GetAttachments(i))->GetFileName());
  return names;
}

class RemoveDblAttachmentsTest : public kstest::TScratchTest {
 protected:
  // IntelliVirusScan is on by default here, because without it the filter stays out (see the test
  // further down).
  void SetUp() override {
    App = MakeRef<kstest::TFolderApp>(Dir.string());
    Config = TConfig::Create("VarnoKestrane.ini", App.Get());
    Config->SetIntelliVirusScan(true);
  }
  // Runs the Init phase on the mail; what is left of its attachments.
  std::vector<std::string> Filter(const std::string& text, TVarnoMailFileType type = ftInMail) {
    // Filter makes a new mail and a new check on every call, so Check->Lines and Changed() tell
    // only about the latest run.
    Mail = MailPartAdapterOwned(MailFromText(text));
    Check = MakeRef<kstest::TFakeInstance>(Config, Mail, Dir.string());
    Check->FileType = type;
    TRef<IPlugin> plugin = MakeRef<TPluginRemoveDblAttachments>();
    EXPECT_FALSE(plugin->Init(Check.Get())) << "the filter never takes part after Init";
    return Names(Mail.Get());
  }
  // One level-1 line for each removed copy, then one level-3 "passed" line; Removed(0) is just the
  // "passed" line.
  std::vector<TLogLine> Removed(int count) const {
    std::vector<TLogLine> lines(count, {1, "RemoveDblAttachments", "Double attachment removed"});
    lines.push_back({3, "RemoveDblAttachments", "passed"});
    return lines;
  }
  // Works only because Mail was built by MailPartAdapterOwned, so the IMail really is a
  // TMailPartAdapter whose part carries the modified flag.
  bool Changed() { return static_cast<TMailPartAdapter*>(static_cast<IMail*>(Mail.Get()))->GetPart()->GetModified(); }

  TRef<kstest::TFolderApp> App;
  TRef<IConfig> Config;
  TRef<IMail> Mail;
  TRef<kstest::TFakeInstance> Check;
};

}  // namespace

TEST_F(RemoveDblAttachmentsTest, LaterCopiesGoTheFirstStays) {
  std::vector<TAttachment> ten = Numbered(10);
  // f7 now has f3's body, so f7 goes and f3, the earlier one, stays.
  ten[6].Body = ten[2].Body;  // the third and the seventh, under other names
  EXPECT_EQ(Filter(MailText(ten)), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f6", "f8", "f9", "f10"}));
  EXPECT_EQ(Check->Lines, Removed(1));
  EXPECT_TRUE(Changed());

  // f7 still copies f3, and now f5 and f9 copy f2, so f5, f7 and f9 go and three lines are logged.
  ten[4].Body = ten[8].Body = ten[1].Body;
  EXPECT_EQ(Filter(MailText(ten)), (std::vector<std::string>{"f1", "f2", "f3", "f4", "f6", "f8", "f10"}));
  EXPECT_EQ(Check->Lines, Removed(3));
}

// A first attachment, a varied second one, and eight distinct numbered ones make ten, enough for
// the filter to act; a removal leaves nine.
TEST_F(RemoveDblAttachmentsTest, TypeEncodingAndEveryLineCount) {
  struct Case {
    const char* what;
    TAttachment second;
    bool removed;
  } cases[] = {
      {"the same", {"b"}, true},
      {"other encoding", {"b", "QUJD\r\nREVG", "application/octet-stream", "quoted-printable"}, false},
      {"other type", {"b", "QUJD\r\nREVG", "image/png"}, false},
      {"type in other letter case", {"b", "QUJD\r\nREVG", "Application/Octet-Stream"}, false},
      {"a line more", {"b", "QUJD\r\nREVG\r\n"}, false},
      {"a line in other case", {"b", "QUJD\r\nrEVG"}, false},
      {"other file name only", {"other.exe"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<TAttachment> list = {{"a"}, c.second};
    for (const auto& more : Numbered(8)) list.push_back(more);
    EXPECT_EQ(Filter(MailText(list)).size(), c.removed ? 9u : 10u);
    EXPECT_EQ(Check->Lines, Removed(c.removed ? 1 : 0));
  }
}

TEST_F(RemoveDblAttachmentsTest, StaysOutOfSmallMailsOtherFilesAndWithoutIntelliVirusScan) {
  // Nine identical attachments all stay: below ten the filter does nothing.
  std::vector<TAttachment> nine(9, TAttachment{"same"});
  EXPECT_EQ(Filter(MailText(nine)).size(), 9u);
  std::vector<TAttachment> ten(10, TAttachment{"same"});
  // Outgoing mails and attachment files are left alone even with ten copies.
  for (const TVarnoMailFileType type : {ftOutMail, ftAttachment}) EXPECT_EQ(Filter(MailText(ten), type).size(), 10u);
  Config->SetIntelliVirusScan(false);
  EXPECT_EQ(Filter(MailText(ten)).size(), 10u);
  // Check is replaced on every Filter call, so these last checks cover only the run with
  // IntelliVirusScan off.
  EXPECT_TRUE(Check->Lines.empty());
  EXPECT_EQ(Check->MailRequests, 0) << "the mail is not read for a filter that stays out";
  EXPECT_FALSE(Changed());
}

// A page shows an image by its Content-ID: a copy under an ID of its own that the page uses stays.
TEST_F(RemoveDblAttachmentsTest, ACopyThatAPageShowsByItsOwnContentIDStays) {
  // Six distinct attachments plus five copies of one image make eleven. shown1 is the first image
  // and stays. shown2 stays because the page uses its ID. sameid shares shown1's ID, unused has an
  // ID the page does not use, and noid has none, so those three go.
  std::vector<TAttachment> list = Numbered(6);
  const TAttachment image = {"logo.png", "aVZCT1J3MEtHZ28=", "image/png", "base64"};
  auto with = [&](const std::string& name, const std::string& id) {
    TAttachment a = image;
    a.Name = name;
    a.ContentID = id;
    return a;
  };
  list.push_back(with("shown1", "logo1@x"));
  list.push_back(with("shown2", "logo%2@x"));  // the page escapes the '%'
  list.push_back(with("sameid", "logo1@x"));
  list.push_back(with("unused", "spare@x"));
  list.push_back(with("noid", ""));
  // The second reference uses upper-case "CID:" in single quotes, with the '%' escaped as "%25".
  // The url(cid:x) reference matches no attachment.
  const std::string page = "<img src=\"cid:logo1@x\"><img src='CID:logo%252@x'> <div style=\"background:url(cid:x)\">";
  EXPECT_EQ(Filter(MailText(list, page)),
            (std::vector<std::string>{"f1", "f2", "f3", "f4", "f5", "f6", "shown1", "shown2"}));
  EXPECT_EQ(Check->Lines, Removed(3));

  // Outside a multipart/related part a page shows no attachments: the copies go.
  std::string mixed = MailText(list);
  const std::string marker = "Content-Type: text/plain\r\n\r\nhello";
  mixed.replace(mixed.find(marker), marker.size(), "Content-Type: text/html\r\n\r\n" + page);
  // Of the eleven, the four image copies after shown1 go when the HTML page stands in a
  // multipart/mixed mail.
  EXPECT_EQ(Filter(mixed).size(), 7u);
}

// The mail throws on its first read. Init must still return false and log the exception class and
// message at level 0, with no "passed" line.
TEST_F(RemoveDblAttachmentsTest, AnErrorIsLoggedAndTheChainGoesOn) {
  class TBrokenMail : public kstest::TMailStub {
   public:
    int32_t GetAttachmentCount() override { throw Exception("the mail cannot be read"); }
  };
  Check = MakeRef<kstest::TFakeInstance>(Config, MakeRef<TBrokenMail>(), Dir.string());
  TRef<IPlugin> plugin = MakeRef<TPluginRemoveDblAttachments>();
  EXPECT_FALSE(plugin->Init(Check.Get()));
  EXPECT_EQ(Check->Lines,
            (std::vector<TLogLine>{{0, "RemoveDblAttachments", "Exception class Exception: the mail cannot be read"}}));
}

// Random mails against the plain rule: every attachment compared with every later one in mail order, a
// copy removed where it stands (so the next one moves up), the count read again at every step.
TEST_F(RemoveDblAttachmentsTest, RemovesWhatThePairwiseRuleRemoves) {
  // shown accepts only a lower-case "cid:" followed by the ID and a double quote, which matches
  // the form of the pages built below.
  auto pairwise = [](IMail* mail, const std::string& page) {
    auto shown = [&](const std::string& id) { return page.find("cid:" + id + "\"") != std::string::npos; };
    int removed = 0;
    for (int32_t i = 0; i < mail->GetAttachmentCount(); ++i) {
      for (int32_t j = i + 1; j < mail->GetAttachmentCount();) {
        TRef<IMailAttachment> a(mail->GetAttachments(i)), b(mail->GetAttachments(j));
        const std::string idA = a->GetContentID(), idB = b->GetContentID();
        // A later attachment is a copy when type, encoding and body lines match and its ID is
        // empty, equals the earlier one's, or is not shown by the page. The substr strips the
        // angle brackets around the ID and is reached only when the ID is not empty.
        const bool copy = a->GetContentType() == b->GetContentType() &&
                          a->GetContentTransferEncoding() == b->GetContentTransferEncoding() &&
                          kstest::LinesOf(TRef<IStringList>(a->GetBody()).Get()) ==
                              kstest::LinesOf(TRef<IStringList>(b->GetBody()).Get()) &&
                          (idB.empty() || idB == idA || !shown(idB.substr(1, idB.size() - 2)));
        // j advances only past a non-copy; after a deletion the next attachment moves into
        // position j and is compared in its turn.
        if (!copy) {
          ++j;
          continue;
        }
        mail->DeleteAttachment(j);
        ++removed;
      }
    }
    return removed;
  };

  // A fixed seed makes every run draw the same 150 mails.
  std::mt19937 random(18);
  const char* const bodies[] = {"QUJD", "QUJD\r\nREVG", "REVG", "QUJD\r\nREVH"};
  const char* const types[] = {"application/octet-stream", "image/png"};
  const char* const encodings[] = {"base64", "quoted-printable"};
  // Two empty entries make "no Content-ID" twice as likely as any single ID.
  const char* const ids[] = {"", "", "a@x", "b@x", "c@x"};
  auto pick = [&](const auto& pool) { return pool[random() % std::size(pool)]; };
  int nextName = 0;
  auto attachment = [&]() {
    return TAttachment{"n" + std::to_string(++nextName), pick(bodies), pick(types), pick(encodings), pick(ids)};
  };
  for (int round = 0; round < 150; ++round) {
    SCOPED_TRACE(round);
    std::vector<TAttachment> list;
    // Between 10 and 39 attachments, so the filter always acts.
    const int count = 10 + static_cast<int>(random() % 30);
    for (int i = 0; i < count; ++i) {
      list.push_back(attachment());
      // About one attachment in eight gets two nested attachments of its own.
      if (random() % 8 == 0) list.back().Inner = {attachment(), attachment()};
    }
    // Odd rounds put a page in a multipart/related part that uses a@x and b@x; even rounds have no
    // page.
    const std::string page = round % 2 ? "<img src=\"cid:a@x\"><img src=\"cid:b@x\">" : "";
    const std::string text = MailText(list, page);

    // A second mail parsed from the same text, trimmed by the pairwise rule, whose remaining names
    // and removal count the filter must reproduce.
    TRef<IMail> reference = MailPartAdapterOwned(MailFromText(text));
    const int removed = pairwise(reference.Get(), page);
    EXPECT_EQ(Filter(text), Names(reference.Get()));
    EXPECT_EQ(Check->Lines, Removed(removed));
  }
}
