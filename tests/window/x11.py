"""The X server as a window test sees it, through libX11 with ctypes (no extra packages):
the top-level windows with their titles and sizes in stacking order, asking a window to
close as a window manager would, focusing one, pressing a key (XTest, as a keyboard would),
and a PNG of the screen."""

import ctypes
import ctypes.util
import struct
import zlib

_x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = ctypes.c_ulong
Atom = ctypes.c_ulong


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", Window), ("class_", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int),
                ("backing_planes", ctypes.c_ulong), ("backing_pixel", ctypes.c_ulong),
                ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong), ("map_installed", ctypes.c_int),
                ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class XEvent(ctypes.Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]


class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_ubyte)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]


_x.XOpenDisplay.restype = ctypes.c_void_p
_x.XOpenDisplay.argtypes = [ctypes.c_char_p]
_x.XCloseDisplay.argtypes = [ctypes.c_void_p]
_x.XDefaultRootWindow.restype = Window
_x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_x.XQueryTree.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(Window), ctypes.POINTER(Window),
                          ctypes.POINTER(ctypes.POINTER(Window)), ctypes.POINTER(ctypes.c_uint)]
_x.XGetWindowAttributes.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(XWindowAttributes)]
_x.XFetchName.argtypes = [ctypes.c_void_p, Window, ctypes.POINTER(ctypes.c_char_p)]
_x.XFree.argtypes = [ctypes.c_void_p]
_x.XInternAtom.restype = Atom
_x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_x.XGetWindowProperty.argtypes = [ctypes.c_void_p, Window, Atom, ctypes.c_long, ctypes.c_long, ctypes.c_int, Atom,
                                  ctypes.POINTER(Atom), ctypes.POINTER(ctypes.c_int),
                                  ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                                  ctypes.POINTER(ctypes.c_void_p)]
_x.XSendEvent.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
_x.XFlush.argtypes = [ctypes.c_void_p]
_x.XSetInputFocus.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_ulong]
_x.XGetImage.restype = ctypes.POINTER(XImage)
_x.XGetImage.argtypes = [ctypes.c_void_p, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                         ctypes.c_ulong, ctypes.c_int]

_xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_x.XStringToKeysym.restype = ctypes.c_ulong
_x.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x.XKeysymToKeycode.restype = ctypes.c_ubyte
_x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


# Windows come and go while they are looked at: an X error about a window gone since the
# listing (BadWindow) must not end the test process, as Xlib's default handler would.
_OBSLUHA_CHYB = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
_x.XSetErrorHandler.argtypes = [ctypes.c_void_p]
_x.XSetErrorHandler(ctypes.cast(_OBSLUHA_CHYB, ctypes.c_void_p))


class Displej:
    def __init__(self, meno):
        self.d = _x.XOpenDisplay(meno.encode())
        if not self.d:
            raise OSError("displej %s sa nedá otvoriť" % meno)
        self.root = _x.XDefaultRootWindow(self.d)

    def zavri(self):
        _x.XCloseDisplay(self.d)

    def _deti(self, w):
        root, parent = Window(), Window()
        deti = ctypes.POINTER(Window)()
        n = ctypes.c_uint()
        if not _x.XQueryTree(self.d, w, ctypes.byref(root), ctypes.byref(parent), ctypes.byref(deti),
                             ctypes.byref(n)):
            return []
        out = [deti[i] for i in range(n.value)]
        if deti:
            _x.XFree(deti)
        return out

    def _text(self, w, meno):
        atom = _x.XInternAtom(self.d, meno.encode(), 0)
        typ, fmt, n, zvysok, data = Atom(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        if _x.XGetWindowProperty(self.d, w, atom, 0, 4096, 0, 0, ctypes.byref(typ), ctypes.byref(fmt),
                                 ctypes.byref(n), ctypes.byref(zvysok), ctypes.byref(data)) != 0 or not data:
            return None
        text = ctypes.string_at(data, n.value).decode("utf-8", "replace")
        _x.XFree(data)
        return text

    def okna(self):
        """Mapped top-level windows that have a title, bottom of the stack first:
        [{id, titulok, x, y, sirka, vyska}]."""
        out = []
        for w in self._deti(self.root):
            a = XWindowAttributes()
            if not _x.XGetWindowAttributes(self.d, w, ctypes.byref(a)) or a.map_state != 2 or a.override_redirect:
                continue
            titulok = self._text(w, "_NET_WM_NAME")
            if titulok is None:
                titulok = self._text(w, "WM_NAME")
            if titulok is None:
                continue
            out.append({"id": w, "titulok": titulok, "x": a.x, "y": a.y, "sirka": a.width, "vyska": a.height})
        return out

    def zatvor(self, w):
        """WM_DELETE_WINDOW, as the close button of a window manager sends it."""
        e = XEvent()
        e.xclient.type = 33  # ClientMessage
        e.xclient.window = w
        e.xclient.message_type = _x.XInternAtom(self.d, b"WM_PROTOCOLS", 0)
        e.xclient.format = 32
        e.xclient.data[0] = _x.XInternAtom(self.d, b"WM_DELETE_WINDOW", 0)
        e.xclient.data[1] = 0  # CurrentTime
        _x.XSendEvent(self.d, w, 0, 0, ctypes.byref(e))
        _x.XFlush(self.d)

    def zaostri(self, w):
        _x.XSetInputFocus(self.d, w, 1, 0)  # RevertToPointerRoot, CurrentTime
        _x.XFlush(self.d)

    def klaves(self, *mena):
        """Presses the keys of X keysym names ("Return", "Control_L", "a") in order and
        releases them in reverse, as a chord, in the window that has the focus."""
        kody = [_x.XKeysymToKeycode(self.d, _x.XStringToKeysym(m.encode())) for m in mena]
        for k in kody:
            _xtst.XTestFakeKeyEvent(self.d, k, 1, 0)
        for k in reversed(kody):
            _xtst.XTestFakeKeyEvent(self.d, k, 0, 0)
        _x.XFlush(self.d)

    def snimka(self, cesta, sirka, vyska):
        """The screen's top-left sirka × vyska as a PNG; the mean brightness (0-255)."""
        img = _x.XGetImage(self.d, self.root, 0, 0, sirka, vyska, 0xFFFFFFFF, 2)  # ZPixmap
        if not img:
            raise OSError("XGetImage zlyhal")
        i = img.contents
        bpl, bpp = i.bytes_per_line, i.bits_per_pixel
        surove = ctypes.string_at(i.data, bpl * vyska)
        riadky, spolu = [], 0
        for y in range(vyska):
            r = bytearray(b"\x00")
            riadok = surove[y * bpl:y * bpl + sirka * (bpp // 8)]
            for xx in range(0, len(riadok), bpp // 8):
                b, g, rr = riadok[xx], riadok[xx + 1], riadok[xx + 2]
                r += bytes((rr, g, b))
                spolu += rr + g + b
            riadky.append(bytes(r))

        def kus(typ, data):
            return struct.pack(">I", len(data)) + typ + data + struct.pack(">I", zlib.crc32(typ + data) & 0xFFFFFFFF)

        with open(cesta, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + kus(b"IHDR", struct.pack(">IIBBBBB", sirka, vyska, 8, 2, 0, 0, 0)) +
                    kus(b"IDAT", zlib.compress(b"".join(riadky), 6)) + kus(b"IEND", b""))
        return spolu / (3 * sirka * vyska)

    def jas_stredu(self, sirka, vyska, strana=64):
        """The mean brightness (0-255) of a small square at the screen's centre: cheap enough
        to sample often while waiting for a first paint."""
        img = _x.XGetImage(self.d, self.root, (sirka - strana) // 2, (vyska - strana) // 2, strana, strana,
                           0xFFFFFFFF, 2)
        if not img:
            return 0.0
        i = img.contents
        surove = ctypes.string_at(i.data, i.bytes_per_line * strana)
        krok = i.bits_per_pixel // 8
        spolu = 0
        for y in range(strana):
            riadok = surove[y * i.bytes_per_line:y * i.bytes_per_line + strana * krok]
            spolu += sum(riadok[x] + riadok[x + 1] + riadok[x + 2] for x in range(0, len(riadok), krok))
        return spolu / (3 * strana * strana)
