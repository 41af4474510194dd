// Crafted mails, read as mail programs read them: each fixture shows the parts, names and decoded bytes a
// recipient's program shows, whether the mail is read whole or on first use, with CR LF or LF line ends,
// at the top or nested in another mail; and the mail saved unchanged reads back with the same parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "KSMailParts.h"
#include "KSTestSupport.h"
#include "MailRead.h"
#include "MailReadFiles.h"
#include "support/MailText.h"

namespace {

namespace fs = std::filesystem;
using kstest::MailParts;
using kstest::ReadFile;
using kstest::WriteFile;

const fs::path Crafted = fs::path(KS_TEST_DATA) / "mails" / "crafted";

struct TCrafted {
  const char* File;
  // The dump of the mail read at the top; nested in another mail it reads the same, one level deeper.
  const char* Parts;
};

const TCrafted Rows[] = {
    {"row01-outer-boundary-ends-inner.eml", R"#(M multipart/mixed
 M multipart/alternative
  T text/plain "hi"
 A application/octet-stream name=x.exe "MZ"
)#"},
    {"row02-boundary-rfc2231.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=x.exe "MZ"
)#"},
    {"row03-boundary-on-html.eml",
     R"#(T text/html "<p>a</p>\x0D\x0A--B\x0D\x0AContent-Type: text/plain\x0D\x0A\x0D\x0A<script>run()</script>\x0D\x0A--B--"
)#"},
    {"row04-boundary-letter-case.eml", R"#(M multipart/mixed
 T text/html "<p>a</p>\x0D\x0A--b\x0D\x0AContent-Type: text/plain\x0D\x0A\x0D\x0A<script>run()</script>"
)#"},
    {"row05a-line-no-field-ends-header.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/html "<iframe src=\"http://x/\">\x0D\x0A<script>run()</script>\x0D\x0A\x0D\x0A<p>b</p>"
)#"},
    // An mbox envelope may also begin a part's header.
    {"row05b-mbox-envelope.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=x.exe "MZ"
)#"},
    {"row06-name-on-a-text.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/plain name=run.js "WScript.Echo(1)"
)#"},
    {"row07-two-names.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=document.pdf +document.exe "MZ"
)#"},
    // Decoded word by word, and as some readers decode the joined text of the two words.
    {"row08-adjacent-words.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=update.exe +update.e\x00xe +update.e "MZ"
)#"},
    {"row09-unpadded-base64.eml", R"#(M multipart/mixed
 T text/plain "ABCD"
 A application/octet-stream name=x.bin "MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xFF\xFF\x00\x00\xB8"
)#"},
    {"row10-uuencode.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A text/html name=page.htm "<p>a</p><script>run()</script>"
  > uuencode name=page.htm "<p>a</p><script>run()</script>"
)#"},
    {"row11-qp-final-soft-break.eml", R"#(T text/plain "abc"
)#"},
    {"row12-type-with-blank.eml", R"#(T text/html "<p>a</p><script>run()</script>"
)#"},
    {"row13-multipart-without-boundary.eml", R"#(T text/plain "<p>hello</p>"
)#"},
    {"row14a-blank-epilogue.eml", R"#(M multipart/mixed
 M multipart/alternative
  T text/plain "hi"
 T text/plain "after"
)#"},
    {"row14b-epilogue-with-text.eml", R"#(M multipart/mixed
 M multipart/alternative
  T text/plain "hi"
 T text/html "<p>epilogue</p><script>run()</script>"
 T text/plain "after"
)#"},
    {"row15-folded-fields.eml", R"#(T text/plain "hi"
)#"},
    {"row16a-stray-angle-before-filename.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe "MZ"
)#"},
    {"row16b-stray-word-before-name.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe "MZ"
)#"},
    {"row16c-stray-angle-before-boundary.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe "MZ"
)#"},
    {"row17a-quoted-pair.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe "MZ"
)#"},
    // Some readers keep the comment in the name.
    {"row17b-comment-after-token.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe +evil.exe (comment) "MZ"
)#"},
    {"row17c-comment-after-quoted.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe "MZ"
)#"},
    // Names as the recipient's system saves them.
    {"saved-name-trailing-dots.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe. . +evil.exe "MZ"
)#"},
    {"saved-name-nul.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=evil.exe\x00.txt +evil.exe "MZ"
)#"},
    {"saved-name-lookalike-dot.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n"
     " A application/octet-stream name=evil\xEF\xBC\x8E"
     "exe +evil.exe \"MZ\"\n"},
    {"saved-name-format-char.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n"
     " A application/octet-stream name=evil.ex\xE2\x80\x8B"
     "e +evil.exe \"MZ\"\n"},
    // Names converted from their charsets as each reader converts them (UTF-16 without a mark in both
    // byte orders, an unknown charset as Latin-1 and as ASCII with replacements).
    {"charset-utf16-without-mark.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream "
     "name=e\\x00v\\x00i\\x00l\\x00.\\x00e\\x00x\\x00e\\x00 +e "
     "+\xE6\x94\x80\xE7\x98\x80\xE6\xA4\x80\xE6\xB0\x80\xE2\xB8\x80\xE6\x94\x80\xE7\xA0\x80\xE6\x94\x80 +evil.exe "
     "\"MZ\"\n"},
    {"charset-utf7-rfc2231.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil+AC4-exe +evil.exe \"MZ\"\n"},
    {"charset-iso2022jp.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil\\x1B$B!%\\x1B(Bexe +evil "
     "+evil\xEF\xBC\x8E"
     "exe +evil.exe \"MZ\"\n"},
    {"charset-unknown.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe\xA0 +evil.exe\xC2\xA0 "
     "+evil.exe +evil.exe\xEF\xBF\xBD +evil.exe? \"MZ\"\n"},
    // A charset name with characters no name holds, as iconv and the JavaScript converters clean it.
    {"charset-name-unclean.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream "
     "name=e\\x00v\\x00i\\x00l\\x00.\\x00e\\x00x\\x00e\\x00 +e +evil.exe "
     "+utf-1\"6le'en'e\\x00v\\x00i\\x00l\\x00.\\x00e\\x00x\\x00e\\x00 +utf-1\"6le'en'e \"MZ\"\n"},
    // An RFC 2231 value in encoded words, which GMime decodes first.
    {"encoded-word-extended-value.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream "
     "name==?iso-8859-1?B?JydldmlsJTJFZXhl?= +''evil%2Eexe +evil.exe \"MZ\"\n"},
    // RFC 2231 sections joined as each reader joins them.
    {"rfc2231-gap.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe.txt +evil.exe \"MZ\"\n"},
    {"rfc2231-missing-first.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"rfc2231-leading-zeros.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"rfc2231-repeated-section.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.ex +evil.exe \"MZ\"\n"},
    // Attached mails of every type that mail programs open as one.
    {"row19a-message-global.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A message/global mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--"
)#"},
    {"row19b-message-news.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A message/news mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--"
)#"},
    {"row19c-message-partial-whole.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A message/partial mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--"
)#"},
    {"row19d-digest-default-type.eml", R"#(M multipart/digest
 A message/rfc822 mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--"
)#"},
    // A digest part whose type no reader can parse is a mail there, as the default type is.
    {"digest-unreadable-type.eml", R"#(M multipart/digest
 A message/rfc822 mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--"
)#"},
    {"row19e-message-global-base64.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A message/global mail "From: a@x.test\x0D\x0ATo: b@y.test\x0D\x0ASubject: inner\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/mixed; boundary=\"in\"\x0D\x0A\x0D\x0A--in\x0D\x0AContent-Type: text/html\x0D\x0A\x0D\x0A<p>a</p><script>run()</script>\x0D\x0A--in\x0D\x0AContent-Type: application/octet-stream; name=\"evil.exe\"\x0D\x0A\x0D\x0AMZ\x0D\x0A--in--\x0D\x0A"
)#"},
    // A later fragment holds no header; a mail in a second Content-Type field is the reading taken.
    {"row19f-digest-and-fragments.eml", R"#(M multipart/digest
 A message/rfc822 mail "Subject: i\x0D\x0A\x0D\x0Ahi"
 T text/plain "plain"
 A message/partial "rest"
 A message/rfc822 mail "Subject: i\x0D\x0A\x0D\x0Ahi"
)#"},
    // HTML the text/html filter cleans: named as the recipient's system saves it, a text part named as a
    // document, a text in UTF-16, XHTML, and scripts in other forms than SCRIPT elements.
    {"html-saved-name.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=page.html. +page.html "<p>a</p><script>run()</script>"
)#"},
    {"html-text-named.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/plain name=page.htm "<p>a</p><script>run()</script>"
)#"},
    {"html-charset-utf16.eml",
     R"#(T text/html "<\x00p\x00>\x00a\x00<\x00/\x00p\x00>\x00<\x00s\x00c\x00r\x00i\x00p\x00t\x00>\x00r\x00u\x00n\x00(\x00)\x00<\x00/\x00s\x00c\x00r\x00i\x00p\x00t\x00>\x00"
)#"},
    {"html-xhtml.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/xhtml+xml name=Att00001.txt "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body onload=\"run()\"><h:script xmlns:h=\"http://www.w3.org/1999/xhtml\">run()</h:script></body></html>"
)#"},
    {"html-script-forms.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/html "<body onload=\"run()\"><a href=\"java&#x09;script:run()\">a</a><iframe srcdoc=\"x\"></iframe></body>"
 A image/svg+xml name=Att00002.txt "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>run()</script></svg>"
)#"},
    // TNEF streams by type, name and content, inside one another (a winmail.dat sent on, an attached
    // item in Outlook's form), and files encoded in text bodies.
    {"row20a-tnef-vnd-type.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 A application/vnd.ms-tnef "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x09\x00\x00\x00evil.exe\x00 \x03\x02\x0F\x80\x06\x00\x08\x00\x00\x00MZ\x90\x00evil\xE7\x02"
  > ms-tnef name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row20b-tnef-by-name.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 A application/octet-stream name=WINMAIL.DAT "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x09\x00\x00\x00evil.exe\x00 \x03\x02\x0F\x80\x06\x00\x08\x00\x00\x00MZ\x90\x00evil\xE7\x02"
  > ms-tnef name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row20c-tnef-by-content.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 A image/gif name=logo.gif "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x09\x00\x00\x00evil.exe\x00 \x03\x02\x0F\x80\x06\x00\x08\x00\x00\x00MZ\x90\x00evil\xE7\x02"
  > ms-tnef name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row20d-tnef-in-tnef.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 A application/ms-tnef "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x0C\x00\x00\x00winmail.dat\x00X\x04\x02\x0F\x80\x06\x00\x8B\x00\x00\x00x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x09\x00\x00\x00evil.exe\x00 \x03\x02\x0F\x80\x06\x00\x08\x00\x00\x00MZ\x90\x00evil\xE7\x02\x9A\x1B\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x04\x00\x00\x00fwd\x00A\x01\x02\x0F\x80\x06\x00\xE8\x00\x00\x00x\x9F>\"\x01\x00\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x07\x00\x00\x00Fwd: s\x00\xEE\x01\x02\x05\x90\x06\x00\xAC\x00\x00\x00\x01\x00\x00\x00\x0D\x00\x017\x01\x00\x00\x00\x9B\x00\x00\x00\x07\x03\x02\x00\x00\x00\x00\x00\xC0\x00\x00\x00\x00\x00\x00Fx\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04\x00\x00\x00\x00\x00\x00\xE8\x00\x01\x08\x80\x07\x00\x18\x00\x00\x00IPM.Microsoft Mail.Note\x001\x08\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02\x10\x80\x01\x00\x09\x00\x00\x00also.exe\x00\x1F\x03\x02\x0F\x80\x06\x00\x08\x00\x00\x00MZ\x90\x00evil\xE7\x02\x00\x8C\x1D\x14*"
  > ms-tnef name=winmail.dat "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04"+139
   > ms-tnef name=evil.exe "MZ\x90\x00evil"
  > ms-tnef name=fwd "x\x9F>\"\x01\x00\x02\x02\x90\x06\x00\x0E\x00\x00\x00\x01\x00\xFF\xFF\xFF\xFF\x00\x00\x00\x00\x01\x00\x00\x00\xFE\x03\x02"+232
   > ms-tnef name=Fwd: s "x\x9F>\"\x01\x00\x01\x06\x90\x08\x00\x04\x00\x00\x00\x00\x00\x01\x00\x01\x00\x01\x07\x90\x06\x00\x08\x00\x00\x00\xE4\x04"+139
    > ms-tnef name=also.exe "MZ\x90\x00evil"
)#"},
    {"row21a-uuencode-in-text.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 T text/plain "See the file below.\x0D\x0A\x0D\x0Abegin 644 evil.exe\x0D\x0A(35J0 &5V:6P \x0D\x0A`\x0D\x0Aend\x0D\x0ABye.\x0D\x0A"
  > uuencode name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row21b-yenc-in-text.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 T text/plain "See the file below.\x0D\x0A\x0D\x0A=ybegin part=1 total=1 line=128 size=8 name=evil file.exe\x0D\x0A=ypart begin=1 end=8\x0D\x0Aw\x84\xBA*\x8F\xA0\x93\x96\x0D\x0A=yend size=8 part=1 pcrc32=e1c646a1 crc32=e1c646a1\x0D\x0ABye.\x0D\x0A"
  > yEnc name=evil file.exe "MZ\x90\x00evil"
)#"},
    {"row21c-binhex-in-text.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 T text/plain "See the file below.\x0D\x0A\x0D\x0A(This file must be converted with BinHex 4.0)\x0D\x0A\x0D\x0A:#'9fD@`ZCAKP!%&38%`r2cmr!!!!!!!)!!!!!+#J69U3!!\"PGQPX84i!!!:\x0D\x0ABye.\x0D\x0A"
  > BinHex name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row21d-x-uuencode-part.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 A application/octet-stream "MZ\x90\x00evil"
  > uuencode name=evil.exe "MZ\x90\x00evil"
)#"},
    {"row21e-uuencode-in-qp-text.eml", R"#(M multipart/mixed
 T text/plain "hi\x0D\x0A"
 T text/plain "See the file below.\x0D\x0A\x0D\x0Abegin 0755 evil.exe\x0D\x0A(35J0 &5V:6P \x0D\x0A`\x0D\x0Aend\x0D\x0A"
  > uuencode name=evil.exe "MZ\x90\x00evil"
)#"},
    // Blanks before a colon, comments and quotes in a transfer encoding, fields behind a bare CR, the
    // empty boundary: read as mail programs read them.
    {"blank-colon-disposition.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"blank-colon-type.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"encoding-comment.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"encoding-quoted.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"bare-cr-disposition.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"bare-cr-cr-lf.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"bare-cr-mail.eml", "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    // Behind bare CRs in a text line of a CR LF mail: a boundary line, a part's header, its body.
    {"bare-cr-boundary-in-body.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    // An encoding no reader knows is the raw bytes; a known name with more behind it is read by that name.
    {"encoding-unknown.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"encoding-first-word.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"encoding-first-word-tnef.eml",
     "M multipart/mixed\n T text/plain \"hi\\x0D\\x0A\"\n A application/octet-stream "
     "\"x\\x9F>"
     "\\\"\\x01\\x00\\x01\\x06\\x90\\x08\\x00\\x04\\x00\\x00\\x00\\x00\\x00\\x01\\x00\\x01\\x00\\x01\\x07\\x90\\x06\\x0"
     "0\\x08\\x00\\x00\\x00\\xE4\\x04\\x00\\x00\\x00\\x00\\x00\\x00\\xE8\\x00\\x01\\x08\\x80\\x07\\x00\\x18\\x00\\x00\\"
     "x00IPM.Microsoft "
     "Mail."
     "Note\\x001\\x08\\x02\\x02\\x90\\x06\\x00\\x0E\\x00\\x00\\x00\\x01\\x00\\xFF\\xFF\\xFF\\xFF\\x00\\x00\\x00\\x00\\x"
     "01\\x00\\x00\\x00\\xFE\\x03\\x02\\x10\\x80\\x01\\x00\\x09\\x00\\x00\\x00evil.exe\\x00 "
     "\\x03\\x02\\x0F\\x80\\x06\\x00\\x08\\x00\\x00\\x00MZ\\x90\\x00evil\\xE7\\x02\"\n  > ms-tnef name=evil.exe "
     "\"MZ\\x90\\x00evil\"\n"},
    {"encoding-unknown-attached-mail.eml",
     "M multipart/mixed\n T text/plain \"hi\\x0D\\x0A\"\n A message/rfc822 mail \"From: c@x.test\\x0D\\x0ASubject: "
     "inner\\x0D\\x0AMIME-Version: 1.0\\x0D\\x0AContent-Type: application/octet-stream; "
     "name=\\\"evil.exe\\\"\\x0D\\x0AContent-Disposition: attachment; "
     "filename=\\\"evil.exe\\\"\\x0D\\x0A\\x0D\\x0AMZ\\x0D\\x0A\"\n"},
    // Encoded words in structural fields, decoded as Python and GMime decode them where that gives another
    // type, boundary or encoding; a parameter name in encoded words is judged; so is a comment in a name.
    {"encoded-word-boundary.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"encoded-word-multipart.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"encoded-word-type.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"encoded-word-encoding.eml", "T text/html \"<p>a</p><script>run()</script>\"\n"},
    {"encoded-word-disposition.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream +evil.exe \"MZ\"\n"},
    {"encoded-word-parameter.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=Att00001.txt +evil.exe \"MZ\"\n"},
    {"comment-in-parameter-name.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    // Values read as each reader cuts, joins and unquotes them.
    {"rfc2231-value-cut.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe)1] +evil.exe \"MZ\"\n"},
    {"rfc2231-decoded-whole.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=utf-8''evil.exe%7F.txt "
     "+utf-8''evil.exe\\x7F.txt +utf-8''evil.exe \"MZ\"\n"},
    {"quote-inside-section.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=e\"; name*1=vil.; name*2=e; "
     "name*3=xe +e +e\"vil.exe +evil.exe \"MZ\"\n"},
    {"empty-boundary.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"empty-boundary-extended.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    // Repeated structural fields: read from the first, a type from the first that shows parts (a
    // multipart or a mail), a boundary in the form that stands first; a save keeps just that.
    {"repeated-type-multipart-last.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n A application/octet-stream name=evil.exe \"MZ\"\n"},
    {"repeated-type-html-last.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n T text/plain \"<p>a</p><script>run()</script>\"\n"},
    {"repeated-encoding.eml",
     "M multipart/mixed\n T text/plain \"hi\"\n T text/html \"PHNjcmlwdD5ydW4oKTwvc2NyaXB0Pg==\"\n"},
    // Containers recipients' programs open: a calendar's inline files (in an invitation, an .ics
    // attachment, unfolded as Python's reader unfolds it), an AppleSingle's data fork under its real name,
    // the real name an AppleDouble header gives the data fork beside it. Web archives and XML pages are
    // opened by the filters and read here as any part.
    {"calendar-inline.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/calendar "BEGIN:VCALENDAR\x0D\x0APRODID:-//x//y//EN\x0D\x0AVERSION:2.0\x0D\x0AMETHOD:REQUEST\x0D\x0ABEGIN:VEVENT\x0D\x0AUID:1@x.test\x0D\x0ADTSTAMP:20240101T000000Z\x0D\x0ADTSTART:20240102T100000Z\x0D\x0ASUMMARY:Meeting\x0D\x0AATTACH;ENCODING=BASE64;VALUE=BINARY;FILENAME=evil.exe:TVqQAG\x0D\x0A V2aWw=\x0D\x0AEND:VEVENT\x0D\x0AEND:VCALENDAR"
  > iCalendar name=evil.exe "MZ\x90\x00evil"
)#"},
    {"calendar-ics-attachment.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=invite.ics "BEGIN:VCALENDAR\x0D\x0APRODID:-//x//y//EN\x0D\x0AVERSION:2.0\x0D\x0AMETHOD:PUBLISH\x0D\x0ABEGIN:VTODO\x0D\x0AUID:1@x.test\x0D\x0ADTSTAMP:20240101T000000Z\x0D\x0ADTSTART:20240102T100000Z\x0D\x0ASUMMARY:Meeting\x0D\x0Aattach;value=binary;x-filename=\"evil.exe\";fmttype=application/octet-stream;encoding=base64:TVqQAG\x0D\x0A\x09V2aWw=\x0D\x0AEND:VTODO\x0D\x0AEND:VCALENDAR\x0D\x0A"
  > iCalendar name=evil.exe "MZ\x90\x00evil"
)#"},
    {"calendar-unfolded-by-python.eml", R"#(M multipart/mixed
 T text/plain "hi"
 T text/calendar "BEGIN:VCALENDAR\x0D\x0APRODID:-//x//y//EN\x0D\x0AVERSION:2.0\x0D\x0AMETHOD:REQUEST\x0D\x0ABEGIN:VEVENT\x0D\x0AUID:1@x.test\x0D\x0ADTSTAMP:20240101T000000Z\x0D\x0ADTSTART:20240102T100000Z\x0D\x0ASUMMARY:Meeting\x0D\x0AATTACH;VALUE=BINARY;ENCODING=BASE64\x0D\x0A\x0D\x0A ;X-APPLE-FILENAME=evil.exe:TVqQAGV2aWw=\x0D\x0AEND:VEVENT\x0D\x0AEND:VCALENDAR"
  > iCalendar name=evil.exe "MZ\x90\x00evil"
)#"},
    {"apple-single.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/applefile name=readme.txt "\x00\x05\x16\x00\x00\x01\x00\x00Macintosh       \x00\x03\x00\x00\x00\x03\x00\x00\x00>\x00\x00\x00\x08\x00\x00\x00\x09\x00\x00\x00F\x00\x00\x00 \x00\x00\x00\x01\x00\x00\x00f\x00\x00\x00\x08evil.exeAPPLMACS\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00MZ\x90\x00evil"
  > AppleSingle name=evil.exe "MZ\x90\x00evil"
)#"},
    {"apple-double.eml", R"#(M multipart/mixed
 T text/plain "hi"
 M multipart/appledouble name=Att00001.txt
  A application/applefile name=report.pdf "\x00\x05\x16\x07\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x09\x00\x00\x002\x00\x00\x00 \x00\x00\x00\x03\x00\x00\x00R\x00\x00\x00\x08APPLMACS\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00evil.exe"
   > AppleDouble name=evil.exe ""
  A application/octet-stream name=report.pdf +evil.exe "MZ\x90\x00evil"
)#"},
    {"apple-double-page.eml", R"#(M multipart/mixed
 T text/plain "hi"
 M multipart/appledouble
  A application/applefile "\x00\x05\x16\x07\x00\x02\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x00\x00\x09\x00\x00\x002\x00\x00\x00 \x00\x00\x00\x03\x00\x00\x00R\x00\x00\x00\x09TEXTMSIE\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00page.html"
   > AppleDouble name=page.html ""
  A application/octet-stream name=notes.txt +page.html "<html><body><p>a</p><script>run()</script></body></html>"
)#"},
    {"mhtml-archive.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=page.mht "From: <Saved by Blink>\x0D\x0ASnapshot-Content-Location: https://x.test/\x0D\x0ASubject: page\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/related; type=\"text/html\"; boundary=\"----MultipartBoundary--x\"\x0D\x0A\x0D\x0A------MultipartBoundary--x\x0D\x0AContent-Type: text/html\x0D\x0AContent-ID: <frame-1@mhtml.blink>\x0D\x0AContent-Transfer-Encoding: quoted-printable\x0D\x0AContent-Location: https://x.test/\x0D\x0A\x0D\x0A<html><body><p>a</p><script>run()</script></body></html>\x0D\x0A------MultipartBoundary--x--\x0D\x0A"
)#"},
    {"mhtml-mimearchive.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/x-mimearchive "From: <Saved by Blink>\x0D\x0ASnapshot-Content-Location: https://x.test/\x0D\x0ASubject: page\x0D\x0AMIME-Version: 1.0\x0D\x0AContent-Type: multipart/related; type=\"text/html\"; boundary=\"----MultipartBoundary--x\"\x0D\x0A\x0D\x0A------MultipartBoundary--x\x0D\x0AContent-Type: text/html\x0D\x0AContent-ID: <frame-1@mhtml.blink>\x0D\x0AContent-Transfer-Encoding: quoted-printable\x0D\x0AContent-Location: https://x.test/\x0D\x0A\x0D\x0A<html><body><p>a</p><script>run()</script></body></html>\x0D\x0A------MultipartBoundary--x--"
)#"},
    {"xml-xhtml-prefixed.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/xml name=data.xml "<?xml version=\"1.0\"?>\x0D\x0A<data><x:script xmlns:x=\"http://www.w3.org/1999/xhtml\">run()</x:script></data>"
)#"},
    {"xml-svg.eml", R"#(M multipart/mixed
 T text/plain "hi"
 A application/octet-stream name=chart.xsl "<?xml version=\"1.0\"?>\x0D\x0A<svg xmlns=\"http&#x3A;//www.w3.org/2000/svg\" onload=\"run()\"><circle r=\"1\"/></svg>"
)#"},
    {"repeated-boundary.eml",
     "M multipart/mixed\n T text/plain "
     "\"hi\\x0D\\x0A--S\\x0D\\x0AContent-Type: application/octet-stream; "
     "name=\\\"evil.exe\\\"\\x0D\\x0A\\x0D\\x0AMZ\\x0D\\x0A--S--\"\n"},
};

enum TVariant { vCrLf, vLf, vNested };
enum TReadMode { rmStream, rmWhole, rmOnFirstUse, rmLargeFile };

const char* const VariantNames[] = {"CR LF", "LF", "nested"};
const char* const ModeNames[] = {"from a stream", "whole", "on first use", "as a large file"};

std::string Replaced(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// The mail as the variant has it, and the dump expected of it.
std::pair<std::string, std::string> Variant(const std::string& mail, const std::string& parts, TVariant variant) {
  if (variant == vLf) return {Replaced(mail, "\r\n", "\n"), parts};
  if (variant == vCrLf) return {mail, parts};
  const std::string wrapped =
      "Content-Type: multipart/mixed; boundary=\"=_outer\"\r\n\r\n--=_outer\r\n"
      "Content-Type: text/plain\r\n\r\nouter\r\n--=_outer\r\n" +
      mail + "--=_outer--\r\n";
  std::string expected = "M multipart/mixed\n T text/plain \"outer\"\n";
  std::size_t start = 0;
  for (std::size_t end = parts.find('\n'); end != std::string::npos; start = end + 1, end = parts.find('\n', start))
    expected += " " + parts.substr(start, end - start + 1);
  return {wrapped, expected};
}

class MailCrafted : public kstest::TScratchTest {
 protected:
  std::unique_ptr<TMail> Load(const std::string& bytes, TReadMode mode) {
    if (mode == rmStream) return MailFromText(bytes);
    const fs::path file = Dir / "in_00001.inp";
    WriteFile(file, bytes);
    auto mail = std::make_unique<TMail>();
    mail->SetBodiesInMemory(mode == rmWhole);
    if (mode == rmLargeFile) mail->SetLargeFileLimit(0);
    mail->LoadFromFile(file.string());
    return mail;
  }
};

TEST_F(MailCrafted, EachPartAsMailProgramsShowIt) {
  for (const TCrafted& row : Rows) {
    const std::string mail = ReadFile(Crafted / row.File);
    ASSERT_FALSE(mail.empty()) << row.File;
    for (TVariant variant : {vCrLf, vLf, vNested}) {
      const auto [bytes, expected] = Variant(mail, row.Parts, variant);
      for (TReadMode mode : {rmStream, rmWhole, rmOnFirstUse, rmLargeFile}) {
        SCOPED_TRACE(std::string(row.File) + ", " + VariantNames[variant] + ", " + ModeNames[mode]);
        auto loaded = Load(bytes, mode);
        EXPECT_EQ(MailParts(*loaded), expected);
        // Saved unchanged, the mail shows the same parts.
        auto again = MailFromText(SavedMail(*loaded));
        EXPECT_EQ(MailParts(*again), expected) << "after a save";
      }
    }
  }
}

TEST_F(MailCrafted, TheDepthLimitCutsIntoAnAttachment) {
  // 101 nested multiparts with an attachment at the bottom: the part where the limit cuts holds the rest.
  const std::string mail = ReadFile(Crafted / "row18-nested-past-the-limit.eml");
  for (TReadMode mode : {rmStream, rmWhole, rmOnFirstUse, rmLargeFile}) {
    SCOPED_TRACE(ModeNames[mode]);
    for (int cycle = 0; cycle < 2; ++cycle) {
      auto loaded = cycle == 0 ? Load(mail, mode) : MailFromText(SavedMail(*Load(mail, mode)));
      TMailPart* cut = loaded.get();
      int32_t depth = 0;
      for (; cut->GetCount() > 0; ++depth) {
        EXPECT_FALSE(cut->GetNestedTooDeeply());
        cut = &cut->GetParts(0);
      }
      EXPECT_EQ(depth, TMailPart::MaxLoadDepth);
      EXPECT_TRUE(cut->GetNestedTooDeeply());
      ASSERT_EQ(loaded->GetAttachmentCount(), 1);
      EXPECT_EQ(&loaded->GetAttachments(0), cut);
      EXPECT_EQ(loaded->GetTextCount(), 0);
      EXPECT_EQ(cut->GetFileName(), "Att00000.txt");
      const std::string content = cut->DecodedContent();
      EXPECT_NE(content.find("name=\"deep.exe\""), std::string::npos);
    }
  }
  // A part nested that deep by a plug-in is an ordinary multipart.
  auto built = MailFromText("Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n");
  TMailPart* p = built.get();
  for (int32_t i = 0; i < TMailPart::MaxLoadDepth + 2; ++i) {
    p = &p->Add();
    p->SetContentType("multipart/mixed");
  }
  EXPECT_FALSE(p->GetNestedTooDeeply());
}

TEST_F(MailCrafted, ThePartLimitCutsTheRestIntoOneAttachment) {
  // More tiny parts than reading makes, inside a multipart inside the mail, and behind them an
  // attachment: the rest of the mail from the limit on is one part, which holds that attachment and
  // the closing lines of both multiparts, and the mail is written back as it was read.
  std::string mail =
      "Content-Type: multipart/mixed; boundary=\"o\"\r\n\r\n--o\r\n"
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n";
  for (int32_t i = 0; i < TMailPart::MaxLoadParts + 10; ++i) mail += "--b\r\n\r\nx\r\n";
  mail += "--b\r\nContent-Type: application/octet-stream; name=\"deep.exe\"\r\n\r\nMZ\r\n--b--\r\n--o--\r\n";
  for (TReadMode mode : {rmWhole, rmLargeFile}) {
    SCOPED_TRACE(ModeNames[mode]);
    auto loaded = Load(mail, mode);
    ASSERT_EQ(loaded->GetCount(), 1);
    TMailPart& inner = loaded->GetParts(0);
    ASSERT_EQ(inner.GetCount(), TMailPart::MaxLoadParts - 1);
    TMailPart& cut = inner.GetParts(inner.GetCount() - 1);
    EXPECT_TRUE(cut.GetTooManyParts());
    EXPECT_FALSE(inner.GetParts(0).GetTooManyParts());
    ASSERT_GT(loaded->GetAttachmentCount(), 0);
    EXPECT_EQ(&loaded->GetAttachments(loaded->GetAttachmentCount() - 1), &cut);
    const std::string content = cut.DecodedContent();
    EXPECT_NE(content.find("name=\"deep.exe\""), std::string::npos);
    EXPECT_TRUE(content.ends_with("--b--\r\n--o--")) << content.substr(content.size() - 40);
    EXPECT_TRUE(SavedMail(*loaded) == mail);
  }
}

TEST_F(MailCrafted, BareCrsThatHideStructureAreReadAsLineEndsAndWrittenAsCrLf) {
  const std::string head = "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n";
  // A stray CR in a text line hides nothing: the mail reads by LF, unchanged.
  auto plain = MailFromText(head + "Content-Type: text/plain\r\n\r\nhi\rthere\r\n--B--\r\n");
  EXPECT_FALSE(plain->GetModified());
  ASSERT_EQ(plain->GetCount(), 1);
  EXPECT_EQ(plain->GetParts(0).DecodedContent(), "hi\rthere");
  // Behind the bare CRs, a boundary and a part: read as Python reads it, the mail counts as changed, and
  // its save ends every line with CR LF. The name that the reading by LF shows (the field behind CR CR LF,
  // which Python reads as text) is judged too.
  const std::string hidden = head +
                             "Content-Type: application/octet-stream\r\r\nContent-Disposition: attachment; "
                             "filename=\"evil.exe\"\r\n\r\nMZ\r--B\rContent-Type: text/plain\r\rx\r\n--B--\r\n";
  auto read = MailFromText(hidden);
  EXPECT_TRUE(read->GetModified());
  ASSERT_EQ(read->GetCount(), 2);
  EXPECT_EQ(read->GetParts(1).GetContentType(), "text/plain");
  const std::vector<std::string>& others = read->GetOtherReadingNames();
  EXPECT_NE(std::find(others.begin(), others.end(), "evil.exe"), others.end());
  const std::string saved = SavedMail(*read);
  for (std::size_t at = saved.find('\r'); at != std::string::npos; at = saved.find('\r', at + 1))
    ASSERT_EQ(saved[at + 1], '\n') << at;
  EXPECT_EQ(MailParts(*MailFromText(saved)), MailParts(*MailFromText(hidden)));
}

TEST_F(MailCrafted, WhatSomeReaderShowsIsJudged) {
  auto names = [](TMailPart& part) {
    std::vector<std::string> all = part.GetFileNames();
    all.insert(all.end(), part.GetOtherReadingNames().begin(), part.GetOtherReadingNames().end());
    return all;
  };
  auto has = [](const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
  };
  // Blanks a reader trims before the colon, white space around a parameter's name.
  for (const char* file : {"blank-colon-form-feed.eml", "parameter-unicode-space.eml"}) {
    SCOPED_TRACE(file);
    auto mail = MailFromText(ReadFile(Crafted / file));
    ASSERT_EQ(mail->GetCount(), 2);
    EXPECT_TRUE(has(mail->GetParts(1).GetFileNames(), "evil.exe"));
  }
  // GMime reads on past a line that is no field: the name behind it is judged, and the save ends the
  // header before that line, so that every reader then shows the rest as text.
  {
    auto mail = MailFromText(ReadFile(Crafted / "fields-behind-no-field.eml"));
    ASSERT_EQ(mail->GetCount(), 2);
    TMailPart& part = mail->GetParts(1);
    EXPECT_TRUE(has(names(part), "evil.exe"));
    EXPECT_TRUE(mail->GetModified());
    auto again = MailFromText(SavedMail(*mail));
    ASSERT_EQ(again->GetCount(), 2);
    EXPECT_FALSE(again->GetModified());
    EXPECT_FALSE(has(names(again->GetParts(1)), "evil.exe"));
    EXPECT_TRUE(again->GetParts(1).DecodedContent().starts_with(std::string("X-A\0B: c", 8)));
  }
  // Two transfer encodings: read by the first, and in the second too, where the content is a TNEF stream.
  {
    auto mail = MailFromText(ReadFile(Crafted / "repeated-encoding-tnef.eml"));
    TMailPart& part = mail->GetParts(1);
    EXPECT_FALSE(IsTnefPart(part) && !InnerFiles(part).Files.empty());
    const auto others = part.OtherEncodingReadings();
    ASSERT_EQ(others.size(), 1U);
    const TInnerFiles inner = InnerFiles(*others[0]);
    ASSERT_EQ(inner.Files.size(), 1U);
    EXPECT_EQ(inner.Files[0].Name, "evil.exe");
    // Saved, the part keeps the field read, and no other reading is left.
    auto again = MailFromText(SavedMail(*mail));
    EXPECT_TRUE(again->GetParts(1).OtherEncodingReadings().empty());
  }
}

TEST_F(MailCrafted, UnchangedFieldsAreWrittenAsTheyWereRead) {
  const std::string mail = ReadFile(Crafted / "row15-folded-fields.eml");
  for (TReadMode mode : {rmStream, rmWhole, rmOnFirstUse, rmLargeFile}) {
    SCOPED_TRACE(ModeNames[mode]);
    auto loaded = Load(mail, mode);
    EXPECT_EQ(SavedMail(*loaded), mail);
    // A changed field is written from its values, folded before blanks to lines of at most 78.
    loaded->SetTo(loaded->GetTo() + ", last@x.test");
    const std::string saved = SavedMail(*loaded);
    EXPECT_EQ(saved.find("\r\nSubject: s\r\nReceived: from x.test by y.test;\r\n\tMon, 1 Jan"),
              saved.find("\r\nSubject"));
    std::size_t start = saved.find("To: ");
    const std::size_t stop = saved.find("\r\nSubject");
    for (std::size_t end = saved.find("\r\n", start); start < stop; start = end + 2, end = saved.find("\r\n", start))
      EXPECT_LE(end - start, 78u) << saved.substr(start, end - start);
    EXPECT_EQ(MailFromText(saved)->GetTo(), loaded->GetTo());
  }
}

TEST_F(MailCrafted, ASaveKeepsTheStructuralFieldsRead) {
  // Where mail programs read two fields (or two boundaries) differently, the reading counts as a change,
  // and the save keeps only what the filters read, so every program then reads the part as they did.
  const struct {
    const char* File;
    const char* Kept;
    const char* Gone;
  } cases[] = {
      {"repeated-type-multipart-last.eml", "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"S\"\r\n\r\n",
       "Content-Type: text/plain\r\n\r\n--S"},
      {"repeated-type-html-last.eml", "Content-Type: text/plain\r\n\r\n<p>a</p>", "text/html"},
      {"repeated-encoding.eml", "Content-Transfer-Encoding: 7bit\r\n", "base64"},
      {"repeated-boundary.eml", "boundary=\"F\"", "boundary*"},
      {"repeated-disposition.eml", "filename=\"harmless.txt\"", "evil.exe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    auto mail = MailFromText(ReadFile(Crafted / c.File));
    EXPECT_TRUE(mail->GetModified());
    const std::string saved = SavedMail(*mail);
    EXPECT_NE(saved.find(c.Kept), std::string::npos) << saved;
    EXPECT_EQ(saved.find(c.Gone), std::string::npos) << saved;
    auto again = MailFromText(saved);
    EXPECT_FALSE(again->GetModified());
    EXPECT_EQ(MailParts(*again), MailParts(*mail));
    EXPECT_EQ(SavedMail(*again), saved);
  }
  // Every name of every field is judged before that, and every name in the parts another boundary splits
  // off, from the top, nested, read whole or as a large file.
  auto mail = MailFromText(ReadFile(Crafted / "repeated-disposition.eml"));
  const std::vector<std::string> names = mail->GetParts(1).GetFileNames();
  EXPECT_NE(std::find(names.begin(), names.end(), "evil.exe"), names.end());
  const std::string boundaries = ReadFile(Crafted / "repeated-boundary.eml");
  for (TVariant variant : {vCrLf, vLf, vNested}) {
    for (TReadMode mode : {rmStream, rmLargeFile}) {
      SCOPED_TRACE(std::string(VariantNames[variant]) + ", " + ModeNames[mode]);
      auto split = Load(Variant(boundaries, "", variant).first, mode);
      const TMailPart& part = variant == vNested ? split->GetParts(1) : *split;
      EXPECT_EQ(part.GetOtherReadingNames(), std::vector<std::string>{"evil.exe"});
      EXPECT_EQ(split->GetParts(0).GetContentType(), "text/plain");
    }
  }
  // The same field twice reads alike everywhere: the mail is no change and is written as it was read.
  const std::string same =
      "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\nContent-Transfer-Encoding: 7bit\r\n\r\nhi\r\n";
  auto twice = MailFromText(same);
  EXPECT_FALSE(twice->GetModified());
  EXPECT_EQ(SavedMail(*twice), same);
}

TEST_F(MailCrafted, ASaveAddsNoPart) {
  // The lines behind a nested closing boundary go back where they stood: a mail program still shows no
  // part there, and blank ones are no part at all.
  const std::pair<const char*, const char*> cases[] = {
      {"row14a-blank-epilogue.eml", "--I--\r\n\r\n--O\r\n"},
      {"row14b-epilogue-with-text.eml", "--I--\r\nContent-Type: text/html\r\n\r\n<p>epilogue</p>"},
  };
  for (const auto& [file, written] : cases) {
    auto mail = MailFromText(ReadFile(Crafted / file));
    const std::string saved = SavedMail(*mail);
    EXPECT_NE(saved.find(written), std::string::npos) << saved;
    EXPECT_EQ(SavedMail(*MailFromText(saved)), saved);
  }
  // A part without sub-parts is written with its header as read: a boundary there, the same as an
  // enclosing one's, would take that part's lines when read again, so the enclosing part gets a fresh one.
  {
    auto same = MailFromText(
        "Content-Type: multipart/mixed; boundary=\"A\"\r\n\r\n--A\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--B\r\n"
        "Content-Type: multipart/mixed; boundary=\"B\"\r\n\r\n--A\r\n"
        "Content-Type: application/octet-stream; name=\"x.exe\"\r\n\r\nMZ\r\n--A--\r\n");
    const std::string parts = MailParts(*same);
    EXPECT_EQ(parts, R"#(M multipart/mixed
 M multipart/mixed
  T text/plain ""
 A application/octet-stream name=x.exe "MZ"
)#");
    EXPECT_EQ(MailParts(*MailFromText(SavedMail(*same))), parts);
  }
  // Where the part before it is gone, the epilogue part is written as a part of its own.
  auto mail = MailFromText(ReadFile(Crafted / "row14b-epilogue-with-text.eml"));
  mail->Delete(0);
  auto back = MailFromText(SavedMail(*mail));
  ASSERT_EQ(back->GetCount(), 2);
  EXPECT_EQ(back->GetParts(0).GetContentType(), "text/html");
}

}  // namespace
