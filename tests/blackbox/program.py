"""Starting the real grevanor3d binary for black-box tests, and talking HTTP to it."""

import http.client
import os
import shlex
import shutil
import socket
import subprocess
import tempfile
import time

BIN = os.environ.get("GREVANOR3D_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "grevanor3d"))
GVC = os.environ.get("GREVANOR3D_GVC", os.path.join(os.path.dirname(BIN), "gvc"))
# What runs the programs when they are built for another system (wine for grevanor3d.exe).
SPUSTAC = shlex.split(os.environ.get("GREVANOR3D_SPUSTAC", ""))
# The program's file name: grevanor3d, or grevanor3d.exe on Windows.
MENO = os.path.basename(BIN)
# The module beside the program that fetches and checks release lists.
MODUL_VYDANI = "libgrevanor3d_vydania" + (".dll" if MENO.endswith(".exe") else ".so")
# What a fresh copy of the program (kopia_programu) holds in its folder.
KOPIA = sorted([MENO, MODUL_VYDANI])

def _wine_priecinok(*casti):
    """A folder of the Wine prefix's user, as a Linux path, when the programs run under Wine."""
    prefix = os.environ.get("WINEPREFIX")
    if not SPUSTAC or not prefix:
        return None
    pouzivatelia = os.path.join(prefix, "drive_c", "users")
    for p in sorted(os.listdir(pouzivatelia)) if os.path.isdir(pouzivatelia) else []:
        if p != "Public":
            return os.path.join(pouzivatelia, p, *casti)
    return None


WINE_LOKALNE = _wine_priecinok("AppData", "Local")
WINE_ROAMING = _wine_priecinok("AppData", "Roaming")


def zabal(zdroj, ciel, *volby):
    """Packs a folder into a container with the gvc tool."""
    subprocess.run(SPUSTAC + [GVC, "pack", "-o", ciel] + list(volby) + [zdroj], check=True, capture_output=True)


def napis(koren, subory):
    """Writes {relative path: text or bytes} under koren."""
    for cesta, obsah in subory.items():
        plna = os.path.join(koren, cesta)
        os.makedirs(os.path.dirname(plna), exist_ok=True)
        with open(plna, "wb") as f:
            f.write(obsah.encode() if isinstance(obsah, str) else obsah)


class Prostredie:
    """A fresh user: its own HOME, LOCALAPPDATA, data folder and a fake xdg-open on PATH
    that records the URLs it is asked to open."""

    def __init__(self, localappdata=True):
        self.koren = tempfile.mkdtemp(prefix="gv-bb-")
        self.home = os.path.join(self.koren, "home")
        self.data = os.path.join(self.koren, "data")
        self.bin = os.path.join(self.koren, "bin")
        self.otvorene = os.path.join(self.koren, "otvorene.txt")
        for d in (self.home, self.data, self.bin):
            os.makedirs(d)
        self.localappdata = os.path.join(self.koren, "lad") if localappdata else None
        if self.localappdata:
            os.makedirs(self.localappdata)
        if WINE_LOKALNE:
            # Wine hands the program its prefix's LOCALAPPDATA and APPDATA whatever the
            # environment says: a fresh user is that folder emptied of ours (the Windows
            # stage runs these tests one at a time).
            for d in (WINE_LOKALNE, WINE_ROAMING):
                shutil.rmtree(os.path.join(d, "Grevanor"), ignore_errors=True)
            if self.localappdata:
                self.localappdata = WINE_LOKALNE
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$1" >> "' + self.otvorene + '"\n')
        os.chmod(opener, 0o755)

    def kopia_programu(self, modul_vydani=True):
        """A copy of the program in a folder of its own (the program looks for applications
        beside its executable, so none lies beside this one), with the release module beside
        it unless modul_vydani is False: (folder, program)."""
        exe = os.path.join(self.koren, "exe")
        os.makedirs(exe)
        program = os.path.join(exe, MENO)
        shutil.copy(BIN, program)
        if modul_vydani:
            shutil.copy(os.path.join(os.path.dirname(BIN), MODUL_VYDANI), exe)
        return exe, program

    def env(self, **extra):
        e = {
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "TMPDIR": self.koren,
        }
        # Wine's own settings: its prefix is the build's, never one made in the fresh HOME.
        # The locale too (LC_CTYPE is what Python sets for a C locale): Wine turns Linux file
        # names and arguments into Windows ones in its character set.
        for k in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LANG", "LC_ALL", "LC_CTYPE", "WINEPREFIX",
                  "WINEDEBUG", "WINEARCH", "WINEDLLOVERRIDES"):
            if k in os.environ:
                e[k] = os.environ[k]
        if self.localappdata:
            e["LOCALAPPDATA"] = self.localappdata
        if SPUSTAC:
            # Wine keeps its server's socket under TMPDIR: the test's own would start a new
            # wineserver for every program instead of the stage's one. The Windows program
            # takes its temporary folder from Wine (TMP, TEMP), not from TMPDIR.
            e["TMPDIR"] = os.environ.get("TMPDIR", "/tmp")
        e.update(extra)
        # None unsets a variable (HOME=None: a user without any data folder).
        return {k: v for k, v in e.items() if v is not None}

    @property
    def nastavenia(self):
        return os.path.join(self.localappdata, "Grevanor", "GV_Viewer", "nastavenia.json")

    def zmaz(self):
        shutil.rmtree(self.koren, ignore_errors=True)


def spusti_a_skonci(args, prostredie, timeout=30):
    """Runs the program to its end; returns (status, stdout, stderr)."""
    p = subprocess.run(SPUSTAC + [BIN] + args, env=prostredie.env(), capture_output=True, timeout=timeout,
                       stdin=subprocess.DEVNULL)
    return p.returncode, p.stdout.decode(), p.stderr.decode()


class Beziaci:
    """The program serving; stopped (by its own id) when the test is done with it."""

    def __init__(self, args, prostredie, cakaj_url=True, program=None, **env):
        self.p = subprocess.Popen(SPUSTAC + [program or BIN] + args, env=prostredie.env(**env), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.url = None
        if cakaj_url:
            riadok = self.p.stdout.readline().decode()
            if not riadok:
                self.p.wait(10)
                raise AssertionError("program skončil bez URL: " + self.p.stderr.read().decode())
            self.url = riadok.rstrip("\n")
            self.port = int(self.url.split(":")[2].split("/")[0])

    def stop(self):
        if self.p.poll() is None:
            self.p.terminate()
            try:
                self.p.wait(10)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        self.p.stdout.close()
        self.p.stderr.close()

    def poziadaj(self, method, path, body=None, headers=None, host=None):
        """One request on a new connection; returns (status, headers dict lower-cased, body bytes)."""
        c = http.client.HTTPConnection("127.0.0.1", self.port, timeout=10)
        try:
            c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
            c.putheader("Host", host if host is not None else "127.0.0.1:%d" % self.port)
            for k, v in (headers or {}).items():
                c.putheader(k, v)
            if body is not None:
                c.putheader("Content-Length", str(len(body)))
            c.endheaders(body)
            r = c.getresponse()
            data = r.read()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, data
        finally:
            c.close()


    def posli_surovo(self, data):
        """Sends bytes as they are on a new connection; returns everything the server
        answers until it closes (send "Connection: close")."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=10) as s:
            s.sendall(data)
            odpoved = b""
            while True:
                kus = s.recv(65536)
                if not kus:
                    return odpoved
                odpoved += kus


def volny_port():
    """A port nobody listens on right now, for tests that must not use the default ports."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind(("127.0.0.1", 0))
        return str(s.getsockname()[1])
    finally:
        s.close()


def port_volny(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        s.bind(("127.0.0.1", port))
        return True
    except OSError:
        return False
    finally:
        s.close()


def obsad(port):
    """Occupies a port the way another program would: listening on it."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(1)
    return s


def cakaj_na(podmienka, limit=10.0):
    koniec = time.time() + limit
    while time.time() < koniec:
        if podmienka():
            return True
        time.sleep(0.05)
    return False
