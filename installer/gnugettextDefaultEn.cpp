/*
 * Sets LANG to en_GB unless LANG is set or the first non-empty of LC_ALL and LC_MESSAGES begins
 * with "de"; LC_ALL=fr_FR with LC_MESSAGES=de_DE still gives en_GB.
 */
#include "gnugettextDefaultEn.h"

#include <initializer_list>
#include <string>

#include "KSEnvironment.h"

void SetDefaultLanguage() {
  if (!ksrtl::EnvironmentText("LANG").empty()) return;
  std::string user;
  for (const char* name : {"LC_ALL", "LC_MESSAGES"})
    if (user = ksrtl::EnvironmentText(name); !user.empty()) break;
  if (user.compare(0, 2, "de") == 0) return;
  ksrtl::SetEnvironmentVariable("LANG", "en_GB");
}
