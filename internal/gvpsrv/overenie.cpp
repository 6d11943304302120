// Which files have been brought up to the compiled-in schema, so that a file whose schema
// nobody has changed since is not checked again at every write. A file is taken as
// unchanged while the same file (device and inode) sits under its path and the counters
// SQLite itself keeps in the file's header say so: schema_version, which every change of
// a table, column, index or view moves on, and application_id and user_version, which a
// program that rebuilds the file in its own format sets.
#include "internal/gvpsrv/vnutorne.hpp"

namespace gvpsrv {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

Vysledok<StavSchemy> citajStavSchemy(sqlite::Databaza& db, const zaklad::IdentitaSuboru& identita) {
  auto p = db.Priprav("SELECT * FROM pragma_schema_version, pragma_application_id, pragma_user_version");
  if (!p) return Zle(p.error());
  auto r = p->Krok();
  if (!r) return Zle(r.error());
  if (!*r) return Zle(Error::New("PRAGMA schema_version nevrátil riadok"));
  return StavSchemy{identita, p->Cele(0), p->Cele(1), p->Cele(2)};
}

bool OvereneSchemy::Overena(const std::string& path, const StavSchemy& stav) const {
  std::lock_guard lock(mu_);
  auto it = subory_.find(path);
  return it != subory_.end() && it->second == stav;
}

void OvereneSchemy::Zapamataj(const std::string& path, const StavSchemy& stav) {
  std::lock_guard lock(mu_);
  // A folder of more files than this is checked anew once in a while: cheaper than
  // keeping track of which entry is oldest, and the map stays bounded.
  if (subory_.size() >= kNajviac && !subory_.contains(path)) subory_.clear();
  subory_.insert_or_assign(path, stav);
}

void OvereneSchemy::Zabudni(const std::string& path) {
  std::lock_guard lock(mu_);
  subory_.erase(path);
}

size_t OvereneSchemy::Pocet() const {
  std::lock_guard lock(mu_);
  return subory_.size();
}

Error zabezpecSchemu(sqlite::Databaza& db, const std::string& path, const zaklad::IdentitaSuboru& identita,
                     OvereneSchemy& overene) {
  auto pred = citajStavSchemy(db, identita);
  if (!pred) return pred.error();
  if (overene.Overena(path, *pred)) return {};
  const auto& schema = SchemaProgramu();
  if (!schema) return schema.error();
  auto zmeny = Migruj(db, *schema);
  if (!zmeny) {
    overene.Zabudni(path);
    return zmeny.error();
  }
  // Only a file found up to date is remembered, under the state read before the check:
  // if another program changed the schema in between, the state no longer matches and the
  // next write checks again. A migration that changed something has moved schema_version
  // on itself; the next write finds the file up to date and remembers it then.
  if (zmeny->empty()) overene.Zapamataj(path, *pred);
  return {};
}

}  // namespace gvpsrv
