// The welcome page as a user sees it on a machine without the viewer application: a copy
// of the real program in a folder of its own, the build's signed demo release list served
// by a local http source that can send the application slowly or hold it, and Debian's
// chromium on the page. Screenshots of both colour schemes are kept.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import { chromium } from 'playwright-core';

import { artifactDir, demoDir, docasnyAdresar, najdiChromium } from './program.mjs';

const VYDANIA = path.join(demoDir, 'vydania');
const APLIKACIA = 'Grevanor3D_Viewer_26.48.1.gvc';
const MODUL_VYDANI = 'libgrevanor3d_vydania.so';

// An http release source on 127.0.0.1. rezim 'pomaly' sends the application in ten
// pieces 200 ms apart; 'drz' sends its first piece and then nothing until the client
// goes away.
async function spustiZdroj(rezim) {
  const server = http.createServer((ziadost, odpoved) => {
    const meno = path.basename(new URL(ziadost.url, 'http://x').pathname);
    const cesta = path.join(VYDANIA, meno);
    if (!fs.existsSync(cesta)) {
      odpoved.writeHead(404).end();
      return;
    }
    const data = fs.readFileSync(cesta);
    odpoved.writeHead(200, { 'Content-Length': data.length });
    if (!meno.endsWith('.gvc')) {
      odpoved.end(data);
      return;
    }
    const kus = Math.ceil(data.length / 10);
    if (rezim === 'drz') {
      odpoved.write(data.subarray(0, kus));
      return;
    }
    let od = 0;
    const posli = () => {
      if (odpoved.destroyed) return;
      odpoved.write(data.subarray(od, od + kus));
      od += kus;
      if (od >= data.length) odpoved.end();
      else setTimeout(posli, 200);
    };
    posli();
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/`,
    zastav: () => new Promise((resolve) => {
      server.closeAllConnections();
      server.close(resolve);
    }),
  };
}

// The program copied into an empty folder (it looks for applications beside itself),
// serving the demo job with the given release source.
async function spustiProgram(zdroj) {
  const koren = docasnyAdresar('gv-vitaj-');
  const exe = path.join(koren, 'exe');
  fs.mkdirSync(exe);
  fs.copyFileSync(path.join(demoDir, 'grevanor3d'), path.join(exe, 'grevanor3d'));
  fs.chmodSync(path.join(exe, 'grevanor3d'), 0o755);
  // The release module, without which no list can be fetched or checked.
  fs.copyFileSync(path.join(demoDir, MODUL_VYDANI), path.join(exe, MODUL_VYDANI));
  const env = { ...process.env, HOME: path.join(koren, 'home'), LOCALAPPDATA: path.join(koren, 'lad'), TMPDIR: koren,
                GREVANOR3D_ZDROJ: zdroj };
  for (const k of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'APPDATA', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[k];
  fs.mkdirSync(env.HOME);
  fs.mkdirSync(env.LOCALAPPDATA);
  const program = spawn(path.join(exe, 'grevanor3d'), ['-server', '-port', '0', '-data', path.join(demoDir, 'data')],
                        { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let chyby = '';
  program.stderr.setEncoding('utf8');
  program.stderr.on('data', (d) => {
    chyby += d;
  });
  const koniec = new Promise((resolve) => program.once('exit', resolve));
  const zastav = async () => {
    if (program.exitCode === null && program.signalCode === null) {
      process.kill(program.pid, 'SIGTERM');
      await koniec;
    }
    fs.rmSync(koren, { recursive: true, force: true });
  };
  const url = await new Promise((resolve, reject) => {
    const casovac = setTimeout(() => reject(new Error(`program nevypísal URL: ${chyby}`)), 30000);
    readline.createInterface({ input: program.stdout }).on('line', (riadok) => {
      if (/^http:\/\/\S+$/.test(riadok)) {
        clearTimeout(casovac);
        resolve(riadok);
      }
    });
    koniec.then((kod) => reject(new Error(`program skončil (${kod}) bez URL: ${chyby}`)));
  }).catch(async (e) => {
    await zastav();
    throw e;
  });
  return { url, zaklad: new URL(url).origin, exe, zastav };
}

let prehliadac;
const upratat = [];

before(async () => {
  fs.mkdirSync(artifactDir, { recursive: true });
  prehliadac = await chromium.launch({
    executablePath: najdiChromium(),
    headless: true,
    args: ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});

after(async () => {
  await prehliadac?.close();
  for (const f of upratat.reverse()) await f();
});

// A fresh program and page for one test; page errors fail the test.
async function uvitanie(rezim = 'pomaly') {
  const zdroj = await spustiZdroj(rezim);
  upratat.push(zdroj.zastav);
  const program = await spustiProgram(zdroj.url);
  upratat.push(program.zastav);
  const kontext = await prehliadac.newContext({ viewport: { width: 900, height: 760 } });
  upratat.push(() => kontext.close());
  const stranka = await kontext.newPage();
  const chybyStranky = [];
  stranka.on('pageerror', (e) => chybyStranky.push(e.message));
  await stranka.goto(program.zaklad + '/', { waitUntil: 'load' });
  return { stranka, program, chybyStranky };
}

async function cakajNaViewer(stranka, program) {
  await stranka.waitForURL((u) => u.searchParams.get('api') === 'gvp', { timeout: 30000 });
  await stranka.locator('#payloads').waitFor({ timeout: 30000 });
  assert.notEqual(await stranka.title(), 'Vitaj v Grevanor3D');
  assert.ok(fs.existsSync(path.join(program.exe, APLIKACIA)));
}

test('the edition list shows, in the light and the dark scheme', async () => {
  const { stranka, chybyStranky } = await uvitanie();
  assert.equal(await stranka.title(), 'Vitaj v Grevanor3D');
  const volba = stranka.locator('#zoznam input[name="edicia"]');
  await volba.first().waitFor();
  assert.equal(await volba.count(), 1);
  assert.equal(await volba.first().getAttribute('value'), 'viewer');
  assert.ok(await volba.first().isChecked());
  const polozka = await stranka.locator('#zoznam li').innerText();
  assert.match(polozka, /Grevanor3D Viewer/);
  assert.match(polozka, /26\.48\.1 · \d+,\d MB/);
  assert.ok(await stranka.locator('#stiahnut').isEnabled());
  assert.match(await stranka.locator('#verzia').innerText(), /^Grevanor3D\.exe 26\.48\.1 · ponuka z \d{1,2}\. \d{1,2}\. \d{4}$/);
  assert.ok(await stranka.locator('#priebeh').isHidden());

  await stranka.emulateMedia({ colorScheme: 'light' });
  await stranka.screenshot({ path: path.join(artifactDir, 'vitaj.png'), fullPage: true });
  const svetle = await stranka.evaluate(() => getComputedStyle(document.body).backgroundColor);
  await stranka.emulateMedia({ colorScheme: 'dark' });
  await stranka.screenshot({ path: path.join(artifactDir, 'vitaj-tmavy.png'), fullPage: true });
  const tmave = await stranka.evaluate(() => getComputedStyle(document.body).backgroundColor);
  assert.notEqual(svetle, tmave);
  assert.deepEqual(chybyStranky, []);
});

test('a download moves the progress bar and then opens the viewer', async () => {
  const { stranka, program, chybyStranky } = await uvitanie('pomaly');
  await stranka.locator('#zoznam input[name="edicia"]').first().waitFor();
  // Every width the bar takes, recorded in the page so that no step is missed.
  await stranka.evaluate(() => {
    window.sirky = [];
    const pruh = document.getElementById('pruh');
    new MutationObserver(() => window.sirky.push(pruh.style.width)).observe(pruh, { attributes: true });
  });
  await stranka.click('#stiahnut');
  await stranka.locator('#priebeh').waitFor({ state: 'visible' });
  assert.ok(await stranka.locator('#stiahnut').isDisabled());
  // Moving: two different widths between empty and full.
  await stranka.waitForFunction(
    () => new Set(window.sirky.map(parseFloat).filter((s) => s > 0 && s < 100)).size >= 2);
  assert.match(await stranka.locator('#priebeh-text').innerText(), /^Sťahujem… \d+,\d MB z \d+,\d MB$/);
  await cakajNaViewer(stranka, program);
  assert.deepEqual(chybyStranky, []);
});

test('cancel shows that the download was cancelled', async () => {
  const { stranka, program, chybyStranky } = await uvitanie('drz');
  await stranka.locator('#zoznam input[name="edicia"]').first().waitFor();
  await stranka.click('#stiahnut');
  await stranka.locator('#priebeh').waitFor({ state: 'visible' });
  await stranka.waitForFunction(() => parseFloat(document.getElementById('pruh').style.width) > 0);
  await stranka.click('#zrusit');
  await stranka.locator('#chyba', { hasText: 'sťahovanie zrušené' }).waitFor();
  assert.ok(await stranka.locator('#priebeh').isHidden());
  assert.ok(await stranka.locator('#stiahnut').isEnabled());
  assert.deepEqual(fs.readdirSync(program.exe).sort(), ['grevanor3d', MODUL_VYDANI].sort());
  assert.deepEqual(chybyStranky, []);
});

test('an application file the user has is uploaded and loads', async () => {
  const { stranka, program, chybyStranky } = await uvitanie();
  await stranka.locator('#zoznam input[name="edicia"]').first().waitFor();
  // A job container is refused and the picker cleared.
  await stranka.setInputFiles('#subor', path.join(demoDir, 'data', 'Demo_Trnava_1.gvc'));
  await stranka.locator('#chyba', { hasText: 'Demo_Trnava_1.gvc nie je aplikácia Grevanor3D' }).waitFor();
  assert.equal(await stranka.locator('#subor').inputValue(), '');

  await stranka.setInputFiles('#subor', path.join(VYDANIA, APLIKACIA));
  await cakajNaViewer(stranka, program);
  assert.deepEqual(chybyStranky, []);
});
