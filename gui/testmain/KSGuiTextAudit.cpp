/*
 * Test helper that lists texts a person sees in a window that never passed through the translation
 * catalogue. It walks root and its descendants with the same type dispatch and the same "ksOrig"
 * property names as the walker in KSGuiTranslate.cpp. A shown text whose property is missing was
 * set outside any walk. A stored original whose lookup returns its own buffer is missing from the
 * domain's catalogue. TAudit writes one line for each finding into the caller's vector.
 */
#include "KSGuiTextAudit.h"

#include <libintl.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVariant>
#include <functional>

#include "KSGuiTranslate.h"

namespace ksguitest {

namespace {

// A web address is data: it names a place, in no language.
bool IsAddress(const QString& text) { return text.contains(QStringLiteral("://")) && !text.contains(QLatin1Char(' ')); }

// A text without a letter ("...", "2.5.2") or a web address needs no translation and is never
// reported.
bool HasLetter(const QString& text) {
  if (IsAddress(text)) return false;
  for (const QChar c : text)
    if (c.isLetter()) return true;
  return false;
}

class TAudit {
 public:
  // Both members are references: the domain and the result vector must outlive the audit, as the
  // locals in TextsOutsideCatalogue do.
  TAudit(const std::string& domain, std::vector<std::string>& found) : FDomain(domain), FFound(found) {}

  // One text as shown, and the property that keeps its original.
  void Text(const QObject* object, const char* what, const QString& shown, const char* key) {
    // The shown text decides whether to look at all. The stored original is what gets checked
    // against the catalogue.
    if (!HasLetter(shown)) return;
    const QVariant original = object->property(key);
    if (!original.isValid())
      Report(object, what, shown, "never translated");
    else
      Known(object, what, original.toString());
  }
  void List(const QObject* object, const char* what, const QStringList& shown, const char* key) {
    bool any = false;
    // A list is audited when any single text in it has a letter. It is reported once, joined as
    // "One, Two", when it has no originals at all.
    for (const QString& text : shown) any = any || HasLetter(text);
    if (!any) return;
    const QVariant originals = object->property(key);
    if (!originals.isValid()) {
      Report(object, what, shown.join(QStringLiteral(", ")), "never translated");
      return;
    }
    for (const QString& original : originals.toStringList()) Known(object, what, original);
  }

 private:
  void Known(const QObject* object, const char* what, const QString& original) {
    if (!HasLetter(original)) return;
    const QByteArray id = original.toUtf8();
    // dgettext returns the identifier's own buffer when the domain lacks it, so the test compares
    // addresses.
    if (dgettext(FDomain.c_str(), id.constData()) == id.constData())
      Report(object, what, original, "not in the catalogue");
  }
  void Report(const QObject* object, const char* what, const QString& text, const char* why) {
    FFound.push_back(object->objectName().toStdString() + " (" + object->metaObject()->className() + ") " + what +
                     " \"" + text.toStdString() + "\": " + why);
  }

  const std::string& FDomain;
  std::vector<std::string>& FFound;
};

QStringList Items(int count, const std::function<QString(int)>& get) {
  QStringList items;
  for (int i = 0; i < count; ++i) items.push_back(get(i));
  return items;
}

}  // namespace

std::vector<std::string> TextsOutsideCatalogue(const QObject* root, const std::string& domain) {
  std::vector<std::string> found;
  TAudit audit(domain, found);
  // root goes first, then every descendant found recursively.
  QList<const QObject*> objects{root};
  for (const QObject* child : root->findChildren<const QObject*>()) objects.push_back(child);
  for (const QObject* object : objects) {
    // Data, or the texts of an action, which is audited itself.
    if (object->property(ksgui::NoTranslateProperty).toBool() ||
        object->property(ksgui::MirrorsActionProperty).toBool())
      continue;
    if (const auto* w = qobject_cast<const QWidget*>(object)) {
      // Only a window shows its title, so other widgets' titles are not audited even though the
      // walker stores them.
      if (w->isWindow()) audit.Text(w, "title", w->windowTitle(), "ksOrigWindowTitle");
      audit.Text(w, "hint", w->toolTip(), "ksOrigToolTip");
      audit.Text(w, "status", w->statusTip(), "ksOrigStatusTip");
      audit.Text(w, "what's this", w->whatsThis(), "ksOrigWhatsThis");
    }
    if (const auto* b = qobject_cast<const QAbstractButton*>(object)) {
      audit.Text(b, "text", b->text(), "ksOrigText");
    } else if (const auto* l = qobject_cast<const QLabel*>(object)) {
      audit.Text(l, "text", l->text(), "ksOrigText");
    } else if (const auto* g = qobject_cast<const QGroupBox*>(object)) {
      audit.Text(g, "title", g->title(), "ksOrigTitle");
    } else if (const auto* e = qobject_cast<const QLineEdit*>(object)) {
      audit.Text(e, "placeholder", e->placeholderText(), "ksOrigPlaceholder");
    } else if (const auto* c = qobject_cast<const QComboBox*>(object)) {
      audit.List(c, "items", Items(c->count(), [c](int i) { return c->itemText(i); }), "ksOrigItems");
    } else if (const auto* tw = qobject_cast<const QTabWidget*>(object)) {
      audit.List(tw, "tabs", Items(tw->count(), [tw](int i) { return tw->tabText(i); }), "ksOrigTabs");
      audit.List(tw, "tab hints", Items(tw->count(), [tw](int i) { return tw->tabToolTip(i); }), "ksOrigTabHints");
    } else if (const auto* tb = qobject_cast<const QTabBar*>(object)) {
      // A tab widget's own bar was already audited through the QTabWidget branch.
      if (!qobject_cast<const QTabWidget*>(tb->parent()))
        audit.List(tb, "tabs", Items(tb->count(), [tb](int i) { return tb->tabText(i); }), "ksOrigTabs");
    } else if (const auto* tree = qobject_cast<const QTreeWidget*>(object)) {
      const QTreeWidgetItem* header = tree->headerItem();
      audit.List(tree, "header", Items(header->columnCount(), [header](int i) { return header->text(i); }),
                 "ksOrigHeader");
    } else if (const auto* a = qobject_cast<const QAction*>(object)) {
      audit.Text(a, "text", a->text(), "ksOrigText");
      // QAction answers its text when it has no hint of its own.
      if (a->toolTip() != QString(a->text()).remove(QLatin1Char('&')))
        audit.Text(a, "hint", a->toolTip(), "ksOrigToolTip");
    }
  }
  return found;
}

}  // namespace ksguitest
