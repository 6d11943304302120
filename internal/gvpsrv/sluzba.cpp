#include "internal/gvpsrv/sluzba.hpp"

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "internal/gvpsrv/migracia.hpp"
#include "internal/gvpsrv/odpoved.hpp"
#include "internal/gvpsrv/schema.hpp"
#include "internal/gvpsrv/snimka.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace gvpsrv {
namespace {

// An SQLite URI file name for a path. A '%', '?' or '#' in the folder's path would be read
// as an escape, the start of the parameters or a fragment and open some other file, so
// they are escaped; backslashes become slashes as SQLite's URI form wants.
std::string uriSuboru(const std::string& path) {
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

zaklad::Vysledok<Spojenie> otvor(const std::string& uri, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr);
  Spojenie s(db, sqlite3_close);
  if (rc != SQLITE_OK) {
    return zaklad::Zle(zaklad::Error::New(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
  }
  return s;
}

zaklad::Error zabezpecSchemu(sqlite3* db) {
  const auto& schema = SchemaProgramu();
  if (!schema) return schema.error();
  auto r = Migruj(db, *schema);
  return r ? zaklad::Error{} : r.error();
}

}  // namespace

zaklad::Error ChybaNeexistuje(std::string_view name) {
  return zaklad::MakeError<ChybaKlienta>("gvp neexistuje: " + std::string(name), 404);
}

zaklad::Error ChybaExistuje(std::string_view name) {
  return zaklad::MakeError<ChybaKlienta>("gvp už existuje: " + std::string(name), 409);
}

std::shared_ptr<Sluzba> Sluzba::Nova(std::string dir) { return std::shared_ptr<Sluzba>(new Sluzba(std::move(dir))); }

std::mutex& Sluzba::zamok(const std::string& name) {
  std::lock_guard lock(mu_);
  auto it = zamky_.find(name);
  if (it == zamky_.end()) it = zamky_.emplace(name, std::make_unique<std::mutex>()).first;
  return *it->second;
}

std::string Sluzba::cesta(std::string_view name) const {
  return (std::filesystem::path(dir_) / std::filesystem::path(name)).string();
}

zaklad::Vysledok<std::string> bezpecneMeno(std::string_view name) {
  static const RE2 reMeno(R"(^[\pL\pN_][\pL\pN_ .()\-\[\]]*\.gvp$)");
  if (name.empty() || name.find("..") != std::string_view::npos ||
      !RE2::FullMatch(re2::StringPiece(name.data(), name.size()), reMeno)) {
    return zaklad::Zle(chyba400("neplatné meno (povolený len názov súboru .gvp v adresári projektu): %q", name));
  }
  return std::string(name);
}

bool existuje(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_directory(st);
}

zaklad::Vysledok<Spojenie> otvorNaZapis(const std::string& path) {
  auto db = otvor(uriSuboru(path), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  if (!db) return db;
  sqlite3_busy_timeout(db->get(), 5000);
  return db;
}

zaklad::Vysledok<Spojenie> otvorNaCitanie(const std::string& path) {
  auto db = otvor(uriSuboru(path), SQLITE_OPEN_READWRITE);
  if (!db) return db;
  sqlite3_busy_timeout(db->get(), 5000);
  return db;
}

zaklad::Vysledok<std::map<std::string, std::string>> Sluzba::metaSuboru(const std::string& name) {
  std::lock_guard lock(zamok(name));
  auto db = otvorNaCitanie(cesta(name));
  if (!db) return zaklad::Zle(db.error());
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db->get(), "SELECT kluc, hodnota FROM gv_meta", -1, &st, nullptr) != SQLITE_OK) {
    return zaklad::Zle(zaklad::Error::New(sqlite3_errmsg(db->get())));
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> drz(st, sqlite3_finalize);
  std::map<std::string, std::string> out;
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
    if (k == nullptr || v == nullptr) continue;
    out[std::string(k, static_cast<size_t>(sqlite3_column_bytes(st, 0)))] =
        std::string(v, static_cast<size_t>(sqlite3_column_bytes(st, 1)));
  }
  if (rc != SQLITE_DONE) return zaklad::Zle(zaklad::Error::New(sqlite3_errmsg(db->get())));
  return out;
}

std::vector<Info> Sluzba::List() {
  std::vector<std::string> mena;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir_, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code ec2;
    if (it->is_directory(ec2)) continue;
    std::string meno = it->path().filename().string();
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
      pocitadlo = uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
    }
  }
  return Etag(pocitadlo, size, mtimeNs);
}

std::string Etag(uint32_t pocitadlo, int64_t size, int64_t mtimeNs) {
  return "\"" + zaklad::Sprintf("%d-%d-%d", pocitadlo, size, mtimeNs) + "\"";
}

zaklad::Error Sluzba::Citaj(std::string_view name, const std::function<void(const Snimka&)>& posli) {
  if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string_view::npos) {
    return chyba400("neplatné meno (povolený len názov súboru .gvp v adresári projektu): %q", name);
  }
  const std::string meno(name);
  std::lock_guard lock(zamok(meno));
  std::string path = cesta(meno);
  if (!existuje(path)) return ChybaNeexistuje(meno);
  auto snimka = Snimka::Otvor(path);
  if (!snimka) {
    if (!existuje(path)) return ChybaNeexistuje(meno);
    return zaklad::Errorf("gvp %s sa nedá prečítať: %w", meno, snimka.error());
  }
  posli(*snimka);
  return {};
}

void Sluzba::ServujSubor(http::ResponseWriter& w, http::Request& r, std::string_view name) {
  auto meno = bezpecneMeno(name);
  if (!meno) {
    Chyba(w, 400, meno.error().Text());
    return;
  }
  if (r.header.Get("Range").find(',') != std::string::npos) r.header.Del("Range");
  zaklad::Error e = Citaj(*meno, [&](const Snimka& s) {
    const zaklad::Subor& subor = s.Subor();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(subor.CasZmeny().time_since_epoch()).count();
    auto& h = w.header();
    h.Set("Content-Type", "application/x-sqlite3");
    h.Set("Cache-Control", "no-cache");
    h.Set("ETag", Etag(s.PocitadloZmien(), subor.Velkost(), ns));
    h.Set("Access-Control-Expose-Headers", "Content-Range, ETag, Content-Length");
    http::Obsah obsah;
    obsah.size = subor.Velkost();
    obsah.modtime = subor.CasZmeny();
    obsah.subor = &subor;
    http::ServeContent(w, r, *meno, obsah);
  });
  if (!e) return;
  if (const auto* k = zaklad::As<ChybaKlienta>(e)) {
    Chyba(w, k->StatusKod() == 0 ? 400 : k->StatusKod(), k->Sprava);
    return;
  }
  Chyba(w, 500, e.Text());
}

zaklad::Vysledok<std::vector<std::optional<int64_t>>> Sluzba::Zapis(std::string_view name,
                                                                    const std::vector<Op>& ops) {
  if (!povolZapis_) return zaklad::Zle(chyba400("tento viewer je len na prezeranie"));
  auto meno = bezpecneMeno(name);
  if (!meno) return zaklad::Zle(meno.error());
  if (ops.empty()) return zaklad::Zle(chyba400("ops musí byť neprázdny zoznam"));
  std::lock_guard lock(zamok(*meno));
  std::string path = cesta(*meno);
  if (!existuje(path)) return zaklad::Zle(ChybaNeexistuje(*meno));
  auto db = otvorNaZapis(path);
  if (!db) return zaklad::Zle(db.error());
  if (zaklad::Error e = zabezpecSchemu(db->get())) return zaklad::Zle(e);
  return zapisDavku(db->get(), ops);
}

zaklad::Error Sluzba::Config(std::string_view name, std::string_view k, const std::optional<zaklad::json::Value>& v) {
  if (!povolZapis_) return chyba400("zápis nie je povolený");
  auto meno = bezpecneMeno(name);
  if (!meno) return meno.error();
  if (k.empty()) return chyba400("chýba kľúč k");
  std::lock_guard lock(zamok(*meno));
  std::string path = cesta(*meno);
  if (!existuje(path)) return ChybaNeexistuje(*meno);
  auto db = otvorNaZapis(path);
  if (!db) return db.error();
  if (zaklad::Error e = zabezpecSchemu(db->get())) return e;
  return zapisConfig(db->get(), k, v);
}

}  // namespace gvpsrv
