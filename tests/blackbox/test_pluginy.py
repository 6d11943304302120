"""Plugins as a user meets them: the plugins folder beside the program, pluginy.json, the
/pluginy API, the log, and no plugin outliving the program."""

import json
import os
import re
import shutil
import signal
import subprocess
import time
import unittest

from program import Beziaci, Prostredie, cakaj_na, volny_port

TESTPLUGIN = os.environ.get("GREVANOR3D_TESTPLUGIN", "")
DEMO_MAPA = os.environ.get("GREVANOR3D_DEMO_MAPA", "")
SCHOPNOSTI = ["echo", "pid"]


def manifest_sluzby(id_, cesta):
    return {"protokol": 1, "druh": "sluzba", "id": id_, "cesty": [cesta], "schopnosti": SCHOPNOSTI}


def zije(pid):
    """Whether the process runs (a zombie left for an absent reaper counts as ended)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


@unittest.skipUnless(TESTPLUGIN, "GREVANOR3D_TESTPLUGIN is not set")
class Pluginy(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        self.plugins = os.path.join(self.exe, "plugins")
        os.makedirs(self.plugins)
        self.gv = os.path.join(self.pr.localappdata, "Grevanor", "GV_Viewer")

    def tearDown(self):
        self.pr.zmaz()

    def pridaj(self, meno, rezim):
        cesta = os.path.join(self.plugins, meno)
        shutil.copy(TESTPLUGIN, cesta)
        with open(cesta + ".rezim", "w") as f:
            json.dump(rezim, f)

    def log(self):
        try:
            with open(os.path.join(self.gv, "pluginy.log")) as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def test_enabled_services_start_and_die_with_a_killed_program(self):
        self.pridaj("s1.exe", {"manifest": manifest_sluzby("s1", "/wms")})
        self.pridaj("s2.exe", {"manifest": manifest_sluzby("s2", "/mapa"), "ignoruj_eof": True})
        os.makedirs(self.gv)
        with open(os.path.join(self.gv, "pluginy.json"), "w") as f:
            json.dump({"zapnute": {"s1": True, "s2": True, "stary": True}}, f)

        b = Beziaci(["-server", "-port", volny_port()], self.pr, program=self.program)
        try:
            def bezia():
                st, _, telo = b.poziadaj("GET", "/pluginy")
                return st == 200 and [p["stav"] for p in json.loads(telo)["pluginy"]] == ["bezi", "bezi"]
            self.assertTrue(cakaj_na(bezia), self.log())
            podla_id = {i: int(p) for i, p in re.findall(r"\[(s\d)\] spustený \(pid (\d+)\)", self.log())}
            self.assertEqual(sorted(podla_id), ["s1", "s2"], self.log())
            pidy = [podla_id["s1"], podla_id["s2"]]
            self.assertTrue(all(zije(p) for p in pidy))

            # The info document lists them; the public URL is the loopback one.
            st, _, telo = b.poziadaj("GET", "/info.json")
            self.assertEqual(st, 200)
            self.assertEqual(json.loads(telo)["pluginy"],
                             [{"id": "s1", "druh": "sluzba", "nazov": "s1", "stav": "bezi", "zapnuty": True},
                              {"id": "s2", "druh": "sluzba", "nazov": "s2", "stav": "bezi", "zapnuty": True}])
            # Disabling one answers after its process has ended and keeps unknown entries.
            st, _, telo = b.poziadaj("POST", "/pluginy/s1/vypni", body=b"")
            self.assertEqual(st, 200, telo)
            self.assertFalse(zije(pidy[0]))
            with open(os.path.join(self.gv, "pluginy.json")) as f:
                self.assertEqual(json.load(f), {"zapnute": {"s2": True, "stary": True}, "konfiguracia": {}})
            # A page of another site may not change anything.
            st, _, telo = b.poziadaj("POST", "/pluginy/s1/zapni", body=b"", headers={"Origin": "http://zly.example"})
            self.assertEqual(st, 403, telo)

            # A hard end of the program (no chance to stop anything) still ends every plugin,
            # also the one that ignores the end of its input.
            b.p.send_signal(signal.SIGKILL)
            b.p.wait(10)
            self.assertTrue(cakaj_na(lambda: not any(zije(p) for p in pidy), 5.0),
                            [p for p in pidy if zije(p)])
        finally:
            b.stop()
        self.assertIn("[s1.exe] plugin s1 (sluzba: ) zapnutý=true", self.log())

    def test_without_plugins_folder_the_routes_stay_off(self):
        os.rmdir(self.plugins)
        b = Beziaci(["-server", "-port", volny_port()], self.pr, program=self.program)
        try:
            st, _, telo = b.poziadaj("GET", "/pluginy")
            self.assertEqual((st, telo), (404, '{"error":"pluginy nie sú zapnuté (bez plugins/ vedľa exe)"}'.encode()))
            st, _, telo = b.poziadaj("GET", "/info.json")
            self.assertNotIn("pluginy", json.loads(telo))
        finally:
            b.stop()
        self.assertFalse(os.path.exists(os.path.join(self.gv, "pluginy.log")))


def ip(*args):
    return subprocess.run(["ip"] + list(args), capture_output=True, text=True)


class ZInejAdresy(unittest.TestCase):
    """A request from another machine, played by a network namespace of the test's own
    joined to the program's namespace by a virtual cable (TEST-NET addresses, nothing
    leaves the two namespaces)."""

    def setUp(self):
        if os.geteuid() != 0 or shutil.which("ip") is None:
            self.skipTest("network namespaces need root and ip")
        sufix = str(os.getpid())
        self.server_ns, self.klient_ns = "gvs" + sufix, "gvk" + sufix
        prikazy = [
            ("netns", "add", self.server_ns),
            ("netns", "add", self.klient_ns),
            ("link", "add", "gvs" + sufix, "type", "veth", "peer", "name", "gvk" + sufix),
            ("link", "set", "gvs" + sufix, "netns", self.server_ns),
            ("link", "set", "gvk" + sufix, "netns", self.klient_ns),
            ("-n", self.server_ns, "addr", "add", "192.0.2.1/24", "dev", "gvs" + sufix),
            ("-n", self.klient_ns, "addr", "add", "192.0.2.2/24", "dev", "gvk" + sufix),
            ("-n", self.server_ns, "link", "set", "gvs" + sufix, "up"),
            ("-n", self.klient_ns, "link", "set", "gvk" + sufix, "up"),
            ("-n", self.server_ns, "link", "set", "lo", "up"),
        ]
        for p in prikazy:
            r = ip(*p)
            if r.returncode != 0:
                self.tearDown()
                self.skipTest("network namespace not possible here: " + r.stderr.strip())
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        os.makedirs(os.path.join(self.exe, "plugins"))

    def tearDown(self):
        ip("netns", "del", self.server_ns)
        ip("netns", "del", self.klient_ns)
        if hasattr(self, "pr"):
            self.pr.zmaz()

    def z_inej_adresy(self, port, cesta, metoda="GET"):
        klient = ("import http.client,sys\n"
                  "c=http.client.HTTPConnection('192.0.2.1',%s,timeout=10)\n"
                  "c.request('%s','%s',headers={'Host':'192.0.2.1:%s'})\n"
                  "r=c.getresponse();sys.stdout.write('%%d %%s'%%(r.status,r.read().decode()))\n") % (
                      port, metoda, cesta, port)
        r = subprocess.run(["ip", "netns", "exec", self.klient_ns, "python3", "-c", klient], capture_output=True,
                           text=True, timeout=30)
        return r.stdout, r.stderr

    def test_plugins_answer_only_loopback(self):
        port = volny_port()
        b = Beziaci(["netns", "exec", self.server_ns, self.program, "-server", "-lan", "-port", port], self.pr,
                    program="ip")
        try:
            vystup, chyby = self.z_inej_adresy(port, "/pluginy")
            self.assertEqual(vystup, '403 {"error":"pluginy odpovedá len na tomto počítači (loopback)"}', chyby)
        finally:
            b.stop()

    @unittest.skipUnless(DEMO_MAPA, "GREVANOR3D_DEMO_MAPA is not set")
    def test_services_answer_only_loopback(self):
        shutil.copy(DEMO_MAPA, os.path.join(self.exe, "plugins", "demo-mapa"))
        gv = os.path.join(self.pr.localappdata, "Grevanor", "GV_Viewer")
        os.makedirs(gv)
        with open(os.path.join(gv, "pluginy.json"), "w") as f:
            json.dump({"zapnute": {"demo-mapa": True}}, f)
        port = volny_port()
        b = Beziaci(["netns", "exec", self.server_ns, self.program, "-server", "-lan", "-port", port], self.pr,
                    program="ip")
        try:
            for metoda, cesta in [("GET", "/wms/nahlad.png"), ("POST", "/wms"), ("GET", "/wms?REQUEST=GetMap")]:
                vystup, chyby = self.z_inej_adresy(port, cesta, metoda)
                self.assertEqual(vystup, '403 {"error":"služba pluginu odpovedá len na tomto počítači (loopback)"}',
                                 cesta + chyby)
        finally:
            b.stop()


if __name__ == "__main__":
    unittest.main()
