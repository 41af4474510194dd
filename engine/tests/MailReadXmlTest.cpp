// XML files a browser runs script in once saved and opened: XHTML or SVG by namespace, in any way the
// namespace can be written or built; an XML file of data (an e-invoice) is none.
#include <gtest/gtest.h>

#include <string>

#include "MailReadXml.h"

namespace {

// Builds UTF-16 little-endian bytes from ASCII text by following each character with a zero byte,
// with the two bytes FF FE in front when mark is set. For example, "<d" becomes '<', 0, 'd', 0,
// which is four bytes, or six with the mark.
std::string Utf16Le(const std::string& ascii, bool mark) {
  std::string out = mark ? "\xFF\xFE" : "";
  for (const char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Each case pairs a text with the answer IsScriptableXml must give. Scriptable texts reach the
// XHTML or SVG namespace in many ways: a prefix, apostrophes, character references, UTF-16, an
// ISO-2022-JP shift, entities, an attribute list default, or an XSL transform held in the file or
// in a data: URL. A style sheet named by a plain file name, a UBL invoice, MathML and an unclosed
// instruction must all stay unscriptable.
TEST(XmlFiles, ScriptableByNamespace) {
  // A prefixed XHTML script element that several cases embed inside plain data or inside UTF-16
  // text, so the namespace is never the document's default.
  const std::string script = "<x:script xmlns:x=\"http://www.w3.org/1999/xhtml\">run()</x:script>";
  const struct {
    const char* What;
    std::string Text;
    bool Scriptable;
  } cases[] = {
      {"XHTML by default namespace", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>", true},
      {"XHTML by a prefix inside data", "<?xml version=\"1.0\"?><data>" + script + "</data>", true},
      {"SVG, quoted with apostrophes", "<svg xmlns='http://www.w3.org/2000/svg' onload='run()'/>", true},
      {"the namespace in character references", "<svg xmlns=\"http&#x3A;//www.w3.org/2000/&#115;vg\"/>", true},
      {"UTF-16 with a byte order mark", Utf16Le("<d>" + script + "</d>", true), true},
      {"UTF-16 without one", Utf16Le("<d>" + script + "</d>", false), true},
      {"ISO-2022-JP shifting inside the namespace",
       "<?xml version=\"1.0\" encoding=\"ISO-2022-JP\"?><h:p xmlns:h=\"http://www.w3.org/1999/\x1B(Bxhtml\"/>", true},
      {"an entity may spell the namespace",
       "<!DOCTYPE d [<!ENTITY a \"http://www.w3.org/1999/\"><!ENTITY b \"xhtml\">]><d xmlns:h=\"&a;&b;\"/>", true},
      {"an attribute list may give it", "<!DOCTYPE d [<!ATTLIST h:s xmlns:h CDATA #FIXED \"x\">]><d/>", true},
      {"a transformation inside the file",
       "<?xml-stylesheet type=\"text/xsl\" href=\"#s\"?><d><xsl:stylesheet id=\"s\" version=\"1.0\" "
       "xmlns:xsl=\"http://www.w3.org/1999/XSL/Transform\"/></d>",
       true},
      {"a transformation in a data: URL", "<?xml-stylesheet type=\"text/xsl\" href=\" data:text/xml,x\"?><d/>", true},
      {"a style sheet beside the file", "<?xml-stylesheet type=\"text/xsl\" href=\"invoice.xsl\"?><Invoice/>", false},
      {"an e-invoice",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:"
       "Invoice-2\" xmlns:cbc=\"urn:oasis:names:specification:ubl:schema:xsd:CommonBasicComponents-2\"><cbc:Note>a "
       "&amp; b</cbc:Note></Invoice>",
       false},
      {"another namespace of the same site", "<m xmlns=\"http://www.w3.org/1998/Math/MathML\"/>", false},
      {"an unclosed style sheet instruction", "<?xml-stylesheet href=\"", false},
  };
  for (const auto& c : cases) {
    // Adds the case's description to any failure, since every case runs inside one loop.
    SCOPED_TRACE(c.What);
    EXPECT_EQ(IsScriptableXml(c.Text), c.Scriptable);
  }
  // The test expects .xml, .xsl and .xslt endings to count in any letter case, even after a
  // backslash path. It expects "a.xml.txt", a bare "xml" and ".xsd" to be refused.
  for (const char* name : {"a.xml", "dir\\A.XSL", "b.xslt"}) EXPECT_TRUE(IsXmlFileName(name)) << name;
  for (const char* name : {"a.xml.txt", "xml", "a.xsd"}) EXPECT_FALSE(IsXmlFileName(name)) << name;
}

}  // namespace
