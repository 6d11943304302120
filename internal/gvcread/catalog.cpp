#include "internal/gvcread/catalog.hpp"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/subor.hpp"

namespace gvcread {

using zaklad::Error;
using zaklad::Errorf;
using zaklad::Vysledok;
using zaklad::Zle;

namespace {

constexpr size_t kKusKopie = size_t{1} << 20;

const char* const kSelectPayloady =
    "SELECT id, cesta, ofset, dlzka, dlzka_raw, mime_typ,\n\t\tcompression, checksum_xxh, lod_uroven FROM payloady "
    "ORDER BY id";
const char* const kSelectMeta = "SELECT kluc, hodnota FROM meta";

// A temporary file that is removed when this goes out of scope.
class DocasnySubor {
 public:
  DocasnySubor() = default;
  DocasnySubor(const DocasnySubor&) = delete;
  DocasnySubor& operator=(const DocasnySubor&) = delete;
  ~DocasnySubor() {
    if (f_) std::fclose(f_);
    if (!cesta_.empty()) {
      std::error_code ec;
      for (const char* pripona : {"", "-journal", "-wal", "-shm"}) std::filesystem::remove(cesta_ + pripona, ec);
    }
  }

  // Creates "gvc-<random>.sqlite" in the temporary folder, never reusing an existing name.
  Error Vytvor() {
    const std::filesystem::path dir = zaklad::DocasnyAdresar();
    std::random_device rd;
    for (int pokus = 0;; ++pokus) {
      std::string meno = "gvc-" + std::to_string(rd()) + ".sqlite";
      std::string cesta = (dir / meno).string();
      f_ = std::fopen(cesta.c_str(), "wbx");
      if (f_) {
        cesta_ = std::move(cesta);
        return {};
      }
      if (errno != EEXIST || pokus >= 10000) {
        return Errorf("createtemp %s: %s", (dir / "gvc-*.sqlite").string(), zaklad::TextChyby(errno));
      }
    }
  }

  Error Zapis(const char* data, size_t n) {
    if (std::fwrite(data, 1, n, f_) != n) return Errorf("write %s: %s", cesta_, zaklad::TextChyby(errno));
    return {};
  }

  Error Zavri() {
    std::FILE* f = f_;
    f_ = nullptr;
    if (std::fclose(f) != 0) return Errorf("close %s: %s", cesta_, zaklad::TextChyby(errno));
    return {};
  }

  const std::string& cesta() const { return cesta_; }

 private:
  std::FILE* f_ = nullptr;
  std::string cesta_;
};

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

// Runs one query of the reader; `riadok` takes each row. A query that cannot start is
// reported with the prefix, a row that cannot be read with the database's own error.
template <class F>
Error Dotaz(sqlite3* db, const char* sql, const char* predpona, F&& riadok) {
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK) {
    return Errorf("%s: %w", predpona, ChybaDb(db));
  }
  Prikaz stmt(raw);
  for (;;) {
    int rc = sqlite3_step(stmt.get());
    if (rc == SQLITE_DONE) return {};
    if (rc != SQLITE_ROW) return ChybaDb(db);
    if (Error e = riadok(stmt.get())) return e;
  }
}

Error Skopiruj(const ReaderAt& r, int64_t ofset, int64_t dlzka, DocasnySubor& ciel) {
  std::vector<char> kus(static_cast<size_t>(std::min<int64_t>(dlzka, kKusKopie)));
  for (int64_t hotovo = 0; hotovo < dlzka;) {
    size_t n = static_cast<size_t>(std::min<int64_t>(dlzka - hotovo, kKusKopie));
    if (Error e = r.ReadAt(std::span<char>(kus.data(), n), ofset + hotovo)) {
      return Errorf("nedá sa prečítať SQLite blob: %w", e);
    }
    if (Error e = ciel.Zapis(kus.data(), n)) return e;
    hotovo += static_cast<int64_t>(n);
  }
  return {};
}

// file: URI of a path; SQLite decodes %HH in it.
std::string UriSuboru(const std::string& cesta) {
  std::string uri = "file:";
  for (char c : cesta) {
    if (c == '%' || c == '?' || c == '#') {
      uri += zaklad::Sprintf("%%%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
    } else {
      uri += c;
    }
  }
  return uri + "?immutable=1";
}

// The catalogue is outside input: open it the way SQLite recommends for databases of
// unknown origin, so that its schema cannot run functions with side effects. Immutable,
// because a plain read-only open of an image whose header says WAL would create -wal
// and -shm files beside the copy.
Vysledok<Db> OtvorKatalog(const std::string& cesta) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(UriSuboru(cesta).c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                           nullptr);
  Db db(raw);
  if (rc != SQLITE_OK) {
    Error e = raw ? ChybaDb(raw) : Error::New(sqlite3_errstr(rc));
    return Zle(Errorf("sqlite open: %w", e));
  }
  sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_exec(raw, "PRAGMA cell_size_check=ON", nullptr, nullptr, nullptr);
  return db;
}

}  // namespace

Error NacitajKatalog(const ReaderAt& r, int64_t ofset, int64_t dlzka, Container& c) {
  DocasnySubor subor;
  if (Error e = subor.Vytvor()) return e;
  if (Error e = Skopiruj(r, ofset, dlzka, subor)) return e;
  if (Error e = subor.Zavri()) return e;

  auto db = OtvorKatalog(subor.cesta());
  if (!db) return db.error();
  Error e = Dotaz(db->get(), kSelectPayloady, "select payloady", [&c](sqlite3_stmt* s) -> Error {
    auto row = CitajRiadok(s);
    if (!row) return row.error();
    c.Rows.push_back(std::move(*row));
    return {};
  });
  if (e) return e;
  e = Dotaz(db->get(), kSelectMeta, "select meta", [&c](sqlite3_stmt* s) -> Error {
    auto kluc = Retazec(s, 0);
    if (!kluc) return kluc.error();
    auto hodnota = Retazec(s, 1);
    if (!hodnota) return hodnota.error();
    c.Meta[std::move(*kluc)] = std::move(*hodnota);
    return {};
  });
  if (e) return e;
  c.HasGeo = c.Meta.contains("origin_x");
  return {};
}

}  // namespace gvcread
