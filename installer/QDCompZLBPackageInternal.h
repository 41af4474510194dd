// Texts and helpers that the package component's sources share; not for its users.
#pragma once

#include <string>

namespace zlppackage {

inline const char* const SLocked = "Funktion ist gesperrt";
inline const char* const SFileDamaged = "Datei %s ist im Package defekt";
inline const char* const SOutsideTarget = "Datei %s w\374rde au\337erhalb des Zielordners geschrieben";
inline const char* const SBadName = "Datei %s hat keinen g\374ltigen Namen";

// The text with its first "%s" replaced by arg.
std::string FormatText(const char* format, const std::string& arg);

}  // namespace zlppackage
