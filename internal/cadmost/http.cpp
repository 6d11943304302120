// The routes below "/cad": the adapter list, the counters, the event stream and the call.
#include "internal/http/json.hpp"
#include "internal/cadmost/sluzba.hpp"
#include "internal/pluginy/straz.hpp"

namespace cadmost {

namespace json = zaklad::json;

namespace {

// The largest call body accepted.
constexpr size_t kMaxTelo = 1 << 20;

// The envelope of a call's answer: "ok" is true exactly when chyba is null. An empty vysledok
// leaves its key out; a non-empty one goes in raw, so the caller must pass finished JSON.
void odpovedOp(http::ResponseWriter& w, int status, std::string_view vysledok, const protokol::Chyba* chyba) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  jw.Bool(chyba == nullptr);
  if (!vysledok.empty()) {
    jw.Key("vysledok");
    jw.Raw(vysledok);
  }
  if (chyba) {
    jw.Key("chyba");
    protokol::Zapis(jw, *chyba);
  }
  jw.EndObject();
  http::Json(w, status, jw, telo);
}

template <class T>
void odpoved(http::ResponseWriter& w, const T& hodnota) {
  std::string telo;
  json::Writer jw(telo);
  Zapis(jw, hodnota);
  http::Json(w, 200, jw, telo);
}

struct ZiadostOp {
  std::string adapter, op, args;
};

// Decoded as a record: unknown keys ignored, null leaves a field empty, a field of the
// wrong type fails.
std::optional<ZiadostOp> dekoduj(std::string_view telo) {
  auto v = json::Parse(telo);
  if (!v) return std::nullopt;
  ZiadostOp z;
  // A null body gives an empty request, which operacia then refuses with 400 because adapter and
  // op are empty.
  if (v->IsNull()) return z;
  if (v->typ() != json::Value::Typ::Object) return std::nullopt;
  auto polia = json::MatchFields(*v, {"adapter", "op", "args"});
  auto adapter = json::String(polia[0]);
  auto op = json::String(polia[1]);
  if (!adapter || !op) return std::nullopt;
  z.adapter = std::move(*adapter);
  z.op = std::move(*op);
  // The arguments stay JSON text, so a string keeps its quotes; without the key, args stays empty.
  if (polia[2]) z.args = std::string(polia[2]->Raw());
  return z;
}

}  // namespace

void Sluzba::ServeHTTP(http::ResponseWriter& w, const http::Request& r, std::string_view zvysok,
                       const pluginy::PovodZapisu& povod) {
  // The guard comes before every route; a refused request is answered with 403 and goes no
  // further.
  if (!pluginy::Straz(w, r, "CAD most", povod)) return;
  w.header().Set("Cache-Control", "no-cache");
  if (r.method == "GET" && zvysok == "adapters") return odpoved(w, Info());
  if (r.method == "GET" && zvysok == "stav") return odpoved(w, Stav());
  if (r.method == "GET" && zvysok == "udalosti") return udalosti(w, r);
  if (r.method == "POST" && zvysok == "op") return operacia(w, r);
  http::JsonChyba(w, 404, "neznámy cad endpoint: " + r.method + " …/cad/" + std::string(zvysok));
}

void Sluzba::operacia(http::ResponseWriter& w, const http::Request& r) {
  // A prefix test, so "application/json; charset=utf-8" passes, while a missing header gets 415.
  if (!r.header.Get("Content-Type").starts_with("application/json")) {
    http::JsonChyba(w, 415, "POST /cad/op čaká application/json");
    return;
  }
  // One byte over the limit is asked for, so that a body of exactly 1048576 bytes passes while one
  // of 1048577 shows its excess.
  auto telo = http::CitajNajviac(*r.body, kMaxTelo + 1);
  if (!telo || telo->size() > kMaxTelo) {
    http::JsonChyba(w, 400, "telo sa nedá prečítať alebo je nad 1 MB");
    return;
  }
  auto z = dekoduj(*telo);
  if (!z || z->adapter.empty() || z->op.empty()) {
    protokol::Chyba c(std::string(protokol::kZleArgumenty), "čakám JSON {adapter, op, args}");
    odpovedOp(w, 400, {}, &c);
    return;
  }
  auto [vysledok, chyba] = Zavolaj(z->adapter, z->op, z->args);
  if (chyba) {
    // Only bad arguments become 400, even when the adapter itself reports them; a timeout or a CAD
    // error is a 200 with "ok" false.
    odpovedOp(w, chyba->kod == protokol::kZleArgumenty ? 400 : 200, {}, &*chyba);
    return;
  }
  // odpovedOp would drop an empty result, so a success without one sends {}.
  odpovedOp(w, 200, vysledok.empty() ? std::string_view("{}") : std::string_view(vysledok), nullptr);
}

}  // namespace cadmost
