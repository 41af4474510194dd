// The mail interfaces over the part tree: identity rules, views that mark the mail, copies through the
// interfaces, and adapters whose part has gone.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <sstream>

#include "KSMailAdapters.h"
#include "KSStringsAdapters.h"
#include "KSTestSupport.h"
#include "support/MailText.h"

namespace {

namespace fs = std::filesystem;

const char* const Multipart =
    "Subject: s\r\nTo: Ann <a@x.test>, b@y.test\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
    "--b\r\nContent-Type: text/plain\r\n\r\nhello\r\n"
    "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: base64\r\n\r\nPGI+SGk8L2I+\r\n"
    "--b\r\nContent-Type: application/octet-stream\r\nContent-Disposition: attachment\r\n\r\nxx\r\n"
    "--b\r\nContent-Type: application/octet-stream; name=\"x.exe\"\r\n\r\nMZ\r\n--b--\r\n";

std::unique_ptr<TMail> FromText(const std::string& text) { return MailFromText(text); }

std::string Saved(TMail& mail) { return SavedMail(mail); }

template <class T>
TRef<T> Take(T* p) {
  return TRef<T>(p);
}

TEST(MailPartAdapter, IdentityRules) {
  auto mail = FromText(Multipart);
  TRef<IMail> intf = MailPartAdapter(*mail);
  EXPECT_EQ(Take(intf->GetHeader()).Get(), Take(intf->GetHeader()).Get());
  EXPECT_EQ(Take(intf->GetBody()).Get(), Take(intf->GetBody()).Get());
  TRef<IMailPart> first = Take(intf->GetParts(0));
  TRef<IMailPart> again = Take(intf->GetParts(0));
  EXPECT_NE(first.Get(), again.Get());
  EXPECT_EQ(first->GetContentType(), again->GetContentType());
  EXPECT_FALSE(Take(intf->GetOwner()));
  EXPECT_EQ(Take(first->GetOwner()).Query<IMail>()->GetSubject(), "s");

  // Every adapter answers all four; IMail and IMailAttachment are two tables of one object.
  TRef<IMail> subMail = first.Query<IMail>();
  TRef<IMailAttachment> subAttachment = first.Query<IMailAttachment>();
  ASSERT_TRUE(subMail && subAttachment && first.Query<IMailText>());
  EXPECT_NE(static_cast<void*>(subMail.Get()), static_cast<void*>(subAttachment.Get()));
  EXPECT_EQ(subMail->GetSubject(), "");
  EXPECT_EQ(subMail->GetAttachmentCount(), 0);
  EXPECT_FALSE(Take(subMail->GetAttachments(0)));
  subMail->Save();
  EXPECT_FALSE(mail->GetModified());
}

TEST(MailPartAdapter, ListsAndNames) {
  auto mail = FromText(Multipart);
  TRef<IMail> intf = MailPartAdapter(*mail);
  ASSERT_EQ(intf->GetTextCount(), 2);
  ASSERT_EQ(intf->GetAttachmentCount(), 2);
  EXPECT_EQ(Take(intf->GetTexts(1))->GetText(), "<b>Hi</b>");
  EXPECT_EQ(Take(intf->GetAttachments(0))->GetFileName(), "Att00002.txt");
  EXPECT_EQ(Take(intf->GetAttachments(1))->GetFileName(), "x.exe");
  TRef<IStringList> to = Take(intf->GetToList());
  ASSERT_EQ(to->GetCount(), 2);
  intf->ExtractEmailAddresses(to.Get());
  EXPECT_EQ(to->GetStrings(0), "a@x.test");
  EXPECT_EQ(intf->ExtractEmailAddress("Ann <a@x.test>"), "a@x.test");
}

TEST(MailPartAdapter, ContentThroughTheBufferProtocol) {
  auto mail = FromText(Multipart);
  TRef<IMail> intf = MailPartAdapter(*mail);
  TRef<IMailText> html = Take(intf->GetTexts(1));
  const int32_t room = html->DecodedContent(nullptr);
  std::string buffer(static_cast<std::size_t>(room), '\0');
  const int32_t got = html->DecodedContent(buffer.data());
  EXPECT_LE(got, room);
  EXPECT_EQ(buffer.substr(0, static_cast<std::size_t>(got)), "<b>Hi</b>");

  const std::string text(100, 'x');
  html->SetText(text);
  EXPECT_EQ(html->GetContentTransferEncoding(), "base64");
  TRef<IStringList> body = Take(html->GetBody());
  ASSERT_EQ(body->GetCount(), 2);
  EXPECT_EQ(body->GetStrings(0).size(), 76u);
  EXPECT_EQ(html->GetText(), text);
  EXPECT_TRUE(mail->GetModified());
}

TEST(MailPartAdapter, ViewsMarkTheMail) {
  struct TCase {
    const char* Name;
    void (*Change)(IMailPart& part);
  };
  const TCase cases[] = {
      {"body view", [](IMailPart& p) { Take(p.GetBody())->Add("more"); }},
      {"header view", [](IMailPart& p) { Take(Take(p.GetHeader())->Add("X-A", "1")); }},
      {"header field view", [](IMailPart& p) { Take(Take(p.GetHeader())->GetItems(0))->SetValue("text/html"); }},
      {"content", [](IMailPart& p) { p.SetContent(e7bit, const_cast<char*>("x"), 1); }},
  };
  for (const TCase& c : cases) {
    auto mail = FromText(Multipart);
    TRef<IMail> intf = MailPartAdapter(*mail);
    TRef<IMailPart> part = Take(intf->GetParts(0));
    Take(part->GetBody())->GetText();
    EXPECT_FALSE(mail->GetModified()) << c.Name;
    c.Change(*part);
    EXPECT_TRUE(mail->GetModified()) << c.Name;
  }
}

TEST(MailPartAdapter, AssignCopiesThroughTheInterfaces) {
  auto mail = FromText(Multipart);
  TRef<IMail> intf = MailPartAdapter(*mail);
  const std::string original = Saved(*FromText(Multipart));

  auto other = FromText("Subject: t\r\n\r\nold\r\n");
  TRef<IMail> target = MailPartAdapter(*other);
  target->Assign(intf.Get());
  EXPECT_EQ(other->GetCount(), 4);
  EXPECT_EQ(other->GetTextCount(), 2);
  EXPECT_EQ(other->GetAttachmentCount(), 2);
  EXPECT_EQ(Saved(*other), original);

  target->Assign(nullptr);
  EXPECT_EQ(other->GetCount(), 0);
  EXPECT_EQ(other->GetHeader().GetCount(), 0);
  EXPECT_EQ(other->GetBody().GetCount(), 0);

  // Within one tree: from itself, from a descendant, from an ancestor.
  intf->Assign(intf.Get());
  EXPECT_EQ(Saved(*mail), original);
  TRef<IMailPart> first = Take(intf->GetParts(0));
  first->Assign(intf.Get());
  EXPECT_EQ(first->GetCount(), 4);
  intf->Assign(Take(intf->GetParts(1)).Get());
  EXPECT_EQ(mail->GetCount(), 0);
  EXPECT_EQ(mail->GetContentType(), "text/html");
}

TEST(MailPartAdapter, StaleAdaptersRaise) {
  auto mail = FromText(Multipart);
  TRef<IMail> intf = MailPartAdapter(*mail);
  TRef<IMailPart> second = Take(intf->GetParts(1));
  TRef<IStringList> body = Take(second->GetBody());
  intf->Delete(1);
  EXPECT_THROW(second->GetContentType(), Exception);
  EXPECT_THROW(second->GetParts(0), Exception);
  EXPECT_EQ(body->GetCount(), 1);  // a detached list: readable, harmless
  body->Add("x");

  // An owning mail released while one of its parts' adapters lives on.
  TRef<IMailAttachment> kept;
  {
    auto owned = FromText(Multipart);
    TRef<IMail> owner = MailPartAdapterOwned(std::move(owned));
    kept = Take(owner->GetAttachments(0));
  }
  EXPECT_THROW(kept->GetFileName(), Exception);
}

TEST(MailPartAdapter, SaveWritesOnlyAChangedMail) {
  const kstest::TScratchDir dir;
  const fs::path file = dir / "in_00001.inp";
  kstest::WriteFile(file, Multipart);
  auto mail = std::make_unique<TMail>();
  mail->LoadFromFile(file.string());
  TRef<IMail> intf = MailPartAdapter(*mail);
  TRef<IMailPart> sub = Take(intf->GetParts(0));
  intf->Save();
  EXPECT_EQ(kstest::ReadFile(file), Multipart);
  intf->SetSubject("changed");
  intf->Save();
  auto back = std::make_unique<TMail>();
  back->LoadFromFile(file.string());
  EXPECT_EQ(back->GetSubject(), "changed");
  intf->Reset();
  EXPECT_THROW(sub->GetCount(), Exception);  // a reload ends the sub-part adapters
  EXPECT_EQ(intf->GetSubject(), "changed");

  auto memory = FromText(Multipart);
  TRef<IMail> fromMemory = MailPartAdapter(*memory);
  fromMemory->SetSubject("x");
  EXPECT_THROW(fromMemory->Save(), EFCreateError);
  EXPECT_THROW(fromMemory->Reset(), EFOpenError);
}

}  // namespace
