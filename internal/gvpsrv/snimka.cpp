#include "internal/gvpsrv/snimka.hpp"

#include "internal/gvpsrv/davka_sql.hpp"

namespace gvpsrv {

zaklad::Vysledok<Snimka> Snimka::Otvor(const std::string& path) {
  auto db = otvorNaCitanie(path);
  if (!db) return zaklad::Zle(db.error());
  if (zaklad::Error e = davka::Vykonaj(db->get(), "BEGIN")) return zaklad::Zle(e);
  // The first read of the transaction takes the SHARED lock, which it keeps until the
  // connection closes; a hot journal is rolled back before it is granted. The header value
  // needs no schema, so a file whose schema is damaged is still held and sent whole.
  int rc = sqlite3_exec(db->get(), "PRAGMA user_version", nullptr, nullptr, nullptr);
  if (rc == SQLITE_NOTADB) {
    // Not SQLite's file at all: no SQLite writer can change it, and no lock is there to hold.
    db->reset();
  } else if (rc != SQLITE_OK) {
    return zaklad::Zle(zaklad::Error::New(sqlite3_errmsg(db->get())));
  }
  auto subor = zaklad::Subor::Otvor(path);
  if (!subor) return zaklad::Zle(subor.error());
  return Snimka(std::move(*subor), std::move(*db));
}

uint32_t Snimka::PocitadloZmien() const {
  sqlite3_file* f = nullptr;
  if (!db_ || sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_FILE_POINTER, &f) != SQLITE_OK || f == nullptr ||
      f->pMethods == nullptr) {
    return 0;
  }
  unsigned char b[4];
  if (f->pMethods->xRead(f, b, sizeof b, 24) != SQLITE_OK) return 0;
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

}  // namespace gvpsrv
