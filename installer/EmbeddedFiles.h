// Files the installer carries inside its own program: the stand-in for the host server's configuration
// library (written into a host's "DLL" folder that lacks one) and its English catalogue.
#pragma once

#include <string>
#include <string_view>

std::string_view EmbeddedHostLibrary();
std::string_view EmbeddedCatalogue();

// Binds the installer's text domain to the catalogue, so that a lone installer file speaks English too:
// written into a folder of this run in the user's private temporary folder, read, and removed again at
// once. False when that cannot be done (German stays).
bool BindEmbeddedCatalogue(const std::string& domain);
