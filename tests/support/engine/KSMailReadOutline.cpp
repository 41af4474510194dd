/*
 * Builds a text outline of a mail file as TMail parses it. Each part prints its lowercased content
 * type and then its headers with decoded values. After that come its child parts, indented two
 * spaces per level, or, for a message/rfc822 part, the attached message parsed as a mail of its
 * own, or else the last line of its decoded body. Header values take one of three forms: parameter
 * fields, address lists, or plain text with whitespace collapsed.
 */
#include "KSMailReadOutline.h"

#include "KSStreams.h"
#include "KSText.h"
#include "MailRead.h"
#include "Utils.h"

namespace kstest {

namespace {

// Collapses each run of spaces, tabs, CR and LF into one space and drops leading and trailing
// blanks, so " a\r\n  b " becomes "a b".
std::string OneBlank(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    if (blank && (out.empty() || out.back() == ' ')) continue;
    out += blank ? ' ' : c;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

bool IsAddressField(const std::string& name) {
  for (const char* field : {"From", "To", "Cc", "Bcc", "Reply-To", "Sender"})
    if (ksrtl::SameText(name, field)) return true;
  return false;
}

// Entries with no address are dropped. The address, with its angle brackets if present, is cut
// from the entry so that the rest serves as the display name: "Ann <a@x>" stays "Ann <a@x>" and a
// bare "a@x" becomes "<a@x>".
std::string Addresses(const std::string& decoded) {
  ksrtl::TStringList entries;
  ExtractAddressList(decoded, entries);
  std::string text;
  for (int32_t i = 0; i < entries.GetCount(); ++i) {
    const std::string entry = entries.GetStrings(i);
    const std::string address = HeaderEmailToAddress(entry);
    if (address.empty()) continue;
    std::string display = entry;
    if (const size_t at = display.find("<" + address + ">"); at != std::string::npos)
      display.erase(at, address.size() + 2);
    else if (const size_t bare = display.find(address); bare != std::string::npos)
      display.erase(bare, address.size());
    display = OneBlank(DelQuotes(ksrtl::Trim(display)));
    text += (text.empty() ? "" : ", ") + (display.empty() ? "" : display + " ") + "<" + address + ">";
  }
  return text;
}

// CRLF, CR and LF all end a line, and one trailing line end is ignored, so "a\nb\n" gives "b"
// while "b\n\n" gives an empty string.
std::string LastLine(const std::string& data) {
  std::string last, line;
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] == '\r' || data[i] == '\n') {
      if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
      last = line;
      line.clear();
      if (i + 1 == data.size()) return last;
    } else {
      line += data[i];
    }
  }
  return line;
}

// The value, then each parameter as '; name="value"'.
std::string Parameters(const THeaderItem& item) {
  const ksrtl::TStringList& values = item.GetValues();
  // The first value is the field's main value; later entries without '=' are skipped.
  std::string text = values.GetCount() > 0 ? ksrtl::LowerCase(ksrtl::Trim(values.GetStrings(0))) : std::string();
  for (int32_t i = 1; i < values.GetCount(); ++i) {
    const std::string parameter = values.GetStrings(i);
    const size_t equals = parameter.find('=');
    if (equals == std::string::npos) continue;
    text += "; " + ksrtl::LowerCase(ksrtl::Trim(parameter.substr(0, equals))) + "=\"" +
            DelQuotes(ksrtl::Trim(parameter.substr(equals + 1))) + "\"";
  }
  return text;
}

void Outline(TMailPart& part, int depth, std::string& out) {
  const std::string pad(static_cast<size_t>(depth) * 2, ' ');
  const std::string type = ksrtl::LowerCase(part.GetContentType());
  out += pad + type + "\n";
  const THeader& header = part.GetHeader();
  for (int32_t i = 0; i < header.GetCount(); ++i) {
    const THeaderItem& item = header.GetItems(i);
    const std::string value = DecodeHeader(item.GetValuesAsText());
    const std::string shown = THeaderItem::IsParameterField(item.GetName()) ? Parameters(item)
                              : IsAddressField(item.GetName())              ? Addresses(value)
                                                                            : OneBlank(value);
    out += pad + "| " + item.GetName() + ": " + shown + "\n";
  }
  // Child parts take precedence, so a multipart message/rfc822 part is not parsed again.
  if (part.GetCount() > 0) {
    for (int32_t i = 0; i < part.GetCount(); ++i) Outline(part.GetParts(i), depth + 1, out);
  } else if (type == "message/rfc822") {
    TMail attached;
    ksrtl::TMemoryStream stream(part.DecodedContent());
    // The decoded body is loaded as a fresh mail and outlined one level deeper.
    attached.LoadFromStream(stream);
    Outline(attached, depth + 1, out);
  } else {
    out += pad + "= " + LastLine(part.DecodedContent()) + "\n";
  }
}

}  // namespace

std::string MailOutline(const std::filesystem::path& mail) {
  TMail loaded;
  loaded.LoadFromFile(mail.string());
  std::string out;
  Outline(loaded, 0, out);
  return out;
}

}  // namespace kstest
