// The sidecar service of one project folder: lists the GVP files, serves their bytes,
// creates them and applies write batches and configuration values.
//
// Every operation on one file takes that file's own mutex (zamok) for its whole length,
// so operations on one file run one after another and operations on different files in
// parallel; the map of mutexes has its own lock, never held while a file mutex is waited
// for. All methods may be called from any thread.
//
// A write keeps its connection for the next write to the same file (a saved note then
// costs one commit, not an open and the parse of the whole schema); a connection left
// unused for about two idle times is closed by a thread that runs only while any is kept.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "internal/zaklad/chyba.hpp"
#include "internal/http/http.hpp"
#include "internal/zaklad/json.hpp"

namespace sqlite {
class Databaza;
}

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

class Snimka;
class OvereneSchemy;
struct SuborSluzby;

class Sluzba {
 public:
  // A service for the GVP files of dir, writes allowed.
  static std::shared_ptr<Sluzba> Nova(std::string dir);
  ~Sluzba();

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

  // How long a kept connection may lie unused before it is closed (2 s by default).
  void NastavNecinnost(std::chrono::milliseconds necinnost);

 private:
  friend struct VnutroSluzby;

  explicit Sluzba(std::string dir);
  // The file's own state, created on first use and kept for the life of the service.
  SuborSluzby& subor(const std::string& name);
  std::mutex& zamok(const std::string& name);
  std::string cesta(std::string_view name) const;
  zaklad::Vysledok<std::map<std::string, std::string>> metaSuboru(const std::string& name);
  // The connection for a write to the file at path, its schema brought up to date: the
  // kept one while the same file is under the path, else a new one. Under the file's mutex.
  zaklad::Vysledok<sqlite::Databaza*> spojenie(SuborSluzby& s, const std::string& path);
  // After a write, under the file's mutex: the connection is kept when the write succeeded,
  // the file is not in WAL mode and the system lets others rename or delete an open file
  // (not on Windows); else it is closed.
  void poZapise(SuborSluzby& s, bool uspech);
  void zatvorSpojenie(SuborSluzby& s);
  void zatvarajNecinne();

  std::string dir_;
  // Guards subory_ (the map, not the files' states), drzanych_, the closing thread's state.
  std::mutex mu_;
  std::map<std::string, std::unique_ptr<SuborSluzby>, std::less<>> subory_;
  size_t drzanych_ = 0;  // kept connections
  std::chrono::milliseconds necinnost_{2000};
  std::condition_variable cv_;
  std::thread zatvarac_;
  bool zatvaracBezi_ = false;
  bool koniec_ = false;
  bool povolZapis_ = true;  // set at start, before serving
  // The files whose schema was found up to date; shared by all files, with its own mutex.
  std::unique_ptr<OvereneSchemy> overene_;
};

}  // namespace gvpsrv
