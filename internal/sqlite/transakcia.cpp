#include <utility>

#include "internal/sqlite/databaza.hpp"
#include "internal/zaklad/format.hpp"

namespace sqlite {

using zaklad::Error;

zaklad::Vysledok<Transakcia> Transakcia::Zacni(Databaza& db, Druh druh) {
  if (Error e = db.Vykonaj(druh == Druh::Okamzita ? "BEGIN IMMEDIATE" : "BEGIN")) return zaklad::Zle(e);
  return Transakcia(db);
}

Transakcia::Transakcia(Transakcia&& o) noexcept : db_(o.db_), otvorena_(std::exchange(o.otvorena_, false)) {}

Transakcia::~Transakcia() {
  if (otvorena_) (void)Vrat();
}

Error Transakcia::Vrat() {
  if (!otvorena_) return {};
  otvorena_ = false;
  // A full disk, an I/O error or an interrupt may have ended the transaction inside SQLite
  // already; a ROLLBACK then would only fail with "no transaction is active".
  if (db_->Autocommit()) return {};
  return db_->Vykonaj("ROLLBACK");
}

Error Transakcia::Zlyhanie(Error pricina) {
  Error e = Vrat();
  if (!e) return pricina;
  return zaklad::Errorf("%v; transakcia sa nedá vrátiť: %w", pricina, e);
}

Error Transakcia::Potvrd() {
  if (!otvorena_) return Error::New("transakcia už skončila");
  if (Error e = db_->Vykonaj("COMMIT")) return Zlyhanie(e);
  otvorena_ = false;
  return {};
}

}  // namespace sqlite
