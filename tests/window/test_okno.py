"""The viewer window of the real program under Xvfb: the demo in its window, the windows a
page opens, a failing server, the title after the welcome flow; and the starts that must do
without any window."""

import http.client
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from program import BIN, Beziaci, Prostredie, cakaj_na, napis, volny_port, zabal  # noqa: E402

import x11  # noqa: E402

MODUL = os.path.join(os.path.dirname(BIN), "libgrevanor3d_gui.so")
DEMO = os.path.join(os.path.dirname(BIN), "demo")
DEMO_APLIKACIA = os.path.join(DEMO, "Grevanor3D_Viewer_26.48.1.gvc")
VYDANIA = os.path.join(DEMO, "vydania")
VAZBA = os.environ.get("GREVANOR3D_VAZBA", os.path.join(os.path.dirname(BIN), "tests", "okno_vazba"))
ARTEFAKTY = os.environ.get("GREVANOR3D_ARTIFACT_DIR", os.path.join(os.path.dirname(BIN), "artifacts"))
SIRKA, VYSKA = 1920, 1080


def dovod_preskocenia():
    if not shutil.which("Xvfb"):
        return "chýba Xvfb (balík xvfb)"
    if not os.path.isfile(MODUL):
        return "chýba GUI modul " + MODUL + " (GTK pri zostavení)"
    with open(MODUL, "rb") as f:
        if b"gv_okno_rozhranie" not in f.read():
            return "GUI modul je bez okna (WebKitGTK 4.1 pri zostavení chýbal)"
    return None


class Xvfb:
    """A virtual screen on a display number the server picks itself."""

    def __init__(self):
        r, w = os.pipe()
        self.p = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "%dx%dx24" % (SIRKA, VYSKA),
                                   "-nolisten", "tcp"], pass_fds=(w,), stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        os.close(w)
        cislo = b""
        with os.fdopen(r, "rb") as f:
            while not cislo.endswith(b"\n"):
                kus = f.read(1)
                if not kus:
                    raise OSError("Xvfb sa nespustil")
                cislo += kus
        self.displej = ":" + cislo.decode().strip()
        self.x = x11.Displej(self.displej)

    def stop(self):
        self.x.zavri()
        self.p.terminate()
        self.p.wait(10)


def webkit_env(displej):
    """What a program with a web view needs under Xvfb on a test machine."""
    e = {"DISPLAY": displej, "LIBGL_ALWAYS_SOFTWARE": "1", "WEBKIT_DISABLE_COMPOSITING_MODE": "1"}
    # Test machines run as root, where WebKit's sandbox cannot start; users never are.
    if os.geteuid() == 0:
        e["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
    # LeakSanitizer's tracer crashes on WebKit's threads at exit; the sanitizer's other
    # checks stay on.
    # (Harmless for a build without the sanitizer.)
    e["ASAN_OPTIONS"] = (os.environ["ASAN_OPTIONS"] + ":" if os.environ.get("ASAN_OPTIONS") else "") + "detect_leaks=0"
    return e


class Okno:
    """The program in window mode; its standard error goes to a file."""

    def __init__(self, program, args, prostredie, displej, **env):
        self.log = os.path.join(prostredie.koren, "stderr-%d.txt" % time.monotonic_ns())
        extra = webkit_env(displej)
        extra.update(env)
        with open(self.log, "wb") as log:
            self.p = subprocess.Popen([program] + args, env=prostredie.env(**extra), stdin=subprocess.DEVNULL,
                                      stdout=subprocess.DEVNULL, stderr=log)

    def stderr(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return f.read()

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
            self.p.wait()


def najdi(x, podmienka, limit=30.0):
    """The first window satisfying podmienka within the limit, else None."""
    najdene = []

    def hladaj():
        najdene[:] = [o for o in x.okna() if podmienka(o)]
        return bool(najdene)

    return najdene[0] if cakaj_na(hladaj, limit) else None


@unittest.skipIf(dovod_preskocenia(), dovod_preskocenia())
class OknoViewera(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = Xvfb()
        cls.x = cls.xvfb.x

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.stop()

    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        shutil.copy(MODUL, self.exe)
        self.okna = []

    def tearDown(self):
        for o in self.okna:
            o.stop()
        self.assertEqual(self.x.okna(), [], "okná ostali po teste")
        self.pr.zmaz()

    def spusti(self, args, **env):
        o = Okno(self.program, ["-port", volny_port()] + args, self.pr, self.xvfb.displej, **env)
        self.okna.append(o)
        return o

    def skonci(self, o, limit=20):
        try:
            return o.p.wait(limit)
        except subprocess.TimeoutExpired:
            self.fail("program neskončil: " + o.stderr())

    def aplikacia(self, subory):
        zdroj = os.path.join(self.pr.koren, "aplikacia")
        napis(zdroj, dict({"_build.json": '{"cislo": "26.48.1"}', "zostava.json": '{"id": "viewer"}'}, **subory))
        zabal(zdroj, os.path.join(self.exe, "Grevanor3D_Viewer_26.48.1.gvc"))

    @unittest.skipUnless(os.path.isfile(DEMO_APLIKACIA), "chýba demo v build priečinku")
    def test_the_demo_shows_in_its_window_and_closing_it_ends_the_program(self):
        shutil.copy(DEMO_APLIKACIA, self.exe)
        # An old profile of an earlier version in the roaming folder goes at the first start.
        appdata = os.path.join(self.pr.koren, "appdata")
        stary = os.path.join(appdata, "Grevanor3D.exe")
        napis(stary, {"EBWebView/Default/data": b"x" * 4096})
        o = self.spusti(["-data", os.path.join(DEMO, "data")], APPDATA=appdata)
        okno = najdi(self.x, lambda w: w["sirka"] == 1400)
        self.assertIsNotNone(okno, o.stderr())
        self.assertEqual(okno["titulok"], "Grevanor3D Viewer 26.48.1 — Demo_Trnava_1")
        self.assertEqual((okno["vyska"], okno["x"], okno["y"]), (900, (SIRKA - 1400) // 2, (VYSKA - 900) // 2))

        # Painted: the page's light background fills the window (Xvfb's screen is black).
        os.makedirs(ARTEFAKTY, exist_ok=True)
        snimka = os.path.join(ARTEFAKTY, "okno_demo.png")
        self.assertTrue(cakaj_na(lambda: self.x.snimka(snimka, SIRKA, VYSKA) > 100, 30), "okno ostalo čierne")

        nastavenia = os.path.join(self.pr.localappdata, "Grevanor", "GV_Viewer")
        self.assertTrue(cakaj_na(lambda: not os.path.exists(stary)), "starý profil ostal")
        with open(os.path.join(nastavenia, "grevanor3d.log"), encoding="utf-8") as f:
            self.assertIn("starý profil WebView2 %s zmazaný (0.0 MB)" % stary, f.read())
        self.assertTrue(os.path.isfile(os.path.join(nastavenia, "stary_profil_webview2_upratany.txt")))
        self.assertTrue(os.path.isdir(os.path.join(self.pr.localappdata, "Grevanor", "webview2")))

        self.x.zatvor(okno["id"])
        self.assertEqual(self.skonci(o), 0, o.stderr())

    def test_windows_the_page_asks_for(self):
        self.aplikacia({
            "index.html": """<!doctype html><title>Viewer</title><script>
addEventListener("load", () => {
  window.open("/druhe.html?n=1");
  window.open("/druhe.html?n=2", "", "left=100,top=-50,width=500,height=400");
  window.open("https://externe.example/stranka?a=1");
  window.open("mailto:podpora@grevanor.example");
});
</script><body style="background:#eee">viewer</body>""",
            # No title at first: the window keeps the program's until the page sets one.
            "druhe.html": """<!doctype html><script>
const n = new URLSearchParams(location.search).get("n");
setTimeout(() => { document.title = "Druhé okno " + n; }, 1500);
if (n === "1") setTimeout(() => window.close(), 9000);
</script><body>druhé</body>""",
        })
        o = self.spusti([])
        viewer = najdi(self.x, lambda w: w["sirka"] == 1400)
        self.assertIsNotNone(viewer, o.stderr())
        prve = najdi(self.x, lambda w: (w["sirka"], w["vyska"]) == (1000, 700))
        self.assertIsNotNone(prve, "%s %s" % (self.x.okna(), o.stderr()))
        self.assertEqual(prve["titulok"], "Grevanor3D")
        # Features asking for a place above the screen: moved down to its top.
        druhe = najdi(self.x, lambda w: (w["sirka"], w["vyska"]) == (500, 400))
        self.assertIsNotNone(druhe, o.stderr())
        self.assertEqual((druhe["x"], druhe["y"]), (100, 0))
        self.assertIsNotNone(najdi(self.x, lambda w: w["id"] == prve["id"] and w["titulok"] == "Druhé okno 1"))
        self.assertIsNotNone(najdi(self.x, lambda w: w["id"] == druhe["id"] and w["titulok"] == "Druhé okno 2"))

        self.assertTrue(cakaj_na(lambda: os.path.exists(self.pr.otvorene)), o.stderr())
        with open(self.pr.otvorene) as f:
            self.assertEqual(f.read(), "https://externe.example/stranka?a=1\n")
        self.assertTrue(cakaj_na(lambda: "odmietnuté" in o.stderr()))
        riadky = [r for r in o.stderr().splitlines() if "okno: " in r]
        self.assertEqual(len(riadky), 1, o.stderr())
        self.assertTrue(riadky[0].endswith('okno: nové okno na "mailto:podpora@grevanor.example" '
                                           'odmietnuté (iná schéma)'), riadky[0])
        self.assertEqual(len(self.x.okna()), 3)

        # The first new window brought forward: the viewer lines up right behind it, then
        # the other new window (the order they were created in).
        self.x.zaostri(prve["id"])
        poradie = []

        def zoradene():
            poradie[:] = [w["id"] for w in self.x.okna()]
            return poradie[-3:] == [druhe["id"], viewer["id"], prve["id"]]

        self.assertTrue(cakaj_na(zoradene), poradie)

        # Its page then closes itself: only that window goes.
        self.assertTrue(cakaj_na(lambda: prve["id"] not in [w["id"] for w in self.x.okna()], 15))
        self.assertEqual(sorted(w["id"] for w in self.x.okna()), sorted([viewer["id"], druhe["id"]]))
        self.assertIsNone(o.p.poll())

        # Closing the viewer ends the program and takes the other window with it.
        self.x.zatvor(viewer["id"])
        self.assertEqual(self.skonci(o), 0, o.stderr())

    def test_a_failing_server_closes_the_window_and_the_program_says_so(self):
        self.aplikacia({"index.html": "<!doctype html><title>Viewer</title><body>viewer</body>"})
        port = volny_port()
        o = Okno(self.program, ["-port", port], self.pr, self.xvfb.displej)
        self.okna.append(o)
        viewer = najdi(self.x, lambda w: w["sirka"] == 1400)
        self.assertIsNotNone(viewer, o.stderr())
        # Shut the listening socket down under the program: its next accept fails for good.
        try:
            pidfd = os.pidfd_open(o.p.pid)
        except (AttributeError, OSError) as e:
            self.skipTest("pidfd_open: %s" % e)
        import ctypes
        libc = ctypes.CDLL(None, use_errno=True)
        zasiahnute = False
        for fd in os.listdir("/proc/%d/fd" % o.p.pid):
            try:
                if not os.readlink("/proc/%d/fd/%s" % (o.p.pid, fd)).startswith("socket:"):
                    continue
            except OSError:
                continue
            n = libc.syscall(438, pidfd, int(fd), 0)  # pidfd_getfd
            if n < 0:
                continue
            s = socket.socket(fileno=n)
            try:
                if (s.family == socket.AF_INET and s.getsockname()[1] == int(port)
                        and s.getsockopt(socket.SOL_SOCKET, socket.SO_ACCEPTCONN)):
                    s.shutdown(socket.SHUT_RDWR)
                    zasiahnute = True
            except OSError:
                pass
            finally:
                s.close()
        os.close(pidfd)
        if not zasiahnute:
            self.skipTest("počúvajúci soket programu sa nedal získať (pidfd_getfd)")
        # The window goes, and the message of the end takes its place.
        hlaska = najdi(self.x, lambda w: w["id"] != viewer["id"] and w["titulok"] == "Grevanor3D")
        self.assertIsNotNone(hlaska, o.stderr())
        self.assertNotIn(viewer["id"], [w["id"] for w in self.x.okna()])
        self.x.zatvor(hlaska["id"])
        self.assertEqual(self.skonci(o), 1, o.stderr())

    @unittest.skipUnless(os.path.isfile(os.path.join(VYDANIA, "vydania.json.sig")), "chýba demo/vydania")
    def test_the_title_follows_an_application_loaded_through_the_welcome_page(self):
        port = volny_port()
        o = Okno(self.program, ["-port", port], self.pr, self.xvfb.displej, GREVANOR3D_ZDROJ=VYDANIA)
        self.okna.append(o)
        viewer = najdi(self.x, lambda w: w["sirka"] == 1400)
        self.assertIsNotNone(viewer, o.stderr())
        self.assertEqual(viewer["titulok"], "Grevanor3D 26.48.1")
        c = http.client.HTTPConnection("127.0.0.1", int(port), timeout=10)
        c.request("POST", "/_vitaj/stiahni", json.dumps({"edicia": "viewer"}), {"Content-Type": "application/json"})
        r = c.getresponse()
        self.assertEqual(r.status, 202, r.read())
        c.close()
        zmeneny = najdi(self.x, lambda w: w["id"] == viewer["id"] and w["titulok"] != "Grevanor3D 26.48.1")
        self.assertIsNotNone(zmeneny, o.stderr())
        self.assertTrue(zmeneny["titulok"].startswith("Grevanor3D Viewer 26.48.1"), zmeneny["titulok"])
        self.x.zatvor(viewer["id"])
        self.assertEqual(self.skonci(o), 0, o.stderr())


    @unittest.skipUnless(os.path.isfile(VAZBA), "chýba okno_vazba (tests/window/vazba.cpp)")
    def test_host_functions_answer_the_page_through_promises(self):
        # The page calls a bound function with several arguments and once so that the host
        # rejects the call; the init script ran once, before the page's own script.
        env = self.pr.env(**webkit_env(self.xvfb.displej))
        p = subprocess.run([VAZBA, MODUL], env=env, capture_output=True, timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual(json.loads(p.stdout), [1, [[1, "á", {"b": [2, None]}], "odmietnuté: zlé"]])


class BezOkna(unittest.TestCase):
    """Starts that must work where no window can be shown."""

    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        zdroj = os.path.join(self.pr.koren, "aplikacia")
        napis(zdroj, {"index.html": "<h1>viewer</h1>", "_build.json": '{"cislo": "26.48.1"}',
                      "zostava.json": '{"id": "viewer"}'})
        zabal(zdroj, os.path.join(self.exe, "Grevanor3D_Viewer_26.48.1.gvc"))

    def tearDown(self):
        self.pr.zmaz()

    def test_server_mode_serves_without_a_display_or_the_gui_module(self):
        self.assertFalse(os.path.exists(os.path.join(self.exe, "libgrevanor3d_gui.so")))
        b = Beziaci(["-server", "-port", volny_port()], self.pr, program=self.program, DISPLAY=None,
                    WAYLAND_DISPLAY=None)
        try:
            st, _, telo = b.poziadaj("GET", "/")
            self.assertEqual((st, telo), (200, b"<h1>viewer</h1>"))
        finally:
            b.stop()

    def test_without_a_window_the_system_browser_opens_and_the_program_keeps_serving(self):
        pripady = [("no display", {"DISPLAY": None, "WAYLAND_DISPLAY": None}, True),
                   ("no module beside the program", {"DISPLAY": ":99999"}, False)]
        for popis, env, s_modulom in pripady:
            with self.subTest(popis):
                modul = os.path.join(self.exe, "libgrevanor3d_gui.so")
                if s_modulom and os.path.isfile(MODUL):
                    shutil.copy(MODUL, modul)
                elif os.path.exists(modul):
                    os.remove(modul)
                if os.path.exists(self.pr.otvorene):
                    os.remove(self.pr.otvorene)
                port = volny_port()
                b = Beziaci(["-port", port], self.pr, cakaj_url=False, program=self.program, **env)
                b.port = int(port)
                try:
                    self.assertTrue(cakaj_na(lambda: os.path.exists(self.pr.otvorene), 20))
                    with open(self.pr.otvorene) as f:
                        self.assertTrue(f.read().startswith("http://127.0.0.1:%s/" % port))
                    self.assertEqual(b.poziadaj("GET", "/")[0], 200)
                    self.assertIsNone(b.p.poll())
                finally:
                    b.stop()


if __name__ == "__main__":
    unittest.main()
