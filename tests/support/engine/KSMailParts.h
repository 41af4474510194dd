// A mail's parts as the filters see them, as text: the tests of the mail model compare it with what a
// mail program shows, and the mail fuzz target compares it before and after a save.
#pragma once

#include <string>
#include <string_view>

#include "MailRead.h"

namespace kstest {

// Bytes as a C-style quoted text (quotes and backslashes escaped, other bytes outside printable ASCII as
// \xNN).
std::string Escaped(std::string_view bytes);

// One line per part, pre-order, indented by depth: its list (A attachment, T text, M a multipart in
// neither, - none), its content type, "mail" when it holds an attached mail, its file name, every further
// name the filters judge ("+name"), and for a part without sub-parts its decoded bytes (or the decode
// error's class). Control characters in names but CR and LF show as \xNN. Below a part, one line per file
// inside it (a TNEF stream's, one encoded in a text): "> ", its kind, its name, its further names ("+name"), its bytes
// (the first 32 and the count when there are more than 40), and "cut" when it is not opened further.
std::string MailParts(TMail& mail);

}  // namespace kstest
