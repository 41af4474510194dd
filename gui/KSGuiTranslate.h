// Translation through gettext catalogues: the program's own texts are the message identifiers, and a
// walker translates a window's texts after it is built, keeping each original so it can run again.
#pragma once

#include <QString>
#include <string>

#include "KSGuiMessages.h"

class QObject;

namespace ksgui {

// Prepares gettext: the locale from the environment. glibc translates nothing and ignores LANGUAGE in
// the plain C locale, so where the environment names none (or one the system does not have), the
// locale becomes "C.UTF-8"; for a missing one LANGUAGE (when unset) is taken from the first of LC_ALL,
// LC_MESSAGES and LANG without its codeset. Call it after the QApplication exists: its constructor
// sets the locale from the environment itself.
void StartTranslation();
// Binds domain to <localeDir>/<language>/LC_MESSAGES/<domain>.mo, delivered as UTF-8.
void BindTextDomain(const std::string& domain, const std::string& localeDir);
// The language of domain's catalogue in use, as its header names it ("en"); empty when no catalogue was
// found (the message identifiers show).
std::string CatalogueLanguage(const std::string& domain);
// Qt's own texts (the standard dialogs and buttons) in the language the program's texts show in: the
// language of domain's catalogue, or sourceLanguage, that of the message identifiers, when none was found.
// Qt's catalogues ("qtbase_<language>.qm") come from its translations folder; a missing one changes
// nothing. Call it after BindTextDomain.
void LoadQtTranslations(const std::string& domain, const std::string& sourceLanguage);
// The catalogue's text for a UTF-8 message identifier; an empty domain is the default domain.
QString Translate(const std::string& domain, const QString& msgid);

// Set to true on an object whose texts are data, never to be translated (the walker skips it).
inline constexpr const char* NoTranslateProperty = "ksNoTranslate";
// Set to true on a button that shows its action's text and hint (the walker translates the action).
inline constexpr const char* MirrorsActionProperty = "ksMirrorsAction";

// Translates the user-visible texts of root and every object below it: window titles, hints, status
// and "what's this" texts; texts of buttons, labels and actions; group titles; tab texts and hints;
// combo-box items; tree headers; placeholders. Edits' and memos' contents, object names and fonts are
// never touched. Each original is kept in a dynamic property, so calling it again retranslates.
void TranslateObjectTree(QObject* root, const std::string& domain);

}  // namespace ksgui
