// Messages for the administrator in the window's language, without Qt, so that the installer's procedure
// composes its texts with them too. The programs' texts are their German message identifiers (UTF-8);
// what the layers below raise are the run-time layer's English messages of a few forms, each naming a
// file or folder and the system's reason, and the German texts of components (Windows-1252). Each reaches
// the administrator as a sentence of the catalogue, the system's reason in the catalogue's words where it
// has them and else as the system says it. The sentences are in gui/po, which each program's catalogue
// takes in. KSGui holds this unit; the installer's Qt-free library builds it in as well.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Marks a text for the catalogue (xgettext --keyword=N_); it is translated where it is shown.
#define N_(text) text

namespace ksgui {

// What an error without a message says.
inline constexpr const char* UnknownErrorText = N_("Unbekannter Fehler");

// A message identifier (UTF-8, or Windows-1252 where it is not valid UTF-8) to the text shown; the
// identifier itself where the catalogue has none.
using TTranslate = std::function<std::string(const std::string& msgid)>;

// Each "%s" in turn gets the next argument (never read again for one); a "%s" without one stays.
std::string FormatText(const std::string& format, const std::vector<std::string>& args);

// The system's reason for error (an errno value) in the catalogue's words where it has them, else the
// system's own text.
std::string SystemReason(int error, const TTranslate& translate);

// A message raised below the window, as the administrator reads it: a form of the run-time layer becomes
// its sentence of the catalogue; one of formats (a component's texts, each with at most one "%s") is
// translated as that format with its argument; anything else is translated as a message identifier.
std::string TranslateMessage(const std::string& message, const TTranslate& translate,
                             const std::vector<std::string>& formats = {});

}  // namespace ksgui
