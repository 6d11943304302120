"""Request text that would become a file name with a NUL byte in it, through the real
program: the system would end the name at the NUL, so "secret.txt%00.gvc" must never
reach secret.txt beside the job, in the data folder or in the projects folder."""

import json
import os
import tempfile
import unittest

from program import Beziaci, Prostredie, napis, volny_port, zabal

PROJEKT = "11111111-2222-4333-8444-555555555555"
TAJOMSTVO = b"TAJOMSTVO-nesmie-von"


def obsah_priecinka(koren):
    """{relative path: bytes} of every file below koren."""
    out = {}
    for adresar, _, subory in os.walk(koren):
        for meno in subory:
            cesta = os.path.join(adresar, meno)
            with open(cesta, "rb") as f:
                out[os.path.relpath(cesta, koren)] = f.read()
    return out


class NulVMeneSuboru(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        zdroj = tempfile.mkdtemp(dir=self.pr.koren)
        napis(zdroj, {"scena.json": "{}"})
        zabal(zdroj, os.path.join(self.pr.data, "Brno.gvc"), "-projekt", PROJEKT)
        self.projekty = os.path.join(self.pr.koren, "projekty")
        napis(self.pr.data, {"secret.txt": TAJOMSTVO + b" (data)"})
        napis(self.projekty, {"secret.txt": TAJOMSTVO + b" (projekty)"})
        self.b = None

    def tearDown(self):
        if self.b:
            self.b.stop()
        self.pr.zmaz()

    def post(self, cesta, telo):
        return self.b.poziadaj("POST", cesta, body=json.dumps(telo).encode(),
                               headers={"Content-Type": "application/json",
                                        "Origin": "http://127.0.0.1:%d" % self.b.port})

    def test_a_nul_in_a_name_reads_or_changes_nothing(self):
        nul = "secret.txt\x00.gvp"
        pripady = [
            ("GET", "/secret.txt%00.gvc", None, {}, 404),
            ("HEAD", "/secret.txt%00.gvc", None, {}, 404),
            ("GET", "/secret.txt%00.GVC", None, {"Range": "bytes=0-3"}, 404),
            ("GET", "/x/..%2Fsecret.txt%00.gvc", None, {}, 404),
            ("GET", "/secret.txt%00.gvp", None, {}, 404),
            ("GET", "/secret.txt%00/Brno.gvc", None, {}, 404),
            ("GET", "/index.html%00.js", None, {}, 404),
            ("GET", "/gvp/file?name=secret.txt%00.gvp", None, {}, 400),
            ("HEAD", "/gvp/file?name=secret.txt%00.gvp", None, {}, 400),
            ("GET", "/gvp/file?name=Projekt.gvp%00", None, {}, 400),
            ("POST", "/gvp/write", {"name": nul, "ops": [{"op": "insert", "tabulka": "gv_poznamky",
                                                          "data": {"text": "x"}}]}, {}, 400),
            ("POST", "/gvp/config", {"name": nul, "k": "a", "v": 1}, {}, 400),
            ("POST", "/gvp/create", {"name": nul, "nazov": "x"}, {}, 400),
        ]
        for nazov, volby in (("data folder", []), ("projects folder", ["-projekty", self.projekty])):
            with self.subTest(nazov):
                self.b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data] + volby, self.pr)
                # The routes work for real names, so a refusal below is not just a dead route.
                st, _, body = self.post("/gvp/create", {"name": "Projekt.gvp", "nazov": ""})
                self.assertEqual(st, 200, body)
                self.assertEqual(self.b.poziadaj("GET", "/Brno.gvc")[0], 200)
                self.assertEqual(self.b.poziadaj("GET", "/Projekt.gvp")[0], 200)
                self.assertEqual(self.b.poziadaj("GET", "/gvp/file?name=Projekt.gvp")[0], 200)
                pred = (obsah_priecinka(self.pr.data), obsah_priecinka(self.projekty))

                for method, cesta, telo, hlavicky, status in pripady:
                    with self.subTest(method=method, cesta=cesta):
                        if telo is None:
                            st, _, body = self.b.poziadaj(method, cesta, headers=hlavicky)
                        else:
                            st, _, body = self.post(cesta, telo)
                        self.assertEqual(st, status, body)
                        self.assertNotIn(TAJOMSTVO, body)
                # The raw byte in the request line, not escaped.
                odpoved = self.b.posli_surovo(b"GET /secret.txt\x00.gvc HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n"
                                              b"Connection: close\r\n\r\n" % self.b.port)
                self.assertRegex(odpoved, rb"^HTTP/1\.1 40[04] ")
                self.assertNotIn(TAJOMSTVO, odpoved)

                self.assertEqual((obsah_priecinka(self.pr.data), obsah_priecinka(self.projekty)), pred)
                self.b.stop()
                self.b = None
                os.remove(os.path.join(self.projekty if volby else self.pr.data, "Projekt.gvp"))


if __name__ == "__main__":
    unittest.main()
