"""The CAD bridge in the running program: an adapter in the plugins folder starts only once a
viewer opens the event stream, whose first frame is the snapshot; a pushed event reaches
every open stream while other requests are answered; calls go through /cad/op."""

import json
import os
import shutil
import socket
import unittest

from program import Beziaci, Prostredie, cakaj_na, volny_port

TESTPLUGIN = os.environ.get("GREVANOR3D_TESTPLUGIN", "")
JADRO = ["ping", "identify", "getActiveFile", "flyTo", "getSelection"]


class Prud:
    """An open event stream read from a raw socket, the chunked framing taken apart."""

    def __init__(self, port):
        self.s = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.s.sendall(b"GET /cad/udalosti HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n" % port)
        self.surove = b""
        self.telo = b""
        while b"\r\n\r\n" not in self.surove:
            self.dopln()
        self.hlavicka, self.surove = self.surove.split(b"\r\n\r\n", 1)

    def dopln(self):
        kus = self.s.recv(65536)
        if not kus:
            raise EOFError("stream ended")
        self.surove += kus

    def cakaj_na(self, text):
        while text not in self.telo:
            while b"\r\n" not in self.surove:
                self.dopln()
            riadok, zvysok = self.surove.split(b"\r\n", 1)
            n = int(riadok, 16)
            while len(zvysok) < n + 2:
                self.surove = riadok + b"\r\n" + zvysok
                self.dopln()
                riadok, zvysok = self.surove.split(b"\r\n", 1)
            self.telo += zvysok[:n]
            self.surove = zvysok[n + 2:]
        return self.telo

    def zavri(self):
        self.s.close()


@unittest.skipUnless(TESTPLUGIN, "GREVANOR3D_TESTPLUGIN is not set")
class CadMost(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        plugins = os.path.join(self.exe, "plugins")
        os.makedirs(plugins)
        shutil.copy(TESTPLUGIN, os.path.join(plugins, "a.exe"))
        manifest = {"protokol": 1, "druh": "cad", "id": "a", "cad": "TestCAD", "jadro": JADRO,
                    "schopnosti": ["echo", "udalost"]}
        with open(os.path.join(plugins, "a.exe.rezim"), "w") as f:
            json.dump({"manifest": manifest}, f)
        self.gv = os.path.join(self.pr.localappdata, "Grevanor", "GV_Viewer")
        os.makedirs(self.gv)
        with open(os.path.join(self.gv, "pluginy.json"), "w") as f:
            json.dump({"zapnute": {"a": True}}, f)

    def tearDown(self):
        self.pr.zmaz()

    def log(self):
        try:
            with open(os.path.join(self.gv, "pluginy.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_streams_activate_adapters_and_carry_pushes(self):
        b = Beziaci(["-server", "-port", volny_port()], self.pr, program=self.program)
        prudy = []
        try:
            def stav():
                return json.loads(b.poziadaj("GET", "/cad/stav")[2])

            self.assertEqual(stav()["zapnute"], False)
            self.assertEqual(json.loads(b.poziadaj("GET", "/info.json")[2])["cad"]["adaptery"][0]["id"], "a")
            st, _, telo = b.poziadaj("GET", "/cad")
            self.assertEqual((st, json.loads(telo)), (404, {"error": "neznámy cad endpoint: GET …/cad/"}))

            prudy = [Prud(b.port) for _ in range(2)]
            for p in prudy:
                self.assertIn(b"Content-Type: text/event-stream; charset=utf-8", p.hlavicka)
                p.cakaj_na(b"\n\n")
                self.assertTrue(p.telo.startswith(b'event: snimka\ndata: {"protokol":1,"adaptery":[{"id":"a",'),
                                p.telo)
            # The open streams hold no event loop: other requests are answered meanwhile.
            self.assertTrue(cakaj_na(lambda: stav()["klienti"] == 2 and
                                     json.loads(b.poziadaj("GET", "/cad/adapters")[2])["adaptery"][0]["stav"] != "nedostupny"),
                            self.log())
            self.assertEqual(self.log().count("CAD most: aktivujem adaptéry (1 nájdených)"), 1, self.log())

            st, _, telo = b.poziadaj("POST", "/cad/op", body=b'{"adapter":"a","op":"udalost","args":{"k":1}}',
                                     headers={"Content-Type": "application/json"})
            self.assertEqual((st, json.loads(telo)), (200, {"ok": True, "vysledok": {}}))
            for p in prudy:
                p.cakaj_na(b'data: {"typ":"push","adapter":"a","udalost":"zmena","data":{"k":1}}\n\n')

            # A viewer that leaves is gone from the count at once.
            prudy.pop().zavri()
            self.assertTrue(cakaj_na(lambda: stav()["klienti"] == 1))
            self.assertEqual(stav()["operacie"], 1)
        finally:
            for p in prudy:
                p.zavri()
            b.stop()
