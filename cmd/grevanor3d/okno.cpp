// The viewer window: made from the GUI module beside the program, with the program's
// profile, browser arguments and new-window policy; it runs on the calling thread until
// the user closes it.
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "cmd/grevanor3d/okno.hpp"
#include "cmd/grevanor3d/okno_modul.hpp"
#include "cmd/grevanor3d/pdf_vazba.hpp"
#include "cmd/grevanor3d/start.hpp"
#include "internal/nastavenia/nastavenia.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

namespace {

bool noveOkno(const std::string& ziadane, const std::string& stranka) {
  switch (rozhodniNoveOkno(ziadane, stranka)) {
    case NoveOkno::Vlastne:
      return true;
    case NoveOkno::Prehliadac:
      if (auto e = otvorPrehliadac(ziadane)) logOkna()->Printf("prehliadač pre %s: %v", ziadane, e);
      return false;
    case NoveOkno::Odmietni:
      logOkna()->Printf("nové okno na %q odmietnuté (iná schéma)", ziadane);
      return false;
  }
  return false;
}

std::filesystem::path modulGui() {
  auto exe = zaklad::CestaProgramu();
  return exe ? exe->parent_path() / gui::kSubor : std::filesystem::path();
}

}  // namespace

// Set before the window's web view exists, so that every engine the process starts later
// (the PDF printer's) gets the same arguments.
void nastavArgumentyWebView2() {
  static std::once_flag raz;
  std::call_once(raz, [] {
    const char* teraz = std::getenv(kPremennaArgumentov);
    if (auto e = zaklad::NastavPremennu(kPremennaArgumentov, argumentyWebView2(teraz ? teraz : ""))) {
      logOkna()->Printf("%v", e);
    }
  });
}

bool otvorOkno(const std::string& url, const std::string& titulok) {
  nastavArgumentyWebView2();
  // Shared with the requests still printing when the window closes; closed on every way out.
  const auto log = zaklad::LogNaStderr();
  auto tlaciar = std::make_shared<TlaciarPdf>(adresarPdf(), log);
  struct Zatvor {
    std::shared_ptr<TlaciarPdf> t;
    ~Zatvor() { t->Zavri(std::chrono::seconds(2)); }
  } zatvor{tlaciar};
  auto okno = Okno::Vytvor(modulGui(), Okno::Moznosti{
                                           .titulok = titulok,
                                           .profil = adresarWebView2(),
                                           .log = [](const std::string& r) { logOkna()->Print(r); },
                                           .noveOkno = noveOkno,
                                           .umiestni = [](gv_vlastnosti_okna& g) { g = umiestnenieNovehoOkna(g); },
                                       });
  if (!okno) return false;

  // The clean-up owns what it uses: it may still run while the program ends.
  std::thread([appdata = zaklad::AdresarAplikacnychDat(),
               adresar = zaklad::CestaZTextu(nastavenia::adresarNastaveni()),
               log = logExe()] { upratStaryProfilWebView2(appdata, adresar, *log); })
      .detach();

  // Before the first document, so that the page's host script is there when it loads.
  if (auto e = naviazPdf(*okno, url, tlaciar, nullptr, log)) logOkna()->Printf("väzba PDF: %v", e);

  const Okno::Posol posol = okno->Posla();
  oknoViewera().pripoj([posol](const std::string& t) { posol.NastavTitulok(t); }, [posol] { posol.Ukonci(); });
  okno->Naviguj(url);
  okno->Spusti();
  oknoViewera().odpoj();
  okno.reset();
  return true;  // the printer closes after the window, at most 2 s
}

}  // namespace grevanor3d
