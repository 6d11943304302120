"""The command line and the start sequence, as a user meets them."""

import json
import os
import unittest

from program import SPUSTAC, volny_port, Beziaci, Prostredie, cakaj_na, spusti_a_skonci

def precitaj(cesta):
    try:
        with open(cesta) as f:
            return f.read()
    except FileNotFoundError:
        return ""


HOST_BEZ_LAN = "-host má zmysel len s -lan (bez neho server počúva len na tomto stroji)"


class CommandLine(unittest.TestCase):
    def setUp(self):
        self.pr = Prostredie()

    def tearDown(self):
        self.pr.zmaz()

    def test_version_help_and_bad_flags(self):
        pripady = [
            (["--version"], 0, "Grevanor3D 26.48.1\n", ""),
            (["-version"], 0, "Grevanor3D 26.48.1\n", ""),
            (["-h"], 0, "", "Usage of grevanor3d:"),
            (["-help"], 0, "", "-prehliadac"),
            (["-nic"], 2, "", "flag provided but not defined: -nic\n"),
            (["-server", "--version"], 2, "", "flag provided but not defined: -version\n"),
            (["-port", "abc"], 2, "", 'invalid value "abc" for flag -port: parse error\n'),
            (["-server", "-host", "x"], 1, "", HOST_BEZ_LAN + "\n"),
        ]
        for args, status, out, err in pripady:
            with self.subTest(args=args):
                st, o, e = spusti_a_skonci(args, self.pr)
                self.assertEqual(st, status, e)
                if out:
                    self.assertEqual(o, out)
                self.assertIn(err, e)

    def test_host_without_lan_fails_without_server_too(self):
        # No display: the message falls back to standard error.
        st, _, e = spusti_a_skonci(["-host", "x"], self.pr)
        self.assertEqual(st, 1)
        self.assertIn(HOST_BEZ_LAN, e)

    def test_a_handed_over_job_that_is_not_a_job_fails(self):
        zla = os.path.join(self.pr.data, "Brno.GVC")
        with open(zla, "wb") as f:
            f.write(b"nie je to kontajner")
        st, _, e = spusti_a_skonci(["-server", "-port", volny_port(), zla], self.pr)
        self.assertEqual(st, 1)
        self.assertEqual(e, "Brno.GVC sa nedá otvoriť ako zákazka — nie je to platný GVC kontajner alebo je "
                            "poškodený.\n")

    def test_positional_arguments_after_flags_are_not_flags(self):
        # "-lan" after a positional argument is ignored, so the URL stays on 127.0.0.1; a
        # .gvc.bak is not a job.
        b = Beziaci(["-server", "-port", volny_port(), "-data", self.pr.data, "poznamka.gvc.bak", "-lan"], self.pr)
        try:
            self.assertTrue(b.url.startswith("http://127.0.0.1:"), b.url)
            self.assertTrue(b.url.endswith("/?api=gvp"), b.url)
        finally:
            b.stop()

    def test_server_wins_over_browser(self):
        b = Beziaci(["-server", "-prehliadac", "-port", volny_port(), "-data", self.pr.data], self.pr)
        try:
            st, _, body = b.poziadaj("GET", "/info")
            self.assertEqual(st, 200)
            self.assertEqual(json.loads(body)["exe"], "26.48.1")
            self.assertFalse(os.path.exists(self.pr.otvorene))
        finally:
            b.stop()

    def test_browser_mode_opens_the_url_and_keeps_serving(self):
        b = Beziaci(["-prehliadac", "-port", volny_port(), "-data", self.pr.data], self.pr, cakaj_url=False)
        try:
            self.assertTrue(cakaj_na(lambda: precitaj(self.pr.otvorene).endswith("\n")))
            url = precitaj(self.pr.otvorene).strip()
            self.assertRegex(url, r"^http://127\.0\.0\.1:\d+/\?api=gvp$")
            b.port = int(url.split(":")[2].split("/")[0])
            self.assertEqual(b.poziadaj("GET", "/info")[0], 200)
            self.assertIsNone(b.p.poll())
        finally:
            b.stop()

    def test_window_mode_without_a_window_falls_back_to_the_browser(self):
        b = Beziaci(["-port", volny_port(), "-data", self.pr.data], self.pr, cakaj_url=False)
        try:
            self.assertTrue(cakaj_na(lambda: os.path.exists(self.pr.otvorene)))
        finally:
            b.stop()

    @unittest.skipIf(SPUSTAC, "Windows starts the URL handler (rundll32) and is not told whether a browser came up")
    def test_browser_that_cannot_start_fails_the_start(self):
        os.remove(os.path.join(self.pr.bin, "xdg-open"))
        env = self.pr.env(PATH=self.pr.bin)
        import subprocess
        from program import volny_port, BIN, SPUSTAC
        p = subprocess.run(SPUSTAC + [BIN, "-prehliadac", "-port", volny_port(), "-data", self.pr.data], env=env,
                           capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        self.assertEqual(p.returncode, 1)
        err = p.stderr.decode()
        self.assertIn("prehliadač sa nepodarilo otvoriť: ", err)
        self.assertRegex(err, r"\n\nOtvor ručne: http://127\.0\.0\.1:\d+/\?api=gvp\n$")

    def test_lan_prints_localhost(self):
        b = Beziaci(["-server", "-lan", "-host", " alias.firma.sk , ,nas", "-port", volny_port(), "-data", self.pr.data],
                    self.pr)
        try:
            self.assertRegex(b.url, r"^http://localhost:\d+/\?api=gvp$")
            self.assertEqual(b.poziadaj("GET", "/info", host="ALIAS.firma.sk:%d" % b.port)[0], 200)
            self.assertEqual(b.poziadaj("GET", "/info", host="nas")[0], 200)
            self.assertEqual(b.poziadaj("GET", "/info", host="iny.firma.sk")[0], 403)
        finally:
            b.stop()

    def test_sidecar_folder_must_exist(self):
        st, _, e = spusti_a_skonci(["-server", "-port", volny_port(), "-data", self.pr.data, "-projekty",
                                    os.path.join(self.pr.koren, "nie")], self.pr)
        self.assertEqual(st, 1)
        self.assertIn("neexistuje (-projekty čaká existujúci priečinok s pracovnou kópiou .gvp)", e)


if __name__ == "__main__":
    unittest.main()
