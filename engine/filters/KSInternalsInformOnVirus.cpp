// The inform-on-virus filter: ".vir" files the host server left beside the checked file go to the
// administrator's mailbox, and an infected incoming mail is replaced by a notice for its recipient while
// the administrator gets a notification with the mail attached. It never blocks a mail. Nothing the
// infected mail holds can add a header field or a part to a notification, and nothing in the mailbox is
// ever replaced or seen half written: each file gets its "In_NNNNN.mai" name only when it is complete.
#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "KSCharset.h"
#include "KSFiles.h"
#include "KSFolderList.h"
#include "KSInternals.h"
#include "KSRandom.h"
#include "KSSeriesFile.h"
#include "KSText.h"
#include "MailRead.h"
#include "MiniHtmlParser.h"
#include "Utils.h"

namespace {

const std::string FixedBoundary = "----=_NextPart_VarnoKestrane";
const std::string NotePrefix = "Varno Kestrane - Virus: ";

ksrtl::TFileSeries MailboxSeries(const std::string& folder) {
  return {folder, 1, 99997, [](int32_t number) { return "In_" + IntToNullStr(number, 5) + ".mai"; }};
}

bool IsNested(IVarnoKestraneInstance* instance) {
  TRef<IVarnoKestraneApp> app(instance->GetApp());
  return app && app->GetInstanceCount() > 1;
}

bool VirusReasonMacro(std::string& Macro, void* Data) {
  if (ksrtl::AnsiSameText(Macro, "$VIRUSREASON$"))
    Macro = static_cast<IVarnoKestraneInstance*>(Data)->GetGlobalData("VirusReason");
  return true;
}

std::string WithReason(IVarnoKestraneInstance* instance, const std::string& text) {
  return ReplaceMacrosEx(text, instance, VirusReasonMacro);
}

std::string EndedLine(std::string text) {
  if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
  return text;
}

// Raw 8-bit header text in UTF-8: as it stands when it is valid UTF-8, else read as Windows-1252.
std::string RawTextUtf8(std::string_view text) {
  if (ksrtl::IsValidUtf8(text)) return std::string(text);
  return ksrtl::ToUtf8("windows-1252", text).Text;
}

struct TEncodedWord {
  std::string Charset;  // lower case, without an RFC 2231 language
  std::string Bytes;    // decoded, still in the charset
  std::size_t End = 0;  // just past "?="
};

// The first encoded word at or after pos, as the mail model reads them; npos when there is none.
std::size_t FindEncodedWord(std::string_view text, std::size_t pos, TEncodedWord& word) {
  for (std::size_t open = text.find("=?", pos); open != std::string_view::npos; open = text.find("=?", open + 1)) {
    const std::size_t charsetEnd = text.find('?', open + 2);
    if (charsetEnd == std::string_view::npos || charsetEnd + 2 >= text.size() || text[charsetEnd + 2] != '?') continue;
    const char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(text[charsetEnd + 1])));
    const std::size_t close = text.find("?=", charsetEnd + 3);
    if ((kind != 'Q' && kind != 'B') || close == std::string_view::npos) continue;
    const std::string_view encoded = text.substr(charsetEnd + 3, close - charsetEnd - 3);
    const std::string_view charset = text.substr(open + 2, charsetEnd - open - 2);
    word.Charset = ksrtl::LowerCase(std::string(charset.substr(0, charset.find('*'))));
    word.Bytes = kind == 'Q' ? QuotedPrintableToAnsi(encoded, true) : TextDecode(encoded, meBase64);
    word.End = close + 2;
    return open;
  }
  return std::string_view::npos;
}

// A header field's text as a mail program shows it, in UTF-8: each run of adjacent encoded words of one
// charset decoded and converted from it as a whole (a character may be split across words), raw text
// by RawTextUtf8; the words of a charset the system does not know are taken as raw text.
std::string HeaderTextUtf8(std::string_view raw) {
  std::string out, charset, bytes;
  bool inWords = false;
  auto flush = [&] {
    if (!inWords) return;
    ksrtl::TCharsetText converted = ksrtl::ToUtf8(charset, bytes);
    out += converted.Outcome == ksrtl::TCharsetOutcome::UnknownCharset ? RawTextUtf8(bytes) : converted.Text;
    inWords = false;
    bytes.clear();
  };
  std::size_t pos = 0;
  while (pos < raw.size()) {
    TEncodedWord word;
    const std::size_t open = FindEncodedWord(raw, pos, word);
    const std::string_view gap = raw.substr(pos, open == std::string_view::npos ? open : open - pos);
    // White space between two encoded words is no text (RFC 2047 6.2).
    if (!(inWords && open != std::string_view::npos && gap.find_first_not_of(" \t\r\n") == std::string_view::npos)) {
      flush();
      out += RawTextUtf8(gap);
    }
    if (open == std::string_view::npos) break;
    if (inWords && word.Charset != charset) flush();
    charset = word.Charset;
    bytes += word.Bytes;
    inWords = true;
    pos = word.End;
  }
  flush();
  return out;
}

// Whether a word of UTF-8 text cannot stand plain in a header: a byte outside printable ASCII, or text a
// reader would take for an encoded word.
bool NeedsEncoding(std::string_view word) {
  for (const char c : word) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte >= 0x7F) return true;
  }
  return word.find("=?") != std::string_view::npos;
}

// UTF-8 text as "B" encoded words of UTF-8, each of at most 75 characters and never splitting a character,
// folded between words.
std::string EncodedWords(std::string_view utf8) {
  constexpr std::size_t MaxBytes = 45;  // 60 Base64 characters
  std::string out;
  std::size_t start = 0;
  while (start < utf8.size()) {
    std::size_t end = std::min(utf8.size(), start + MaxBytes);
    // Back to the start of a character, unless one character is longer than a word.
    while (end < utf8.size() && end > start + 1 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + TextEncode(utf8.substr(start, end - start), meBase64) + "?=";
    start = end;
  }
  return out;
}

// UTF-8 text as header text: words of printable ASCII stay plain, each run of other words becomes encoded
// words (the blanks between its words inside them, since readers drop blanks between encoded words).
std::string Utf8HeaderText(std::string_view utf8) {
  std::vector<std::string_view> words;
  for (std::size_t start = 0;;) {
    const std::size_t blank = utf8.find(' ', start);
    words.push_back(utf8.substr(start, blank == std::string_view::npos ? blank : blank - start));
    if (blank == std::string_view::npos) break;
    start = blank + 1;
  }
  std::string out;
  for (std::size_t i = 0; i < words.size();) {
    if (i > 0) out += ' ';
    if (!NeedsEncoding(words[i])) {
      out += words[i++];
      continue;
    }
    const char* first = words[i].data();
    std::size_t last = i;
    while (last + 1 < words.size() && NeedsEncoding(words[last + 1])) ++last;
    out += EncodedWords(std::string_view(first, words[last].data() + words[last].size() - first));
    i = last + 1;
  }
  return out;
}

// A display name beside its address: encoded words when it is not plain ASCII, a quoted string when it
// holds a character that would end or split it (a comma would make two entries).
std::string DisplayNameText(const std::string& name) {
  if (NeedsEncoding(name)) return EncodedWords(name);
  if (name.find_first_of("()<>@,;:\\\".[]") == std::string::npos) return name;
  std::string quoted = "\"";
  for (const char c : name) {
    if (c == '\\' || c == '"') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// A field of the infected mail as its raw text, its values joined as the mail model joins them.
std::string RawField(IHeader* header, const std::string& name) {
  TRef<IHeaderItem> field(header->GetHeader(name));
  if (!field) return std::string();
  TRef<IStringList> values(field->GetValues());
  std::string text;
  for (int32_t i = 0; i < values->GetCount(); ++i) text += (i > 0 ? "; " : "") + values->GetStrings(i);
  return text;
}

// Raw text of the mail's header as the notification's header text: decoded with its own charsets, each
// line break a blank, written as UTF-8 (ASCII stays plain).
std::string HeaderText(const std::string& raw) { return Utf8HeaderText(MailTextOneLine(HeaderTextUtf8(raw))); }

// The To field the same way, each display name encoded on its own beside its address, so that readers
// still find the addresses.
std::string AddressHeaderText(IMail* mail, const std::string& raw) {
  std::string line = MailTextOneLine(HeaderTextUtf8(raw));
  if (!NeedsEncoding(line)) return line;
  ksrtl::TStringList entries;
  ExtractAddressList(raw, entries);
  std::string text;
  for (const std::string& rawEntry : entries) {
    const std::string entry = ksrtl::Trim(MailTextOneLine(HeaderTextUtf8(rawEntry)));
    if (entry.empty()) continue;
    const std::string address = mail->ExtractEmailAddress(entry);
    std::string item;
    if (!address.empty() && !NeedsEncoding(address)) {
      std::string display = entry;
      const size_t bracketed = display.find("<" + address + ">");
      if (bracketed != std::string::npos)
        display.erase(bracketed, address.size() + 2);
      else if (const size_t bare = display.find(address); bare != std::string::npos)
        display.erase(bare, address.size());
      display = DelQuotes(ksrtl::Trim(display));
      item = (display.empty() ? std::string() : DisplayNameText(display) + " ") + "<" + address + ">";
    } else {
      item = Utf8HeaderText(entry);
    }
    text += (text.empty() ? "" : ", ") + item;
  }
  return text;
}

// Whether a line of text (lines end at CR, LF or both) begins with prefix, letter case ignored.
bool AnyLineBegins(std::string_view text, std::string_view prefix) {
  size_t start = 0;
  for (;;) {
    if (ksrtl::StartsText(prefix, text.substr(start))) return true;
    const size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos) return false;
    start = end + 1;
  }
}

// The fixed boundary, unless a line inside the notification begins with its delimiter: then one that no
// line there begins with, so the attached mail cannot end a part or add one.
std::string ChooseBoundary(std::string_view text, std::string_view attached) {
  static thread_local std::mt19937_64 random{ksrtl::RandomNumber()};
  static const char digits[] = "0123456789abcdef";
  std::string boundary = FixedBoundary;
  while (AnyLineBegins(text, "--" + boundary) || AnyLineBegins(attached, "--" + boundary)) {
    boundary = FixedBoundary + "_";
    uint64_t bits = random();
    for (int i = 0; i < 16; ++i, bits >>= 4) boundary += digits[bits & 15];
  }
  return boundary;
}

// The host's own sender for the administrator's notification.
std::string MailerDaemon(const std::string& adminAddress) {
  const size_t at = adminAddress.rfind('@');
  return "MAILER-DAEMON@" + (at == std::string::npos ? std::string("localhost") : adminAddress.substr(at + 1));
}

std::string HeaderLines(IHeader* header) {
  std::string lines;
  for (int32_t i = 0; i < header->GetCount(); ++i) {
    TRef<IHeaderItem> item(header->GetItems(i));
    lines += item->GetName() + ": " + item->GetValuesAsText() + "\r\n";
  }
  return lines;
}

std::string AdminMail(IVarnoKestraneInstance* instance, IPlugin* plugin, IMail* mail, const std::string& adminAddress,
                      const std::string& adminTemplate) {
  TRef<IHeader> header(mail->GetHeader());
  std::string text;
  if (ksrtl::FileExists(adminTemplate)) {
    text = EndedLine(WithReason(instance, ReadFileToString(adminTemplate)));
  } else {
    instance->LogDebug(plugin, "KSVirusAdminMail.txt does not exist.");
    text = mail->GetTo() + " has received an virus.\r\n" + WithReason(instance, "Reason: $VirusReason$") +
           "\r\n\r\noriginal Mail-Header:\r\n";
  }
  text += HeaderLines(header.Get());
  const std::string attached = EndedLine(ReadFileToString(mail->GetMailFileName()));
  const std::string boundary = ChooseBoundary(text, attached);
  const std::string delimiter = "--" + boundary + "\r\n";

  const std::string subject = MailTextOneLine(HeaderTextUtf8(RawField(header.Get(), "Subject")));
  return "Message-Id: " + HeaderText(header->GetHeaderStr("Message-Id")) + "\r\n" + "From: \"Varno Kestrane\" <" +
         MailerDaemon(adminAddress) + ">\r\n" + "To: " + AddressHeaderText(mail, RawField(header.Get(), "To")) +
         "\r\n" + "Date: " + HeaderText(header->GetHeaderStr("Date")) + "\r\n" +
         "Subject: " + Utf8HeaderText("Virus: " + subject + "!") + "\r\n" +
         "MIME-Version: 1.0\r\n"
         "Content-Type: multipart/mixed;\r\n"
         "    boundary=\"" +
         boundary +
         "\"\r\n"
         "X-Mailer: Varno Kestrane\r\n"
         "\r\n"
         "This is a multi-part message in MIME format.\r\n" +
         delimiter +
         "Content-Type: text/plain;\r\n"
         "    charset=\"iso-8859-1\"\r\n"
         "Content-Transfer-Encoding: 8bit\r\n"
         "\r\n" +
         text + delimiter +
         "Content-Type: message/rfc822;\r\n"
         "    name=\"OrginalEmail.eml\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n"
         "Content-Disposition: attachment;\r\n"
         "    filename=\"OrginalEmail.eml\"\r\n"
         "\r\n" +
         attached + "--" + boundary + "--\r\n";
}

// The recipient's notice: the infected mail's header over the template's text and the header's lines.
TRef<IMail> RecipientNotice(IVarnoKestraneInstance* instance, IMail* mail, const std::string& userTemplate) {
  TRef<IMail> notice(instance->LoadMailFromMemory("\r\n", 2));
  if (!notice) throw Exception("The notification mail cannot be made.");
  TRef<IHeader> header(mail->GetHeader());
  TRef<IHeader>(notice->GetHeader())->Assign(header.Get());
  notice->SetContentType("text/plain");
  // In front of the field's own text: its encoded words keep their character sets.
  PutSubjectNote(notice.Get(), NotePrefix);
  notice->SetText(WithReason(instance, ReadFileToString(userTemplate)) + HeaderLines(header.Get()));
  return notice;
}

// The recipient list that holds the administrator, if any: whole addresses, letter case ignored.
const char* ListWithAdmin(IMail* mail, const std::string& adminAddress) {
  const struct {
    IStringList* (IMail::*Get)();
    const char* Name;
  } lists[] = {{&IMail::GetToList, "TO:"}, {&IMail::GetCcList, "CC:"}, {&IMail::GetBccList, "BCC:"}};
  for (const auto& list : lists) {
    TRef<IStringList> entries((mail->*list.Get)());
    for (int32_t i = 0; entries && i < entries->GetCount(); ++i) {
      const std::string entry = entries->GetStrings(i);
      std::string address = mail->ExtractEmailAddress(entry);
      if (address.empty()) address = ksrtl::Trim(entry);
      if (ksrtl::AnsiSameText(address, adminAddress)) return list.Name;
    }
  }
  return nullptr;
}

}  // namespace

std::string FindMailAdminDir(IVarnoKestraneInstance* Instance) {
  TRef<IConfig> config(Instance->GetConfig());
  const std::string admin = config->GetAdminAddress();
  if (admin.empty() || !ksrtl::IsPlainFileName(admin)) return std::string();
  TRef<IArguments> arguments(Instance->GetArguments());
  const std::string folder = ksrtl::ExtractFileDir(arguments->GetFilename());
  for (const ksrtl::TFolderEntry& entry : ksrtl::ListFolder(folder.empty() ? "." : folder)) {
    std::string mailbox = ksrtl::JoinPath(folder, entry.Name);
    if (ksrtl::DirectoryExists(mailbox) && ksrtl::FileExists(ksrtl::JoinPath(mailbox, admin))) return mailbox;
  }
  return std::string();
}

bool AddMailFileToMailDb(IVarnoKestraneInstance*, const std::string& FileName, const std::string&) {
  return ksrtl::FileExists(FileName);
}

TPluginInformOnVirus::TPluginInformOnVirus() : TPlugin("InformOnVirus", 1, 0) {}

bool TPluginInformOnVirus::DoExecute(IVarnoKestraneInstance* Instance) {
  try {
    if (IsNested(Instance)) return true;
    TRef<IConfig> config(Instance->GetConfig());
    if (config->GetAdminAddress().empty()) return true;
    const std::string mailbox = FindMailAdminDir(Instance);
    if (mailbox.empty()) return true;
    TRef<IArguments> arguments(Instance->GetArguments());
    const std::string folder = ksrtl::ExtractFileDir(arguments->GetFilename());
    const ksrtl::TFileSeries series = MailboxSeries(mailbox);
    for (const ksrtl::TFolderEntry& entry : ksrtl::ListFolder(folder.empty() ? "." : folder)) {
      if (entry.Kind == ksrtl::TEntryKind::Directory || !MatchText(entry.Name, "*.vir")) continue;
      const ksrtl::TSeriesResult moved = ksrtl::MoveIntoSeries(ksrtl::JoinPath(folder, entry.Name), series);
      switch (moved.Outcome) {
        case ksrtl::TSeriesOutcome::Published:
          Instance->LogDebug(
              this, "Moved .vir file to the admin's mail account. (" + ksrtl::ExtractFileName(moved.FileName) + ")");
          break;
        case ksrtl::TSeriesOutcome::NotRegular:
          Instance->LogWarn(this, "\"" + entry.Name + "\" is not a regular file and stays where it is.");
          break;
        case ksrtl::TSeriesOutcome::SeriesFull:
          return true;
        case ksrtl::TSeriesOutcome::Failed:
          Instance->LogError(this,
                             "Could not move \"" + entry.Name + "\" to the admin's mail account: " + moved.Reason);
          break;
      }
    }
  } catch (...) {
    // This duty never stands in a check's way.
  }
  return true;
}

void TPluginInformOnVirus::Done(IVarnoKestraneInstance* Instance, bool Result) {
  TRef<IConfig> config(Instance->GetConfig());
  if (Result || IsNested(Instance) || Instance->GetMailType() != mtInMail || !config->GetInformOnVirus()) return;
  const std::string engineFolder = Instance->GetVarnoKestranePath();
  const std::string userTemplate = ksrtl::JoinPath(engineFolder, "KSVirusMail.txt");
  if (!ksrtl::FileExists(userTemplate)) {
    Instance->LogDebug(this, "KSVirusMail.txt does not exist.");
    return;
  }
  const std::string adminTemplate = ksrtl::JoinPath(engineFolder, "KSVirusAdminMail.txt");
  TRef<IMail> mail(Instance->GetMail());
  if (mail->GetSubject().find("VIRUS: ") != std::string::npos) return;
  const std::string admin = config->GetAdminAddress();
  const std::string mailbox = FindMailAdminDir(Instance);
  if (mailbox.empty()) {
    Instance->LogWarn(this, "Admin Address \"" + admin + "\" does not exist. No user inform mail generated.");
    return;
  }
  if (const char* list = ListWithAdmin(mail.Get(), admin)) {
    Instance->LogWarn(
        this, "Admin Address \"" + admin + "\" is in the \"" + list + "\" list. No user inform mail generated.");
    return;
  }

  TRef<IMail> notice = RecipientNotice(Instance, mail.Get(), userTemplate);
  ksrtl::TSeriesFile adminMail(MailboxSeries(mailbox));
  adminMail.Write(AdminMail(Instance, this, mail.Get(), admin, adminTemplate));
  const ksrtl::TSeriesResult published = adminMail.Publish();
  if (published.Outcome == ksrtl::TSeriesOutcome::SeriesFull) {
    Instance->LogError(this, "Too many mails in mail folder. No user inform mail generated.");
  } else if (published.Outcome != ksrtl::TSeriesOutcome::Published) {
    throw EFCreateError("Cannot write the notification into \"" + mailbox + "\": " + published.Reason);
  } else if (!AddMailFileToMailDb(Instance, published.FileName, std::string())) {
    ksrtl::DeleteFile(published.FileName);
    Instance->LogError(this, "Could not add mail to SQLite database. No user inform mail generated.");
  } else {
    const std::string fileName = mail->GetMailFileName();
    mail->Assign(notice.Get());
    mail->SaveToFile(fileName);
    Instance->LogDebug(this, "File replaced: " + fileName);
    Instance->SetGlobalData("IgnoreResult", "1");
  }
  Instance->LogOK(this, "passed");
}
