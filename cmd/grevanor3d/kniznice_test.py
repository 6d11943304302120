#!/usr/bin/env python3
"""The program links no GUI library: GTK, GDK and WebKit come only with the GUI module.

Usage: kniznice_test.py PROGRAM [GUI_MODULE]
With the module given, it must itself name GTK, so the pattern is known to match."""

import re
import subprocess
import sys

GUI = re.compile(r"^\s*(lib(gtk|gdk|webkit|javascriptcoregtk)[^\s]*)", re.IGNORECASE)


def kniznice(cesta):
    out = subprocess.run(["ldd", cesta], check=True, capture_output=True, text=True, timeout=60).stdout
    return [m.group(1) for m in map(GUI.match, out.splitlines()) if m]


def main():
    program = sys.argv[1]
    zle = kniznice(program)
    if zle:
        print("%s links GUI libraries: %s" % (program, ", ".join(zle)))
        return 1
    if len(sys.argv) > 2 and not kniznice(sys.argv[2]):
        print("the GUI module %s names no GTK library: the check would see none either" % sys.argv[2])
        return 1
    print("%s: no GTK, GDK or WebKit library" % program)
    return 0


if __name__ == "__main__":
    sys.exit(main())
