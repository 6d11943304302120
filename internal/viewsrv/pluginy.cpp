// The plugin routes: "/pluginy" and everything below it go to the plugin host, "/cad" and
// everything below it to the CAD bridge over that host, and the paths enabled services own
// to the service proxy, all behind the server's own origin rules; without a host they are
// not enabled.
#include "internal/cadmost/sluzba.hpp"
#include "internal/http/json.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/sluzby/proxy.hpp"
#include "internal/viewsrv/server.hpp"

namespace viewsrv {

void Server::NastavPluginy(pluginy::Host* host) {
  pluginy_ = host;
  cad_ = cadmost::Sluzba::Nova(host);
  sluzby_ = host ? sluzby::Proxy::Nova(*host, [this](const http::Request& q) { return povod_.PovodZapisuDovoleny(q); })
                 : nullptr;
  info_.NastavPluginy(host, sluzby_.get());
  info_.NastavCad(cad_.get());
  if (host == nullptr) {
    gvp_.PriVytvoreni({});
    return;
  }
  host->NastavZdroj(zdrojGvp());
  gvp_.PriVytvoreni([this] { pluginy_->NastavZdroj(zdrojGvp()); });
}

void Server::servujPluginy(http::ResponseWriter& w, http::Request& r, std::string_view p) {
  if (pluginy_ == nullptr) {
    http::JsonChyba(w, 404, "pluginy nie sú zapnuté (bez plugins/ vedľa exe)");
    return;
  }
  std::string_view zvysok = p.size() > 7 ? p.substr(8) : std::string_view();
  pluginy_->ServeHTTP(w, r, zvysok, [this](const http::Request& q) { return povod_.PovodZapisuDovoleny(q); });
}

void Server::servujCad(http::ResponseWriter& w, http::Request& r, std::string_view p) {
  if (cad_ == nullptr) {
    http::JsonChyba(w, 404, "CAD most nie je zapnutý (bez plugins/ vedľa exe)");
    return;
  }
  std::string_view zvysok = p.size() > 3 ? p.substr(4) : std::string_view();
  cad_->ServeHTTP(w, r, zvysok, [this](const http::Request& q) { return povod_.PovodZapisuDovoleny(q); });
}

}  // namespace viewsrv
