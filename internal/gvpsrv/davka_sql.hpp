// A prepared SQLite statement of the write path, finalised when destroyed, with the
// bindings the batch uses. Errors carry SQLite's own message, which the batch places
// into its "SQLite: %v" replies. One thread at a time, like the connection it is made on.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv::davka {

class Prikaz {
 public:
  Prikaz() = default;
  Prikaz(const Prikaz&) = delete;
  Prikaz& operator=(const Prikaz&) = delete;
  Prikaz(Prikaz&& o) noexcept : db_(o.db_), st_(o.st_) { o.st_ = nullptr; }
  ~Prikaz() { sqlite3_finalize(st_); }

  static zaklad::Vysledok<Prikaz> Priprav(sqlite3* db, std::string_view sql) {
    Prikaz p;
    p.db_ = db;
    if (sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &p.st_, nullptr) != SQLITE_OK) {
      return std::unexpected(zaklad::Error::New(sqlite3_errmsg(db)));
    }
    return p;
  }

  sqlite3_stmt* st() const { return st_; }
  int Bind(int i, std::string_view s) {
    return sqlite3_bind_text(st_, i, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
  }
  int BindBlob(int i, std::string_view b) {
    return sqlite3_bind_blob(st_, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
  }
  int Bind(int i, int64_t v) { return sqlite3_bind_int64(st_, i, v); }
  int Bind(int i, double v) { return sqlite3_bind_double(st_, i, v); }
  int BindNull(int i) { return sqlite3_bind_null(st_, i); }

  // One step: true for a row, false when done, an error with SQLite's message otherwise.
  zaklad::Vysledok<bool> Krok() {
    int rc = sqlite3_step(st_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    return std::unexpected(zaklad::Error::New(sqlite3_errmsg(db_)));
  }
  // Runs the statement to its end.
  zaklad::Error Vykonaj() {
    for (;;) {
      auto r = Krok();
      if (!r) return r.error();
      if (!*r) return {};
    }
  }
  void Reset() {
    sqlite3_reset(st_);
    sqlite3_clear_bindings(st_);
  }

  bool JeNull(int c) const { return sqlite3_column_type(st_, c) == SQLITE_NULL; }
  int64_t Cele(int c) const { return sqlite3_column_int64(st_, c); }
  double Realne(int c) const { return sqlite3_column_double(st_, c); }
  std::string Text(int c) const {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st_, c));
    return t ? std::string(t, static_cast<size_t>(sqlite3_column_bytes(st_, c))) : std::string();
  }

 private:
  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;
};

// A statement without parameters, run to its end.
inline zaklad::Error Vykonaj(sqlite3* db, std::string_view sql) {
  auto p = Prikaz::Priprav(db, sql);
  if (!p) return p.error();
  return p->Vykonaj();
}

}  // namespace gvpsrv::davka
