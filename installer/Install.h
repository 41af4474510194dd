// The program Install: its start and the environment of the real program.
#pragma once

#include "InstallProcedure.h"

// The real program's environment: its own program file, the registry stand-in, the system folder, the
// process's host library binding, the embedded library, and the shell's "open".
TInstallEnvironment DefaultInstallEnvironment();

// The installer's language, once the application exists: gettext started, the text domain bound to the
// embedded English catalogue, the error boxes and Qt's own dialogs (the folder picker's buttons) in the
// language the window's texts show in.
void StartInstallTranslation();
