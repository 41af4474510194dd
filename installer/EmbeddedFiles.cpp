#include "EmbeddedFiles.h"

#include <cstddef>
#include <initializer_list>

#include "KSFiles.h"
#include "KSGuiTranslate.h"
#include "KSProcess.h"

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
  std::string root;
  try {
    // A folder of this run's own, in a folder only this user can reach.
    root = ksrtl::GetPrivateTempDir() + "Install-" + std::to_string(ksrtl::CurrentProcessId());
  } catch (const Exception&) {
    return false;
  }
  const std::string locale = root + "/locale";
  const std::string folder = locale + "/en/LC_MESSAGES";
  const std::string file = folder + "/" + domain + ".mo";
  bool bound = false;
  if (ksrtl::ForceDirectories(folder, 0700) && ksrtl::TryWriteWholeFile(file, EmbeddedCatalogue(), 0600, false)) {
    ksgui::BindTextDomain(domain, locale);
    // gettext reads a catalogue when it is first asked and keeps it: asked now, its file can go at once,
    // so nothing of it outlives this run.
    ksgui::CatalogueLanguage(domain);
    bound = true;
  }
  ksrtl::DeleteFile(file);
  for (const std::string& dir : {folder, locale + "/en", locale, root}) ksrtl::RemoveEmptyDir(dir);
  return bound;
}
