#include "internal/gvpsrv/migracia.hpp"

#include <re2/re2.h>

#include <initializer_list>
#include <optional>

#include "internal/zaklad/format.hpp"

namespace gvpsrv {
namespace {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

Error chybaDb(sqlite3* db) { return Error::New(sqlite3_errmsg(db)); }

// Executes statements that come from the schema text or from this file.
Error vykonaj(sqlite3* db, const std::string& sql) {
  char* sprava = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &sprava) == SQLITE_OK) return {};
  Error e = Error::New(sprava ? sprava : sqlite3_errmsg(db));
  sqlite3_free(sprava);
  return e;
}

// Runs one statement with text parameters and returns column `stlpec` of every row it
// gives (nullopt for NULL). Statements without rows give an empty list.
Vysledok<std::vector<std::optional<std::string>>> dotaz(sqlite3* db, const std::string& sql,
                                                       std::initializer_list<std::string_view> parametre,
                                                       int stlpec = 0) {
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    return Zle(chybaDb(db));
  }
  struct Koniec {
    sqlite3_stmt* st;
    ~Koniec() { sqlite3_finalize(st); }
  } koniec{st};
  int i = 0;
  for (std::string_view p : parametre) {
    if (sqlite3_bind_text(st, ++i, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
      return Zle(chybaDb(db));
    }
  }
  std::vector<std::optional<std::string>> hodnoty;
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return hodnoty;
    if (rc != SQLITE_ROW) return Zle(chybaDb(db));
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, stlpec));
    if (text == nullptr) {
      hodnoty.emplace_back();
    } else {
      hodnoty.emplace_back(std::string(text, static_cast<size_t>(sqlite3_column_bytes(st, stlpec))));
    }
  }
}

Vysledok<std::set<std::string>> mena(Vysledok<std::vector<std::optional<std::string>>> riadky) {
  if (!riadky) return Zle(riadky.error());
  std::set<std::string> out;
  for (auto& r : *riadky) {
    if (r) out.insert(std::move(*r));
  }
  return out;
}

std::string bezBodkociarky(std::string_view prikaz) {
  if (!prikaz.empty() && prikaz.back() == ';') prikaz.remove_suffix(1);
  return std::string(prikaz);
}

// Rolls back whatever the migration did unless it committed.
class Transakcia {
 public:
  explicit Transakcia(sqlite3* db) : db_(db) {}
  Transakcia(const Transakcia&) = delete;
  Transakcia& operator=(const Transakcia&) = delete;
  ~Transakcia() {
    // Some failures (a full disk, an I/O error) end the transaction inside SQLite already.
    if (zacata_ && !potvrdena_ && !sqlite3_get_autocommit(db_)) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
  }
  Error Zacni() {
    Error e = vykonaj(db_, "BEGIN");
    zacata_ = !e;
    return e;
  }
  Error Potvrd() {
    Error e = vykonaj(db_, "COMMIT");
    potvrdena_ = !e;
    return e;
  }

 private:
  sqlite3* db_;
  bool zacata_ = false;
  bool potvrdena_ = false;
};

Error doplnTabulky(sqlite3* db, const Schema& s, std::vector<std::string>& zmeny) {
  static const RE2 reVyrazDefault(R"((?i)DEFAULT\s*\()");
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  for (const std::string& meno : s.PoradieTabuliek) {
    auto najdena = s.Tabulky.find(meno);
    if (najdena == s.Tabulky.end()) continue;
    const Tabulka& t = najdena->second;
    if (!tabulky->contains(meno)) {
      if (Error e = vykonaj(db, bezBodkociarky(t.Create))) return Errorf("tabuľka %s: %w", meno, e);
      zmeny.push_back("tabuľka " + meno);
      tabulky->insert(meno);
      continue;
    }
    auto stlpce = menaStlpcov(db, meno);
    if (!stlpce) return stlpce.error();
    for (const std::string& stlpec : t.Poradie) {
      auto def = t.Stlpce.find(stlpec);
      if (stlpce->contains(stlpec) || def == t.Stlpce.end()) continue;
      const std::string& definicia = def->second;
      if (RE2::PartialMatch(definicia, reVyrazDefault)) {
        return Errorf(
            "%s.%s: ALTER TABLE nevie nekonštantný default — nový stĺpec v schéme píš bez (strftime…) defaultu",
            meno, stlpec);
      }
      if (Error e = vykonaj(db, zaklad::Sprintf("ALTER TABLE %s ADD COLUMN %s", meno, definicia))) {
        return Errorf("stĺpec %s.%s: %w", meno, stlpec, e);
      }
      zmeny.push_back(zaklad::Sprintf("stĺpec %s.%s", meno, stlpec));
      stlpce->insert(stlpec);
    }
  }
  return {};
}

Error doplnIndexy(sqlite3* db, const Schema& s, std::vector<std::string>& zmeny) {
  auto indexy = menaZMastra(db, "index", "sqlite_%");
  if (!indexy) return indexy.error();
  // Indexy is a std::map: its names come sorted by byte value.
  for (const auto& [meno, prikaz] : s.Indexy) {
    if (indexy->contains(meno)) continue;
    if (Error e = vykonaj(db, bezBodkociarky(prikaz))) return Errorf("index %s: %w", meno, e);
    zmeny.push_back("index " + meno);
  }
  return {};
}

// The reference systems of the text that the file lacks, by srs_id. Registrations name
// srs 8353, so a GeoPackage made elsewhere (GDAL writes only -1, 0 and 4326) would
// otherwise be left with registrations that GIS tools cannot resolve. A row the file already
// has under that srs_id stays as it is.
Error doplnSystemy(sqlite3* db, const Schema& s, std::vector<std::string>& zmeny) {
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  if (!tabulky->contains("gpkg_spatial_ref_sys")) return {};
  for (const SrsRiadok& r : s.SrsRiadky) {
    const std::string prikaz =
        zaklad::Sprintf("INSERT OR IGNORE INTO gpkg_spatial_ref_sys %s VALUES %s", r.Stlpce, r.Ntica);
    if (Error e = vykonaj(db, prikaz)) return Errorf("gpkg_spatial_ref_sys %s: %w", r.Ntica, e);
    if (sqlite3_changes(db) == 0) continue;
    auto id = dotaz(db, "SELECT srs_id FROM gpkg_spatial_ref_sys WHERE rowid = last_insert_rowid()", {});
    if (!id) return id.error();
    zmeny.push_back("srs " + (id->empty() || !id->front() ? std::string("?") : *id->front()));
  }
  return {};
}

Error doplnRegistracie(sqlite3* db, const Schema& s, std::vector<std::string>& zmeny) {
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  for (const GpkgRiadok& r : s.GpkgRiadky) {
    if (!tabulky->contains(r.Gpkg) || !tabulky->contains(r.Tabulka)) continue;
    auto riadok = dotaz(db, zaklad::Sprintf("SELECT 1 FROM %s WHERE table_name = ?", r.Gpkg), {r.Tabulka});
    if (!riadok) return riadok.error();
    if (riadok->empty()) {
      if (Error e = vykonaj(db, r.Insert)) return Errorf("gpkg %s %s: %w", r.Gpkg, r.Tabulka, e);
      zmeny.push_back(zaklad::Sprintf("gpkg %s %s", r.Gpkg, r.Tabulka));
      continue;
    }
    if (r.Typ.empty()) continue;
    auto typ = dotaz(db, "SELECT geometry_type_name FROM gpkg_geometry_columns WHERE table_name = ?", {r.Tabulka});
    if (!typ) return typ.error();
    // A NULL type counts as a different one, so the row gets repaired rather than
    // failing every write to the file.
    if (!typ->empty() && typ->front() == r.Typ) continue;
    auto zmena = dotaz(db, "UPDATE gpkg_geometry_columns SET geometry_type_name = ? WHERE table_name = ?",
                       {r.Typ, r.Tabulka});
    if (!zmena) return Errorf("gpkg typ %s: %w", r.Tabulka, zmena.error());
    zmeny.push_back(zaklad::Sprintf("gpkg typ %s %s", r.Tabulka, r.Typ));
  }
  return {};
}

Error nastavVerziu(sqlite3* db, const Schema& s, std::vector<std::string>& zmeny) {
  auto verzia = dotaz(db, "SELECT hodnota FROM gv_meta WHERE kluc = 'schema_version'", {});
  if (verzia && !verzia->empty() && verzia->front() == s.Verzia) return {};
  auto zapis = dotaz(db,
                     "INSERT INTO gv_meta(kluc, hodnota) VALUES ('schema_version', ?) "
                     "ON CONFLICT(kluc) DO UPDATE SET hodnota = excluded.hodnota",
                     {s.Verzia});
  if (!zapis) return zapis.error();
  zmeny.push_back("schema_version " + s.Verzia);
  return {};
}

}  // namespace

Vysledok<std::set<std::string>> menaStlpcov(sqlite3* tx, std::string_view table) {
  return mena(dotaz(tx, "PRAGMA table_info(" + std::string(table) + ")", {}, 1));
}

Vysledok<std::set<std::string>> menaZMastra(sqlite3* tx, std::string_view type, std::string_view pattern) {
  if (pattern.empty()) return mena(dotaz(tx, "SELECT name FROM sqlite_master WHERE type = ?", {type}));
  return mena(dotaz(tx, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE ?", {type, pattern}));
}

Vysledok<std::vector<std::string>> Migruj(sqlite3* db, std::string_view text) {
  auto schema = ParsujSchemu(text);
  if (!schema) return Zle(schema.error());
  return Migruj(db, *schema);
}

Vysledok<std::vector<std::string>> Migruj(sqlite3* db, const Schema& schema) {
  Transakcia tx(db);
  if (Error e = tx.Zacni()) return Zle(e);
  std::vector<std::string> zmeny;
  if (Error e = doplnTabulky(db, schema, zmeny)) return Zle(e);
  if (Error e = doplnIndexy(db, schema, zmeny)) return Zle(e);
  if (Error e = doplnSystemy(db, schema, zmeny)) return Zle(e);
  if (Error e = doplnRegistracie(db, schema, zmeny)) return Zle(e);
  if (Error e = nastavVerziu(db, schema, zmeny)) return Zle(e);
  if (Error e = tx.Potvrd()) return Zle(e);
  return zmeny;
}

}  // namespace gvpsrv
