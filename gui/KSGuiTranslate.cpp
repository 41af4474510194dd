/*
 * Sets up gettext for the process and translates the texts of Qt objects through it.
 * StartTranslation settles the locale, BindTextDomain points a domain at its catalogues, and
 * LoadQtTranslations reads the domain's catalogue header through CatalogueLanguage so that Qt's
 * own catalogue is loaded in the same language. TranslateObjectTree walks an object and all of its
 * descendants. The first time it meets a text, it stores the untranslated original in a dynamic
 * "ksOrig..." property. From then on it translates from that stored original, so a later walk
 * after a language change starts from the source text rather than from the previous translation.
 * Every lookup goes through Translate.
 */
#include "KSGuiTranslate.h"

#include <libintl.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTranslator>
#include <QTreeWidget>
#include <QVariant>
#include <algorithm>
#include <clocale>
#include <cstring>
#include <string_view>

#include "KSEnvironment.h"

namespace ksgui {

namespace {

// The locale name without its codeset ("en_GB.UTF-8@euro" gives "en_GB@euro"); empty for C and POSIX.
std::string LanguageOf(std::string_view name) {
  // Without a dot, head is the whole name, so any "@modifier" stays inside it: "de_DE@euro" comes
  // back unchanged. With "de_DE.UTF-8", dot is 5 and the result is "de_DE".
  const size_t dot = name.find('.');
  const std::string_view head = name.substr(0, dot);
  std::string_view modifier;
  if (dot != std::string_view::npos) {
    const size_t at = name.find('@', dot);
    if (at != std::string_view::npos) modifier = name.substr(at);
  }
  // The check only applies when there is no modifier, so "C.UTF-8" and "POSIX" give an empty
  // result, while "C.UTF-8@x" gives "C@x".
  if (modifier.empty() && (head == "C" || head == "POSIX")) return std::string();
  std::string language;
  language.reserve(head.size() + modifier.size());
  language.append(head).append(modifier);
  return language;
}

// One translatable text of an object: read it, write it.
template <class TGet, class TSet>
void TranslateText(QObject* object, const char* key, const std::string& domain, TGet get, TSet set) {
  // The property is invalid only on the first visit. After that, the stored original is what gets
  // translated, even if the program has since set a different text, so a later walk overwrites
  // such a text with the translation of the old original.
  QVariant original = object->property(key);
  if (!original.isValid()) {
    original = get();
    object->setProperty(key, original);
  }
  const QString text = original.toString();
  // An empty original is left alone, so the setter is never called for it.
  if (!text.isEmpty()) set(Translate(domain, text));
}

// A list of texts (items, tabs, columns) stored as one property.
template <class TCount, class TGet, class TSet>
void TranslateList(QObject* object, const char* key, const std::string& domain, TCount count, TGet get, TSet set) {
  QVariant stored = object->property(key);
  QStringList originals = stored.toStringList();
  const int n = count();
  // The stored list is kept only while the count is unchanged. Suppose a combo box had 3 items and
  // now has 4: all 4 current texts become the new originals, including the 3 that may already be
  // translated.
  if (!stored.isValid() || originals.size() != n) {
    originals.clear();
    for (int i = 0; i < n; ++i) originals.push_back(get(i));
    object->setProperty(key, originals);
  }
  for (int i = 0; i < n; ++i)
    if (!originals[i].isEmpty()) set(i, Translate(domain, originals[i]));
}

// Every widget gets its window title and its three hints translated. After that, at most one
// type-specific branch runs, because the casts are tried in order in an else-if chain.
void TranslateObject(QObject* object, const std::string& domain) {
  if (object->property(NoTranslateProperty).toBool()) return;
  // Its action's texts come with the action's translation.
  if (object->property(MirrorsActionProperty).toBool()) return;
  if (auto* w = qobject_cast<QWidget*>(object)) {
    TranslateText(
        w, "ksOrigWindowTitle", domain, [w] { return w->windowTitle(); },
        [w](const QString& t) { w->setWindowTitle(t); });
    TranslateText(
        w, "ksOrigToolTip", domain, [w] { return w->toolTip(); }, [w](const QString& t) { w->setToolTip(t); });
    TranslateText(
        w, "ksOrigStatusTip", domain, [w] { return w->statusTip(); }, [w](const QString& t) { w->setStatusTip(t); });
    TranslateText(
        w, "ksOrigWhatsThis", domain, [w] { return w->whatsThis(); }, [w](const QString& t) { w->setWhatsThis(t); });
  }
  if (auto* b = qobject_cast<QAbstractButton*>(object)) {
    TranslateText(
        b, "ksOrigText", domain, [b] { return b->text(); }, [b](const QString& t) { b->setText(t); });
  } else if (auto* l = qobject_cast<QLabel*>(object)) {
    TranslateText(
        l, "ksOrigText", domain, [l] { return l->text(); }, [l](const QString& t) { l->setText(t); });
  } else if (auto* g = qobject_cast<QGroupBox*>(object)) {
    TranslateText(
        g, "ksOrigTitle", domain, [g] { return g->title(); }, [g](const QString& t) { g->setTitle(t); });
  } else if (auto* e = qobject_cast<QLineEdit*>(object)) {
    TranslateText(
        e, "ksOrigPlaceholder", domain, [e] { return e->placeholderText(); },
        [e](const QString& t) { e->setPlaceholderText(t); });
  } else if (auto* c = qobject_cast<QComboBox*>(object)) {
    TranslateList(
        c, "ksOrigItems", domain, [c] { return c->count(); }, [c](int i) { return c->itemText(i); },
        [c](int i, const QString& t) { c->setItemText(i, t); });
  } else if (auto* tw = qobject_cast<QTabWidget*>(object)) {
    TranslateList(
        tw, "ksOrigTabs", domain, [tw] { return tw->count(); }, [tw](int i) { return tw->tabText(i); },
        [tw](int i, const QString& t) { tw->setTabText(i, t); });
    TranslateList(
        tw, "ksOrigTabHints", domain, [tw] { return tw->count(); }, [tw](int i) { return tw->tabToolTip(i); },
        [tw](int i, const QString& t) { tw->setTabToolTip(i, t); });
  } else if (auto* tb = qobject_cast<QTabBar*>(object)) {
    // A tab widget's own bar is translated through its tab widget.
    if (!qobject_cast<QTabWidget*>(tb->parent())) {
      TranslateList(
          tb, "ksOrigTabs", domain, [tb] { return tb->count(); }, [tb](int i) { return tb->tabText(i); },
          [tb](int i, const QString& t) { tb->setTabText(i, t); });
      TranslateList(
          tb, "ksOrigTabHints", domain, [tb] { return tb->count(); }, [tb](int i) { return tb->tabToolTip(i); },
          [tb](int i, const QString& t) { tb->setTabToolTip(i, t); });
    }
  } else if (auto* tree = qobject_cast<QTreeWidget*>(object)) {
    // The header item's column count decides how many originals the list holds.
    QTreeWidgetItem* header = tree->headerItem();
    TranslateList(
        tree, "ksOrigHeader", domain, [header] { return header->columnCount(); },
        [header](int i) { return header->text(i); }, [header](int i, const QString& t) { header->setText(i, t); });
  } else if (auto* a = qobject_cast<QAction*>(object)) {
    TranslateText(
        a, "ksOrigText", domain, [a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
    // QAction answers its text when it has no hint of its own; only a hint of its own is translated.
    TranslateText(
        a, "ksOrigToolTip", domain,
        [a] { return a->toolTip() == QString(a->text()).remove(QLatin1Char('&')) ? QString() : a->toolTip(); },
        [a](const QString& t) { a->setToolTip(t); });
  }
}

}  // namespace

void StartTranslation() {
  // setlocale returns null when the environment names a locale the system does not have; found is
  // then false.
  const bool found = std::setlocale(LC_ALL, "") != nullptr;
  const char* messages = std::setlocale(LC_MESSAGES, nullptr);
  // A usable locale whose messages category is not "C" needs nothing more.
  if (found && messages && std::strcmp(messages, "C") != 0) return;
  std::setlocale(LC_ALL, "C.UTF-8");
  // When found is true, the environment asked for C, POSIX or nothing. In that case, and whenever
  // LANGUAGE is already set, no language is guessed.
  if (found || !ksrtl::EnvironmentText("LANGUAGE").empty()) return;
  // Only the first non-empty variable counts, and the loop returns after it even when it names C.
  // For example, a missing "de_DE.UTF-8" in LANG sets LANGUAGE to "de_DE".
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = ksrtl::EnvironmentText(name);
    if (value.empty()) continue;
    const std::string language = LanguageOf(value);
    if (!language.empty()) ksrtl::SetEnvironmentVariable("LANGUAGE", language);
    return;
  }
}

void BindTextDomain(const std::string& domain, const std::string& localeDir) {
  bindtextdomain(domain.c_str(), localeDir.c_str());
  // Catalogue texts are asked for in UTF-8 whatever the locale's codeset, which is what
  // Translate's fromUtf8 expects.
  bind_textdomain_codeset(domain.c_str(), "UTF-8");
}

std::string CatalogueLanguage(const std::string& domain) {
  // The empty identifier answers the header of the catalogue in use, and itself when there is none.
  const char* const none = "";
  const char* header = domain.empty() ? gettext(none) : dgettext(domain.c_str(), none);
  // gettext signals "no catalogue" by returning the very pointer it was given, so the check
  // compares addresses, not contents.
  if (!header || header == none) return std::string();
  const std::string_view text(header);
  const std::string_view field = "Language:";
  // The header is split at '\n'. After the last line, end is text.size() and at becomes size()+1,
  // which ends the loop. "Language:" must open the line exactly as written, and "Language: en\r"
  // yields "en".
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    if (line.substr(0, field.size()) == field) {
      std::string_view value = line.substr(field.size());
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\r'))
        value.remove_suffix(1);
      return std::string(value);
    }
    at = end + 1;
  }
  return std::string();
}

void LoadQtTranslations(const std::string& domain, const std::string& sourceLanguage) {
  std::string language = CatalogueLanguage(domain);
  if (language.empty()) language = sourceLanguage;
  if (language.empty() || !QCoreApplication::instance()) return;
  // The translator is parented to the application, so it lives as long as the application once
  // installed; a failed load deletes it straight away.
  auto* translator = new QTranslator(QCoreApplication::instance());
  // For the language "de" this loads "qtbase_de" from Qt's translations path.
  if (translator->load(QStringLiteral("qtbase_") + QString::fromStdString(language),
                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QCoreApplication::installTranslator(translator);
  else
    delete translator;
}

QString Translate(const std::string& domain, const QString& msgid) {
  // An empty identifier would answer the catalogue's header.
  if (msgid.isEmpty()) return msgid;
  const QByteArray id = msgid.toUtf8();
  const char* text = domain.empty() ? gettext(id.constData()) : dgettext(domain.c_str(), id.constData());
  // When a text is not in the catalogue, gettext returns the identifier's own buffer. The address
  // comparison detects this, and msgid is returned unchanged instead of going through a UTF-8
  // round trip.
  if (text == id.constData()) return msgid;
  return QString::fromUtf8(text);
}

void TranslateObjectTree(QObject* root, const std::string& domain) {
  if (!root) return;
  TranslateObject(root, domain);
  // findChildren searches recursively, so every descendant is visited after root. Objects created
  // after the call are only reached by calling again.
  for (QObject* child : root->findChildren<QObject*>()) TranslateObject(child, domain);
}

}  // namespace ksgui
