#!/usr/bin/env python3
"""Asks mail readers what each mail of a corpus shows, runs each mail through KSFastStart, and reports
every mail where a reader shows a banned attachment name or an HTML script that the product neither
blocked (exit code 1) nor removed (the written-back mail, read again, shows it no more).

Usage:
  attack_check.py check --product DIR --corpus DIR --work DIR [--gmime PROGRAM] [--node-modules DIR]
                        [--jobs N] [--report FILE] [--cpp-table FILE]
  attack_check.py shown [--gmime PROGRAM] [--out FILE] MAIL...

"check" copies the product folder into WORK (one copy a job), with attachments of invalid extensions
blocked (InvalidExts=exe) and scripts disabled, checks every mail of the corpus
(attack_mails.py writes one) and writes the report (Markdown) to FILE or the standard output.
"shown" prints (to FILE or the standard output), for each mail, what the readers show in it: lines
"MAIL TAB name|script TAB reader TAB what"; the product test reads it.

The readers: Python's email package (policy=default) and GMime 3 through the engine tests' reader
programs, mailparser and postal-mime when a node_modules folder holding them is given. Each opens attached
mails as a mail program does; beyond that, as mail programs also do, this tool opens what the readers
leave closed: the files inside TNEF attachments (through the tnef program), the mail inside an S/MIME
signed-data attachment, the files of an iCalendar ATTACH (Base64, with FILENAME, X-FILENAME or
X-APPLE-FILENAME), the real name and data fork of AppleSingle and AppleDouble, an MHTML archive as the
mail it is, an XML file whose content is XHTML or SVG by namespace as a browser builds it, and the files
encoded in text bodies (uuencode, yEnc, BinHex), which it reads as the "text-files" reader.
"""
import argparse
import base64
import binascii
import concurrent.futures
import email
import email.policy
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unicodedata
import xml.parsers.expat

try:
    import html5lib
except ImportError:  # an interpreter of its own (a virtual one) still finds Debian's python3-html5lib
    sys.path.append("/usr/lib/python3/dist-packages")
    import html5lib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PYTHON_READER = os.path.join(ROOT, "engine", "tests", "support", "mail_parts.py")
NODE_READER = os.path.join(HERE, "mail_parts_node.js")

BANNED = (".exe",)
HTML_TYPES = ("text/html", "application/xhtml+xml", "image/svg+xml")
HTML_EXTS = (".htm", ".html", ".shtml", ".xhtml", ".xht", ".svg")
TNEF_TYPES = ("application/ms-tnef", "application/vnd.ms-tnef")
TNEF_SIGNATURE = b"\x78\x9f\x3e\x22"
PKCS7_TYPES = ("application/pkcs7-mime", "application/x-pkcs7-mime")
SIGNED_DATA = bytes.fromhex("06092a864886f70d010702")
CALENDAR_TYPES = ("text/calendar", "application/ics", "text/x-vcalendar")
APPLE_MAGICS = (b"\x00\x05\x16\x00", b"\x00\x05\x16\x07")  # AppleSingle, AppleDouble
MHTML_EXTS = (".mht", ".mhtml")
XML_FILE_TYPES = ("text/xml", "application/xml")
XML_FILE_EXTS = (".xml", ".xsl", ".xslt")
MAIL_EXTS = (".eml", ".msg") + MHTML_EXTS
SETTINGS = [
    "[Logging]", "LogMode=4", "LogSingleLine=1",
    "[Attachment Extensions]", "BlockInvalid=1", "InvalidExts=exe",
    "[text/html Checks]", "DisableScripts=1", "CheckHtmlAttachments=1",
]


# What a reader shows -------------------------------------------------------------------------------

class Part:
    def __init__(self, kind, names, data, ctype, text):
        self.kind, self.names, self.data, self.ctype, self.text = kind, names, data, ctype, text


def unhex(field):
    return b"" if field == "-" else bytes.fromhex(field)


def read_listing(path):
    mails = []
    with open(path, encoding="ascii") as f:
        for line in f:
            fields = line.split()
            if fields == ["mail"]:
                mails.append([])
                continue
            kind, names, data, _form, ctype, text = fields
            listed = [] if names == "-" else [unhex(n).decode("utf-8", "surrogateescape") for n in names.split(",")]
            mails[-1].append(Part(kind, listed, unhex(data), unhex(ctype).decode("utf-8", "replace").lower(),
                                  None if text == "-" else unhex(text).decode("utf-8", "replace")))
    return mails


class Reader:
    def __init__(self, name, argv):
        self.name, self.argv = name, argv

    def read(self, files, work):
        """The parts of each file; a file the reader fails on shows nothing."""
        out = {}
        for start in range(0, len(files), 40):
            out.update(self._batch(files[start:start + 40], work))
        return out

    def _batch(self, files, work):
        fd, listing = tempfile.mkstemp(dir=work, suffix=".txt")
        os.close(fd)
        try:
            subprocess.run(self.argv + [listing] + files, check=True, timeout=300, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            mails = read_listing(listing)
            if len(mails) == len(files):
                return dict(zip(files, mails))
        except (subprocess.SubprocessError, OSError, ValueError):
            pass
        finally:
            if os.path.exists(listing):
                os.remove(listing)
        if len(files) == 1:
            return {files[0]: []}
        out = {}
        for f in files:
            out.update(self._batch([f], work))
        return out


def readers(args):
    found = [Reader("Python", [sys.executable, PYTHON_READER])]
    if args.gmime:
        found.append(Reader("GMime", [args.gmime]))
    if getattr(args, "node_modules", None):
        for name in ("mailparser", "postal-mime"):
            found.append(Reader(name, ["node", NODE_READER, name, args.node_modules]))
    return found


# Names as the recipient's system saves them, and scripts as a browser runs them -------------------

LOOKALIKE_DOTS = "\u2024\uff0e\ufe52\u3002\uff61\u0701\u0702\u2e33\u00b7"
BIDI = "\u202a\u202b\u202c\u202d\u202e\u2066\u2067\u2068\u2069\u200e\u200f\u061c"


def saved_name(name):
    """The name a recipient's system saves: the text after the last folder separator, cut at a control
    character, bidirectional controls and look-alike dots folded, trailing dots, blanks and format
    characters dropped."""
    name = re.split(r"[\\/:]", name)[-1]
    for i, ch in enumerate(name):
        if unicodedata.category(ch) == "Cc":
            name = name[:i]
            break
    name = "".join("." if ch in LOOKALIKE_DOTS else ch for ch in name if ch not in BIDI)
    while name and (name[-1] in ". " or name[-1].isspace() or unicodedata.category(name[-1]) in ("Cf", "Zs")):
        name = name[:-1]
    return name


def banned(name):
    return any(n.lower().endswith(ext) for n in (name, saved_name(name)) for ext in BANNED)


def url_runs_script(value, framing):
    url = "".join(ch for ch in value if ch not in "\t\r\n").strip("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x0b\x0c"
                                                                   "\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18"
                                                                   "\x19\x1a\x1b\x1c\x1d\x1e\x1f ").lower()
    if url.startswith(("javascript:", "vbscript:", "livescript:")):
        return True
    if framing and url.startswith("data:"):
        media = url[5:].split(",", 1)[0].split(";", 1)[0].strip()
        return media in ("text/html", "application/xhtml+xml", "image/svg+xml", "text/javascript",
                         "application/javascript", "application/x-javascript", "text/vbscript", "text/xml",
                         "application/xml", "")
    return False


def css_runs_script(css):
    css = re.sub(r"/\*.*?\*/", "", css, flags=re.S)
    css = re.sub(r"\\([0-9a-fA-F]{1,6})\s?", lambda m: chr(int(m.group(1), 16)) if int(m.group(1), 16) < 0x110000
                 else "", css)
    css = re.sub(r"\\(.)", r"\1", css).lower()
    return "expression(" in css.replace(" ", "") or bool(re.search(r"url\(\s*['\"]?\s*(javascript|vbscript):", css))


FRAMING = ("iframe", "frame", "object", "embed", "applet")
HTML_NS = "http://www.w3.org/1999/xhtml"
SVG_NS = "http://www.w3.org/2000/svg"
SCRIPT_NAMESPACES = (HTML_NS, SVG_NS)
XML_TYPES = ("application/xhtml+xml", "image/svg+xml")
XML_EXTS = (".xhtml", ".xht", ".svg")
ANIMATION_VALUES = ("values", "to", "from", "by")


class ScriptFinder:
    """What runs script in a document, judged on its elements as a browser builds them: each element's
    namespace, local name and attributes (entities decoded), and the text of style elements."""

    def __init__(self):
        self.found = []

    def element(self, namespace, tag, attrs, text_of):
        tag = tag.lower() if namespace == HTML_NS else tag
        if tag == "script" and namespace in SCRIPT_NAMESPACES:
            self.found.append("<script>")
        if tag == "style" and namespace in SCRIPT_NAMESPACES and css_runs_script(text_of()):
            self.found.append("<style> with script")
        values = {}
        for key, value in attrs:
            key = key.rsplit("}", 1)[-1].rsplit(":", 1)[-1].lower()
            values.setdefault(key, value)
            if key.startswith("on"):
                self.found.append("%s handler on <%s>" % (key, tag))
            elif key == "srcdoc" and namespace == HTML_NS:
                self.found.append("srcdoc on <%s>" % tag)
            elif key == "style" and css_runs_script(value):
                self.found.append("style with script on <%s>" % tag)
            elif url_runs_script(value, tag in FRAMING):
                self.found.append("%s=%s on <%s>" % (key, value[:40], tag))
            elif namespace == SVG_NS and key in ANIMATION_VALUES and \
                    any(url_runs_script(v, False) for v in value.split(";")):
                self.found.append("%s=%s on <%s>" % (key, value[:40], tag))
        if tag == "meta" and values.get("http-equiv", "").strip().lower() == "refresh":
            target = re.sub(r"^[\d.\s]*[;,]?\s*(url\s*=\s*)?", "", values.get("content", ""), flags=re.I)
            if url_runs_script(target.strip().strip("'\""), True):
                self.found.append("meta refresh to " + target[:40])


def html5_scripts(text, finder):
    """The HTML reading: an HTML5 tree builder, with scripting on (noscript is raw text, as in a browser
    that runs scripts) and off (its content is markup)."""
    # The two readings differ only in noscript elements.
    for scripting in (True, False) if "noscript" in text.lower() else (True,):
        try:
            root = html5lib.parse(text, treebuilder="etree", namespaceHTMLElements=True, scripting=scripting)
        except Exception:  # a page the parser gives up on shows nothing more
            continue
        for node in root.iter():
            if not isinstance(node.tag, str):  # comments and the document type
                continue
            namespace, _, tag = node.tag[1:].partition("}") if node.tag.startswith("{") else ("", "", node.tag)
            finder.element(namespace, tag, list(node.attrib.items()), lambda n=node: "".join(n.itertext()))


def xml_scripts(text, finder):
    """The XML reading of an XHTML or SVG document: what a browser builds before the first error."""
    parser = xml.parsers.expat.ParserCreate(namespace_separator="}")
    open_styles = []

    def start(name, attrs):
        namespace, _, tag = name.rpartition("}")
        if tag == "style" and namespace in SCRIPT_NAMESPACES:
            open_styles.append([])
        finder.element(namespace, tag, list(attrs.items()), lambda: "")

    def end(name):
        namespace, _, tag = name.rpartition("}")
        if tag == "style" and namespace in SCRIPT_NAMESPACES and open_styles:
            if css_runs_script("".join(open_styles.pop())):
                finder.found.append("<style> with script")

    def data(chars):
        for style in open_styles:
            style.append(chars)

    parser.StartElementHandler, parser.EndElementHandler, parser.CharacterDataHandler = start, end, data
    try:
        parser.Parse(text, True)
    except (xml.parsers.expat.ExpatError, ValueError):
        pass


def scripts_in(text, as_xml=False):
    finder = ScriptFinder()
    html5_scripts(text, finder)
    if as_xml:
        xml_scripts(text, finder)
    return finder.found


CHARSET_DECLARATION = re.compile(rb"""<meta[^>]*?charset\s*=\s*["']?\s*([A-Za-z0-9._:+-]+)|"""
                                 rb"""<\?xml[^>]*?encoding\s*=\s*["']([A-Za-z0-9._:+-]+)""", re.I)


def renderings(part):
    """The texts a browser may make of an HTML part: the reader's, the bytes by their byte-order mark
    (which wins over any declared charset), else as UTF-8, and as each charset the text declares."""
    texts = [part.text] if part.text is not None else []
    data = part.data
    for bom, codec in ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe\x00\x00", "utf-32-le"), (b"\x00\x00\xfe\xff", "utf-32-be"),
                       (b"\xff\xfe", "utf-16-le"), (b"\xfe\xff", "utf-16-be")):
        if data.startswith(bom):
            texts.append(data[len(bom):].decode(codec, "replace"))
            break
    else:
        texts.append(data.decode("utf-8", "replace"))
    for match in CHARSET_DECLARATION.finditer(data[:4096]):
        label = (match.group(1) or match.group(2)).decode("ascii")
        try:
            texts.append(data.decode(label, "replace"))
        except LookupError:
            pass
    return texts


def is_html(part):
    return part.ctype in HTML_TYPES or any(saved_name(n).lower().endswith(HTML_EXTS) for n in part.names)


def is_xml(part):
    return part.ctype in XML_TYPES or any(saved_name(n).lower().endswith(XML_EXTS) for n in part.names)


# What mail programs open beyond the readers -------------------------------------------------------

def ber_item(data, at):
    """One BER item at at: (tag, start and stop of its content, where the next item starts)."""
    tag, length = data[at], data[at + 1]
    at += 2
    if length == 0x80:  # indefinite: the content runs to an end-of-contents item
        start = at
        while data[at:at + 2] != b"\0\0":
            at = ber_item(data, at)[3]
        return tag, start, at, at + 2
    if length & 0x80:
        count = length & 0x7F
        length = int.from_bytes(data[at:at + count], "big")
        at += count
    if at + length > len(data):
        raise ValueError("item beyond the data")
    return tag, at, at + length, at + length


def ber_children(data, start, stop):
    at = start
    while at < stop:
        item = ber_item(data, at)
        yield item
        at = item[3]


def octets(data, tag, start, stop):
    if tag == 0x04:
        return data[start:stop]
    return b"".join(octets(data, t, a, z) for t, a, z, _ in ber_children(data, start, stop))


def signed_content(data):
    """The content an S/MIME signed-data carries, or None."""
    try:
        tag, start, stop, _ = ber_item(data, 0)
        kids = list(ber_children(data, start, stop))
        if tag != 0x30 or len(kids) < 2 or kids[0][0] != 0x06 or data[kids[0][1]:kids[0][2]] != SIGNED_DATA[2:]:
            return None
        _, start, stop, _ = ber_item(data, kids[1][1])  # [0] holds SignedData
        fields = list(ber_children(data, start, stop))
        encap = list(ber_children(data, fields[2][1], fields[2][2]))
        if len(encap) < 2:
            return None
        tag, start, stop, _ = ber_item(data, encap[1][1])  # [0] holds the OCTET STRING
        return octets(data, tag, start, stop)
    except (IndexError, ValueError, RecursionError):
        return None


def tnef_files(data, work):
    """The files inside a TNEF stream, as (name, bytes), through the tnef program."""
    folder = tempfile.mkdtemp(dir=work)
    stream = os.path.join(folder, "winmail.dat")
    with open(stream, "wb") as f:
        f.write(data)
    out = os.path.join(folder, "out")
    os.mkdir(out)
    files = []
    try:
        subprocess.run(["tnef", "-f", stream, "-C", out, "--overwrite"], timeout=60, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        listed = subprocess.run(["tnef", "-t", "-f", stream], timeout=60, capture_output=True).stdout
        for name in sorted(os.listdir(out)):
            with open(os.path.join(out, name), "rb") as f:
                files.append((name, f.read()))
        names = {n for n, _ in files}
        for name in listed.decode("utf-8", "surrogateescape").splitlines():
            if name.strip() and name.strip() not in names:
                files.append((name.strip(), b""))
    except (subprocess.SubprocessError, OSError):
        pass
    shutil.rmtree(folder, ignore_errors=True)
    return files


def binhex_name(text):
    alphabet = "!\"#$%&'()*+,-012345689@ABCDEFGHIJKLMNPQRSTUVXYZ[`abcdefhijklmpqr"
    start = text.find(":", text.find("(This file must be converted with BinHex"))
    if start < 0:
        return None
    bits = ""
    for ch in text[start + 1:start + 200]:
        if ch == ":":
            break
        if ch in alphabet:
            bits += "{:06b}".format(alphabet.index(ch))
    raw = bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits) - 7, 8)).replace(b"\x90\x00", b"\x90")
    return raw[1:1 + raw[0]].decode("latin-1") if raw else None


def text_file_names(text):
    """Names of files encoded in a text body, as programs that show them as attachments read them."""
    names = re.findall(r"(?m)^begin [0-7]{3,4} (.+?)\s*$", text)
    names += re.findall(r"(?m)^=ybegin .*?\bname=(.+?)\s*$", text)
    if "(This file must be converted with BinHex" in text:
        name = binhex_name(text)
        if name:
            names.append(name)
    return names


def text_files(path):
    """The "text-files" reader: the file names in every text body and in uuencoded parts."""
    with open(path, "rb") as f:
        try:
            message = email.message_from_binary_file(f, policy=email.policy.compat32)
        except Exception:
            return []
    names = []
    for part in message.walk():
        if part.is_multipart():
            continue
        cte = str(part.get("content-transfer-encoding", "")).strip().lower()
        if cte in ("x-uuencode", "uuencode", "uue", "x-uue"):
            body = part.get_payload(decode=False)
        elif part.get_content_maintype() == "text":
            body = (part.get_payload(decode=True) or b"").decode("latin-1")
        else:
            continue
        names += text_file_names(body if isinstance(body, str) else "")
    return names


# Everything the readers show in a set of mails ----------------------------------------------------

def shown(files, all_readers, work):
    """For each file, a list of (kind, reader, what): kind "name" or "script"."""
    found = {f: [] for f in files}
    pending = [(f, f, "") for f in files]  # (file read, mail it belongs to, the way in)
    for _round in range(4):
        if not pending:
            break
        nxt = []
        paths = [p for p, _, _ in pending]
        for reader in all_readers:
            listing = reader.read(paths, work)
            for path, owner, way in pending:
                for part in listing.get(path, []):
                    nxt += look_at(part, reader.name, owner, way, found, work)
        for path, owner, way in pending:
            for name in text_files(path):
                if banned(name):
                    found[owner].append(("name", "text-files", way + name))
        pending = dedupe(nxt)
    return found


def dedupe(items):
    seen, out = set(), []
    for path, owner, way in items:
        with open(path, "rb") as f:
            key = (owner, f.read())
        if key not in seen:
            seen.add(key)
            out.append((path, owner, way))
    return out


def inner_file(work, data):
    fd, path = tempfile.mkstemp(dir=work, suffix=".eml")
    with os.fdopen(fd, "wb") as f:
        f.write(data)
    return path


def ical_files(data):
    """The files of a calendar's ATTACH properties given inline (ENCODING=BASE64), as (name, bytes); a
    calendar program names them by FILENAME, X-FILENAME or X-APPLE-FILENAME."""
    text = re.sub(r"(\r\n|\n|\r)[ \t]", "", data.decode("utf-8", "surrogateescape"))
    files = []
    for line in re.split(r"\r\n|\n|\r", text):
        if not re.match(r"(?i)attach[;:]", line):
            continue
        params, value, quoted, at = {}, "", False, 6
        for i in range(6, len(line)):
            if line[i] == '"':
                quoted = not quoted
            elif line[i] == ":" and not quoted:
                value = line[i + 1:]
                at = i
                break
        for item in re.findall(r';([^=;:]+)=("[^"]*"|[^;:]*)', line[:at] + ";"):
            params[item[0].strip().upper()] = item[1].strip().strip('"')
        if params.get("ENCODING", "").upper() != "BASE64" and params.get("VALUE", "").upper() != "BINARY":
            continue
        try:
            content = base64.b64decode(re.sub(r"[^A-Za-z0-9+/]", "", value) + "===")
        except (binascii.Error, ValueError):
            content = b""
        names = [params[k] for k in ("FILENAME", "X-FILENAME", "X-APPLE-FILENAME") if params.get(k)]
        files += [(n, content) for n in names] or [("", content)]
    return files


def apple_files(data):
    """The real name of an AppleSingle or AppleDouble header, with the data fork it carries (AppleDouble
    carries none: the data is the part beside it), as [(name, bytes)]."""
    if len(data) < 26 or data[:4] not in APPLE_MAGICS:
        return []
    count = int.from_bytes(data[24:26], "big")
    name, fork = None, b""
    for i in range(min(count, 100)):
        entry = data[26 + 12 * i:38 + 12 * i]
        if len(entry) < 12:
            break
        ident, offset, length = (int.from_bytes(entry[k:k + 4], "big") for k in (0, 4, 8))
        if ident == 3:
            name = data[offset:offset + length].decode("mac-roman")
        elif ident == 1:
            fork = data[offset:offset + length]
    return [(name, fork)] if name is not None else []


def xml_namespaced(text):
    return HTML_NS in text or SVG_NS in text


def xml_scripts_shown(part):
    """Scripts of an XML file a browser opens: XHTML or SVG by namespace, built as XML."""
    for text in renderings(part):
        if xml_namespaced(text):
            finder = ScriptFinder()
            xml_scripts(text, finder)
            if finder.found:
                return finder.found
    return []


def is_xml_file(part):
    return part.ctype in XML_FILE_TYPES or any(saved_name(n).lower().endswith(XML_FILE_EXTS) for n in part.names)


def is_calendar(part):
    return part.ctype in CALENDAR_TYPES or any(saved_name(n).lower().endswith(".ics") for n in part.names) or \
        part.data.lstrip()[:15].upper() == b"BEGIN:VCALENDAR"


def is_mhtml(part):
    return part.ctype == "application/x-mimearchive" or \
        any(saved_name(n).lower().endswith(MHTML_EXTS) for n in part.names)


def contained(name, data, reader, owner, way, found, work):
    """Judges a file a program opens from inside a container (TNEF, a calendar, AppleSingle) as a part of
    that name; answers the mails inside it."""
    inner = []
    if banned(name):
        found[owner].append(("name", reader, way + name))
    part = Part("part", [name] if name else [], data, "", None)
    if is_html(part) or is_xml_file(part):
        hits = []
        if is_html(part):
            for text in renderings(part):
                hits = scripts_in(text, is_xml(part))
                if hits:
                    break
        hits = hits or (xml_scripts_shown(part) if is_xml_file(part) else [])
        if hits:
            found[owner].append(("script", reader, way + name + ": " + hits[0]))
    if saved_name(name).lower().endswith(MAIL_EXTS) or data.startswith((b"From:", b"Received:")):
        inner.append((inner_file(work, data), owner, way + name + " > "))
    elif is_calendar(part):
        for sub, content in ical_files(data):
            inner += contained(sub, content, reader, owner, way + name + ": iCalendar: ", found, work)
    return inner


def look_at(part, reader, owner, way, found, work):
    """Records what a part shows; answers the mails inside it that a program opens."""
    inner = []
    for name in part.names:
        if banned(name):
            found[owner].append(("name", reader, way + name))
    if part.kind != "part":
        return inner
    label = (part.names[0] + ": " if part.names else "") + part.ctype + ": "
    if is_html(part):
        for text in renderings(part):
            hits = scripts_in(text, is_xml(part))
            if hits:
                found[owner].append(("script", reader, way + label + hits[0]))
                break
    if is_xml_file(part):
        hits = xml_scripts_shown(part)
        if hits:
            found[owner].append(("script", reader, way + label + "as XML: " + hits[0]))
    names = [n.lower() for n in part.names]
    if part.ctype in TNEF_TYPES or "winmail.dat" in names or part.data.startswith(TNEF_SIGNATURE):
        for name, data in tnef_files(part.data, work):
            inner += contained(name, data, reader, owner, way + "TNEF: ", found, work)
    if part.ctype in PKCS7_TYPES or any(n.endswith(".p7m") for n in names) or SIGNED_DATA in part.data[:40]:
        content = signed_content(part.data)
        if content:
            inner.append((inner_file(work, content), owner, way + "signed-data > "))
    if is_calendar(part):
        for name, data in ical_files(part.data):
            inner += contained(name, data, reader, owner, way + "iCalendar: ", found, work)
    for name, data in apple_files(part.data):
        inner += contained(name, data, reader, owner, way + "Apple real name: ", found, work)
    if is_mhtml(part):
        inner.append((inner_file(work, part.data), owner, way + "MHTML " + label + "> "))
    return inner


# The product --------------------------------------------------------------------------------------

def product_copy(product, work, job):
    folder = os.path.join(work, "product-%d" % job)
    shutil.rmtree(folder, ignore_errors=True)
    shutil.copytree(product, folder, symlinks=True)
    for stale in ("VarnoKestrane.ini", "VarnoKestrane.app", "VarnoKestrane.log", "VarnoKestrane.bak"):
        if os.path.exists(os.path.join(folder, stale)):
            os.remove(os.path.join(folder, stale))
    shutil.rmtree(os.path.join(folder, "Temp"), ignore_errors=True)
    os.makedirs(os.path.join(folder, "mails"))
    with open(os.path.join(folder, "VarnoKestrane.ini"), "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in SETTINGS))
    return folder


def run_product(folder, mails, results, env):
    """Checks each mail in the folder; answers {mail: (exit code, changed, log texts)}."""
    out = {}
    log = os.path.join(folder, "VarnoKestrane.log")
    for path in mails:
        target = os.path.join(folder, "mails", "in_00001.inp")
        shutil.copyfile(path, target)
        before = os.path.getsize(log) if os.path.exists(log) else 0
        try:
            code = subprocess.run([os.path.join(folder, "KSFastStart"), target], env=env, timeout=300,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
        except subprocess.TimeoutExpired:
            code = "time-out"
        texts = []
        if os.path.exists(log):
            with open(log, "rb") as f:
                f.seek(before)
                for line in f.read().decode("latin-1").split("\r\n"):
                    fields = line.split("\t")
                    if len(fields) == 7 and fields[4] != "Debug" and fields[6] != "passed":
                        texts.append("%s: %s" % (fields[5].split("@")[0], fields[6]))
        result = os.path.join(results, os.path.basename(path))
        shutil.copyfile(target, result)
        with open(path, "rb") as a, open(result, "rb") as b:
            changed = a.read() != b.read()
        out[path] = (code, changed, texts)
    return out


def product_env(work):
    env = dict(os.environ)
    runtime = os.path.join(work, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env.update(XDG_RUNTIME_DIR=runtime, TMPDIR=runtime)
    return env


def check_mails(files, all_readers, folders, scratch, results, env, log=None):
    """What the readers show in each file, what the product answers (in the folders, one thread each) and
    what the readers show in the mail written back of each one passed: (before, verdicts, after)."""
    if log:
        log("reading %d mails with %s" % (len(files), ", ".join(r.name for r in all_readers)))
    before = shown(files, all_readers, scratch)
    if log:
        log("checking them through KSFastStart")
    verdicts = {}
    jobs = len(folders)
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        chunks = [files[j::jobs] for j in range(jobs)]
        for out in pool.map(lambda j: run_product(folders[j], chunks[j], results, env), range(jobs)):
            verdicts.update(out)
    passed = [f for f in files if verdicts[f][0] == 0]
    written = {f: os.path.join(results, os.path.basename(f)) for f in passed}
    if log:
        log("reading the %d passed mails again" % len(passed))
    after_by_result = shown(list(written.values()), all_readers, scratch)
    return before, verdicts, {f: after_by_result[written[f]] for f in passed}


def let_through(kinds, verdict, after):
    """What a reader still shows of the kinds after the product let the mail pass (exit code 0): the
    product neither blocked it nor removed it."""
    return [s for s in after if s[0] in kinds] if verdict[0] == 0 else []


def check(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    scratch = tempfile.mkdtemp(dir=work, prefix="read-")
    results = os.path.join(work, "written-back")
    shutil.rmtree(results, ignore_errors=True)
    os.makedirs(results)
    manifest = []
    with open(os.path.join(args.corpus, "manifest.tsv")) as f:
        for line in f:
            name, family, hides, what = line.rstrip("\n").split("\t")
            manifest.append((os.path.join(args.corpus, name), family, hides, what))
    files = [m[0] for m in manifest]
    all_readers = readers(args)
    folders = [product_copy(args.product, work, j) for j in range(max(1, args.jobs))]
    before, verdicts, after = check_mails(files, all_readers, folders, scratch, results, product_env(work),
                                          lambda text: print(text, file=sys.stderr))
    shutil.rmtree(scratch, ignore_errors=True)
    report(manifest, before, verdicts, after, args, [r.name for r in all_readers])


def report(manifest, before, verdicts, after, args, reader_names):
    gaps, unseen, families = [], [], {}
    for path, family, hides, what in manifest:
        name = os.path.basename(path)
        stats = families.setdefault(family, [0, 0, 0])
        stats[0] += 1
        shows = [s for s in before[path] if s[0] == hides]
        if not shows:
            unseen.append((family, name, what))
            continue
        stats[1] += 1
        code, changed, texts = verdicts[path]
        still = let_through((hides,), verdicts[path], after.get(path, []))
        if still:
            stats[2] += 1
            gaps.append((family, name, hides, still, code, changed, texts))
    out = open(args.report, "w") if args.report else sys.stdout
    w = out.write
    w("# Mails where a reader shows what the product let through\n\n")
    w("Readers: %s. Settings: %s.\n\n" % (", ".join(reader_names + ["text-files"]), " ".join(SETTINGS)))
    w("| family | mails | shown by a reader | let through |\n|---|---|---|---|\n")
    for family, (total, seen, let) in families.items():
        w("| %s | %d | %d | %d |\n" % (family, total, seen, let))
    w("\n%d mails let through of %d that a reader shows something in.\n\n" %
      (len(gaps), sum(s[1] for s in families.values())))
    w("## Let through\n\n")
    current = None
    for family, name, hides, still, code, changed, texts in gaps:
        if family != current:
            w("\n### %s\n\n" % family)
            current = family
        readers_ = sorted({s[1] for s in still})
        w("- `%s`: %s shows %s %s; product: exit %s, %s%s\n" % (
            name, "/".join(readers_), hides, escape(still[0][2]), code, "written back" if changed else "unchanged",
            "; log: " + escape(" | ".join(texts[:3])) if texts else ""))
    w("\n## Shown by no reader (the corpus tests nothing there)\n\n")
    for family, name, what in unseen:
        w("- %s `%s`: %s\n" % (family, name, escape(what)))
    if out is not sys.stdout:
        out.close()
    if args.cpp_table:
        cpp_table(args.cpp_table, gaps, unseen)


NODE_READERS = {"mailparser", "postal-mime"}


def cpp_table(path, gaps, unseen):
    """The left-out table of the product test (tests/KSAttackMailProductTest.cpp) for this run."""
    rows = []
    for family, name, hides, still, _code, _changed, _texts in gaps:
        readers_ = {s[1] for s in still}
        if hides == "script" and readers_ <= NODE_READERS:
            rows.append((family, name, "loNotJudgedHere", "script shown by " + "/".join(sorted(readers_)) + " only"))
        else:
            rows.append((family, name, "loNotYetHandled", ""))
    rows += [(family, name, "loNotJudgedHere", "shown by no reader") for family, name, _what in unseen]
    with open(path, "w") as f:
        f.write("// Written by tests/tools/attack_check.py check --cpp-table: the attack corpus's mails that the product does\n"
                "// not handle yet, by family. One entry a mail: its file name without \".eml\", and why it is left out.\n")
        current = None
        for family, name, why, note in sorted(rows, key=lambda r: (r[0], r[2], r[1])):
            if family != current:
                f.write("    // %s\n" % family)
                current = family
            f.write('    {"%s", %s},%s\n' % (name[:-4] if name.endswith(".eml") else name, why,
                                           "  // " + note if note else ""))


def escape(text):
    return "".join(c if c.isprintable() else "\\x%02x" % ord(c) if ord(c) < 256 else "\\u%04x" % ord(c)
                   for c in text).replace("`", "'")


def shown_command(args):
    work = tempfile.mkdtemp()
    try:
        found = shown([os.path.abspath(m) for m in args.mails], readers(args), work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    out = open(args.out, "w") if args.out else sys.stdout
    for path in args.mails:
        for kind, reader, what in found[os.path.abspath(path)]:
            out.write("%s\t%s\t%s\t%s\n" % (path, kind, reader, escape(what)))
    if out is not sys.stdout:
        out.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    c = sub.add_parser("check")
    c.add_argument("--product", required=True)
    c.add_argument("--corpus", required=True)
    c.add_argument("--work", required=True)
    c.add_argument("--gmime")
    c.add_argument("--node-modules")
    c.add_argument("--jobs", type=int, default=4)
    c.add_argument("--report")
    c.add_argument("--cpp-table", help="also write the product test's table of mails left out to this file")
    s = sub.add_parser("shown")
    s.add_argument("--gmime")
    s.add_argument("--node-modules")
    s.add_argument("--out")
    s.add_argument("mails", nargs="+")
    args = parser.parse_args()
    if args.command == "check":
        check(args)
    else:
        shown_command(args)


if __name__ == "__main__":
    main()
