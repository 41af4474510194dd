/*
 * Decides whether XML bytes could run script in a browser. IsScriptableXml hands each reading of
 * the bytes to Scriptable: first the raw text, then a copy with NULs dropped, then each conversion
 * from a declared charset. Scriptable decodes character references and looks for namespace marks,
 * entity or attribute-list declarations, or a style sheet instruction carrying its own
 * transformation.
 */
#include "MailReadXml.h"

#include <algorithm>
#include <string>
#include <vector>

#include "KSCharset.h"
#include "KSText.h"
#include "MailReadFiles.h"
#include "Utils.h"

namespace {

// The reference of a style sheet instruction that leaves the file's own folder for a document the
// instruction carries itself: a fragment of the file, a data: URL or a script URL.
bool CarriesTransformation(std::string_view text) {
  for (std::size_t at = text.find("<?xml-stylesheet"); at != std::string_view::npos;) {
    const std::size_t end = text.find("?>", at);
    // Runs to just before "?>", or to the text's end when the instruction is never closed.
    const std::string_view pi = text.substr(at, end == std::string_view::npos ? end : end - at);
    const std::size_t href = pi.find("href");
    // The quote found after href decides which quote closes the value: href='#t' gives the URL
    // "#t".
    const std::size_t open = href == std::string_view::npos ? href : pi.find_first_of("\"'", href);
    if (open != std::string_view::npos) {
      const std::size_t close = pi.find(pi[open], open + 1);
      const std::string url =
          ksrtl::Trim(pi.substr(open + 1, close == std::string_view::npos ? close : close - open - 1));
      if (url.starts_with('#') || ksrtl::StartsText("data:", url) || IsScriptUrl(url)) return true;
    }
    if (end == std::string_view::npos) break;
    // The next search starts at this instruction's "?>", so each one is read once.
    at = text.find("<?xml-stylesheet", end);
  }
  return false;
}

bool Scriptable(std::string_view text) {
  const std::string decoded = HtmlAttributeText(text);
  for (const std::string_view mark : {"www.w3.org/1999/xhtml", "www.w3.org/2000/svg", "<!ENTITY", "<!ATTLIST"})
    if (decoded.find(mark) != std::string::npos) return true;
  // A style sheet instruction counts only with the XSLT namespace or a transformation it carries
  // itself.
  if (decoded.find("<?xml-stylesheet") == std::string::npos) return false;
  return decoded.find("www.w3.org/1999/XSL/Transform") != std::string::npos || CarriesTransformation(decoded);
}

}  // namespace

bool IsXmlFileName(std::string_view Name) noexcept { return NameEndsIn(Name, {".xml", ".xsl", ".xslt"}); }

bool IsXmlFileType(const TMailPart& Part) { return Part.SomeContentTypeIs({"text/xml", "application/xml"}); }

bool IsScriptableXml(std::string_view Bytes) {
  if (Scriptable(Bytes)) return true;
  // UTF-16 and UTF-32 hold ASCII text as its bytes between NULs.
  if (Bytes.find('\0') != std::string_view::npos) {
    std::string dropped;
    dropped.reserve(Bytes.size());
    // UTF-16LE "<\0!\0" becomes "<!".
    std::copy_if(Bytes.begin(), Bytes.end(), std::back_inserter(dropped), [](char c) { return c != '\0'; });
    if (Scriptable(dropped)) return true;
  }
  for (const THtmlCharset& declared : DeclaredHtmlCharsets(Bytes)) {
    // A charset that keeps ASCII adds nothing, since the raw pass already saw its ASCII marks.
    if (declared.Source == THtmlCharsetSource::Meta || ksrtl::KeepsAscii(declared.Name)) continue;
    for (const ksrtl::TCharsetText& text : ksrtl::ToUtf8Readings(declared.Name, Bytes))
      if (text.Outcome != ksrtl::TCharsetOutcome::UnknownCharset && Scriptable(text.Text)) return true;
  }
  return false;
}
