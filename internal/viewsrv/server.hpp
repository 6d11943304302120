// The view server: the program's single HTTP handler. After the Host check it routes
// every request (viewer application files, job containers, the info document, the
// sidecar API, plugins, the CAD bridge, consent, links, the welcome flow) to the handler
// that owns the route's state.
//
// Everything but the loaded application is set during start, before serving begins, and
// only read afterwards; the application is replaced as a whole while serving (see
// Viewer). ServeHTTP may run on any number of threads at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "internal/http/http.hpp"
#include "internal/viewsrv/gvp.hpp"
#include "internal/viewsrv/info.hpp"
#include "internal/viewsrv/povod.hpp"
#include "internal/viewsrv/produkt.hpp"
#include "internal/viewsrv/viewer.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/chyba.hpp"

namespace pluginy {
class Host;
}  // namespace pluginy
namespace sluzby {
class Proxy;
}  // namespace sluzby
namespace cadmost {
class Sluzba;
}  // namespace cadmost

namespace viewsrv {

class Server final : public http::Handler {
 public:
  // A server for the jobs of dataDir (scanned once, here).
  static std::unique_ptr<Server> New(std::string dataDir);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;
  ~Server() override;

  void ServeHTTP(http::ResponseWriter& w, http::Request& r) override;
  http::Blokuje Blokovanie(const http::Request& r) const override;

  // Start-time setup, before serving.
  bool VyberZakazku(std::string_view path) { return zakazky_.VyberZakazku(path); }
  zaklad::Error NastavAdresarProjektov(std::string_view dir) { return gvp_.NastavAdresar(dir); }
  void PovolZapisGvp(bool povol) { gvp_.PovolZapis(povol); }
  void NastavVerziuExe(std::string verzia) { info_.NastavVerziuExe(std::move(verzia)); }
  void NastavPortNestaly(bool nestaly) { info_.NastavPortNestaly(nestaly); }
  void NastavPovoleneHosty(const std::vector<std::string>& hosty) { povod_.PovolHosty(hosty); }
  void NacitajInfo(std::string_view obsah) { info_.Nacitaj(obsah); }
  void NastavProdukt(Produkt produkt) { produkt_.Nastav(std::move(produkt)); }
  // Installs the welcome flow (only when no application was found at start); an empty
  // Kluc becomes the built-in key. Without it every "_vitaj/" path is 404.
  void NastavVitanie(Vitanie vitanie);
  // Connects the plugin host (owned by the caller, alive while serving): /pluginy, the
  // CAD bridge under /cad, the service proxy for the paths services own, the info
  // document's plugin, adapter and service lists and the sidecar path the plugins get.
  void NastavPluginy(pluginy::Host* host);

  const std::vector<Projekt>& Projekty() const { return zakazky_.Projekty(); }
  std::string StartURL() const { return zakazky_.StartURL(); }
  std::string Titulok() const { return viewer_.Titulok(zakazky_); }
  const std::string& AdresarProjektov() const { return gvp_.Adresar(); }
  bool ZapisPovoleny() const { return gvp_.ZapisPovoleny(); }
  // The sidecar of the first job as announced to the plugin host; empty when none is clear.
  std::string zdrojGvp() const { return gvp_.ZdrojPrvej(); }

  // Loading a viewer application at start: from a container read through reader (named
  // name in messages), from the viewer baked into the first job (false when there is
  // none), or from an application file.
  zaklad::Error NacitajViewer(const gvcread::ReaderAt& reader, int64_t size, const std::string& name) {
    return viewer_.Nacitaj(reader, size, name);
  }
  zaklad::Vysledok<bool> NacitajViewerZoZakazky() { return viewer_.NacitajZoZakazky(zakazky_); }
  zaklad::Error nacitajAplikaciuZoSuboru(const std::string& path) { return viewer_.NacitajZoSuboru(path); }
  // File name of the loaded application container; empty for none or a baked-in viewer.
  std::string Aplikacia() const { return viewer_.Aplikacia(); }

 private:
  explicit Server(std::string dataDir);
  void servujPluginy(http::ResponseWriter& w, http::Request& r, std::string_view p);
  void servujCad(http::ResponseWriter& w, http::Request& r, std::string_view p);

  enum class Ciel {
    CudziHostitel, Pluginy, Cad, GvpApi, Sluzba, Suhlas, Externe, Vitanie, ZlaMetoda, Info, Kontajner, SuborGvp, Viewer
  };
  struct Trasa {
    Ciel ciel;
    http::Blokuje blokuje;
  };
  // The route of a request whose cleaned path (without the leading "/") is p.
  Trasa Najdi(const http::Request& r, std::string_view p) const;

  // The handlers refer to the ones declared before them.
  PravidlaPovodu povod_;
  Zakazky zakazky_;
  Viewer viewer_;
  SuhlasAOdkazy produkt_;
  InfoDokument info_;
  GvpApi gvp_;
  // Declared last so that it goes first: it stops and joins the download thread, which
  // uses the handlers above.
  std::unique_ptr<Uvitanie> vitanie_;
  pluginy::Host* pluginy_ = nullptr;
  std::unique_ptr<sluzby::Proxy> sluzby_;
  std::unique_ptr<cadmost::Sluzba> cad_;
};

}  // namespace viewsrv
