#!/usr/bin/env python3
"""Serving speed of grevanor3d against nginx on the same files, side by side in one run.

  viewer files from memory (4 KiB and 1 MiB): wrk -t4 -c64, requests/s and p99 latency;
  container ranges from disk: 64 connections asking for random 1 MiB ranges of a large
  container, and the whole file, in MB/s.

  while 200 slow clients trickle request headers a byte at a time: p99 of a normal client.

Needs wrk and nginx (scripts/install-deps --bench) and a release build (scripts/build).
Usage: bench/http_vs_nginx.py [--seconds N] [--container-gib G] [--before EXE] [--repeats R]
                              [--server-cpus LIST --wrk-cpus LIST]
--before runs a second grevanor3d (an earlier build) on the same files in the same run;
--repeats measures every figure R times (default 3), the servers taking turns in a new order each
round, and shows the median; --server-cpus pins every server to the same cores (taskset) and --wrk-cpus pins wrk apart.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

KOREN = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
BUILD = os.environ.get("GREVANOR3D_BUILD", os.path.join(KOREN, "build"))


def volny_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    p = s.getsockname()[1]
    s.close()
    return p


def cakaj_port(port, limit=20):
    koniec = time.time() + limit
    while time.time() < koniec:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise SystemExit("server na porte %d neodpovedá" % port)


WRK_CPUS = None
SERVER_CPUS = None


def pinuj(args, cpus):
    return ["taskset", "-c", cpus] + args if cpus else args


def wrk(url, sekundy, vlakna=4, spojenia=64, skript=None):
    args = pinuj(["wrk"], WRK_CPUS) + ["-t%d" % vlakna, "-c%d" % spojenia, "-d%ds" % sekundy, "--latency"]
    if skript:
        args += ["-s", skript]
    out = subprocess.run(args + [url], capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    mb = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
    jednotka = {"B": 1 / 2**20, "KB": 1 / 1024, "MB": 1, "GB": 1024}[mb.group(2)]
    p99 = re.search(r"99%\s+([\d.]+)(\w+)", out)
    ms = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)]
    return rps, float(mb.group(1)) * jednotka, ms


class Kvapkaci:
    """Clients that send a request header a byte every 50 ms and open again when dropped."""

    def __init__(self, port, pocet=200):
        self.port, self.pocet, self.stop = port, pocet, False
        self.vlakno = threading.Thread(target=self.bez, daemon=True)

    def bez(self):
        hlavicka = b"GET / HTTP/1.1\r\nHost: x\r\nX-Pomaly: " + b"a" * 100000
        klienti = []
        while not self.stop:
            while len(klienti) < self.pocet:
                try:
                    klienti.append([socket.create_connection(("127.0.0.1", self.port)), 0])
                except OSError:
                    break
            for k in list(klienti):
                try:
                    k[0].send(hlavicka[k[1]:k[1] + 1])
                    k[1] += 1
                except OSError:
                    k[0].close()
                    klienti.remove(k)
            time.sleep(0.05)
        for k in klienti:
            k[0].close()

    def __enter__(self):
        self.vlakno.start()
        time.sleep(1)
        return self

    def __exit__(self, *a):
        self.stop = True
        self.vlakno.join()


def main():
    global WRK_CPUS, SERVER_CPUS
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--container-gib", type=float, default=2)
    ap.add_argument("--before", help="an earlier grevanor3d to measure alongside")
    ap.add_argument("--repeats", type=int, default=3, help="rounds per figure; the median is shown")
    ap.add_argument("--server-cpus")
    ap.add_argument("--wrk-cpus")
    a = ap.parse_args()
    WRK_CPUS, SERVER_CPUS = a.wrk_cpus, a.server_cpus
    for nastroj in ("wrk", "nginx"):
        if not shutil.which(nastroj) and not os.path.exists("/usr/sbin/" + nastroj):
            raise SystemExit("chýba %s: scripts/install-deps --bench" % nastroj)
    tmp = tempfile.mkdtemp(prefix="gv-bench-")
    procesy = []
    try:
        # The same files for both servers: in an application container for grevanor3d,
        # as plain files for nginx.
        app = os.path.join(tmp, "app")
        exe = os.path.join(tmp, "exe")
        data = os.path.join(tmp, "data")
        www = os.path.join(tmp, "www")
        for d in (app, exe, data, www):
            os.makedirs(d)
        subory = {"index.html": b"<h1>bench</h1>", "s4k.bin": os.urandom(4096), "s1m.bin": os.urandom(1 << 20)}
        for meno, obsah in subory.items():
            for d in (app, www):
                with open(os.path.join(d, meno), "wb") as f:
                    f.write(obsah)
        subprocess.run([os.path.join(BUILD, "gvc"), "pack", "-o", os.path.join(exe, "Grevanor3D_Bench_26.48.1.gvc"),
                        "-raw", "*", app], check=True)
        shutil.copy(os.path.join(BUILD, "grevanor3d"), exe)
        if a.before:
            exe_pred = os.path.join(tmp, "exe-pred")
            os.makedirs(exe_pred)
            shutil.copy(os.path.join(exe, "Grevanor3D_Bench_26.48.1.gvc"), exe_pred)
            shutil.copy(a.before, os.path.join(exe_pred, "grevanor3d"))
        velky = os.path.join(data, "Velky.gvc")
        with open(velky, "wb") as f:
            blok = os.urandom(1 << 20)
            for _ in range(int(a.container_gib * 1024)):
                f.write(blok)
        os.link(velky, os.path.join(www, "Velky.gvc"))

        gport, nport, pport = volny_port(), volny_port(), volny_port()
        env = dict(os.environ, LOCALAPPDATA=tmp, HOME=tmp)
        servery = [("grevanor3d", gport, exe)]
        if a.before:
            servery.insert(0, ("pred", pport, exe_pred))
        for meno, port, adresar in servery:
            lad = os.path.join(tmp, "lad-" + meno)
            os.makedirs(lad)
            procesy.append(subprocess.Popen(
                pinuj([os.path.join(adresar, "grevanor3d"), "-server", "-port", str(port), "-data", data], SERVER_CPUS),
                env=dict(env, LOCALAPPDATA=lad), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        servery.append(("nginx", nport, None))
        conf = os.path.join(tmp, "nginx.conf")
        with open(conf, "w") as f:
            f.write("""worker_processes auto; daemon off; pid %(t)s/nginx.pid; error_log %(t)s/error.log;
events { worker_connections 4096; }
http { access_log off; sendfile on; tcp_nopush on; keepalive_requests 1000000;
  open_file_cache max=1000 inactive=60s; open_file_cache_valid 60s;
  client_body_temp_path %(t)s; proxy_temp_path %(t)s; fastcgi_temp_path %(t)s; uwsgi_temp_path %(t)s;
  scgi_temp_path %(t)s;
  server { listen 127.0.0.1:%(p)d; root %(w)s; } }
""" % {"t": tmp, "p": nport, "w": www})
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        procesy.append(subprocess.Popen(pinuj([nginx, "-c", conf, "-p", tmp], SERVER_CPUS), stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        for _, port, _ in servery:
            cakaj_port(port)

        rozsahy = os.path.join(tmp, "rozsahy.lua")
        with open(rozsahy, "w") as f:
            f.write("""math.randomseed(os.time())
local bloky = %d
request = function()
  local a = math.random(0, bloky - 1) * 1048576
  return wrk.format("GET", nil, { ["Range"] = "bytes=" .. a .. "-" .. (a + 1048575) })
end
""" % int(a.container_gib * 1024))

        mena = [m for m, _, _ in servery]
        print("%-28s" % "" + "".join("%14s" % m for m in mena) + "   pomer k nginx")

        def riadok(nazov, hodnoty, jednotka, vyssie_lepsie=True):
            n = hodnoty[-1]
            pomery = ["%.2f" % ((h / n) if vyssie_lepsie else (n / h)) if h and n else "-" for h in hodnoty[:-1]]
            print("%-28s" % nazov + "".join("%12.2f%-2s" % (h, jednotka) for h in hodnoty) + "   " + " ".join(pomery))
            sys.stdout.flush()

        def kola(meraj):
            """Each server measured a.repeats times, the servers' order turned every round, so that
            a passing load of the machine falls on all of them alike; the median of each."""
            vysledky = [[] for _ in servery]
            for kolo in range(a.repeats):
                for i in [(kolo + j) % len(servery) for j in range(len(servery))]:
                    vysledky[i].append(meraj(servery[i][1]))
            return [tuple(statistics.median(x[k] for x in v) for k in range(len(v[0]))) for v in vysledky]

        for meno in ("s4k.bin", "s1m.bin"):
            v = kola(lambda port: wrk("http://127.0.0.1:%d/%s" % (port, meno), a.seconds))
            riadok(meno + " req/s", [x[0] for x in v], "/s")
            riadok(meno + " p99", [x[2] for x in v], "ms", vyssie_lepsie=False)
        v = kola(lambda port: wrk("http://127.0.0.1:%d/Velky.gvc" % port, a.seconds, skript=rozsahy))
        riadok("rozsahy 1 MiB x64 MB/s", [x[1] for x in v], "")

        def kvapkanie(port):
            with Kvapkaci(port):
                return wrk("http://127.0.0.1:%d/s4k.bin" % port, a.seconds, vlakna=1, spojenia=8)

        v = kola(kvapkanie)
        riadok("s4k pri 200 kvapkajucich p99", [x[2] for x in v], "ms", vyssie_lepsie=False)
        riadok("s4k pri 200 kvapkajucich r/s", [x[0] for x in v], "/s")
        v = []
        for _, port, _ in servery:
            t = time.time()
            subprocess.run(["curl", "-s", "-o", "/dev/null", "http://127.0.0.1:%d/Velky.gvc" % port], check=True)
            v.append(a.container_gib * 1024 / (time.time() - t))
        riadok("cely subor MB/s", v, "")
    finally:
        for p in procesy:
            p.send_signal(signal.SIGTERM)
            p.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
