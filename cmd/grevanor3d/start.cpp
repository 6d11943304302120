#include "cmd/grevanor3d/start.hpp"
#include "cmd/grevanor3d/okno.hpp"

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>

#include "cmd/grevanor3d/port.hpp"
#include "internal/gvpsrv/politika.hpp"
#include "internal/nastavenia/nastavenia.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/http/server.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;

// The default release source, a build setting (GREVANOR3D_ZDROJ_VYDANI); the environment's
// GREVANOR3D_ZDROJ replaces it.
constexpr std::string_view kZdrojVydani = GREVANOR3D_ZDROJ_VYDANI;

// Raised once, when the HTTP server stops with an error; whoever sees it raised also
// sees the error.
class ZlyhanieServera {
 public:
  void Zdvihni(zaklad::Error e) {
    {
      std::lock_guard lock(mu_);
      if (zdvihnute_) return;
      chyba_ = std::move(e);
      zdvihnute_ = true;
    }
    cv_.notify_all();
  }
  zaklad::Error Cakaj() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return zdvihnute_; });
    return chyba_;
  }
  // Waits for the failure like Cakaj, or until Uvolni; true when the server failed.
  bool CakajNaZlyhanie() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return zdvihnute_ || uvolnene_; });
    return zdvihnute_;
  }
  void Uvolni() {
    {
      std::lock_guard lock(mu_);
      uvolnene_ = true;
    }
    cv_.notify_all();
  }
  bool Zdvihnute(zaklad::Error* chyba) {
    std::lock_guard lock(mu_);
    if (zdvihnute_ && chyba) *chyba = chyba_;
    return zdvihnute_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool zdvihnute_ = false;
  bool uvolnene_ = false;
  zaklad::Error chyba_;
};

http::Moznosti moznostiServera() { return http::Moznosti{.read_header_timeout = std::chrono::seconds(10)}; }

// The HTTP server on its own thread, for when the main thread has a window to run or a
// browser to start; closed (and the thread joined) when this goes away.
class BeziaciServer {
 public:
  BeziaciServer(http::Handler& handler, http::Listener listener, ZlyhanieServera& zlyhanie)
      : server_(handler, moznostiServera()) {
    vlakno_ = std::thread([this, l = std::move(listener), &zlyhanie]() mutable {
      zaklad::Error e = server_.Serve(std::move(l));
      if (e && !zaklad::Is(e, http::ErrServerClosed)) zlyhanie.Zdvihni(e);
    });
  }
  ~BeziaciServer() {
    server_.Close();
    if (vlakno_.joinable()) vlakno_.join();
  }

 private:
  http::Server server_;
  std::thread vlakno_;
};

// A server that fails closes the window, and the program then reports why. The watcher is
// released and joined when the window is gone, so it never outlives what it waits on.
class ZatvorPriZlyhani {
 public:
  explicit ZatvorPriZlyhani(ZlyhanieServera& z) : z_(z), vlakno_([&z] {
    if (z.CakajNaZlyhanie()) oknoViewera().zatvor();
  }) {}
  ~ZatvorPriZlyhani() {
    z_.Uvolni();
    vlakno_.join();
  }

 private:
  ZlyhanieServera& z_;
  std::thread vlakno_;
};

std::string PopisAplikacie(const viewsrv::Aplikacia& a) {
  std::string popis = "aplikácia Grevanor3D";
  std::string detail = a.Edicia;
  if (!a.Cislo.empty()) detail += (detail.empty() ? "" : " ") + a.Cislo;
  if (!detail.empty()) popis += " (" + detail + ")";
  return popis;
}

zaklad::Error chybaPustenejAplikacie(const std::string& path, const std::string& exeDir,
                                     const viewsrv::Aplikacia& a) {
  return zaklad::Errorf(
      "%s je %s, nie zákazka s dátami.\n\nAplikácia sa nepúšťa na ikonu: polož ju vedľa programu (%s) a spusti "
      "program dvojklikom — zákazku (.gvc s dátami) potom otvoríš cez program, alebo ju pusti na ikonu.",
      zaklad::PoslednyPrvok(path), PopisAplikacie(a), exeDir);
}

struct OtvorenyServer {
  std::unique_ptr<viewsrv::Server> server;
  int rezim;
};

zaklad::Vysledok<OtvorenyServer> otvorServer(const std::string& exeDir, const std::string& dataDir,
                                             const std::string& projekty, const std::string& job, bool lenCitanie) {
  auto o = viewsrv::Otvor(exeDir, dataDir, job);
  if (!o) return zaklad::Zle(o.error());
  if (!projekty.empty()) {
    if (zaklad::Error e = o->server->NastavAdresarProjektov(projekty)) return zaklad::Zle(e);
  }
  o->server->PovolZapisGvp(!lenCitanie);
  return OtvorenyServer{std::move(o->server), o->rezim};
}

}  // namespace

zaklad::Error overHostyLan(bool lan, std::string_view host) {
  if (!lan && host.find_first_not_of(" \t\n\r\v\f") != std::string_view::npos) {
    return zaklad::Error::New("-host má zmysel len s -lan (bez neho server počúva len na tomto stroji)");
  }
  return {};
}

std::string pustenaZakazka(const std::vector<std::string>& argumenty) {
  for (const std::string& a : argumenty) {
    if (!zaklad::KonciBezOhladuNaVelkost(zaklad::PoslednyPrvok(a), ".gvc")) continue;
    std::error_code ec;
    fs::path abs = fs::absolute(zaklad::CestaZTextu(a), ec);
    return ec ? a : zaklad::TextCesty(abs.lexically_normal());
  }
  return {};
}

std::string adresarExe() {
  auto exe = zaklad::CestaProgramu();
  if (!exe) {
    std::error_code ec;
    return zaklad::TextCesty(fs::current_path(ec));
  }
  std::error_code ec;
  fs::path skutocna = fs::canonical(*exe, ec);
  return zaklad::TextCesty((ec ? *exe : skutocna).parent_path());
}

// An installed program's folder belongs to the package manager: the package puts this
// file there, and then nothing the program fetches is stored beside it (removing the
// package would leave it behind), even when the user could write there (root).
bool nainstalovany(const std::string& exeDir) {
  std::error_code ec;
  return fs::exists(zaklad::CestaZTextu(exeDir) / "nainstalovany", ec);
}

std::string adresarStiahnutych(const std::string& exeDir) {
  fs::path cache = zaklad::AdresarCache();
  if (cache.empty()) {
    if (nainstalovany(exeDir)) return zaklad::TextCesty(zaklad::DocasnyAdresar() / "Grevanor3D" / "aplikacia");
    return zaklad::SpojCestu(exeDir, "aplikacia");
  }
  return zaklad::TextCesty(cache / "Grevanor" / "Grevanor3D" / "aplikacia");
}

std::vector<std::string> adresareNaAplikaciu(const std::string& exeDir) {
  if (nainstalovany(exeDir)) return {adresarStiahnutych(exeDir)};
  return {exeDir, adresarStiahnutych(exeDir)};
}

zaklad::Error otvorPrehliadac(const std::string& url) { return zaklad::OtvorVPrehliadaci(url); }

zaklad::Error run(const Volby& v) {
  // The window changes the environment for its engines; no other thread runs yet.
  if (!v.server && !v.prehliadac) nastavArgumentyWebView2();
  const std::string exeDir = adresarExe();
  const std::string job = pustenaZakazka(v.argumenty);
  if (!job.empty()) {
    if (auto a = viewsrv::RozpoznajAplikaciu(job); a.jeAplikacia) return chybaPustenejAplikacie(job, exeDir, a);
  }
  std::string dataDir = v.data;
  if (dataDir.empty()) dataDir = job.empty() ? exeDir : zaklad::TextCesty(zaklad::CestaZTextu(job).parent_path());
  viewsrv::NastavAdresareAplikacii({adresarStiahnutych(exeDir)});
  const std::string nastavenia = nastavenia::cestaNastaveni();
  nainstalujPamatVydani(nastavenia);

  // The write policy comes from the compiled-in schema; a broken one must stop the start,
  // not the first write.
  if (const auto& politika = gvpsrv::PolitikaProgramu(); !politika) return politika.error();

  auto otvoreny = otvorServer(exeDir, dataDir, v.projekty, job, v.lenCitanie);
  if (!otvoreny) return otvoreny.error();
  viewsrv::Server& server = *otvoreny->server;
  server.NastavVerziuExe(std::string(kVerziaProgramu));
  server.NastavProdukt(produkt(nastavenia));
  if (otvoreny->rezim == 0) {
    // The window's title follows an application loaded through the welcome page.
    server.NastavVitanie(viewsrv::Vitanie{
        .Zdroj = v.zdroj.empty() ? std::string(kZdrojVydani) : v.zdroj,
        .Kluc = std::string(viewsrv::VstavanyKluc()),
        .Adresare = adresareNaAplikaciu(exeDir),
        .VerziaExe = std::string(kVerziaProgramu),
        .PriAplikacii = [](const std::string& t) { oknoViewera().nastavTitulok(t); },
    });
  }

  // Declared before the HTTP server, so that it is closed after it.
  std::unique_ptr<pluginy::Host> pluginy = otvorPluginy(exeDir);
  if (pluginy) server.NastavPluginy(pluginy.get());

  if (!job.empty() && server.Projekty().empty()) {
    return zaklad::Errorf("%s sa nedá otvoriť ako zákazka — nie je to platný GVC kontajner alebo je poškodený.",
                          zaklad::PoslednyPrvok(job));
  }

  std::string adresa = "127.0.0.1";
  if (v.lan) {
    povolHostyLan(server, v.host, vlastneAdresy(), [](const auto& adresy, auto limit) {
      return zaklad::ReverzneMena(adresy, limit);
    });
    adresa = "0.0.0.0";
  }
  auto pocuvanie = pocuvaj(adresa, static_cast<int>(v.port), nastavenia);
  if (!pocuvanie) return zaklad::Errorf("nedá sa otvoriť port: %w", pocuvanie.error());
  const int port = pocuvanie->listener.Port();
  const std::string host = adresa == "0.0.0.0" ? "localhost" : adresa;
  const std::string url = zaklad::Sprintf("http://%s:%d%s", host, port, server.StartURL());
  server.NastavPortNestaly(pocuvanie->nestaly);
  if (pluginy) {
    pluginy->NastavVerejnuURL(zaklad::Sprintf("http://127.0.0.1:%d", port));
    pluginy->SpustiZapnute("sluzba");
    if (pocuvanie->nestaly) {
      pluginy->Log()->Printf("port %d je náhradný (uložený je obsadený) — URL služieb v DGN nebudú sedieť", port);
    }
  }

  if (v.server) {
    // Headless, the main thread serves: no second thread only to wait for the first. The
    // socket listens already, so a client that reads the URL and connects at once waits
    // in its queue for the moment Serve takes it.
    http::Server hlavny(server, moznostiServera());
    std::fputs((url + "\n").c_str(), stdout);
    std::fflush(stdout);
    zaklad::Error e = hlavny.Serve(std::move(pocuvanie->listener));
    return zaklad::Is(e, http::ErrServerClosed) ? zaklad::Error() : e;
  }

  ZlyhanieServera zlyhanie;
  BeziaciServer beziaci(server, std::move(pocuvanie->listener), zlyhanie);

  const std::string titulok = otvoreny->rezim != 0
                                  ? server.Titulok()
                                  : std::string(kNazovProgramu) + " " + std::string(kVerziaProgramu);
  if (!v.prehliadac) {
    ZatvorPriZlyhani strazca(zlyhanie);
    if (otvorOkno(url, titulok)) {
      zaklad::Error chyba;
      if (zlyhanie.Zdvihnute(&chyba)) return zaklad::Errorf("server programu skončil: %w", chyba);
      return {};
    }
  }
  if (zaklad::Error e = otvorPrehliadac(url)) {
    return zaklad::Errorf("prehliadač sa nepodarilo otvoriť: %w\n\nOtvor ručne: %s", e, url);
  }
  return zlyhanie.Cakaj();
}

}  // namespace grevanor3d
