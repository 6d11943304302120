#!/usr/bin/env python3
"""The demo viewer in the program's window under Xvfb: time to first paint, and memory.

Usage: bench/okno.py [BUILD_DIR] [RUNS]   (default: build, 10 runs)
Starts build/demo/grevanor3d in window mode on a fresh Xvfb screen each run and samples the
screen's centre until the page's light background is there (Xvfb's screen is black). Prints
the median and range of spawn-to-first-paint, then, from the last run with the window open
for 3 s, the resident size (VmRSS) of the program alone and with WebKit's child processes.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "window"))
from test_okno import SIRKA, VYSKA, Xvfb  # noqa: E402


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for riadok in f:
            if riadok.startswith("VmRSS:"):
                return int(riadok.split()[1])
    return 0


def potomkovia(pid):
    deti = {}
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
                deti.setdefault(ppid, []).append(int(d))
            except (OSError, ValueError, IndexError):
                pass
    out, cakajuce = [], [pid]
    while cakajuce:
        p = cakajuce.pop()
        for c in deti.get(p, []):
            out.append(c)
            cakajuce.append(c)
    return out


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    program = os.path.join(build, "demo", "grevanor3d")
    data = os.path.join(build, "demo", "data")
    casy = []
    pamat = None
    for i in range(runs):
        xvfb = Xvfb()
        with tempfile.TemporaryDirectory(ignore_cleanup_errors=True) as tmp:
            env = dict(os.environ, DISPLAY=xvfb.displej, LOCALAPPDATA=tmp, HOME=tmp, LIBGL_ALWAYS_SOFTWARE="1",
                       WEBKIT_DISABLE_COMPOSITING_MODE="1")
            if os.geteuid() == 0:
                env["WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS"] = "1"
            t = time.perf_counter()
            p = subprocess.Popen([program, "-port", "0", "-data", data], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
            try:
                while time.perf_counter() - t < 30:
                    if xvfb.x.jas_stredu(SIRKA, VYSKA) > 100:
                        casy.append(time.perf_counter() - t)
                        break
                if i == runs - 1:
                    time.sleep(3)
                    vlastna = rss_kib(p.pid)
                    pamat = (vlastna, vlastna + sum(rss_kib(c) for c in potomkovia(p.pid)))
            finally:
                p.terminate()
                p.wait()
        xvfb.stop()
    print("start to first paint: median %.0f ms, range %.0f–%.0f ms (%d of %d runs painted)" % (
        statistics.median(casy) * 1000, min(casy) * 1000, max(casy) * 1000, len(casy), runs))
    if pamat:
        print("resident with the window open: program %.1f MiB, with WebKit's processes %.1f MiB" % (
            pamat[0] / 1024, pamat[1] / 1024))


if __name__ == "__main__":
    main()
