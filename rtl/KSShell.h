// The shell's "open" verb: a program is started directly and left running; a document or a web or mail
// address is handed to the desktop's opener (xdg-open). No shell reads the text at any point.
#pragma once

#include <string>

#include "KSException.h"
#include "KSProcess.h"

namespace ksrtl {

// Only http, https and mailto addresses are opened; any other "scheme:" text is refused. A path names an
// existing file: one with execute permission is started (argv {path}, the caller's folder and
// environment), any other one goes to xdg-open. The outcome of the start, NotStarted when refused.
KS_EXPORT TProcessResult ShellOpen(const std::string& target);

}  // namespace ksrtl
