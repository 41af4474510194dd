#!/usr/bin/env python3
"""Differential mutation run: mutates seed mails that carry a payload (a banned name "evil.exe" or an HTML
script) where mail readers part ways, asks the readers of attack_check.py what each mutant shows, checks
each through KSFastStart, and reports every mail in which a reader shows the payload and the product lets
it through (exit code 0, and for a script the mail written back, read again, still shows it).

Usage:
  mutate_check.py run --product DIR [--work DIR] [--seconds N | --mails N] [--seed N] [--jobs N]
                      [--gmime PROGRAM] [--node-modules DIR] [--findings DIR] [--notes FILE]
                      [--large-every N] [--no-minimise]

Each finding is minimised (mutation steps, then lines, parameters and bytes dropped while it holds) and
saved in FINDINGS (default WORK/findings) as a mail with a line in FINDINGS/manifest.tsv:
  file TAB family TAB hides TAB readers TAB mutation chain TAB size ("large": checked padded, pad_large)
and, given --notes, as a Markdown entry appended to FILE. The run is the same for a fixed seed: the
mutants of each round follow from the seed and the round's number, and the rounds are judged in order.
The exit code is 1 when something was found; the last line counts mails tried, findings and readers.
"""
import argparse
import base64
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import sys
import tempfile
import time
import types

import attack_check as ac
import mutate_seeds

LARGE = 15 * 1024 * 1024 + 4096  # past the size from which the engine reads a mail another way
ROUND = 40  # mails a worker reads at once (one reader program for all of them)


# The places of a mail that mutations change ---------------------------------------------------------

STRUCTURAL = r"content-(?:type|disposition|transfer-encoding)"
FIELD = re.compile(r"(?im)^(" + STRUCTURAL + r")([ \t]*:)([^\r\n]*(?:(?:\r\n|\n\r|\n|\r)[ \t][^\r\n]*)*)")
PARAM = re.compile(r'(;[ \t]*)([A-Za-z0-9_*.-]+)([ \t]*=[ \t]*)("(?:[^"\\\r\n]|\\.)*"|[^;\s"]*)')
NAME_PARAM = re.compile(r"(?i)^(?:file)?name(?:\*\d*\*?|\*)?$")
LINE_END = re.compile(r"\r\n|\n\r|\n|\r")
BOUNDARY = re.compile(r'(?i)boundary[ \t]*=[ \t]*("([^"\r\n]*)"|([^;\s"]+))')

SPECIALS = list("?=@<>[],/:\\)(;") + [" ", "\t", '"']
TE_TOKENS = ["x-foo", "8bits", "7-bit", "none", "base64,", "base64.", "base64/", "base64;", "base64 x",
             "quoted-printable,", "quoted-printable.", "quoted-printable/", "base-64", "b64", "x-base64",
             "BASE64", " base64 ", "base64 (c)", "(c) base64", "7bit base64", "binary", "8bit", "x-uuencode",
             "quoted-printable", "base64", "=?us-ascii?Q?base64?=", "\"base64\"", "base64\x00"]
CHARSETS = ["utf-8", "us-ascii", "iso-8859-1", "UTF-8", "windows-1252", "x-unknown"]
WIDE_CHARSETS = [("utf-16le", "utf-16-le"), ("utf-16", "utf-16"), ("utf-16be", "utf-16-be"), ("utf-7", "utf-7"),
                 ("utf-32le", "utf-32-le"), ("ibm037", "cp037")]
MULTIPART_SUBTYPES = ["mixed", "related", "alternative", "digest", "parallel", "signed", "report", "x-foo",
                      "appledouble", "encrypted", "form-data", "Mixed", "mixed;", "mixed/x", "", "mixed x"]
MESSAGE_SUBTYPES = ["rfc822", "global", "news", "partial", "x-foo", "external-body", "delivery-status",
                    "RFC822", "rfc822 ", "rfc822/x", "", "rfc822;"]
LEAF_TYPES = ["text/html", "TEXT/HTML", "text/x-html", "application/xhtml+xml", "image/svg+xml", "text/html/x",
              '"text/html"', "text/htm", "text /html", "text/ html", "text/html x", "application/octet-stream",
              "text/plain", "text", "", "application/x-msdownload", "text/xml", "message/rfc822", "x/y"]
UNPARSEABLE_TYPES = ["foo", ";", "/", "message", "message/", "/rfc822", '"message/rfc822"', "message rfc822",
                     "=?us-ascii?Q?message/rfc822?=", "message/rfc822/x", "(c)", "message\\/rfc822"]


def sites(text, regex):
    return list(regex.finditer(text))


def eol_of(text):
    m = LINE_END.search(text)
    return m.group(0) if m else "\r\n"


def ew(rng, value, charset=None):
    """value as one encoded word, B or Q, in a charset that keeps ASCII."""
    charset = charset or rng.choice(CHARSETS[:4])
    data = value.encode("latin-1")
    if rng.random() < 0.5:
        return "=?%s?B?%s?=" % (charset, base64.b64encode(data).decode())
    return "=?%s?%s?%s?=" % (charset, rng.choice("Qq"), "".join(
        chr(c) if chr(c).isalnum() else "_" if c == 32 else "=%02X" % c for c in data))


def pct(value, everything=False, rng=None):
    return "".join("%%%02X" % ord(c) if everything or not c.isalnum() or (rng and rng.random() < 0.3) else c
                   for c in value)


def unquote(value):
    if len(value) >= 2 and value[0] == value[-1] == '"':
        return re.sub(r"\\(.)", r"\1", value[1:-1])
    return value


def pick_param(rng, text, names_only=False):
    """A parameter of a structural field: (field match, param match, absolute start, absolute end)."""
    found = []
    for field in sites(text, FIELD):
        for param in PARAM.finditer(field.group(3)):
            if names_only and not NAME_PARAM.match(param.group(2)):
                continue
            found.append((field, param))
    if not found:
        return None
    names = [f for f in found if NAME_PARAM.match(f[1].group(2))]
    field, param = rng.choice(names if names and rng.random() < 0.7 else found)
    base = field.start(3)
    return field, param, base + param.start(), base + param.end()


def name_site(rng, text, names_only):
    """A parameter with a value (a name where there is one): (param match, start, end, name, value)."""
    p = pick_param(rng, text, names_only=names_only)
    if not p:
        return None
    _field, param, start, end = p
    value = unquote(param.group(4))
    return (param, start, end, param.group(2).split("*")[0], value) if value else None


def replace(text, start, end, new):
    return text[:start] + new + text[end:]


def boundaries(text):
    return [(m.group(2) if m.group(2) is not None else m.group(3), m) for m in BOUNDARY.finditer(text)]


# Mutation operators: each takes (rng, text) and answers (text, what it did) or None where it has no place.

def op_te_token(rng, text):
    fields = [f for f in sites(text, FIELD) if f.group(1).lower() == "content-transfer-encoding"]
    token = rng.choice(TE_TOKENS)
    if not fields:
        heads = [m for m in sites(text, FIELD) if m.group(1).lower() == "content-type"]
        if not heads:
            return None
        at = rng.choice(heads)
        eol = eol_of(text)
        return replace(text, at.end(), at.end(), eol + "Content-Transfer-Encoding: " + token), "added " + repr(token)
    f = rng.choice(fields)
    return replace(text, f.start(3), f.end(3), " " + token), repr(f.group(3).strip()) + " -> " + repr(token)


def op_cut(rng, text):
    """A special character or blank in an unquoted value, after the value or inside it."""
    p = pick_param(rng, text)
    if not p:
        return None
    _field, param, start, end = p
    value = unquote(param.group(4))
    special = rng.choice(SPECIALS)
    tail = rng.choice(["x", "", "1]", ".txt", "x y", "=x", special])
    if rng.random() < 0.75 or not value:
        new = value + special + tail
    else:
        at = rng.randrange(len(value) + 1)
        new = value[:at] + special + value[at:]
    if rng.random() < 0.2:
        new = special + new
    out = param.group(1) + param.group(2) + param.group(3) + new
    return replace(text, start, end, out), "%s=%s" % (param.group(2), new)


def op_quote(rng, text):
    p = pick_param(rng, text)
    if not p:
        return None
    _field, param, start, end = p
    value = unquote(param.group(4))
    if not value:
        return None
    at = rng.randrange(len(value))
    forms = ['"%s\\%s"' % (value[:at], value[at:]), '"%s' % value, "'%s'" % value, '%s"%s"' % (value[:at], value[at:]),
             '""%s""' % value, '"%s"x' % value, '"%s\\"' % value, '"%s"' % value, value,
             '"%s\\"%s"' % (value[:at], value[at:]), '"%s" "%s"' % (value[:at], value[at:])]
    new = rng.choice(forms)
    return replace(text, start, end, param.group(1) + param.group(2) + param.group(3) + new), \
        "%s=%s" % (param.group(2), new)


def op_comment(rng, text):
    fields = sites(text, FIELD)
    if not fields:
        return None
    f = rng.choice(fields)
    value = f.group(3)
    places = [0, len(value)] + [m.start() for m in re.finditer(r"[;=/]", value)] + \
        [m.end() for m in re.finditer(r"[;=/]", value)]
    if rng.random() < 0.3 and value:
        places.append(rng.randrange(len(value)))
    at = rng.choice(places)
    comment = rng.choice(["(c)", " (c) ", "(a(b)c)", "(\\))", "(x", "()", '("x")', "(;)", "(=?utf-8?Q?x?=)"])
    return replace(text, f.start(3) + at, f.start(3) + at, comment), "%s at %d of %s" % (comment, at, f.group(1))


def op_encoded_field(rng, text):
    fields = sites(text, FIELD)
    if not fields:
        return None
    f = rng.choice(fields)
    value = LINE_END.sub("", f.group(3)).strip()
    if rng.random() < 0.3 and len(value) > 4:
        at = rng.randrange(1, len(value))
        new = ew(rng, value[:at]) + " " + ew(rng, value[at:])
    else:
        new = ew(rng, value)
    return replace(text, f.start(3), f.end(3), " " + new), "whole %s as %s" % (f.group(1), new)


def op_encoded_token(rng, text):
    """One token as an encoded word: the type or subtype, a parameter value, a transfer encoding."""
    fields = sites(text, FIELD)
    if not fields:
        return None
    f = rng.choice(fields)
    value = f.group(3)
    choices = []
    head = re.match(r"[ \t]*([^;\s(]+)", value)
    if head:
        token = head.group(1)
        choices.append((head.start(1), head.end(1), token))
        if "/" in token:
            slash = head.start(1) + token.index("/")
            choices += [(head.start(1), slash, token[:token.index("/")]), (slash + 1, head.end(1), token.split("/", 1)[1])]
    for param in PARAM.finditer(value):
        v = param.group(4)
        choices.append((param.start(4), param.end(4), unquote(v)))
    choices = [c for c in choices if c[2]]
    if not choices:
        return None
    start, end, token = rng.choice(choices)
    word = ew(rng, token)
    if rng.random() < 0.3:
        word = '"%s"' % word
    return replace(text, f.start(3) + start, f.start(3) + end, word), "%s %r as %s" % (f.group(1), token, word)


def op_rfc2231(rng, text):
    site = name_site(rng, text, rng.random() < 0.8)
    if not site:
        return None
    param, start, end, name, value = site
    charset = rng.choice(["utf-8", "us-ascii", "", "UTF-8", "iso-8859-1", "x-unknown"])
    lang = rng.choice(["", "", "en", "x"])
    form = rng.randrange(4)
    if form == 0:
        new = "%s*=%s'%s'%s" % (name, charset, lang, pct(value, rng=rng))
    else:
        cuts = sorted(rng.sample(range(1, len(value)), min(len(value) - 1, rng.randint(1, 3)))) if len(value) > 1 else []
        pieces = [value[a:b] for a, b in zip([0] + cuts, cuts + [len(value)])]
        items = []
        for i, piece in enumerate(pieces):
            number = str(i) if form != 3 else rng.choice([str(i), "0" + str(i), str(i + 1)])
            if i == 0 and rng.random() < 0.5:
                items.append("%s*%s*=%s'%s'%s" % (name, number, charset, lang, pct(piece, rng=rng)))
            elif rng.random() < 0.4 and i > 0:
                items.append("%s*%s*=%s" % (name, number, pct(piece, rng=rng)))
            else:
                items.append('%s*%s="%s"' % (name, number, piece) if rng.random() < 0.6 else "%s*%s=%s" % (name, number, piece))
        if form == 2:
            rng.shuffle(items)
        new = "; ".join(items)
    return replace(text, start, end, param.group(1) + new), new


def op_twice(rng, text):
    """A value whose decoded text is an encoded word, or a raw encoded word inside a parameter value."""
    site = name_site(rng, text, True)
    if not site:
        return None
    param, start, end, name, value = site
    word = ew(rng, value)
    k = rng.randrange(1, len(value)) if len(value) > 1 else 1
    forms = [
        "%s*=utf-8''%s" % (name, pct(word, everything=rng.random() < 0.5)),
        "%s*=''%s" % (name, pct(word)),
        '%s="%s"' % (name, word),
        "%s=%s" % (name, word),
        '%s="x %s"' % (name, word),
        '%s*0="=?utf-8?Q?%s"; %s*1="%s?="' % (name, value[:k], name, value[k:]),
        "%s*0*=utf-8''%s; %s*1*=%s" % (name, pct("=?utf-8?Q?" + value[:k]), name, pct(value[k:] + "?=")),
        '%s="%s"' % (name, ew(rng, word)),
        "%s*=utf-8''%s" % (name, pct(ew(rng, word))),
        '%s="%s"' % (name, ew(rng, value[:k]) + ew(rng, value[k:])),
    ]
    new = rng.choice(forms)
    return replace(text, start, end, param.group(1) + new), new


def op_charset(rng, text):
    """The name in a charset that does not keep ASCII as ASCII, as an encoded word or RFC 2231."""
    site = name_site(rng, text, True)
    if not site:
        return None
    param, start, end, name, value = site
    label, codec = rng.choice(WIDE_CHARSETS)
    data = value.encode(codec, "replace")
    if rng.random() < 0.5:
        new = '%s="=?%s?B?%s?="' % (name, label, base64.b64encode(data).decode())
    else:
        new = "%s*=%s''%s" % (name, label, "".join("%%%02X" % c for c in data))
    return replace(text, start, end, param.group(1) + new), new


def op_line_ends(rng, text):
    form = rng.randrange(6)
    ends = rng.choice(["\n", "\r", "\n\r", "\r\r\n", "\r\n"])
    if form == 0:
        return LINE_END.sub(ends, text), "every line end %r" % ends
    lines = list(LINE_END.finditer(text))
    if not lines:
        return None
    if form == 1:  # one line end
        m = rng.choice(lines)
        return replace(text, m.start(), m.end(), ends), "line end at %d %r" % (m.start(), ends)
    if form == 2:  # the line end before a boundary line
        found = [m for m in lines if text.startswith("--", m.end())]
        if not found:
            return None
        m = rng.choice(found)
        return replace(text, m.start(), m.end(), ends), "line end before a boundary line %r" % ends
    if form == 3:  # a header block, from a boundary line (or the top) to its empty line
        starts = [0] + [m.end() for m in lines if text.startswith("--", m.end())]
        s = rng.choice(starts)
        blank = re.compile(r"(\r\n|\n\r|\n|\r)(\r\n|\n\r|\n|\r)").search(text, s)
        stop = blank.end() if blank else len(text)
        return text[:s] + LINE_END.sub(ends, text[s:stop]) + text[stop:], "a header block's line ends %r" % ends
    if form == 4:  # from a place to the end
        m = rng.choice(lines)
        return text[:m.start()] + LINE_END.sub(ends, text[m.start():]), "line ends %r from %d on" % (ends, m.start())
    m = rng.choice(lines)  # a line end doubled or dropped
    return replace(text, m.start(), m.end(), rng.choice([m.group(0) * 2, "", " "])), "line end at %d changed" % m.start()


def op_boundary(rng, text):
    found = boundaries(text)
    if not found:
        return None
    value, m = rng.choice(found)
    if not value:
        return None
    form = rng.randrange(6)
    lines = "--" + value
    if form == 0:  # special characters in the boundary, the same in its lines
        new_value = value + rng.choice(SPECIALS) + rng.choice(["x", ""])
        quoted = rng.random() < 0.5
        param = 'boundary="%s"' % new_value if quoted else "boundary=" + new_value
        text = text.replace(lines, "--" + new_value)
        found = [mm for v, mm in boundaries(text) if v == new_value]
        if not found:
            return None
        return replace(text, found[0].start(), found[0].end(), param), param
    if form == 1:  # quoting
        param = "boundary=" + value if m.group(2) is not None else 'boundary="%s"' % value
        return replace(text, m.start(), m.end(), param), param
    if form == 2:  # a second boundary parameter
        other = "boundary=\"x%s\"" % value[:4]
        new = m.group(0) + "; " + other if rng.random() < 0.5 else other + "; " + m.group(0)
        return replace(text, m.start(), m.end(), new), new
    if form == 3:  # junk after a boundary line
        at = [mm.end() for mm in re.finditer(re.escape(lines) + r"(?!-)", text)]
        if not at:
            return None
        a = rng.choice(at)
        junk = rng.choice([" ", "\t", " x", "x", "--x", "  --"])
        return replace(text, a, a, junk), "%r after a boundary line" % junk
    if form == 4:  # the boundary as RFC 2231
        param = rng.choice(["boundary*=''%s" % pct(value), "boundary*0=\"%s\"; boundary*1=\"%s\"" % (value[:1], value[1:]),
                            "boundary*=us-ascii'en'%s" % value])
        return replace(text, m.start(), m.end(), param), param
    blank = rng.choice([" ", "\t"])  # blanks inside the boundary's lines and value
    new_value = value[:1] + blank + value[1:]
    text = text.replace(lines, "--" + new_value)
    first_word = new_value.split()[:1]
    found = [mm for v, mm in boundaries(text) if v == new_value or [v] == first_word]
    if not found:
        return None
    param = 'boundary="%s"' % new_value if rng.random() < 0.6 else "boundary=" + new_value
    return replace(text, found[0].start(), found[0].end(), param), param


def split_mail(text):
    m = re.compile(r"(\r\n|\n\r|\n|\r)(\r\n|\n\r|\n|\r)").search(text)
    if not m:
        return None
    return text[:m.start() + len(m.group(1))], text[m.end():], m.group(1)


COMMON = re.compile(r"(?im)^(?:from|to|subject|date|message-id|mime-version)[ \t]*:.*(?:(?:\r\n|\n)[ \t].*)*(?:\r\n|\n|\r)")


def op_nest(rng, text):
    """The mail as a part of another, as an attached mail, in a digest (also with an unparseable type)."""
    split = split_mail(text)
    if not split:
        return None
    header, body, eol = split
    common = "".join(m.group(0) for m in COMMON.finditer(header)) or \
        "From: a@x.test%sMIME-Version: 1.0%s" % (eol, eol)
    own = COMMON.sub("", header)
    form = rng.choice(["part", "related", "alternative", "attached", "attached", "digest", "digest-unparseable",
                       "digest-unparseable", "digest-in-mixed"])
    boundary = "=_N%d" % rng.randrange(100)
    while "--" + boundary in text:
        boundary += "n"
    text_part = "Content-Type: text/plain%s%sHello.%s" % (eol, eol, eol)
    if form in ("part", "related", "alternative"):
        inner = own + eol + body
        sub = {"part": "mixed"}.get(form, form)
        parts = [text_part, inner]
        what = "as a part of multipart/" + sub
    elif form == "attached":
        kind = rng.choice(["message/rfc822", "message/rfc822", "message/global", "message/news", "MESSAGE/RFC822",
                           "message/rfc822; name=fwd.eml"])
        inner = "Content-Type: %s%sContent-Disposition: attachment; filename=\"fwd.eml\"%s%s%s" % (
            kind, eol, eol, eol, text)
        parts = [text_part, inner]
        sub = "mixed"
        what = "attached as " + kind
    else:
        kind = "" if form == "digest" else rng.choice(UNPARSEABLE_TYPES)
        inner = ("Content-Type: %s%s" % (kind, eol) if kind else "") + eol + text
        parts = [inner] if form != "digest-in-mixed" else [eol + text]
        sub = "digest"
        what = "in a digest" + (" with Content-Type: " + kind if kind else "")
    body = "".join("--%s%s%s%s" % (boundary, eol, p, eol) for p in parts) + "--%s--%s" % (boundary, eol)
    if form == "digest-in-mixed":
        digest = 'Content-Type: multipart/digest; boundary="%s"%s%s%s' % (boundary, eol, eol, body)
        outer = boundary + "o"
        body = "--%s%s%s%s--%s%s%s%s--%s--%s" % (outer, eol, text_part, eol, outer, eol, digest, eol, outer, eol)
        boundary, sub, what = outer, "mixed", "in a digest inside a mixed"
    return common + 'Content-Type: multipart/%s; boundary="%s"%s%s%s' % (sub, boundary, eol, eol, body), what


def op_container_type(rng, text):
    types_ = [m for m in sites(text, FIELD) if m.group(1).lower() == "content-type"]
    heads = []
    for f in types_:
        m = re.match(r"([ \t]*)(multipart|message)([ \t]*/[ \t]*)([^;\s]*)", f.group(3), re.I)
        if m:
            heads.append((f, m))
    if not heads:
        return None
    f, m = rng.choice(heads)
    kind = m.group(2).lower()
    sub = rng.choice(MULTIPART_SUBTYPES if kind == "multipart" else MESSAGE_SUBTYPES)
    main = rng.choice([m.group(2), m.group(2).upper(), m.group(2).capitalize()])
    slash = rng.choice(["/", "/", " /", "/ ", " / "])
    new = m.group(1) + main + slash + sub
    return replace(text, f.start(3) + m.start(), f.start(3) + m.end(), new), "%s -> %s" % (m.group(0).strip(), new)


def op_type(rng, text):
    types_ = [m for m in sites(text, FIELD) if m.group(1).lower() == "content-type"
              and not re.match(r"\s*multipart", m.group(3), re.I)]
    if not types_:
        return None
    f = rng.choice(types_)
    m = re.match(r"[ \t]*([^;\s]*)", f.group(3))
    new = rng.choice(LEAF_TYPES)
    return replace(text, f.start(3) + m.start(1), f.start(3) + m.end(1), new), "%s -> %s" % (m.group(1), new)


def op_field_syntax(rng, text):
    fields = sites(text, FIELD)
    if not fields:
        return None
    f = rng.choice(fields)
    form = rng.randrange(6)
    eol = eol_of(text)
    if form == 0:
        name = rng.choice([f.group(1).upper(), f.group(1).lower(), f.group(1).title()])
        return replace(text, f.start(1), f.end(1), name), "field name " + name
    if form == 1:
        colon = rng.choice([" :", "\t:", ":", ": ", "::", "\v:", "\xa0:"])
        return replace(text, f.start(2), f.end(2), colon), "colon %r" % colon
    if form == 2:  # fold at a blank or after a ';'
        value = f.group(3)
        places = [m.start() for m in re.finditer(r"[ \t]", value)] + [m.end() for m in re.finditer(";", value)]
        if not places:
            return None
        at = f.start(3) + rng.choice(places)
        fold = eol + rng.choice([" ", "\t", "  "])
        return replace(text, at, at, fold), "folded at %d" % (at - f.start(3))
    if form == 3:  # the field given twice, the other value before or after
        other = {"content-type": " text/plain", "content-disposition": " inline",
                 "content-transfer-encoding": " 7bit"}[f.group(1).lower()]
        copy = f.group(1) + ":" + other + eol
        if rng.random() < 0.5:
            return replace(text, f.start(), f.start(), copy), "a field %r before" % copy.strip()
        return replace(text, f.end(), f.end(), eol + copy.rstrip("\r\n")), "a field %r after" % copy.strip()
    if form == 4:  # the field given twice, the same value
        return replace(text, f.end(), f.end(), eol + f.group(0)), "the field twice"
    value = f.group(3)  # a blank or none after the colon
    return replace(text, f.start(3), f.end(3), value.lstrip(" \t") if value[:1] in " \t" else " " + value), \
        "blank after the colon changed"


def op_param_syntax(rng, text):
    p = pick_param(rng, text)
    if not p:
        return None
    field, param, start, end = p
    form = rng.randrange(6)
    if form == 0:
        new = param.group(1) + param.group(2) + rng.choice([" = ", "=\t", " =", "= ", "=="]) + param.group(4)
    elif form == 1:
        new = rng.choice([" ", ";;", "; ;", ",", "\t"]) + param.group(2) + param.group(3) + param.group(4)
    elif form == 2:
        new = param.group(0) + rng.choice([";", " ;", ";;"])
    elif form == 3:
        new = param.group(1) + param.group(2).upper() + param.group(3) + param.group(4)
    elif form == 4:  # the parameter twice, a harmless value before or after
        other = param.group(1) + param.group(2) + '="harmless.txt"'
        new = other + param.group(0) if rng.random() < 0.5 else param.group(0) + other
    else:
        new = param.group(1) + param.group(2) + param.group(3) + param.group(4) + "; " + param.group(2) + "="
    return replace(text, start, end, new), repr(new)


def op_drop(rng, text):
    lines = re.split(r"(?<=\n)|(?<=\r)(?!\n)", text)
    if len(lines) < 3:
        return None
    i = rng.randrange(len(lines))
    return "".join(lines[:i] + lines[i + 1:]), "line %d dropped: %r" % (i, lines[i][:40])


OPERATORS = [  # name, operator, weight
    ("te-token", op_te_token, 3), ("cut", op_cut, 4), ("quote", op_quote, 2), ("comment", op_comment, 2),
    ("encoded-field", op_encoded_field, 2), ("encoded-token", op_encoded_token, 3), ("rfc2231", op_rfc2231, 3),
    ("twice", op_twice, 3), ("charset", op_charset, 1), ("line-ends", op_line_ends, 3), ("boundary", op_boundary, 2),
    ("nest", op_nest, 3), ("container-type", op_container_type, 2), ("type", op_type, 2),
    ("field-syntax", op_field_syntax, 2), ("param-syntax", op_param_syntax, 2), ("drop", op_drop, 1),
]
BY_NAME = {name: (op, weight) for name, op, weight in OPERATORS}


def pad_large(data):
    """The mail padded past LARGE with filler lines at the start of its body (a multipart's preamble, which
    no reader shows); a mail that is no multipart is first made a part of one."""
    text = data.decode("latin-1")
    if not boundaries(text.split("\n\n", 1)[0] if "\r\n\r\n" not in text else text.split("\r\n\r\n", 1)[0]):
        text = op_nest(random.Random(0), text)[0] if split_mail(text) else text
    split = split_mail(text)
    if not split:
        return data + b"\r\n" * (LARGE // 2)
    header, body, eol = split
    line = "x" * 76 + eol
    filler = line * (LARGE // len(line) + 1)
    return (header + eol + filler + body).encode("latin-1")


class Mutant:
    def __init__(self, seed, hides, data, chain, large):
        self.seed, self.hides, self.data, self.chain, self.large = seed, hides, data, chain, large

    def bytes(self):
        return pad_large(self.data) if self.large else self.data


def mutate(rng, base, large_every):
    """One mutant of base (a Mutant): one to three operators after the chain base has."""
    text = base.data.decode("latin-1")
    chain = list(base.chain)
    steps = rng.choices([1, 2, 3], [5, 4, 2])[0]
    names = [n for n, _o, _w in OPERATORS]
    weights = [w for _n, _o, w in OPERATORS]
    for _ in range(steps):
        for _try in range(6):
            name = rng.choices(names, weights)[0]
            step_seed = rng.randrange(1 << 30)
            done = BY_NAME[name][0](random.Random(step_seed), text)
            if done and done[0] != text:
                text = done[0]
                chain.append((name, step_seed, done[1]))
                break
    large = base.large or (large_every > 0 and rng.randrange(large_every) == 0)
    if large and not base.large:
        chain.append(("large", 0, "padded past %d bytes" % LARGE))
    return Mutant(base.seed, base.hides, text.encode("latin-1"), chain, large)


def replay(seed_data, chain):
    """The mail the steps of chain make of the seed (each with its own random state)."""
    text = seed_data.decode("latin-1")
    for name, step_seed, _what in chain:
        if name == "large":
            continue
        done = BY_NAME[name][0](random.Random(step_seed), text)
        if not done:
            return None
        text = done[0]
    return text.encode("latin-1")


# Checking mails in worker processes, one product folder each --------------------------------------

_worker = {}


def _init_worker(product, work, gmime, node_modules, slots):
    job = slots.get()
    folder_root = os.path.join(work, "job-%d" % job)
    os.makedirs(folder_root, exist_ok=True)
    _worker.update(
        folder=ac.product_copy(product, folder_root, 0), root=folder_root, env=ac.product_env(folder_root),
        readers=ac.readers(types.SimpleNamespace(gmime=gmime, node_modules=node_modules)))


def _check(batch):
    """[(hides, bytes)] -> [(before, verdict, let through)] for each mail."""
    root = _worker["root"]
    scratch = tempfile.mkdtemp(dir=root, prefix="read-")
    results = tempfile.mkdtemp(dir=root, prefix="back-")
    try:
        files = []
        for i, (_hides, data) in enumerate(batch):
            path = os.path.join(scratch, "m%04d.eml" % i)
            with open(path, "wb") as f:
                f.write(data)
            files.append(path)
        before, verdicts, after = ac.check_mails(files, _worker["readers"], [_worker["folder"]], scratch, results,
                                                 _worker["env"])
        out = []
        for (hides, _data), path in zip(batch, files):
            shown = before[path]
            through = ac.let_through(("name", "script"), verdicts[path], after.get(path, []))
            out.append((shown, verdicts[path][0], through))
        return out
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
        shutil.rmtree(results, ignore_errors=True)


class Checker:
    def __init__(self, args):
        work = os.path.abspath(args.work)
        os.makedirs(work, exist_ok=True)
        import multiprocessing
        context = multiprocessing.get_context("fork")
        slots = context.Manager().Queue()
        for j in range(args.jobs):
            slots.put(j)
        self.jobs = args.jobs
        self.pool = concurrent.futures.ProcessPoolExecutor(
            args.jobs, mp_context=context, initializer=_init_worker,
            initargs=(os.path.abspath(args.product), work, args.gmime, args.node_modules, slots))
        self.reader_names = [r.name.lower() for r in ac.readers(args)]

    def check(self, mails):
        """[(hides, bytes)] -> results in order, the mails spread over the workers."""
        chunks = [mails[i:i + ROUND] for i in range(0, len(mails), ROUND)]
        if len(chunks) < self.jobs and mails:
            size = max(1, -(-len(mails) // self.jobs))
            chunks = [mails[i:i + size] for i in range(0, len(mails), size)]
        out = []
        for part in self.pool.map(_check, chunks):
            out += part
        return out


def is_finding(result, hides=None):
    """What a reader shows and the product let through: [(kind, reader, what)]; a product that answered
    neither 0 nor 1 counts too."""
    shown, code, through = result
    if code not in (0, 1):
        return [("error", "KSFastStart", "exit code %s" % code)]
    if hides:
        through = [t for t in through if t[0] == hides]
    return through


# Minimising a finding -------------------------------------------------------------------------------

def holds(result, finding):
    through = is_finding(result)
    kinds = {t[0] for t in finding}
    readers_ = {t[1] for t in finding}
    return any(t[0] in kinds and t[1] in readers_ for t in through)


def pieces(text):
    return [p for p in re.split(r"(?<=\n)|(?<=\r)(?!\n)", text) if p]


class Trials:
    """Tries candidate mails of a finding, as many at once as the checker takes."""

    def __init__(self, checker, finding):
        self.checker, self.finding, self.checks = checker, finding, 0

    def first_holding(self, candidates):
        candidates = [c for c in candidates if c is not None and c.data is not None]
        step = self.checker.jobs * 8
        for at in range(0, len(candidates), step):
            group = candidates[at:at + step]
            results = self.checker.check([(c.hides, c.bytes()) for c in group])
            self.checks += len(group)
            for c, r in zip(group, results):
                if holds(r, self.finding):
                    return c
        return None


def cut_chain(trials, mutant, seed_data):
    """The mutant made by the fewest steps of its chain that still hold the finding; padded only where
    the size is needed."""
    chain = [s for s in mutant.chain if s[0] != "large"]
    large = [("large", 0, "padded past %d bytes" % LARGE)] if mutant.large else []
    while chain:
        tries = []
        for i in range(len(chain)):
            shorter = chain[:i] + chain[i + 1:]
            tries.append(Mutant(mutant.seed, mutant.hides, replay(seed_data, shorter), shorter + large, mutant.large))
        kept = trials.first_holding(tries)
        if not kept:
            break
        mutant, chain = kept, [s for s in kept.chain if s[0] != "large"]
    if mutant.large:
        small = trials.first_holding([Mutant(mutant.seed, mutant.hides, mutant.data, chain, False)])
        mutant = small or mutant
    return mutant


def units(text):
    """The lines of a mail grouped as the minimiser drops them: (kind, lines) with kind "keep" (empty
    lines and boundary lines, which hold the structure), "line" (a field with its folds, or a body line)."""
    delimiters = {"--" + b for b, _m in boundaries(text) if b}
    out = []
    for line in pieces(text):
        bare = line.rstrip("\r\n")
        if not bare or any(bare.startswith(d) for d in delimiters):
            out.append(["keep", [line]])
        elif line[:1] in " \t" and out and out[-1][0] == "line":
            out[-1][1].append(line)
        else:
            out.append(["line", [line]])
    return out


def joined(groups):
    return "".join("".join(lines) for _kind, lines in groups)


def minimise(trials, mutant, log):
    """The smallest mail found that still holds the finding: whole parts dropped, then fields and body
    lines in chunks halving down to one, then the pieces of each line between ';' and blanks; empty lines
    and boundary lines stay, so the mail keeps its structure."""
    checks_before = trials.checks

    def with_text(text):
        return Mutant(mutant.seed, mutant.hides, text.encode("latin-1"), mutant.chain, mutant.large)

    while True:  # parts: from a boundary line to the next
        groups = units(mutant.data.decode("latin-1"))
        marks = [i for i, g in enumerate(groups) if g[0] == "keep" and g[1][0].startswith("--")]
        tries = [with_text(joined(groups[:a] + groups[b:])) for a, b in zip(marks, marks[1:])]
        kept = trials.first_holding(tries)
        if not kept:
            break
        mutant = kept
    n = 2
    while True:
        groups = units(mutant.data.decode("latin-1"))
        lines = [i for i, g in enumerate(groups) if g[0] == "line"]
        if len(lines) < 1:
            break
        n = min(n, len(lines))
        size = max(1, len(lines) // n)
        tries = []
        for a in range(0, len(lines), size):
            drop = set(lines[a:a + size])
            tries.append(with_text(joined([g for i, g in enumerate(groups) if i not in drop])))
        kept = trials.first_holding(tries)
        if kept:
            mutant = kept
            n = max(2, n - 1)
        elif size == 1:
            break
        else:
            n = min(len(lines), n * 2)
    for splitter in (r"(?=;)", r"(?<=[ \t])"):
        progress = True
        while progress:
            progress = False
            text = mutant.data.decode("latin-1")
            tries = []
            for line in sorted(set(pieces(text))):
                bare = line.rstrip("\r\n")
                bits = [b for b in re.split(splitter, bare) if b]
                for k in range(1, len(bits)):
                    if "boundary" in bits[k].lower():  # the structure stays
                        continue
                    tries.append(with_text(text.replace(line, "".join(bits[:k] + bits[k + 1:]) + line[len(bare):], 1)))
            kept = trials.first_holding(tries)
            if kept:
                mutant, progress = kept, True
    log("  minimised to %d bytes in %d checks" % (len(mutant.data), trials.checks - checks_before))
    return mutant


# Families: the part of the chain that makes a finding ------------------------------------------------

def family_of(mutant):
    names = []
    for name, _s, what in mutant.chain:
        if name == "nest" and "digest with" in what:
            name = "digest-unparseable-type"
        elif name == "line-ends" and "'\\n\\r'" in what:
            name = "lf-cr-line-ends"
        elif name == "line-ends" and "'\\r'" in what:
            name = "bare-cr"
        if name not in names:
            names.append(name)
    source, _, seed = mutant.seed.partition("/")
    if source == "fixture" and not names:  # a finding of an earlier run, under its family
        return mutate_seeds.FIXTURE_FAMILIES[mutant.seed]
    if source == "container" or not names:
        names.insert(0, source + "-" + seed.split("-")[0])
    return "+".join(names)


def shown_text(finding):
    by = {}
    for kind, reader, what in finding:
        by.setdefault((kind, reader), what)
    return "; ".join("%s shows %s %s" % (reader, kind, ac.escape(what)[:120]) for (kind, reader), what in sorted(by.items()))


def chain_text(mutant):
    return " | ".join("%s: %s" % (name, ac.escape(what)) for name, _s, what in mutant.chain) or "(the seed as it is)"


class Findings:
    def __init__(self, folder, notes, log):
        self.folder, self.notes, self.log = folder, notes, log
        os.makedirs(folder, exist_ok=True)
        self.manifest = os.path.join(folder, "manifest.tsv")
        self.kinds = {}  # signature -> count
        self.mails = 0
        self.saved = []

    @staticmethod
    def signature(mutant, _finding):
        return family_of(mutant), mutant.hides

    def save(self, mutant, finding):
        family = family_of(mutant)
        digest = hashlib.sha1(mutant.data).hexdigest()[:8]
        name = "%s-%s-%s.eml" % (re.sub(r"[^a-z0-9+-]+", "-", family.lower())[:60], mutant.hides, digest)
        if os.path.exists(os.path.join(self.folder, name)):  # found by an earlier run
            return
        with open(os.path.join(self.folder, name), "wb") as f:
            f.write(mutant.data)
        readers_ = ",".join(sorted({t[1] for t in finding}))
        row = [name, family, mutant.hides, readers_, chain_text(mutant).replace("\t", " "),
               "large" if mutant.large else "-"]
        with open(self.manifest, "a", encoding="utf-8") as f:
            f.write("\t".join(row) + "\n")
        self.saved.append(row)
        if self.notes:
            with open(self.notes, "a", encoding="utf-8") as f:
                f.write("\n### %s (%s)\n\n- mail: `%s`%s (seed %s)\n- readers: %s\n- mutation chain: %s\n" % (
                    family, mutant.hides, os.path.join(self.folder, name),
                    ", checked padded past 15 MiB" if mutant.large else "", mutant.seed, shown_text(finding),
                    chain_text(mutant)))
        self.log("  saved %s" % os.path.join(self.folder, name))


def run(args):
    start = time.time()
    log = lambda text: print(text, flush=True)
    checker = Checker(args)
    findings = Findings(os.path.abspath(args.findings or os.path.join(args.work, "findings")), args.notes, log)
    seeds = mutate_seeds.all_seeds()
    rng = random.Random(args.seed)
    pool = [Mutant(name, hides, data, [], large) for name, hides, data, large in seeds]
    seed_data = {m.seed: m.data for m in pool}
    log("mutate: %d seeds, readers %s, %d jobs, seed %d" % (len(seeds), " ".join(checker.reader_names),
                                                           args.jobs, args.seed))
    tried, last_progress, minimised = 0, time.time(), 0
    per_round = args.jobs * ROUND
    todo = list(pool)  # the seeds as they are
    finding_seeds = {}  # seed name -> signature, for seeds that are findings as they are
    round_ = 0
    while True:
        if args.seconds and time.time() - start >= args.seconds:
            break
        if args.mails and tried >= args.mails:
            break
        round_ += 1
        # Half a round of seeds as they are while there are any, mutants for the rest: a short run tries both.
        batch, todo = todo[:per_round // 2], todo[per_round // 2:]
        r = random.Random("%d/%d" % (args.seed, round_))
        batch += [mutate(r, r.choice(pool), args.large_every) for _ in range(per_round - len(batch))]
        results = checker.check([(m.hides, m.bytes()) for m in batch])
        tried += len(batch)
        for mutant, result in zip(batch, results):
            shown, code, through = result
            finding = is_finding(result)
            if not finding:
                # A mutant some reader shows the payload in, which others do not, is worth mutating further.
                readers_ = {s[1] for s in shown if s[0] in ("name", "script")}
                if readers_ and len(readers_) <= len(checker.reader_names) and len(pool) < 5000 and mutant.chain:
                    pool.append(mutant)
                continue
            findings.mails += 1
            if not mutant.chain:
                finding_seeds[mutant.seed] = findings.signature(mutant, finding)
            if mutant.seed in finding_seeds:  # the seed shows it already
                sig = finding_seeds[mutant.seed]
            else:
                trials = Trials(checker, finding)
                mutant = cut_chain(trials, mutant, seed_data[mutant.seed])
                sig = findings.signature(mutant, finding)
            if sig not in findings.kinds:
                log("mutate: finding %s (%s) by %s: %s" % (sig[0], mutant.hides, ",".join(
                    sorted({t[1] for t in finding})), chain_text(mutant)))
                in_time = not args.seconds or time.time() - start < args.seconds
                # A seed that shows it as it is was written small by hand; a padded mail is not cut line by
                # line (each try costs the padded size in every reader), its chain is cut already.
                if mutant.chain and not mutant.large and not args.no_minimise and \
                        minimised < args.minimise_limit and in_time:
                    mutant = minimise(Trials(checker, finding), mutant, log)
                    minimised += 1
                if mutant.chain or not mutant.seed.startswith("fixture/"):  # a fixture is saved already
                    findings.save(mutant, finding)
            findings.kinds[sig] = findings.kinds.get(sig, 0) + 1
        pool = [m for m in pool if m.seed not in finding_seeds]
        if time.time() - last_progress >= 30:
            last_progress = time.time()
            log("mutate: %d mails tried in %d s, %d findings (%d kinds), pool %d" % (
                tried, time.time() - start, findings.mails, len(findings.kinds), len(pool)))
    checker.pool.shutdown()
    elapsed = time.time() - start
    for sig, count in sorted(findings.kinds.items()):
        log("mutate: %5d x %s (%s)" % (count, sig[0], sig[1]))
    if args.notes:
        with open(args.notes, "a", encoding="utf-8") as f:
            f.write("\nRun of seed %d: %d mails tried in %d s (%d jobs), %d findings in %d kinds, readers: %s.\n" % (
                args.seed, tried, elapsed, args.jobs, findings.mails, len(findings.kinds), " ".join(checker.reader_names)))
    log("mutate: %d mails tried, %d findings, readers: %s" % (tried, findings.mails, " ".join(checker.reader_names)))
    return 1 if findings.mails else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    sub = parser.add_subparsers(dest="command", required=True)
    r = sub.add_parser("run")
    r.add_argument("--product", required=True)
    r.add_argument("--work", default="build/mutate")
    r.add_argument("--seconds", type=float, default=0)
    r.add_argument("--mails", type=int, default=0)
    r.add_argument("--seed", type=int, default=1)
    r.add_argument("--jobs", type=int, default=4)
    r.add_argument("--gmime")
    r.add_argument("--node-modules")
    r.add_argument("--findings")
    r.add_argument("--notes")
    r.add_argument("--large-every", type=int, default=100, help="one mutant in N padded past 15 MiB (0: none)")
    r.add_argument("--minimise-limit", type=int, default=200, help="findings minimised at most")
    r.add_argument("--no-minimise", action="store_true")
    args = parser.parse_args()
    if not args.seconds and not args.mails:
        args.seconds = 60
    sys.exit(run(args))


if __name__ == "__main__":
    main()
