#include "internal/viewsrv/server.hpp"

#include "internal/gvpsrv/odpoved.hpp"
#include "internal/gvpsrv/povod.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

bool JePodcestou(std::string_view p, std::string_view koren) {
  return p == koren || (p.size() > koren.size() && p.starts_with(koren) && p[koren.size()] == '/');
}

}  // namespace

void Server::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  if (!gvpsrv::HostDovoleny(r.host)) {
    gvpsrv::Chyba(w, 403,
                  "požiadavka na cudzieho hostiteľa " + r.host + " — server odpovedá len na localhost / vlastnej adrese");
    return;
  }
  std::string cista = url::PathClean("/" + r.path);
  std::string_view p = std::string_view(cista).substr(1);

  if (JePodcestou(p, "pluginy")) {
    gvpsrv::Chyba(w, 404, "pluginy nie sú zapnuté (bez plugins/ vedľa exe)");
    return;
  }
  if (JePodcestou(p, "cad")) {
    gvpsrv::Chyba(w, 404, "CAD most nie je zapnutý (bez plugins/ vedľa exe)");
    return;
  }
  if (p == "gvp" || p.starts_with("gvp/")) {
    routeGvp(w, r, p == "gvp" ? p : p.substr(4));
    return;
  }
  if (p == "nastavenia/telemetria") {
    servirujSuhlas(w, r);
    return;
  }
  if (p == "externe") {
    otvorExterne(w, r);
    return;
  }
  if (p.starts_with("_vitaj/")) {
    servirujVitaj(w, r, p);
    return;
  }
  if (r.method != "GET" && r.method != "HEAD") {
    http::ErrorReply(w, "podporované je len GET/HEAD", 405);
    return;
  }
  if (p.empty() || p == ".") p = "index.html";
  if (p == "info" || p == "info.json") {
    servirujInfo(w, r);
  } else if (zaklad::KonciBezOhladuNaVelkost(p, ".gvc")) {
    servirujGvc(w, r, dataDir_, p);
  } else if (zaklad::KonciBezOhladuNaVelkost(p, ".gvp")) {
    servirujGvp(w, r, p);
  } else {
    servirujViewer(w, r, std::string(p));
  }
}

}  // namespace viewsrv
