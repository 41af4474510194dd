// Mails from text and back, for the tests of the mail object.
#pragma once

#include <memory>
#include <string>

#include "MailRead.h"

inline std::unique_ptr<TMail> MailFromText(const std::string& text) {
  auto mail = std::make_unique<TMail>();
  ksrtl::TMemoryStream stream(text);
  mail->LoadFromStream(stream);
  return mail;
}

inline std::string SavedMail(TMail& mail) {
  ksrtl::TMemoryStream out;
  mail.SaveToStream(out);
  return out.GetBytes();
}
