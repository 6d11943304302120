// The view server: the program's single HTTP handler. It routes every request (viewer
// application files, job containers, the info document, the sidecar API, plugins, the
// CAD bridge, consent, links, the welcome flow) after the Host check.
//
// Everything but the loaded application is set during start, before serving begins, and
// only read afterwards; the application (files, version, product name, file name) is
// guarded by mu_ and replaced as a whole while serving. ServeHTTP may run on any number
// of threads at once.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "internal/viewsrv/produkt.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"

namespace gvcread {
class ReaderAt;
}
namespace gvpsrv {
class Sluzba;
}

namespace viewsrv {

// One job: its project UUID and the file names of its containers in byte order.
struct Projekt {
  std::string UUID;
  std::vector<std::string> Casti;
};

// The files of a loaded viewer application: payload path -> bytes. Never changed once
// installed; a new application replaces the whole map.
using ViewerSubory = std::map<std::string, std::string, std::less<>>;

// The media type of a path by its extension.
std::string_view mimeTyp(std::string_view path);

class Server final : public http::Handler {
 public:
  // A server for the jobs of dataDir (scanned once, here).
  static std::unique_ptr<Server> New(std::string dataDir);

  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  void ServeHTTP(http::ResponseWriter& w, http::Request& r) override;

  // Start-time setup, before serving.
  bool VyberZakazku(std::string_view path);
  zaklad::Error NastavAdresarProjektov(std::string_view dir);
  void PovolZapisGvp(bool povol);
  void NastavVerziuExe(std::string verzia);
  void NastavPortNestaly(bool nestaly);
  void NastavPovoleneHosty(const std::vector<std::string>& hosty);
  void NacitajInfo(std::string_view obsah);
  void NastavProdukt(Produkt produkt);
  // Installs the welcome flow (only when no application was found at start); an empty
  // Kluc becomes the built-in key. Without it every "_vitaj/" path is 404.
  void NastavVitanie(Vitanie vitanie);

  const std::vector<Projekt>& Projekty() const { return projekty_; }
  std::string StartURL() const;
  std::string Titulok() const;
  const std::string& AdresarProjektov() const { return projektyDir_.empty() ? dataDir_ : projektyDir_; }
  bool ZapisPovoleny() const;
  // The sidecar of the first job as announced to the plugin host; empty when none is clear.
  std::string zdrojGvp();

  // Loading a viewer application: from a container read through reader (named name in
  // messages), from the viewer baked into the first job (false when there is none), from
  // a file at start, and from a file while serving (then the title callback runs).
  zaklad::Error NacitajViewer(const gvcread::ReaderAt& reader, int64_t size, const std::string& name);
  zaklad::Vysledok<bool> NacitajViewerZoZakazky();
  zaklad::Error nacitajAplikaciuZoSuboru(const std::string& path);
  zaklad::Error nacitajAplikaciu(const std::string& path);
  // File name of the loaded application container; empty for none or a baked-in viewer.
  std::string Aplikacia() const;

 private:
  explicit Server(std::string dataDir) : dataDir_(std::move(dataDir)) {}

  void servirujInfo(http::ResponseWriter& w, const http::Request& r);
  void servirujGvc(http::ResponseWriter& w, const http::Request& r, const std::string& dir,
                   std::string_view path);
  void servirujGvp(http::ResponseWriter& w, const http::Request& r, std::string_view path);
  void servirujViewer(http::ResponseWriter& w, const http::Request& r, const std::string& path);
  void routeGvp(http::ResponseWriter& w, http::Request& r, std::string_view path);
  void gvpVytvor(http::ResponseWriter& w, http::Request& r);
  void gvpConfig(http::ResponseWriter& w, http::Request& r);
  void gvpZapis(http::ResponseWriter& w, http::Request& r);
  void servirujSuhlas(http::ResponseWriter& w, http::Request& r);
  void otvorExterne(http::ResponseWriter& w, http::Request& r);
  void skenujProjekty();
  zaklad::Error prijmiViewer(ViewerSubory subory, const std::string& name);

  mutable std::shared_mutex mu_;
  std::shared_ptr<const ViewerSubory> viewerFiles_;  // under mu_
  std::string verzia_;                               // under mu_
  std::string produkt_;                              // under mu_
  std::string aplikacia_;                            // under mu_

  std::string dataDir_;
  std::string projektyDir_;
  std::vector<Projekt> projekty_;
  std::string infoJSON_;
  // Replaced only during start (NastavAdresarProjektov), before serving.
  std::shared_ptr<gvpsrv::Sluzba> gvp_;
  bool portNestaly_ = false;
  std::string verziaExe_;
  std::optional<Produkt> prod_;

  bool maAplikaciu() const;
  void servirujVitaj(http::ResponseWriter& w, http::Request& r, std::string_view path);
  void stiahniAplikaciu(const zaklad::Kontext& ctx, const std::string& zdroj, const vydania::Vydanie& vydanie);
  zaklad::Vysledok<std::string> prijmiSubor(http::Request& r);
  zaklad::Error nainstalujAplikaciu(const std::string& cesta);
  void servirujStrankuVitania(http::ResponseWriter& w) const;

  std::shared_ptr<const Vitanie> vitanie_;
  // Declared last so that it goes first: its destructor stops and joins the download
  // thread, which uses the members above.
  std::unique_ptr<StavVitania> stavVitania_;
};

// Is the request path a bare file name that may be looked up in a folder: not empty, not
// "." or "..", without "/" and without a byte the system cannot take in a name.
bool holeMenoSuboru(std::string_view path);

// A content-hashed asset name ("-" and eight URL-safe characters before .js/.css/.wasm):
// cached for a year.
bool jeHashovanyAsset(std::string_view path);

}  // namespace viewsrv
