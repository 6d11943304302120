// The viewer page's container reading, run under node against the real program: the
// same functions the page calls, with node's fetch and the same sql.js and fzstd builds.
// It covers what the page in the browser cannot be made to meet with the demo job: parts
// handed over in another order, a server that ignores Range, and broken containers.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';

import { demoDir, docasnyAdresar, spustiProgram } from './program.mjs';

const viewer = new URL('../../demo/viewer/', import.meta.url);
const require = createRequire(viewer);
const initSqlJs = require('sql.js/dist/sql-wasm.js');
const fzstd = require('fzstd');
const app = await import(new URL('kontajner.js', viewer));

const PARTS = ['Demo_Trnava_1.gvc', 'Demo_Trnava_2.gvc'];

let SQL;
let program;
let pokazene;
let programPokazene;

before(async () => {
  SQL = await initSqlJs();
  program = await spustiProgram();

  // Broken copies of the first part, each in its own way.
  pokazene = docasnyAdresar('gv-pokazene-');
  const dobra = fs.readFileSync(path.join(demoDir, 'data', PARTS[0]));
  const zmen = (meno, uprav) => fs.writeFileSync(path.join(pokazene, meno), uprav(Buffer.from(dobra)));
  zmen('orezany.gvc', (b) => b.subarray(0, b.length - 8));
  zmen('magia.gvc', (b) => {
    b.write('GVC_V299', 0, 'ascii');
    return b;
  });
  zmen('kratky.gvc', (b) => b.subarray(0, 100));
  zmen('offset.gvc', (b) => {
    b.writeBigInt64LE(127n, b.length - 16);
    return b;
  });
  zmen('major.gvc', (b) => {
    b[8] = 4;
    return b;
  });
  programPokazene = await spustiProgram({ data: pokazene });
});

after(async () => {
  await program?.zastav();
  await programPokazene?.zastav();
  if (pokazene) fs.rmSync(pokazene, { recursive: true, force: true });
});

// node's fetch with the Range header dropped: the whole file comes back with 200.
const bezRozsahov = (url, moznosti) => fetch(url, { ...moznosti, headers: {} });

const text = (u8) => new TextDecoder().decode(u8);

test('the job read as the page reads it, whatever order and server', async (t) => {
  const pripady = [
    { nazov: 'ranges, parts in order', fetchFn: fetch, mena: PARTS },
    { nazov: 'ranges, parts reversed', fetchFn: fetch, mena: [...PARTS].reverse() },
    { nazov: 'server ignores Range', fetchFn: bezRozsahov, mena: [...PARTS].reverse() },
  ];
  for (const p of pripady) {
    await t.test(p.nazov, async () => {
      const casti = await Promise.all(
        p.mena.map((m) => app.nacitajCast(p.fetchFn, `${program.zaklad}/${encodeURIComponent(m)}`, m, SQL)),
      );
      const job = app.zlucCasti(casti);
      assert.deepEqual(job.casti.map((c) => c.meno), PARTS);
      assert.equal(job.meta.origin_x, '-546300.00');
      const podlaCesty = new Map(job.polozky.map((x) => [x.cesta, x]));
      const obsah = async (cesta) => {
        const x = podlaCesty.get(cesta);
        return app.obsahPolozky(p.fetchFn, x.cast, x.riadok, fzstd);
      };

      const stav = podlaCesty.get('stav.txt');
      assert.equal(stav.cast.meno, PARTS[1]);
      assert.deepEqual(stav.prekryte, [PARTS[0]]);
      assert.match(text(await obsah('stav.txt')), /druhá časť/);
      assert.match(text(await obsah('popis.txt')), /^Ukážková zákazka: Trnava/);
      const png = await obsah('mapa/prehlad.png');
      assert.deepEqual([...png.subarray(0, 4)], [0x89, 0x50, 0x4e, 0x47]);
      const body = await obsah('merania/body.bin');
      assert.equal(text(body.subarray(0, 8)), 'GVBODY01');
      assert.equal(body.length, 292);
    });
  }
});

test('the shown checksum is the XXH64 of the stored bytes, top bit set or not', async () => {
  const casti = await Promise.all(PARTS.map((m) => app.nacitajCast(fetch, `${program.zaklad}/${m}`, m, SQL)));
  const riadky = casti.flatMap((c) => c.riadky.map((r) => ({ c, r })));
  assert.ok(riadky.some(({ r }) => Number.parseInt(r.checksum[0], 16) >= 8), 'no hash with the top bit set');
  for (const { c, r } of riadky) {
    const ulozene = await app.citajRozsah(fetch, c.url, r.ofset, r.ofset + r.dlzka - 1);
    const xxh = spawnSync('xxhsum', ['-H1'], { input: ulozene, encoding: 'utf8' });
    assert.equal(xxh.status, 0, xxh.stderr);
    assert.equal(r.checksum, xxh.stdout.split(/\s/)[0], r.cesta);
  }
});

test('a broken part is refused with the reader\'s message', async () => {
  const pripady = [
    ['orezany.gvc', /^chýba footer magic — súbor je neúplný alebo orezaný$/],
    ['magia.gvc', /^neplatná magická hlavička \(nie je to \.gvc\)$/],
    ['kratky.gvc', /^neplatná magická hlavička/],
    ['offset.gvc', /sqlite offset 127 mimo rozsah súboru$/],
    ['major.gvc', /^nepodporovaná verzia formátu: major=4/],
  ];
  for (const [meno, sprava] of pripady) {
    await assert.rejects(app.nacitajCast(fetch, `${programPokazene.zaklad}/${meno}`, meno, SQL), { message: sprava }, meno);
  }
});
