#!/usr/bin/env python3
"""The program links neither the GUI nor the network libraries: GTK, GDK and WebKit come
only with the GUI module, libcurl and OpenSSL only with the release module.

Usage: kniznice_test.py PROGRAM [MODULE]...
Each module given must itself name a library of its kind, so the patterns are known to match."""

import re
import subprocess
import sys

DRUHY = {
    "GUI": re.compile(r"^\s*(lib(gtk|gdk|webkit|javascriptcoregtk)[^\s]*)", re.IGNORECASE),
    "network": re.compile(r"^\s*(lib(curl|ssl|crypto)[.-][^\s]*)", re.IGNORECASE),
}


def kniznice(cesta):
    """{kind: [libraries of that kind]} that ldd lists for the file."""
    out = subprocess.run(["ldd", cesta], check=True, capture_output=True, text=True, timeout=60).stdout
    riadky = out.splitlines()
    return {druh: [m.group(1) for m in map(vzor.match, riadky) if m] for druh, vzor in DRUHY.items()}


def main():
    program = sys.argv[1]
    zle = [k for druh in kniznice(program).values() for k in druh]
    if zle:
        print("%s links libraries that belong in its modules: %s" % (program, ", ".join(zle)))
        return 1
    for modul in sys.argv[2:]:
        if not any(kniznice(modul).values()):
            print("the module %s names no GUI or network library: the check would see none either" % modul)
            return 1
    print("%s: no GTK, GDK, WebKit, libcurl or OpenSSL library" % program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
