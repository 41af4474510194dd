#!/usr/bin/env python3
"""Prints the parts of mails as Python's email package (policy=default) shows them.

Usage: mail_parts.py OUT MAIL...

For each mail a line "mail", then one line per part: its kind, its file names, its decoded bytes, its
form, its content type and its text, all but kind and form in hexadecimal ("-" for none; names joined
by ","). Kinds:
  part     a part without sub-parts, as a mail program shows it
  message  a message/* part; the parts of the message inside it follow
  epilogue the text behind the closing boundary of a multipart inside another (mail programs show none)
Names: the name get_filename() gives, then the parameters as the header objects read them (Content-
Disposition "filename", Content-Type "name") where they differ: programs use either.
The form is "binary" for Base64 and uuencoded parts, else "text" (whose line ends the parser made LF).
The content type is "type/subtype" as get_content_type() gives it; the text, for text/* parts, is what
get_content() renders from the declared charset, as UTF-8 (Latin-1 for a charset Python does not know).
"""
import email
import sys
from email import policy

BINARY = ("base64", "uuencode", "x-uuencode", "uue", "x-uue")


def names(part):
    found = []
    candidates = [part.get_filename()]
    for field, param in (("content-disposition", "filename"), ("content-type", "name")):
        try:
            header = part.get(field)
            candidates.append(header.params.get(param) if header is not None and hasattr(header, "params") else None)
        except Exception:  # a header the registry cannot read shows no parameters
            pass
    for name in candidates:
        if name is not None and str(name) not in found:
            found.append(str(name))
    return found


def text(part):
    if part.get_content_maintype() != "text":
        return None
    try:
        return part.get_content()
    except LookupError:
        return (part.get_payload(decode=True) or b"").decode("latin-1")
    except Exception:
        return None


def walk(part, nested, out):
    if part.is_multipart():
        if part.get_content_maintype() == "message":
            out.append(("message", names(part), b"", "text", part.get_content_type(), None))
        # The message inside a message/* part is a mail of its own: its root's epilogue is no part.
        for sub in part.get_payload():
            walk(sub, part.get_content_maintype() != "message", out)
        epilogue = part.epilogue if part.get_content_maintype() == "multipart" else None
        if nested and epilogue and epilogue.strip():
            data = epilogue.encode("ascii", "surrogateescape")
            out.append(("epilogue", [], data, "text", part.get_content_type(), None))
        return
    cte = str(part.get("content-transfer-encoding", "")).strip().lower()
    data = part.get_payload(decode=True) or b""
    form = "binary" if cte in BINARY else "text"
    out.append(("part", names(part), data, form, part.get_content_type(), text(part)))


def hexed(data):
    return data.hex() if data else "-"


def utf8(text):
    # Bytes the parser kept as escapes come back as they were; a lone surrogate that a decoder made stays.
    try:
        return text.encode("utf-8", "surrogateescape")
    except UnicodeEncodeError:
        return text.encode("utf-8", "surrogatepass")


def main():
    sys.setrecursionlimit(10000)
    with open(sys.argv[1], "w") as out:
        for path in sys.argv[2:]:
            parts = []
            try:
                with open(path, "rb") as f:
                    mail = email.message_from_binary_file(f, policy=policy.default)
                walk(mail, False, parts)
            except RecursionError:  # nested deeper than the parser goes: a program shows nothing
                print("%s: nested too deeply" % path, file=sys.stderr)
                parts = []
            out.write("mail\n")
            for kind, shown, data, form, ctype, rendered in parts:
                listed = ",".join(hexed(utf8(n)) for n in shown) or "-"
                rendered = "-" if rendered is None else hexed(utf8(rendered))
                out.write("%s %s %s %s %s %s\n" % (kind, listed, hexed(data), form, hexed(utf8(ctype)), rendered))


if __name__ == "__main__":
    main()
