/*
 * Lists, serves and changes the database files of one folder. A write passes the name check, takes
 * the file's mutex, gets a connection with a checked schema from spojenie, runs its batch or
 * configuration change, and leaves it to poZapise whether the connection is kept. Serving goes
 * through Citaj, which opens a Snimka under the same mutex and hands it to a callback. The lock
 * order is file mutex first, then mu_; the closing thread holds mu_ and therefore only tries the
 * file mutexes.
 */
#include "internal/gvpsrv/sluzba.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "internal/gvpsrv/schema.hpp"
#include "internal/gvpsrv/snimka.hpp"
#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/http/json.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace gvpsrv {
namespace {

// The path is passed as a URI, so m.uri must stay set, or SQLite would take the URI for a plain
// file name. A lock held by another connection is waited for up to 5 seconds.
zaklad::Vysledok<sqlite::Databaza> otvor(const std::string& path, sqlite::Rezim rezim) {
  sqlite::Moznosti m;
  m.rezim = rezim;
  m.uri = true;
  m.cakanie = std::chrono::milliseconds(5000);
  return sqlite::Databaza::Otvor(sqlite::UriSuboru(path), m);
}

}  // namespace

zaklad::Error ChybaNeexistuje(std::string_view name) {
  return zaklad::MakeError<ChybaKlienta>("gvp neexistuje: " + std::string(name), 404);
}

zaklad::Error ChybaExistuje(std::string_view name) {
  return zaklad::MakeError<ChybaKlienta>("gvp už existuje: " + std::string(name), 409);
}

// The constructor is private, so std::make_shared could not call it.
std::shared_ptr<Sluzba> Sluzba::Nova(std::string dir) { return std::shared_ptr<Sluzba>(new Sluzba(std::move(dir))); }

Sluzba::Sluzba(std::string dir) : dir_(std::move(dir)), overene_(std::make_unique<OvereneSchemy>()) {}

Sluzba::~Sluzba() {
  {
    // The flag is set under mu_, so the closing thread cannot miss it between its check and its
    // wait.
    std::lock_guard lock(mu_);
    koniec_ = true;
  }
  cv_.notify_all();
  // Joined without mu_, which the thread needs in order to finish. A thread that has already ended
  // is still joinable and must be joined too.
  if (zatvarac_.joinable()) zatvarac_.join();
}

void Sluzba::NastavNecinnost(std::chrono::milliseconds necinnost) {
  {
    std::lock_guard lock(mu_);
    necinnost_ = necinnost;
  }
  // Wakes the closing thread, so that a shorter time counts at once and not after the old wait.
  cv_.notify_all();
}

SuborSluzby& Sluzba::subor(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = subory_.find(name);
  // The state sits behind a unique_ptr in a map node, so the returned reference stays valid while
  // other names are added.
  if (it == subory_.end()) it = subory_.emplace(name, std::make_unique<SuborSluzby>()).first;
  return *it->second;
}

std::mutex& Sluzba::zamok(const std::string& name) { return subor(name).zamok; }

zaklad::Vysledok<sqlite::Databaza*> Sluzba::spojenie(SuborSluzby& s, const std::string& path) {
  // The identity is taken before the open, so that a file put under the name after it is
  // never taken for the one checked; a kept connection serves only the file it was opened on.
  auto identita = zaklad::ZistiIdentitu(path);
  if (!identita) {
    zatvorSpojenie(s);
    return zaklad::Zle(identita.error());
  }
  // A file renamed over the path has another identity; writing on through the old connection would
  // change the file that was moved away.
  if (!s.spojenie || s.identita != *identita) {
    zatvorSpojenie(s);
    auto db = otvorNaZapis(path);
    if (!db) return zaklad::Zle(db.error());
    s.spojenie = std::move(*db);
    s.identita = *identita;
    // mu_ covers only the count. The open above runs without it, so a slow file does not hold up
    // the others.
    std::lock_guard lock(mu_);
    drzanych_++;
  }
  // Runs for a kept connection as well as a new one. On failure the connection is closed, and the
  // next write starts afresh.
  if (zaklad::Error e = zabezpecSchemu(*s.spojenie, path, *identita, *overene_)) {
    zatvorSpojenie(s);
    return zaklad::Zle(e);
  }
  // The pointer is borrowed from s and valid only under the file's mutex, until zatvorSpojenie.
  return &*s.spojenie;
}

void Sluzba::zatvorSpojenie(SuborSluzby& s) {
  // Calling this without a connection is harmless; the unsigned count would otherwise wrap below
  // zero. The caller must not hold mu_, which is locked here and is not recursive.
  if (!s.spojenie) return;
  s.spojenie.reset();
  std::lock_guard lock(mu_);
  drzanych_--;
}

void Sluzba::poZapise(SuborSluzby& s, bool uspech) {
  if (!s.spojenie) return;
  // After a failed batch the connection goes: a rollback that failed leaves a journal that
  // only a new open rolls back. In WAL mode a connection holds a shared lock on the file as
  // long as it is open, and a read of the file by this process (which closes its own
  // descriptor) would drop it; such a file gets a connection per write, as before. Where an
  // open file cannot be renamed or deleted (Windows: SQLite opens without FILE_SHARE_DELETE),
  // a kept connection would stop the user's file manager for the idle time: none is kept.
  bool drzat = uspech && zaklad::OtvorenySuborSaDaPremenovat();
  // If the journal mode cannot be read, the connection is not kept. The statement goes out of
  // scope with this block, before zatvorSpojenie may close its connection.
  if (drzat) {
    auto p = s.spojenie->Priprav("PRAGMA journal_mode");
    auto r = p ? p->Krok() : zaklad::Vysledok<bool>(false);
    drzat = r && *r && zaklad::MaleAscii(p->Text(0)) != "wal";
  }
  if (!drzat) {
    zatvorSpojenie(s);
    return;
  }
  s.pouzite = std::chrono::steady_clock::now();
  std::lock_guard lock(mu_);
  if (zatvaracBezi_) return;
  // Assigning to a thread that is still joinable would end the program. The join cannot block on
  // mu_, because the old thread cleared the flag as its last act under that lock.
  if (zatvarac_.joinable()) zatvarac_.join();  // it has ended: it cleared zatvaracBezi_ last
  zatvaracBezi_ = true;
  zatvarac_ = std::thread([this] { zatvarajNecinne(); });
}

// Closes connections unused for an idle time, looking once per idle time; ends when none is
// kept. A file whose mutex is held is in use and looked at next time.
void Sluzba::zatvarajNecinne() {
  std::unique_lock lock(mu_);
  while (!koniec_) {
    // An early or spurious wake does no harm, since each file is measured by its own last use.
    cv_.wait_for(lock, necinnost_);
    if (koniec_) break;
    const auto teraz = std::chrono::steady_clock::now();
    for (auto& [meno, s] : subory_) {
      // Waiting here could deadlock: a writer holds its file mutex while it asks for mu_, which
      // this thread holds.
      std::unique_lock z(s->zamok, std::try_to_lock);
      if (!z || !s->spojenie || teraz - s->pouzite < necinnost_) continue;
      s->spojenie.reset();
      // Counted down directly, because zatvorSpojenie would lock mu_ a second time.
      drzanych_--;
    }
    if (drzanych_ == 0) break;
  }
  // Cleared under the same hold of mu_ as the check of the count, so poZapise sees either a thread
  // that will look again or none, and then starts one.
  zatvaracBezi_ = false;
}

std::string Sluzba::cesta(std::string_view name) const {
  return zaklad::SpojCestu(dir_, name);
}

zaklad::Vysledok<std::string> bezpecneMeno(std::string_view name) {
  static const RE2 reMeno(R"(^[\pL\pN_][\pL\pN_ .()\-\[\]]*\.gvp$)");
  // The pattern allows single dots inside a name, so "x..gvp" would match it; the search for ".."
  // refuses it. Path separators, colons and control characters are outside the allowed set.
  if (name.empty() || name.find("..") != std::string_view::npos ||
      !RE2::FullMatch(re2::StringPiece(name.data(), name.size()), reMeno)) {
    return zaklad::Zle(chyba400("neplatné meno (povolený len názov súboru .gvp v adresári projektu): %q", name));
  }
  return std::string(name);
}

bool existuje(const std::string& path) {
  // A status that cannot be read, for whatever cause, counts as a missing file, and so does a
  // directory.
  std::error_code ec;
  auto st = std::filesystem::status(zaklad::CestaZTextu(path), ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

zaklad::Vysledok<sqlite::Databaza> otvorNaZapis(const std::string& path) {
  // This mode creates a missing file, so Zapis and Config ask existuje first; a mistyped name
  // would otherwise leave an empty database behind.
  return otvor(path, sqlite::Rezim::ZapisAVytvor);
}

zaklad::Vysledok<sqlite::Databaza> otvorNaCitanie(const std::string& path) {
  // Asks for write access though metaSuboru only reads, as SQLite needs it to roll back a journal
  // left by a crash.
  return otvor(path, sqlite::Rezim::Zapis);
}

zaklad::Vysledok<std::map<std::string, std::string>> Sluzba::metaSuboru(const std::string& name) {
  std::lock_guard lock(zamok(name));
  auto db = otvorNaCitanie(cesta(name));
  if (!db) return zaklad::Zle(db.error());
  auto p = db->Priprav("SELECT kluc, hodnota FROM gv_meta");
  if (!p) return zaklad::Zle(p.error());
  std::map<std::string, std::string> out;
  for (;;) {
    auto riadok = p->Krok();
    if (!riadok) return zaklad::Zle(riadok.error());
    if (!*riadok) break;
    // A NULL value is treated as if the key were missing.
    if (p->JeNull(0) || p->JeNull(1)) continue;
    out[p->Text(0)] = p->Text(1);
  }
  return out;
}

std::vector<Info> Sluzba::List() {
  std::vector<std::string> mena;
  std::error_code ec;
  // A missing folder or a failed step sets ec and ends the loop without an exception; ec2 below
  // keeps an error of one entry from ending it.
  for (std::filesystem::directory_iterator it(zaklad::CestaZTextu(dir_), ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) continue;
    std::string meno = zaklad::TextCesty(it->path().filename());
    size_t bodka = meno.rfind('.');
    if (bodka != std::string::npos && zaklad::MaleAscii(std::string_view(meno).substr(bodka)) == ".gvp") {
      mena.push_back(std::move(meno));
    }
  }
  std::sort(mena.begin(), mena.end());
  std::vector<Info> out;
  for (const std::string& meno : mena) {
    auto meta = metaSuboru(meno);
    if (!meta) continue;
    Info info;
    info.Name = meno;
    auto nazov = meta->find("nazov");
    if (nazov != meta->end() && !nazov->second.empty()) {
      info.Nazov = nazov->second;
    } else {
      info.Nazov = meno.substr(0, meno.rfind('.'));
    }
    if (auto u = meta->find("gvp_uuid"); u != meta->end()) info.GvpUUID = u->second;
    if (auto u = meta->find("projekt_uuid"); u != meta->end()) info.ProjektUUID = u->second;
    // The switch of the whole service, not the access rights of the file.
    info.Writable = povolZapis_;
    out.push_back(std::move(info));
  }
  return out;
}

std::string Etag(const std::string& path, int64_t size, int64_t mtimeNs) {
  uint32_t pocitadlo = 0;
  if (auto subor = zaklad::Subor::Otvor(path)) {
    unsigned char b[4];
    if (auto n = subor->CitajNa(std::span(reinterpret_cast<char*>(b), sizeof b), 24); n && *n == sizeof b) {
      // Bytes 24 to 27 of an SQLite header hold the change counter, highest byte first: 0, 0, 1, 2
      // give 258. A short or missing file leaves 0.
      pocitadlo = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
  }
  return Etag(pocitadlo, size, mtimeNs);
}

std::string Etag(uint32_t pocitadlo, int64_t size, int64_t mtimeNs) {
  return "\"" + zaklad::Sprintf("%d-%d-%d", pocitadlo, size, mtimeNs) + "\"";
}

zaklad::Error Sluzba::Citaj(std::string_view name, const std::function<void(const Snimka&)>& posli) {
  // Looser than bezpecneMeno, yet a name with a separator cannot leave the folder.
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
    return chyba400("neplatné meno (povolený len názov súboru .gvp v adresári projektu): %q", name);
  }
  const std::string meno(name);
  std::lock_guard lock(zamok(meno));
  std::string path = cesta(meno);
  if (!existuje(path)) return ChybaNeexistuje(meno);
  auto snimka = Snimka::Otvor(path);
  if (!snimka) {
    // Asked again, so that a file deleted since the first check is reported as missing and not as
    // unreadable.
    if (!existuje(path)) return ChybaNeexistuje(meno);
    return zaklad::Errorf("gvp %s sa nedá prečítať: %w", meno, snimka.error());
  }
  // Runs with the file's mutex held, so posli must not call back into the service for the same
  // name.
  posli(*snimka);
  return {};
}

void Sluzba::ServujSubor(http::ResponseWriter& w, http::Request& r, std::string_view name) {
  auto meno = bezpecneMeno(name);
  if (!meno) {
    http::JsonChyba(w, 400, meno.error().Text());
    return;
  }
  // Several ranges, such as "bytes=0-9,20-29", are answered with the whole file and status 200.
  if (r.header.Get("Range").find(',') != std::string::npos) r.header.Del("Range");
  zaklad::Error e = Citaj(*meno, [&](const Snimka& s) {
    const zaklad::Subor& subor = s.Subor();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(subor.CasZmeny().time_since_epoch()).count();
    auto& h = w.header();
    h.Set("Content-Type", "application/x-sqlite3");
    h.Set("Cache-Control", "no-cache");
    // Counter, size and time all come from the snapshot, so the tag belongs to the bytes being
    // sent.
    h.Set("ETag", Etag(s.PocitadloZmien(), subor.Velkost(), ns));
    h.Set("Access-Control-Expose-Headers", "Content-Range, ETag, Content-Length");
    http::Obsah obsah;
    obsah.size = subor.Velkost();
    obsah.modtime = subor.CasZmeny();
    obsah.subor = &subor;
    http::ServeContent(w, r, *meno, obsah);
  });
  if (!e) return;
  // Citaj fails only before it calls posli, so no part of the answer has been set when an error is
  // written here.
  if (const auto* k = zaklad::As<ChybaKlienta>(e)) {
    http::JsonChyba(w, k->StatusKod() == 0 ? 400 : k->StatusKod(), k->Sprava);
    return;
  }
  http::JsonChyba(w, 500, e.Text());
}

zaklad::Vysledok<std::vector<std::optional<int64_t>>> Sluzba::Zapis(std::string_view name,
                                                                    const std::vector<Op>& ops) {
  if (!povolZapis_) return zaklad::Zle(chyba400("tento viewer je len na prezeranie"));
  auto meno = bezpecneMeno(name);
  if (!meno) return zaklad::Zle(meno.error());
  if (ops.empty()) return zaklad::Zle(chyba400("ops musí byť neprázdny zoznam"));
  SuborSluzby& s = subor(*meno);
  std::lock_guard lock(s.zamok);
  std::string path = cesta(*meno);
  if (!existuje(path)) {
    // Lets go of a kept connection, which would otherwise hold on to the removed file.
    zatvorSpojenie(s);
    return zaklad::Zle(ChybaNeexistuje(*meno));
  }
  auto db = spojenie(s, path);
  if (!db) return zaklad::Zle(db.error());
  auto r = zapisDavku(**db, ops);
  poZapise(s, r.has_value());
  return r;
}

zaklad::Error Sluzba::Config(std::string_view name, std::string_view k, const std::optional<zaklad::json::Value>& v) {
  if (!povolZapis_) return chyba400("zápis nie je povolený");
  auto meno = bezpecneMeno(name);
  if (!meno) return meno.error();
  if (k.empty()) return chyba400("chýba kľúč k");
  SuborSluzby& s = subor(*meno);
  std::lock_guard lock(s.zamok);
  std::string path = cesta(*meno);
  if (!existuje(path)) {
    zatvorSpojenie(s);
    return ChybaNeexistuje(*meno);
  }
  auto db = spojenie(s, path);
  if (!db) return db.error();
  zaklad::Error e = zapisConfig(**db, k, v);
  poZapise(s, !e);
  return e;
}

}  // namespace gvpsrv
