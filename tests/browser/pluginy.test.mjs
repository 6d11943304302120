// The plugins panel of the demo viewer with the demo plugins beside the program: the map
// service switched on in the page shows its picture through the program's own port, and
// the CAD adapter switched on answers a call and its events reach the page's log.

import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

import { artifactDir, docasnyAdresar, najdiChromium, spustiProgram } from './program.mjs';

let program;
let kontext;
let profil;
let stranka;
const chybyStranky = [];
const odpovede = [];

before(async () => {
  program = await spustiProgram();
  profil = docasnyAdresar('gv-chromium-');
  kontext = await chromium.launchPersistentContext(profil, {
    executablePath: najdiChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-sync'],
    viewport: { width: 1100, height: 1400 },
  });
  stranka = kontext.pages()[0] ?? (await kontext.newPage());
  stranka.on('pageerror', (e) => chybyStranky.push(`pageerror: ${e.message}`));
  stranka.on('console', (m) => {
    if (m.type() === 'error') chybyStranky.push(`console: ${m.text()}`);
  });
  stranka.on('response', (o) => odpovede.push(o));
  await stranka.goto(program.url, { waitUntil: 'load' });
});

after(async () => {
  await kontext?.close();
  await program?.zastav();
  if (profil) fs.rmSync(profil, { recursive: true, force: true });
});

test('the map service switched on in the panel shows its picture on the page origin', async () => {
  const mapa = stranka.locator('#sluzby li[data-id="demo-mapa"]');
  await stranka.locator('#sluzby[data-stav="hotovo"]').waitFor();
  assert.equal(await mapa.getAttribute('data-zapnuty'), 'false');
  assert.equal(await stranka.locator('#wms').getAttribute('data-stav'), 'prazdny');

  await mapa.locator('button[data-prepni]').click();
  await stranka.locator('#sluzby li[data-id="demo-mapa"][data-zapnuty="true"][data-stav="bezi"]').waitFor();
  await stranka.locator('#wms:is([data-stav="hotovo"], [data-stav="chyba"])').waitFor();
  assert.equal(await stranka.locator('#wms').getAttribute('data-stav'), 'hotovo');
  assert.match(await mapa.innerText(), /Demo mapa — bezi · \/wms/);

  const img = stranka.locator('#wms-mapa');
  assert.equal(await img.evaluate((e) => e.naturalWidth), 480);
  const src = new URL(await img.evaluate((e) => e.src));
  assert.equal(src.origin, program.zaklad);
  assert.equal(src.pathname, '/wms');
  assert.equal(src.searchParams.get('REQUEST'), 'GetMap');
  assert.equal(src.searchParams.get('LAYERS'), 'podklad,siet');
  // Around the demo job's origin once the job has been read: 1.2 km by 800 m.
  await stranka.locator('#stav[data-stav="hotovo"]').waitFor();
  await stranka.waitForFunction(() =>
    new URL(document.getElementById('wms-mapa')?.src ?? 'http://x/').searchParams.get('BBOX') ===
      '-546900,-1255200,-545700,-1254400');
  await stranka.locator('#wms[data-stav="hotovo"]').waitFor();
  const mapy = odpovede.filter((o) => new URL(o.url()).pathname === '/wms');
  assert.ok(mapy.length > 0);
  for (const o of mapy) assert.deepEqual([o.status(), o.headers()['content-type']], [200, 'image/png']);
  await stranka.screenshot({ path: path.join(artifactDir, 'pluginy-mapa.png'), fullPage: true });
  assert.deepEqual(chybyStranky, []);
});

test('the CAD adapter answers calls from the form and its events reach the log', async (t) => {
  const most = await fetch(`${program.zaklad}/cad/stav`);
  if (most.status === 404) {
    t.skip('this build has no CAD bridge');
    return;
  }
  const cad = stranka.locator('#cad-adaptery li[data-id="demo-cad"]');
  assert.equal(await cad.getAttribute('data-zapnuty'), 'false');
  await cad.locator('button[data-prepni]').click();
  // Switching it on opens the event stream, which starts the adapter.
  await stranka.locator('#cad-spojenie[data-stav="pripojene"]').waitFor();
  await stranka.locator('#cad-adaptery li[data-id="demo-cad"][data-stav="pripojeny"]').waitFor();
  await stranka.locator('#cad-udalosti li[data-typ="snimka"]').first().waitFor();
  await stranka.locator('#cad-udalosti li[data-typ="stav"]', { hasText: 'demo-cad' }).first().waitFor();

  const volaj = async (op, args) => {
    await stranka.selectOption('#cad-adapter', 'demo-cad');
    await stranka.fill('#cad-op', op);
    await stranka.fill('#cad-args', args);
    await stranka.click('#cad-volanie button[type="submit"]');
    const v = stranka.locator('#cad-vysledok');
    await stranka.locator('#cad-vysledok:is([data-stav="ok"], [data-stav="chyba"])').waitFor();
    return { stav: await v.getAttribute('data-stav'), text: await v.innerText() };
  };
  const pripady = [
    { op: 'getActiveFile', args: '', stav: 'ok', text: /"subor": "C:\\\\Projekty\\\\Trnava_Hlavna\.dwg"/ },
    { op: 'flyTo', args: '{"x":1,"y":2,"z":3}', stav: 'ok', text: /"ok": true/ },
    { op: 'flyTo', args: '{"x":"a"}', stav: 'chyba', text: /^ZLE_ARGUMENTY: flyTo čaká/ },
    { op: 'kresli', args: '', stav: 'chyba', text: /^NEPODPOROVANA_OP: / },
    { op: 'flyTo', args: '{x:1}', stav: 'chyba', text: /^Argumenty nie sú JSON/ },
  ];
  for (const p of pripady) {
    const v = await volaj(p.op, p.args);
    assert.equal(v.stav, p.stav, `${p.op} ${p.args}: ${v.text}`);
    assert.match(v.text, p.text);
  }
  // flyTo pushes the camera the adapter moved to.
  await stranka.locator('#cad-udalosti li[data-typ="push"]', { hasText: 'demo-cad · kamera {"x":1,"y":2,"z":3}' }).waitFor();
  await stranka.screenshot({ path: path.join(artifactDir, 'pluginy-cad.png'), fullPage: true });
  assert.deepEqual(chybyStranky.filter((c) => !/400/.test(c)), []);
});
