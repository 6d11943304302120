// Lays out the two parts of the demo job for packing: STAGE/cast1 and STAGE/cast2 get
// the committed files of this folder plus what is derived from them, the overview map
// (cast1/mapa/prehlad.png) and the points in binary form (cast2/merania/body.bin), both
// drawn from cast2/merania/zapisnik.csv. The output depends only on the inputs, so two
// builds pack the same bytes.
//
//   node zostav.mjs STAGE

import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const zdroj = path.dirname(fileURLToPath(import.meta.url));
const [ciel] = process.argv.slice(2);
if (!ciel) {
  console.error('použitie: node zostav.mjs STAGE');
  process.exit(2);
}

function citajBody(csv) {
  const riadky = csv.trim().split('\n').slice(1);
  return riadky.map((r) => {
    const [cislo, y, x, z, kod] = r.split(';');
    return { cislo: Number(cislo), y: Number(y), x: Number(x), z: Number(z), kod };
  });
}

// "GVBODY01", the point count (uint32), then per point: number (uint32) and y, x, z
// (float64), all little-endian.
function bodyBin(body) {
  const b = Buffer.alloc(12 + body.length * 28);
  b.write('GVBODY01', 0, 'ascii');
  b.writeUInt32LE(body.length, 8);
  body.forEach((p, i) => {
    const o = 12 + i * 28;
    b.writeUInt32LE(p.cislo, o);
    b.writeDoubleLE(p.y, o + 4);
    b.writeDoubleLE(p.x, o + 12);
    b.writeDoubleLE(p.z, o + 20);
  });
  return b;
}

const crcTabulka = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(buf) {
  let c = 0xffffffff;
  for (const bajt of buf) c = crcTabulka[(c ^ bajt) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function pngBlok(typ, data) {
  const dlzka = Buffer.alloc(4);
  dlzka.writeUInt32BE(data.length);
  const telo = Buffer.concat([Buffer.from(typ, 'ascii'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(telo));
  return Buffer.concat([dlzka, telo, crc]);
}

function png(sirka, vyska, rgb) {
  const hlavicka = Buffer.alloc(13);
  hlavicka.writeUInt32BE(sirka, 0);
  hlavicka.writeUInt32BE(vyska, 4);
  hlavicka[8] = 8; // bits per channel
  hlavicka[9] = 2; // RGB
  const surove = Buffer.alloc((sirka * 3 + 1) * vyska);
  for (let r = 0; r < vyska; r++) {
    rgb.copy(surove, r * (sirka * 3 + 1) + 1, r * sirka * 3, (r + 1) * sirka * 3);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    pngBlok('IHDR', hlavicka),
    pngBlok('IDAT', zlib.deflateSync(surove, { level: 9 })),
    pngBlok('IEND', Buffer.alloc(0)),
  ]);
}

// A small site plan: grid, the pavement along the kerb line, and every measured point as
// a dot coloured by its code. S-JTSK grows to the west (y) and south (x), so the picture
// is mirrored in both axes to put north up.
function mapka(body) {
  const sirka = 240;
  const vyska = 160;
  const rgb = Buffer.alloc(sirka * vyska * 3);
  const bod = (px, py, [r, g, b]) => {
    if (px < 0 || py < 0 || px >= sirka || py >= vyska) return;
    const i = (py * sirka + px) * 3;
    rgb[i] = r;
    rgb[i + 1] = g;
    rgb[i + 2] = b;
  };
  for (let py = 0; py < vyska; py++) {
    for (let px = 0; px < sirka; px++) {
      const mriezka = px % 20 === 0 || py % 20 === 0;
      bod(px, py, mriezka ? [222, 228, 220] : [240, 244, 236]);
    }
  }
  const ys = body.map((p) => p.y);
  const xs = body.map((p) => p.x);
  const [minY, maxY, minX, maxX] = [Math.min(...ys), Math.max(...ys), Math.min(...xs), Math.max(...xs)];
  const mierka = Math.min((sirka - 40) / (maxY - minY), (vyska - 40) / (maxX - minX));
  const naPixel = (p) => [
    Math.round(sirka - 20 - (p.y - minY) * mierka),
    Math.round(20 + (p.x - minX) * mierka),
  ];
  const obrubnik = body.filter((p) => p.kod === 'OBR').map(naPixel);
  for (let i = 0; i + 1 < obrubnik.length; i++) {
    const [ax, ay] = obrubnik[i];
    const [bx, by] = obrubnik[i + 1];
    const kroky = Math.max(Math.abs(bx - ax), Math.abs(by - ay));
    for (let k = 0; k <= kroky; k++) {
      const x = Math.round(ax + ((bx - ax) * k) / kroky);
      const y = Math.round(ay + ((by - ay) * k) / kroky);
      for (let d = -9; d <= 0; d++) bod(x, y + d, [205, 198, 186]);
      bod(x, y + 1, [96, 96, 104]);
      bod(x, y + 2, [96, 96, 104]);
    }
  }
  const farby = { OBR: [96, 96, 104], CHD: [170, 120, 60], VO: [230, 170, 20], SAC: [40, 90, 200], STR: [40, 150, 60] };
  for (const p of body) {
    const [cx, cy] = naPixel(p);
    for (let dy = -3; dy <= 3; dy++) {
      for (let dx = -3; dx <= 3; dx++) {
        const r2 = dx * dx + dy * dy;
        if (r2 <= 9) bod(cx + dx, cy + dy, r2 >= 7 ? [255, 255, 255] : farby[p.kod] ?? [200, 40, 40]);
      }
    }
  }
  return png(sirka, vyska, rgb);
}

fs.rmSync(ciel, { recursive: true, force: true });
for (const cast of ['cast1', 'cast2']) {
  fs.cpSync(path.join(zdroj, cast), path.join(ciel, cast), { recursive: true });
}
const body = citajBody(fs.readFileSync(path.join(zdroj, 'cast2/merania/zapisnik.csv'), 'utf8'));
fs.mkdirSync(path.join(ciel, 'cast1/mapa'), { recursive: true });
fs.writeFileSync(path.join(ciel, 'cast1/mapa/prehlad.png'), mapka(body));
fs.writeFileSync(path.join(ciel, 'cast2/merania/body.bin'), bodyBin(body));
