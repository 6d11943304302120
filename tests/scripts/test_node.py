"""The npm side of a fresh Debian 12 machine: every locked package runs on Debian's own
Node.js, and scripts/install-npm refuses a node that is too old before npm starts."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

KOREN = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
PRIECINKY = ["demo/viewer", "tests/browser"]
# Debian 12's nodejs package.
DEBIAN12_NODE = (18, 20, 4)


def verzia(text):
    return tuple(int(c) for c in text.split("."))


def splna(node, rozsah):
    """Whether version node meets an npm engines range made of alternatives (||) of
    comparators >=, >, <=, <, ^ (same major, not older) or a bare version (a prefix:
    "18" is any 18.x). Anything else fails the test rather than pass unread."""
    for alternativa in rozsah.split("||"):
        vsetky = True
        for porovnanie in alternativa.split():
            m = re.fullmatch(r"(>=|>|<=|<|=|\^)?v?(\d+(?:\.\d+){0,2})", porovnanie)
            if not m:
                raise AssertionError("engines range %r is not one this test reads" % rozsah)
            op, v = m.group(1) or "=", verzia(m.group(2))
            plna = v + (0,) * (3 - len(v))
            vsetky = vsetky and {">=": node >= plna, ">": node > plna, "<=": node <= plna, "<": node < plna,
                                 "=": node[:len(v)] == v, "^": node[0] == v[0] and node >= plna}[op]
        if vsetky:
            return True
    return False


class ZamknuteBalicky(unittest.TestCase):
    def test_every_locked_package_runs_on_debian12_node(self):
        for priecinok in PRIECINKY:
            with open(os.path.join(KOREN, priecinok, "package-lock.json"), encoding="utf-8") as f:
                zamok = json.load(f)
            for meno, balik in zamok["packages"].items():
                rozsah = balik.get("engines", {}).get("node")
                if rozsah is None:
                    continue
                with self.subTest(priecinok=priecinok, balik=meno or "(root)", engines=rozsah):
                    self.assertTrue(splna(DEBIAN12_NODE, rozsah))

    def test_the_range_reader(self):
        for rozsah, node, cakane in [
            (">=18", (18, 0, 0), True), (">=18", (17, 9, 1), False), (">=18", (9, 11, 2), False),
            (">=20", (18, 20, 4), False), (">=14.17.0", (18, 20, 4), True),
            ("^18.17.0 || >=20", (18, 20, 4), True), ("^18.21.0 || >=20", (18, 20, 4), False),
            (">=16 <19", (18, 20, 4), True), (">=16 <18", (18, 20, 4), False),
            ("18", (18, 20, 4), True), ("18.19", (18, 20, 4), False),
        ]:
            with self.subTest(rozsah=rozsah, node=node):
                self.assertEqual(splna(node, rozsah), cakane)


class InstallNpm(unittest.TestCase):
    """scripts/install-npm in a copy of the tree, with stand-ins for node and npm alone on
    PATH: the stand-in node reports a chosen version, the stand-in npm logs its calls."""

    def setUp(self):
        self.koren = tempfile.mkdtemp(prefix="gv-install-npm-")
        self.addCleanup(shutil.rmtree, self.koren)
        self.strom = os.path.join(self.koren, "strom")
        os.makedirs(os.path.join(self.strom, "scripts"))
        shutil.copy(os.path.join(KOREN, "scripts", "install-npm"), os.path.join(self.strom, "scripts"))
        for p in PRIECINKY:
            os.makedirs(os.path.join(self.strom, p))
            for subor in ["package.json", "package-lock.json"]:
                shutil.copy(os.path.join(KOREN, p, subor), os.path.join(self.strom, p, subor))
        self.bin = os.path.join(self.koren, "bin")
        os.makedirs(self.bin)
        for nastroj in ["bash", "env", "dirname", "sed"]:
            os.symlink(shutil.which(nastroj), os.path.join(self.bin, nastroj))
        self.log = os.path.join(self.koren, "npm.log")
        self.napis_nastroj("npm", '#!/bin/sh\necho "${PWD##*/strom/} $*" >> "%s"\n' % self.log)

    def napis_nastroj(self, meno, text):
        cesta = os.path.join(self.bin, meno)
        with open(cesta, "w", encoding="utf-8") as f:
            f.write(text)
        os.chmod(cesta, 0o755)

    def spusti(self, node=None):
        if node is not None:
            self.napis_nastroj("node", "#!/bin/sh\necho %s\n" % node)
        p = subprocess.run([os.path.join(self.strom, "scripts", "install-npm")], env={"PATH": self.bin},
                           capture_output=True, text=True, timeout=60)
        volania = []
        if os.path.exists(self.log):
            with open(self.log, encoding="utf-8") as f:
                volania = [riadok.split()[0] for riadok in f if " ci " in riadok]
        return p.returncode, p.stderr, volania

    def najmenej(self):
        with open(os.path.join(KOREN, "tests/browser/package.json"), encoding="utf-8") as f:
            return int(re.fullmatch(r">=(\d+)", json.load(f)["engines"]["node"]).group(1))

    def test_node_version_gate(self):
        n = self.najmenej()
        for node, prijaty in [("9.11.2", n <= 9), ("%d.9.1" % (n - 1), False), ("%d.0.0" % n, True),
                              ("18.20.4", n <= 18), ("%d.1.0" % (n + 2), True), ("100.0.0", True)]:
            with self.subTest(node=node):
                if os.path.exists(self.log):
                    os.remove(self.log)
                kod, chyby, volania = self.spusti(node)
                if prijaty:
                    self.assertEqual(kod, 0, chyby)
                    self.assertEqual(volania, PRIECINKY)
                else:
                    self.assertEqual(kod, 1)
                    self.assertIn("needs Node.js %d or newer" % n, chyby)
                    self.assertIn("is %s." % node, chyby)
                    self.assertEqual(volania, [])

    def test_missing_node_is_named(self):
        kod, chyby, volania = self.spusti()
        self.assertEqual(kod, 1)
        self.assertIn("node is missing", chyby)
        self.assertEqual(volania, [])

    def test_up_to_date_folder_is_skipped_but_the_version_still_checked(self):
        hotovy = os.path.join(self.strom, "tests/browser/node_modules")
        os.makedirs(hotovy)
        zamok = os.path.join(self.strom, "tests/browser/package-lock.json")
        peciatka = os.path.join(hotovy, ".package-lock.json")
        shutil.copy(zamok, peciatka)
        os.utime(zamok, (1_000_000_000, 1_000_000_000))

        kod, chyby, volania = self.spusti("%d.0.0" % self.najmenej())
        self.assertEqual(kod, 0, chyby)
        self.assertEqual(volania, ["demo/viewer"])

        kod, chyby, _ = self.spusti("%d.0.0" % (self.najmenej() - 1))
        self.assertEqual(kod, 1)
        self.assertIn("needs Node.js", chyby)

    def test_a_package_json_without_engines_is_refused(self):
        cesta = os.path.join(self.strom, "demo/viewer/package.json")
        with open(cesta, encoding="utf-8") as f:
            balik = json.load(f)
        del balik["engines"]
        with open(cesta, "w", encoding="utf-8") as f:
            json.dump(balik, f, indent=2)
        kod, chyby, volania = self.spusti("100.0.0")
        self.assertEqual(kod, 1)
        self.assertIn("demo/viewer/package.json does not name the oldest Node.js", chyby)
        self.assertEqual(volania, [])


if __name__ == "__main__":
    unittest.main()
