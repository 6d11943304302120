// The catalogue image: an SQLite database built in memory and serialised.

#include "internal/sqlite/databaza.hpp"
#include "internal/zaklad/format.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace gvcpack {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

// Small pages keep the catalogue of a small container small (the fuzz seeds too).
const char* const kSchema = R"(
PRAGMA page_size = 1024;
CREATE TABLE payloady (
  id           INTEGER PRIMARY KEY,
  cesta        TEXT NOT NULL,
  ofset        INTEGER NOT NULL,
  dlzka        INTEGER NOT NULL,
  dlzka_raw    INTEGER,
  mime_typ     TEXT NOT NULL,
  compression  TEXT NOT NULL,
  checksum_xxh INTEGER,
  lod_uroven   INTEGER
);
CREATE TABLE meta (
  kluc    TEXT PRIMARY KEY,
  hodnota TEXT NOT NULL
);
)";

// Keeps the cause as text only; the result does not wrap e.
Error Chyba(std::string_view co, const Error& e) { return Errorf("katalóg, %s: %s", co, e.Text()); }

}  // namespace

// Builds the schema, fills both tables in one transaction, runs the extra statements and returns
// the database image. An error on the way returns no image, and the in-memory database goes with
// db.
Vysledok<std::string> Katalog(std::span<const gvc::Row> rows, const std::map<std::string, std::string>& meta,
                              std::span<const std::string> sql_navyse) {
  auto db = sqlite::Databaza::Otvor(":memory:", {.rezim = sqlite::Rezim::ZapisAVytvor});
  if (!db) return Zle(Errorf("katalóg: %s", db.error().Text()));
  // The schema runs first because SQLite applies page_size only while the database is still empty.
  if (Error e = db->Vykonaj(kSchema)) return Zle(Chyba("schéma", e));
  auto tx = sqlite::Transakcia::Zacni(*db);
  if (!tx) return Zle(Chyba("begin", tx.error()));

  auto p = db->Priprav(
      "INSERT INTO payloady (id, cesta, ofset, dlzka, dlzka_raw, mime_typ, compression, checksum_xxh,"
      " lod_uroven) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!p) return Zle(Chyba("prepare", p.error()));
  for (const gvc::Row& r : rows) {
    // SQLite refuses new bindings on a statement that has run and was not reset.
    p->Reset();
    p->Naviaz(1, r.ID);
    p->Naviaz(2, r.Cesta);
    p->Naviaz(3, r.Ofset);
    p->Naviaz(4, r.Dlzka);
    if (r.DlzkaRaw) {
      p->Naviaz(5, *r.DlzkaRaw);
    } else {
      // A missing raw length is stored as NULL, which stays distinct from a length of 0.
      p->NaviazNull(5);
    }
    p->Naviaz(6, r.MimeTyp);
    p->Naviaz(7, r.Compression);
    p->Naviaz(8, r.ChecksumXXH);
    p->Naviaz(9, r.LodUroven);
    // A repeated ID breaks the primary key and ends here, with the path of the row in the message.
    if (Error e = p->Vykonaj()) return Zle(tx->Zlyhanie(Chyba(r.Cesta, e)));
  }
  auto m = db->Priprav("INSERT INTO meta (kluc, hodnota) VALUES (?1, ?2)");
  if (!m) return Zle(tx->Zlyhanie(Chyba("prepare", m.error())));
  // The map gives each key once, as the primary key needs, and in ascending order.
  for (const auto& [k, v] : meta) {
    m->Reset();
    m->Naviaz(1, k);
    m->Naviaz(2, v);
    if (Error e = m->Vykonaj()) return Zle(tx->Zlyhanie(Chyba(k, e)));
  }
  if (Error e = tx->Potvrd()) return Zle(Chyba("commit", e));
  // Run after the commit, so they see the filled tables and may open transactions of their own.
  for (const std::string& sql : sql_navyse) {
    if (Error e = db->Vykonaj(sql)) return Zle(Chyba(sql, e));
  }

  auto obraz = db->Serializuj();
  if (!obraz) return Zle(Error::New("katalóg: serializácia zlyhala"));
  return obraz;
}

}  // namespace gvcpack
