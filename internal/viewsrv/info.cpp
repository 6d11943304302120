/*
 * Builds the JSON info reply anew for each request. Nacitaj keeps the file's text, Servuj parses
 * it into a key map, lets product keys fill gaps and then writes program facts over whatever is
 * there. Plugin, CAD and service parts are written as text and parsed back into values, so a part
 * that fails to encode is dropped while the rest is still served.
 */
#include "internal/viewsrv/info.hpp"

#include "internal/cadmost/sluzba.hpp"
#include "internal/gvpsrv/schema.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/sluzby/proxy.hpp"
#include "internal/viewsrv/povod.hpp"
#include "internal/viewsrv/produkt.hpp"
#include "internal/zaklad/json.hpp"

namespace viewsrv {

namespace json = zaklad::json;

// Rejected text leaves the previously stored text in place. Valid JSON that is not an object is
// stored too, but Servuj takes no keys from it.
void InfoDokument::Nacitaj(std::string_view obsah) {
  if (obsah.empty() || !json::Parse(obsah)) return;
  infoJSON_ = std::string(obsah);
}

namespace {

// An empty layer list gives an empty array, not an error.
zaklad::Vysledok<json::Value> zoznamVrstiev(const std::vector<protokol::Vrstva>& vrstvy) {
  std::string s;
  json::Writer jw(s);
  jw.BeginArray();
  for (const protokol::Vrstva& v : vrstvy) protokol::Zapis(jw, v);
  jw.EndArray();
  if (zaklad::Error e = jw.Finish()) return zaklad::Zle(e);
  return json::Parse(s);
}

}  // namespace

// "sluzby" lists the enabled services; "wms" points the viewer at the map service, the
// last one listed that owns "/wms" exactly.
void InfoDokument::pridajSluzby(std::map<std::string, json::Value>& obj) const {
  const std::vector<sluzby::InfoSluzba> zoznam = sluzby_->Info();
  if (zoznam.empty()) return;
  std::string s;
  json::Writer jw(s);
  jw.BeginArray();
  for (const sluzby::InfoSluzba& i : zoznam) sluzby::Zapis(jw, i);
  jw.EndArray();
  // Finish returns an error value, so true here means failure, and both "sluzby" and "wms" are
  // then left out.
  if (jw.Finish()) return;
  if (auto v = json::Parse(s)) obj["sluzby"] = *v;
  for (const sluzby::InfoSluzba& i : zoznam) {
    // The comparison is on the whole path, so a service owning only "/wms/x" is passed over.
    if (std::find(i.cesty.begin(), i.cesty.end(), "/wms") == i.cesty.end()) continue;
    auto vrstvy = zoznamVrstiev(i.vrstvy);
    if (!vrstvy) continue;
    std::map<std::string, json::Value> wms;
    // pluginy_ is used without a test, so it must be set whenever sluzby_ is.
    wms["url"] = json::Value::FromString(pluginy_->VerejnaURL() + "/wms");
    wms["stav"] = json::Value::FromString(i.stav);
    wms["vrstvy"] = *vrstvy;
    auto telo = json::Encode(wms);
    if (!telo) continue;
    // Assignment overwrites, which is why a later matching service replaces an earlier one.
    if (auto v = json::Parse(*telo)) obj["wms"] = *v;
  }
}

// The program's own facts are the port's stability, its version and the sidecar schema.
void InfoDokument::Servuj(http::ResponseWriter& w, const http::Request& r) const {
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  povod_.CORS(w, r);
  w.header().Set("Cache-Control", "no-cache");

  const std::string zaklad = infoJSON_.empty() ? std::string("{}") : infoJSON_;
  std::map<std::string, json::Value> obj;
  if (auto v = json::Parse(zaklad); v && v->typ() == json::Value::Typ::Object) {
    if (auto m = json::Map(*v)) obj = std::move(*m);
  }
  if (const Produkt* prod = produkt_.produkt()) {
    for (const auto& [kluc, hodnota] : prod->Info) {
      // try_emplace keeps an existing key: with "a":"x" in the file and a = "y" in the product,
      // the reply holds "x". Empty product values add no key.
      if (!hodnota.empty()) obj.try_emplace(kluc, json::Value::FromString(hodnota));
    }
  }
  if (pluginy_) {
    std::string zoznam;
    json::Writer jw(zoznam);
    jw.BeginArray();
    for (const pluginy::InfoPlugin& i : pluginy_->Info()) pluginy::Zapis(jw, i);
    jw.EndArray();
    if (!jw.Finish()) {
      if (auto v = json::Parse(zoznam)) obj["pluginy"] = *v;
    }
  }
  // The adapters are the viewer's business only once the user has enabled one.
  if (cad_ && cad_->Zapnuty()) {
    std::string cad;
    json::Writer jw(cad);
    Zapis(jw, cad_->Info());
    if (!jw.Finish()) {
      if (auto v = json::Parse(cad)) obj["cad"] = *v;
    }
  }
  if (sluzby_) pridajSluzby(obj);
  // The key appears only when true, so a reader takes its absence as false.
  if (portNestaly_) obj["port_nestaly"] = json::Value::FromBool(true);
  if (!verziaExe_.empty()) {
    obj["exe"] = json::Value::FromString(verziaExe_);
    obj["gvp_schema"] = json::Value::FromString(gvpsrv::SchemaVersion());
  }
  auto telo = json::Encode(obj);
  // If the merged map cannot be encoded, the file's own text, or {}, is sent instead.
  const std::string body = telo ? std::move(*telo) : zaklad;
  http::ServeContent(w, r, "info.json", http::Obsah{.size = static_cast<int64_t>(body.size()),
                                                                    .data = body});
}

}  // namespace viewsrv
