/*
 * Wraps an SQLite connection in a movable owner and turns SQLite's result codes into the project's
 * errors. Otvor creates the handle and Zatvor ends it, from the destructor and move assignment
 * too. In between, methods pass the raw handle to SQLite. Failures SQLite records on the
 * connection become errors through chybaSpojenia, while codes with no such record go through
 * chybaKodu. The watch callback is the one other piece of state, and it must outlive the handle.
 */
#include "internal/sqlite/databaza.hpp"

#include <sqlite3.h>

#include <utility>

#include "internal/sqlite/vnutorne.hpp"

namespace sqlite {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;

// The header spells these values by hand because it does not include sqlite3.h; a mismatch stops
// the build here.
static_assert(static_cast<int>(Kod::Zaneprazdnena) == SQLITE_BUSY);
static_assert(static_cast<int>(Kod::PrilisVelke) == SQLITE_TOOBIG);
static_assert(static_cast<int>(Kod::NieDatabaza) == SQLITE_NOTADB);

// Read it before the next call on db, which may replace the message. The mask drops the extended
// part of a code: 517 (SQLITE_BUSY_SNAPSHOT) is 2 * 256 + 5 and becomes 5, so MaKod matches it as
// Zaneprazdnena.
Error chybaSpojenia(sqlite3* db) {
  return zaklad::MakeError<ChybaSqlite>(sqlite3_errmsg(db), sqlite3_errcode(db) & 0xff);
}

Error chybaKodu(int rc) { return zaklad::MakeError<ChybaSqlite>(sqlite3_errstr(rc), rc & 0xff); }

bool MaKod(const Error& e, Kod k) {
  const auto* s = zaklad::As<ChybaSqlite>(e);
  return s != nullptr && s->Kod() == static_cast<int>(k);
}

// Each input character is looked at once, so an escape's own '%' is not escaped again: "a%3f"
// becomes "file:a%253f", which SQLite decodes back to "a%3f".
std::string UriSuboru(std::string_view path) {
  std::string out = "file:";
  for (char c : path) {
    switch (c) {
      case '\\': out += '/'; break;
      case '%': out += "%25"; break;
      case '?': out += "%3f"; break;
      case '#': out += "%23"; break;
      default: out += c;
    }
  }
  return out;
}

Databaza::Databaza() = default;
Databaza::Databaza(sqlite3* db) : db_(db) {}
Databaza::~Databaza() { Zatvor(); }

Databaza::Databaza(Databaza&& o) noexcept
    : db_(std::exchange(o.db_, nullptr)), dozor_(std::move(o.dozor_)) {}

Databaza& Databaza::operator=(Databaza&& o) noexcept {
  if (this != &o) {
    // The old connection is closed first, or overwriting db_ would leak it; the self-check above
    // keeps an object from closing itself.
    Zatvor();
    db_ = std::exchange(o.db_, nullptr);
    dozor_ = std::move(o.dozor_);
  }
  return *this;
}

void Databaza::Zatvor() {
  // sqlite3_close_v2 would leave a zombie behind an unfinalised statement; every
  // statement ends before its connection, so the plain close always succeeds here.
  if (db_ != nullptr) sqlite3_close(db_);
  db_ = nullptr;
  // Freed only after the close, since SQLite keeps this address while the connection is open.
  dozor_.reset();
}

Vysledok<Databaza> Databaza::Otvor(const std::string& meno, const Moznosti& m) {
  int flags = 0;
  switch (m.rezim) {
    case Rezim::Citanie: flags = SQLITE_OPEN_READONLY; break;
    case Rezim::Zapis: flags = SQLITE_OPEN_READWRITE; break;
    case Rezim::ZapisAVytvor: flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  if (m.uri) flags |= SQLITE_OPEN_URI;
  if (m.bezMutexu) flags |= SQLITE_OPEN_NOMUTEX;
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(meno.c_str(), &raw, flags, m.vfs.empty() ? nullptr : m.vfs.c_str());
  // SQLite usually returns a handle even when opening fails, and it must still be closed. Owning
  // it before the check does that on the error path, after the message has been copied out. The
  // handle is null only when SQLite could not allocate it, and then the bare code has to do.
  Databaza db(raw);
  if (rc != SQLITE_OK) return Zle(raw ? chybaSpojenia(raw) : chybaKodu(rc));
  if (m.cakanie.count() > 0) sqlite3_busy_timeout(raw, static_cast<int>(m.cakanie.count()));
  return db;
}

Error Databaza::chyba() const { return chybaSpojenia(db_); }

Error Databaza::Vykonaj(std::string_view sql) {
  // sqlite3_exec wants a terminating NUL, which a string_view does not promise.
  const std::string text(sql);
  char* sprava = nullptr;
  if (sqlite3_exec(db_, text.c_str(), nullptr, nullptr, &sprava) == SQLITE_OK) return {};
  Error e = zaklad::MakeError<ChybaSqlite>(sprava ? sprava : sqlite3_errmsg(db_), sqlite3_errcode(db_) & 0xff);
  sqlite3_free(sprava);
  return e;
}

Vysledok<Prikaz> Databaza::Priprav(std::string_view sql) {
  sqlite3_stmt* st = nullptr;
  // The length is passed, so no copy is needed here. Only the first statement of the text is
  // compiled.
  if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &st, nullptr) != SQLITE_OK) {
    return Zle(chyba());
  }
  return Prikaz(db_, st);
}

int64_t Databaza::PoslednyRowid() const { return sqlite3_last_insert_rowid(db_); }
int64_t Databaza::Zmeny() const { return sqlite3_changes64(db_); }
bool Databaza::Autocommit() const { return sqlite3_get_autocommit(db_) != 0; }
Error Databaza::PoslednaChyba() const { return chyba(); }
// May hold a value with no enumerator, such as 19 for a constraint failure; the fixed underlying
// type makes that valid.
Kod Databaza::PoslednyKod() const { return static_cast<Kod>(sqlite3_errcode(db_) & 0xff); }

void Databaza::NastavLimit(Limit l, int hodnota) {
  int id = 0;
  switch (l) {
    case Limit::Dlzka: id = SQLITE_LIMIT_LENGTH; break;
    case Limit::DlzkaSql: id = SQLITE_LIMIT_SQL_LENGTH; break;
    case Limit::HlbkaVyrazu: id = SQLITE_LIMIT_EXPR_DEPTH; break;
    case Limit::ZlozenySelect: id = SQLITE_LIMIT_COMPOUND_SELECT; break;
    case Limit::OperacieVdbe: id = SQLITE_LIMIT_VDBE_OP; break;
    case Limit::ArgumentyFunkcie: id = SQLITE_LIMIT_FUNCTION_ARG; break;
    case Limit::Pripojene: id = SQLITE_LIMIT_ATTACHED; break;
    case Limit::DlzkaLike: id = SQLITE_LIMIT_LIKE_PATTERN_LENGTH; break;
    case Limit::Premenne: id = SQLITE_LIMIT_VARIABLE_NUMBER; break;
    case Limit::HlbkaSpustacov: id = SQLITE_LIMIT_TRIGGER_DEPTH; break;
    case Limit::PracovneVlakna: id = SQLITE_LIMIT_WORKER_THREADS; break;
  }
  // SQLite ignores a negative value and cuts one above its compiled-in maximum down to it.
  sqlite3_limit(db_, id, hodnota);
}

void Databaza::Nastav(Volba v, bool zapnuta) {
  int id = 0;
  switch (v) {
    case Volba::Defenzivna: id = SQLITE_DBCONFIG_DEFENSIVE; break;
    case Volba::DoveryhodnaSchema: id = SQLITE_DBCONFIG_TRUSTED_SCHEMA; break;
    case Volba::Spustace: id = SQLITE_DBCONFIG_ENABLE_TRIGGER; break;
    case Volba::Pohlady: id = SQLITE_DBCONFIG_ENABLE_VIEW; break;
  }
  sqlite3_db_config(db_, id, zapnuta ? 1 : 0, nullptr);
}

void Databaza::NastavDozor(int krokov, std::function<bool()> stop) {
  // The function lives on the heap, so moving the Databaza leaves the pointer given to SQLite
  // valid. Replacing it frees the previous one, so this must not be called from within the watch
  // itself.
  dozor_ = std::make_unique<std::function<bool()>>(std::move(stop));
  sqlite3_progress_handler(
      db_, krokov, [](void* p) { return (*static_cast<std::function<bool()>*>(p))() ? 1 : 0; }, dozor_.get());
}

Error Databaza::CitajZoSuboru(void* buf, int n, int64_t off) const {
  sqlite3_file* f = nullptr;
  const int rc = sqlite3_file_control(db_, "main", SQLITE_FCNTL_FILE_POINTER, &f);
  if (rc != SQLITE_OK) return chybaKodu(rc);
  // A ":memory:" database has no open file and ends here.
  if (f == nullptr || f->pMethods == nullptr) return chybaKodu(SQLITE_MISUSE);
  // xRead bypasses the connection's error state, so its code is used directly. A read past the end
  // of the file is an error too: 522 (SQLITE_IOERR_SHORT_READ) is kept as 10, SQLITE_IOERR.
  if (int r = f->pMethods->xRead(f, buf, n, off); r != SQLITE_OK) return chybaKodu(r);
  return {};
}

Vysledok<std::string> Databaza::Serializuj() const {
  sqlite3_int64 n = 0;
  // With flags 0 SQLite hands over its own allocated copy, which must be released with
  // sqlite3_free.
  unsigned char* obraz = sqlite3_serialize(db_, "main", &n, 0);
  if (obraz == nullptr) return Zle(chybaKodu(SQLITE_NOMEM));
  std::string out(reinterpret_cast<const char*>(obraz), static_cast<size_t>(n));
  sqlite3_free(obraz);
  return out;
}

int64_t Databaza::PamatSqlite() { return sqlite3_memory_used(); }

}  // namespace sqlite
