// The installer's language rule at program start: a user whose language is not German gets English
// texts, and so do the programs the installer starts (they inherit LANG).
#pragma once

// Sets LANG to "en_GB" when LANG is unset and LC_ALL, else LC_MESSAGES, does not name German ("de...").
// Runs before Qt and the translation start.
void SetDefaultLanguage();
