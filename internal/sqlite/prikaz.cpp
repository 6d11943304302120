/*
 * Wraps one prepared SQLite statement: values are bound to it, Krok advances it a row at a time,
 * and the column getters read the row it stands on. The object owns st_ and finalizes it, while
 * db_ is only borrowed, for error messages. A run goes bind, step, read, and then Reset before the
 * statement is bound and run again.
 */
#include <sqlite3.h>

#include <utility>

#include "internal/sqlite/databaza.hpp"
#include "internal/sqlite/vnutorne.hpp"

namespace sqlite {

using zaklad::Error;

namespace {

// SQLite binds NULL for a null pointer, which an empty view may well have; an empty value
// is still a value.
const char* neNull(std::string_view v) { return v.data() != nullptr ? v.data() : ""; }

}  // namespace

Prikaz::~Prikaz() { sqlite3_finalize(st_); }

// The source is left with a null statement, and sqlite3_finalize does nothing on null, so its
// destructor can still run.
Prikaz::Prikaz(Prikaz&& o) noexcept : db_(o.db_), st_(std::exchange(o.st_, nullptr)) {}

Prikaz& Prikaz::operator=(Prikaz&& o) noexcept {
  if (this != &o) {
    sqlite3_finalize(st_);
    db_ = o.db_;
    st_ = std::exchange(o.st_, nullptr);
  }
  return *this;
}

Error Prikaz::naviazane(int rc) const { return rc == SQLITE_OK ? Error{} : chybaKodu(rc); }


Error Prikaz::Naviaz(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's text need not outlive the
  // call.
  return naviazane(sqlite3_bind_text64(st_, i, neNull(text), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
Error Prikaz::Naviaz(int i, int64_t v) { return naviazane(sqlite3_bind_int64(st_, i, v)); }
Error Prikaz::Naviaz(int i, double v) { return naviazane(sqlite3_bind_double(st_, i, v)); }
Error Prikaz::NaviazBlob(int i, std::string_view bajty) {
  return naviazane(sqlite3_bind_blob64(st_, i, neNull(bajty), bajty.size(), SQLITE_TRANSIENT));
}
Error Prikaz::NaviazNull(int i) { return naviazane(sqlite3_bind_null(st_, i)); }

zaklad::Vysledok<bool> Prikaz::Krok() {
  const int rc = sqlite3_step(st_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return zaklad::Zle(chybaSpojenia(db_));
}

Error Prikaz::Vykonaj() {
  for (;;) {
    auto r = Krok();
    if (!r) return r.error();
    if (!*r) return {};
  }
}

void Prikaz::Reset() {
  // sqlite3_reset keeps the bound values, so they are cleared separately; a parameter not bound
  // again is then NULL rather than the last run's value.
  sqlite3_reset(st_);
  sqlite3_clear_bindings(st_);
}

int Prikaz::PocetStlpcov() const { return sqlite3_column_count(st_); }

std::string Prikaz::MenoStlpca(int c) const {
  const char* m = sqlite3_column_name(st_, c);
  return m ? m : "";
}

Typ Prikaz::TypStlpca(int c) const {
  switch (sqlite3_column_type(st_, c)) {
    case SQLITE_INTEGER: return Typ::Cele;
    case SQLITE_FLOAT: return Typ::Realne;
    case SQLITE_TEXT: return Typ::Text;
    case SQLITE_BLOB: return Typ::Blob;
    default: return Typ::Null;
  }
}

int64_t Prikaz::Cele(int c) const { return sqlite3_column_int64(st_, c); }
double Prikaz::Realne(int c) const { return sqlite3_column_double(st_, c); }

std::string Prikaz::Text(int c) const {
  const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
  // The length is asked for after sqlite3_column_text, because that call may convert the value and
  // change its size.
  return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
}

// The view points into SQLite's memory and ends with the next step, reset or finalize, or a
// converting read of the same column; Text returns a copy.
std::string_view Prikaz::Bajty(int c) const {
  const void* p = sqlite3_column_blob(st_, c);
  const int n = sqlite3_column_bytes(st_, c);
  return p ? std::string_view(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string_view();
}

}  // namespace sqlite
