// Texts and helpers that the package component's sources share; not for its users.
#pragma once

#include <string>

namespace zlppackage {

inline const char* const SLocked = "Funktion ist gesperrt";
inline const char* const SFileDamaged = "Datei %s ist im Package defekt";

// The text with its first "%s" replaced by arg.
std::string FormatText(const char* format, const std::string& arg);

}  // namespace zlppackage
