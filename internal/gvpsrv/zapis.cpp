// A write batch on an open connection: every operation in one transaction, checked
// against the write policy and the table's real columns, with references between the
// operations, base64 blobs, geometries, the children of deleted rows and the tile layers
// of renders. Identifiers placed into statements are only policy tables and the table's
// own columns; every value is a bound parameter.
#include <chrono>
#include <ctime>
#include <map>
#include <set>
#include <unordered_map>
#include <variant>

#include "internal/gvpsrv/geom.hpp"
#include "internal/gvpsrv/politika.hpp"
#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/zaklad/base64.hpp"

namespace gvpsrv {

namespace json = zaklad::json;
using sqlite::Prikaz;
using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

std::string casTeraz() {
  const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[32];
  std::strftime(b, sizeof b, "%Y-%m-%dT%H:%M:%SZ", &tm);
  return b;
}

// An identifier from the policy or from the table's own columns, quoted so that a
// column name of an odd file can never be read as SQL.
std::string id(std::string_view meno) {
  std::string out = "\"";
  for (char c : meno) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

struct Blob {
  std::string bajty;
};
// A value that SQLite cannot take (an array, an object that is no reference form); the
// text is the Go type the driver names in its refusal.
struct Nevhodna {
  std::string typ;
};
using Hodnota = std::variant<std::monostate, std::string, double, int64_t, Blob, Nevhodna>;

using Odkazy = std::unordered_map<std::string, int64_t>;

struct Stlpce {
  std::set<std::string, std::less<>> mena;
  std::string kluc;
};

// What one batch keeps between its operations: the refs, the columns of the tables it
// touched and its prepared statements (a batch of many rows reuses a few statements).
struct Davka {
  sqlite::Databaza& tx;
  const Politika& politika;
  Odkazy odkazy;
  std::map<std::string, Stlpce, std::less<>> stlpce;
  std::map<std::string, Prikaz, std::less<>> prikazy;

  Vysledok<Prikaz*> prikaz(const std::string& sql) {
    auto it = prikazy.find(sql);
    if (it == prikazy.end()) {
      auto p = tx.Priprav(sql);
      if (!p) return Zle(p.error());
      it = prikazy.emplace(sql, std::move(*p)).first;
    } else {
      it->second.Reset();
    }
    return &it->second;
  }
};

Error chybaSql(const Error& e) { return chyba400("SQLite: %v", e); }

Error chybaOdkazu(std::string_view nazov) {
  return chyba400("neznámy odkaz $ref '%v' (insert s týmto ref musí byť skôr v dávke)", nazov);
}

Vysledok<const Stlpce*> stlpce(Davka& d, const std::string& tabulka) {
  if (auto it = d.stlpce.find(tabulka); it != d.stlpce.end()) return &it->second;
  auto p = d.tx.Priprav("PRAGMA table_info(" + id(tabulka) + ")");
  if (!p) return Zle(p.error());
  Stlpce s;
  int klucov = 0;
  for (;;) {
    auto r = p->Krok();
    if (!r) return Zle(r.error());
    if (!*r) break;
    s.mena.insert(p->Text(1));
    if (p->Cele(5) == 1) s.kluc = p->Text(1);
    if (p->Cele(5) > 0) klucov++;
  }
  // A composite key has a column at position 1 too, but it does not name one row.
  if (s.kluc.empty() || klucov != 1) {
    return Zle(chyba400("tabuľka %s nemá jednostĺpcový primárny kľúč", tabulka));
  }
  return &d.stlpce.emplace(tabulka, std::move(s)).first->second;
}

Vysledok<int64_t> najdiOdkaz(const Odkazy& odkazy, const json::Value& v) {
  if (v.typ() == json::Value::Typ::String) {
    if (auto it = odkazy.find(std::string(v.text())); it != odkazy.end()) return it->second;
  }
  return Zle(chybaOdkazu(goV(v)));
}

// Generic maps, as Go decodes them: one entry per key, the last repeated one winning.
std::optional<std::pair<std::string, json::Value>> jedinyClen(const json::Value& v) {
  if (v.typ() != json::Value::Typ::Object || v.Size() == 0) return std::nullopt;
  auto m = json::Map(v);
  if (!m || m->size() != 1) return std::nullopt;
  return *m->begin();
}

Hodnota obycajna(const json::Value& v) {
  switch (v.typ()) {
    case json::Value::Typ::Null: return std::monostate{};
    case json::Value::Typ::Bool: return int64_t{v.boolean() ? 1 : 0};
    case json::Value::Typ::Number: return v.number();
    case json::Value::Typ::String: return std::string(v.text());
    case json::Value::Typ::Array: return Nevhodna{"[]interface {}, a slice"};
    case json::Value::Typ::Object: return Nevhodna{"map[string]interface {}, a map"};
  }
  return std::monostate{};
}

Vysledok<Hodnota> rozriesOdkaz(const json::Value& v, const Odkazy& odkazy) {
  auto clen = jedinyClen(v);
  if (!clen) return obycajna(v);
  const auto& [kluc, hodnota] = *clen;
  if (kluc == "$ref") {
    auto n = najdiOdkaz(odkazy, hodnota);
    if (!n) return Zle(n.error());
    return Hodnota{*n};
  }
  if (kluc == "$text") {
    if (hodnota.typ() != json::Value::Typ::Array) return Zle(chyba400("$text musí byť zoznam častí"));
    std::string out;
    for (const auto& cast : hodnota.Elements()) {
      if (cast.typ() == json::Value::Typ::String) {
        out += cast.text();
        continue;
      }
      auto ref = jedinyClen(cast);
      if (!ref || ref->first != "$ref") return Zle(chyba400("$text: časť musí byť reťazec alebo {$ref}"));
      auto n = najdiOdkaz(odkazy, ref->second);
      if (!n) return Zle(n.error());
      out += std::to_string(*n);
    }
    return Hodnota{std::move(out)};
  }
  return obycajna(v);
}

struct Riadok {
  std::vector<std::string> mena;
  std::vector<Hodnota> hodnoty;
};

Vysledok<Riadok> hodnoty(Davka& d, const std::string& tabulka, const Stlpce& s, const std::optional<json::Value>& data) {
  Riadok r;
  if (!data) return r;
  auto m = json::Map(*data);
  if (!m) return Zle(m.error());
  r.mena.reserve(m->size());
  r.hodnoty.reserve(m->size());
  for (const auto& [meno, v] : *m) {
    if (meno == s.kluc || !s.mena.contains(meno)) {
      return Zle(chyba400("neznámy/zakázaný stĺpec '%s' v %s", meno, tabulka));
    }
    if (meno == "geom") {
      auto g = KodujGeom(v);
      if (!g) return Zle(g.error());
      r.mena.push_back(meno);
      r.hodnoty.emplace_back(Blob{std::move(*g)});
      continue;
    }
    auto h = rozriesOdkaz(v, d.odkazy);
    if (!h) return Zle(h.error());
    if (d.politika.BlobStlpce.contains(tabulka + "." + meno)) {
      const auto* text = std::get_if<std::string>(&*h);
      if (!text) return Zle(chyba400("data: %s čaká base64 reťazec", meno));
      if (int64_t i = zaklad::MimoBase64(*text); i >= 0) {
        return Zle(chyba400("data: neplatný base64 (znak %q na pozícii %d)",
                            zaklad::Arg::Rune(static_cast<unsigned char>((*text)[static_cast<size_t>(i)])), i));
      }
      auto b = zaklad::DekodujBase64(*text);
      if (!b) return Zle(chyba400("data: neplatný base64 (%v)", b.error()));
      *h = Blob{std::move(*b)};
    }
    r.mena.push_back(meno);
    r.hodnoty.push_back(std::move(*h));
  }
  return r;
}

Error naviaz(Prikaz& p, int i, const Hodnota& h) {
  if (std::holds_alternative<std::monostate>(h)) return p.NaviazNull(i);
  if (const auto* s = std::get_if<std::string>(&h)) return p.Naviaz(i, *s);
  if (const auto* f = std::get_if<double>(&h)) return p.Naviaz(i, *f);
  if (const auto* n = std::get_if<int64_t>(&h)) return p.Naviaz(i, *n);
  if (const auto* b = std::get_if<Blob>(&h)) return p.NaviazBlob(i, b->bajty);
  const auto& x = std::get<Nevhodna>(h);
  return Error::New(zaklad::Sprintf("sql: converting argument $%d type: unsupported type %s", i, x.typ));
}

Error naviazVsetky(Prikaz& p, const std::vector<Hodnota>& hodnoty) {
  for (size_t i = 0; i < hodnoty.size(); i++) {
    if (Error e = naviaz(p, static_cast<int>(i + 1), hodnoty[i])) return e;
  }
  return {};
}

// One statement of the delete path, run with the given values; its failure is a client
// error with SQLite's message.
Error vykonajSql(Davka& d, const std::string& sql, const std::vector<Hodnota>& hodnoty) {
  auto p = d.prikaz(sql);
  if (!p) return chybaSql(p.error());
  if (Error e = naviazVsetky(**p, hodnoty)) return chybaSql(e);
  if (Error e = (*p)->Vykonaj()) return chybaSql(e);
  return {};
}

Error zmaz(Davka& d, const std::string& tabulka, const std::string& kluc, int64_t fid) {
  if (tabulka == "gv_rendre") {
    if (Error e = gpkgZmaz(d.tx, fid)) return chyba400("SQLite (gpkg): %v", e);
  }
  if (Error e = vykonajSql(d, "DELETE FROM " + id(tabulka) + " WHERE " + id(kluc) + " = ?", {fid})) return e;
  if (auto it = d.politika.Kaskady.find(tabulka); it != d.politika.Kaskady.end()) {
    for (const auto& v : it->second) {
      if (Error e = vykonajSql(d, "DELETE FROM " + id(v.Tabulka) + " WHERE " + id(v.FK) + " = ?", {fid})) return e;
    }
  }
  if (tabulka != "gv_pohlady" && tabulka != "gv_prilohy") {
    std::vector<Hodnota> pohlady;
    {
      auto p = d.prikaz("SELECT id FROM gv_pohlady WHERE objekt_tabulka = ? AND objekt_fid = ?");
      if (!p) return chybaSql(p.error());
      (*p)->Naviaz(1, tabulka);
      (*p)->Naviaz(2, fid);
      for (;;) {
        auto r = (*p)->Krok();
        if (!r) return r.error();
        if (!*r) break;
        pohlady.emplace_back((*p)->Cele(0));
      }
      (*p)->Reset();
    }
    for (const char* t : {"gv_pohlady", "gv_prilohy"}) {
      if (Error e = vykonajSql(d, std::string("DELETE FROM ") + t + " WHERE objekt_tabulka = ? AND objekt_fid = ?",
                               {tabulka, fid})) {
        return e;
      }
    }
    // In slices, so that an object with very many views stays under SQLite's limit of
    // bound parameters.
    constexpr size_t kNaraz = 500;
    for (size_t i = 0; i < pohlady.size(); i += kNaraz) {
      std::vector<Hodnota> cast(pohlady.begin() + static_cast<ptrdiff_t>(i),
                                pohlady.begin() + static_cast<ptrdiff_t>(std::min(pohlady.size(), i + kNaraz)));
      std::string sql = "UPDATE gv_rendre SET pohlad_id = NULL WHERE pohlad_id IN (";
      for (size_t j = 0; j < cast.size(); j++) sql += j ? ",?" : "?";
      if (Error e = vykonajSql(d, sql + ")", cast)) return e;
    }
  }
  if (auto it = d.politika.Nulovania.find(tabulka); it != d.politika.Nulovania.end()) {
    for (const auto& v : it->second) {
      if (Error e = vykonajSql(d, "UPDATE " + id(v.Tabulka) + " SET " + id(v.FK) + " = NULL WHERE " + id(v.FK) + " = ?",
                               {fid})) {
        return e;
      }
    }
  }
  return {};
}

std::string zoznam(const std::vector<std::string>& mena, std::string_view za) {
  std::string out;
  for (size_t i = 0; i < mena.size(); i++) {
    if (i) out += ", ";
    out += id(mena[i]);
    out += za;
  }
  return out;
}

Vysledok<std::optional<int64_t>> vykonaj(Davka& d, const Op& op) {
  if (!d.politika.Zapisovatelne.contains(op.Tabulka)) {
    return Zle(chyba400("tabuľka '%s' sa cez API nezapisuje", op.Tabulka));
  }
  if (!op.Ref.empty()) {
    if (op.Op_ != "insert") return Zle(chyba400("ref patrí len insertu"));
    if (d.odkazy.contains(op.Ref)) return Zle(chyba400("ref '%s' je v dávke dvakrát", op.Ref));
  }
  std::optional<int64_t> fid = op.ID;
  if (!op.IDRef.empty()) {
    auto it = d.odkazy.find(op.IDRef);
    if (it == d.odkazy.end()) {
      return Zle(chyba400("neznámy odkaz $ref '%s' (insert s týmto ref musí byť skôr v dávke)", op.IDRef));
    }
    fid = it->second;
  }
  auto s = stlpce(d, op.Tabulka);
  if (!s) return Zle(s.error());
  auto r = hodnoty(d, op.Tabulka, **s, op.Data);
  if (!r) return Zle(r.error());

  if (op.Op_ == "delete") {
    if (!fid) return Zle(chyba400("delete: chýba číselné id"));
    if (Error e = zmaz(d, op.Tabulka, (*s)->kluc, *fid)) return Zle(e);
    return std::optional<int64_t>{};
  }
  if (op.Op_ == "insert") {
    if (r->mena.empty()) return Zle(chyba400("insert bez data"));
    std::string otazniky;
    for (size_t i = 0; i < r->mena.size(); i++) otazniky += i ? ", ?" : "?";
    auto p = d.prikaz("INSERT INTO " + id(op.Tabulka) + " (" + zoznam(r->mena, "") + ") VALUES (" + otazniky + ")");
    if (!p) return Zle(chybaSql(p.error()));
    if (Error e = naviazVsetky(**p, r->hodnoty)) return Zle(chybaSql(e));
    if (Error e = (*p)->Vykonaj()) return Zle(chybaSql(e));
    const int64_t nove = d.tx.PoslednyRowid();
    if (op.Tabulka == "gv_rendre") {
      if (Error e = gpkgPridaj(d.tx, nove)) return Zle(chyba400("SQLite (gpkg): %v", e));
    }
    if (!op.Ref.empty()) d.odkazy.emplace(op.Ref, nove);
    return std::optional<int64_t>{nove};
  }
  if (op.Op_ == "update") {
    if (!fid) return Zle(chyba400("update: chýba číselné id"));
    if (r->mena.empty()) return Zle(chyba400("update bez data"));
    // The server's time is written last, so it wins over an updated the data may name.
    if ((*s)->mena.contains("updated")) {
      r->mena.push_back("updated");
      r->hodnoty.emplace_back(casTeraz());
    }
    r->hodnoty.emplace_back(*fid);
    auto p = d.prikaz("UPDATE " + id(op.Tabulka) + " SET " + zoznam(r->mena, " = ?") + " WHERE " + id((*s)->kluc) +
                      " = ?");
    if (!p) return Zle(chybaSql(p.error()));
    if (Error e = naviazVsetky(**p, r->hodnoty)) return Zle(chybaSql(e));
    if (Error e = (*p)->Vykonaj()) return Zle(chybaSql(e));
    return std::optional<int64_t>{};
  }
  return Zle(chyba400("neznámy op '%s' (insert|update|delete)", op.Op_));
}

}  // namespace

Vysledok<std::vector<std::optional<int64_t>>> zapisDavku(sqlite::Databaza& db, const std::vector<Op>& ops) {
  const auto& politika = PolitikaProgramu();
  if (!politika) return Zle(politika.error());
  // IMMEDIATE takes the write lock at the start, so a busy file is waited for with the
  // connection's time-out instead of failing when a read lock would have to be upgraded.
  auto tx = sqlite::Transakcia::Zacni(db, sqlite::Transakcia::Druh::Okamzita);
  if (!tx) return Zle(tx.error());
  std::vector<std::optional<int64_t>> ids;
  ids.reserve(ops.size());
  Error chyba;
  {
    Davka d{db, *politika, {}, {}, {}};
    for (const auto& op : ops) {
      auto r = vykonaj(d, op);
      if (!r) {
        chyba = r.error();
        break;
      }
      ids.push_back(*r);
    }
  }  // the statements are finalised before the transaction ends
  if (chyba) return Zle(tx->Zlyhanie(chyba));
  if (Error e = tx->Potvrd()) return Zle(e);
  return ids;
}

Error zapisConfig(sqlite::Databaza& db, std::string_view k, const std::optional<json::Value>& v) {
  std::string hodnota = "null";
  if (v) {
    auto kod = json::Encode(*v);
    if (!kod) return chyba400("hodnota sa nedá serializovať: %s", kod.error().Text());
    hodnota = std::move(*kod);
  }
  auto p = db.Priprav(
      "INSERT INTO gv_config(kluc, hodnota, updated) VALUES (?, ?, ?) ON CONFLICT(kluc) DO "
      "UPDATE SET hodnota = excluded.hodnota, updated = excluded.updated");
  if (!p) return p.error();
  p->Naviaz(1, k);
  p->Naviaz(2, hodnota);
  p->Naviaz(3, casTeraz());
  return p->Vykonaj();
}

}  // namespace gvpsrv
