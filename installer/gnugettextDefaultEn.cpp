#include "gnugettextDefaultEn.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

void SetDefaultLanguage() {
  if (const char* lang = std::getenv("LANG"); lang && *lang) return;
  const char* user = nullptr;
  for (const char* name : {"LC_ALL", "LC_MESSAGES"})
    if (const char* value = std::getenv(name); value && *value) {
      user = value;
      break;
    }
  if (user && std::strncmp(user, "de", 2) == 0) return;
  setenv("LANG", "en_GB", 1);
}
