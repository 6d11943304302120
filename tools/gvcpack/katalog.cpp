// The catalogue image: an SQLite database built in memory and serialised.

#include <sqlite3.h>

#include <memory>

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

struct ZatvorDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct ZrusPrikaz {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Prikaz = std::unique_ptr<sqlite3_stmt, ZrusPrikaz>;

Error Chyba(sqlite3* db, std::string_view co) { return Errorf("katalóg, %s: %s", co, sqlite3_errmsg(db)); }

Vysledok<Prikaz> Priprav(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) return Zle(Chyba(db, "prepare"));
  return Prikaz(s);
}

void Text(sqlite3_stmt* s, int i, const std::string& t) {
  sqlite3_bind_text(s, i, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
}

}  // namespace

Vysledok<std::string> Katalog(std::span<const gvc::Row> rows, const std::map<std::string, std::string>& meta,
                              std::span<const std::string> sql_navyse) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, ZatvorDb> db(raw);
  if (rc != SQLITE_OK) return Zle(Errorf("katalóg: %s", raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)));
  if (sqlite3_exec(raw, kSchema, nullptr, nullptr, nullptr) != SQLITE_OK) return Zle(Chyba(raw, "schéma"));
  if (sqlite3_exec(raw, "BEGIN", nullptr, nullptr, nullptr) != SQLITE_OK) return Zle(Chyba(raw, "begin"));

  auto p = Priprav(raw,
                   "INSERT INTO payloady (id, cesta, ofset, dlzka, dlzka_raw, mime_typ, compression, checksum_xxh,"
                   " lod_uroven) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  if (!p) return Zle(p.error());
  for (const gvc::Row& r : rows) {
    sqlite3_stmt* s = p->get();
    sqlite3_bind_int64(s, 1, r.ID);
    Text(s, 2, r.Cesta);
    sqlite3_bind_int64(s, 3, r.Ofset);
    sqlite3_bind_int64(s, 4, r.Dlzka);
    if (r.DlzkaRaw) {
      sqlite3_bind_int64(s, 5, *r.DlzkaRaw);
    } else {
      sqlite3_bind_null(s, 5);
    }
    Text(s, 6, r.MimeTyp);
    Text(s, 7, r.Compression);
    sqlite3_bind_int64(s, 8, r.ChecksumXXH);
    sqlite3_bind_int64(s, 9, r.LodUroven);
    if (sqlite3_step(s) != SQLITE_DONE) return Zle(Chyba(raw, r.Cesta));
    sqlite3_reset(s);
  }
  auto m = Priprav(raw, "INSERT INTO meta (kluc, hodnota) VALUES (?1, ?2)");
  if (!m) return Zle(m.error());
  for (const auto& [k, v] : meta) {
    Text(m->get(), 1, k);
    Text(m->get(), 2, v);
    if (sqlite3_step(m->get()) != SQLITE_DONE) return Zle(Chyba(raw, k));
    sqlite3_reset(m->get());
  }
  if (sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) return Zle(Chyba(raw, "commit"));
  for (const std::string& sql : sql_navyse) {
    if (sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Zle(Chyba(raw, sql));
  }

  sqlite3_int64 n = 0;
  unsigned char* obraz = sqlite3_serialize(raw, "main", &n, 0);
  if (!obraz) return Zle(Error::New("katalóg: serializácia zlyhala"));
  std::string out(reinterpret_cast<const char*>(obraz), static_cast<size_t>(n));
  sqlite3_free(obraz);
  return out;
}

}  // namespace gvcpack
