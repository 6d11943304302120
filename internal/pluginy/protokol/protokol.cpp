/*
 * Converts the plugin protocol between JSON text and C++ structs. Reading starts from
 * CitajManifest or CitajSpravu, which parse the text and pass the value to a Dekoduj function;
 * that one checks for an object, picks out the members it knows and runs pole on them, stopping at
 * the first error. Writing goes through the Zapis overloads, which append to a caller's writer,
 * and RiadokZiadosti, which builds a complete request line. The only shared state is a few
 * constant tables, so the functions need no order of calls.
 */
#include "internal/pluginy/protokol/protokol.hpp"

#include <algorithm>

namespace protokol {

namespace json = zaklad::json;
using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
using Typ = json::Value::Typ;

// The table is built on the first call and lives until the program ends, so the returned reference
// can be kept.
const std::map<std::string, int64_t>& Protokoly() {
  static const std::map<std::string, int64_t> p = {{"cad", 1}, {"sluzba", 1}};
  return p;
}

const std::vector<std::string>& PovinneJadro() {
  static const std::vector<std::string> j = {"ping", "identify", "getActiveFile", "flyTo", "getSelection"};
  return j;
}

// The match is exact and case-sensitive. ping and identify also stand in PovinneJadro while nastav
// and zdroj do not, so a change to one list does not carry over to the other.
bool JePotrubnaOp(std::string_view op) {
  return op == "ping" || op == "identify" || op == "nastav" || op == "zdroj";
}

const std::vector<std::string>& VyhradeneCesty() {
  static const std::vector<std::string> c = {"/", "/cad", "/gvp", "/pluginy", "/info", "/info.json", "/assets"};
  return c;
}

Error NovaChyba(std::string_view kod, std::string sprava) {
  return zaklad::MakeError<Chyba>(std::string(kod), std::move(sprava));
}

// Searches jadro first, then schopnosti, by exact name. An operation listed only in schopnosti
// counts as known, and a manifest with both lists empty knows none.
bool Manifest::Vie(std::string_view op) const {
  return std::find(jadro.begin(), jadro.end(), op) != jadro.end() ||
         std::find(schopnosti.begin(), schopnosti.end(), op) != schopnosti.end();
}

namespace {

// Puts a missing member and an explicit null on the same footing; the first test also keeps IsNull
// from being called on an empty optional.
bool jeNull(const std::optional<json::Value>& v) { return !v || v->IsNull(); }

// One member decoded into a field; the error names the record and the field as Go does.
template <class T, class F>
Error pole(const std::optional<json::Value>& v, T& ciel, F dekoduj, std::string_view zaznam, std::string_view meno) {
  // A missing or null member is a success that leaves ciel at whatever the caller's struct started
  // with.
  if (jeNull(v)) return {};
  auto r = dekoduj(*v);
  if (!r) return json::InField(r.error(), zaznam, meno);
  // Assigned only after decoding succeeded, so a failed member never leaves a half-written field.
  ciel = std::move(*r);
  return {};
}

Vysledok<std::string> text(const json::Value& v) { return json::String(v); }
Vysledok<int64_t> cele(const json::Value& v) { return json::Int64(v); }
Vysledok<bool> logicka(const json::Value& v) { return json::Bool(v); }
Vysledok<double> realne(const json::Value& v) { return json::Double(v); }

// Keeps the member as JSON text instead of decoding it, so any kind of value fits in one string
// and a JSON string keeps its quotes.
Vysledok<std::string> surova(const json::Value& v) { return json::Compact(v.Raw()); }

// A list whose elements decode with dekoduj; Go's decoder names the element's record.
template <class T, class F>
Vysledok<std::vector<T>> zoznam(const json::Value& v, F dekoduj, std::string_view typ) {
  if (v.typ() != Typ::Array) return Zle(json::MakeTypeError(v, typ));
  std::vector<T> out;
  out.reserve(v.Size());
  for (size_t i = 0; i < v.Size(); ++i) {
    json::Value e = v.At(i);
    // A null element becomes a default value instead of an error, which keeps the positions:
    // ["a",null,"b"] gives three strings with the middle one empty.
    if (e.IsNull()) {
      out.emplace_back();
      continue;
    }
    auto r = dekoduj(e);
    // One bad element fails the whole list; the elements decoded so far are dropped.
    if (!r) return Zle(r.error());
    out.push_back(std::move(*r));
  }
  return out;
}

Vysledok<std::vector<std::string>> texty(const json::Value& v) { return zoznam<std::string>(v, text, "[]string"); }

// An empty Error means v is an object. Null is refused too, so decoders that accept null must test
// for it before calling this.
Error mimoObjektu(const json::Value& v, std::string_view typ) {
  if (v.typ() == Typ::Object) return {};
  return json::MakeTypeError(v, typ);
}

Vysledok<Pole> dekodujPole(const json::Value& v) {
  if (Error e = mimoObjektu(v, "pluginy.Pole")) return Zle(e);
  // The results are read by position, in the order of the names given here: p[3] is default, p[6]
  // is moznosti. A new name belongs at the end, or every later index has to move with it.
  auto p = json::MatchFields(v, {"kluc", "typ", "nazov", "default", "min", "max", "moznosti"});
  Pole o;
  constexpr std::string_view z = "Pole";
  if (Error e = pole(p[0], o.kluc, text, z, "kluc")) return Zle(e);
  if (Error e = pole(p[1], o.typ, text, z, "typ")) return Zle(e);
  if (Error e = pole(p[2], o.nazov, text, z, "nazov")) return Zle(e);
  if (!jeNull(p[3])) {
    // Into a generic value every number must fit a double.
    if (Error e = json::CheckAny(*p[3])) return Zle(json::InField(e, z, "default"));
    // What is stored is the JSON text, not the checked number. Without a default the string stays
    // empty, and Zapis takes that as nothing to write.
    if (Error e = pole(p[3], o.default_, surova, z, "default")) return Zle(e);
  }
  // Decoded through a local so that o.min is set only when a value was given; a min of 0 therefore
  // stays distinct from no min at all.
  if (!jeNull(p[4])) {
    double d = 0;
    if (Error e = pole(p[4], d, realne, z, "min")) return Zle(e);
    o.min = d;
  }
  if (!jeNull(p[5])) {
    double d = 0;
    if (Error e = pole(p[5], d, realne, z, "max")) return Zle(e);
    o.max = d;
  }
  if (Error e = pole(p[6], o.moznosti, texty, z, "moznosti")) return Zle(e);
  return o;
}

Vysledok<Vrstva> dekodujVrstvu(const json::Value& v) {
  if (Error e = mimoObjektu(v, "protokol.Vrstva")) return Zle(e);
  auto p = json::MatchFields(v, {"id", "nazov", "zivy", "min_m_px", "max_m_px"});
  Vrstva o;
  constexpr std::string_view z = "Vrstva";
  if (Error e = pole(p[0], o.id, text, z, "id")) return Zle(e);
  if (Error e = pole(p[1], o.nazov, text, z, "nazov")) return Zle(e);
  if (Error e = pole(p[2], o.zivy, logicka, z, "zivy")) return Zle(e);
  if (Error e = pole(p[3], o.min_m_px, realne, z, "min_m_px")) return Zle(e);
  if (Error e = pole(p[4], o.max_m_px, realne, z, "max_m_px")) return Zle(e);
  return o;
}

}  // namespace

// Unlike the decoders of whole messages, this one answers null with a type error; DekodujSpravu
// skips a null chyba before calling it.
Vysledok<Chyba> DekodujChybu(const json::Value& v) {
  if (Error e = mimoObjektu(v, "protokol.Chyba")) return Zle(e);
  auto p = json::MatchFields(v, {"kod", "sprava", "hresult"});
  Chyba o;
  constexpr std::string_view z = "Chyba";
  if (Error e = pole(p[0], o.kod, text, z, "kod")) return Zle(e);
  if (Error e = pole(p[1], o.sprava, text, z, "sprava")) return Zle(e);
  if (Error e = pole(p[2], o.hresult, text, z, "hresult")) return Zle(e);
  return o;
}

// Checks JSON types only, not meaning: {} decodes without error, and druh is not looked up in
// Protokoly, so the caller has to judge the contents.
Vysledok<Manifest> DekodujManifest(const json::Value& v) {
  if (v.IsNull()) return Manifest{};
  if (Error e = mimoObjektu(v, "protokol.Manifest")) return Zle(e);
  auto p = json::MatchFields(
      v, {"protokol", "druh", "id", "nazov", "konfiguracia", "cad", "verzie", "jadro", "schopnosti", "cesty", "vrstvy"});
  Manifest m;
  constexpr std::string_view z = "Manifest";
  if (Error e = pole(p[0], m.protokol, cele, z, "protokol")) return Zle(e);
  if (Error e = pole(p[1], m.druh, text, z, "druh")) return Zle(e);
  if (Error e = pole(p[2], m.id, text, z, "id")) return Zle(e);
  if (Error e = pole(p[3], m.nazov, text, z, "nazov")) return Zle(e);
  // Binds the element decoder and the type name for errors, leaving the one-argument form that
  // pole expects.
  auto polia = [](const json::Value& x) { return zoznam<Pole>(x, dekodujPole, "[]protokol.Pole"); };
  if (Error e = pole(p[4], m.konfiguracia, polia, z, "konfiguracia")) return Zle(e);
  if (Error e = pole(p[5], m.cad, text, z, "cad")) return Zle(e);
  if (Error e = pole(p[6], m.verzie, texty, z, "verzie")) return Zle(e);
  if (Error e = pole(p[7], m.jadro, texty, z, "jadro")) return Zle(e);
  if (Error e = pole(p[8], m.schopnosti, texty, z, "schopnosti")) return Zle(e);
  if (Error e = pole(p[9], m.cesty, texty, z, "cesty")) return Zle(e);
  auto vrstvy = [](const json::Value& x) { return zoznam<Vrstva>(x, dekodujVrstvu, "[]protokol.Vrstva"); };
  if (Error e = pole(p[10], m.vrstvy, vrstvy, z, "vrstvy")) return Zle(e);
  return m;
}

Vysledok<Sprava> DekodujSpravu(const json::Value& v) {
  if (v.IsNull()) return Sprava{};
  if (Error e = mimoObjektu(v, "protokol.Sprava")) return Zle(e);
  auto p = json::MatchFields(v, {"id", "ok", "vysledok", "chyba", "udalost", "data"});
  Sprava s;
  constexpr std::string_view z = "Sprava";
  // An id of 0 is kept apart from a missing or null id, which leaves s.id unset.
  if (!jeNull(p[0])) {
    int64_t id = 0;
    if (Error e = pole(p[0], id, cele, z, "id")) return Zle(e);
    s.id = id;
  }
  if (Error e = pole(p[1], s.ok, logicka, z, "ok")) return Zle(e);
  // A null vysledok gets past this test but is skipped inside pole, so it ends the same as a
  // missing one.
  if (p[2]) {
    if (Error e = pole(p[2], s.vysledok, surova, z, "vysledok")) return Zle(e);
  }
  if (!jeNull(p[3])) {
    auto c = DekodujChybu(*p[3]);
    if (!c) return Zle(json::InField(c.error(), z, "chyba"));
    s.chyba = std::move(*c);
  }
  if (Error e = pole(p[4], s.udalost, text, z, "udalost")) return Zle(e);
  if (p[5]) {
    if (Error e = pole(p[5], s.data, surova, z, "data")) return Zle(e);
  }
  return s;
}

Vysledok<Identify> DekodujIdentify(const json::Value& v) {
  if (v.IsNull()) return Identify{};
  if (Error e = mimoObjektu(v, "protokol.Identify")) return Zle(e);
  auto p = json::MatchFields(v, {"cad", "sluzba", "verzia", "protokol", "port"});
  Identify o;
  constexpr std::string_view z = "Identify";
  if (Error e = pole(p[0], o.cad, text, z, "cad")) return Zle(e);
  if (Error e = pole(p[1], o.sluzba, text, z, "sluzba")) return Zle(e);
  if (Error e = pole(p[2], o.verzia, text, z, "verzia")) return Zle(e);
  if (Error e = pole(p[3], o.protokol, cele, z, "protokol")) return Zle(e);
  if (Error e = pole(p[4], o.port, cele, z, "port")) return Zle(e);
  return o;
}

// cad is a bool here, while Identify reads a member of the same name as text.
Vysledok<Ping> DekodujPing(const json::Value& v) {
  if (v.IsNull()) return Ping{};
  if (Error e = mimoObjektu(v, "protokol.Ping")) return Zle(e);
  auto p = json::MatchFields(v, {"cad", "subor", "ok"});
  Ping o;
  constexpr std::string_view z = "Ping";
  if (Error e = pole(p[0], o.cad, logicka, z, "cad")) return Zle(e);
  if (Error e = pole(p[1], o.subor, text, z, "subor")) return Zle(e);
  if (Error e = pole(p[2], o.ok, logicka, z, "ok")) return Zle(e);
  return o;
}

Vysledok<Manifest> CitajManifest(std::string_view text) {
  auto v = json::Parse(text);
  if (!v) return Zle(v.error());
  return DekodujManifest(*v);
}

Vysledok<Sprava> CitajSpravu(std::string_view riadok) {
  auto v = json::Parse(riadok);
  if (!v) return Zle(v.error());
  return DekodujSpravu(*v);
}

namespace {

// This and the writer text below overload the decoders of the same names. They must stay after the
// decoding functions: with both overloads visible, passing text or texty to pole would be
// ambiguous and fail to compile.
void texty(json::Writer& w, std::string_view kluc, const std::vector<std::string>& t) {
  if (t.empty()) return;
  w.Key(kluc);
  w.BeginArray();
  for (const auto& s : t) w.String(s);
  w.EndArray();
}

void text(json::Writer& w, std::string_view kluc, const std::string& t) {
  if (t.empty()) return;
  w.Key(kluc);
  w.String(t);
}

}  // namespace

void Zapis(json::Writer& w, const Vrstva& v) {
  w.BeginObject();
  w.Key("id");
  w.String(v.id);
  w.Key("nazov");
  w.String(v.nazov);
  if (v.zivy) {
    w.Key("zivy");
    w.Bool(true);
  }
  // Zero is treated as no limit given and left out, unlike min and max of a Pole, where 0 is
  // written.
  if (v.min_m_px != 0) {
    w.Key("min_m_px");
    w.Double(v.min_m_px);
  }
  if (v.max_m_px != 0) {
    w.Key("max_m_px");
    w.Double(v.max_m_px);
  }
  w.EndObject();
}

// protokol, druh and id are written even when empty or zero; the other members are left out when
// empty. Finish is not called here, so that is left to the owner of the writer.
void Zapis(json::Writer& w, const Manifest& m) {
  w.BeginObject();
  w.Key("protokol");
  w.Int(m.protokol);
  w.Key("druh");
  w.String(m.druh);
  w.Key("id");
  w.String(m.id);
  text(w, "nazov", m.nazov);
  if (!m.konfiguracia.empty()) {
    w.Key("konfiguracia");
    w.BeginArray();
    for (const Pole& p : m.konfiguracia) {
      w.BeginObject();
      w.Key("kluc");
      w.String(p.kluc);
      w.Key("typ");
      w.String(p.typ);
      w.Key("nazov");
      w.String(p.nazov);
      if (!p.default_.empty()) {
        // default_ is already JSON, so it goes in raw; writing it with String would quote a text
        // default a second time.
        w.Key("default");
        w.Raw(p.default_);
      }
      if (p.min) {
        w.Key("min");
        w.Double(*p.min);
      }
      if (p.max) {
        w.Key("max");
        w.Double(*p.max);
      }
      texty(w, "moznosti", p.moznosti);
      w.EndObject();
    }
    w.EndArray();
  }
  text(w, "cad", m.cad);
  texty(w, "verzie", m.verzie);
  texty(w, "jadro", m.jadro);
  texty(w, "schopnosti", m.schopnosti);
  texty(w, "cesty", m.cesty);
  if (!m.vrstvy.empty()) {
    w.Key("vrstvy");
    w.BeginArray();
    for (const Vrstva& v : m.vrstvy) Zapis(w, v);
    w.EndArray();
  }
  w.EndObject();
}

void Zapis(json::Writer& w, const Chyba& c) {
  w.BeginObject();
  w.Key("kod");
  w.String(c.kod);
  w.Key("sprava");
  w.String(c.sprava);
  text(w, "hresult", c.hresult);
  w.EndObject();
}

Vysledok<std::string> RiadokZiadosti(const Ziadost& z) {
  std::string out;
  // Only an estimate: the fixed characters with args take 24, leaving 8 for the digits of the id.
  // A longer id or escaped characters in op just make the string grow.
  out.reserve(32 + z.op.size() + z.args.size());
  json::Writer w(out);
  w.BeginObject();
  w.Key("id");
  w.Int(z.id);
  w.Key("op");
  w.String(z.op);
  // Empty args drop the whole member, since a key followed by empty raw text would not be valid
  // JSON.
  if (!z.args.empty()) {
    w.Key("args");
    w.Raw(z.args);
  }
  w.EndObject();
  // Errors met while writing surface here, before the newline that ends the request, so a failed
  // request yields no line at all.
  if (Error e = w.Finish()) return Zle(e);
  out += '\n';
  return out;
}

}  // namespace protokol
