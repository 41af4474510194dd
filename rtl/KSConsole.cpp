#include "KSConsole.h"

#include <unistd.h>

namespace ksrtl {

bool StdErrIsTerminal() noexcept { return isatty(STDERR_FILENO) == 1; }

void Beep() noexcept {
  if (StdErrIsTerminal()) (void)!write(STDERR_FILENO, "\a", 1);
}

}  // namespace ksrtl
