#include "internal/gvpsrv/snimka.hpp"

#include "internal/gvpsrv/vnutorne.hpp"

namespace gvpsrv {

zaklad::Vysledok<Snimka> Snimka::Otvor(const std::string& path) {
  auto db = otvorNaCitanie(path);
  if (!db) return zaklad::Zle(db.error());
  if (zaklad::Error e = db->Vykonaj("BEGIN")) return zaklad::Zle(e);
  // The first read of the transaction takes the SHARED lock, which it keeps until the
  // connection closes; a hot journal is rolled back before it is granted. The header value
  // needs no schema, so a file whose schema is damaged is still held and sent whole.
  if (zaklad::Error e = db->Vykonaj("PRAGMA user_version")) {
    // Not SQLite's file at all: no SQLite writer can change it, and no lock is there to hold.
    if (!sqlite::MaKod(e, sqlite::Kod::NieDatabaza)) return zaklad::Zle(e);
    db->Zatvor();
  }
  auto subor = zaklad::Subor::Otvor(path);
  if (!subor) return zaklad::Zle(subor.error());
  return Snimka(std::move(*subor), std::move(*db));
}

uint32_t Snimka::PocitadloZmien() const {
  unsigned char b[4];
  if (!db_ || db_.CitajZoSuboru(b, sizeof b, 24)) return 0;
  return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
}

}  // namespace gvpsrv
