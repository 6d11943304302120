"""Sidecars that other processes hold: a writer killed in the middle of a batch, and locks held
by a second process, as the real program lists and serves the files afterwards."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from program import Beziaci, Prostredie, napis, volny_port, zabal

PROJEKT = "11111111-2222-4333-8444-555555555555"
BODOV = 20000
DAVKA_PAD = os.environ.get("GREVANOR3D_DAVKA_PAD")
# The first bytes of a rollback journal whose header is valid: SQLite rolls it back.
MAGIA_ZURNALU = bytes.fromhex("d9d505f920a163d7")
# The exit status of the helper when it ends at its given point.
KOD_KONCA = 86

# A second process that takes an exclusive lock on a database, says so, holds it for the
# given seconds and commits.
DRZITEL = """
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN EXCLUSIVE")
print("zamknute", flush=True)
time.sleep(float(sys.argv[2]))
db.execute("COMMIT")
"""


class Zamky(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        d = tempfile.mkdtemp(dir=self.pr.koren)
        napis(d, {"scena.json": "{}"})
        zabal(d, os.path.join(self.pr.data, "Brno.gvc"), "-projekt", PROJEKT)
        self.cesta = os.path.join(self.pr.data, "Projekt.gvp")
        self.b = None
        self.deti = []

    def tearDown(self):
        for p in self.deti:
            if p.poll() is None:
                p.kill()
            p.wait()
            if p.stdout:
                p.stdout.close()
        if self.b:
            self.b.stop()
        self.pr.zmaz()

    def spusti(self):
        self.b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data], self.pr)

    def post(self, cesta, telo):
        st, _, body = self.b.poziadaj("POST", cesta, body=json.dumps(telo).encode(), headers={
            "Origin": "http://127.0.0.1:%d" % self.b.port, "Content-Type": "application/json"})
        return st, json.loads(body)

    def zoznam(self):
        st, _, body = self.b.poziadaj("GET", "/gvp/list")
        self.assertEqual(st, 200)
        return [i["name"] for i in json.loads(body)]

    def zaloz(self):
        """Projekt.gvp made by the program, with BODOV committed points named stary."""
        self.spusti()
        self.assertEqual(self.post("/gvp/create", {"name": "Projekt.gvp"})[0], 200)
        st, odp = self.post("/gvp/write", {"name": "Projekt.gvp", "ops": [
            {"op": "insert", "tabulka": "gv_body", "data": {"nazov": "stary"}}] * BODOV})
        self.assertEqual(st, 200, odp)
        self.b.stop()
        self.b = None

    def skontroluj_stiahnuty(self, data, kde):
        """The downloaded bytes are an intact database holding exactly the committed row."""
        subor = os.path.join(self.pr.koren, "stiahnuty.sqlite")
        with open(subor, "wb") as f:
            f.write(data)
        db = sqlite3.connect(subor)
        try:
            self.assertEqual(db.execute("PRAGMA integrity_check").fetchall(), [("ok",)], kde)
            self.assertEqual(db.execute("SELECT nazov, count(*) FROM gv_body GROUP BY nazov").fetchall(),
                             [("stary", BODOV)], kde)
        finally:
            db.close()
            os.remove(subor)

    def zabi_v_strede_davky(self):
        """Runs a batch that rewrites every point and ends it right after its 50th write into
        the file itself: pages of the uncommitted batch are then in the file, behind a hot
        journal, on every run."""
        zmena = os.stat(self.cesta).st_mtime_ns
        p = subprocess.Popen([DAVKA_PAD, self.cesta, str(BODOV), "update", "zapis:databaza:50"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.deti.append(p)
        self.assertEqual(p.stdout.readline(), b"zacinam\n")
        p.wait(timeout=60)
        self.assertEqual(p.returncode, KOD_KONCA, "no end landed inside the batch")
        self.assertNotEqual(os.stat(self.cesta).st_mtime_ns, zmena)
        with open(self.cesta + "-journal", "rb") as f:
            self.assertEqual(f.read(8), MAGIA_ZURNALU)

    def test_killed_writer_leaves_the_last_commit_listed_and_served(self):
        # A missing helper is a broken build, not a reason to skip.
        self.assertTrue(DAVKA_PAD, "GREVANOR3D_DAVKA_PAD is not set")
        self.zaloz()
        self.zabi_v_strede_davky()

        self.spusti()
        self.assertEqual(self.zoznam(), ["Projekt.gvp"])
        for cesta in ("/gvp/file?name=Projekt.gvp", "/Projekt.gvp"):
            st, _, data = self.b.poziadaj("GET", cesta)
            self.assertEqual(st, 200, cesta)
            self.skontroluj_stiahnuty(data, cesta)
        # The program rolled the journal back, so the file itself is whole again.
        self.assertFalse(os.path.exists(self.cesta + "-journal"))
        with open(self.cesta, "rb") as f:
            self.skontroluj_stiahnuty(f.read(), "disk")

    def drz_zamok(self, sekund):
        p = subprocess.Popen([sys.executable, "-c", DRZITEL, self.cesta, str(sekund)], stdout=subprocess.PIPE,
                             stdin=subprocess.DEVNULL)
        self.deti.append(p)
        self.assertEqual(p.stdout.readline(), b"zamknute\n")
        return p

    def test_list_waits_for_a_lock_of_another_process(self):
        self.zaloz()
        self.spusti()
        # Held briefly: the listing waits it out.
        p = self.drz_zamok(1)
        zaciatok = time.time()
        self.assertEqual(self.zoznam(), ["Projekt.gvp"])
        self.assertGreater(time.time() - zaciatok, 0.5)
        p.wait()

        # Held beyond the wait of five seconds: left out of the list, and not served.
        p = self.drz_zamok(30)
        zaciatok = time.time()
        self.assertEqual(self.zoznam(), [])
        self.assertGreater(time.time() - zaciatok, 4.5)
        st, _, body = self.b.poziadaj("GET", "/gvp/file?name=Projekt.gvp")
        self.assertEqual(st, 500, body)
        self.assertIn("database is locked", json.loads(body)["error"])
        p.kill()
        p.wait()
        self.assertEqual(self.zoznam(), ["Projekt.gvp"])


if __name__ == "__main__":
    unittest.main()
