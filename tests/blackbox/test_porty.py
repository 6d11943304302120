"""The default ports 8471/8472/8473 and the remembered port, through the real program.

These need the three default ports free on this machine; they are skipped otherwise."""

import json
import os
import unittest

from program import Beziaci, Prostredie, obsad, port_volny


def info(b):
    st, _, body = b.poziadaj("GET", "/info")
    assert st == 200
    return json.loads(body)


@unittest.skipUnless(all(port_volny(p) for p in (8471, 8472, 8473)), "porty 8471-8473 sú obsadené")
class DefaultPorts(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.drzane = []

    def tearDown(self):
        for s in self.drzane:
            s.close()
        self.pr.zmaz()

    def spusti(self, *extra, **env):
        return Beziaci(["-server", "-data", self.pr.data] + list(extra), self.pr, **env)

    def test_first_run_saves_8471(self):
        b = self.spusti()
        try:
            self.assertEqual(b.url, "http://127.0.0.1:8471/?api=gvp")
            self.assertNotIn("port_nestaly", info(b))
        finally:
            b.stop()
        with open(self.pr.nastavenia, "rb") as f:
            self.assertEqual(f.read(), b'{\n  "port": 8471\n}')

    def test_saved_port_taken_gives_substitute(self):
        os.makedirs(os.path.dirname(self.pr.nastavenia))
        with open(self.pr.nastavenia, "w") as f:
            f.write('{"port": 8471, "telemetria": "ano"}')
        self.drzane.append(obsad(8471))
        b = self.spusti()
        try:
            self.assertEqual(b.port, 8472)
            self.assertIs(info(b)["port_nestaly"], True)
        finally:
            b.stop()
        with open(self.pr.nastavenia) as f:
            self.assertEqual(f.read(), '{"port": 8471, "telemetria": "ano"}')

    def test_all_defaults_taken(self):
        for p in (8471, 8472, 8473):
            self.drzane.append(obsad(p))
        b = self.spusti()
        try:
            self.assertNotIn(b.port, (8471, 8472, 8473))
            self.assertIs(info(b)["port_nestaly"], True)
        finally:
            b.stop()
        self.assertFalse(os.path.exists(self.pr.nastavenia))

    def test_without_settings_folder(self):
        # No LOCALAPPDATA, XDG_DATA_HOME or HOME: nothing is saved, and that is no failure.
        pr = Prostredie(localappdata=False)
        try:
            b = Beziaci(["-server", "-data", pr.data], pr, HOME=None)
            try:
                self.assertEqual(b.port, 8471)
                self.assertNotIn("port_nestaly", info(b))
            finally:
                b.stop()
            self.assertEqual(os.listdir(pr.home), [])
            self.assertEqual([s for _, _, subory in os.walk(pr.koren) for s in subory if "nastavenia" in s], [])
        finally:
            pr.zmaz()

    def test_explicit_port_taken_fails(self):
        self.drzane.append(obsad(8473))
        p = Beziaci(["-server", "-port", "8473", "-data", self.pr.data], self.pr, cakaj_url=False)
        p.p.wait(10)
        err = p.p.stderr.read().decode()
        p.stop()
        self.assertEqual(p.p.returncode, 1)
        self.assertEqual(err, "nedá sa otvoriť port: listen tcp 127.0.0.1:8473: bind: address already in use\n")


if __name__ == "__main__":
    unittest.main()
