#include "EmbeddedFiles.h"

#include <cstddef>

#include "KSFiles.h"
#include "KSGuiTranslate.h"

extern const unsigned char KSEmbeddedHostLibrary[];
extern const std::size_t KSEmbeddedHostLibrarySize;
extern const unsigned char KSEmbeddedCatalogue[];
extern const std::size_t KSEmbeddedCatalogueSize;

std::string_view EmbeddedHostLibrary() {
  return {reinterpret_cast<const char*>(KSEmbeddedHostLibrary), KSEmbeddedHostLibrarySize};
}

std::string_view EmbeddedCatalogue() {
  return {reinterpret_cast<const char*>(KSEmbeddedCatalogue), KSEmbeddedCatalogueSize};
}

bool BindEmbeddedCatalogue(const std::string& domain) {
  try {
    // One copy per user, replaced whole at each start, in a folder only this user can reach.
    const std::string locale = ksrtl::GetPrivateTempDir() + "Install/locale";
    const std::string folder = locale + "/en/LC_MESSAGES";
    if (!ksrtl::ForceDirectories(folder, 0700)) return false;
    ksrtl::WriteWholeFile(folder + "/" + domain + ".mo", EmbeddedCatalogue(), 0600);
    ksgui::BindTextDomain(domain, locale);
    return true;
  } catch (const Exception&) {
    return false;
  }
}
