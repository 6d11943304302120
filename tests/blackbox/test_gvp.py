"""The project sidecar API through the real program: names, download with ranges and tags,
creation, writes, and the refusals of the write routes, with -len-citanie and -projekty."""

import http.client
import json
import os
import re
import sqlite3
import subprocess
import tempfile
import unittest
from urllib.parse import quote

from program import GVC, SPUSTAC, Beziaci, Prostredie, napis, spusti_a_skonci, volny_port, zabal

PROJEKT = "11111111-2222-4333-8444-555555555555"
UUID4 = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")


class Gvp(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        d = tempfile.mkdtemp(dir=self.pr.koren)
        napis(d, {"scena.json": "{}"})
        zabal(d, os.path.join(self.pr.data, "Brno.gvc"), "-projekt", PROJEKT)
        self.b = None

    def tearDown(self):
        if self.b:
            self.b.stop()
        self.pr.zmaz()

    def spusti(self, *extra):
        self.b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data] + list(extra), self.pr)

    def post(self, cesta, telo, typ="application/json", **hlavicky):
        hlavicky.setdefault("Origin", "http://127.0.0.1:%d" % self.b.port)
        if typ:
            hlavicky["Content-Type"] = typ
        data = telo if isinstance(telo, bytes) else json.dumps(telo).encode()
        st, _, body = self.b.poziadaj("POST", cesta, body=data, headers=hlavicky)
        return st, json.loads(body) if body else None

    def zoznam(self):
        st, _, body = self.b.poziadaj("GET", "/gvp/list")
        self.assertEqual(st, 200)
        return json.loads(body)

    def test_create_write_and_download(self):
        self.spusti()
        napis(self.pr.data, {"Projekt.gvp.tmp": "zvyšok po páde"})
        st, odp = self.post("/gvp/create", {"name": "Projekt.gvp", "nazov": ""})
        self.assertEqual(st, 200, odp)
        self.assertEqual((odp["ok"], odp["name"], odp["projekt_uuid"]), (True, "Projekt.gvp", PROJEKT))
        self.assertRegex(odp["gvp_uuid"], UUID4)
        cesta = os.path.join(self.pr.data, "Projekt.gvp")
        self.assertFalse(os.path.exists(cesta + ".tmp"))
        with sqlite3.connect(cesta) as db:
            self.assertEqual(db.execute("PRAGMA application_id").fetchone()[0], 1196444487)
            self.assertEqual(db.execute("PRAGMA user_version").fetchone()[0], 10300)
            self.assertEqual(sorted(r[0] for r in db.execute("SELECT kluc FROM gv_meta")),
                             ["created", "gvp_uuid", "nazov", "projekt_uuid", "schema_version"])
            self.assertEqual(db.execute("SELECT hodnota FROM gv_meta WHERE kluc='nazov'").fetchone()[0], "Projekt")
        db.close()

        predtym = precitaj(cesta)
        st, odp = self.post("/gvp/create", {"name": "Projekt.gvp", "nazov": "iný"})
        self.assertEqual((st, odp), (409, {"error": "gvp už existuje: Projekt.gvp"}))
        self.assertEqual(precitaj(cesta), predtym)

        st, h, body = self.b.poziadaj("GET", "/gvp/file?name=Projekt.gvp", headers={"Range": "bytes=0-99"})
        self.assertEqual((st, len(body)), (206, 100))
        self.assertEqual(h["content-range"], "bytes 0-99/%d" % len(predtym))
        self.assertEqual(body, predtym[:100])
        st, h, body = self.b.poziadaj("GET", "/gvp/file?name=Projekt.gvp", headers={"Range": "bytes=0-9,50-59"})
        self.assertEqual((st, body), (200, predtym))
        self.assertEqual(h["access-control-expose-headers"], "Content-Range, ETag, Content-Length")
        znacka = h["etag"]
        st, _, body = self.b.poziadaj("GET", "/gvp/file?name=Projekt.gvp", headers={"If-None-Match": znacka})
        self.assertEqual((st, body), (304, b""))

        st, odp = self.post("/gvp/write", {"name": "Projekt.gvp", "ops": [
            {"op": "insert", "tabulka": "gv_poznamky", "ref": "p", "data": {"text": "poznámka"}},
            {"op": "insert", "tabulka": "gv_body", "data": {"nazov": "B1", "geom": {"typ": "point",
                                                                                    "body": [[1, 2, 3]]}}},
        ]}, typ="application/json; charset=utf-8")
        self.assertEqual(st, 200, odp)
        self.assertEqual(odp, {"ok": True, "ids": [1, 1]})
        _, h, _ = self.b.poziadaj("HEAD", "/gvp/file?name=Projekt.gvp")
        self.assertNotEqual(h["etag"], znacka)

        self.assertEqual(self.zoznam(), [{"name": "Projekt.gvp", "nazov": "Projekt", "gvp_uuid": odp_uuid(cesta),
                                          "projekt_uuid": PROJEKT, "writable": True}])

    def test_names(self):
        self.spusti()
        for zle in ["../x.gvp", "a/b.gvp", "x.sqlite", ".gvp", "x..gvp", "", "Projekt.GVP"]:
            st, odp = self.post("/gvp/create", {"name": zle})
            self.assertEqual(st, 400, zle)
            self.assertEqual(odp["error"], "neplatné meno (povolený len názov súboru .gvp v adresári projektu): "
                             + json.dumps(zle, ensure_ascii=False), zle)
            st, _, _ = self.b.poziadaj("GET", "/gvp/file?name=" + zle.replace("/", "%2F"))
            self.assertEqual(st, 400, zle)
        for dobre in ["Projekt (2) [v1].gvp", "Čerešne_2026.gvp"]:
            st, odp = self.post("/gvp/create", {"name": dobre})
            self.assertEqual(st, 200, (dobre, odp))
        # Listed in any letter case, refused by the file operations.
        with open(os.path.join(self.pr.data, "Projekt (2) [v1].gvp"), "rb") as f:
            napis(self.pr.data, {"Projekt.GVP": f.read()})
        self.assertEqual([i["name"] for i in self.zoznam()], ["Projekt (2) [v1].gvp", "Projekt.GVP",
                                                              "Čerešne_2026.gvp"])
        st, _ = self.post("/gvp/config", {"name": "Projekt.GVP", "k": "x", "v": 1})
        self.assertEqual(st, 400)

    def test_job_and_sidecar_in_a_folder_named_outside_ascii(self):
        # A Slovak user's folder: the job is named on the command line and its folder is the
        # data folder. "Č" lies outside the Windows ANSI code pages of western Europe.
        priecinok = os.path.join(self.pr.koren, "Úlohy Ján", "Žilina")
        os.makedirs(priecinok)
        zdroj = tempfile.mkdtemp(dir=self.pr.koren)
        napis(zdroj, {"scena.json": "{}", "Čerešne/ľalia.json": "[]"})
        job = os.path.join(priecinok, "Čerešne.gvc")
        zabal(zdroj, job, "-projekt", PROJEKT)
        # Another project first in byte order: only the job named on the command line is
        # taken first.
        zabal(zdroj, os.path.join(priecinok, "Brno.gvc"), "-projekt", "99999999-2222-4333-8444-555555555555")
        ls = subprocess.run(SPUSTAC + [GVC, "ls", job], check=True, capture_output=True).stdout.decode()
        self.assertEqual(sorted(r.split("\t")[0] for r in ls.splitlines()), ["scena.json", "Čerešne/ľalia.json"])

        self.b = Beziaci(["-server", "-port", volny_port(), job], self.pr)
        self.assertTrue(self.b.url.endswith("/?gvc=Čerešne.gvc&api=gvp"), self.b.url)
        st, _, body = self.b.poziadaj("GET", "/" + quote("Čerešne.gvc"))
        self.assertEqual((st, body), (200, precitaj(job)))

        meno = "Čerešne_2026.gvp"
        st, odp = self.post("/gvp/create", {"name": meno, "nazov": "Žilina"})
        self.assertEqual(st, 200, odp)
        self.assertEqual((odp["name"], odp["projekt_uuid"]), (meno, PROJEKT))
        st, odp = self.post("/gvp/write", {"name": meno, "ops": [
            {"op": "insert", "tabulka": "gv_poznamky", "data": {"text": "ľalia"}}]})
        self.assertEqual((st, odp), (200, {"ok": True, "ids": [1]}))
        self.assertEqual([(i["name"], i["nazov"]) for i in self.zoznam()], [(meno, "Žilina")])
        cesta = os.path.join(priecinok, meno)
        st, _, body = self.b.poziadaj("GET", "/gvp/file?name=" + quote(meno))
        self.assertEqual((st, body), (200, precitaj(cesta)))
        self.b.stop()
        self.b = None
        # Nothing under a mangled name beside them.
        self.assertEqual(sorted(os.listdir(priecinok)), ["Brno.gvc", "Čerešne.gvc", meno])
        with sqlite3.connect(cesta) as db:
            self.assertEqual(db.execute("SELECT text FROM gv_poznamky").fetchall(), [("ľalia",)])
        db.close()

    def test_refusals(self):
        self.spusti()
        self.assertEqual(self.post("/gvp/create", {"name": "a.gvp"})[0], 200)
        napis(self.pr.data, {"zly.gvp": b"x" * 4096})
        pripady = [
            ({"Origin": "http://evil.example"}, "application/json", {"name": "a.gvp"}, 403,
             "zápis z cudzej stránky (http://evil.example) nie je dovolený"),
            ({"Origin": "null"}, "application/json", {"name": "a.gvp"}, 403,
             "zápis z cudzej stránky (null) nie je dovolený"),
            ({}, "text/plain", {"name": "a.gvp"}, 415, "telo zápisu musí byť application/json"),
            ({}, "application/json", b"{\"name\":", 400, "telo nie je platný JSON: unexpected EOF"),
            ({}, "application/json", {"name": "a.gvp", "ops": []}, 400, "ops musí byť neprázdny zoznam"),
            ({}, "application/json", {"name": "b.gvp", "ops": [{"op": "delete", "tabulka": "gv_body", "id": 1}]},
             404, "gvp neexistuje: b.gvp"),
            ({}, "application/json", {"name": "zly.gvp", "ops": [{"op": "delete", "tabulka": "gv_body", "id": 1}]},
             500, None),
        ]
        for hlavicky, typ, telo, status, sprava in pripady:
            st, odp = self.post("/gvp/write", telo, typ=typ, **hlavicky)
            self.assertEqual(st, status, (telo, odp))
            if sprava is not None:
                self.assertEqual(odp, {"error": sprava})
        st, _, body = self.b.poziadaj("GET", "/gvp/remove")
        self.assertEqual((st, json.loads(body)), (404, {"error": "neznámy gvp endpoint: GET …/gvp/remove"}))

    def test_read_only(self):
        self.spusti()
        self.assertEqual(self.post("/gvp/create", {"name": "a.gvp"})[0], 200)
        self.b.stop()
        self.spusti("-len-citanie")
        st, odp = self.post("/gvp/write", {"name": "a.gvp", "ops": [{"op": "delete", "tabulka": "gv_body", "id": 1}]})
        self.assertEqual(st, 403)
        self.assertEqual(odp["error"], "tento viewer beží len na čítanie (-len-citanie) — zápis do projektu je "
                         "vypnutý; spusti ho bez toho prepínača alebo použi projektový server")
        self.assertEqual(self.post("/gvp/create", {"name": "b.gvp"}, typ="text/plain")[0], 415)
        self.assertEqual([(i["name"], i["writable"]) for i in self.zoznam()], [("a.gvp", False)])

    def test_separate_project_folder(self):
        projekty = os.path.join(self.pr.koren, "projekty")
        os.makedirs(projekty)
        self.spusti("-projekty", projekty, "-len-citanie")
        # The read-only switch survives the change of folder.
        self.assertEqual(self.post("/gvp/create", {"name": "a.gvp"})[0], 403)
        self.b.stop()
        self.spusti("-projekty", projekty)
        self.assertEqual(self.post("/gvp/create", {"name": "a.gvp"})[0], 200)
        self.assertTrue(os.path.exists(os.path.join(projekty, "a.gvp")))
        self.assertFalse(os.path.exists(os.path.join(self.pr.data, "a.gvp")))
        self.assertEqual([i["name"] for i in self.zoznam()], ["a.gvp"])
        st, _, _ = self.b.poziadaj("GET", "/gvp/file?name=a.gvp")
        self.assertEqual(st, 200)

    def test_preflight_names_origin_in_vary_once(self):
        self.spusti()
        for origin in ("http://127.0.0.1:%d" % self.b.port, "http://evil.example"):
            c = http.client.HTTPConnection("127.0.0.1", self.b.port, timeout=10)
            try:
                c.request("OPTIONS", "/gvp/write", headers={"Origin": origin,
                                                            "Access-Control-Request-Method": "POST"})
                r = c.getresponse()
                r.read()
                vary = [v.strip().lower() for k, h in r.getheaders() if k.lower() == "vary" for v in h.split(",")]
            finally:
                c.close()
            self.assertEqual(r.status, 204, origin)
            self.assertEqual(vary, ["origin"], origin)

    @unittest.skipIf(SPUSTAC, "the Windows program shows the Linux path it was given as Z:\\...")
    def test_missing_project_folder_stops_the_start(self):
        chyba = os.path.join(self.pr.koren, "nie_je")
        kod, _, err = spusti_a_skonci(["-server", "-port", volny_port(), "-data", self.pr.data,
                                       "-projekty", chyba], self.pr)
        self.assertEqual(kod, 1)
        self.assertIn("adresár projektov %s neexistuje" % chyba, err)


def precitaj(cesta):
    with open(cesta, "rb") as f:
        return f.read()


def odp_uuid(cesta):
    with sqlite3.connect(cesta) as db:
        u = db.execute("SELECT hodnota FROM gv_meta WHERE kluc='gvp_uuid'").fetchone()[0]
    db.close()
    return u


if __name__ == "__main__":
    unittest.main()
