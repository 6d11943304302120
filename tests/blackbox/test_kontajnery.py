"""Hostile containers through the real program: catalogues whose tables are endless views,
a sparse catalogue range of 4 GiB, and an application whose payload declares 8 GiB. The
program must start and serve beside them, and the welcome upload must answer at once."""

import json
import os
import select
import shutil
import sqlite3
import struct
import subprocess
import tempfile
import time
import unittest

from program import MENO, Beziaci, Prostredie, napis, volny_port, zabal

PROJEKT = "6f1c2a8e-3b5d-4e7f-9a10-2c4b6d8e0f13"
APLIKACIA = "Grevanor3D_Viewer_26.48.1.gvc"
NEKONECNO = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "


def prebal_katalog(cesta, ciel, *sql, vata=0):
    """Writes the container at cesta to ciel with sql run on its catalogue, and vata bytes
    of holes after the catalogue image (inside its range, so the file stays well-formed)."""
    with open(cesta, "rb") as f:
        data = f.read()
    s = struct.unpack("<q", data[-16:-8])[0]
    db = sqlite3.connect(":memory:")
    db.deserialize(data[s:-16])
    for prikaz in sql:
        db.executescript(prikaz)
    obraz = db.serialize()
    db.close()
    with open(ciel, "wb") as f:
        f.write(data[:s] + obraz)
        f.seek(vata, os.SEEK_CUR)
        f.write(struct.pack("<q", s) + b"GVC_END\x00")


def rozpinavy_ramec(n):
    """A zstd frame declaring n zero bytes, made of RLE blocks: four bytes per 128 KiB."""
    f = b"\x28\xb5\x2f\xfd\xe0" + struct.pack("<Q", n)
    blok = 128 << 10
    while n > 0:
        m = min(n, blok)
        n -= m
        h = (1 if n == 0 else 0) | (1 << 1) | (m << 3)
        f += struct.pack("<I", h)[:3] + b"\x00"
    return f


class Kontajnery(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        self.zdroje = tempfile.mkdtemp(dir=self.pr.koren)
        self.beziace = []

    def tearDown(self):
        for b in self.beziace:
            b.stop()
        self.pr.zmaz()

    def zabal(self, meno, subory, *volby):
        d = os.path.join(self.zdroje, meno)
        napis(d, subory)
        ciel = os.path.join(self.zdroje, meno + ".gvc")
        zabal(d, ciel, *volby)
        return ciel

    def aplikacia(self):
        return self.zabal("app", {"index.html": "<h1>app</h1>", "_build.json": '{"cislo": "26.48.1"}'})

    def nekonecna(self, ciel, tabulka="payloady"):
        """An application container whose table is an endless recursive view."""
        if tabulka == "payloady":
            pohlad = ("CREATE VIEW payloady AS " + NEKONECNO + "SELECT n AS id, 'p' || n AS cesta, 128 AS ofset, "
                      "0 AS dlzka, NULL AS dlzka_raw, 'a' AS mime_typ, 'none' AS compression, 0 AS checksum_xxh, "
                      "0 AS lod_uroven FROM r ORDER BY n DESC")
        else:
            pohlad = "CREATE VIEW meta AS " + NEKONECNO + "SELECT hex(n) AS kluc, zeroblob(100000) AS hodnota FROM r"
        prebal_katalog(self.aplikacia(), ciel, "DROP TABLE %s; %s" % (tabulka, pohlad))

    def spusti(self):
        """Starts the program; fails (and stops it) when no URL comes within 20 s."""
        b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data], self.pr, cakaj_url=False,
                    program=self.program)
        self.beziace.append(b)
        if not select.select([b.p.stdout], [], [], 20)[0]:
            self.fail("program nezačal slúžiť do 20 s")
        riadok = b.p.stdout.readline().decode()
        self.assertTrue(riadok, b.p.stderr.read().decode() if b.p.poll() is not None else "")
        b.url = riadok.rstrip("\n")
        b.port = int(b.url.split(":")[2].split("/")[0])
        return b

    def najviac_pamate_mib(self, b):
        with open("/proc/%d/status" % b.p.pid) as f:
            for riadok in f:
                if riadok.startswith("VmHWM:"):
                    return int(riadok.split()[1]) / 1024
        return 0

    def test_it_starts_and_serves_beside_hostile_files_in_its_data_folder(self):
        self.zabal("Brno", {"a.txt": "dáta"}, "-projekt", PROJEKT)
        shutil.copy(os.path.join(self.zdroje, "Brno.gvc"), self.pr.data)
        # Sorted first among the jobs, and named like an application.
        self.nekonecna(os.path.join(self.pr.data, "A_zakazka.gvc"))
        self.nekonecna(os.path.join(self.pr.data, APLIKACIA), "meta")
        prebal_katalog(self.aplikacia(), os.path.join(self.pr.data, "viewer-velky.gvc"), vata=4 << 30)
        zaciatok = time.time()
        b = self.spusti()
        self.assertLess(time.time() - zaciatok, 15)
        self.assertTrue(b.url.endswith("/?gvc=Brno.gvc&api=gvp"), b.url)
        st, h, _ = b.poziadaj("GET", "/Brno.gvc", headers={"Range": "bytes=0-7"})
        self.assertEqual(st, 206)
        st, _, body = b.poziadaj("GET", "/info")
        self.assertEqual(st, 200, body)
        # Nothing was copied out of the 4 GiB catalogue range into the temporary folder.
        self.assertEqual([m for m in os.listdir(self.pr.koren) if m.startswith("gvc-")], [])
        self.assertLess(self.najviac_pamate_mib(b), 256)

    def json(self, b, method, path, body=None, headers=None):
        st, h, data = b.poziadaj(method, path, body, headers)
        self.assertEqual(h.get("content-type"), "application/json; charset=utf-8", data)
        return st, json.loads(data)

    def test_the_welcome_upload_answers_hostile_containers_at_once(self):
        nekonecna = os.path.join(self.zdroje, "nekonecna.gvc")
        self.nekonecna(nekonecna)
        # A 275 KB application whose payload claims to decode to 8 GiB.
        ramec = rozpinavy_ramec(8 << 30)
        self.assertLess(len(ramec), 300 << 10)
        d = os.path.join(self.zdroje, "velka")
        napis(d, {"index.html": "<h1>x</h1>", "velky.bin": ramec})
        velka = os.path.join(self.zdroje, "velka.gvc")
        zabal(d, os.path.join(self.zdroje, "velka0.gvc"), "-raw", "velky.bin")
        prebal_katalog(os.path.join(self.zdroje, "velka0.gvc"), velka,
                       "UPDATE payloady SET compression = 'zstd', dlzka_raw = %d WHERE cesta = 'velky.bin'" % (8 << 30))

        b = self.spusti()
        pripady = [
            (nekonecna, {"chyba": APLIKACIA + " nie je aplikácia Grevanor3D (zákazka alebo iný súbor) — vyber "
                                              "Grevanor3D_<Edícia>_<číslo>.gvc"}),
            (velka, {"chyba": "viewer kontajner %s, velky.bin: obsah kontajnera presahuje pamäťový limit (512 MiB): "
                              "velky.bin" % APLIKACIA}),
        ]
        for cesta, odpoved in pripady:
            with self.subTest(cesta=os.path.basename(cesta)):
                with open(cesta, "rb") as f:
                    telo = f.read()
                zaciatok = time.time()
                st, o = self.json(b, "POST", "/_vitaj/subor", telo, {"X-Meno": APLIKACIA})
                self.assertLess(time.time() - zaciatok, 10)
                self.assertEqual((st, o), (200, odpoved))
                self.assertEqual(os.listdir(self.exe), [MENO])
        self.assertFalse(self.json(b, "GET", "/_vitaj/stav")[1]["hotovo"])
        self.assertLess(self.najviac_pamate_mib(b), 256)


if __name__ == "__main__":
    unittest.main()
