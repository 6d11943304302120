// The /pluginy API: the list, and enabling, disabling and configuring one plugin.
#include "internal/http/json.hpp"
#include "internal/pluginy/host.hpp"
#include "internal/pluginy/straz.hpp"

namespace pluginy {

namespace json = zaklad::json;

namespace {

// The largest configuration body read.
constexpr size_t kMaxTelo = 65536;

// The ok flag follows from chyba alone, so pass plugin for success or chyba for failure; a null
// pointer leaves its key out of the reply.
void odpoved(http::ResponseWriter& w, int status, const Stav* plugin, const protokol::Chyba* chyba) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  jw.Bool(chyba == nullptr);
  if (plugin) {
    jw.Key("plugin");
    Zapis(jw, *plugin);
  }
  if (chyba) {
    jw.Key("chyba");
    protokol::Zapis(jw, *chyba);
  }
  jw.EndObject();
  http::Json(w, status, jw, telo);
}

// The body code is kZleArgumenty whatever the HTTP status is: an unknown plugin gets it with 404,
// a rejected configuration with 400.
void zleArgumenty(http::ResponseWriter& w, int status, std::string sprava) {
  protokol::Chyba c(std::string(protokol::kZleArgumenty), std::move(sprava));
  odpoved(w, status, nullptr, &c);
}

}  // namespace

void Host::ServeHTTP(http::ResponseWriter& w, const http::Request& r, std::string_view zvysok,
                     const PovodZapisu& povod) {
  // Straz must come first: on false it has already answered, and nothing more may be written to w.
  if (!Straz(w, r, "pluginy", povod)) return;
  w.header().Set("Cache-Control", "no-cache");
  if (zvysok.empty()) {
    if (r.method != "GET") {
      http::JsonChyba(w, 405, "GET /pluginy");
      return;
    }
    std::string telo;
    json::Writer jw(telo);
    jw.BeginObject();
    jw.Key("protokol");
    jw.BeginObject();
    for (const auto& [druh, cislo] : protokol::Protokoly()) {
      jw.Key(druh);
      jw.Int(cislo);
    }
    jw.EndObject();
    jw.Key("pluginy");
    jw.BeginArray();
    for (const Stav& s : Pluginy()) Zapis(jw, s);
    jw.EndArray();
    jw.EndObject();
    http::Json(w, 200, jw, telo);
    return;
  }
  // The first slash alone splits, so "s/zapni/extra" gives id "s" and action "zapni/extra", which
  // ends as an unknown action. Without a slash the action stays empty and the next check answers
  // 404.
  const size_t lomka = zvysok.find('/');
  const std::string_view id = zvysok.substr(0, lomka);
  const std::string_view akcia = lomka == std::string_view::npos ? std::string_view() : zvysok.substr(lomka + 1);
  if (r.method != "POST" || id.empty() || akcia.empty()) {
    http::JsonChyba(w, 404, "neznámy endpoint: " + r.method + " …/pluginy/" + std::string(zvysok));
    return;
  }
  // The plugin is looked up before the action is read, so an unknown id is reported first even
  // when the action is wrong too.
  Plugin* p = Najdi(id);
  if (p == nullptr) {
    zleArgumenty(w, 404, "neznámy plugin " + std::string(id));
    return;
  }
  zaklad::Error e;
  if (akcia == "zapni") {
    e = Zapni(id);
  } else if (akcia == "vypni") {
    e = Vypni(id);
  } else if (akcia == "konfiguracia") {
    if (!r.header.Get("Content-Type").starts_with("application/json")) {
      http::JsonChyba(w, 415, "POST konfiguracia čaká application/json");
      return;
    }
    constexpr std::string_view kZleTelo = "čakám JSON objekt {kluc: hodnota}";
    // Asking for one byte above the limit tells a full body from a longer one: 65536 bytes pass,
    // while 65537 make size() exceed kMaxTelo and give 400.
    auto telo = http::CitajNajviac(*r.body, kMaxTelo + 1);
    if (!telo || telo->size() > kMaxTelo) {
      zleArgumenty(w, 400, std::string(kZleTelo));
      return;
    }
    // ParseFirst takes the first value and tolerates text after it, so {"c":10} followed by a
    // stray word is still accepted.
    auto v = json::ParseFirst(*telo);
    if (!v || v->typ() != json::Value::Typ::Object || json::CheckAny(*v)) {
      zleArgumenty(w, 400, std::string(kZleTelo));
      return;
    }
    auto hodnoty = json::Map(*v);
    if (!hodnoty) {
      zleArgumenty(w, 400, std::string(kZleTelo));
      return;
    }
    e = NastavKonfiguraciu(id, *hodnoty);
  } else {
    http::JsonChyba(w, 404, "neznáma akcia " + std::string(akcia) + " (zapni | vypni | konfiguracia)");
    return;
  }
  if (e) {
    zleArgumenty(w, 400, e.Text());
    return;
  }
  // Taken after the action, so the reply shows the state the action left behind.
  Stav s = p->Snimka();
  odpoved(w, 200, &s, nullptr);
}

}  // namespace pluginy
