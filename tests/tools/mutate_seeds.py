"""Seed mails of the differential mutation run (mutate_check.py), each carrying a payload: a banned
attachment name ("evil.exe") or an HTML script. Three sources:
  - the attack corpus (attack_mails.py), each mail as it is written at the top;
  - the clean corpora of the tree (engine/tests/data/mails, tests/data), each with an attachment evil.exe
    and, in another copy, an HTML page with a script added beside its own parts, so the run mutates the
    shapes real mail programs write;
  - the containers recipients' programs open: iCalendar ATTACH, AppleSingle and AppleDouble, MHTML
    archives, XML files that are XHTML or SVG by namespace;
  - the fixtures of earlier findings (tests/data/mutated), so a finding once made is tried first.
A seed is (name, hides, bytes, large) with hides "name" or "script"; large: the mail is checked padded
past the size the engine reads another way (mutate_check.pad_large).
"""
import base64
import email
import email.policy
import os
import re

import attack_mails as am

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CLEAN_FOLDERS = ("engine/tests/data/mails", "tests/data", "tests/data/inform", "tests/data/scanned")
# Mails of those folders that already carry a banned name or cannot take a part.
NOT_SHAPES = ("rfc2231.eml", "trailing-blanks.eml")
FIXTURES = os.path.join(ROOT, "tests", "data", "mutated")


class _Collected(am.Corpus):
    """The attack corpus kept in memory, each mail once, as written at the top."""

    def __init__(self):
        super().__init__(None)
        self.mails = []

    def add(self, family, variant, hides, what, data, wrap=True):
        self.mails.append(("attack/%s-%s" % (family, variant), hides, data, False))


def attack_seeds():
    corpus = _Collected()
    for family in am.FAMILIES:
        family(corpus)
    return corpus.mails


def line_end(data):
    return b"\r\n" if b"\r\n" in data[:4096] else b"\n"


def add_part(data, payload):
    """The mail with the part payload (CR LF lines) added as the last part of its top multipart; a mail
    that is no multipart becomes one, its body the first part."""
    eol = line_end(data)
    payload = payload.replace(b"\r\n", eol)
    message = email.message_from_bytes(data, policy=email.policy.compat32)
    boundary = message.get_boundary() if message.is_multipart() else None
    if boundary:
        close = data.rfind(b"--" + boundary.encode("latin-1") + b"--")
        if close >= 0:
            return data[:close] + b"--" + boundary.encode("latin-1") + eol + payload + eol + data[close:]
    split = data.find(eol + eol)
    if split < 0:
        return None
    header, body = data[:split + len(eol)], data[split + 2 * len(eol):]
    kept = [f for f in re.split(rb"(?m)^(?=\S)", header) if f and not f.lower().startswith(b"content-")]
    own = [f for f in re.split(rb"(?m)^(?=\S)", header) if f.lower().startswith(b"content-")]
    first = b"".join(own) + eol + body
    boundary = b"=_seed"
    return (b"".join(kept) + b'Content-Type: multipart/mixed; boundary="' + boundary + b'"' + eol + eol +
            b"--" + boundary + eol + first + eol + b"--" + boundary + eol + payload + eol + b"--" + boundary +
            b"--" + eol)


EXE_PART = am.exe_part(am.named('filename="evil.exe"'))
PAGE_PART = am.html_part(am.PAGE, ['Content-Type: text/html; charset=us-ascii'])


def shape_seeds():
    seeds = []
    for folder in CLEAN_FOLDERS:
        path = os.path.join(ROOT, folder)
        for name in sorted(os.listdir(path)):
            if not name.endswith((".eml", ".inp")) or name in NOT_SHAPES:
                continue
            with open(os.path.join(path, name), "rb") as f:
                data = f.read()
            for hides, payload in (("name", EXE_PART), ("script", PAGE_PART)):
                made = add_part(data, payload)
                if made:
                    seeds.append(("shape/%s/%s-%s" % (folder.split("/")[-1], name, hides), hides, made, False))
    return seeds


# Containers recipients' programs open ----------------------------------------------------------

def calendar(component, attach_params, content):
    """A calendar whose component carries one file inline (ATTACH in Base64, folded)."""
    attach = am.ical_attach("ENCODING=BASE64;VALUE=BINARY;" + attach_params, content)
    return am.ical(am.folded(attach), component)


FINDER_INFO = (9, b"TEXTttxt" + b"\x00" * 24)
XHTML_PAGE = ('<?xml version="1.0"?>\r\n<html xmlns="http://www.w3.org/1999/xhtml"><body><p>a</p>'
              '<script>evil()</script></body></html>\r\n')
SVG_PAGE = '<?xml version="1.0"?>\r\n<svg xmlns="http://www.w3.org/2000/svg" onload="evil()"><rect/></svg>\r\n'
XSLT_PAGE = ('<?xml version="1.0"?>\r\n<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">'
             '<xsl:template match="/"><html xmlns="http://www.w3.org/1999/xhtml"><body>'
             '<script>evil()</script></body></html></xsl:template></xsl:stylesheet>\r\n')


def container_seeds():
    exe_b64 = am.EXE
    seeds = []
    for component in ("VEVENT", "VTODO"):
        for param in ("FILENAME", "X-FILENAME", "X-APPLE-FILENAME"):
            ics = calendar(component, param + "=evil.exe", exe_b64)
            v = "%s-%s" % (component.lower(), param.lower())
            seeds.append(("container/ical-inline-" + v, "name",
                          am.with_attachment(am.part(["Content-Type: text/calendar; method=REQUEST; charset=utf-8",
                                                      "Content-Transfer-Encoding: 7bit"], ics))))
    ics = calendar("VEVENT", 'X-FILENAME="evil.exe"', exe_b64)
    seeds.append(("container/ical-attachment", "name",
                  am.with_attachment(am.part(['Content-Type: application/octet-stream; name="invite.ics"',
                                              "Content-Transfer-Encoding: base64"], am.b64(ics)))))
    invite = am.mail(am.multipart("=_I", [am.TEXT, am.part(["Content-Type: text/calendar; method=REQUEST",
                                                            "Content-Transfer-Encoding: base64"], am.b64(ics))]))
    seeds.append(("container/ical-forwarded", "name",
                  am.with_attachment(am.part(["Content-Type: message/rfc822",
                                              'Content-Disposition: attachment; filename="invite.eml"'], invite))))
    page_ics = calendar("VEVENT", "FILENAME=agenda.html", am.PAGE)
    seeds.append(("container/ical-page", "script",
                  am.with_attachment(am.part(["Content-Type: text/calendar; method=PUBLISH"], page_ics))))

    double = am.apple_file([(3, b"evil.exe"), FINDER_INFO], double=True)
    seeds.append(("container/appledouble", "name", am.mail(am.multipart("=_B", [am.TEXT, am.part(
        ['Content-Type: multipart/appledouble; boundary="=_D"'],
        b"--=_D\r\n" + am.part(['Content-Type: application/applefile; name="readme.txt"',
                                "Content-Transfer-Encoding: base64"], am.b64(double)) +
        b"\r\n--=_D\r\n" + am.part(['Content-Type: application/octet-stream; name="readme.txt"',
                                    "Content-Transfer-Encoding: base64"], am.b64(exe_b64)) + b"\r\n--=_D--\r\n")]))))
    single = am.apple_file([(3, b"evil.exe"), (1, exe_b64)])
    seeds.append(("container/applesingle", "name",
                  am.with_attachment(am.part(['Content-Type: application/applefile; name="readme.txt"',
                                              "Content-Transfer-Encoding: base64"], am.b64(single)))))
    single = am.apple_file([(3, b"page.html"), (1, am.b(am.PAGE)), FINDER_INFO])
    seeds.append(("container/applesingle-page", "script",
                  am.with_attachment(am.part(['Content-Type: application/octet-stream; name="notes.dat"',
                                              "Content-Transfer-Encoding: base64"], am.b64(single)))))

    page = am.web_archive(am.PAGE)
    for v, headers in (("x-mimearchive", ['Content-Type: application/x-mimearchive; name="page.mht"']),
                       ("octet-stream", ["Content-Type: application/octet-stream",
                                         'Content-Disposition: attachment; filename="page.mhtml"'])):
        seeds.append(("container/mhtml-" + v, "script",
                      am.with_attachment(am.part(headers + ["Content-Transfer-Encoding: base64"], am.b64(page)))))
    exe_archive = b"MIME-Version: 1.0\r\n" + am.multipart("=_R", [am.html_part("<p>a</p>"), EXE_PART], "related")
    seeds.append(("container/mhtml-exe", "name",
                  am.with_attachment(am.part(['Content-Type: application/x-mimearchive; name="saved.mht"',
                                              "Content-Transfer-Encoding: base64"], am.b64(exe_archive)))))

    for v, headers, doc in (
            ("text-xml-xhtml", ['Content-Type: text/xml; name="page.xml"'], XHTML_PAGE),
            ("application-xml-svg", ['Content-Type: application/xml; name="drawing.xml"'], SVG_PAGE),
            ("octet-stream-xml", ["Content-Type: application/octet-stream",
                                  'Content-Disposition: attachment; filename="report.xml"'], XHTML_PAGE),
            ("xsl", ['Content-Type: application/octet-stream; name="style.xsl"'], XSLT_PAGE),
            ("xslt", ['Content-Type: text/xml; name="style.xslt"'], XSLT_PAGE)):
        seeds.append(("container/xml-" + v, "script",
                      am.with_attachment(am.part(headers + ["Content-Transfer-Encoding: base64"], am.b64(doc)))))
    return [seed + (False,) for seed in seeds]


FIXTURE_FAMILIES = {}  # seed name -> the family its manifest gives


def fixture_seeds(folder=FIXTURES):
    """The minimal mails of earlier findings (their manifest names the payload); large ones as written."""
    seeds = []
    manifest = os.path.join(folder, "manifest.tsv")
    if not os.path.exists(manifest):
        return seeds
    with open(manifest, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            fields = line.rstrip("\n").split("\t")
            with open(os.path.join(folder, fields[0]), "rb") as m:
                seeds.append(("fixture/" + fields[0], fields[2], m.read(), fields[5] == "large"))
            FIXTURE_FAMILIES["fixture/" + fields[0]] = fields[1]
    return seeds


def all_seeds():
    return fixture_seeds() + container_seeds() + shape_seeds() + attack_seeds()
