/*
 * Brings a database file up to a parsed schema by comparing names, not definitions: a table, index
 * or column found under the right name is left as it is. Migruj opens one transaction and passes
 * the connection, the schema and one growing list of changes through five steps. Each step reads
 * the file's state afresh, so it sees what the steps before it have just created. The first error
 * ends the run, and the list is handed out only after the commit.
 */
#include "internal/gvpsrv/vnutorne.hpp"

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

// Runs one statement with text parameters and returns column `stlpec` of every row it
// gives (nullopt for NULL). Statements without rows give an empty list.
Vysledok<std::vector<std::optional<std::string>>> dotaz(sqlite::Databaza& db, const std::string& sql,
                                                       std::initializer_list<std::string_view> parametre,
                                                       int stlpec = 0) {
  auto p = db.Priprav(sql);
  if (!p) return Zle(p.error());
  int i = 0;
  for (std::string_view h : parametre) {
    // SQLite numbers parameters from 1, so the counter goes up before the binding.
    if (Error e = p->Naviaz(++i, h)) return Zle(e);
  }
  std::vector<std::optional<std::string>> hodnoty;
  for (;;) {
    // A statement that gives no rows, such as an UPDATE, still has to be stepped to take effect;
    // that is how the later steps can write through this function with bound values.
    auto riadok = p->Krok();
    if (!riadok) return Zle(riadok.error());
    if (!*riadok) return hodnoty;
    if (p->JeNull(stlpec)) {
      hodnoty.emplace_back();
    } else {
      hodnoty.emplace_back(p->Text(stlpec));
    }
  }
}

// Passes an error on unchanged. NULL names are dropped, and the set sorts the rest and merges
// duplicates.
Vysledok<std::set<std::string>> mena(Vysledok<std::vector<std::optional<std::string>>> riadky) {
  if (!riadky) return Zle(riadky.error());
  std::set<std::string> out;
  for (auto& r : *riadky) {
    if (r) out.insert(std::move(*r));
  }
  return out;
}

// Takes off one semicolon, and only as the very last character: "CREATE INDEX a ON b(c);" loses
// it, but with a space behind the semicolon the text stays as it is.
std::string bezBodkociarky(std::string_view prikaz) {
  if (!prikaz.empty() && prikaz.back() == ';') prikaz.remove_suffix(1);
  return std::string(prikaz);
}

Error doplnTabulky(sqlite::Databaza& db, const Schema& s, std::vector<std::string>& zmeny) {
  // Matches a default in parentheses, such as "DEFAULT (strftime('%s'))", in either letter case,
  // but not a constant like "DEFAULT 0". Being static, the pattern is compiled once.
  static const RE2 reVyrazDefault(R"((?i)DEFAULT\s*\()");
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  for (const std::string& meno : s.PoradieTabuliek) {
    auto najdena = s.Tabulky.find(meno);
    if (najdena == s.Tabulky.end()) continue;
    const Tabulka& t = najdena->second;
    if (!tabulky->contains(meno)) {
      if (Error e = db.Vykonaj(bezBodkociarky(t.Create))) return Errorf("tabuľka %s: %w", meno, e);
      zmeny.push_back("tabuľka " + meno);
      // Keeps the set in step with the file, so a name listed twice would go on to the column
      // check and not be created again.
      tabulky->insert(meno);
      continue;
    }
    auto stlpce = menaStlpcov(db, meno);
    if (!stlpce) return stlpce.error();
    for (const std::string& stlpec : t.Poradie) {
      auto def = t.Stlpce.find(stlpec);
      if (stlpce->contains(stlpec) || def == t.Stlpce.end()) continue;
      const std::string& definicia = def->second;
      // Checked before SQLite sees the statement, so the error names the column and tells the
      // schema's author what to write. It applies even when the table is empty.
      if (RE2::PartialMatch(definicia, reVyrazDefault)) {
        return Errorf(
            "%s.%s: ALTER TABLE nevie nekonštantný default — nový stĺpec v schéme píš bez (strftime…) defaultu",
            meno, stlpec);
      }
      // The definition has to begin with the column's name, as nothing here adds it. SQLite
      // appends the column at the end of the table, so a migrated file can have another column
      // order than a new one; read columns by name.
      if (Error e = db.Vykonaj(zaklad::Sprintf("ALTER TABLE %s ADD COLUMN %s", meno, definicia))) {
        return Errorf("stĺpec %s.%s: %w", meno, stlpec, e);
      }
      zmeny.push_back(zaklad::Sprintf("stĺpec %s.%s", meno, stlpec));
      stlpce->insert(stlpec);
    }
  }
  return {};
}

// Has to run after doplnTabulky, since an index may cover a table or column that was added only
// there.
Error doplnIndexy(sqlite::Databaza& db, const Schema& s, std::vector<std::string>& zmeny) {
  auto indexy = menaZMastra(db, "index", "sqlite_%");
  if (!indexy) return indexy.error();
  // Indexy is a std::map: its names come sorted by byte value.
  for (const auto& [meno, prikaz] : s.Indexy) {
    if (indexy->contains(meno)) continue;
    if (Error e = db.Vykonaj(bezBodkociarky(prikaz))) return Errorf("index %s: %w", meno, e);
    zmeny.push_back("index " + meno);
  }
  return {};
}

// The reference systems of the text that the file lacks, by srs_id. Registrations name
// srs 8353, so a GeoPackage made elsewhere (GDAL writes only -1, 0 and 4326) would
// otherwise be left with registrations that GIS tools cannot resolve. A row the file already
// has under that srs_id stays as it is.
Error doplnSystemy(sqlite::Databaza& db, const Schema& s, std::vector<std::string>& zmeny) {
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  if (!tabulky->contains("gpkg_spatial_ref_sys")) return {};
  for (const SrsRiadok& r : s.SrsRiadky) {
    const std::string prikaz =
        zaklad::Sprintf("INSERT OR IGNORE INTO gpkg_spatial_ref_sys %s VALUES %s", r.Stlpce, r.Ntica);
    if (Error e = db.Vykonaj(prikaz)) return Errorf("gpkg_spatial_ref_sys %s: %w", r.Ntica, e);
    // No changed row means the insert was ignored. It must be skipped here, because
    // last_insert_rowid() would then still point at some earlier insert.
    if (db.Zmeny() == 0) continue;
    auto id = dotaz(db, "SELECT srs_id FROM gpkg_spatial_ref_sys WHERE rowid = last_insert_rowid()", {});
    if (!id) return id.error();
    zmeny.push_back("srs " + (id->empty() || !id->front() ? std::string("?") : *id->front()));
  }
  return {};
}

Error doplnRegistracie(sqlite::Databaza& db, const Schema& s, std::vector<std::string>& zmeny) {
  auto tabulky = menaZMastra(db, "table");
  if (!tabulky) return tabulky.error();
  for (const GpkgRiadok& r : s.GpkgRiadky) {
    // A registration is written only when both the registry table and the table it describes
    // exist.
    if (!tabulky->contains(r.Gpkg) || !tabulky->contains(r.Tabulka)) continue;
    // A table name cannot be a bound parameter, so the registry's name goes into the text while
    // the value looked up is bound.
    auto riadok = dotaz(db, zaklad::Sprintf("SELECT 1 FROM %s WHERE table_name = ?", r.Gpkg), {r.Tabulka});
    if (!riadok) return riadok.error();
    if (riadok->empty()) {
      if (Error e = db.Vykonaj(r.Insert)) return Errorf("gpkg %s %s: %w", r.Gpkg, r.Tabulka, e);
      zmeny.push_back(zaklad::Sprintf("gpkg %s %s", r.Gpkg, r.Tabulka));
      continue;
    }
    // An empty Typ means the schema gives no geometry type to compare, so finding the row is
    // enough.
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

// Compares the version as text for equality only, so a file marked 20 is set back to 19 by a
// schema of version 19.
Error nastavVerziu(sqlite::Databaza& db, const Schema& s, std::vector<std::string>& zmeny) {
  auto verzia = dotaz(db, "SELECT hodnota FROM gv_meta WHERE kluc = 'schema_version'", {});
  // A failed read is not returned here: the write below is tried, and its error is the one
  // reported.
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

Vysledok<std::set<std::string>> menaStlpcov(sqlite::Databaza& tx, std::string_view table) {
  return mena(dotaz(tx, "PRAGMA table_info(" + std::string(table) + ")", {}, 1));
}

Vysledok<std::set<std::string>> menaZMastra(sqlite::Databaza& tx, std::string_view type, std::string_view pattern) {
  if (pattern.empty()) return mena(dotaz(tx, "SELECT name FROM sqlite_master WHERE type = ?", {type}));
  return mena(dotaz(tx, "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE ?", {type, pattern}));
}

Vysledok<std::vector<std::string>> Migruj(sqlite::Databaza& db, std::string_view text) {
  auto schema = ParsujSchemu(text);
  if (!schema) return Zle(schema.error());
  return Migruj(db, *schema);
}

Vysledok<std::vector<std::string>> Migruj(sqlite::Databaza& db, const Schema& schema) {
  auto tx = sqlite::Transakcia::Zacni(db);
  if (!tx) return Zle(tx.error());
  std::vector<std::string> zmeny;
  // The order matters: tables and columns come first because the later steps index them or write
  // rows into them, and the version comes last. SQLite's DDL is transactional, so a created table
  // is undone along with the rows.
  for (auto krok : {doplnTabulky, doplnIndexy, doplnSystemy, doplnRegistracie, nastavVerziu}) {
    if (Error e = krok(db, schema, zmeny)) return Zle(tx->Zlyhanie(e));
  }
  if (Error e = tx->Potvrd()) return Zle(e);
  return zmeny;
}

}  // namespace gvpsrv
