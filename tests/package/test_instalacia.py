"""The installed tree (cmake --install into a temporary prefix), on every machine: the
program started through /usr/bin finds its own folder in /opt and writes nothing there,
and the desktop entry and the file type are read by the desktop tools as meant. The
Debian package itself is tested in a chroot by test-deb."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "blackbox"))
import program  # noqa: E402

CMAKE = os.environ.get("GREVANOR3D_CMAKE", "cmake")
BUILD = os.environ.get("GREVANOR3D_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))


def strom(koren):
    """Every path below koren with its size and mode, to see whether anything changed."""
    vysledok = {}
    for cesta, priecinky, subory in os.walk(koren):
        for meno in priecinky + subory:
            plna = os.path.join(cesta, meno)
            st = os.lstat(plna)
            vysledok[os.path.relpath(plna, koren)] = (st.st_size, st.st_mode, st.st_mtime_ns)
    return vysledok


class Instalacia(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.koren = tempfile.mkdtemp(prefix="gv-instalacia-")
        subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.koren], check=True, capture_output=True)
        cls.program_dir = os.path.join(cls.koren, "opt", "grevanor3d")
        cls.odkaz = os.path.join(cls.koren, "usr", "bin", "grevanor3d")
        cls.share = os.path.join(cls.koren, "usr", "share")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.koren, ignore_errors=True)

    def test_program_cez_odkaz(self):
        # Relative, so that it holds below any prefix and in the package.
        self.assertEqual(os.readlink(self.odkaz), "../../opt/grevanor3d/grevanor3d")
        pred = strom(self.program_dir)
        aplikacie = [m for m in os.listdir(self.program_dir) if m.lower().endswith(".gvc")]
        pr = program.Prostredie()
        self.addCleanup(pr.zmaz)
        for subor in ("Demo_Trnava_1.gvc", "Demo_Trnava_2.gvc"):
            shutil.copy(os.path.join(BUILD, "demo", "data", subor), pr.data)

        stav, von, chyby = self.spusti(["--version"], pr)
        self.assertEqual(stav, 0, chyby)
        self.assertIn("Grevanor3D", von)

        b = program.Beziaci(["-server", "-port", program.volny_port(), os.path.join(pr.data, "Demo_Trnava_1.gvc")],
                            pr, program=self.odkaz)
        self.addCleanup(b.stop)
        stav, _, telo = b.poziadaj("GET", b.url[b.url.index("/", len("http://")):])
        self.assertEqual(stav, 200)
        # The application beside the program the link leads to, or without one the welcome page.
        titul = b"<title>Grevanor3D Viewer</title>" if aplikacie else b"<title>Vitaj v Grevanor3D</title>"
        self.assertIn(titul, telo)
        b.stop()
        self.assertEqual(strom(self.program_dir), pred, "the program wrote into its own folder")

    def spusti(self, args, pr):
        p = subprocess.run([self.odkaz] + args, env=pr.env(), capture_output=True, timeout=30,
                           stdin=subprocess.DEVNULL)
        return p.returncode, p.stdout.decode(), p.stderr.decode()

    def test_zaznam_a_typ_suboru(self):
        desktop = os.path.join(self.share, "applications", "grevanor3d.desktop")
        if shutil.which("desktop-file-validate"):
            p = subprocess.run(["desktop-file-validate", desktop], capture_output=True, text=True)
            self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""))
        with open(desktop, encoding="utf-8") as f:
            zaznam = f.read().splitlines()
        for riadok in ("Exec=grevanor3d %f", "Icon=grevanor3d", "MimeType=application/x-grevanor3d-gvc;"):
            self.assertIn(riadok, zaznam)

        # The database built from our file: an element the tool does not know is skipped
        # silently, so the glob and the magic are looked for in what it made of them.
        if not shutil.which("update-mime-database"):
            self.skipTest("update-mime-database (shared-mime-info) is not installed")
        data = tempfile.mkdtemp(prefix="gv-mime-")
        self.addCleanup(shutil.rmtree, data, True)
        mime = os.path.join(data, "mime")
        os.makedirs(os.path.join(mime, "packages"))
        shutil.copy(os.path.join(self.share, "mime", "packages", "grevanor3d.xml"), os.path.join(mime, "packages"))
        # Its own data folder, or the tool warns that nothing would find the database.
        p = subprocess.run(["update-mime-database", mime], capture_output=True, text=True,
                           env=dict(os.environ, XDG_DATA_HOME=data))
        self.assertEqual((p.returncode, p.stderr), (0, ""))
        with open(os.path.join(mime, "globs2"), encoding="utf-8") as f:
            self.assertIn("application/x-grevanor3d-gvc:*.gvc", f.read())
        with open(os.path.join(mime, "magic"), "rb") as f:
            magic = f.read()
        self.assertRegex(magic, rb"\[\d+:application/x-grevanor3d-gvc\]\n>0=\x00\x08GVC_V300\n")

if __name__ == "__main__":
    unittest.main()
