// Reading a job's GVC containers over HTTP the way the viewer page does it: by range
// requests only, header and footer first, then the SQLite catalogue image, then one
// payload when it is asked for; and joining the parts of a job into one list of paths.
// Nothing here touches the page: fetch, sql.js and fzstd are handed in, so the same
// code runs under node in the tests.

const MAGIC = 'GVC_V300';
const KONIEC_MAGIC = 'GVC_END\0';
const HLAVICKA = 128;
const PATA = 16;

export class ChybaKontajnera extends Error {}

const utf8 = new TextEncoder();

// Byte order of the UTF-8 forms, the order in which the program sorts parts and paths
// (plain string comparison orders by UTF-16 units, which differs above U+FFFF).
export function porovnajBajty(a, b) {
  const x = utf8.encode(a);
  const y = utf8.encode(b);
  const n = Math.min(x.length, y.length);
  for (let i = 0; i < n; i++) {
    if (x[i] !== y[i]) return x[i] - y[i];
  }
  return x.length - y.length;
}

function ascii(u8, od, dlzka) {
  return String.fromCharCode(...u8.subarray(od, od + dlzka));
}

function rozsahOdpovede(odpoved) {
  const m = /^bytes (\d+)-(\d+)\/(\d+|\*)$/.exec(odpoved.headers.get('Content-Range') ?? '');
  if (!m) throw new ChybaKontajnera('server poslal čiastočnú odpoveď bez platného Content-Range');
  return { od: Number(m[1]), po: Number(m[2]), velkost: m[3] === '*' ? null : Number(m[3]) };
}

async function poziadaj(fetchFn, url, rozsah) {
  const odpoved = await fetchFn(url, { headers: { Range: rozsah } });
  if (odpoved.status !== 200 && odpoved.status !== 206) {
    throw new ChybaKontajnera(`HTTP ${odpoved.status} pre ${rozsah}`);
  }
  return { odpoved, data: new Uint8Array(await odpoved.arrayBuffer()) };
}

// Bytes od..po (inclusive) of the file at url, fewer when the file ends before po. A
// server that ignores Range and sends the whole file is tolerated; a reply for another
// range is not.
async function stiahni(fetchFn, url, od, po) {
  const { odpoved, data } = await poziadaj(fetchFn, url, `bytes=${od}-${po}`);
  if (odpoved.status === 200) return data.subarray(od, po + 1);
  const r = rozsahOdpovede(odpoved);
  if (r.od !== od || r.po > po || data.length !== r.po - r.od + 1) {
    throw new ChybaKontajnera(`server vrátil iný rozsah (${r.od}-${r.po}) než ${od}-${po}`);
  }
  return data;
}

export async function citajRozsah(fetchFn, url, od, po) {
  if (po < od) return new Uint8Array(0);
  const data = await stiahni(fetchFn, url, od, po);
  if (data.length !== po - od + 1) throw new ChybaKontajnera(`rozsah ${od}-${po} presahuje koniec súboru`);
  return data;
}

// The last n bytes and the file's size.
export async function citajKoniec(fetchFn, url, n) {
  const { odpoved, data } = await poziadaj(fetchFn, url, `bytes=-${n}`);
  if (odpoved.status === 200) return { data: data.subarray(Math.max(0, data.length - n)), velkost: data.length };
  const r = rozsahOdpovede(odpoved);
  if (r.velkost === null || r.po !== r.velkost - 1 || data.length !== r.po - r.od + 1) {
    throw new ChybaKontajnera('server vrátil iný rozsah než koniec súboru');
  }
  return { data, velkost: r.velkost };
}

export function citajHlavicku(u8) {
  if (u8.length < HLAVICKA || ascii(u8, 0, 8) !== MAGIC) {
    throw new ChybaKontajnera('neplatná magická hlavička (nie je to .gvc)');
  }
  if (u8[8] !== 3) throw new ChybaKontajnera(`nepodporovaná verzia formátu: major=${u8[8]} (podporované 3)`);
  return { major: u8[8], minor: u8[9], projektUUID: ascii(u8, 10, 36), autorUUID: ascii(u8, 46, 36) };
}

// The catalogue's offset from the footer of a file of this size.
export function citajPatu(pata, velkost) {
  if (velkost < HLAVICKA + PATA) {
    throw new ChybaKontajnera(`chýba footer magic — súbor je neúplný alebo orezaný: súbor príliš krátky (${velkost} B)`);
  }
  if (ascii(pata, 8, 8) !== KONIEC_MAGIC) {
    throw new ChybaKontajnera('chýba footer magic — súbor je neúplný alebo orezaný');
  }
  const s = new DataView(pata.buffer, pata.byteOffset, PATA).getBigInt64(0, true);
  if (s < BigInt(HLAVICKA) || s > BigInt(velkost - PATA)) {
    throw new ChybaKontajnera(`chýba footer magic — súbor je neúplný alebo orezaný: sqlite offset ${s} mimo rozsah súboru`);
  }
  return Number(s);
}

// The checksum column holds the hash's 64 bits as a signed integer, more than a JS
// number keeps exactly, so SQLite writes it out as hexadecimal itself.
const DOTAZ_PAYLOADY = `SELECT id, cesta, ofset, dlzka, dlzka_raw, mime_typ, compression,
  printf('%016x', checksum_xxh) AS checksum, lod_uroven FROM payloady ORDER BY id`;

function dotaz(db, sql, co) {
  let prikaz;
  try {
    prikaz = db.prepare(sql);
  } catch (e) {
    throw new ChybaKontajnera(`select ${co}: ${e.message}`);
  }
  try {
    const riadky = [];
    while (prikaz.step()) riadky.push(prikaz.getAsObject());
    return riadky;
  } finally {
    prikaz.free();
  }
}

function skontrolujRiadok(r) {
  const cele = (v) => Number.isSafeInteger(v) && v >= 0;
  if (typeof r.cesta !== 'string' || !cele(r.ofset) || !cele(r.dlzka) || typeof r.compression !== 'string') {
    throw new ChybaKontajnera(`poškodený katalóg: riadok id ${r.id}`);
  }
  return {
    id: r.id,
    cesta: r.cesta,
    ofset: r.ofset,
    dlzka: r.dlzka,
    dlzkaRaw: r.dlzka_raw ?? null,
    mimeTyp: r.mime_typ ?? '',
    compression: r.compression,
    checksum: r.checksum,
    lodUroven: r.lod_uroven ?? 0,
  };
}

// One part of the job: header, size, catalogue rows in id order and the meta map.
export async function nacitajCast(fetchFn, url, meno, SQL) {
  const [hlavicka, koniec] = await Promise.all([
    stiahni(fetchFn, url, 0, HLAVICKA - 1),
    citajKoniec(fetchFn, url, PATA),
  ]);
  const h = citajHlavicku(hlavicka);
  const s = citajPatu(koniec.data, koniec.velkost);
  const obraz = await citajRozsah(fetchFn, url, s, koniec.velkost - PATA - 1);
  const db = new SQL.Database(obraz);
  try {
    const riadky = dotaz(db, DOTAZ_PAYLOADY, 'payloady').map(skontrolujRiadok);
    const meta = {};
    for (const { kluc, hodnota } of dotaz(db, 'SELECT kluc, hodnota FROM meta', 'meta')) meta[kluc] = hodnota;
    return { meno, url, hlavicka: h, velkost: koniec.velkost, riadky, meta };
  } finally {
    db.close();
  }
}

// The parts as one job: parts in byte order of their names, a later part's row replacing
// an earlier one of the same path; paths in byte order. Each entry keeps the parts it
// replaced, so the page can show why a path comes from where it does.
export function zlucCasti(casti) {
  const poradie = [...casti].sort((a, b) => porovnajBajty(a.meno, b.meno));
  const podlaCesty = new Map();
  const meta = {};
  for (const cast of poradie) {
    Object.assign(meta, cast.meta);
    for (const riadok of cast.riadky) {
      const predosly = podlaCesty.get(riadok.cesta);
      const prekryte = predosly ? [...predosly.prekryte, predosly.cast.meno] : [];
      podlaCesty.set(riadok.cesta, { cesta: riadok.cesta, riadok, cast, prekryte: [...new Set(prekryte)] });
    }
  }
  const polozky = [...podlaCesty.values()].sort((a, b) => porovnajBajty(a.cesta, b.cesta));
  return { casti: poradie, polozky, meta };
}

// The payload's bytes as its writer stored them before compression.
export async function obsahPolozky(fetchFn, cast, riadok, fzstd) {
  const ulozene = await citajRozsah(fetchFn, cast.url, riadok.ofset, riadok.ofset + riadok.dlzka - 1).catch((e) => {
    throw new ChybaKontajnera(`čítanie payloadu "${riadok.cesta}": ${e.message}`);
  });
  let data;
  if (riadok.compression === 'none') {
    return ulozene;
  } else if (riadok.compression === 'zstd') {
    try {
      data = fzstd.decompress(ulozene);
    } catch (e) {
      throw new ChybaKontajnera(`nepodporovaná kompresia: zstd "${riadok.cesta}": ${e.message}`);
    }
  } else {
    throw new ChybaKontajnera(`nepodporovaná kompresia: ${riadok.compression} (${riadok.cesta})`);
  }
  if (riadok.dlzkaRaw !== null && data.length !== riadok.dlzkaRaw) {
    throw new ChybaKontajnera(
      `poškodený payload (checksum nesedí): dĺžka po dekompresii ${data.length} != ${riadok.dlzkaRaw} (${riadok.cesta})`,
    );
  }
  return data;
}

const OBRAZKY = new Set(['image/png', 'image/jpeg', 'image/webp', 'image/gif', 'image/svg+xml']);
const TEXTOVE_PRIPONY = new Set(['txt', 'csv', 'json', 'geojson', 'xml', 'md', 'html', 'htm', 'js', 'css', 'prj']);

// How the page shows a payload: "text", "obrazok" or "iny" (size and checksum only).
export function druhObsahu(riadok) {
  const typ = riadok.mimeTyp.split(';')[0].trim().toLowerCase();
  if (OBRAZKY.has(typ)) return 'obrazok';
  if (typ.startsWith('text/') || /^application\/([\w.-]+\+)?(json|xml)$/.test(typ)) return 'text';
  const pripona = /\.([^./]+)$/.exec(riadok.cesta)?.[1].toLowerCase();
  if ((typ === '' || typ === 'application/octet-stream') && TEXTOVE_PRIPONY.has(pripona)) return 'text';
  return 'iny';
}
