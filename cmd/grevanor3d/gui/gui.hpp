// What the program and its GUI module agree on: the module's file name and its C entry
// points. The module is a plain C interface so that it can be built, replaced or left out
// without the program changing.
#pragma once

#include <algorithm>
#include <vector>

#if defined(_WIN32)
#define GV_GUI_EXPORT __declspec(dllexport)
#else
#define GV_GUI_EXPORT __attribute__((visibility("default")))
#endif

namespace grevanor3d::gui {

// The module's file name beside the executable (from the build: lib...so, ....dll).
inline constexpr const char* kSubor = GREVANOR3D_GUI_MODUL;

// int gv_ukaz_hlasku(const char* titulok, const char* text): shows a modal error message;
// 1 when shown, 0 when there is no display. Both texts are UTF-8.
inline constexpr const char* kUkazHlasku = "gv_ukaz_hlasku";
using UkazHlasku = int(const char* titulok, const char* text);

}  // namespace grevanor3d::gui

// The window wrapper: one top-level window hosting one web view, and the windows its pages
// open. gv_okno_rozhranie() gives the table of its operations (kOknoApi, OknoApi).
extern "C" {

typedef struct gv_okno gv_okno;

// What a page asks of a new window (window.open features); the work area is that of the
// monitor nearest to the asked position, or of the primary monitor.
typedef struct gv_vlastnosti_okna {
  int ma_polohu, ma_velkost;
  int x, y, sirka, vyska;
  int plocha_x, plocha_y, plocha_sirka, plocha_vyska;
} gv_vlastnosti_okna;

typedef struct gv_okno_moznosti {
  const char* titulok;  // UTF-8
  int sirka, vyska;     // of the content, centred on the screen
  const char* profil;   // website data and cache folder; NULL or "": WebKit's default
  const char* ikona;    // icon name of the windows
  int ladenie;          // developer tools and the default context menu
  // Every callback below runs on the window's thread and gets `ctx`.
  void* ctx;
  // One line for the program's log, without its prefix.
  void (*log)(void* ctx, const char* riadok);
  // A page asks for a window at `ziadane` (may be ""); `stranka` is its own address.
  // 1: open it in a window of ours; 0: the program has dealt with it (system browser or
  // refused) and nothing opens.
  int (*nove_okno)(void* ctx, const char* ziadane, const char* stranka);
  // Where that window goes: *g holds the page's features and the work area on the call,
  // and ma_polohu, x, y (of the frame), sirka, vyska (of the content) on return.
  void (*umiestni)(void* ctx, gv_vlastnosti_okna* g);
} gv_okno_moznosti;

// A host function bound under a global name: the page calls name(arguments...) and gets a
// promise; the host answers it with odpovedz(id, ...), on any thread. `argumenty` is the
// JSON array of the call's arguments.
typedef void (*gv_volanie)(void* ctx, const char* id, const char* argumenty);

typedef struct gv_okno_api {
  int verzia;  // kVerziaOkna
  // NULL when no window can be made (no display, no web view).
  gv_okno* (*vytvor)(const gv_okno_moznosti* m);
  void (*naviguj)(gv_okno* o, const char* url);
  // Runs the loop of the window's thread until the viewer window closes or ukonci is called.
  void (*spusti)(gv_okno* o);
  // Ends the loop; window thread only.
  void (*ukonci)(gv_okno* o);
  // Destroys the window with every window its pages opened.
  void (*znic)(gv_okno* o);
  // Window thread only.
  void (*nastav_titulok)(gv_okno* o, const char* titulok);
  // Runs f(arg) on the window's thread; any thread, returns at once.
  void (*na_vlakne)(gv_okno* o, void (*f)(void* arg), void* arg);
  // The toolkit's window (a GtkWindow*).
  void* (*handle)(gv_okno* o);
  // A script run at the start of every document of the window's pages; window thread only.
  void (*pridaj_skript)(gv_okno* o, const char* skript);
  // Runs a script in the viewer page; window thread only.
  void (*vyhodnot)(gv_okno* o, const char* skript);
  // Binds a host function (see gv_volanie); window thread only. 0 when the name is taken.
  int (*naviaz)(gv_okno* o, const char* meno, gv_volanie f, void* ctx);
  // Settles the promise of call `id`: stav 0 resolves with `vysledok` (JSON), anything else
  // rejects with it. Any thread.
  void (*odpovedz)(gv_okno* o, const char* id, int stav, const char* vysledok);
  // Since version 2.
  // The address of the viewer page's current document, given to f(ctx, url) ("" when
  // there is none); window thread only.
  void (*zdroj)(gv_okno* o, void (*f)(void* ctx, const char* url), void* ctx);
  // The modal save dialog for a PDF over the viewer window, starting in `priecinok` with the
  // suggested file name `nazov`; it asks before replacing a file. 1: chosen, and
  // vybrane(ctx, path) has been called; 0: the user cancelled; -1: no window to show it
  // over. Window thread only; other work of the thread goes on while it is open.
  int (*dialog_ulozenia)(gv_okno* o, const char* nazov, const char* priecinok,
                         void (*vybrane)(void* ctx, const char* cesta), void* ctx);
} gv_okno_api;

GV_GUI_EXPORT const gv_okno_api* gv_okno_rozhranie(void);

}  // extern "C"

namespace grevanor3d::gui {
inline constexpr const char* kOknoApi = "gv_okno_rozhranie";
inline constexpr int kVerziaOkna = 2;
using OknoApi = const gv_okno_api*();

// Our windows in the order they are kept together (the viewer first, then the new ones in
// order of creation): the ones to put behind `aktivne`, in the order to put them there, each
// directly behind it, so that the result under it is the list order. Nothing when the
// active window is not ours; windows that fail `zive` (hidden, minimised) stay where they are.
template <class W, class Zive>
std::vector<W> zaAktivnym(W aktivne, const std::vector<W>& okna, Zive zive) {
  std::vector<W> out;
  if (!aktivne || std::find(okna.begin(), okna.end(), aktivne) == okna.end()) return out;
  for (auto it = okna.rbegin(); it != okna.rend(); ++it) {
    if (*it && *it != aktivne && zive(*it)) out.push_back(*it);
  }
  return out;
}
}  // namespace grevanor3d::gui
