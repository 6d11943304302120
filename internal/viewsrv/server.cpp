#include "internal/viewsrv/server.hpp"

#include "internal/cadmost/sluzba.hpp"
#include "internal/http/json.hpp"
#include "internal/sluzby/proxy.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

bool JePodcestou(std::string_view p, std::string_view koren) {
  return p == koren || (p.size() > koren.size() && p.starts_with(koren) && p[koren.size()] == '/');
}

}  // namespace

Server::Server(std::string dataDir)
    : zakazky_(std::move(dataDir)), produkt_(povod_), info_(povod_, produkt_), gvp_(zakazky_, povod_) {}

Server::~Server() = default;

std::unique_ptr<Server> Server::New(std::string dataDir) {
  return std::unique_ptr<Server>(new Server(std::move(dataDir)));
}

void Server::NastavVitanie(Vitanie vitanie) {
  // The old flow, if any, is gone (its download joined) before the new one takes the routes.
  vitanie_.reset();
  vitanie_ = std::make_unique<Uvitanie>(std::move(vitanie), viewer_, zakazky_, produkt_, povod_);
}

// The routing table. Each route says whether its handler may block (SQLite, a file
// written, a program started, the network): those run on a thread of their own, the
// others answer from memory or an open file on the connection's event loop.
Server::Trasa Server::Najdi(const http::Request& r, std::string_view p) const {
  using enum http::Blokuje;
  if (!povod_.HostDovoleny(r.host)) return {Ciel::CudziHostitel, Nie};
  // Switching a plugin on or off starts or stops a process and writes pluginy.json.
  if (JePodcestou(p, "pluginy")) return {Ciel::Pluginy, pluginy_ ? Ano : Nie};
  // An event stream lives as long as its viewer; a call waits for the adapter.
  if (JePodcestou(p, "cad")) return {Ciel::Cad, cad_ ? Ano : Nie};
  if (p == "gvp" || p.starts_with("gvp/")) return {Ciel::GvpApi, Ano};
  // Before the method check: a service answers every method. Forwarding waits on the
  // service's network answer.
  if (sluzby_ && sluzby_->Plugin("/" + std::string(p))) return {Ciel::Sluzba, Ano};
  if (p == "nastavenia/telemetria") return {Ciel::Suhlas, Ano};
  if (p == "externe") return {Ciel::Externe, Ano};
  if (p.starts_with("_vitaj/")) return {Ciel::Vitanie, Ano};
  if (r.method != "GET" && r.method != "HEAD") return {Ciel::ZlaMetoda, Nie};
  if (p == "info" || p == "info.json") return {Ciel::Info, Nie};
  if (zaklad::KonciBezOhladuNaVelkost(p, ".gvc")) return {Ciel::Kontajner, Nie};
  if (zaklad::KonciBezOhladuNaVelkost(p, ".gvp")) return {Ciel::SuborGvp, Ano};
  return {Ciel::Viewer, Nie};
}

http::Blokuje Server::Blokovanie(const http::Request& r) const {
  std::string cista = url::PathClean("/" + r.path);
  return Najdi(r, std::string_view(cista).substr(1)).blokuje;
}

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  std::string cista = url::PathClean("/" + r.path);
  std::string_view p = std::string_view(cista).substr(1);
  switch (Najdi(r, p).ciel) {
    case Ciel::CudziHostitel:
      http::JsonChyba(
          w, 403, "požiadavka na cudzieho hostiteľa " + r.host + " — server odpovedá len na localhost / vlastnej adrese");
      return;
    case Ciel::Pluginy:
      servujPluginy(w, r, p);
      return;
    case Ciel::Cad:
      servujCad(w, r, p);
      return;
    case Ciel::GvpApi:
      gvp_.Servuj(w, r, p == "gvp" ? p : p.substr(4));
      return;
    case Ciel::Sluzba:
      sluzby_->ServeHTTP(w, r);
      return;
    case Ciel::Suhlas:
      produkt_.ServujSuhlas(w, r);
      return;
    case Ciel::Externe:
      produkt_.OtvorExterne(w, r);
      return;
    case Ciel::Vitanie:
      if (vitanie_) vitanie_->Servuj(w, r, p);
      else http::NotFound(w);
      return;
    case Ciel::ZlaMetoda:
      http::ErrorReply(w, "podporované je len GET/HEAD", 405);
      return;
    case Ciel::Info:
      info_.Servuj(w, r);
      return;
    case Ciel::Kontajner:
      zakazky_.ServujSubor(w, r, p);
      return;
    case Ciel::SuborGvp:
      gvp_.ServujSubor(w, r, p);
      return;
    case Ciel::Viewer:
      if (p.empty() || p == ".") p = "index.html";
      if (!viewer_.Servuj(w, r, std::string(p))) {
        // No application yet: the root is the welcome page while the flow is on.
        if (vitanie_ && p == "index.html") vitanie_->ServujStranku(w);
        else http::NotFound(w);
      }
      return;
  }
}

}  // namespace viewsrv
