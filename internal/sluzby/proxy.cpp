/*
 * Forwards a request to the local port of the enabled service plugin that claims its path.
 * ServeHTTP runs the guard first, then finds the plugin, checks its port and passes the request
 * on. A path nobody claims gets 404, while a plugin that is not running or does not answer gets
 * 502 with a coded error. Info lists the enabled services from snapshots of their state.
 */
#include "internal/sluzby/proxy.hpp"

#include "internal/http/json.hpp"
#include "internal/pluginy/straz.hpp"

namespace sluzby {

namespace json = zaklad::json;

namespace {

// Matches whole path segments: /wms owns /wms and /wms/a but not /wmsx. The size test must come
// first, as it keeps the index in range.
bool Vlastni(std::string_view cesta, std::string_view c) {
  return cesta == c || (cesta.size() > c.size() && cesta.starts_with(c) && cesta[c.size()] == '/');
}

// {"chyba": {...}, "ok": false} with 502: keys sorted, as every plugin-level failure.
void nedostupna(http::ResponseWriter& w, std::string sprava) {
  const protokol::Chyba c(std::string(protokol::kSluzbaNedostupna), std::move(sprava));
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("chyba");
  protokol::Zapis(jw, c);
  jw.Key("ok");
  jw.Bool(false);
  jw.EndObject();
  http::Json(w, 502, jw, telo);
}

}  // namespace

void Zapis(json::Writer& w, const InfoSluzba& s) {
  w.BeginObject();
  w.Key("id");
  w.String(s.id);
  w.Key("nazov");
  w.String(s.nazov);
  w.Key("stav");
  w.String(s.stav);
  w.Key("cesty");
  w.BeginArray();
  for (const std::string& c : s.cesty) w.String(c);
  w.EndArray();
  // vrstvy is left out when empty, while cesty is written even as an empty array.
  if (!s.vrstvy.empty()) {
    w.Key("vrstvy");
    w.BeginArray();
    for (const protokol::Vrstva& v : s.vrstvy) protokol::Zapis(w, v);
    w.EndArray();
  }
  w.EndObject();
}

Proxy::Proxy(pluginy::Host& host, pluginy::PovodZapisu povod, http::MoznostiProxy moznosti)
    : h_(host), log_(host.Log()), povod_(std::move(povod)), preposielac_(moznosti) {}

std::unique_ptr<Proxy> Proxy::Nova(pluginy::Host& host, pluginy::PovodZapisu povod, http::MoznostiProxy moznosti) {
  return std::unique_ptr<Proxy>(new Proxy(host, std::move(povod), moznosti));
}

pluginy::Plugin* Proxy::Plugin(std::string_view cesta) const {
  for (pluginy::Plugin* p : h_.Druhu("sluzba")) {
    if (!p->Zapnuty()) continue;
    // The first match in the host's order wins, even if a later plugin claims a longer path.
    for (const std::string& c : p->Manifest().cesty) {
      if (Vlastni(cesta, c)) return p;
    }
  }
  return nullptr;
}

std::vector<InfoSluzba> Proxy::Info() const {
  std::vector<InfoSluzba> out;
  for (pluginy::Plugin* p : h_.Druhu("sluzba")) {
    pluginy::Stav s = p->Snimka();
    if (!s.zapnuty) continue;
    out.push_back(InfoSluzba{.id = s.id,
                             .nazov = s.nazov.empty() ? s.id : s.nazov,
                             .stav = s.stav,
                             .cesty = s.manifest.cesty,
                             .vrstvy = s.manifest.vrstvy});
  }
  return out;
}

void Proxy::ServeHTTP(http::ResponseWriter& w, http::Request& r) {
  if (!pluginy::Straz(w, r, kMeno, povod_)) return;
  pluginy::Plugin* p = Plugin(r.path);
  if (p == nullptr) {
    http::JsonChyba(w, 404, "žiadna zapnutá služba pre " + r.path);
    return;
  }
  const int64_t port = p->Port();
  // The port is read once, so the value checked is the one forwarded to, and the cast to int below
  // cannot overflow.
  if (port <= 0 || port > 65535) {
    nedostupna(w, p->Id() + ": služba nebeží (stav " + p->StavPluginu() + ")");
    return;
  }
  const std::string id = p->Id();
  preposielac_.Preposli(w, r, http::Ciel::Loopback(static_cast<int>(port)),
                        [this, &id](http::ResponseWriter& ww, const http::Request& rr, const http::ZlyhanieProxy& z) {
                          // Every reported failure is logged, but the 502 is written only if no
                          // part of the response has started, since a second status could not
                          // follow. id is captured by reference, so this callback must not outlive
                          // the call.
                          log_->Printf("[%s] proxy %s: %v", id, rr.path, z.chyba);
                          if (!z.odpoved_zacata) nedostupna(ww, id + ": služba neodpovedá: " + z.chyba.Text());
                        });
}

}  // namespace sluzby
