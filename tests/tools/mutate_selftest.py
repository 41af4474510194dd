#!/usr/bin/env python3
"""Checks the mutation run's own parts, without the product: the readers' side of the containers that
recipients' programs open (every container seed shows its payload to Python and GMime, their clean
counterparts show nothing), and that a seed gives the same mutants every time and a chain replays to
the mail it made.

Usage: mutate_selftest.py GMIME_READER
"""
import os
import random
import shutil
import sys
import tempfile
import types
import unittest

import attack_check as ac
import attack_mails as am
import mutate_check as mc
import mutate_seeds as ms

GMIME = None

INVOICE = (b'<?xml version="1.0"?>\r\n<Invoice xmlns="urn:oasis:names:specification:ubl:schema:xsd:Invoice-2">'
           b"<ID>1</ID><Note>&lt;script&gt;evil()&lt;/script&gt;</Note></Invoice>\r\n")
CLEAN = {
    "e-invoice": am.with_attachment(am.part(['Content-Type: application/xml; name="invoice.xml"',
                                             "Content-Transfer-Encoding: base64"], am.b64(INVOICE))),
    "calendar-agenda": am.with_attachment(am.part(["Content-Type: text/calendar; method=REQUEST"], ms.calendar(
        "VEVENT", "FILENAME=agenda.pdf", b"%PDF-1.4 agenda"))),
    "appledouble-document": am.with_attachment(am.part(
        ['Content-Type: application/applefile; name="report.doc"', "Content-Transfer-Encoding: base64"],
        am.b64(am.apple_file([(3, b"report.doc"), ms.FINDER_INFO], double=True)))),
    "mhtml-page": am.with_attachment(am.part(['Content-Type: application/x-mimearchive; name="page.mht"',
                                              "Content-Transfer-Encoding: base64"],
                                             am.b64(am.web_archive("<p>a</p>")))),
}


class Containers(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp()
        self.readers = ac.readers(types.SimpleNamespace(gmime=GMIME, node_modules=None))

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def shown(self, mails):
        files = {}
        for name, data in mails:
            path = os.path.join(self.work, name.replace("/", "_") + ".eml")
            with open(path, "wb") as f:
                f.write(data)
            files[name] = path
        found = ac.shown(list(files.values()), self.readers, self.work)
        return {name: found[path] for name, path in files.items()}

    def test_each_container_seed_shows_its_payload_to_both_readers(self):
        seeds = ms.container_seeds()
        found = self.shown([(name, data) for name, _hides, data, _large in seeds])
        for name, hides, _data, _large in seeds:
            with self.subTest(name):
                self.assertEqual({"Python", "GMime"}, {r for kind, r, _w in found[name] if kind == hides})

    def test_clean_containers_show_nothing(self):
        for name, shown in self.shown(CLEAN.items()).items():
            with self.subTest(name):
                self.assertEqual([], shown)


class Mutations(unittest.TestCase):
    def test_a_seed_gives_the_same_mutants_and_chains_replay(self):
        seeds = [mc.Mutant(name, hides, data, [], False) for name, hides, data, _l in ms.container_seeds()]

        def run():
            r = random.Random("7/1")
            return [mc.mutate(r, r.choice(seeds), 0) for _ in range(200)]

        first, second = run(), run()
        self.assertEqual([m.data for m in first], [m.data for m in second])
        by_seed = {m.seed: m.data for m in seeds}
        for m in first:
            self.assertEqual(m.data, mc.replay(by_seed[m.seed], m.chain), mc.chain_text(m))
        # Every operator has places in these seeds.
        self.assertEqual({name for name, _o, _w in mc.OPERATORS}, {s[0] for m in first for s in m.chain})

    def test_padding_keeps_what_the_readers_read_before_it(self):
        data = ms.container_seeds()[0][2]
        padded = mc.pad_large(data)
        self.assertGreaterEqual(len(padded), mc.LARGE)
        self.assertTrue(padded.endswith(data[data.index(b"\r\n\r\n") + 4:]))


if __name__ == "__main__":
    GMIME = sys.argv.pop(1)
    unittest.main()
