// Any bytes as a mail: every part walked, its name and type asked, its content decoded, the mail saved;
// then the saved form read, walked and saved again. A mail saved unchanged shows the same parts when it is
// read again (lists, types, names and decoded bytes), and saving that gives the same bytes. A mail whose
// structural fields mail programs read in different ways is changed by its reading: its save keeps the
// fields read, and it shows then the parts that the saved form shows.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "KSMailParts.h"
#include "MailRead.h"

namespace {

void Walk(TMailPart& part, std::size_t& parts) {
  ++parts;
  part.GetFileName();
  part.GetContentType();
  part.IsAttachment();
  try {
    const std::size_t room = part.DecodedContent(nullptr);
    std::string buffer(room, '\0');
    if (part.DecodedContent(buffer.data()) > room) __builtin_trap();
  } catch (const EMailDecodeError&) {
  }
  for (int32_t i = 0; i < part.GetCount(); ++i) Walk(part.GetParts(i), parts);
}

// The parts as the tests print them. A field that the save writes from its values has its CR and LF as
// blanks, so that no line can be forged: in types and names they compare as blanks.
std::string Parts(TMail& mail) {
  std::string parts = kstest::MailParts(mail);
  std::replace_if(
      parts.begin(), parts.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
  return parts;
}

std::string Saved(TMail& mail) {
  ksrtl::TMemoryStream out;
  mail.SaveToStream(out);
  return out.GetBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMail mail;
  ksrtl::TMemoryStream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    mail.LoadFromStream(in);
  } catch (const EMailHeaderError&) {
    return 0;
  }
  std::size_t parts = 0;
  Walk(mail, parts);
  for (int32_t i = 0; i < mail.GetAttachmentCount(); ++i) mail.GetAttachments(i).GetFileName();
  const bool settles = mail.GetModified();
  std::string before = Parts(mail);
  const std::string once = Saved(mail);
  if (settles) before = Parts(mail);

  TMail again;
  ksrtl::TMemoryStream back(once);
  again.LoadFromStream(back);
  Walk(again, parts);
  // A save that kept bare CRs (the reading by LF stood) is read at CRs again, and where the save rewrote
  // the lines around them that reading may now differ: the rule holds from the second save on.
  if (TMail::HoldsBareCr(once)) {
    const std::string twice = Saved(again);
    TMail third;
    ksrtl::TMemoryStream more(twice);
    third.LoadFromStream(more);
    if (Parts(third) != Parts(again)) __builtin_trap();
    if (Saved(third) != twice) __builtin_trap();
    return 0;
  }
  if (Parts(again) != before) __builtin_trap();
  if (Saved(again) != once) __builtin_trap();
  return 0;
}
