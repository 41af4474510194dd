// XML files that a browser runs script in when the saved file is opened: an XML file (by its name or its
// type) whose content declares the XHTML or the SVG namespace, prefixed or not, which a browser renders
// as such a document. An XML file without them (an e-invoice) is data a browser only shows as a tree.
// Reads a text once for each way it may be encoded (as it stands, with NUL bytes dropped, converted from
// a declared charset that does not keep ASCII), each as long as the input; never raises for damage.
#pragma once

#include <string_view>

#include "MailRead.h"

// A name ending in .xml, .xsl or .xslt, folders aside, any letter case.
bool IsXmlFileName(std::string_view Name) noexcept;
// text/xml or application/xml in some Content-Type field.
bool IsXmlFileType(const TMailPart& Part);
// The text, with character references decoded, holds the XHTML or SVG namespace name (in a namespace
// declaration, an attribute default or an entity), or builds markup a check by names cannot see: an
// entity or attribute-list declaration (which may spell that namespace out of pieces), or a style sheet
// instruction that names a transformation inside the file or in a data: or script URL.
bool IsScriptableXml(std::string_view Bytes);
