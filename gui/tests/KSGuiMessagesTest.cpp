// The messages of the layers below as the administrator reads them, with the GUI layer's own English
// catalogue (gui/po/en.po, built as <KS_GUI_TEST_LOCALE>/en/LC_MESSAGES/KSGuiMessages.mo).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "KSException.h"
#include "KSFiles.h"
#include "KSGuiText.h"
#include "KSGuiTranslate.h"
#include "KSProcess.h"
#include "KSRegistry.h"
#include "KSStreams.h"
#include "KSTestSupport.h"

namespace {

// The name of the .mo file built into KS_GUI_TEST_LOCALE.
const std::string Domain = "KSGuiMessages";

ksgui::TTranslate Catalogue(bool english) {
  // The test main unsets every locale variable. Without LANGUAGE, no catalogue is found and the
  // (German) identifiers show; with "en", the English catalogue is used.
  if (english)
    setenv("LANGUAGE", "en", 1);
  else
    unsetenv("LANGUAGE");
  // StartTranslation runs after LANGUAGE is changed so that the locale and gettext see the new
  // value.
  ksgui::StartTranslation();
  ksgui::BindTextDomain(Domain, KS_GUI_TEST_LOCALE);
  // A raised message goes through MessageToQString (UTF-8 when valid, otherwise Windows-1252) and
  // then the catalogue, and comes back as UTF-8.
  return
      [](const std::string& msgid) { return ksgui::Translate(Domain, ksgui::MessageToQString(msgid)).toStdString(); };
}

// The message that the call raises.
template <class F>
std::string Raised(F call) {
  try {
    // Any exception other than Exception escapes and fails the test. "nothing raised" makes a call
    // that did not throw fail the comparison with readable output.
    call();
  } catch (const Exception& e) {
    return e.GetMessage();
  }
  return "nothing raised";
}

// The parameter chooses the catalogue: false shows the German identifiers, true the English
// catalogue.
class TMessagesTest : public ::testing::TestWithParam<bool> {};

// Each form of the run-time layer, raised by the run-time layer itself where a test can make it fail, with
// a reason the catalogue knows, one it does not, and the reasons that are the layer's own texts.
TEST_P(TMessagesTest, EveryFormReadsInTheWindowsLanguage) {
  const bool english = GetParam();
  const ksgui::TTranslate translate = Catalogue(english);
  // The scratch folder holds "file" with one byte. That makes a size limit of 0 fail, and makes
  // "file/x" a path through something that is not a folder.
  kstest::TScratchDir t;
  kstest::WriteFile(t / "file", "x");
  const std::string dir = t.Path();
  // Each case holds the raw message, as raised or built from the run-time layer's English form
  // plus SysErrorMessage, followed by the German and English texts expected for it.
  const struct {
    std::string raised, german, english;
  } cases[] = {
      {Raised([&] { ksrtl::ReadWholeFile(t / "missing"); }),
       "Die Datei \"" + t / "missing" + "\" kann nicht geöffnet werden: Die Datei oder der Ordner existiert nicht.",
       "The file \"" + t / "missing" + "\" cannot be opened: No such file or folder."},
      {Raised([&] { ksrtl::ReadWholeFile(dir); }),
       "Die Datei \"" + dir + "\" kann nicht geöffnet werden: An dieser Stelle steht ein Ordner.",
       "The file \"" + dir + "\" cannot be opened: A folder stands in that place."},
      {Raised([&] { ksrtl::ReadWholeFile(t / "file", 0); }),
       "Die Datei \"" + t / "file" + "\" kann nicht geöffnet werden: Sie ist größer als 0 Bytes.",
       "The file \"" + t / "file" + "\" cannot be opened: It is larger than 0 bytes."},
      {Raised([&] { ksrtl::WriteWholeFile(t / "file/x", "y"); }),
       "Die Datei \"" + t / "file/x" + "\" kann nicht erstellt werden: Ein Teil des Pfades ist kein Ordner.",
       "The file \"" + t / "file/x" + "\" cannot be created: A part of the path is not a folder."},
      {Raised([&] { ksrtl::TFileStream(t / "missing", ksrtl::fmOpenRead); }),
       "Die Datei \"" + t / "missing" + "\" kann nicht geöffnet werden: Die Datei oder der Ordner existiert nicht.",
       "The file \"" + t / "missing" + "\" cannot be opened: No such file or folder."},
      {Raised([&] { ksrtl::TRegistry(dir).OpenKeyReadOnly("\\SOFTWARE"); }),
       "Die Registry " + dir + " kann nicht gelesen werden: Die Datei \"" + dir +
           "\" kann nicht geöffnet werden: An dieser Stelle steht ein Ordner.",
       "The registry " + dir + " cannot be read: The file \"" + dir +
           "\" cannot be opened: A folder stands in that place."},
      {"Cannot read file \"/a\". " + ksrtl::SysErrorMessage(EIO),
       "Die Datei \"/a\" kann nicht gelesen werden: Ein- und Ausgabefehler.",
       "The file \"/a\" cannot be read: Input/output error."},
      {"Cannot write file \"/a\". " + ksrtl::SysErrorMessage(ENOSPC),
       "Die Datei \"/a\" kann nicht geschrieben werden: Auf dem Datenträger ist kein Platz mehr.",
       "The file \"/a\" cannot be written: No space left on the device."},
      {"Cannot replace file \"/a\". " + ksrtl::SysErrorMessage(EROFS),
       "Die Datei \"/a\" kann nicht ersetzt werden: Das Dateisystem ist schreibgeschützt.",
       "The file \"/a\" cannot be replaced: The file system is read-only."},
      {"Cannot create file \"/a\". " + ksrtl::SysErrorMessage(EFBIG),
       "Die Datei \"/a\" kann nicht erstellt werden: Die Datei ist zu groß.",
       "The file \"/a\" cannot be created: The file is too large."},
      {"Cannot create folder \"/a\". " + ksrtl::SysErrorMessage(EACCES),
       "Der Ordner \"/a\" kann nicht erstellt werden: Zugriff verweigert.",
       "The folder \"/a\" cannot be created: Permission denied."},
      {"Cannot open folder \"/a\". " + ksrtl::SysErrorMessage(ELOOP),
       "Der Ordner \"/a\" kann nicht geöffnet werden: Zu viele symbolische Verknüpfungen.",
       "The folder \"/a\" cannot be opened: Too many symbolic links."},
      {"Cannot open folder \"/a\" as a private folder. " + ksrtl::SysErrorMessage(EPERM),
       "Der Ordner \"/a\" kann nicht als privater Ordner geöffnet werden: Die Aktion ist nicht erlaubt.",
       "The folder \"/a\" cannot be opened as a private folder: Operation not permitted."},
      {"Cannot make the folder \"/a\" private. " + ksrtl::SysErrorMessage(EDQUOT),
       "Der Ordner \"/a\" kann nicht privat gemacht werden: Das Speicherkontingent ist erschöpft.",
       "The folder \"/a\" cannot be made private: The disk quota is exhausted."},
      {"Cannot set the times of \"/a\". " + ksrtl::SysErrorMessage(ENAMETOOLONG),
       "Die Zeiten von \"/a\" können nicht gesetzt werden: Der Name ist zu lang.",
       "The times of \"/a\" cannot be set: The name is too long."},
      {"Cannot set the attributes of \"/a\". " + ksrtl::SysErrorMessage(ETXTBSY),
       "Die Attribute von \"/a\" können nicht gesetzt werden: Die Datei wird gerade ausgeführt.",
       "The attributes of \"/a\" cannot be set: The file is being run."},
      {"Cannot lock \"/a\". " + ksrtl::SysErrorMessage(EBUSY),
       "\"/a\" kann nicht gesperrt werden: Das Gerät oder die Ressource ist belegt.",
       "\"/a\" cannot be locked: The device or resource is busy."},
      {"Cannot open the mutex \"/a\". " + ksrtl::SysErrorMessage(EMFILE),
       "Die Sperre \"/a\" kann nicht geöffnet werden: Zu viele offene Dateien.",
       "The lock \"/a\" cannot be opened: Too many open files."},
      {"Cannot open file \"/a\". The file is in use by another process.",
       "Die Datei \"/a\" kann nicht geöffnet werden: Die Datei wird von einem anderen Prozess benutzt.",
       "The file \"/a\" cannot be opened: The file is in use by another process."},
      {"Cannot open file \"/a\". It is not a regular file.",
       "Die Datei \"/a\" kann nicht geöffnet werden: Es ist keine gewöhnliche Datei.",
       "The file \"/a\" cannot be opened: It is not a regular file."},
      // A reason the catalogue does not know is the system's, after the sentence of the window's language.
      {"Cannot create file \"/a\". " + ksrtl::SysErrorMessage(EXDEV),
       "Die Datei \"/a\" kann nicht erstellt werden: " + ksrtl::SysErrorMessage(EXDEV) + ".",
       "The file \"/a\" cannot be created: " + ksrtl::SysErrorMessage(EXDEV) + "."},
      // A name holding the form's own text, or a "%s", is taken whole.
      {"Cannot create file \"/a\". b/%s\". " + ksrtl::SysErrorMessage(ENFILE),
       "Die Datei \"/a\". b/%s\" kann nicht erstellt werden: Zu viele offene Dateien im System.",
       "The file \"/a\". b/%s\" cannot be created: Too many open files in the system."},
      {"Stream read error (" + ksrtl::SysErrorMessage(ENOMEM) + ")",
       "Beim Lesen ist ein Fehler aufgetreten: Nicht genügend Speicher.", "Reading failed: Not enough memory."},
      {"Stream write error (" + ksrtl::SysErrorMessage(ENOENT) + ")",
       "Beim Schreiben ist ein Fehler aufgetreten: Die Datei oder der Ordner existiert nicht.",
       "Writing failed: No such file or folder."},
      {"Stream read error", "Beim Lesen ist ein Fehler aufgetreten.", "Reading failed."},
      {"Stream write error", "Beim Schreiben ist ein Fehler aufgetreten.", "Writing failed."},
      // Neither a form nor a format: a message identifier.
      {"Unbekannter Fehler", "Unbekannter Fehler", "Unknown error"},
      {"a text of nobody's", "a text of nobody's", "a text of nobody's"},
  };
  // Printing c.raised on failure names the case that did not match.
  for (const auto& c : cases)
    EXPECT_EQ(ksgui::TranslateMessage(c.raised, translate), english ? c.english : c.german) << c.raised;
}

// A component's texts, each with at most one "%s", translated as their formats; Windows-1252 included.
TEST_P(TMessagesTest, FormatsOfAComponent) {
  const bool english = GetParam();
  const ksgui::TTranslate translate = Catalogue(english);
  // The first format carries a Windows-1252 byte that shows as "ß" once read, as the expectation
  // below shows.
  const std::vector<std::string> formats = {"Datei %s ist zu gro\337", "Zu Ende"};
  const auto shown = [&](const std::string& text) { return ksgui::TranslateMessage(text, translate, formats); };
  // The test catalogue knows neither: the identifier shows, as UTF-8.
  EXPECT_EQ(shown("Datei a\\b ist zu gro\337"), "Datei a\\b ist zu groß");
  EXPECT_EQ(shown("Zu Ende"), "Zu Ende");
  // "Datei a" matches neither format and shows as it stands.
  EXPECT_EQ(shown("Datei a"), "Datei a");
}

// The suffixes German and English name the two runs.
INSTANTIATE_TEST_SUITE_P(Languages, TMessagesTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? std::string("English") : std::string("German"); });

TEST(KSGuiMessages, SystemReasonsAndFormatText) {
  const ksgui::TTranslate translate = Catalogue(true);
  // A reason the catalogue knows comes back without a final period; one it lacks, such as EXDEV,
  // is the system's own text.
  EXPECT_EQ(ksgui::SystemReason(EROFS, translate), "The file system is read-only");
  EXPECT_EQ(ksgui::SystemReason(EXDEV, translate), ksrtl::SysErrorMessage(EXDEV));
  // Arguments fill the "%s" placeholders in order, and a "%s" inside an argument is not expanded
  // again. A placeholder left without an argument stays as "%s".
  EXPECT_EQ(ksgui::FormatText("%s und %s, %s", {"a%s", "b"}), "a%s und b, %s");
}

}  // namespace
