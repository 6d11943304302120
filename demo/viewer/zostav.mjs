// Lays out the demo viewer application for packing. Every script, style sheet and
// WebAssembly module is written under a content-hashed name, NAME-XXXXXXXX.EXT with the
// first eight characters of the URL-safe base64 of its SHA-256, which the program serves
// with a year of immutable caching; index.html is rewritten to name them, so a new build
// never meets a stale asset in the browser's cache. The stage folder is emptied first:
// an asset of an earlier build must not be packed along.
//
//   node zostav.mjs STAGE CISLO
//
// The npm packages come from node_modules (scripts/install-npm puts them there).

import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const zdroj = path.dirname(fileURLToPath(import.meta.url));
const [ciel, cislo] = process.argv.slice(2);
if (!ciel || !cislo) {
  console.error('použitie: node zostav.mjs STAGE CISLO');
  process.exit(2);
}

// Name in the page → file it is made from. An asset may refer to those listed before it
// (app.js imports kontajner.js): its references are rewritten before it is hashed.
const assety = [
  ['styl.css', 'styl.css'],
  ['kontajner.js', 'kontajner.js'],
  ['dom.js', 'dom.js'],
  ['pluginy.js', 'pluginy.js'],
  ['app.js', 'app.js'],
  ['tlac.js', 'tlac.js'],
  ['fzstd.js', 'node_modules/fzstd/umd/index.js'],
  ['sql-wasm.js', 'node_modules/sql.js/dist/sql-wasm.js'],
  ['sql-wasm.wasm', 'node_modules/sql.js/dist/sql-wasm.wasm'],
];
const nasePrepisovane = new Set(['pluginy.js', 'app.js']);
// Copied under their own names (served with revalidation).
const ostatne = ['ikona.svg'];
const licencie = [
  ['sql.js', 'node_modules/sql.js/LICENSE'],
  ['fzstd', 'node_modules/fzstd/LICENSE'],
];

function citaj(relativna) {
  const cesta = path.join(zdroj, relativna);
  if (!fs.existsSync(cesta)) {
    const npm = relativna.startsWith('node_modules/') ? ' (spusti scripts/install-npm)' : '';
    throw new Error(`chýba ${cesta}${npm}`);
  }
  return fs.readFileSync(cesta);
}

function hashovaneMeno(meno, data) {
  const hash = crypto.createHash('sha256').update(data).digest('base64url').slice(0, 8);
  const bodka = meno.lastIndexOf('.');
  return `${meno.slice(0, bodka)}-${hash}${meno.slice(bodka)}`;
}

try {
  fs.rmSync(ciel, { recursive: true, force: true });
  fs.mkdirSync(ciel, { recursive: true });

  // Only whole quoted names: "app.js" must not also rewrite the tail of "sql-wasm.js".
  const nove = new Map();
  const pouzite = new Set();
  const prepis = (text) => {
    for (const [stare, hashovane] of nove) {
      for (const [odkaz, novy] of [[`"${stare}"`, `"${hashovane}"`], [`'./${stare}'`, `'./${hashovane}'`]]) {
        if (text.includes(odkaz)) pouzite.add(stare);
        text = text.replaceAll(odkaz, novy);
      }
    }
    return text;
  };

  for (const [meno, subor] of assety) {
    let data = citaj(subor);
    if (nasePrepisovane.has(meno)) data = Buffer.from(prepis(data.toString('utf8')), 'utf8');
    const hashovane = hashovaneMeno(meno, data);
    fs.writeFileSync(path.join(ciel, hashovane), data);
    nove.set(meno, hashovane);
  }
  fs.writeFileSync(path.join(ciel, 'index.html'), prepis(citaj('index.html').toString('utf8')));
  for (const meno of ostatne) fs.writeFileSync(path.join(ciel, meno), citaj(meno));
  for (const [meno] of assety) {
    if (!pouzite.has(meno)) throw new Error(`na ${meno} neodkazuje index.html ani iný asset`);
  }

  fs.writeFileSync(path.join(ciel, '_build.json'), `${JSON.stringify({ cislo, variant: '' })}\n`);
  fs.writeFileSync(path.join(ciel, 'zostava.json'), `${JSON.stringify({ id: 'viewer', nazov: 'Grevanor3D Viewer' })}\n`);
  const texty = licencie.map(([balik, subor]) => `== ${balik}\n\n${citaj(subor).toString('utf8').trim()}\n`);
  fs.writeFileSync(path.join(ciel, 'licencie.txt'), texty.join('\n'));
} catch (e) {
  console.error(`demo viewer: ${e.message}`);
  process.exit(1);
}
