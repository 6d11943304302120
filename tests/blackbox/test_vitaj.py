"""The welcome flow through the real program started without an application: the "_vitaj/"
endpoints against the build's signed demo release source (demo/vydania), served from its
folder or by a local http server that can hold a download half-way."""

import http.server
import json
import os
import shutil
import stat
import threading
import unittest

from program import BIN, KOPIA, MENO, MODUL_VYDANI, WINE_LOKALNE, Beziaci, Prostredie, cakaj_na, napis, volny_port, zabal

DEMO = os.path.join(os.path.dirname(os.path.abspath(BIN)), "demo")
VYDANIA = os.path.join(DEMO, "vydania")
APLIKACIA = "Grevanor3D_Viewer_26.48.1.gvc"
CUDZI = "len z uvítacej stránky programu"


class PomalyZdroj:
    """An http release source on 127.0.0.1 serving the demo folder; the application file
    stops after its first half until pusti() is called (or the client goes away)."""

    def __init__(self):
        self.pusti_ho = threading.Event()
        zdroj = self

        class Obsluha(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                cesta = os.path.join(VYDANIA, os.path.basename(self.path))
                if not os.path.isfile(cesta):
                    self.send_error(404)
                    return
                with open(cesta, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                try:
                    if cesta.endswith(".gvc"):
                        self.wfile.write(data[: len(data) // 2])
                        self.wfile.flush()
                        zdroj.pusti_ho.wait(30)
                        data = data[len(data) // 2:]
                    self.wfile.write(data)
                except (BrokenPipeError, ConnectionResetError):
                    pass

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Obsluha)
        self.server.daemon_threads = True
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]
        self.vlakno = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.vlakno.start()

    def pusti(self):
        self.pusti_ho.set()

    def zastav(self):
        self.pusti()
        self.server.shutdown()
        self.server.server_close()


@unittest.skipUnless(os.path.isfile(os.path.join(VYDANIA, "vydania.json.sig")),
                     "chýba demo/vydania v build priečinku (cieľ demo_vydania)")
class Vitanie(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()
        self.exe, self.program = self.pr.kopia_programu()
        # The user's cache: ~/.cache on Linux, LOCALAPPDATA on Windows.
        cache = WINE_LOKALNE or os.path.join(self.pr.home, ".cache")
        self.stiahnute = os.path.join(cache, "Grevanor", "Grevanor3D", "aplikacia")
        self.beziace = []

    def tearDown(self):
        for b in self.beziace:
            b.stop()
        os.chmod(self.exe, 0o755)
        self.pr.zmaz()

    def spusti(self, zdroj=VYDANIA):
        b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data], self.pr, program=self.program,
                    GREVANOR3D_ZDROJ=zdroj)
        self.beziace.append(b)
        return b

    def json(self, b, method, path, body=None, headers=None):
        st, h, data = b.poziadaj(method, path, body, headers)
        self.assertEqual(h.get("content-type"), "application/json; charset=utf-8", data)
        self.assertTrue(data.endswith(b"\n"), data)
        return st, json.loads(data)

    def stav(self, b):
        return self.json(b, "GET", "/_vitaj/stav")[1]

    def koniec_stahovania(self, b):
        posledny = {}

        def skoncilo():
            posledny.update(self.stav(b))
            return not posledny["bezi"]

        self.assertTrue(cakaj_na(skoncilo, 30), posledny)
        return posledny

    def stiahni(self, b, edicia="viewer"):
        return self.json(b, "POST", "/_vitaj/stiahni", json.dumps({"edicia": edicia}).encode(),
                         {"Content-Type": "application/json"})

    def test_the_list_comes_from_the_signed_demo_source(self):
        b = self.spusti()
        st, z = self.json(b, "GET", "/_vitaj/zoznam")
        self.assertEqual(st, 200)
        self.assertNotIn("chyba", z)
        self.assertEqual([v["meno"] for v in z["vydania"]], [APLIKACIA])
        self.assertEqual(z["exe"], "26.48.1")
        st, h, stranka = b.poziadaj("GET", "/")
        self.assertEqual((st, h["content-type"]), (200, "text/html; charset=utf-8"))
        self.assertIn("Vitaj v Grevanor3D".encode(), stranka)

    def test_a_second_download_gets_409_and_cancel_ends_the_first(self):
        zdroj = PomalyZdroj()
        self.addCleanup(zdroj.zastav)
        b = self.spusti(zdroj.url)
        self.assertEqual(self.stiahni(b), (202, {"ok": True}))
        self.assertTrue(cakaj_na(lambda: self.stav(b)["stiahnute"] > 0))
        self.assertEqual(self.stiahni(b), (409, {"chyba": "sťahovanie už beží"}))
        self.assertEqual(self.json(b, "POST", "/_vitaj/zrus", b""), (200, {"ok": True}))
        s = self.koniec_stahovania(b)
        self.assertEqual((s["chyba"], s["hotovo"]), ("sťahovanie zrušené", False))
        self.assertEqual(sorted(os.listdir(self.exe)), KOPIA)

    def test_cancel_with_nothing_running_changes_nothing(self):
        b = self.spusti()
        pred = self.stav(b)
        self.assertEqual(self.json(b, "POST", "/_vitaj/zrus", b""), (200, {"ok": True}))
        self.assertEqual(self.stav(b), pred)
        self.assertEqual(pred, {"bezi": False, "stiahnute": 0, "celkom": 0, "chyba": "", "hotovo": False})

    def test_without_the_release_module_the_list_and_the_download_fail_with_its_reason(self):
        os.remove(os.path.join(self.exe, MODUL_VYDANI))
        zdroj = PomalyZdroj()
        self.addCleanup(zdroj.zastav)
        for nazov, adresa in (("folder", VYDANIA), ("http", zdroj.url)):
            with self.subTest(zdroj=nazov):
                b = self.spusti(adresa)
                st, z = self.json(b, "GET", "/_vitaj/zoznam")
                self.assertEqual(st, 200)
                self.assertIn("modul na sťahovanie a overenie vydaní sa nedá načítať", z["chyba"])
                self.assertIn(MODUL_VYDANI, z["chyba"])
                st, o = self.stiahni(b)
                self.assertEqual(st, 200)
                self.assertIn("modul na sťahovanie a overenie vydaní sa nedá načítať", o["chyba"])
                self.assertEqual(self.stav(b)["hotovo"], False)
                self.assertEqual(os.listdir(self.exe), [MENO])
                b.stop()

    def test_a_write_protected_exe_folder_sends_the_download_to_the_download_folder(self):
        os.chmod(self.exe, stat.S_IRUSR | stat.S_IXUSR | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)
        if os.geteuid() == 0:
            # Permissions do not stop root: a folder where the ".part" file must go does.
            os.chmod(self.exe, 0o755)
            os.makedirs(os.path.join(self.exe, APLIKACIA + ".part"))
        b = self.spusti()
        self.assertEqual(self.stiahni(b), (202, {"ok": True}))
        s = self.koniec_stahovania(b)
        self.assertEqual((s["chyba"], s["hotovo"]), ("", True), s)
        self.assertEqual(s["start"], "/?api=gvp")
        self.assertEqual(os.listdir(self.stiahnute), [APLIKACIA])
        self.assertNotIn(APLIKACIA, os.listdir(self.exe))
        st, _, body = b.poziadaj("GET", "/")
        self.assertEqual(st, 200)
        self.assertNotIn("Vitaj v Grevanor3D".encode(), body)

    def test_an_installed_program_stores_the_download_in_the_download_folder_only(self):
        # The package's mark beside the program: its folder is the package manager's, even
        # for root, who could write there.
        napis(self.exe, {"nainstalovany": ""})
        b = self.spusti()
        self.assertEqual(self.stiahni(b), (202, {"ok": True}))
        s = self.koniec_stahovania(b)
        self.assertEqual((s["chyba"], s["hotovo"]), ("", True), s)
        self.assertEqual(os.listdir(self.stiahnute), [APLIKACIA])
        self.assertNotIn(APLIKACIA, os.listdir(self.exe))

    def test_uploads_that_are_not_applications_are_refused_and_leave_nothing(self):
        zakazka = os.path.join(self.pr.koren, "zakazka")
        napis(zakazka, {"manifest.json": "{}", "popis.txt": "zákazka"})
        zabal(zakazka, os.path.join(self.pr.koren, "Zakazka.gvc"))
        with open(os.path.join(self.pr.koren, "Zakazka.gvc"), "rb") as f:
            job = f.read()
        with open(os.path.join(VYDANIA, APLIKACIA), "rb") as f:
            app = f.read()
        b = self.spusti()
        st, o = self.json(b, "POST", "/_vitaj/subor", job, {"X-Meno": "Zakazka.gvc"})
        self.assertEqual((st, o), (200, {"chyba": "Zakazka.gvc nie je aplikácia Grevanor3D (zákazka alebo iný súbor)"
                                                  " — vyber Grevanor3D_<Edícia>_<číslo>.gvc"}))
        st, o = self.json(b, "POST", "/_vitaj/subor", app, {"X-Meno": "GREVANOR3D_VIEWER_26.48.1.GVC"})
        self.assertEqual((st, o), (200, {"chyba": "vyber súbor .gvc aplikácie (Grevanor3D_<Edícia>_<číslo>.gvc), "
                                                  "nie \"GREVANOR3D_VIEWER_26.48.1.GVC\""}))
        self.assertEqual(sorted(os.listdir(self.exe)), KOPIA)
        self.assertFalse(os.path.exists(self.stiahnute) and os.listdir(self.stiahnute))
        self.assertFalse(self.stav(b)["hotovo"])

        st, o = self.json(b, "POST", "/_vitaj/subor", app, {"X-Meno": "Grevanor3D_Viewer_26.48.1.gvc"})
        self.assertEqual((st, o), (200, {"start": "/?api=gvp"}))
        self.assertEqual(sorted(os.listdir(self.exe)), sorted([APLIKACIA] + KOPIA))

    def test_a_foreign_page_is_refused_on_every_post(self):
        b = self.spusti()
        for path in ("/_vitaj/stiahni", "/_vitaj/zrus", "/_vitaj/subor", "/_vitaj/zoznam", "/_vitaj/nic"):
            st, o = self.json(b, "POST", path, b"{}", {"Origin": "http://evil.example", "X-Meno": APLIKACIA})
            self.assertEqual((st, o), (403, {"chyba": CUDZI}), path)
        st, _ = self.json(b, "GET", "/_vitaj/stav", headers={"Origin": "http://evil.example"})
        self.assertEqual(st, 200)
        self.assertEqual(sorted(os.listdir(self.exe)), KOPIA)

    def test_with_an_application_every_welcome_path_is_404(self):
        shutil.copy(os.path.join(VYDANIA, APLIKACIA), self.exe)
        b = self.spusti()
        for method, path in (("GET", "/_vitaj/stav"), ("GET", "/_vitaj/zoznam"), ("POST", "/_vitaj/stiahni"),
                             ("POST", "/_vitaj/zrus"), ("POST", "/_vitaj/subor"), ("GET", "/_vitaj/nic")):
            st, _, body = b.poziadaj(method, path, b"" if method == "POST" else None)
            self.assertEqual((st, body), (404, b"404 page not found\n"), path)


if __name__ == "__main__":
    unittest.main()
