// Texts cross the GUI boundary as Windows-1252: each byte is one character and back again, the five
// bytes the code page leaves unassigned included, so a value nobody edits returns as the same bytes.
#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace ksgui {

// Every byte gives one character; 0x81, 0x8D, 0x8F, 0x90 and 0x9D give U+0081 and so on.
QString AnsiToQString(std::string_view bytes);
// The reverse; a character the code page cannot hold becomes '?' (a surrogate pair one '?').
std::string QStringToAnsi(const QString& text);
// A message for the user: read as UTF-8 when it is valid UTF-8 (the program's own texts), else as
// Windows-1252 (names and values the message quotes).
QString MessageToQString(std::string_view bytes);

}  // namespace ksgui
