#include "internal/gvcread/catalog.hpp"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <string>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/katalog_vfs.hpp"
#include "internal/zaklad/format.hpp"

namespace gvcread {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

const char* const kSelectPayloady =
    "SELECT id, cesta, ofset, dlzka, dlzka_raw, mime_typ,\n\t\tcompression, checksum_xxh, lod_uroven FROM payloady "
    "ORDER BY id";
const char* const kSelectMeta = "SELECT kluc, hodnota FROM meta";

// How many virtual-machine steps SQLite runs between two looks of the watch.
constexpr int kKrokovNaKontrolu = 1000;
// The longest text or blob a catalogue value may be: paths, media types and meta values
// are short, and every value SQLite makes (a generated column, say) is held in memory.
constexpr int kNajdlhsiaHodnota = 4 << 20;

struct ZatvorDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct ZrusPrikaz {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Db = std::unique_ptr<sqlite3, ZatvorDb>;
using Prikaz = std::unique_ptr<sqlite3_stmt, ZrusPrikaz>;

Error ChybaDb(sqlite3* db) { return Error::New(sqlite3_errmsg(db)); }

// The conversions of Go's database/sql (convertAssign), whose texts a catalogue with
// values of the wrong kind reports.
std::string_view GoTyp(int typ) {
  switch (typ) {
    case SQLITE_INTEGER: return "int64";
    case SQLITE_FLOAT: return "float64";
    case SQLITE_BLOB: return "[]uint8";
    default: return "string";
  }
}

std::string Text(sqlite3_stmt* s, int col) {
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: return std::to_string(sqlite3_column_int64(s, col));
    case SQLITE_FLOAT: return zaklad::FormatG(sqlite3_column_double(s, col));
    default: {
      const void* p = sqlite3_column_blob(s, col);
      int n = sqlite3_column_bytes(s, col);
      return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
    }
  }
}

// strconv.ParseInt(t, 10, 64), reduced to the reason as database/sql reports it.
Vysledok<int64_t> ParseInt(std::string_view t) {
  bool zaporne = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    zaporne = t[0] == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return Zle(Error::New("invalid syntax"));
  uint64_t n = 0;
  const uint64_t hranica = zaporne ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (char c : t) {
    if (c < '0' || c > '9') return Zle(Error::New("invalid syntax"));
    unsigned d = static_cast<unsigned>(c - '0');
    if (n > (hranica - d) / 10) return Zle(Error::New("value out of range"));
    n = n * 10 + d;
  }
  return zaporne ? static_cast<int64_t>(0 - n) : static_cast<int64_t>(n);
}

Error ChybaStlpca(sqlite3_stmt* s, int col, const Error& e) {
  const char* meno = sqlite3_column_name(s, col);
  return Errorf("sql: Scan error on column index %d, name %q: %w", col, meno ? meno : "", e);
}

// An integer column; NULL gives nullopt.
Vysledok<std::optional<int64_t>> CisloAleboNull(sqlite3_stmt* s, int col) {
  int typ = sqlite3_column_type(s, col);
  if (typ == SQLITE_NULL) return std::optional<int64_t>();
  if (typ == SQLITE_INTEGER) return std::optional<int64_t>(sqlite3_column_int64(s, col));
  std::string t = Text(s, col);
  auto v = ParseInt(t);
  if (!v) {
    return Zle(ChybaStlpca(
        s, col, Errorf("converting driver.Value type %s (%q) to a int64: %v", GoTyp(typ), t, v.error())));
  }
  return std::optional<int64_t>(*v);
}

Vysledok<int64_t> Cislo(sqlite3_stmt* s, int col) {
  auto v = CisloAleboNull(s, col);
  if (!v) return Zle(v.error());
  if (!*v) return Zle(ChybaStlpca(s, col, Error::New("converting NULL to int64 is unsupported")));
  return **v;
}

Vysledok<std::string> Retazec(sqlite3_stmt* s, int col) {
  if (sqlite3_column_type(s, col) == SQLITE_NULL) {
    return Zle(ChybaStlpca(s, col, Error::New("converting NULL to string is unsupported")));
  }
  return Text(s, col);
}

Vysledok<gvc::Row> CitajRiadok(sqlite3_stmt* s) {
  gvc::Row r;
  auto id = Cislo(s, 0);
  if (!id) return Zle(id.error());
  r.ID = *id;
  auto cesta = Retazec(s, 1);
  if (!cesta) return Zle(cesta.error());
  r.Cesta = std::move(*cesta);
  auto ofset = Cislo(s, 2);
  if (!ofset) return Zle(ofset.error());
  r.Ofset = *ofset;
  auto dlzka = Cislo(s, 3);
  if (!dlzka) return Zle(dlzka.error());
  r.Dlzka = *dlzka;
  auto raw = CisloAleboNull(s, 4);
  if (!raw) return Zle(raw.error());
  r.DlzkaRaw = *raw;
  auto mime = Retazec(s, 5);
  if (!mime) return Zle(mime.error());
  r.MimeTyp = std::move(*mime);
  auto komp = Retazec(s, 6);
  if (!komp) return Zle(komp.error());
  r.Compression = std::move(*komp);
  auto xxh = CisloAleboNull(s, 7);
  if (!xxh) return Zle(xxh.error());
  r.ChecksumXXH = xxh->value_or(0);
  auto lod = CisloAleboNull(s, 8);
  if (!lod) return Zle(lod.error());
  r.LodUroven = lod->value_or(0);
  return r;
}

// Watches one connection from SQLite's progress handler, which SQLite calls every few
// virtual-machine steps of any statement, the parsing of the schema included, and
// interrupts it past the time or memory the limits allow. Memory is what SQLite as a
// whole holds beyond what it held when the read began, so other connections that grow
// at the same moment count too; the limit leaves them plenty of room.
class Dozor {
 public:
  explicit Dozor(const LimityKatalogu& l)
      : l_(l), koniec_(std::chrono::steady_clock::now() + l.cas), pamat_od_(sqlite3_memory_used()) {}

  static int Kontrola(void* p) { return static_cast<Dozor*>(p)->kontrola(); }
  // Set once it has interrupted the connection.
  const Error& Prekrocene() const { return prekrocene_; }

 private:
  int kontrola() {
    if (prekrocene_) return 1;
    if (std::chrono::steady_clock::now() > koniec_) {
      prekrocene_ =
          Errorf("%w: katalóg sa nedá prečítať do %s", gvc::ErrInvalidMagic, zaklad::FormatDuration(l_.cas));
    } else if (sqlite3_memory_used() - pamat_od_ > l_.pamat_sqlite) {
      prekrocene_ = Errorf("%w: čítanie katalógu potrebuje viac ako %s pamäte", gvc::ErrInvalidMagic,
                           TextVelkosti(l_.pamat_sqlite));
    }
    return prekrocene_ ? 1 : 0;
  }

  const LimityKatalogu& l_;
  std::chrono::steady_clock::time_point koniec_;
  sqlite3_int64 pamat_od_;
  Error prekrocene_;
};

// One catalogue being read: its connection and what may have stopped it.
struct Citanie {
  const ObrazKatalogu& obraz;
  const Dozor& dozor;
  sqlite3* db;

  // The cause of a failed SQLite call: an exceeded limit or a failed read of the image
  // rather than SQLite's "interrupted" or "disk I/O error"; else SQLite's own error,
  // after the prefix when one is given.
  Error Chyba(const char* predpona) const {
    if (dozor.Prekrocene()) return dozor.Prekrocene();
    if (obraz.ChybaCitania()) return Errorf("nedá sa prečítať SQLite blob: %w", obraz.ChybaCitania());
    if (sqlite3_errcode(db) == SQLITE_TOOBIG) {
      return Errorf("%w: katalóg: hodnota dlhšia ako %s", gvc::ErrInvalidMagic, TextVelkosti(kNajdlhsiaHodnota));
    }
    return predpona ? Errorf("%s: %w", predpona, ChybaDb(db)) : ChybaDb(db);
  }
};

// Runs one query of the reader; `riadok` takes each row. A query that cannot start is
// reported with the prefix, a row that cannot be read with the database's own error.
template <class F>
Error Dotaz(const Citanie& c, const char* sql, const char* predpona, F&& riadok) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(c.db, sql, -1, &raw, nullptr) != SQLITE_OK) return c.Chyba(predpona);
  Prikaz stmt(raw);
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return c.Chyba(nullptr);
    if (Error e = riadok(stmt.get())) return e;
  }
}

// The tables the reader queries must be what the format says, ordinary tables whose
// values are stored: a view would run whatever query its definition holds (an endless
// recursive one, say), a virtual table the code of its module, and a column generated on
// reading its expression for every row (one such call can take longer than any watch can
// see). A missing table is left to the query to report.
Error OverTabulku(const Citanie& c, const char* tabulka, const char* predpona) {
  const std::string sql = zaklad::Sprintf(
      "SELECT type, rootpage FROM sqlite_master WHERE type IN ('table', 'view') AND name = '%s' COLLATE NOCASE",
      tabulka);
  std::string typ;
  int64_t koren = 0;
  Error e = Dotaz(c, sql.c_str(), predpona, [&](sqlite3_stmt* s) -> Error {
    typ = Text(s, 0);
    koren = sqlite3_column_int64(s, 1);
    return {};
  });
  if (e) return e;
  if (typ.empty()) return {};
  if (typ != "table" || koren <= 0) {
    return Errorf("%w: katalóg: %s nie je tabuľka (%s)", gvc::ErrInvalidMagic, tabulka,
                  typ == "view" ? "view" : "virtuálna tabuľka");
  }
  std::string pocitany;
  e = Dotaz(c, zaklad::Sprintf("SELECT name FROM pragma_table_xinfo('%s') WHERE hidden = 2", tabulka).c_str(),
            predpona, [&](sqlite3_stmt* s) -> Error {
              if (pocitany.empty()) pocitany = Text(s, 0);
              return {};
            });
  if (e) return e;
  if (pocitany.empty()) return {};
  return Errorf("%w: katalóg: stĺpec %s tabuľky %s sa počíta pri čítaní", gvc::ErrInvalidMagic, pocitany, tabulka);
}

// Limits of the SQL that a catalogue's schema may hold and that reading it may use. The
// schema is parsed from the file, so its statements are outside input too.
void ObmedzSpojenie(sqlite3* db) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kNajdlhsiaHodnota);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 10);
  sqlite3_limit(db, SQLITE_LIMIT_VDBE_OP, 25000);
  sqlite3_limit(db, SQLITE_LIMIT_FUNCTION_ARG, 8);
  sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
  sqlite3_limit(db, SQLITE_LIMIT_LIKE_PATTERN_LENGTH, 100);
  sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, 10);
  sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
  sqlite3_limit(db, SQLITE_LIMIT_WORKER_THREADS, 0);
}

// The catalogue is outside input: open it the way SQLite recommends for databases of
// unknown origin. Its schema cannot run functions with side effects, views and triggers
// are switched off altogether (the reader needs neither), and temporary storage stays
// in memory, where the watch sees it, rather than in files on disk.
Vysledok<Db> OtvorKatalog(const ObrazKatalogu& obraz, Dozor& dozor) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(obraz.Uri().c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           ObrazKatalogu::Vfs());
  Db db(raw);
  if (rc != SQLITE_OK) {
    if (obraz.ChybaCitania()) return Zle(Errorf("nedá sa prečítať SQLite blob: %w", obraz.ChybaCitania()));
    Error e = raw ? ChybaDb(raw) : Error::New(sqlite3_errstr(rc));
    return Zle(Errorf("sqlite open: %w", e));
  }
  sqlite3_progress_handler(raw, kKrokovNaKontrolu, Dozor::Kontrola, &dozor);
  ObmedzSpojenie(raw);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_exec(raw, "PRAGMA cell_size_check=ON; PRAGMA temp_store=MEMORY", nullptr, nullptr, nullptr);
  return db;
}

// Roughly what a row occupies once read.
int64_t Velkost(const gvc::Row& r) {
  return static_cast<int64_t>(sizeof(gvc::Row) + r.Cesta.size() + r.MimeTyp.size() + r.Compression.size());
}

}  // namespace

std::string TextVelkosti(int64_t n) {
  constexpr int64_t kMiB = int64_t{1} << 20;
  return n > 0 && n % kMiB == 0 ? zaklad::Sprintf("%d MiB", n / kMiB) : zaklad::Sprintf("%d B", n);
}

Error NacitajKatalog(const ReaderAt& r, int64_t ofset, int64_t dlzka, Container& c, const LimityKatalogu& limity) {
  ObrazKatalogu obraz(r, ofset, dlzka);
  Dozor dozor(limity);
  auto db = OtvorKatalog(obraz, dozor);
  if (!db) return db.error();
  const Citanie citanie{obraz, dozor, db->get()};
  int64_t drzane = 0;
  auto pribudlo = [&](int64_t n) -> Error {
    drzane += n;
    if (drzane <= limity.vysledok) return {};
    return Errorf("%w: katalóg by v pamäti zabral viac ako %s", gvc::ErrInvalidMagic, TextVelkosti(limity.vysledok));
  };

  if (Error e = OverTabulku(citanie, "payloady", "select payloady")) return e;
  Error e = Dotaz(citanie, kSelectPayloady, "select payloady", [&](sqlite3_stmt* s) -> Error {
    auto row = CitajRiadok(s);
    if (!row) return row.error();
    if (Error vela = pribudlo(Velkost(*row))) return vela;
    c.Rows.push_back(std::move(*row));
    return {};
  });
  if (e) return e;
  e = OverTabulku(citanie, "meta", "select meta");
  if (e) return e;
  e = Dotaz(citanie, kSelectMeta, "select meta", [&](sqlite3_stmt* s) -> Error {
    auto kluc = Retazec(s, 0);
    if (!kluc) return kluc.error();
    auto hodnota = Retazec(s, 1);
    if (!hodnota) return hodnota.error();
    if (Error vela = pribudlo(static_cast<int64_t>(kluc->size() + hodnota->size() + 64))) return vela;
    c.Meta[std::move(*kluc)] = std::move(*hodnota);
    return {};
  });
  if (e) return e;
  c.HasGeo = c.Meta.contains("origin_x");
  return {};
}

}  // namespace gvcread
