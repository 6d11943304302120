// The demo viewer page: shows the info document the program serves at /info, the job
// whose containers the start URL names ("?gvc=A.gvc,B.gvc"), and one chosen payload.
// Nothing from a container is put into the page as markup; texts go in as text and
// images as blob URLs.

import { prvok } from './dom.js';
import { ChybaKontajnera, druhObsahu, nacitajCast, obsahPolozky, porovnajBajty, zlucCasti } from './kontajner.js';
import { nastavStredMapy, spustiPluginy } from './pluginy.js';

// Longer texts are shown cut: a <pre> of many megabytes makes the page unusable.
const NAJVIAC_TEXTU = 1 << 20;

const cislo = new Intl.NumberFormat('sk-SK', { maximumFractionDigits: 1 });

// Slovak plural forms: one, two to four, five and more.
function pocet(n, [jeden, dva, pat]) {
  return `${n} ${n === 1 ? jeden : n >= 2 && n <= 4 ? dva : pat}`;
}

const SUBORY = ['súbor', 'súbory', 'súborov'];
const CASTI = ['časť', 'časti', 'častí'];

function velkost(n) {
  if (n < 1024) return `${n} B`;
  if (n < 1024 * 1024) return `${cislo.format(n / 1024)} KiB`;
  return `${cislo.format(n / (1024 * 1024))} MiB`;
}

function kompresia(c) {
  return c === 'none' ? 'bez kompresie' : c;
}

function nastavStav(text, stav) {
  const e = document.getElementById('stav');
  e.textContent = text;
  e.dataset.stav = stav;
}

// The gvc parameter taken from the raw query: the program puts the file names in
// unescaped, so a "+" in a name is a plus, not a space as URLSearchParams would read it.
function menaCasti(hladanie) {
  for (const cast of hladanie.replace(/^\?/, '').split('&')) {
    if (!cast.startsWith('gvc=')) continue;
    let hodnota = cast.slice(4);
    try {
      hodnota = decodeURIComponent(hodnota);
    } catch {
      // not an escape after all: the name as written
    }
    return hodnota.split(',').map((m) => m.trim()).filter(Boolean);
  }
  return [];
}

const POPISY_INFO = { exe: 'Verzia programu', gvp_schema: 'Schéma GVP', port_nestaly: 'Port je náhradný' };

function hodnotaInfo(v) {
  if (v === '') return '—';
  if (typeof v === 'string') return v;
  if (v === true) return 'áno';
  if (v === false) return 'nie';
  return JSON.stringify(v);
}

async function ukazInfo() {
  const dl = document.getElementById('info');
  try {
    const odpoved = await fetch('/info', { cache: 'no-store' });
    if (!odpoved.ok) throw new Error(`HTTP ${odpoved.status}`);
    const info = await odpoved.json();
    if (info === null || typeof info !== 'object' || Array.isArray(info)) throw new Error('nie je to objekt JSON');
    const kluce = Object.keys(info).sort((a, b) => {
      const pa = a in POPISY_INFO ? 0 : 1;
      const pb = b in POPISY_INFO ? 0 : 1;
      return pa - pb || porovnajBajty(a, b);
    });
    dl.replaceChildren(
      ...kluce.map((k) =>
        prvok('div', { 'data-kluc': k, class: 'par' },
          prvok('dt', { text: POPISY_INFO[k] ?? k, title: k }),
          prvok('dd', { text: hodnotaInfo(info[k]) })),
      ),
    );
    if (!kluce.length) dl.replaceChildren(prvok('div', { class: 'tlmene', text: 'Informačný dokument je prázdny.' }));
    dl.dataset.stav = 'hotovo';
  } catch (e) {
    dl.replaceChildren(prvok('div', { class: 'chyba', text: `Informácie o programe sa nedajú načítať: ${e.message}` }));
    dl.dataset.stav = 'chyba';
  }
}

async function ukazAplikaciu() {
  const json = async (cesta) => {
    try {
      const odpoved = await fetch(cesta, { cache: 'no-store' });
      return odpoved.ok ? await odpoved.json() : null;
    } catch {
      return null;
    }
  };
  const [build, zostava] = await Promise.all([json('/_build.json'), json('/zostava.json')]);
  if (typeof zostava?.nazov === 'string' && zostava.nazov.trim()) {
    document.getElementById('nazov').textContent = zostava.nazov.trim();
  }
  if (typeof build?.cislo === 'string' && build.cislo) {
    const verzia = document.getElementById('verzia');
    verzia.textContent = build.variant === 'dev' ? `${build.cislo} · dev` : build.cislo;
    verzia.hidden = false;
  }
}

function ukazZakazku(job, chyby) {
  const obal = document.getElementById('zakazka');
  obal.classList.remove('tlmene');
  const prva = job.casti[0];
  const hodnoty = prvok('dl', { class: 'hodnoty' });
  const pridaj = (kluc, popis, text) =>
    hodnoty.append(prvok('div', { 'data-kluc': kluc, class: 'par' }, prvok('dt', { text: popis }), prvok('dd', { text })));
  if (prva) pridaj('projekt', 'Projekt', prva.hlavicka.projektUUID);
  pridaj('geo', 'Georeferencovaná', 'origin_x' in job.meta ? 'áno' : 'nie');
  for (const k of Object.keys(job.meta).sort(porovnajBajty)) pridaj(`meta:${k}`, k, job.meta[k]);
  const casti = prvok('ul', { class: 'casti' });
  for (const c of job.casti) {
    casti.append(prvok('li', { 'data-cast': c.meno, text: `${c.meno} · ${velkost(c.velkost)} · ${pocet(c.riadky.length, SUBORY)}` }));
  }
  for (const { meno, chyba } of chyby) {
    casti.append(prvok('li', { 'data-cast': meno, class: 'chyba', text: `${meno}: ${chyba}` }));
  }
  obal.replaceChildren(hodnoty, casti);
  if (job.meta.nazov) document.getElementById('podtitul').textContent = job.meta.nazov;
  if ('origin_x' in job.meta) nastavStredMapy(parseFloat(job.meta.origin_x), parseFloat(job.meta.origin_y));
  if (prva && document.title.indexOf('—') < 0) {
    document.title = `${document.getElementById('nazov').textContent} — ${prva.meno.replace(/\.gvc$/i, '')}`;
  }
}

function ukazZoznam(job) {
  const telo = document.getElementById('payloads');
  telo.replaceChildren(
    ...job.polozky.map((p) =>
      prvok('tr', { 'data-cesta': p.cesta, 'data-compression': p.riadok.compression, 'aria-selected': 'false' },
        prvok('td', {}, prvok('button', { type: 'button', text: p.cesta })),
        prvok('td', { class: 'cislo', text: velkost(p.riadok.dlzkaRaw ?? p.riadok.dlzka) }),
        prvok('td', { text: kompresia(p.riadok.compression) }),
        prvok('td', {}, p.cast.meno,
          ...(p.prekryte.length ? [prvok('span', { class: 'prekryta', text: `prekrýva ${p.prekryte.join(', ')}` })] : []))),
    ),
  );
  document.getElementById('pocet').textContent = `(${job.polozky.length})`;
}

let obrazokUrl = null;
let poslednyVyber = 0;

async function ukazNahlad(polozka) {
  const vyber = ++poslednyVyber;
  const nahlad = document.getElementById('nahlad');
  for (const tr of document.querySelectorAll('#payloads tr')) {
    tr.setAttribute('aria-selected', String(tr.dataset.cesta === polozka.cesta));
  }
  const r = polozka.riadok;
  const druh = druhObsahu(r);
  const popis = [
    `veľkosť ${velkost(r.dlzkaRaw ?? r.dlzka)}`,
    `uložené ${velkost(r.dlzka)} (${kompresia(r.compression)})`,
    `XXH64 ${r.checksum}`,
    r.mimeTyp,
    `z časti ${polozka.cast.meno}`,
  ].filter(Boolean);
  const hlavicka = [prvok('h3', { text: polozka.cesta }), prvok('p', { class: 'tlmene', text: popis.join(' · ') })];
  Object.assign(nahlad.dataset, { cesta: polozka.cesta, druh, stav: 'nacitava' });
  nahlad.replaceChildren(...hlavicka, prvok('p', { class: 'tlmene', text: 'Načítavam…' }));

  let obsah;
  try {
    if (druh === 'iny') {
      obsah = prvok('p', { 'data-velkost': String(r.dlzkaRaw ?? r.dlzka), 'data-checksum': r.checksum,
        text: `Binárny súbor: ${r.dlzkaRaw ?? r.dlzka} B, uložený kontrolný súčet XXH64 ${r.checksum}.` });
    } else {
      const data = await obsahPolozky(fetch, polozka.cast, r, globalThis.fzstd);
      if (vyber !== poslednyVyber) return;
      if (druh === 'text') {
        const cely = data.length <= NAJVIAC_TEXTU;
        const text = new TextDecoder('utf-8').decode(cely ? data : data.subarray(0, NAJVIAC_TEXTU));
        obsah = [prvok('pre', { text })];
        if (!cely) obsah.push(prvok('p', { class: 'tlmene', text: `Zobrazený je len začiatok (${velkost(NAJVIAC_TEXTU)}).` }));
      } else {
        if (obrazokUrl) URL.revokeObjectURL(obrazokUrl);
        obrazokUrl = URL.createObjectURL(new Blob([data], { type: r.mimeTyp.split(';')[0].trim() }));
        const img = prvok('img', { alt: polozka.cesta, src: obrazokUrl });
        await img.decode().catch(() => {
          throw new ChybaKontajnera('obrázok sa nedá zobraziť');
        });
        obsah = img;
      }
    }
  } catch (e) {
    if (vyber !== poslednyVyber) return;
    nahlad.replaceChildren(...hlavicka, prvok('p', { class: 'chyba', text: e.message }));
    nahlad.dataset.stav = 'chyba';
    return;
  }
  if (vyber !== poslednyVyber) return;
  nahlad.replaceChildren(...hlavicka, ...[obsah].flat());
  nahlad.dataset.stav = 'hotovo';
}

async function spusti() {
  ukazAplikaciu();
  ukazInfo();
  const mena = menaCasti(location.search);
  if (!mena.length) {
    nastavStav('Program neotvoril žiadnu zákazku. Otvorte súbor .gvc zákazky v programe Grevanor3D.', 'bez-zakazky');
    document.getElementById('zakazka').textContent = 'Žiadna zákazka.';
    return;
  }
  nastavStav(`Načítavam katalóg zákazky (${pocet(mena.length, CASTI)})…`, 'nacitava');
  try {
    const wasm = document.querySelector('meta[name="gv-sql-wasm"]').content;
    const SQL = await globalThis.initSqlJs({ locateFile: () => wasm });
    const vysledky = await Promise.allSettled(
      mena.map((m) => nacitajCast(fetch, `/${encodeURIComponent(m)}`, m, SQL)),
    );
    const casti = [];
    const chyby = [];
    vysledky.forEach((v, i) => {
      if (v.status === 'fulfilled') casti.push(v.value);
      else chyby.push({ meno: mena[i], chyba: v.reason?.message ?? String(v.reason) });
    });
    const job = zlucCasti(casti);
    ukazZakazku(job, chyby);
    ukazZoznam(job);
    const polozky = new Map(job.polozky.map((p) => [p.cesta, p]));
    document.getElementById('payloads').addEventListener('click', (ev) => {
      const tr = ev.target.closest('tr[data-cesta]');
      if (tr) ukazNahlad(polozky.get(tr.dataset.cesta));
    });
    if (chyby.length) {
      nastavStav(`Niektoré časti sa nedajú prečítať: ${chyby.map((c) => c.meno).join(', ')}.`, 'chyba');
    } else {
      nastavStav(`Zákazka má ${pocet(job.casti.length, CASTI)} a ${pocet(job.polozky.length, SUBORY)}.`, 'hotovo');
    }
  } catch (e) {
    nastavStav(`Zákazka sa nedá načítať: ${e.message}`, 'chyba');
  }
}

// The project sidecars through the program's /gvp/ API: the list, creating one, and a
// note with a point saved in one batch.
async function gvpPost(cesta, telo) {
  const o = await fetch(cesta, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(telo),
  });
  const j = await o.json().catch(() => ({}));
  if (!o.ok) throw new Error(j.error ?? `HTTP ${o.status}`);
  return j;
}

function gvpVysledok(text, stav, ids) {
  const e = document.getElementById('gvp-vysledok');
  e.textContent = text;
  e.dataset.stav = stav;
  if (ids) e.dataset.ids = JSON.stringify(ids);
  else delete e.dataset.ids;
}

async function ukazSidecary(vybrat) {
  const zoznam = document.getElementById('gvp-zoznam');
  const vyber = document.getElementById('gvp-subor');
  try {
    const o = await fetch('/gvp/list', { cache: 'no-store' });
    if (!o.ok) throw new Error(`HTTP ${o.status}`);
    const subory = await o.json();
    zoznam.replaceChildren(
      ...subory.map((s) =>
        prvok('li', { 'data-meno': s.name, text: `${s.name} — ${s.nazov}${s.writable ? '' : ' (len na čítanie)'}` }),
      ),
    );
    if (!subory.length) zoznam.append(prvok('li', { class: 'tlmene', text: 'Zatiaľ žiadny projekt.' }));
    vyber.replaceChildren(...subory.filter((s) => s.writable).map((s) => prvok('option', { value: s.name, text: s.name })));
    if (vybrat) vyber.value = vybrat;
    zoznam.dataset.stav = 'hotovo';
  } catch (e) {
    zoznam.replaceChildren(prvok('li', { text: `Zoznam projektov sa nedá načítať: ${e.message}` }));
    zoznam.dataset.stav = 'chyba';
  }
}

function spustiSidecary() {
  document.getElementById('gvp-zaloz').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const name = document.getElementById('gvp-meno').value.trim();
    const nazov = document.getElementById('gvp-nazov').value.trim();
    try {
      const odp = await gvpPost('/gvp/create', { name, nazov });
      gvpVysledok(`Projekt ${odp.name} je založený (${odp.gvp_uuid}).`, 'zalozeny');
      await ukazSidecary(odp.name);
    } catch (e) {
      gvpVysledok(`Projekt sa nedá založiť: ${e.message}`, 'chyba');
    }
  });
  document.getElementById('gvp-zapis').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const name = document.getElementById('gvp-subor').value;
    const text = document.getElementById('gvp-text').value;
    const ops = [
      { op: 'insert', tabulka: 'gv_poznamky', data: { text } },
      { op: 'insert', tabulka: 'gv_body', data: { nazov: text, geom: { typ: 'point', body: [[0, 0, 0]] } } },
    ];
    try {
      const odp = await gvpPost('/gvp/write', { name, ops });
      gvpVysledok(`Uložené do ${name}: poznámka ${odp.ids[0]}, bod ${odp.ids[1]}.`, 'ulozene', odp.ids);
    } catch (e) {
      gvpVysledok(`Zápis sa nepodaril: ${e.message}`, 'chyba');
    }
  });
  ukazSidecary();
}

spustiSidecary();
spustiPluginy();
spusti();
