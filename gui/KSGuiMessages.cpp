/*
 * Turns the run-time layer's English messages, and a component's own formats, into catalogue
 * sentences. TranslateMessage tries each entry of Forms through Match, which cuts the message at
 * the literal text between placeholders. Match passes each %r piece through Reason and each %m
 * piece back through TranslateMessage, and FormatText puts the pieces into the translated Shown
 * form. A message of no form is tried against the caller's formats with FormatArgument, and
 * otherwise translated whole.
 */
#include "KSGuiMessages.h"

#include <cerrno>
#include <optional>

#include "KSProcess.h"

namespace ksgui {

namespace {

// How the run-time layer raises a message, and the sentence the administrator reads. In Raised, "%s" is
// a name, "%r" the system's reason (to the end, a final '.' aside) and "%m" a message of its own; each
// takes the next "%s" of Shown.
struct TForm {
  const char* Raised;
  const char* Shown;
};

// The longer of two forms that begin alike comes first.
const TForm Forms[] = {
    {"Cannot open folder \"%s\" as a private folder. %r",
     N_("Der Ordner \"%s\" kann nicht als privater Ordner geöffnet werden: %s.")},
    {"Cannot make the folder \"%s\" private. %r", N_("Der Ordner \"%s\" kann nicht privat gemacht werden: %s.")},
    {"Cannot open folder \"%s\". %r", N_("Der Ordner \"%s\" kann nicht geöffnet werden: %s.")},
    {"Cannot create folder \"%s\". %r", N_("Der Ordner \"%s\" kann nicht erstellt werden: %s.")},
    {"Cannot open file \"%s\". %r", N_("Die Datei \"%s\" kann nicht geöffnet werden: %s.")},
    {"Cannot read file \"%s\". %r", N_("Die Datei \"%s\" kann nicht gelesen werden: %s.")},
    {"Cannot create file \"%s\". %r", N_("Die Datei \"%s\" kann nicht erstellt werden: %s.")},
    {"Cannot write file \"%s\". %r", N_("Die Datei \"%s\" kann nicht geschrieben werden: %s.")},
    {"Cannot replace file \"%s\". %r", N_("Die Datei \"%s\" kann nicht ersetzt werden: %s.")},
    {"Cannot set the times of \"%s\". %r", N_("Die Zeiten von \"%s\" können nicht gesetzt werden: %s.")},
    {"Cannot set the attributes of \"%s\". %r", N_("Die Attribute von \"%s\" können nicht gesetzt werden: %s.")},
    {"Cannot lock \"%s\". %r", N_("\"%s\" kann nicht gesperrt werden: %s.")},
    {"Cannot open the mutex \"%s\". %r", N_("Die Sperre \"%s\" kann nicht geöffnet werden: %s.")},
    {"Stream read error (%r)", N_("Beim Lesen ist ein Fehler aufgetreten: %s.")},
    {"Stream write error (%r)", N_("Beim Schreiben ist ein Fehler aufgetreten: %s.")},
    {"Stream read error", N_("Beim Lesen ist ein Fehler aufgetreten.")},
    {"Stream write error", N_("Beim Schreiben ist ein Fehler aufgetreten.")},
    {"Registry %s cannot be read: %m", N_("Die Registry %s kann nicht gelesen werden: %s")},
};

// The system's reasons an administrator meets, by their number, or by the run-time layer's own text.
struct TReason {
  int Error;
  const char* Raised;
  const char* Shown;
};

// An entry with a Raised text is matched by that text only; one without is matched by Error, both
// in Reason and in SystemReason.
const TReason Reasons[] = {
    {ENOENT, nullptr, N_("Die Datei oder der Ordner existiert nicht")},
    {ENOTDIR, nullptr, N_("Ein Teil des Pfades ist kein Ordner")},
    {EISDIR, nullptr, N_("An dieser Stelle steht ein Ordner")},
    {EEXIST, nullptr, N_("An dieser Stelle steht bereits eine Datei")},
    {EACCES, nullptr, N_("Zugriff verweigert")},
    {EPERM, nullptr, N_("Die Aktion ist nicht erlaubt")},
    {EROFS, nullptr, N_("Das Dateisystem ist schreibgeschützt")},
    {ENOSPC, nullptr, N_("Auf dem Datenträger ist kein Platz mehr")},
    {EDQUOT, nullptr, N_("Das Speicherkontingent ist erschöpft")},
    {EFBIG, nullptr, N_("Die Datei ist zu groß")},
    {ENAMETOOLONG, nullptr, N_("Der Name ist zu lang")},
    {ELOOP, nullptr, N_("Zu viele symbolische Verknüpfungen")},
    {ETXTBSY, nullptr, N_("Die Datei wird gerade ausgeführt")},
    {EBUSY, nullptr, N_("Das Gerät oder die Ressource ist belegt")},
    {EMFILE, nullptr, N_("Zu viele offene Dateien")},
    {ENFILE, nullptr, N_("Zu viele offene Dateien im System")},
    {ENOMEM, nullptr, N_("Nicht genügend Speicher")},
    {EIO, nullptr, N_("Ein- und Ausgabefehler")},
    {0, "It is not a regular file", N_("Es ist keine gewöhnliche Datei")},
    {0, "The file is in use by another process", N_("Die Datei wird von einem anderen Prozess benutzt")},
};

// Unlike the others, this reason carries a number.
const char* const LargerRaised = "It is larger than %s bytes";
const char* const LargerShown = N_("Sie ist größer als %s Bytes");

// Also false when head is longer than text, since compare then has fewer characters to set against
// it.
bool StartsWith(const std::string& text, const std::string& head) { return text.compare(0, head.size(), head) == 0; }

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The argument of a one-"%s" format that text is made of.
std::optional<std::string> FormatArgument(const std::string& text, const std::string& format) {
  // Example: format "Datei %s fehlt" and text "Datei a.txt fehlt" give head "Datei ", tail "
  // fehlt" and the argument "a.txt".
  const std::size_t at = format.find("%s");
  // A format without "%s" matches only the identical text, with an empty argument that
  // TranslateMessage then ignores.
  if (at == std::string::npos) return text == format ? std::optional<std::string>(std::string()) : std::nullopt;
  const std::string head = format.substr(0, at);
  const std::string tail = format.substr(at + 2);
  // The size test keeps head and tail from overlapping: "ab" against "ab%sb" starts with "ab" and
  // ends with "b", yet is refused.
  if (text.size() < head.size() + tail.size() || !StartsWith(text, head) || !EndsWith(text, tail)) return std::nullopt;
  return text.substr(head.size(), text.size() - head.size() - tail.size());
}

std::string Reason(std::string raised, const TTranslate& translate) {
  // The trailing '.' is dropped before comparing, so the table's texts are matched without it.
  if (!raised.empty() && raised.back() == '.') raised.pop_back();
  // Numbered entries are compared with ksrtl::SysErrorMessage for their number, so they match only
  // when the raised reason is exactly that text.
  for (const TReason& reason : Reasons)
    if (reason.Raised ? raised == reason.Raised : raised == ksrtl::SysErrorMessage(reason.Error))
      return translate(reason.Shown);
  // Example: "It is larger than 4096 bytes" yields the argument "4096", which fills the translated
  // LargerShown.
  if (const auto number = FormatArgument(raised, LargerRaised)) return FormatText(translate(LargerShown), {*number});
  // A reason the table does not know stays in the system's own words, less its final '.'.
  return raised;
}

// The arguments of message raised in form; none when it is not of that form. A placeholder followed by
// more text ends where that text occurs last.
std::optional<std::vector<std::string>> Match(const std::string& message, const std::string& raised,
                                              const TTranslate& translate) {
  std::vector<std::string> args;
  std::size_t from = 0;  // in message
  std::size_t at = 0;    // in raised
  // The text before the first placeholder must equal the start of message; a form with no
  // placeholder matches only the identical message, with no arguments.
  const std::size_t first = raised.find('%');
  if (first == std::string::npos) return message == raised ? std::optional(args) : std::nullopt;
  if (message.compare(0, first, raised, 0, first) != 0) return std::nullopt;
  from = first;
  at = first;
  while (at < raised.size()) {
    // The letter after '%' decides how the piece is treated below; the literal runs from after it
    // to the next '%', or to the end of the form.
    const char kind = raised[at + 1];
    const std::size_t next = raised.find('%', at + 2);
    const std::string literal = raised.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
    std::size_t end;
    // The last placeholder takes everything up to the form's closing literal, which must end the
    // message.
    if (next == std::string::npos) {
      if (!EndsWith(message, literal) || message.size() < from + literal.size()) return std::nullopt;
      end = message.size() - literal.size();
    } else {
      // Searching from the right keeps a name that contains the literal whole: form "Cannot lock
      // \"%s\". %r" on `Cannot lock "a". b". Busy.` finds `". ` after b, so the name is `a". b`
      // and the reason is "Busy.".
      end = message.rfind(literal);
      // end below from means the literal occurs only inside text already taken.
      if (end == std::string::npos || end < from) return std::nullopt;
    }
    const std::string arg = message.substr(from, end - from);
    args.push_back(kind == 'r' ? Reason(arg, translate) : kind == 'm' ? TranslateMessage(arg, translate) : arg);
    from = end + literal.size();
    if (next == std::string::npos) break;
    at = next;
  }
  return args;
}

}  // namespace

// Example: "%s in %s" with {"a"} gives "a in %s"; with {"a","b","c"} it gives "a in b", and "c" is
// dropped at the break.
std::string FormatText(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  std::size_t from = 0;
  for (const std::string& arg : args) {
    const std::size_t at = format.find("%s", from);
    if (at == std::string::npos) break;
    out.append(format, from, at - from).append(arg);
    from = at + 2;
  }
  return out.append(format, from, std::string::npos);
}

std::string SystemReason(int error, const TTranslate& translate) {
  // Only numbered entries count here; the text-keyed entries carry Error 0 and are passed over.
  for (const TReason& reason : Reasons)
    if (!reason.Raised && reason.Error == error) return translate(reason.Shown);
  return ksrtl::SysErrorMessage(error);
}

std::string TranslateMessage(const std::string& message, const TTranslate& translate,
                             const std::vector<std::string>& formats) {
  // The first form that Match accepts wins, so the array's order decides between forms that both
  // fit.
  for (const TForm& form : Forms) {
    const auto args = Match(message, form.Raised, translate);
    if (!args) continue;
    return FormatText(translate(form.Shown), *args);
  }
  // The caller's formats are tried, in order, only after no run-time form matched.
  for (const std::string& format : formats)
    if (const auto arg = FormatArgument(message, format))
      return format.find("%s") == std::string::npos ? translate(format) : FormatText(translate(format), {*arg});
  return translate(message);
}

}  // namespace ksgui
