"""Service plugins as a user meets them: the demo map service beside the program, reached
through the program's own port under /wms, listed in the info document, and gone from the
program's paths once disabled."""

import json
import os
import shutil
import struct
import unittest
import zlib

from program import Beziaci, Prostredie, cakaj_na, volny_port

DEMO_MAPA = os.environ.get("GREVANOR3D_DEMO_MAPA", "")


def png_rozmery(data):
    """Width and height of an 8-bit RGB PNG after checking every chunk's CRC and that the
    image data inflates to exactly one filter byte and the pixels per row."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", data[:8]
    pos, kusy = 8, {}
    while pos < len(data):
        (n,) = struct.unpack(">I", data[pos:pos + 4])
        typ, obsah = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
        (crc,) = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert zlib.crc32(typ + obsah) == crc, typ
        kusy[typ] = kusy.get(typ, b"") + obsah
        pos += 12 + n
    sirka, vyska, hlbka, farby = struct.unpack(">IIBB", kusy[b"IHDR"][:10])
    assert (hlbka, farby) == (8, 2)
    assert len(zlib.decompress(kusy[b"IDAT"])) == vyska * (sirka * 3 + 1)
    assert b"IEND" in kusy
    return sirka, vyska


@unittest.skipUnless(DEMO_MAPA, "GREVANOR3D_DEMO_MAPA is not set")
class Sluzby(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        os.makedirs(os.path.join(self.exe, "plugins"))
        shutil.copy(DEMO_MAPA, os.path.join(self.exe, "plugins", "demo-mapa"))
        gv = os.path.join(self.pr.localappdata, "Grevanor", "GV_Viewer")
        os.makedirs(gv)
        with open(os.path.join(gv, "pluginy.json"), "w") as f:
            json.dump({"zapnute": {"demo-mapa": True}}, f)
        self.b = Beziaci(["-server", "-port", volny_port()], self.pr, program=self.program)

    def tearDown(self):
        self.b.stop()
        self.pr.zmaz()

    def info(self):
        st, _, telo = self.b.poziadaj("GET", "/info.json")
        self.assertEqual(st, 200)
        return json.loads(telo)

    def test_the_map_service_through_the_program(self):
        self.assertTrue(cakaj_na(lambda: self.info().get("wms", {}).get("stav") == "bezi"), self.info())
        info = self.info()
        vrstvy = [{"id": "podklad", "nazov": "Podklad"}, {"id": "siet", "max_m_px": 5, "nazov": "Sieť 100 m"}]
        self.assertEqual(info["wms"], {"stav": "bezi", "url": "http://127.0.0.1:%d/wms" % self.b.port,
                                       "vrstvy": vrstvy})
        self.assertEqual(info["sluzby"], [{"cesty": ["/wms"], "id": "demo-mapa", "nazov": "Demo mapa",
                                           "stav": "bezi", "vrstvy": vrstvy}])

        st, h, telo = self.b.poziadaj("GET", "/wms/nahlad.png")
        self.assertEqual((st, h["content-type"]), (200, "image/png"))
        self.assertEqual(png_rozmery(telo), (480, 320))
        mapa = "/wms?SERVICE=WMS&REQUEST=GetMap&LAYERS=%s&BBOX=-546800,-1255100,-546000,-1254700&WIDTH=%s&HEIGHT=%s"
        st, _, telo = self.b.poziadaj("GET", mapa % ("podklad,siet", 256, 128))
        self.assertEqual(st, 200, telo)
        self.assertEqual(png_rozmery(telo), (256, 128))

        # The service's own answers come back as they are: its refusals, and its 405 for a
        # POST it received (the viewer's own routes would refuse it differently).
        pripady = [
            ("GET", mapa % ("podklad", 5000, 10), 400, "WIDTH a HEIGHT čakajú 1 až 2048\n"),
            ("GET", mapa % ("rieky", 10, 10), 400, "neznáma vrstva rieky\n"),
            ("GET", "/wms?REQUEST=GetMap&BBOX=1,2,3&WIDTH=1&HEIGHT=1", 400, "BBOX čaká minx,miny,maxx,maxy\n"),
            ("GET", "/wms/nic", 404, "neznáma cesta /wms/nic\n"),
            ("POST", "/wms", 405, "len GET\n"),
            ("GET", "/wmsx", 404, "404 page not found\n"),
            ("POST", "/wmsx", 405, "podporované je len GET/HEAD\n"),
        ]
        for metoda, cesta, status, text in pripady:
            st, _, telo = self.b.poziadaj(metoda, cesta, body=b"x=1" if metoda == "POST" else None)
            self.assertEqual((st, telo.decode()), (status, text), cesta)

        # Disabled, the service owns nothing and the info document no longer lists it.
        st, _, telo = self.b.poziadaj("POST", "/pluginy/demo-mapa/vypni", body=b"")
        self.assertEqual(st, 200, telo)
        st, _, telo = self.b.poziadaj("GET", "/wms/nahlad.png")
        self.assertEqual((st, telo), (404, b"404 page not found\n"))
        self.assertNotIn("sluzby", self.info())
        self.assertNotIn("wms", self.info())


if __name__ == "__main__":
    unittest.main()
