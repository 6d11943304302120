#!/usr/bin/env python3
"""Start-up of grevanor3d to the printed URL with the demo viewer loaded, and its memory.

Usage: bench/start.py [BUILD_DIR] [RUNS]   (default: build, 20 runs)
Prints the median and the 90th percentile of the time from spawning the program to the
URL on its standard output, the peak resident size at that moment (VmHWM) and the
resident size after 1000 requests for the 4 KiB-ish index page.
"""

import http.client
import os
import statistics
import subprocess
import sys
import tempfile
import time


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else "build"
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    program = os.path.join(build, "demo", "grevanor3d")
    data = os.path.join(build, "demo", "data")
    casy, hwm, rss = [], [], []
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, LOCALAPPDATA=tmp, HOME=tmp)
        for i in range(runs):
            t = time.perf_counter()
            p = subprocess.Popen([program, "-server", "-port", "0", "-data", data], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL)
            url = p.stdout.readline().decode().strip()
            casy.append(time.perf_counter() - t)
            with open("/proc/%d/status" % p.pid) as f:
                stav = dict(l.split(":", 1) for l in f if ":" in l)
            hwm.append(int(stav["VmHWM"].split()[0]))
            if i == 0:
                port = int(url.split(":")[2].split("/")[0])
                c = http.client.HTTPConnection("127.0.0.1", port)
                for _ in range(1000):
                    c.request("GET", "/")
                    c.getresponse().read()
                c.close()
                with open("/proc/%d/status" % p.pid) as f:
                    stav = dict(l.split(":", 1) for l in f if ":" in l)
                rss.append(int(stav["VmRSS"].split()[0]))
            p.terminate()
            p.wait()
    casy.sort()
    print("start to URL: median %.1f ms, p90 %.1f ms (%d runs)" % (statistics.median(casy) * 1000,
                                                                   casy[int(len(casy) * 0.9) - 1] * 1000, runs))
    print("peak resident at start: %d KiB; resident after 1000 requests: %d KiB" % (max(hwm), rss[0]))


if __name__ == "__main__":
    main()
