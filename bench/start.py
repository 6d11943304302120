#!/usr/bin/env python3
"""Start-up of grevanor3d to the printed URL with the demo viewer loaded, and its footprint.

Usage: bench/start.py [BUILD_DIR]... [RUNS]   (default: build, 20 runs)
With several build folders the runs alternate between them, so that their figures come
from one session side by side. Per build: the median and the 90th percentile of the time
from spawning the program to the URL on its standard output; the peak resident size at
that moment (VmHWM); after the first run has idled 2 s, its resident size (VmRSS, of it
anonymous), its threads and its shared libraries; then the resident size after 1000
requests for the index page.
"""

import http.client
import os
import statistics
import subprocess
import sys
import tempfile
import time


def stav(pid):
    with open("/proc/%d/status" % pid) as f:
        return {k: v.strip() for k, v in (l.split(":", 1) for l in f if ":" in l)}


def kib(hodnota):
    return int(hodnota.split()[0])


def kniznice(pid):
    with open("/proc/%d/maps" % pid) as f:
        return len({l.split()[5] for l in f if len(l.split()) > 5 and ".so" in l.split()[5]})


def rollup(pid):
    # Pss shares each page among its users; Shmem counts the process's shared memory mapped
    # or not, which is where the viewer's memory file lives (its pages are in no RSS figure).
    with open("/proc/%d/smaps_rollup" % pid) as f:
        pss = next(kib(l.split(":", 1)[1]) for l in f if l.startswith("Pss:"))
    shmem = 0
    for fd in os.listdir("/proc/%d/fd" % pid):
        try:
            cil = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            if cil.startswith("/memfd:"):
                shmem += os.stat("/proc/%d/fd/%s" % (pid, fd)).st_blocks // 2
        except OSError:
            pass
    return pss, shmem


def beh(build, tmp, prvy, vysledok):
    program = os.path.join(build, "demo", "grevanor3d")
    data = os.path.join(build, "demo", "data")
    env = dict(os.environ, LOCALAPPDATA=tmp, HOME=tmp)
    t = time.perf_counter()
    p = subprocess.Popen([program, "-server", "-port", "0", "-data", data], env=env, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    try:
        url = p.stdout.readline().decode().strip()
        vysledok["casy"].append(time.perf_counter() - t)
        vysledok["hwm"].append(kib(stav(p.pid)["VmHWM"]))
        if prvy:
            time.sleep(2)
            s = stav(p.pid)
            vysledok["rss"] = kib(s["VmRSS"])
            vysledok["anon"] = kib(s["RssAnon"])
            vysledok["vlakna"] = int(s["Threads"])
            vysledok["pss"], vysledok["memfd"] = rollup(p.pid)
            vysledok["kniznice"] = kniznice(p.pid)
            port = int(url.split(":")[2].split("/")[0])
            c = http.client.HTTPConnection("127.0.0.1", port)
            for _ in range(1000):
                c.request("GET", "/")
                c.getresponse().read()
            c.close()
            vysledok["rss1000"] = kib(stav(p.pid)["VmRSS"])
    finally:
        p.terminate()
        p.wait()


def main():
    args = sys.argv[1:]
    runs = 20
    if args and args[-1].isdigit():
        runs = int(args.pop())
    builds = args or ["build"]
    vysledky = {b: {"casy": [], "hwm": []} for b in builds}
    with tempfile.TemporaryDirectory() as tmp:
        for i in range(runs):
            for b in builds:
                beh(b, tmp, i == 0, vysledky[b])
    for b in builds:
        v = vysledky[b]
        casy = sorted(v["casy"])
        print("%s:" % b)
        print("  start to URL: median %.1f ms, p90 %.1f ms (%d runs)" %
              (statistics.median(casy) * 1000, casy[max(0, int(len(casy) * 0.9) - 1)] * 1000, runs))
        print("  peak resident at start: %d KiB" % max(v["hwm"]))
        print("  idle 2 s: resident %d KiB (anonymous %d KiB), %d threads, %d shared libraries mapped" %
              (v["rss"], v["anon"], v["vlakna"], v["kniznice"]))
        print("  idle 2 s: Pss %d KiB; memory files held (not in any resident figure) %d KiB" %
              (v["pss"], v["memfd"]))
        print("  resident after 1000 requests: %d KiB" % v["rss1000"])


if __name__ == "__main__":
    main()
