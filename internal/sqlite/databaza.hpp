// A small owner of SQLite connections, statements and transactions. Every failure is a
// zaklad::Error whose text is SQLite's own message (sqlite3_errmsg), with SQLite's result
// code kept in a ChybaSqlite node for the few callers that must tell one failure from
// another. Callers never see SQLite's header; what is not wrapped here (a VFS of one's own,
// say) stays inside the .cpp that needs it.
//
// A Databaza, and every Prikaz and Transakcia made from it, is used by one thread at a
// time. Statements and transactions must end before their connection is closed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

struct sqlite3;
struct sqlite3_stmt;

namespace sqlite {

// The result codes callers compare with (SQLite's primary codes, same values).
enum class Kod : int {
  Ok = 0,
  Zaneprazdnena = 5,  // SQLITE_BUSY
  PrilisVelke = 18,   // SQLITE_TOOBIG
  NieDatabaza = 26,   // SQLITE_NOTADB
};

// A failure of SQLite: its message and its primary result code.
class ChybaSqlite final : public zaklad::Error::Uzol {
 public:
  ChybaSqlite(std::string sprava, int kod) : sprava_(std::move(sprava)), kod_(kod) {}
  std::string Text() const override { return sprava_; }
  int Kod() const { return kod_; }

 private:
  std::string sprava_;
  int kod_;
};

// True when e carries SQLite's result code k anywhere in its chain.
bool MaKod(const zaklad::Error& e, Kod k);

enum class Rezim {
  Citanie,        // SQLITE_OPEN_READONLY
  Zapis,          // SQLITE_OPEN_READWRITE: an existing file only
  ZapisAVytvor,   // SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE
};

struct Moznosti {
  Rezim rezim = Rezim::Zapis;
  // The name is an SQLite URI ("file:...?vfs=..."); see UriSuboru.
  bool uri = false;
  // A registered VFS by name; empty for SQLite's default.
  std::string vfs;
  // The connection needs no mutex of its own: it is used by one thread at a time.
  bool bezMutexu = false;
  // How long a statement waits for another connection's lock; 0 fails at once.
  std::chrono::milliseconds cakanie{0};
};

// SQLite's URI file name for a path. A '%', '?' or '#' in the path would be read as an
// escape, the start of the parameters or a fragment and open some other file, so they are
// escaped; backslashes become slashes as the URI form wants.
std::string UriSuboru(std::string_view path);

// Limits of what SQL on one connection may use (SQLite's sqlite3_limit categories).
enum class Limit {
  Dlzka, DlzkaSql, HlbkaVyrazu, ZlozenySelect, OperacieVdbe, ArgumentyFunkcie, Pripojene,
  DlzkaLike, Premenne, HlbkaSpustacov, PracovneVlakna,
};

// Switches of one connection (SQLite's sqlite3_db_config).
enum class Volba { Defenzivna, DoveryhodnaSchema, Spustace, Pohlady };

class Prikaz;

class Databaza {
 public:
  // A closed connection.
  Databaza();
  ~Databaza();
  Databaza(Databaza&&) noexcept;
  Databaza& operator=(Databaza&&) noexcept;
  Databaza(const Databaza&) = delete;
  Databaza& operator=(const Databaza&) = delete;

  // Opens the file (or URI, or ":memory:") meno. A failure to open is SQLite's message.
  static zaklad::Vysledok<Databaza> Otvor(const std::string& meno, const Moznosti& m = {});

  explicit operator bool() const { return db_ != nullptr; }
  // Closes the connection now; a closed one stays closed.
  void Zatvor();

  // Runs SQL text of any number of statements, each to its end.
  zaklad::Error Vykonaj(std::string_view sql);
  zaklad::Vysledok<Prikaz> Priprav(std::string_view sql);

  // The rowid of the last insert, the rows the last statement changed, and whether no
  // transaction is open (SQLite ends some on a failure by itself).
  int64_t PoslednyRowid() const;
  int64_t Zmeny() const;
  bool Autocommit() const;
  // SQLite's message and primary code of the connection's last failure.
  zaklad::Error PoslednaChyba() const;
  Kod PoslednyKod() const;

  void NastavLimit(Limit l, int hodnota);
  void Nastav(Volba v, bool zapnuta);
  // Calls stop every `krokov` virtual-machine steps of any statement, the parsing of the
  // schema included; a true answer interrupts the statement.
  void NastavDozor(int krokov, std::function<bool()> stop);

  // n bytes at off of the main database file, read through SQLite's own open file (and
  // so under the locks this connection holds).
  zaklad::Error CitajZoSuboru(void* buf, int n, int64_t off) const;
  // The whole main database as the bytes of its file.
  zaklad::Vysledok<std::string> Serializuj() const;

  // What SQLite as a whole holds in memory now, over all connections.
  static int64_t PamatSqlite();

 private:
  explicit Databaza(sqlite3* db);
  zaklad::Error chyba() const;

  sqlite3* db_ = nullptr;
  // Behind a pointer so that the address SQLite was given survives a move.
  std::unique_ptr<std::function<bool()>> dozor_;

  friend class Prikaz;
};

// The storage class of a value read from a column.
enum class Typ { Cele, Realne, Text, Blob, Null };

// A prepared statement, finalised when destroyed. Binding indexes start at 1, columns at 0.
class Prikaz {
 public:
  Prikaz() = default;
  ~Prikaz();
  Prikaz(Prikaz&&) noexcept;
  Prikaz& operator=(Prikaz&&) noexcept;
  Prikaz(const Prikaz&) = delete;
  Prikaz& operator=(const Prikaz&) = delete;

  zaklad::Error Naviaz(int i, std::string_view text);
  zaklad::Error Naviaz(int i, int64_t v);
  zaklad::Error Naviaz(int i, double v);
  zaklad::Error NaviazBlob(int i, std::string_view bajty);
  zaklad::Error NaviazNull(int i);

  // One step: true for a row, false when done, an error with SQLite's message otherwise.
  zaklad::Vysledok<bool> Krok();
  // Runs the statement to its end.
  zaklad::Error Vykonaj();
  // Back to the start, the bindings cleared.
  void Reset();

  int PocetStlpcov() const;
  std::string MenoStlpca(int c) const;
  Typ TypStlpca(int c) const;
  bool JeNull(int c) const { return TypStlpca(c) == Typ::Null; }
  int64_t Cele(int c) const;
  double Realne(int c) const;
  // The value as text (SQLite's conversion for numbers); "" for NULL.
  std::string Text(int c) const;
  // The value's bytes as stored for a text or blob; valid until the next step or reset.
  std::string_view Bajty(int c) const;

 private:
  Prikaz(sqlite3* db, sqlite3_stmt* st) : db_(db), st_(st) {}
  zaklad::Error naviazane(int rc) const;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* st_ = nullptr;

  friend class Databaza;
};

// One transaction on a connection. It ends with Potvrd, Vrat or Zlyhanie; one still open
// when destroyed is rolled back as a last resort, with nobody to tell of a failure, so
// every path that can report one ends it explicitly.
class Transakcia {
 public:
  enum class Druh {
    Odlozena,  // BEGIN: locks are taken as the statements need them
    Okamzita,  // BEGIN IMMEDIATE: the write lock at once, waited for with the busy time-out
  };

  static zaklad::Vysledok<Transakcia> Zacni(Databaza& db, Druh druh = Druh::Odlozena);
  ~Transakcia();
  Transakcia(Transakcia&&) noexcept;
  Transakcia& operator=(Transakcia&&) = delete;
  Transakcia(const Transakcia&) = delete;
  Transakcia& operator=(const Transakcia&) = delete;

  // COMMIT. When it fails the transaction is rolled back, and a failure of that rollback
  // is reported together with the commit's.
  zaklad::Error Potvrd();
  // ROLLBACK, unless SQLite has already ended the transaction after a failure.
  zaklad::Error Vrat();
  // Rolls back after the failure pricina and returns it; when the rollback fails too, the
  // result names both and carries the rollback's failure as its cause, for the file may
  // now hold a journal to roll back on its next open.
  zaklad::Error Zlyhanie(zaklad::Error pricina);

 private:
  explicit Transakcia(Databaza& db) : db_(&db) {}

  Databaza* db_;
  bool otvorena_ = true;
};

}  // namespace sqlite
