#include "internal/viewsrv/server.hpp"

#include "internal/http/json.hpp"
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

std::unique_ptr<Server> Server::New(std::string dataDir) {
  return std::unique_ptr<Server>(new Server(std::move(dataDir)));
}

void Server::NastavVitanie(Vitanie vitanie) {
  // The old flow, if any, is gone (its download joined) before the new one takes the routes.
  vitanie_.reset();
  vitanie_ = std::make_unique<Uvitanie>(std::move(vitanie), viewer_, zakazky_, produkt_, povod_);
}

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  if (!povod_.HostDovoleny(r.host)) {
    http::JsonChyba(
        w, 403, "požiadavka na cudzieho hostiteľa " + r.host + " — server odpovedá len na localhost / vlastnej adrese");
    return;
  }
  std::string cista = url::PathClean("/" + r.path);
  std::string_view p = std::string_view(cista).substr(1);

  if (JePodcestou(p, "pluginy")) {
    servujPluginy(w, r, p);
    return;
  }
  if (JePodcestou(p, "cad")) {
    http::JsonChyba(w, 404, "CAD most nie je zapnutý (bez plugins/ vedľa exe)");
    return;
  }
  if (p == "gvp" || p.starts_with("gvp/")) {
    gvp_.Servuj(w, r, p == "gvp" ? p : p.substr(4));
    return;
  }
  if (p == "nastavenia/telemetria") {
    produkt_.ServujSuhlas(w, r);
    return;
  }
  if (p == "externe") {
    produkt_.OtvorExterne(w, r);
    return;
  }
  if (p.starts_with("_vitaj/")) {
    if (vitanie_) vitanie_->Servuj(w, r, p);
    else http::NotFound(w);
    return;
  }
  if (r.method != "GET" && r.method != "HEAD") {
    http::ErrorReply(w, "podporované je len GET/HEAD", 405);
    return;
  }
  if (p.empty() || p == ".") p = "index.html";
  if (p == "info" || p == "info.json") {
    info_.Servuj(w, r);
  } else if (zaklad::KonciBezOhladuNaVelkost(p, ".gvc")) {
    zakazky_.ServujSubor(w, r, p);
  } else if (zaklad::KonciBezOhladuNaVelkost(p, ".gvp")) {
    gvp_.ServujSubor(w, r, p);
  } else if (!viewer_.Servuj(w, r, std::string(p))) {
    // No application yet: the root is the welcome page while the flow is on.
    if (vitanie_ && p == "index.html") vitanie_->ServujStranku(w);
    else http::NotFound(w);
  }
}

}  // namespace viewsrv
