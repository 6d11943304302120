// The package's own steps, shared by its files and reached by its tests and benchmarks;
// not for other packages. The caller of every function that takes a connection owns it
// and holds the file's mutex (Sluzba::zamok) for the whole call; nothing here keeps state
// between calls, so different files may be worked on from different threads at once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "internal/gvpsrv/schema.hpp"
#include "internal/gvpsrv/sluzba.hpp"
#include "internal/sqlite/databaza.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {

// --- client errors ---

// A client error with Kod 0 and the formatted text (Go verbs, see zaklad::Sprintf).
template <class... A>
zaklad::Error chyba400(std::string_view format, const A&... a) {
  return zaklad::MakeError<ChybaKlienta>(zaklad::Sprintf(format, a...), 0);
}
zaklad::Error ChybaNeexistuje(std::string_view name);  // 404 "gvp neexistuje: NAME"
zaklad::Error ChybaExistuje(std::string_view name);    // 409 "gvp už existuje: NAME"

// --- the service's files ---

// One file of the service: its mutex and, under it, the connection kept since its last
// write (where the system lets others rename an open file: not on Windows). An idle connection in rollback-journal mode holds no lock on the file, so the
// service's own reads (which open and close the file) cannot drop a lock of its.
struct SuborSluzby {
  std::mutex zamok;
  std::optional<sqlite::Databaza> spojenie;
  zaklad::IdentitaSuboru identita;  // of the file spojenie was opened on
  std::chrono::steady_clock::time_point pouzite;
};

// What the service keeps to itself, for the package's tests.
struct VnutroSluzby {
  // The file's own mutex, created on first use and kept for the life of the service.
  static std::mutex& zamok(Sluzba& s, const std::string& name) { return s.zamok(name); }
  static size_t drzanych(Sluzba& s) {
    std::lock_guard lock(s.mu_);
    return s.drzanych_;
  }
  static std::string cesta(const Sluzba& s, std::string_view name) { return s.cesta(name); }
  static OvereneSchemy& overene(Sluzba& s) { return *s.overene_; }
};

// The name, if it is a bare .gvp file name in the project folder; else a client error.
zaklad::Vysledok<std::string> bezpecneMeno(std::string_view name);
bool existuje(const std::string& path);
// A read-write connection through an SQLite URI file name, created when missing, with a
// busy time-out of 5000 ms.
zaklad::Vysledok<sqlite::Databaza> otvorNaZapis(const std::string& path);
// A connection for reading an existing file (never created), with the same busy time-out.
// It is opened for writing where the file allows it, so that SQLite can roll back the hot
// journal of a writer that died in the middle of a transaction; a read-only file is opened
// read-only.
zaklad::Vysledok<sqlite::Databaza> otvorNaCitanie(const std::string& path);
// "\"<counter>-<size>-<mtime ns>\"", the counter read from the file's header at path. It
// opens and closes the file itself, which drops every POSIX lock this process holds on it:
// never call it while a connection of this process may hold the file locked.
std::string Etag(const std::string& path, int64_t size, int64_t mtimeNs);
// The same tag from a change counter already read.
std::string Etag(uint32_t pocitadlo, int64_t size, int64_t mtimeNs);

// --- the schema check ---

// What identifies a file's schema without reading it: see overenie.cpp.
struct StavSchemy {
  zaklad::IdentitaSuboru identita;
  int64_t schemaVersion = 0;
  int64_t applicationId = 0;
  int64_t userVersion = 0;
  bool operator==(const StavSchemy&) const = default;
};
// The state of the file open on db, which is the file identita was taken of.
zaklad::Vysledok<StavSchemy> citajStavSchemy(sqlite::Databaza& db, const zaklad::IdentitaSuboru& identita);

// The files found up to date with the compiled-in schema, by path, with the state they had
// then. Its own mutex guards it (one map for all the service's files); at most kNajviac
// paths are kept.
class OvereneSchemy {
 public:
  static constexpr size_t kNajviac = 1024;
  bool Overena(const std::string& path, const StavSchemy& stav) const;
  void Zapamataj(const std::string& path, const StavSchemy& stav);
  void Zabudni(const std::string& path);
  size_t Pocet() const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, StavSchemy, std::less<>> subory_;
};

// Migrates the file open on db at path unless overene holds it with the state it has now;
// identita is taken of path before db was opened, so that a file put under the name after
// that is never taken for the one checked.
zaklad::Error zabezpecSchemu(sqlite::Databaza& db, const std::string& path, const zaklad::IdentitaSuboru& identita,
                             OvereneSchemy& overene);

// --- creation ---

// A version-4 UUID in lower-case hexadecimal from the system's cryptographic random source.
zaklad::Vysledok<std::string> uuid4();
// The current UTC time to the second: 2026-01-31T23:59:59Z.
std::string utcTeraz();
// Builds a complete GVP at path: the schema text, the GeoPackage identifiers and the five
// gv_meta rows. A failure may leave a partial file at path; the caller removes it.
zaklad::Error postavGvp(const std::string& path, std::string_view projektUUID, std::string_view nazov,
                        std::string_view gvpUUID);

// --- the write batch ---

// The batch itself, on an open connection whose schema is current: one transaction, the
// ref table, the policy checks, blobs and geometries, cascades and render registration.
// A batch that fails is rolled back; when that rollback fails too, the error says so and is
// no client error (the file then holds a journal that its next open rolls back).
zaklad::Vysledok<std::vector<std::optional<int64_t>>> zapisDavku(sqlite::Databaza& db, const std::vector<Op>& ops);
// gv_config: one key set to the compact, key-sorted JSON of the value.
zaklad::Error zapisConfig(sqlite::Databaza& db, std::string_view k, const std::optional<zaklad::json::Value>& v);

// --- migration ---
//
// Bringing an older GVP file up to the compiled-in schema. The migration only adds: missing
// tables, columns and indexes, missing reference system rows (by srs_id), missing
// registration rows, the geometry type of a registered table, and the schema version. It
// never drops, renames or redefines anything. All of it runs in one transaction that is
// rolled back on any failure, so a failed migration leaves the file as it was.

// Migrates db to the schema text. The result names the changes made, in the order made
// ("tabuľka gv_orezy", "stĺpec gv_rezy.sklon", "index idx_…", "srs 8353", "gpkg gpkg_contents gv_stromy",
// "gpkg typ gv_prvky GEOMETRY", "schema_version 19"); an up-to-date file gives none.
// A text without a version line fails before the file is touched.
zaklad::Vysledok<std::vector<std::string>> Migruj(sqlite::Databaza& db, std::string_view text);
// The same with a schema already parsed (SchemaProgramu for the compiled-in one).
zaklad::Vysledok<std::vector<std::string>> Migruj(sqlite::Databaza& db, const Schema& schema);

// The column names that "PRAGMA table_info(<table>)" reports; none for a missing table.
// The table name is placed into the statement as it is: pass only names from the schema.
zaklad::Vysledok<std::set<std::string>> menaStlpcov(sqlite::Databaza& tx, std::string_view table);
// Names from sqlite_master of the given type ("table", "index"); a non-empty pattern
// excludes the names LIKE it ("sqlite_%").
zaklad::Vysledok<std::set<std::string>> menaZMastra(sqlite::Databaza& tx, std::string_view type,
                                                    std::string_view pattern = {});

// --- render tile layers ---
//
// A render of gv_rendre that is a north-up raster seen from above gets the layer rez_<id>,
// a view over its tile tables registered in gpkg_contents, gpkg_tile_matrix_set and
// gpkg_tile_matrix. The functions run on the batch's open transaction.

// The number of zoom levels: halvings until the whole raster fits one tile, plus one.
int gpkgPocetUrovni(int64_t w, int64_t h, int64_t tile);
// "rez_<id>".
std::string gpkgNazov(int64_t id);
// Registers render id when its row meets the layer's conditions; otherwise does nothing.
// An earlier registration of the id is replaced. The conditions are tested on the row's
// values read as their columns' types: a value its column cannot hold (1.5 or "1x" as an
// integer, a text that is no number as a real) is an error, and the batch fails with it.
zaklad::Error gpkgPridaj(sqlite::Databaza& tx, int64_t id);
// Removes the view and the three registration rows of render id, if any.
zaklad::Error gpkgZmaz(sqlite::Databaza& tx, int64_t id);

}  // namespace gvpsrv
