// The terminal a program may have been started from: the engine is a library inside a host's process,
// so it writes to standard error only when a person is watching it there.
#pragma once

#include "KSException.h"

namespace ksrtl {

// Standard error is a terminal.
KS_EXPORT bool StdErrIsTerminal() noexcept;
// The terminal's bell on standard error; nothing when standard error is no terminal.
KS_EXPORT void Beep() noexcept;

}  // namespace ksrtl
