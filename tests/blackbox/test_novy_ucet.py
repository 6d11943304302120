"""The settings folder on a new account, through the real program: there is no
~/.local/share yet (or LOCALAPPDATA / XDG_DATA_HOME names a folder that does not exist
yet), and the program still remembers its port, the consent and the release-list time.

The port is remembered only when one of the default ports 8471-8473 is chosen, so these
need them free; they are skipped otherwise."""

import json
import os
import unittest

from program import BIN, Beziaci, Prostredie, port_volny

VYDANIA = os.path.join(os.path.dirname(os.path.abspath(BIN)), "demo", "vydania")


def citaj_json(cesta):
    with open(cesta) as f:
        return json.load(f)


@unittest.skipUnless(all(port_volny(p) for p in (8471, 8472, 8473)), "porty 8471-8473 sú obsadené")
class NovyUcet(unittest.TestCase):
    def test_the_settings_folder_is_made_with_its_parents(self):
        pripady = [
            # (what, extra environment relative to the fresh root, settings folder relative to it)
            ("empty HOME", {}, "home/.local/share"),
            ("LOCALAPPDATA not made yet", {"LOCALAPPDATA": "novy/lad"}, "novy/lad"),
            ("XDG_DATA_HOME not made yet", {"XDG_DATA_HOME": "novy/xdg"}, "novy/xdg"),
        ]
        for nazov, env, koren in pripady:
            with self.subTest(nazov):
                pr = Prostredie(localappdata=False)
                self.addCleanup(pr.zmaz)
                self.assertEqual(os.listdir(pr.home), [])
                env = {k: os.path.join(pr.koren, v) for k, v in env.items()}
                nastavenia = os.path.join(pr.koren, koren, "Grevanor", "GV_Viewer", "nastavenia.json")
                self.assertFalse(os.path.exists(os.path.join(pr.koren, koren)))

                b = Beziaci(["-server", "-data", pr.data], pr, **env)
                try:
                    self.assertEqual(b.port, 8471)
                    st, _, body = b.poziadaj("GET", "/info")
                    self.assertNotIn("port_nestaly", json.loads(body))
                    self.assertEqual(citaj_json(nastavenia), {"port": 8471})

                    stranka = "127.0.0.1:%d" % b.port
                    st, _, body = b.poziadaj("PUT", "/nastavenia/telemetria", body=b'{"suhlas": "ano"}',
                                             headers={"Content-Type": "application/json",
                                                      "Origin": "http://" + stranka})
                    self.assertEqual((st, body), (204, b""))
                    self.assertEqual(b.poziadaj("GET", "/nastavenia/telemetria")[2], b'{"suhlas":"ano"}\n')
                    self.assertEqual(citaj_json(nastavenia), {"port": 8471, "telemetria": "ano"})
                finally:
                    b.stop()
                self.assertEqual(os.stat(os.path.dirname(nastavenia)).st_mode & 0o777, 0o755)

    @unittest.skipUnless(os.path.isfile(os.path.join(VYDANIA, "vydania.json.sig")),
                         "chýba demo/vydania v build priečinku (cieľ demo_vydania)")
    def test_the_release_list_time_is_remembered(self):
        pr = Prostredie(localappdata=False)
        self.addCleanup(pr.zmaz)
        # Without an application beside it the program shows the welcome page and reads
        # the signed release list, whose time it keeps against a replayed older list.
        _, program = pr.kopia_programu()
        b = Beziaci(["-server", "-data", pr.data], pr, program=program, GREVANOR3D_ZDROJ=VYDANIA)
        try:
            st, _, body = b.poziadaj("GET", "/_vitaj/zoznam")
            self.assertEqual(st, 200, body)
            zoznam = json.loads(body)
            self.assertNotIn("chyba", zoznam)
        finally:
            b.stop()
        with open(os.path.join(VYDANIA, "vydania.json")) as f:
            cas = json.load(f)["cas"]
        nastavenia = os.path.join(pr.home, ".local", "share", "Grevanor", "GV_Viewer", "nastavenia.json")
        self.assertEqual(citaj_json(nastavenia), {"port": 8471, "vydania_cas": cas})


if __name__ == "__main__":
    unittest.main()
