// Files the installer carries inside its own program: the stand-in for the host server's configuration
// library (written into a host's "DLL" folder that lacks one) and its English catalogue.
#pragma once

#include <string>
#include <string_view>

std::string_view EmbeddedHostLibrary();
std::string_view EmbeddedCatalogue();

// Writes the catalogue into this user's private temporary folder and binds the installer's text domain
// to it, so that a lone installer file speaks English too; false when that cannot be done (German stays).
bool BindEmbeddedCatalogue(const std::string& domain);
