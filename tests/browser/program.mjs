// The real grevanor3d of the demo layout, started headless for a test as a fresh user
// would start it (its own HOME and LOCALAPPDATA in a temporary folder), and the places
// the tests read from and write to.
//
//   GREVANOR3D_DEMO_DIR       the built demo: grevanor3d, the viewer application, data/
//   GREVANOR3D_ARTIFACT_DIR   where screenshots are kept (default: ../artifacts beside it)
//   GREVANOR3D_CHROMIUM       the browser; else chromium, chromium-browser or google-chrome on PATH

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

export const demoDir = path.resolve(process.env.GREVANOR3D_DEMO_DIR ?? 'build/demo');
export const artifactDir = path.resolve(process.env.GREVANOR3D_ARTIFACT_DIR ?? path.join(demoDir, '..', 'artifacts'));

export function najdiChromium() {
  if (process.env.GREVANOR3D_CHROMIUM) return process.env.GREVANOR3D_CHROMIUM;
  for (const meno of ['chromium', 'chromium-browser', 'google-chrome']) {
    for (const dir of (process.env.PATH ?? '').split(path.delimiter)) {
      const cesta = path.join(dir, meno);
      try {
        fs.accessSync(cesta, fs.constants.X_OK);
        return cesta;
      } catch {
        // not here
      }
    }
  }
  throw new Error('chromium sa nenašiel na PATH (Debian: balík chromium); alebo nastav GREVANOR3D_CHROMIUM');
}

export function docasnyAdresar(predpona) {
  return fs.mkdtempSync(path.join(os.tmpdir(), predpona));
}

// Serves the data folder; resolves once the program has printed its URL. zastav() ends
// it by its process id and removes its temporary folder.
export async function spustiProgram({ data = path.join(demoDir, 'data') } = {}) {
  const bin = path.join(demoDir, 'grevanor3d');
  const koren = docasnyAdresar('gv-prehliadac-');
  const env = { ...process.env, HOME: path.join(koren, 'home'), LOCALAPPDATA: path.join(koren, 'lad'), TMPDIR: koren };
  for (const k of ['XDG_DATA_HOME', 'XDG_CACHE_HOME', 'XDG_CONFIG_HOME', 'APPDATA', 'DISPLAY', 'WAYLAND_DISPLAY']) delete env[k];
  fs.mkdirSync(env.HOME);
  fs.mkdirSync(env.LOCALAPPDATA);

  const program = spawn(bin, ['-server', '-port', '0', '-data', data], { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let chyby = '';
  program.stderr.setEncoding('utf8');
  program.stderr.on('data', (d) => {
    chyby += d;
  });
  const koniec = new Promise((resolve) => program.once('exit', (kod, signal) => resolve({ kod, signal })));

  const zastav = async () => {
    if (program.exitCode === null && program.signalCode === null) {
      process.kill(program.pid, 'SIGTERM');
      const casovac = setTimeout(() => process.kill(program.pid, 'SIGKILL'), 5000);
      await koniec;
      clearTimeout(casovac);
    }
    fs.rmSync(koren, { recursive: true, force: true });
  };

  const url = await new Promise((resolve, reject) => {
    const riadky = readline.createInterface({ input: program.stdout });
    const casovac = setTimeout(() => reject(new Error(`program nevypísal URL do 30 s: ${chyby}`)), 30000);
    riadky.on('line', (riadok) => {
      if (/^http:\/\/\S+$/.test(riadok)) {
        clearTimeout(casovac);
        resolve(riadok);
      }
    });
    program.once('error', (e) => {
      clearTimeout(casovac);
      reject(e);
    });
    koniec.then(({ kod, signal }) => {
      clearTimeout(casovac);
      reject(new Error(`program skončil (${kod ?? signal}) bez URL: ${chyby}`));
    });
  }).catch(async (e) => {
    await zastav();
    throw e;
  });
  return { url, zaklad: new URL(url).origin, zastav, chyby: () => chyby };
}
