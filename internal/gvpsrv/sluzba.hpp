// The sidecar service of one project folder: lists the GVP files, serves their bytes,
// creates them and applies write batches and configuration values.
//
// Every operation on one file takes that file's own mutex (zamok) for its whole length,
// so operations on one file run one after another and operations on different files in
// parallel; the map of mutexes has its own lock, never held while a file mutex is waited
// for. All methods may be called from any thread.
#pragma once

#include <sqlite3.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"
#include "internal/zaklad/json.hpp"

namespace gvpsrv {

// An error of the client's making, with the HTTP status to answer it with (0: 400).
class ChybaKlienta final : public zaklad::Error::Uzol {
 public:
  ChybaKlienta(std::string sprava, int kod = 0) : Sprava(std::move(sprava)), Kod(kod) {}
  std::string Text() const override { return Sprava; }
  int StatusKod() const { return Kod; }

  std::string Sprava;
  int Kod;
};

// A client error with Kod 0 and the formatted text (Go verbs, see zaklad::Sprintf).
template <class... A>
zaklad::Error chyba400(std::string_view format, const A&... a);
zaklad::Error ChybaNeexistuje(std::string_view name);  // 404 "gvp neexistuje: NAME"
zaklad::Error ChybaExistuje(std::string_view name);    // 409 "gvp už existuje: NAME"

// One listed sidecar.
struct Info {
  std::string Name;
  std::string Nazov;
  std::optional<std::string> GvpUUID;
  std::optional<std::string> ProjektUUID;
  bool Writable = false;
};

// The answer of a creation.
struct OdpovedVytvor {
  bool Ok = true;
  std::string Name;
  std::string GvpUUID;
  std::string ProjektUUID;
};

// One operation of a write batch, as decoded from the request.
struct Op {
  std::string Op_;      // "insert", "update", "delete"
  std::string Tabulka;
  std::optional<int64_t> ID;
  std::string IDRef;    // the ref name of {"$ref": NAME} given as "id"
  std::string Ref;
  std::optional<zaklad::json::Value> Data;  // an object of column -> value
};

// Decodes one operation (the request's "ops" element) with the batch rules.
zaklad::Vysledok<Op> DekodujOp(const zaklad::json::Value& v);

// An open SQLite connection, closed when destroyed.
using Spojenie = std::unique_ptr<sqlite3, int (*)(sqlite3*)>;

class Snimka;

class Sluzba {
 public:
  // A service for the GVP files of dir, writes allowed.
  static std::shared_ptr<Sluzba> Nova(std::string dir);

  const std::string& Dir() const { return dir_; }
  bool PovolZapis() const { return povolZapis_; }
  void NastavPovolZapis(bool povol) { povolZapis_ = povol; }

  // The sidecars of the folder. A file that is no database, has no gv_meta or stays locked
  // by another process beyond the busy time-out is left out.
  std::vector<Info> List();
  // The file's bytes as of its last commit, with ranges and the change-counter ETag.
  void ServujSubor(http::ResponseWriter& w, http::Request& r, std::string_view name);
  // Calls posli with the file held at its last commit (see snimka.hpp), under the file's
  // mutex. name must be a bare file name; any letter case of the extension is taken. A
  // missing file is ChybaNeexistuje; one that cannot be read consistently, an error of 500.
  zaklad::Error Citaj(std::string_view name, const std::function<void(const Snimka&)>& posli);
  zaklad::Vysledok<OdpovedVytvor> Vytvor(std::string_view name, std::string_view nazov, std::string_view projektUUID);
  // One id per operation: the new row id for an insert, none for update and delete.
  zaklad::Vysledok<std::vector<std::optional<int64_t>>> Zapis(std::string_view name, const std::vector<Op>& ops);
  zaklad::Error Config(std::string_view name, std::string_view k, const std::optional<zaklad::json::Value>& v);

  // The file's own mutex, created on first use and kept for the life of the service.
  std::mutex& zamok(const std::string& name);
  std::string cesta(std::string_view name) const;
  zaklad::Vysledok<std::map<std::string, std::string>> metaSuboru(const std::string& name);

 private:
  explicit Sluzba(std::string dir) : dir_(std::move(dir)) {}

  std::string dir_;
  std::mutex mu_;  // guards zamky_ only
  std::map<std::string, std::unique_ptr<std::mutex>, std::less<>> zamky_;
  bool povolZapis_ = true;  // set at start, before serving
};

// The name, if it is a bare .gvp file name in the project folder; else a client error.
zaklad::Vysledok<std::string> bezpecneMeno(std::string_view name);
bool existuje(const std::string& path);
// A read-write connection through an SQLite URI file name, created when missing, with a
// busy time-out of 5000 ms.
zaklad::Vysledok<Spojenie> otvorNaZapis(const std::string& path);
// A connection for reading an existing file (never created), with the same busy time-out.
// It is opened for writing where the file allows it, so that SQLite can roll back the hot
// journal of a writer that died in the middle of a transaction; a read-only file is opened
// read-only.
zaklad::Vysledok<Spojenie> otvorNaCitanie(const std::string& path);
// "\"<counter>-<size>-<mtime ns>\"", the counter read from the file's header at path. It
// opens and closes the file itself, which drops every POSIX lock this process holds on it:
// never call it while a connection of this process may hold the file locked.
std::string Etag(const std::string& path, int64_t size, int64_t mtimeNs);
// The same tag from a change counter already read.
std::string Etag(uint32_t pocitadlo, int64_t size, int64_t mtimeNs);

// A version-4 UUID in lower-case hexadecimal from the system's cryptographic random source.
zaklad::Vysledok<std::string> uuid4();
// The current UTC time to the second: 2026-01-31T23:59:59Z.
std::string utcTeraz();
// Builds a complete GVP at path: the schema text, the GeoPackage identifiers and the five
// gv_meta rows. A failure may leave a partial file at path; the caller removes it.
zaklad::Error postavGvp(const std::string& path, std::string_view projektUUID, std::string_view nazov,
                        std::string_view gvpUUID);

// The batch itself, on an open connection whose schema is current: one transaction, the
// ref table, the policy checks, blobs and geometries, cascades and render registration.
zaklad::Vysledok<std::vector<std::optional<int64_t>>> zapisDavku(sqlite3* db, const std::vector<Op>& ops);
// gv_config: one key set to the compact, key-sorted JSON of the value.
zaklad::Error zapisConfig(sqlite3* db, std::string_view k, const std::optional<zaklad::json::Value>& v);

}  // namespace gvpsrv

#include "internal/zaklad/format.hpp"

namespace gvpsrv {
template <class... A>
zaklad::Error chyba400(std::string_view format, const A&... a) {
  return zaklad::MakeError<ChybaKlienta>(zaklad::Sprintf(format, a...), 0);
}
}  // namespace gvpsrv
