// The demo viewer as a user sees it: the real program serves the demo job, Debian's
// chromium opens the start URL the program printed, and the page must show the info
// document, the job's merged list of files, and a chosen text and image.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

import { artifactDir, demoDir, docasnyAdresar, najdiChromium, spustiProgram } from './program.mjs';

// Both parts merged, in byte order; stav.txt is in both and must come from the later one.
const CESTY = [
  'manifest.json',
  'mapa/prehlad.png',
  'merania/body.bin',
  'merania/zapisnik.csv',
  'popis.txt',
  'stav.txt',
];
const HASHOVANY = /-[A-Za-z0-9_-]{8}\.(js|css|wasm)$/;

let program;
let kontext;
let profil;
const chybyStranky = [];
const odpovede = [];

before(async () => {
  program = await spustiProgram();
  profil = docasnyAdresar('gv-chromium-');
  kontext = await chromium.launchPersistentContext(profil, {
    executablePath: najdiChromium(),
    headless: true,
    args: [
      '--headless',
      '--disable-gpu',
      '--disable-quic',
      '--no-first-run',
      '--disable-background-networking',
      '--disable-component-update',
      '--disable-sync',
    ],
    viewport: { width: 1100, height: 900 },
  });
  kontext.on('page', (p) => sleduj(p));
  for (const p of kontext.pages()) sleduj(p);
});

after(async () => {
  await kontext?.close();
  await program?.zastav();
  if (profil) fs.rmSync(profil, { recursive: true, force: true });
});

function sleduj(stranka) {
  stranka.on('pageerror', (e) => chybyStranky.push(`pageerror: ${e.message}`));
  stranka.on('console', (m) => {
    if (m.type() === 'error') chybyStranky.push(`console: ${m.text()}`);
  });
  stranka.on('response', (o) => odpovede.push(o));
}

async function otvor(cesta) {
  const stranka = kontext.pages()[0] ?? (await kontext.newPage());
  await stranka.goto(cesta, { waitUntil: 'load' });
  return stranka;
}

async function vyber(stranka, cesta) {
  await stranka.click(`#payloads tr[data-cesta="${cesta}"] button`);
  const nahlad = stranka.locator(`#nahlad[data-cesta="${cesta}"]`);
  await stranka.locator(`#nahlad[data-cesta="${cesta}"]:is([data-stav="hotovo"], [data-stav="chyba"])`).waitFor();
  assert.equal(await nahlad.getAttribute('data-stav'), 'hotovo', await nahlad.innerText());
  return nahlad;
}

test('the start URL shows the info document and the merged job', async () => {
  const stranka = await otvor(program.url);
  await stranka.locator('#info[data-stav="hotovo"]').waitFor();
  assert.equal(await stranka.locator('#info [data-kluc="exe"] dd').innerText(), '26.48.1');
  assert.equal(await stranka.locator('#info [data-kluc="gvp_schema"]').count(), 1);

  await stranka.locator('#stav[data-stav="hotovo"]').waitFor();
  const riadky = stranka.locator('#payloads tr[data-cesta]');
  assert.deepEqual(await riadky.evaluateAll((tr) => tr.map((r) => r.dataset.cesta)), CESTY);
  assert.match(await stranka.locator('#payloads tr[data-cesta="stav.txt"]').innerText(), /Demo_Trnava_2\.gvc/);
  assert.equal(await stranka.locator('#payloads tr[data-cesta="mapa/prehlad.png"]').getAttribute('data-compression'), 'none');
  assert.match(await stranka.locator('#zakazka').innerText(), /origin_x/);

  const assety = odpovede.filter((o) => /\.(js|css|wasm)$/i.test(new URL(o.url()).pathname));
  assert.ok(assety.length >= 6, `assety: ${assety.map((o) => o.url())}`);
  for (const o of assety) {
    assert.match(new URL(o.url()).pathname, HASHOVANY);
    assert.equal(o.headers()['cache-control'], 'public, max-age=31536000, immutable', o.url());
  }
  assert.deepEqual(chybyStranky, []);
});

test('outside the program\'s window there is no host, so the print button stays disabled', async () => {
  const stranka = await otvor(program.url);
  await stranka.locator('#stav[data-stav="hotovo"]').waitFor();
  const tlacidlo = stranka.locator('#tlacPdf');
  assert.equal(await tlacidlo.innerText(), 'Tlačiť PDF');
  assert.equal(await tlacidlo.isDisabled(), true);
  assert.match(await tlacidlo.getAttribute('title'), /len v okne programu/);
  assert.deepEqual(chybyStranky, []);
});

test('a chosen payload is shown: text, the later part of a shared path, image, binary', async () => {
  const stranka = await otvor(program.url);
  await stranka.locator('#stav[data-stav="hotovo"]').waitFor();

  assert.match(await (await vyber(stranka, 'popis.txt')).locator('pre').innerText(), /Ukážková zákazka: Trnava, Hlavná ulica/);
  assert.match(await (await vyber(stranka, 'stav.txt')).locator('pre').innerText(), /odovzdaná \(druhá časť\)/);
  assert.match(await (await vyber(stranka, 'merania/zapisnik.csv')).locator('pre').innerText(), /stĺp verejného osvetlenia/);

  const binarny = await vyber(stranka, 'merania/body.bin');
  assert.equal(await binarny.locator('[data-velkost]').getAttribute('data-velkost'), '292');
  assert.match(await binarny.locator('[data-checksum]').getAttribute('data-checksum'), /^[0-9a-f]{16}$/);

  const obrazok = (await vyber(stranka, 'mapa/prehlad.png')).locator('img');
  assert.deepEqual(await obrazok.evaluate((img) => [img.naturalWidth, img.naturalHeight]), [240, 160]);

  fs.mkdirSync(artifactDir, { recursive: true });
  await stranka.screenshot({ path: path.join(artifactDir, 'viewer.png'), fullPage: true });
  await stranka.emulateMedia({ colorScheme: 'dark' });
  await stranka.screenshot({ path: path.join(artifactDir, 'viewer-tmavy.png'), fullPage: true });
  await stranka.emulateMedia({ colorScheme: 'light' });
  assert.deepEqual(chybyStranky, []);
});

test('without a job in the URL the page says so and lists nothing', async () => {
  const stranka = await otvor(`${program.zaklad}/?api=gvp`);
  const stav = stranka.locator('#stav[data-stav="bez-zakazky"]');
  await stav.waitFor();
  assert.match(await stav.innerText(), /neotvoril žiadnu zákazku/);
  assert.equal(await stranka.locator('#payloads tr').count(), 0);
  await stranka.locator('#info[data-stav="hotovo"]').waitFor();
  assert.deepEqual(chybyStranky, []);
});

test('the project panel creates a sidecar and saves a note with a point', async () => {
  // A copy of the demo job, so that the sidecar made here stays out of the build's demo.
  const data = docasnyAdresar('gv-gvp-data-');
  fs.cpSync(path.join(demoDir, 'data'), data, { recursive: true });
  const vlastny = await spustiProgram({ data });
  try {
    const stranka = await kontext.newPage();
    await stranka.goto(vlastny.url, { waitUntil: 'load' });
    await stranka.locator('#gvp-zoznam[data-stav="hotovo"]').waitFor();
    assert.equal(await stranka.locator('#gvp-zoznam li[data-meno]').count(), 0);

    await stranka.fill('#gvp-meno', 'Projekt.gvp');
    await stranka.fill('#gvp-nazov', 'Čerešne');
    await stranka.click('#gvp-zaloz button');
    await stranka.locator('#gvp-vysledok[data-stav="zalozeny"]').waitFor();
    assert.match(await stranka.locator('#gvp-vysledok').innerText(), /Projekt\.gvp je založený \([0-9a-f-]{36}\)/);
    assert.equal(await stranka.locator('#gvp-zoznam li[data-meno="Projekt.gvp"]').innerText(), 'Projekt.gvp — Čerešne');
    assert.ok(fs.existsSync(path.join(data, 'Projekt.gvp')));

    await stranka.fill('#gvp-text', 'stĺp pri bráne');
    await stranka.click('#gvp-zapis button');
    const vysledok = stranka.locator('#gvp-vysledok[data-stav="ulozene"]');
    await vysledok.waitFor();
    assert.equal(await vysledok.getAttribute('data-ids'), '[1,1]');
    assert.match(await vysledok.innerText(), /poznámka 1, bod 1/);

    // A second creation of the name is refused and the page says why.
    await stranka.click('#gvp-zaloz button');
    await stranka.locator('#gvp-vysledok[data-stav="chyba"]').waitFor();
    assert.match(await stranka.locator('#gvp-vysledok').innerText(), /gvp už existuje: Projekt\.gvp/);
    await stranka.close();
    assert.deepEqual(chybyStranky.filter((c) => !/409/.test(c)), []);
  } finally {
    await vlastny.zastav();
    fs.rmSync(data, { recursive: true, force: true });
  }
});
