#!/usr/bin/env python3
"""Serving speed of grevanor3d against nginx on the same files, side by side in one run.

  viewer files from memory (4 KiB and 1 MiB): wrk -t4 -c64, requests/s and p99 latency;
  container ranges from disk: 64 connections asking for random 1 MiB ranges of a large
  container, and the whole file, in MB/s.

Needs wrk and nginx (scripts/install-deps --bench) and a release build (scripts/build).
Usage: bench/http_vs_nginx.py [--seconds N] [--container-gib G]
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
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


def wrk(url, sekundy, vlakna=4, spojenia=64, skript=None):
    args = ["wrk", "-t%d" % vlakna, "-c%d" % spojenia, "-d%ds" % sekundy, "--latency"]
    if skript:
        args += ["-s", skript]
    out = subprocess.run(args + [url], capture_output=True, text=True, check=True).stdout
    rps = float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1))
    mb = re.search(r"Transfer/sec:\s+([\d.]+)(\w+)", out)
    jednotka = {"B": 1 / 2**20, "KB": 1 / 1024, "MB": 1, "GB": 1024}[mb.group(2)]
    p99 = re.search(r"99%\s+([\d.]+)(\w+)", out)
    ms = float(p99.group(1)) * {"us": 0.001, "ms": 1, "s": 1000}[p99.group(2)]
    return rps, float(mb.group(1)) * jednotka, ms


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--container-gib", type=float, default=2)
    a = ap.parse_args()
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
        velky = os.path.join(data, "Velky.gvc")
        with open(velky, "wb") as f:
            blok = os.urandom(1 << 20)
            for _ in range(int(a.container_gib * 1024)):
                f.write(blok)
        os.link(velky, os.path.join(www, "Velky.gvc"))

        gport, nport = volny_port(), volny_port()
        env = dict(os.environ, LOCALAPPDATA=tmp, HOME=tmp)
        procesy.append(subprocess.Popen([os.path.join(exe, "grevanor3d"), "-server", "-port", str(gport), "-data", data],
                                        env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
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
        procesy.append(subprocess.Popen([nginx, "-c", conf, "-p", tmp], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL))
        cakaj_port(gport)
        cakaj_port(nport)

        rozsahy = os.path.join(tmp, "rozsahy.lua")
        with open(rozsahy, "w") as f:
            f.write("""math.randomseed(os.time())
local bloky = %d
request = function()
  local a = math.random(0, bloky - 1) * 1048576
  return wrk.format("GET", nil, { ["Range"] = "bytes=" .. a .. "-" .. (a + 1048575) })
end
""" % int(a.container_gib * 1024))

        print("%-28s %14s %14s %8s" % ("", "grevanor3d", "nginx", "pomer"))
        for meno in ("s4k.bin", "s1m.bin"):
            g = wrk("http://127.0.0.1:%d/%s" % (gport, meno), a.seconds)
            n = wrk("http://127.0.0.1:%d/%s" % (nport, meno), a.seconds)
            print("%-28s %12.0f/s %12.0f/s %8.2f" % (meno + " req/s", g[0], n[0], g[0] / n[0]))
            print("%-28s %11.2fms %11.2fms %8.2f" % (meno + " p99", g[2], n[2], n[2] / g[2] if g[2] else 0))
        g = wrk("http://127.0.0.1:%d/Velky.gvc" % gport, a.seconds, skript=rozsahy)
        n = wrk("http://127.0.0.1:%d/Velky.gvc" % nport, a.seconds, skript=rozsahy)
        print("%-28s %10.0fMB/s %10.0fMB/s %8.2f" % ("rozsahy 1 MiB x64", g[1], n[1], g[1] / n[1]))
        for meno, port in (("grevanor3d", gport), ("nginx", nport)):
            t = time.time()
            subprocess.run(["curl", "-s", "-o", "/dev/null", "http://127.0.0.1:%d/Velky.gvc" % port], check=True)
            sekundy = time.time() - t
            print("%-28s %s: %.0f MB/s" % ("celý súbor", meno, a.container_gib * 1024 / sekundy))
    finally:
        for p in procesy:
            p.send_signal(signal.SIGTERM)
            p.wait(10)
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
