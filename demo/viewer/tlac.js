// The "Tlačiť PDF" button: a small document with an image, printed by the program's host
// and saved into the Downloads folder. Outside the program's window (a plain browser) there
// is no host and the button stays disabled.

const tlacidlo = document.getElementById('tlacPdf');
const stav = document.getElementById('tlacStav');

const OBRAZOK = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 64 64" width="240" height="240">
  <rect width="64" height="64" rx="14" fill="#1f7a5c"/>
  <path d="M14 44 L26 26 L34 36 L42 22 L52 44 Z" fill="#e3f2ec"/>
  <circle cx="44" cy="17" r="4" fill="#f2c14e"/>
</svg>`;

const CSS = `@page { size: A4; margin: 20mm; }
body { font-family: sans-serif; color: #1b1b1b; }
h1 { font-size: 20pt; color: #1f7a5c; margin: 0 0 6mm; }
figure { margin: 8mm 0; }
figcaption { font-size: 9pt; color: #555; }`;

function escapuj(text) {
  return text.replace(/[&<>"]/g, (z) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;' })[z]);
}

// The document as the host takes it: HTML, one style sheet and its attachments.
export function dokument(nazov, kedy = new Date()) {
  const html = `<!doctype html><html lang="sk"><head><meta charset="utf-8"><title>${escapuj(nazov)}</title>
<link rel="stylesheet" href="styl.css"></head><body>
<h1>${escapuj(nazov)}</h1>
<p>Tlačová ukážka Grevanor3D Viewer</p>
<p>Vytlačené ${escapuj(kedy.toLocaleString('sk-SK'))}</p>
<figure><img src="obrazky/znak.svg" alt="Znak" width="240" height="240"><figcaption>Znak aplikácie</figcaption></figure>
</body></html>`;
  return { html, css: CSS, subory: { 'obrazky/znak.svg': new Blob([OBRAZOK], { type: 'image/svg+xml' }) } };
}

const hostitel = globalThis.grevanor3dHostitel;
if (tlacidlo && hostitel && hostitel.pdf) {
  tlacidlo.disabled = false;
  tlacidlo.addEventListener('click', async () => {
    tlacidlo.disabled = true;
    stav.textContent = 'Tlačím…';
    try {
      const nazov = document.getElementById('nazov')?.textContent?.trim() || 'Grevanor3D Viewer';
      const ulozene = await hostitel.pdf.uloz(dokument(nazov), { dialog: false, nazov: 'Grevanor3D_tlac' });
      stav.textContent = ulozene ? `Uložené: ${ulozene.cesta}` : 'Zrušené';
      stav.dataset.cesta = ulozene ? ulozene.cesta : '';
    } catch (e) {
      stav.textContent = `Tlač zlyhala: ${e.message} (${e.kod})`;
      stav.dataset.cesta = '';
    } finally {
      tlacidlo.disabled = false;
    }
  });
} else if (tlacidlo) {
  tlacidlo.title = 'Tlač do PDF je len v okne programu';
}
