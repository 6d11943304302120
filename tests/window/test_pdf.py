"""The page's PDF printing in the viewer window of the real program under Xvfb, with the real
chromium: the demo viewer's "Tlačiť PDF" button saving into the Downloads folder, the save
dialog answered from the keyboard and closed (asking before it replaces a file, adding .pdf
to a name typed without it), and a malformed call of the binding.

The page is driven by a script added to a copy of the staged demo viewer: it presses the
button as a user would (click()), then asks the host API for what the button does not do,
and finally prints its own findings into a PDF the test reads. The dialog is a real GTK
dialog answered with X key events and the window manager's close message."""

import glob
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "blackbox"))
from program import BIN, Prostredie, cakaj_na, volny_port, zabal  # noqa: E402

from test_okno import ARTEFAKTY, MODUL, Okno, Xvfb, dovod_preskocenia, najdi  # noqa: E402

VIEWER = os.path.join(os.path.dirname(BIN), "demo", "zdroj", "viewer")

# Runs after the demo's own scripts; every step waits for the one before.
SKRIPT = r"""
const cakaj = async (podmienka, limit = 60000) => {
  const koniec = Date.now() + limit;
  while (!podmienka()) {
    if (Date.now() > koniec) throw new Error("čakanie vypršalo");
    await new Promise((r) => setTimeout(r, 50));
  }
};
const dokument = (text) => ({
  html: '<!doctype html><meta charset="utf-8"><link rel="stylesheet" href="styl.css"><p>' + text +
        '</p><img src="a/b.svg">',
  css: "p { font-size: 14pt; }",
  subory: new Map([["a/b.svg", new Blob(['<svg xmlns="http://www.w3.org/2000/svg" width="9" height="9"/>'])]]),
});
const hlasenie = {};
(async () => {
  const tlacidlo = document.getElementById("tlacPdf");
  const stav = document.getElementById("tlacStav");
  await cakaj(() => !tlacidlo.disabled);
  for (const krok of ["prve", "druhe"]) {
    const predtym = stav.dataset.cesta;
    tlacidlo.click();
    await cakaj(() => !tlacidlo.disabled && stav.dataset.cesta !== undefined && stav.dataset.cesta !== predtym);
    hlasenie[krok] = stav.dataset.cesta || stav.textContent;
  }
  hlasenie.zle = await window.grevanor3d_pdf("nie je id").then(() => "prijaté", (e) => e.message);
  hlasenie.api = Object.keys(grevanor3dHostitel) + "";
  const vybrane = await grevanor3dHostitel.pdf.uloz(dokument("Z dialógu"));
  hlasenie.dialog = vybrane && vybrane.cesta;
  hlasenie.zrusene = await grevanor3dHostitel.pdf.uloz(dokument("Prepísané"));
  hlasenie.pripona = (await grevanor3dHostitel.pdf.uloz(dokument("Bez prípony"))).cesta;
  hlasenie.blob = (await grevanor3dHostitel.pdf.tlac(dokument("Späť"))).type;
})().catch((e) => { hlasenie.chyba = String(e && e.message || e); }).finally(() => {
  // In hexadecimal, so that no space, hyphen or line break of the text layout can change it.
  const hex = Array.from(new TextEncoder().encode(JSON.stringify(hlasenie)),
                         (b) => b.toString(16).padStart(2, "0")).join("");
  const riadky = hex.match(/.{1,64}/g).join("<br>");
  return grevanor3dHostitel.pdf.uloz({html: "<p>HLASENIE<br>" + riadky + "<br>KONIEC</p>"},
                                     {dialog: false, nazov: "hlasenie"});
}).then(() => { location.href = "__CUDZIA__"; });
"""


def text_pdf(cesta):
    return subprocess.run(["pdftotext", "-raw", "-enc", "UTF-8", cesta, "-"], capture_output=True, check=True,
                          timeout=30).stdout.decode()


@unittest.skipIf(dovod_preskocenia(), dovod_preskocenia())
@unittest.skipUnless(os.path.isfile(os.path.join(VIEWER, "index.html")), "chýba zostavený demo viewer")
@unittest.skipUnless(shutil.which("pdftotext") and shutil.which("pdftoppm"), "chýba poppler-utils")
class TlacZOkna(unittest.TestCase):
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
        self.stiahnute = os.path.join(self.pr.home, "Downloads")
        os.makedirs(self.stiahnute)
        self.okno = None

    def tearDown(self):
        if self.okno:
            self.okno.stop()
        self.assertEqual(self.x.okna(), [], "okná ostali po teste")
        self.pr.zmaz()

    def viewer_so_skriptom(self, cudzia):
        zdroj = os.path.join(self.pr.koren, "viewer")
        shutil.copytree(VIEWER, zdroj)
        with open(os.path.join(zdroj, "test_tlac.js"), "w", encoding="utf-8") as f:
            f.write(SKRIPT.replace("__CUDZIA__", cudzia))
        with open(os.path.join(zdroj, "index.html"), encoding="utf-8") as f:
            html = f.read()
        self.assertIn("</body>", html)
        html = html.replace("</body>", '<script type="module" src="test_tlac.js"></script></body>')
        with open(os.path.join(zdroj, "index.html"), "w", encoding="utf-8") as f:
            f.write(html)
        zabal(zdroj, os.path.join(self.exe, "Grevanor3D_Viewer_26.48.1.gvc"))

    def cakaj_subor(self, meno, limit=120):
        cesta = os.path.join(self.stiahnute, meno)
        # Written atomically: once the name is there, the whole file is.
        ok = cakaj_na(lambda: os.path.isfile(cesta), limit)
        if not ok:
            os.makedirs(ARTEFAKTY, exist_ok=True)
            self.x.snimka(os.path.join(ARTEFAKTY, "pdf_chyba.png"), 1920, 1080)
        self.assertTrue(ok, "%s nevznikol; v priečinku: %s\n%s" % (meno, os.listdir(self.stiahnute),
                                                                     self.okno.stderr()))
        return cesta

    def dialog(self):
        d = najdi(self.x, lambda w: w["titulok"] == "Uložiť PDF", 120)
        self.assertIsNotNone(d, "dialóg sa neukázal: " + self.okno.stderr())
        return d

    def test_the_demo_button_saves_into_downloads_and_the_dialog_answers_the_page(self):
        # A page of another origin, where the page ends up: its forced call is refused.
        cudzi = os.path.join(self.pr.koren, "cudzi")
        os.makedirs(cudzi)
        with open(os.path.join(cudzi, "index.html"), "w") as f:
            f.write("<script>window.grevanor3d_pdf(1, {html: 'x'})</script>")
        port = volny_port()
        server = subprocess.Popen([sys.executable, "-m", "http.server", "-b", "127.0.0.1", "-d", cudzi, port],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(server.wait)
        self.addCleanup(server.kill)
        self.viewer_so_skriptom("http://127.0.0.1:%s/" % port)
        self.okno = Okno(self.program, ["-port", volny_port()], self.pr, self.xvfb.displej)

        prvy = self.cakaj_subor("Grevanor3D_tlac.pdf")
        self.cakaj_subor("Grevanor3D_tlac (2).pdf")
        text = text_pdf(prvy)
        for ocakavane in ("Grevanor3D Viewer", "Tlačová ukážka Grevanor3D Viewer", "Znak aplikácie"):
            self.assertIn(ocakavane, text)
        os.makedirs(ARTEFAKTY, exist_ok=True)
        obrazok = os.path.join(ARTEFAKTY, "pdf_tlac")
        subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", prvy, obrazok],
                       check=True, timeout=60)
        self.assertGreater(os.path.getsize(obrazok + ".png"), 1000)

        # The dialog starts in Downloads with the suggested name; Return takes it.
        d = self.dialog()
        self.x.zaostri(d["id"])
        time.sleep(0.5)
        self.x.klaves("Return")
        self.cakaj_subor("dokument.pdf")
        # The same name again: the dialog asks before replacing, Escape keeps the file, and the
        # dialog closed as a window manager closes it gives the page null.
        d2 = najdi(self.x, lambda w: w["titulok"] == "Uložiť PDF" and w["id"] != d["id"], 60) or self.dialog()
        self.x.zaostri(d2["id"])
        time.sleep(0.5)
        self.x.klaves("Return")
        time.sleep(1)
        self.x.klaves("Escape")
        time.sleep(0.5)
        self.x.zatvor(d2["id"])
        # A name typed without an extension is saved with .pdf.
        d3 = najdi(self.x, lambda w: w["titulok"] == "Uložiť PDF" and w["id"] != d2["id"], 60) or self.dialog()
        self.x.zaostri(d3["id"])
        time.sleep(0.5)
        self.x.klaves("Control_L", "a")
        for znak in "sprava":
            self.x.klaves(znak)
        self.x.klaves("Return")
        self.cakaj_subor("sprava.pdf")

        hlasenie = text_pdf(self.cakaj_subor("hlasenie.pdf"))
        self.assertIn("KONIEC", hlasenie, hlasenie)
        kod = "".join(hlasenie.split("HLASENIE", 1)[1].split("KONIEC", 1)[0].split())
        vysledok = json.loads(bytes.fromhex(kod).decode())
        self.assertEqual(vysledok, {
            "prve": os.path.join(self.stiahnute, "Grevanor3D_tlac.pdf"),
            "druhe": os.path.join(self.stiahnute, "Grevanor3D_tlac (2).pdf"),
            "zle": vysledok.get("zle"),
            "api": "verzia,pdf",
            "dialog": os.path.join(self.stiahnute, "dokument.pdf"),
            "zrusene": None,
            "pripona": os.path.join(self.stiahnute, "sprava.pdf"),
            "blob": "application/pdf",
        }, hlasenie)
        self.assertTrue(vysledok["zle"].startswith("PDF: neplatná požiadavka"), vysledok["zle"])
        self.assertIn("Z dialógu", text_pdf(os.path.join(self.stiahnute, "dokument.pdf")))
        odmietnute = 'pdf: väzba odmietnutá pre "http://127.0.0.1:%s/"' % port
        self.assertTrue(cakaj_na(lambda: odmietnute in self.okno.stderr(), 30), self.okno.stderr())
        self.assertEqual(sorted(os.listdir(self.stiahnute)), sorted([
            "Grevanor3D_tlac.pdf", "Grevanor3D_tlac (2).pdf", "dokument.pdf", "hlasenie.pdf", "sprava.pdf"]))
        self.assertFalse(glob.glob(os.path.join(self.pr.koren, "wv2pdf-*")), "dočasné súbory ostali")

        okno = najdi(self.x, lambda w: w["sirka"] == 1400)
        self.x.zatvor(okno["id"])
        self.assertEqual(self.okno.p.wait(30), 0, self.okno.stderr())


if __name__ == "__main__":
    unittest.main()
