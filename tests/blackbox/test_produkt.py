"""Product settings through the real program: the consent kept in the settings file, the
product keys of the info document, and external links opened with xdg-open."""

import json
import os
import unittest

from program import volny_port, Beziaci, Prostredie, cakaj_na


def precitaj(cesta):
    try:
        with open(cesta) as f:
            return f.read()
    except FileNotFoundError:
        return ""


class Produkt(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        os.makedirs(os.path.dirname(self.pr.nastavenia))
        with open(self.pr.nastavenia, "w") as f:
            f.write('{"vydania_cas": "2026-11-02T10:00:00Z", "telemetria": true}')
        self.b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data], self.pr)
        self.stranka = "127.0.0.1:%d" % self.b.port

    def tearDown(self):
        self.b.stop()
        self.pr.zmaz()

    def zo_stranky(self, method, path, telo, typ="application/json", host=None):
        host = host or self.stranka
        return self.b.poziadaj(method, path, body=json.dumps(telo).encode(), host=host,
                               headers={"Content-Type": typ, "Origin": "http://" + host})

    def test_consent_round_trip_through_the_settings_file(self):
        st, h, body = self.b.poziadaj("GET", "/nastavenia/telemetria")
        self.assertEqual((st, body), (200, b'{"suhlas":null}\n'))
        self.assertEqual(h["content-type"], "application/json; charset=utf-8")
        self.assertEqual(h["cache-control"], "no-store")

        st, _, body = self.zo_stranky("PUT", "/nastavenia/telemetria", {"suhlas": "ano"}, typ="text/plain")
        self.assertEqual((st, body.decode()), (403, "zápis len z okna programu (JSON)\n"))
        st, _, body = self.zo_stranky("PUT", "/nastavenia/telemetria", {"suhlas": "snad"})
        self.assertEqual((st, body.decode()), (400, 'čakám {"suhlas": "ano" | "nie"}\n'))

        st, _, body = self.zo_stranky("PUT", "/nastavenia/telemetria", {"suhlas": "ano"})
        self.assertEqual((st, body), (204, b""))
        self.assertEqual(self.b.poziadaj("GET", "/nastavenia/telemetria")[2], b'{"suhlas":"ano"}\n')
        self.assertEqual(precitaj(self.pr.nastavenia),
                         '{\n  "telemetria": "ano",\n  "vydania_cas": "2026-11-02T10:00:00Z"\n}')

        # The value is read anew on every GET.
        with open(self.pr.nastavenia, "w") as f:
            f.write('{"telemetria": "nie"}')
        self.assertEqual(self.b.poziadaj("GET", "/nastavenia/telemetria")[2], b'{"suhlas":"nie"}\n')

    def test_external_link_opens_in_the_browser(self):
        st, _, body = self.b.poziadaj("GET", "/info")
        self.assertEqual(st, 200)
        info = json.loads(body)
        web = info["web_produktu"]
        self.assertTrue(web.startswith("https://"), web)
        self.assertEqual(info["telemetria"], info["koord"] + "/telemetria")

        odmietnute = [
            {"url": "http://" + web[len("https://"):] + "/navod"},
            {"url": "https://pouzivatel@" + web[len("https://"):] + "/navod"},
            {"url": "http://localhost:%d/" % self.b.port},
        ]
        for telo in odmietnute:
            with self.subTest(telo=telo):
                st, _, body = self.zo_stranky("POST", "/externe", telo)
                self.assertEqual((st, body.decode()),
                                 (400, "len https adresa webu produktu alebo stránka tohto programu\n"))

        st, _, body = self.zo_stranky("POST", "/externe", {"url": web + "/navod?x=1"})
        self.assertEqual((st, body), (204, b""))
        self.assertTrue(cakaj_na(lambda: precitaj(self.pr.otvorene).endswith("\n")))
        self.assertEqual(precitaj(self.pr.otvorene), web + "/navod?x=1\n")

        # A page of this program, asked for under the name it was reached by.
        vlastna = "http://localhost:%d/?api=gvp" % self.b.port
        st, _, _ = self.zo_stranky("POST", "/externe", {"url": vlastna}, host="localhost:%d" % self.b.port)
        self.assertEqual(st, 204)
        self.assertTrue(cakaj_na(lambda: precitaj(self.pr.otvorene).count("\n") == 2))
        self.assertEqual(precitaj(self.pr.otvorene), web + "/navod?x=1\n" + vlastna + "\n")


class BezNastaveni(unittest.TestCase):
    def test_without_a_settings_folder_consent_is_not_remembered(self):
        # No LOCALAPPDATA, XDG_DATA_HOME or HOME: no folder to keep settings in.
        pr = Prostredie(localappdata=False)
        b = Beziaci(["-server", "-port", volny_port(), "-data", pr.data], pr, HOME=None)
        try:
            st, h, body = b.poziadaj("GET", "/nastavenia/telemetria")
            self.assertEqual((st, body.decode()), (404, "súhlas sa v programe nepamätá\n"))
            self.assertEqual(h["cache-control"], "no-store")
        finally:
            b.stop()
            pr.zmaz()


if __name__ == "__main__":
    unittest.main()
