// An HTML-to-PDF printer that knows nothing of the program using it.
//
//   auto t = wv2pdf::Tlaciar::Novy({.DataPath = profil});
//   if (!t) return t.error();
//   auto pdf = (*t)->Tlac(kontext, {.HTML = "<h1>Ahoj</h1>"}, {.Limit = 30s});
//   (*t)->Zavri();
//
// The engine is a headless Chromium-based browser driven over the DevTools protocol on a
// pipe: the one GREVANOR3D_CHROMIUM names, else on Windows an installed Microsoft Edge,
// Google Chrome or Chromium, else chromium, chromium-browser or google-chrome on PATH. One browser runs per printer, on its own profile folder, and is kept alive between
// jobs by an anchor page; each job prints in a fresh page of the printer's one browser
// context (in memory, gone with the browser). A folder source is served under a virtual
// host of its own through request interception, readable by that host's documents only;
// what a document stores under that host is cleared before the next job's document runs,
// and its files are served uncached.
//
// Threads: Tlac may be called from any number of threads at once; jobs print one at a time
// in the order they were queued, on the printer's own thread. Zavri may be called from any
// thread, any number of times. Every error returned is, or wraps, one of the Err values
// below (compare with Is).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/kontext.hpp"

namespace wv2pdf {

using zaklad::Error;
using zaklad::Vysledok;

extern const Error ErrBezRuntime;  // no usable browser
extern const Error ErrLenWindows;  // kept for callers that classify errors; never returned here
extern const Error ErrProstredie;  // the browser did not start: profile, process, first page
extern const Error ErrDokument;    // the document did not load
extern const Error ErrTlac;        // preparing or printing failed, the job's limit included
extern const Error ErrZavrety;     // the printer is closed or closing
extern const Error ErrVstup;       // invalid options or source

// The host under which a folder source is served (https://<host>/index.html). Under the
// reserved .invalid domain, so it can never be a real site.
inline constexpr const char* kVirtualnyHost = "wv2pdf.invalid";

enum class Metoda : int {
  CDP = 0,      // Page.printToPDF with the data in the answer
  Nativna = 1,  // the browser's own print settings, the PDF streamed through a temporary file
};
// "cdp", "nativna", or the number.
std::string Text(Metoda m);

struct Okraje {
  double Hore = 0, Dole = 0, Vlavo = 0, Vpravo = 0;  // millimetres
};

// Options of one job. The zero value is valid: A4 portrait, no margins, scale 1,
// backgrounds, the DevTools method, a 60-second limit.
struct Moznosti {
  wv2pdf::Metoda Metoda = wv2pdf::Metoda::CDP;
  double SirkaMM = 0;  // both 0: A4 (210 × 297)
  double VyskaMM = 0;
  std::optional<wv2pdf::Okraje> Okraje;
  bool NaSirku = false;
  double Mierka = 0;  // 0 means 1; else 0.1 to 2
  bool BezPozadia = false;
  bool HlavickaPata = false;
  std::string Strany;  // page ranges such as 1-3,5; DevTools method only
  bool Osnova = false;  // document outline; DevTools method only
  std::string CakajNa;  // a script expression awaited before printing; blank: none
  std::chrono::nanoseconds Limit{0};  // the whole job, queue time included; <= 0: 60 s
};

// What to print: exactly one of the four is non-empty.
struct Zdroj {
  std::string URL;        // http, https or file
  std::string Subor;      // an HTML file (its folder is served)
  std::string Priecinok;  // a folder holding index.html
  std::string HTML;       // the document text (written into a temporary folder)
};

struct Nastavenia {
  std::filesystem::path DataPath;  // the browser's profile folder; empty: PredvolenyProfil()
  // Accepted for callers that ask for it; the browser always runs headless here.
  bool Viditelne = false;
  std::chrono::nanoseconds Start{0};  // how long Novy waits for the browser; <= 0: 60 s
};

// The browser's version text ("Chromium 156.0…"), or ErrBezRuntime with the reason.
Vysledok<std::string> VerziaRuntime();

// LOCALAPPDATA (the temporary folder when unknown) / Grevanor / wv2pdf.
std::filesystem::path PredvolenyProfil();

// Writes bytes under a temporary ".wv2pdf-*.tmp" name beside path and renames it onto
// path: a reader sees the old content or the whole new one. Nothing is left behind on
// failure.
Error ZapisAtomicky(const std::filesystem::path& cesta, std::string_view bajty);

class Tlaciar {
 public:
  // Returns once the browser is ready for jobs, or has failed to start (then no thread and
  // no process is left behind).
  static Vysledok<std::unique_ptr<Tlaciar>> Novy(Nastavenia n = {});

  Tlaciar(const Tlaciar&) = delete;
  Tlaciar& operator=(const Tlaciar&) = delete;
  // Zavri.
  ~Tlaciar();

  // Prints one document: the PDF bytes. The context may cancel the job; the limit of the
  // options counts from this call, so waiting in the queue counts too.
  Vysledok<std::string> Tlac(const zaklad::Kontext& ctx, const Zdroj& zdroj, const Moznosti& m = {});

  // Stops accepting jobs (those waiting fail with ErrZavrety), ends the browser and the
  // printer thread, and returns when they have ended. Later calls only wait.
  void Zavri();

  // The process id of the running browser, 0 when none runs (for tests and diagnostics).
  int64_t IdPrehliadaca() const;
  // How many jobs have joined the queue since the start, in the order they are served (for
  // tests and diagnostics).
  uint64_t Prijate() const;

  struct Stav;

 private:
  explicit Tlaciar(std::shared_ptr<Stav> s) : stav_(std::move(s)) {}
  std::shared_ptr<Stav> stav_;
};

}  // namespace wv2pdf
