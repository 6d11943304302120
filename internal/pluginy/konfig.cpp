/*
 * Loads and saves the user's plugin choices as JSON and checks submitted values against the fields
 * a manifest declares. Loading passes from nacitajKonfig to dekoduj, and a missing, unparsable or
 * misshapen file ends as an empty Konfig, not as an error. Saving passes from ulozKonfig to
 * KodujKonfig, which writes both top keys even when their maps are empty. overKonfiguraciu stands
 * apart: it touches no file and changes nothing. The functions share no state.
 */
#include "internal/pluginy/konfig.hpp"

#include <algorithm>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace pluginy {

namespace json = zaklad::json;
using zaklad::Error;
using zaklad::Errorf;
using Typ = json::Value::Typ;

std::string PredvolenaKonfigCesta() {
  auto d = zaklad::AdresarLokalnychDat();
  if (d.empty()) return {};
  return zaklad::TextCesty(d / "Grevanor" / "GV_Viewer" / "pluginy.json");
}

namespace {

// A Go map decoded strictly: anything that is not the expected shape fails the whole file.
bool dekoduj(const json::Value& v, Konfig& k) {
  if (v.typ() != Typ::Object) return false;
  auto p = json::MatchFields(v, {"zapnute", "konfiguracia"});
  if (p[0] && !p[0]->IsNull()) {
    auto m = json::Map(*p[0]);
    if (!m) return false;
    for (const auto& [id, b] : *m) {
      // A null counts as disabled but keeps its id in the map, so {"a":null} loads as one entry
      // with false.
      if (b.IsNull()) {
        k.zapnute[id] = false;
        continue;
      }
      auto x = json::Bool(b);
      if (!x) return false;
      k.zapnute[id] = *x;
    }
  }
  if (p[1] && !p[1]->IsNull()) {
    auto m = json::Map(*p[1]);
    if (!m) return false;
    for (const auto& [id, hodnoty] : *m) {
      auto h = json::Map(hodnoty);
      if (!h) return false;
      for (const auto& [kluc, x] : *h) {
        if (json::CheckAny(x)) return false;
      }
      k.konfiguracia[id] = std::move(*h);
    }
  }
  return true;
}

}  // namespace

Konfig nacitajKonfig(const std::string& cesta) {
  if (cesta.empty()) return {};
  auto obsah = zaklad::CitajSubor(cesta);
  if (!obsah) return {};
  auto v = json::Parse(*obsah);
  if (!v) return {};
  Konfig k;
  // A failed dekoduj may have filled part of k already, for example zapnute before a bad
  // konfiguracia, so k is dropped and a fresh one returned.
  if (!dekoduj(*v, k)) return {};
  return k;
}

std::string KodujKonfig(const Konfig& k) {
  std::string out;
  json::Writer w(out, {.indent = true});
  w.BeginObject();
  w.Key("zapnute");
  w.BeginObject();
  for (const auto& [id, b] : k.zapnute) {
    w.Key(id);
    w.Bool(b);
  }
  w.EndObject();
  w.Key("konfiguracia");
  w.BeginObject();
  for (const auto& [id, h] : k.konfiguracia) {
    w.Key(id);
    w.Write(h);
  }
  w.EndObject();
  w.EndObject();
  (void)w.Finish();
  return out;
}

Error ulozKonfig(const std::string& cesta, const Konfig& k) {
  if (cesta.empty()) return {};
  // The folder may not exist before the first save. A bare file name has no parent, and then there
  // is nothing to create.
  const std::string adresar = zaklad::TextCesty(zaklad::CestaZTextu(cesta).parent_path());
  if (!adresar.empty()) {
    if (Error e = zaklad::VytvorAdresare(adresar, 0755)) return e;
  }
  return zaklad::NahradSubor(cesta, KodujKonfig(k), 0644);
}

Error overKonfiguraciu(const std::map<std::string, json::Value>& hodnoty, const protokol::Manifest& m) {
  // The map holds views and pointers into m, so it must not outlive m. When two fields share a
  // key, the later one wins.
  std::map<std::string_view, const protokol::Pole*> polia;
  for (const auto& p : m.konfiguracia) polia[p.kluc] = &p;
  // Only submitted keys are checked; a declared field that is absent from hodnoty is no error.
  for (const auto& [kluc, v] : hodnoty) {
    auto it = polia.find(kluc);
    if (it == polia.end()) return Errorf("neznámy kľúč konfigurácie %q", kluc);
    const protokol::Pole& p = *it->second;
    if (p.typ == "bool") {
      if (v.typ() != Typ::Bool) return Errorf("%s: čakám true/false", kluc);
    } else if (p.typ == "text") {
      if (v.typ() != Typ::String) return Errorf("%s: čakám text", kluc);
    } else if (p.typ == "cislo") {
      if (v.typ() != Typ::Number) return Errorf("%s: čakám číslo", kluc);
      const double x = v.number();
      // Both bounds are inclusive and either may be missing: with max 10, the value 10 fits and
      // 10.5 does not.
      if ((p.min && x < *p.min) || (p.max && x > *p.max)) return Errorf("%s: mimo rozsahu", kluc);
    } else if (p.typ == "vyber") {
      if (v.typ() != Typ::String) return Errorf("%s: čakám text", kluc);
      // A choice field that lists no options refuses every text.
      if (std::find(p.moznosti.begin(), p.moznosti.end(), v.text()) == p.moznosti.end()) {
        return Errorf("%s: %q nie je medzi možnosťami", kluc, v.text());
      }
    } else {
      return Errorf("%s: neznámy typ poľa %q v manifeste", kluc, p.typ);
    }
  }
  return {};
}

}  // namespace pluginy
