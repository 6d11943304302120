"""Viewer applications and jobs through the real program: which application is served,
the baked-in viewer, refusals at start, and jobs of several parts."""

import json
import os
import subprocess
import tempfile
import unittest

from program import Beziaci, Prostredie, napis, volny_port, zabal

PROJEKT = "6f1c2a8e-3b5d-4e7f-9a10-2c4b6d8e0f13"


class Aplikacie(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        self.zdroje = tempfile.mkdtemp(dir=self.pr.koren)

    def tearDown(self):
        self.pr.zmaz()

    def aplikacia(self, meno, cislo, edicia, variant="", ciel=None):
        d = os.path.join(self.zdroje, meno)
        napis(d, {"index.html": "<h1>%s</h1>" % meno,
                  "_build.json": '{"cislo": "%s", "variant": "%s"}' % (cislo, variant),
                  "zostava.json": '{"id": "%s", "nazov": "Prehliadač"}' % edicia,
                  "app-AbC_12-x.js": "1", "app-abc.js": "2", "app-AbC_12-x.JS": "3"})
        zabal(d, os.path.join(ciel or self.exe, meno))

    def zakazka(self, meno, subory, projekt=PROJEKT):
        d = os.path.join(self.zdroje, meno)
        napis(d, subory)
        zabal(d, os.path.join(self.pr.data, meno), "-projekt", projekt, "-meta", "origin_x=1")

    def spusti(self, *args):
        return Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data] + list(args), self.pr,
                       program=self.program)

    def koniec(self, *args):
        p = subprocess.run([self.program, "-server", "-port", volny_port()] + list(args), env=self.pr.env(),
                           capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
        return p.returncode, p.stderr.decode()

    def test_the_better_application_is_served_with_its_caching(self):
        self.aplikacia("Grevanor3D_Pro_26.47.3.gvc", "26.47.3", "pro")
        self.aplikacia("Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer")
        self.aplikacia("Grevanor3D_Full_26.54.1.gvc", "26.54.1", "full")
        self.aplikacia("Grevanor3D_Full_26.0.1.gvc", "26.0.1", "full")
        self.aplikacia("Grevanor3D_Full_26.08.1.gvc", "26.08.1", "full")
        b = self.spusti()
        try:
            st, h, body = b.poziadaj("GET", "/")
            self.assertEqual((st, body), (200, b"<h1>Grevanor3D_Viewer_26.48.1.gvc</h1>"))
            self.assertEqual(b.poziadaj("GET", "/index.html")[2], body)
            self.assertEqual(h["cache-control"], "no-cache")
            pripady = [("/app-AbC_12-x.js", "public, max-age=31536000, immutable"),
                       ("/app-abc.js", "no-cache"), ("/app-AbC_12-x.JS", "no-cache")]
            for path, cache in pripady:
                with self.subTest(path=path):
                    st, h, _ = b.poziadaj("GET", path)
                    self.assertEqual((st, h["cache-control"]), (200, cache))
            st, h, body = b.poziadaj("GET", "/index.html", headers={"Range": "bytes=4-9"})
            self.assertEqual((st, body), (206, b"Grevan"))
        finally:
            b.stop()

    def test_a_dev_build_wins_at_the_same_version_and_then_the_edition(self):
        self.aplikacia("Grevanor3D_Full_26.48.1.gvc", "26.48.1", "full")
        self.aplikacia("Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer", "dev")
        self.aplikacia("Grevanor3D_Pro_26.48.1.gvc", "26.48.1", "pro")
        b = self.spusti()
        try:
            self.assertEqual(b.poziadaj("GET", "/")[2], b"<h1>Grevanor3D_Viewer_26.48.1.gvc</h1>")
        finally:
            b.stop()

    def test_viewer_baked_into_the_job(self):
        self.zakazka("Trnava.gvc", {"_viewer/index.html": "<h1>zo zákazky</h1>", "data.bin": b"\x00\x01"})
        b = self.spusti()
        try:
            self.assertEqual(b.url.split("/", 3)[3], "?gvc=Trnava.gvc&api=gvp")
            self.assertEqual(b.poziadaj("GET", "/")[2], "<h1>zo zákazky</h1>".encode())
        finally:
            b.stop()

    def test_a_handed_over_application_is_refused(self):
        self.aplikacia("Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer", ciel=self.pr.data)
        st, err = self.koniec(os.path.join(self.pr.data, "Grevanor3D_Viewer_26.48.1.gvc"))
        self.assertEqual(st, 1)
        self.assertEqual(err, "Grevanor3D_Viewer_26.48.1.gvc je aplikácia Grevanor3D (viewer 26.48.1), nie zákazka "
                              "s dátami.\n\nAplikácia sa nepúšťa na ikonu: polož ju vedľa programu (%s) a spusti "
                              "program dvojklikom — zákazku (.gvc s dátami) potom otvoríš cez program, alebo ju "
                              "pusti na ikonu.\n" % self.exe)

    def test_a_corrupt_application_payload_fails_the_start(self):
        d = os.path.join(self.zdroje, "app")
        napis(d, {"index.html": "<h1>x</h1>", "zzz.js": "x" * 64})
        ciel = os.path.join(self.exe, "Grevanor3D_Viewer_26.48.1.gvc")
        zabal(d, ciel, "-raw", "*")
        with open(ciel, "r+b") as f:  # the first payload starts right after the header
            f.seek(128)
            f.write(b"#")
        st, err = self.koniec("-data", self.pr.data)
        self.assertEqual(st, 1)
        self.assertTrue(err.startswith("viewer kontajner Grevanor3D_Viewer_26.48.1.gvc, index.html: "), err)

    def test_parts_of_one_job_and_the_handed_over_part(self):
        self.zakazka("Brno_1.gvc", {"a.txt": "1"})
        self.zakazka("Brno_2.gvc", {"b.txt": "2"})
        self.zakazka("Olomouc.gvc", {"c.txt": "3"}, projekt="99999999-3b5d-4e7f-9a10-2c4b6d8e0f13")
        napis(self.pr.data, {"Pokazeny.gvc": "GVC_V300 a nič viac"})
        b = Beziaci(["-server", "-port", volny_port(), os.path.join(self.pr.data, "Brno_2.gvc")], self.pr,
                    program=self.program)
        try:
            self.assertTrue(b.url.endswith("/?gvc=Brno_1.gvc,Brno_2.gvc&api=gvp"), b.url)
            st, h, _ = b.poziadaj("GET", "/Brno_2.gvc", headers={"Range": "bytes=0-7"})
            self.assertEqual((st, h["content-range"].split("/")[0]), (206, "bytes 0-7"))
        finally:
            b.stop()
        b = Beziaci(["-server", "-port", volny_port(), os.path.join(self.pr.data, "olomouc.GVC")], self.pr,
                    program=self.program)
        try:
            self.assertTrue(b.url.endswith("/?gvc=Olomouc.gvc&api=gvp"), b.url)
        finally:
            b.stop()

    def test_info_file_beside_the_program(self):
        napis(self.exe, {"info.json": "[1, 2]"})
        b = self.spusti()
        try:
            info = json.loads(b.poziadaj("GET", "/info")[2])
            self.assertEqual(set(info), {"exe", "gvp_schema", "koord", "telemetria", "web_produktu"})
            self.assertEqual((info["exe"], info["gvp_schema"]), ("26.48.1", "19"))
        finally:
            b.stop()


if __name__ == "__main__":
    unittest.main()
