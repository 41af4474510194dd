#!/usr/bin/env python3
"""Prints the parts of mails as Python's email package (policy=default) shows them.

Usage: mail_parts.py OUT MAIL...

For each mail a line "mail", then one line per part: a kind, the part's file name and its decoded bytes,
the last two in hexadecimal ("-" for none), and its form:
  part     a part without sub-parts, as a mail program shows it
  message  a message/* part; the parts of the message inside it follow
  epilogue the text behind the closing boundary of a multipart inside another (mail programs show none)
The form is "binary" for Base64 and uuencoded parts, else "text" (whose line ends the parser made LF).
"""
import email
import sys
from email import policy

BINARY = ("base64", "uuencode", "x-uuencode", "uue", "x-uue")


def walk(part, nested, out):
    if part.is_multipart():
        if part.get_content_maintype() == "message":
            out.append(("message", part.get_filename(), b"", "text"))
        # The message inside a message/* part is a mail of its own: its root's epilogue is no part.
        for sub in part.get_payload():
            walk(sub, part.get_content_maintype() != "message", out)
        epilogue = part.epilogue if part.get_content_maintype() == "multipart" else None
        if nested and epilogue and epilogue.strip():
            out.append(("epilogue", None, epilogue.encode("ascii", "surrogateescape"), "text"))
        return
    cte = str(part.get("content-transfer-encoding", "")).strip().lower()
    data = part.get_payload(decode=True) or b""
    out.append(("part", part.get_filename(), data, "binary" if cte in BINARY else "text"))


def hexed(data):
    return data.hex() if data else "-"


def main():
    with open(sys.argv[1], "w") as out:
        for path in sys.argv[2:]:
            with open(path, "rb") as f:
                mail = email.message_from_binary_file(f, policy=policy.default)
            parts = []
            walk(mail, False, parts)
            out.write("mail\n")
            for kind, name, data, form in parts:
                out.write("%s %s %s %s\n" % (kind, hexed((name or "").encode("utf-8", "surrogateescape")), hexed(data), form))


if __name__ == "__main__":
    main()
