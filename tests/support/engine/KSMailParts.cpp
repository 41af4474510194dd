/*
 * Renders a mail's part tree as text by a pre-order walk that starts at the mail itself. DumpPart
 * writes one line per part. For a part without sub-parts it then adds a line for each file
 * InnerFiles finds in it, indented by that file's depth, and then recurses one space deeper.
 * Escaped and NameText make bytes and names printable, so that dumps compare as plain strings.
 */
#include "KSMailParts.h"

#include <cstdio>

#include "MailReadFiles.h"

namespace kstest {

std::string Escaped(std::string_view bytes) {
  std::string out = "\"";
  for (const char c : bytes) {
    const auto u = static_cast<unsigned char>(c);
    // Quote and backslash get a backslash, and other bytes below 0x20 or from 0x7F up become \xNN
    // in capitals; the bytes a, LF and a quote give "a\x0A\"" inside the outer quotes.
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20 || u >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

// A name on the dump's line: control characters other than CR and LF (which a rewritten field turns into
// blanks, see the mail fuzz target) as \xNN, so that a NUL or a format character shows.
std::string NameText(std::string_view name) {
  std::string out;
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    // CR, LF and any byte from 0x80 up pass through unchanged; only the other control bytes and
    // 0x7F become \xNN.
    if ((u < 0x20 && c != '\r' && c != '\n') || u == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", u);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

// The part is matched by identity, not equality, and the attachment list is searched first, so a
// part in both lists shows as A.
char ListOf(const TMail& mail, const TMailPart& part) {
  for (int32_t i = 0; i < mail.GetAttachmentCount(); ++i)
    if (&mail.GetAttachments(i) == &part) return 'A';
  for (int32_t i = 0; i < mail.GetTextCount(); ++i)
    if (&mail.GetTexts(i) == &part) return 'T';
  return part.GetMultipartSection() ? 'M' : '-';
}

void DumpPart(const TMail& mail, TMailPart& part, int depth, std::string& out) {
  out += std::string(static_cast<std::size_t>(depth), ' ') + ListOf(mail, part) + " " + part.GetContentType();
  if (part.IsAttachedMail()) out += " mail";
  const std::string name = part.GetFileName();
  if (!name.empty()) out += " name=" + NameText(name);
  for (const std::string& other : part.GetFileNames())
    if (other != name) out += " +" + NameText(other);
  if (part.GetCount() == 0) {
    // A decode failure is caught and shown by its exception class, so one bad part does not stop
    // the dump.
    try {
      out += " " + Escaped(part.DecodedContent());
    } catch (const Exception& e) {
      out += std::string(" <") + e.ClassName() + ">";
    }
  }
  out += "\n";
  if (part.GetCount() == 0) {
    for (const TInnerFile& file : InnerFiles(part).Files) {
      // The part's own bytes above are shown whole; a file's beginning tells it apart.
      const std::string bytes = file.Data.size() <= 40 ? Escaped(file.Data)
                                                       : Escaped(std::string_view(file.Data).substr(0, 32)) + "+" +
                                                             std::to_string(file.Data.size());
      std::string others;
      for (const std::string& other : file.OtherNames) others += " +" + NameText(other);
      out += std::string(static_cast<std::size_t>(depth + file.Depth), ' ') + "> " + file.Kind +
             " name=" + NameText(file.Name) + others + " " + bytes + (file.Cut ? " cut" : "") + "\n";
    }
  }
  for (int32_t i = 0; i < part.GetCount(); ++i) DumpPart(mail, part.GetParts(i), depth + 1, out);
}

}  // namespace

std::string MailParts(TMail& mail) {
  std::string out;
  // The mail is passed both as the whole mail, for the list lookups, and as the root part at depth
  // 0.
  DumpPart(mail, mail, 0, out);
  return out;
}

}  // namespace kstest
