// The plugins panel: the CAD adapters with their states kept current by the program's
// event stream (/cad/udalosti), a log of what the stream brings, a form that calls an
// operation of an adapter (/cad/op), and the service plugins with the map service's
// picture, which the program forwards to the service on the page's own origin.
// Switching a plugin on or off goes through /pluginy. Plugins' texts go in as text.

import { prvok } from './dom.js';

// The log keeps the newest entries only; a chatty adapter must not grow the page forever.
const NAJVIAC_ZAZNAMOV = 100;
const NAJVIAC_DAT = 400;

const adaptery = new Map();
let stred = null;
let udalosti = null;

function cas() {
  return new Date().toLocaleTimeString('sk-SK', { hour12: false });
}

function skrat(text) {
  return text.length > NAJVIAC_DAT ? `${text.slice(0, NAJVIAC_DAT)}…` : text;
}

async function citajJson(cesta, volby) {
  const o = await fetch(cesta, { cache: 'no-store', ...volby });
  const j = await o.json().catch(() => null);
  return { status: o.status, ok: o.ok, json: j };
}

async function prepni(id, zapnut) {
  const { ok, json } = await citajJson(`/pluginy/${encodeURIComponent(id)}/${zapnut ? 'zapni' : 'vypni'}`, {
    method: 'POST',
  });
  if (!ok) throw new Error(json?.chyba?.sprava ?? json?.error ?? 'plugin sa nedá prepnúť');
}

function tlacidloPrepnutia(id, zapnuty, poPrepnuti) {
  const b = prvok('button', { type: 'button', 'data-prepni': id, text: zapnuty ? 'Vypnúť' : 'Zapnúť' });
  b.addEventListener('click', async () => {
    b.disabled = true;
    try {
      await prepni(id, !zapnuty);
    } catch (e) {
      zaznamenaj('chyba', `${id}: ${e.message}`);
    }
    await poPrepnuti();
  });
  return b;
}

function zaznamenaj(typ, text) {
  const log = document.getElementById('cad-udalosti');
  log.querySelector('.tlmene')?.remove();
  log.prepend(prvok('li', { 'data-typ': typ, text: `${cas()} ${text}` }));
  while (log.children.length > NAJVIAC_ZAZNAMOV) log.lastElementChild.remove();
}

// --- CAD adapters -----------------------------------------------------------------------

function ukazAdaptery() {
  const zoznam = document.getElementById('cad-adaptery');
  const polozky = [...adaptery.values()].map((a) => {
    const popis = [`${a.nazov ?? a.id}`, a.cad ? `(${a.cad})` : '', `— ${a.stav}`, a.subor ? `· ${a.subor}` : '']
      .filter(Boolean)
      .join(' ');
    return prvok('li', { 'data-id': a.id, 'data-stav': a.stav, 'data-zapnuty': String(a.zapnuty) },
      prvok('span', { text: popis }), ' ', tlacidloPrepnutia(a.id, a.zapnuty, nacitajAdaptery));
  });
  zoznam.replaceChildren(...polozky);
  if (!polozky.length) zoznam.append(prvok('li', { class: 'tlmene', text: 'Žiadny CAD adaptér v priečinku plugins.' }));
  zoznam.dataset.stav = 'hotovo';

  const vyber = document.getElementById('cad-adapter');
  const predtym = vyber.value;
  vyber.replaceChildren(
    ...[...adaptery.values()].filter((a) => a.zapnuty).map((a) => prvok('option', { value: a.id, text: a.nazov ?? a.id })),
  );
  if ([...vyber.options].some((o) => o.value === predtym)) vyber.value = predtym;
  ukazOperacie();
}

function ukazOperacie() {
  const a = adaptery.get(document.getElementById('cad-adapter').value);
  const ops = [...(a?.jadro ?? []), ...(a?.schopnosti ?? [])];
  document.getElementById('cad-ops').replaceChildren(...ops.map((op) => prvok('option', { value: op })));
}

function nastavAdaptery(zoznam) {
  adaptery.clear();
  for (const a of Array.isArray(zoznam) ? zoznam : []) {
    if (a && typeof a.id === 'string') adaptery.set(a.id, a);
  }
  ukazAdaptery();
}

// The adapters as the plugin list knows them, until the event stream's snapshot (which
// has the same fields) takes over.
function akoAdapter(p) {
  return {
    id: p.id,
    nazov: p.nazov || p.id,
    cad: p.manifest?.cad ?? '',
    jadro: p.manifest?.jadro ?? [],
    schopnosti: p.manifest?.schopnosti ?? [],
    zapnuty: p.zapnuty === true,
    stav: p.stav,
    subor: p.subor,
  };
}

async function nacitajAdaptery() {
  const zoznam = document.getElementById('cad-adaptery');
  try {
    const { status, ok, json } = await citajJson('/pluginy');
    if (!ok) throw new Error(json?.error ?? `HTTP ${status}`);
    const cad = (json?.pluginy ?? []).filter((p) => p.druh === 'cad' && !p.chyba).map(akoAdapter);
    nastavAdaptery(cad);
    // The bridge starts the adapters when a viewer listens; it is opened once one is on.
    if (!udalosti && cad.some((a) => a.zapnuty)) odoberajUdalosti();
  } catch (e) {
    zoznam.replaceChildren(prvok('li', { class: 'chyba', text: `CAD adaptéry sa nedajú načítať: ${e.message}` }));
    zoznam.dataset.stav = 'chyba';
  }
}

function data(sprava) {
  try {
    return JSON.parse(sprava.data);
  } catch {
    return null;
  }
}

// The stream starts with a snapshot of every adapter; after it, state changes and the
// events adapters push. The browser reconnects by itself and gets a fresh snapshot.
function odoberajUdalosti() {
  udalosti = new EventSource('/cad/udalosti');
  const stav = document.getElementById('cad-spojenie');
  udalosti.addEventListener('open', () => {
    stav.textContent = 'Udalosti: pripojené';
    stav.dataset.stav = 'pripojene';
  });
  udalosti.addEventListener('error', () => {
    stav.textContent = udalosti.readyState === EventSource.CLOSED ? 'Udalosti: odpojené' : 'Udalosti: pripájam…';
    stav.dataset.stav = 'odpojene';
  });
  udalosti.addEventListener('snimka', (m) => {
    nastavAdaptery(data(m)?.adaptery);
    zaznamenaj('snimka', `snímka: ${pocetAdapterov(adaptery.size)}`);
  });
  udalosti.addEventListener('stav', (m) => {
    const u = data(m);
    if (!u || typeof u.adapter !== 'string') return;
    const a = adaptery.get(u.adapter);
    if (a) {
      a.stav = u.stav ?? a.stav;
      if (u.subor) a.subor = u.subor;
      ukazAdaptery();
    }
    zaznamenaj('stav', `${u.adapter} · stav ${u.stav ?? '?'}${u.subor ? ` · ${u.subor}` : ''}`);
  });
  udalosti.addEventListener('push', (m) => {
    const u = data(m);
    if (!u || typeof u.adapter !== 'string') return;
    const obsah = u.data === undefined ? '' : ` ${skrat(JSON.stringify(u.data))}`;
    zaznamenaj('push', `${u.adapter} · ${u.udalost ?? ''}${obsah}`);
  });
}

function pocetAdapterov(n) {
  return `${n} ${n === 1 ? 'adaptér' : n >= 2 && n <= 4 ? 'adaptéry' : 'adaptérov'}`;
}

function vysledokVolania(text, stav) {
  const e = document.getElementById('cad-vysledok');
  e.textContent = text;
  e.dataset.stav = stav;
}

function spustiVolanie() {
  document.getElementById('cad-adapter').addEventListener('change', ukazOperacie);
  document.getElementById('cad-volanie').addEventListener('submit', async (ev) => {
    ev.preventDefault();
    const adapter = document.getElementById('cad-adapter').value;
    const op = document.getElementById('cad-op').value.trim();
    const text = document.getElementById('cad-args').value.trim();
    const telo = { adapter, op };
    if (text) {
      try {
        telo.args = JSON.parse(text);
      } catch (e) {
        vysledokVolania(`Argumenty nie sú JSON: ${e.message}`, 'chyba');
        return;
      }
    }
    vysledokVolania('Volám…', 'vola');
    try {
      const { status, json } = await citajJson('/cad/op', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(telo),
      });
      if (json?.ok === true) vysledokVolania(JSON.stringify(json.vysledok ?? {}, null, 2), 'ok');
      else if (json?.chyba) vysledokVolania(`${json.chyba.kod}: ${json.chyba.sprava}`, 'chyba');
      else vysledokVolania(json?.error ?? `HTTP ${status}`, 'chyba');
    } catch (e) {
      vysledokVolania(`Volanie zlyhalo: ${e.message}`, 'chyba');
    }
  });
}

// --- services ---------------------------------------------------------------------------

// The map request around the job's origin (or the coordinate origin before a job is
// known): 1.2 km by 800 m at 2.5 m per pixel.
function adresaMapy(wms) {
  const [x, y] = stred ?? [0, 0];
  const vrstvy = (Array.isArray(wms.vrstvy) ? wms.vrstvy : []).map((v) => v.id).filter(Boolean);
  // The page's own origin: the program forwards the path to the service.
  const cesta = new URL(wms.url, location.href).pathname;
  const q = new URLSearchParams({
    SERVICE: 'WMS',
    REQUEST: 'GetMap',
    LAYERS: vrstvy.join(','),
    BBOX: [x - 600, y - 400, x + 600, y + 400].join(','),
    WIDTH: '480',
    HEIGHT: '320',
  });
  return `${cesta}?${q}`;
}

let poslednaWms = null;
let pokusySluzieb = 0;

function ukazMapu() {
  const obal = document.getElementById('wms');
  const wms = poslednaWms;
  if (!wms || typeof wms.url !== 'string') {
    obal.replaceChildren(prvok('p', { class: 'tlmene', text: 'Žiadna mapová služba nie je zapnutá.' }));
    obal.dataset.stav = 'prazdny';
    return;
  }
  if (wms.stav !== 'bezi') {
    obal.replaceChildren(prvok('p', { class: 'tlmene', text: `Mapová služba zatiaľ nebeží (${wms.stav}).` }));
    obal.dataset.stav = 'caka';
    return;
  }
  const img = prvok('img', { id: 'wms-mapa', alt: 'Mapa z mapovej služby', width: 480, height: 320 });
  obal.dataset.stav = 'nacitava';
  img.addEventListener('load', () => {
    obal.dataset.stav = 'hotovo';
  });
  img.addEventListener('error', () => {
    obal.dataset.stav = 'chyba';
  });
  img.src = adresaMapy(wms);
  obal.replaceChildren(img, prvok('p', { class: 'tlmene', text: `Stav služby: ${wms.stav}` }));
}

async function nacitajSluzby() {
  const zoznam = document.getElementById('sluzby');
  try {
    const [pluginy, info] = await Promise.all([citajJson('/pluginy'), citajJson('/info')]);
    if (!pluginy.ok) throw new Error(pluginy.json?.error ?? `HTTP ${pluginy.status}`);
    const cesty = new Map((Array.isArray(info.json?.sluzby) ? info.json.sluzby : []).map((s) => [s.id, s.cesty]));
    const sluzby = (pluginy.json?.pluginy ?? []).filter((p) => p.druh === 'sluzba');
    zoznam.replaceChildren(
      ...sluzby.map((s) => {
        const c = cesty.get(s.id);
        const popis = `${s.nazov || s.id} — ${s.zapnuty ? s.stav : 'vypnutá'}${c ? ` · ${c.join(', ')}` : ''}`;
        return prvok('li', { 'data-id': s.id, 'data-stav': s.stav, 'data-zapnuty': String(s.zapnuty) },
          prvok('span', { text: popis }), ' ', tlacidloPrepnutia(s.id, s.zapnuty, nacitajSluzby));
      }),
    );
    if (!sluzby.length) zoznam.append(prvok('li', { class: 'tlmene', text: 'Žiadna služba v priečinku plugins.' }));
    zoznam.dataset.stav = 'hotovo';
    poslednaWms = info.json?.wms ?? null;
    ukazMapu();
    // A service just switched on answers once its process has reported its port. The two
    // documents are read at slightly different moments, so both must say it runs.
    const caka =
      sluzby.some((x) => x.zapnuty && x.stav !== 'bezi') || (poslednaWms !== null && poslednaWms.stav !== 'bezi');
    if (!caka) pokusySluzieb = 0;
    else if (pokusySluzieb++ < 30) setTimeout(nacitajSluzby, 500);
  } catch (e) {
    zoznam.replaceChildren(prvok('li', { class: 'chyba', text: `Služby sa nedajú načítať: ${e.message}` }));
    zoznam.dataset.stav = 'chyba';
  }
}

// The job's origin, once the job is read: the map then shows its surroundings.
export function nastavStredMapy(x, y) {
  if (!Number.isFinite(x) || !Number.isFinite(y)) return;
  stred = [x, y];
  if (poslednaWms) ukazMapu();
}

export function spustiPluginy() {
  spustiVolanie();
  nacitajSluzby();
  nacitajAdaptery();
}
