// Where VarnoKestrane.ini keeps the settings that the quick-start program reads before it loads the
// engine: both read them through these, so a program never waits or picks its engine by another rule
// than the check it hands over.
#pragma once

#include <cstdint>

#include "KSIniFile.h"
#include "KSStringList.h"
#include "KSText.h"

// The section of the plug-in library lines.
inline constexpr const char* PluginSection = "Plugins";
// Seconds a check waits for one outside program when the file names none.
inline constexpr int32_t DefaultMaxExecWaitTime = 20;

// MaxExecWaitTime of section "Common"; older files keep it in "Logging", read where "Common" has none.
inline int32_t ReadMaxExecWaitTime(const ksrtl::TMemIniFile& Ini) {
  const char* section = Ini.ValueExists("Common", "MaxExecWaitTime") ? "Common" : "Logging";
  return Ini.ReadInteger(section, "MaxExecWaitTime", DefaultMaxExecWaitTime);
}

// The plug-in library lines: every line of the section that is not blank, as it stands.
inline void ReadPluginLines(const ksrtl::TMemIniFile& Ini, ksrtl::TStringList& Lines) {
  Ini.ReadSectionValues(PluginSection, Lines);
  for (int32_t i = Lines.GetCount() - 1; i >= 0; --i)
    if (ksrtl::Trim(Lines.GetStrings(i)).empty()) Lines.Delete(i);
}
