#include "internal/gvcread/catalog.hpp"

#include <chrono>
#include <memory>
#include <string>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/katalog_vfs.hpp"
#include "internal/sqlite/databaza.hpp"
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

using sqlite::Prikaz;
using sqlite::Typ;

// The conversions of Go's database/sql (convertAssign), whose texts a catalogue with
// values of the wrong kind reports.
std::string_view GoTyp(Typ typ) {
  switch (typ) {
    case Typ::Cele: return "int64";
    case Typ::Realne: return "float64";
    case Typ::Blob: return "[]uint8";
    default: return "string";
  }
}

std::string Text(const Prikaz& s, int col) {
  switch (s.TypStlpca(col)) {
    case Typ::Cele: return std::to_string(s.Cele(col));
    case Typ::Realne: return zaklad::FormatG(s.Realne(col));
    default: return std::string(s.Bajty(col));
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

Error ChybaStlpca(const Prikaz& s, int col, const Error& e) {
  return Errorf("sql: Scan error on column index %d, name %q: %w", col, s.MenoStlpca(col), e);
}

// An integer column; NULL gives nullopt.
Vysledok<std::optional<int64_t>> CisloAleboNull(const Prikaz& s, int col) {
  const Typ typ = s.TypStlpca(col);
  if (typ == Typ::Null) return std::optional<int64_t>();
  if (typ == Typ::Cele) return std::optional<int64_t>(s.Cele(col));
  std::string t = Text(s, col);
  auto v = ParseInt(t);
  if (!v) {
    return Zle(ChybaStlpca(
        s, col, Errorf("converting driver.Value type %s (%q) to a int64: %v", GoTyp(typ), t, v.error())));
  }
  return std::optional<int64_t>(*v);
}

Vysledok<int64_t> Cislo(const Prikaz& s, int col) {
  auto v = CisloAleboNull(s, col);
  if (!v) return Zle(v.error());
  if (!*v) return Zle(ChybaStlpca(s, col, Error::New("converting NULL to int64 is unsupported")));
  return **v;
}

Vysledok<std::string> Retazec(const Prikaz& s, int col) {
  if (s.JeNull(col)) {
    return Zle(ChybaStlpca(s, col, Error::New("converting NULL to string is unsupported")));
  }
  return Text(s, col);
}

Vysledok<gvc::Row> CitajRiadok(const Prikaz& s) {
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
      : l_(l), koniec_(std::chrono::steady_clock::now() + l.cas), pamat_od_(sqlite::Databaza::PamatSqlite()) {}

  // True once the connection is to be interrupted.
  bool Kontrola() {
    if (prekrocene_) return true;
    if (std::chrono::steady_clock::now() > koniec_) {
      prekrocene_ =
          Errorf("%w: katalóg sa nedá prečítať do %s", gvc::ErrInvalidMagic, zaklad::FormatDuration(l_.cas));
    } else if (sqlite::Databaza::PamatSqlite() - pamat_od_ > l_.pamat_sqlite) {
      prekrocene_ = Errorf("%w: čítanie katalógu potrebuje viac ako %s pamäte", gvc::ErrInvalidMagic,
                           TextVelkosti(l_.pamat_sqlite));
    }
    return static_cast<bool>(prekrocene_);
  }
  // Set once it has interrupted the connection.
  const Error& Prekrocene() const { return prekrocene_; }

 private:
  const LimityKatalogu& l_;
  std::chrono::steady_clock::time_point koniec_;
  int64_t pamat_od_;
  Error prekrocene_;
};

// One catalogue being read: its connection and what may have stopped it.
struct Citanie {
  const ObrazKatalogu& obraz;
  const Dozor& dozor;
  sqlite::Databaza& db;

  // The cause of a failed SQLite call: an exceeded limit or a failed read of the image
  // rather than SQLite's "interrupted" or "disk I/O error"; else SQLite's own error,
  // after the prefix when one is given.
  Error Chyba(const char* predpona) const {
    if (dozor.Prekrocene()) return dozor.Prekrocene();
    if (obraz.ChybaCitania()) return Errorf("nedá sa prečítať SQLite blob: %w", obraz.ChybaCitania());
    if (db.PoslednyKod() == sqlite::Kod::PrilisVelke) {
      return Errorf("%w: katalóg: hodnota dlhšia ako %s", gvc::ErrInvalidMagic, TextVelkosti(kNajdlhsiaHodnota));
    }
    return predpona ? Errorf("%s: %w", predpona, db.PoslednaChyba()) : db.PoslednaChyba();
  }
};

// Runs one query of the reader; `riadok` takes each row. A query that cannot start is
// reported with the prefix, a row that cannot be read with the database's own error.
template <class F>
Error Dotaz(const Citanie& c, const std::string& sql, const char* predpona, F&& riadok) {
  auto stmt = c.db.Priprav(sql);
  if (!stmt) return c.Chyba(predpona);
  for (;;) {
    auto r = stmt->Krok();
    if (!r) return c.Chyba(nullptr);
    if (!*r) return {};
    if (Error e = riadok(*stmt)) return e;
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
  Error e = Dotaz(c, sql, predpona, [&](const Prikaz& s) -> Error {
    typ = Text(s, 0);
    koren = s.Cele(1);
    return {};
  });
  if (e) return e;
  if (typ.empty()) return {};
  if (typ != "table" || koren <= 0) {
    return Errorf("%w: katalóg: %s nie je tabuľka (%s)", gvc::ErrInvalidMagic, tabulka,
                  typ == "view" ? "view" : "virtuálna tabuľka");
  }
  std::string pocitany;
  e = Dotaz(c, zaklad::Sprintf("SELECT name FROM pragma_table_xinfo('%s') WHERE hidden = 2", tabulka), predpona,
            [&](const Prikaz& s) -> Error {
              if (pocitany.empty()) pocitany = Text(s, 0);
              return {};
            });
  if (e) return e;
  if (pocitany.empty()) return {};
  return Errorf("%w: katalóg: stĺpec %s tabuľky %s sa počíta pri čítaní", gvc::ErrInvalidMagic, pocitany, tabulka);
}

// Limits of the SQL that a catalogue's schema may hold and that reading it may use. The
// schema is parsed from the file, so its statements are outside input too.
void ObmedzSpojenie(sqlite::Databaza& db) {
  using sqlite::Limit;
  db.NastavLimit(Limit::Dlzka, kNajdlhsiaHodnota);
  db.NastavLimit(Limit::DlzkaSql, 1 << 20);
  db.NastavLimit(Limit::HlbkaVyrazu, 100);
  db.NastavLimit(Limit::ZlozenySelect, 10);
  db.NastavLimit(Limit::OperacieVdbe, 25000);
  db.NastavLimit(Limit::ArgumentyFunkcie, 8);
  db.NastavLimit(Limit::Pripojene, 0);
  db.NastavLimit(Limit::DlzkaLike, 100);
  db.NastavLimit(Limit::Premenne, 10);
  db.NastavLimit(Limit::HlbkaSpustacov, 1);
  db.NastavLimit(Limit::PracovneVlakna, 0);
}

// The catalogue is outside input: open it the way SQLite recommends for databases of
// unknown origin. Its schema cannot run functions with side effects, views and triggers
// are switched off altogether (the reader needs neither), and temporary storage stays
// in memory, where the watch sees it, rather than in files on disk.
Vysledok<sqlite::Databaza> OtvorKatalog(const ObrazKatalogu& obraz, Dozor& dozor) {
  sqlite::Moznosti m;
  m.rezim = sqlite::Rezim::Citanie;
  m.uri = true;
  m.bezMutexu = true;
  m.vfs = ObrazKatalogu::Vfs();
  auto db = sqlite::Databaza::Otvor(obraz.Uri(), m);
  if (!db) {
    if (obraz.ChybaCitania()) return Zle(Errorf("nedá sa prečítať SQLite blob: %w", obraz.ChybaCitania()));
    return Zle(Errorf("sqlite open: %w", db.error()));
  }
  db->NastavDozor(kKrokovNaKontrolu, [&dozor] { return dozor.Kontrola(); });
  ObmedzSpojenie(*db);
  db->Nastav(sqlite::Volba::Defenzivna, true);
  db->Nastav(sqlite::Volba::DoveryhodnaSchema, false);
  db->Nastav(sqlite::Volba::Spustace, false);
  db->Nastav(sqlite::Volba::Pohlady, false);
  (void)db->Vykonaj("PRAGMA cell_size_check=ON; PRAGMA temp_store=MEMORY");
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
  const Citanie citanie{obraz, dozor, *db};
  int64_t drzane = 0;
  auto pribudlo = [&](int64_t n) -> Error {
    drzane += n;
    if (drzane <= limity.vysledok) return {};
    return Errorf("%w: katalóg by v pamäti zabral viac ako %s", gvc::ErrInvalidMagic, TextVelkosti(limity.vysledok));
  };

  if (Error e = OverTabulku(citanie, "payloady", "select payloady")) return e;
  Error e = Dotaz(citanie, kSelectPayloady, "select payloady", [&](const Prikaz& s) -> Error {
    auto row = CitajRiadok(s);
    if (!row) return row.error();
    if (Error vela = pribudlo(Velkost(*row))) return vela;
    c.Rows.push_back(std::move(*row));
    return {};
  });
  if (e) return e;
  e = OverTabulku(citanie, "meta", "select meta");
  if (e) return e;
  e = Dotaz(citanie, kSelectMeta, "select meta", [&](const Prikaz& s) -> Error {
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
