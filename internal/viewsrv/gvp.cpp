/*
 * Routes requests for the project sidecars by method and path and turns the outcome of the sidecar
 * service into JSON replies. A write passes three checks, then its handler decodes the body and
 * calls the service; a decoding failure ends in a 400, a service failure in the status it carries
 * or in 500. The same service object also backs the files served by bare name and the pick of the
 * first job's sidecar, so setting another folder changes all of them at once.
 */
#include "internal/viewsrv/gvp.hpp"

#include <filesystem>
#include <system_error>

#include "internal/gvpsrv/sluzba.hpp"
#include "internal/gvpsrv/snimka.hpp"
#include "internal/http/json.hpp"
#include "internal/viewsrv/povod.hpp"
#include "internal/viewsrv/produkt.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace json = zaklad::json;

// The body is read before it is parsed, so this bounds what one write request can make the server
// buffer.
constexpr size_t kLimitTela = size_t{64} << 20;
constexpr size_t kLimitZahodenia = size_t{1} << 20;

// Reads what is left of a refused request's body (up to 1 MiB), so that a keep-alive
// connection stays in step.
void zahodTelo(http::Request& r) { (void)http::CitajNajviac(*r.body, kLimitZahodenia); }

// A client error that carries no status of its own (0) is answered with 400; a name already taken
// arrives with 409 and a sidecar that does not exist with 404. Other errors count as the server's
// and give 500.
void gvpChyba(http::ResponseWriter& w, const zaklad::Error& e) {
  if (const auto* k = zaklad::As<gvpsrv::ChybaKlienta>(e)) {
    http::JsonChyba(w, k->StatusKod() == 0 ? 400 : k->StatusKod(), k->Sprava);
    return;
  }
  http::JsonChyba(w, 500, e.Text());
}

// The body's first JSON value, read through the 64 MiB limit; an object or null, else the
// error Go's decoder gives for the record `typ`.
zaklad::Vysledok<json::Value> citajTelo(http::Request& r, std::string_view typ) {
  auto telo = http::CitajNajviac(*r.body, kLimitTela);
  if (!telo) return zaklad::Zle(telo.error());
  auto v = json::ParseFirst(*telo);
  if (!v) return v;
  // A bare null passes, as in Go, where it leaves the record at its zero values; a body such as []
  // or 7 is a type error.
  if (v->typ() != json::Value::Typ::Object && !v->IsNull()) return zaklad::Zle(json::MakeTypeError(*v, typ));
  return v;
}

void zleTelo(http::ResponseWriter& w, const zaklad::Error& e) {
  http::JsonChyba(w, 400, "telo nie je platný JSON: " + e.Text());
}

// A null ids leaves the key out, giving {"ok":true}. Otherwise an entry without an id is written
// as null, so positions are kept: an insert followed by an update gives [1,null].
void odpovedzOk(http::ResponseWriter& w, const std::vector<std::optional<int64_t>>* ids) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  jw.Bool(true);
  if (ids != nullptr) {
    jw.Key("ids");
    jw.BeginArray();
    for (const auto& id : *ids) {
      if (id) jw.Int(*id);
      else jw.Null();
    }
    jw.EndArray();
  }
  jw.EndObject();
  http::Json(w, 200, jw, telo);
}

// No sidecars give [], not null. A missing UUID is written as null and its key stays, so every
// entry has the same five keys.
void odpovedzList(http::ResponseWriter& w, const std::vector<gvpsrv::Info>& list) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginArray();
  for (const auto& i : list) {
    jw.BeginObject();
    jw.Key("name");
    jw.String(i.Name);
    jw.Key("nazov");
    jw.String(i.Nazov);
    jw.Key("gvp_uuid");
    if (i.GvpUUID) jw.String(*i.GvpUUID);
    else jw.Null();
    jw.Key("projekt_uuid");
    if (i.ProjektUUID) jw.String(*i.ProjektUUID);
    else jw.Null();
    jw.Key("writable");
    jw.Bool(i.Writable);
    jw.EndObject();
  }
  jw.EndArray();
  http::Json(w, 200, jw, telo);
}

// The first of two failures: Go's decoder keeps the first type error and goes on, so the
// later fields are still decoded.
void prvaChyba(zaklad::Error& prva, const zaklad::Error& e) {
  if (!prva) prva = e;
}

}  // namespace

// adresar_ is declared before sluzba_ and so is initialised first; swapping the two members would
// hand Nova an unconstructed string. Both arguments are kept as references and must outlive this
// object.
GvpApi::GvpApi(const Zakazky& zakazky, const PravidlaPovodu& povod)
    : zakazky_(zakazky), povod_(povod), adresar_(zakazky.Adresar()), sluzba_(gvpsrv::Sluzba::Nova(adresar_)) {}

// On failure the old folder and service stay in use, because nothing is assigned until the new
// path has been checked.
zaklad::Error GvpApi::NastavAdresar(std::string_view dir) {
  std::error_code ec;
  std::filesystem::path abs = std::filesystem::absolute(zaklad::CestaZTextu(dir), ec);
  if (ec) return zaklad::Errorf("adresár projektov %s: %w", dir, zaklad::Error::New(ec.message()));
  abs = abs.lexically_normal();
  std::string text = zaklad::TextCesty(abs);
  // lexically_normal keeps a trailing separator: "/data/x/../gvp/" becomes "/data/gvp/" and is cut
  // to "/data/gvp". The size check keeps a lone "/" whole.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  if (!std::filesystem::is_directory(abs, ec)) {
    return zaklad::Errorf(
        "adresár projektov %s neexistuje (-projekty čaká existujúci priečinok s pracovnou kópiou .gvp)", text);
  }
  // The permission lives in the service object, so it has to be read before that object is
  // replaced.
  bool povol = sluzba_->PovolZapis();
  sluzba_ = gvpsrv::Sluzba::Nova(text);
  sluzba_->NastavPovolZapis(povol);
  adresar_ = std::move(text);
  return {};
}

bool GvpApi::ZapisPovoleny() const { return sluzba_->PovolZapis(); }

void GvpApi::PovolZapis(bool povol) { sluzba_->NastavPovolZapis(povol); }

// Looks for a sidecar whose project UUID equals the first job's; with several matches the first in
// list order wins. Without a job the result is empty even when sidecars exist.
std::string GvpApi::ZdrojPrvej() const {
  const auto& projekty = zakazky_.Projekty();
  if (projekty.empty()) return "";
  auto list = sluzba_->List();
  const std::string& uuid = projekty.front().UUID;
  for (const auto& i : list) {
    if (i.ProjektUUID && *i.ProjektUUID == uuid) return zaklad::SpojCestu(adresar_, i.Name);
  }
  // With no match, a single sidecar is taken although it names another job or none; with two or
  // more the choice would be a guess, so the result stays empty.
  if (list.size() == 1) return zaklad::SpojCestu(adresar_, list.front().Name);
  return "";
}

// A sidecar by its bare name from the project folder, answered like a container file (all
// ranges, no tag) but read as of its last commit and under the file's mutex, like the API's
// file operation: the bytes of a file in the middle of another process's write, or left
// with a hot journal, are no database.
void GvpApi::ServujSubor(http::ResponseWriter& w, const http::Request& r, std::string_view path) const {
  if (!holeMenoSuboru(path)) {
    http::NotFound(w);
    return;
  }
  // The reply is written inside the callback, since the snapshot and its file are lent only by
  // reference for that call.
  zaklad::Error e = sluzba_->Citaj(path, [&](const gvpsrv::Snimka& s) {
    w.header().Set("Content-Type", "application/octet-stream");
    w.header().Set("Cache-Control", "no-cache");
    const zaklad::Subor& subor = s.Subor();
    http::ServeContent(w, r, path,
                       http::Obsah{.size = subor.Velkost(), .modtime = subor.CasZmeny(), .subor = &subor});
  });
  if (!e) return;
  // Unlike gvpChyba, this ignores the error's own status: any client error becomes a plain 404, as
  // for a file that is not there.
  if (zaklad::As<gvpsrv::ChybaKlienta>(e) != nullptr) {
    http::NotFound(w);
    return;
  }
  http::ErrorReply(w, e.Text(), 500);
}

void GvpApi::Servuj(http::ResponseWriter& w, http::Request& r, std::string_view path) {
  // Comes before every branch so that refusals and errors carry these headers too.
  povod_.CORS(w, r);
  if (r.method == "OPTIONS") {
    povod_.Preflight(w, r);
    return;
  }
  if (r.method == "GET" && path == "list") {
    odpovedzList(w, sluzba_->List());
    return;
  }
  if ((r.method == "GET" || r.method == "HEAD") && path == "file") {
    auto q = r.Query();
    auto it = q.find("name");
    // A missing name becomes an empty one and is left for the service to judge; of a repeated name
    // the first counts.
    std::string name = it != q.end() && !it->second.empty() ? it->second.front() : "";
    sluzba_->ServujSubor(w, r, name);
    return;
  }
  if (r.method == "POST" && (path == "write" || path == "create" || path == "config")) {
    // The returned text is the reason for refusal, and empty means allowed. The order of the
    // checks shows in the replies: a text/plain write to a read-only viewer gets 415, not 403.
    if (std::string odmietnutie = povod_.PovodZapisuDovoleny(r); !odmietnutie.empty()) {
      zahodTelo(r);
      http::JsonChyba(w, 403, odmietnutie);
      return;
    }
    if (!jsonTelo(r)) {
      zahodTelo(r);
      http::JsonChyba(w, 415, "telo zápisu musí byť application/json");
      return;
    }
    if (!sluzba_->PovolZapis()) {
      zahodTelo(r);
      http::JsonChyba(w, 403,
                    "tento viewer beží len na čítanie (-len-citanie) — zápis do projektu je vypnutý; spusti ho bez "
                    "toho prepínača alebo použi projektový server");
      return;
    }
    if (path == "write") zapis(w, r);
    else if (path == "create") vytvor(w, r);
    else config(w, r);
    return;
  }
  http::JsonChyba(w, 404, "neznámy gvp endpoint: " + r.method + " …/gvp/" + std::string(path));
}

void GvpApi::vytvor(http::ResponseWriter& w, http::Request& r) {
  auto v = citajTelo(r, "gvpsrv.PoziadavkaVytvor");
  if (!v) return zleTelo(w, v.error());
  // The results stand in the order of the names asked for, so polia[0] is name. Other keys are not
  // looked at: a projekt_uuid sent by the page has no effect, as the UUID comes from the first
  // job.
  auto polia = json::MatchFields(*v, {"name", "nazov"});
  zaklad::Error chyba;
  auto name = json::String(polia[0]);
  if (!name) prvaChyba(chyba, json::InField(name.error(), "PoziadavkaVytvor", "name"));
  auto nazov = json::String(polia[1]);
  if (!nazov) prvaChyba(chyba, json::InField(nazov.error(), "PoziadavkaVytvor", "nazov"));
  if (chyba) return zleTelo(w, chyba);

  if (zakazky_.Projekty().empty()) {
    http::JsonChyba(w, 400, "projekt sa nedá založiť: server nemá otvorenú žiadnu zákazku");
    return;
  }
  auto odp = sluzba_->Vytvor(*name, *nazov, zakazky_.Projekty().front().UUID);
  if (!odp) return gvpChyba(w, odp.error());
  // Runs only after a successful create and before the reply. The test is needed because calling
  // an empty std::function throws.
  if (priVytvoreni_) priVytvoreni_();

  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  jw.Bool(odp->Ok);
  jw.Key("name");
  jw.String(odp->Name);
  jw.Key("gvp_uuid");
  jw.String(odp->GvpUUID);
  jw.Key("projekt_uuid");
  jw.String(odp->ProjektUUID);
  jw.EndObject();
  http::Json(w, 200, jw, telo);
}

void GvpApi::config(http::ResponseWriter& w, http::Request& r) {
  auto v = citajTelo(r, "gvpsrv.PoziadavkaConfig");
  if (!v) return zleTelo(w, v.error());
  auto polia = json::MatchFields(*v, {"name", "k", "v"});
  zaklad::Error chyba;
  auto name = json::String(polia[0]);
  if (!name) prvaChyba(chyba, json::InField(name.error(), "PoziadavkaConfig", "name"));
  auto k = json::String(polia[1]);
  if (!k) prvaChyba(chyba, json::InField(k.error(), "PoziadavkaConfig", "k"));
  // Stays empty both for a missing v and for null, so the service cannot tell the two apart.
  std::optional<json::Value> hodnota;
  if (polia[2] && !polia[2]->IsNull()) {
    if (zaklad::Error e = json::CheckAny(*polia[2])) prvaChyba(chyba, json::InField(e, "PoziadavkaConfig", "v"));
    hodnota = polia[2];
  }
  if (chyba) return zleTelo(w, chyba);
  if (zaklad::Error e = sluzba_->Config(*name, *k, hodnota)) return gvpChyba(w, e);
  odpovedzOk(w, nullptr);
}

void GvpApi::zapis(http::ResponseWriter& w, http::Request& r) {
  auto v = citajTelo(r, "gvpsrv.PoziadavkaZapis");
  if (!v) return zleTelo(w, v.error());
  auto polia = json::MatchFields(*v, {"name", "ops"});
  zaklad::Error chyba;
  auto name = json::String(polia[0]);
  if (!name) prvaChyba(chyba, json::InField(name.error(), "PoziadavkaZapis", "name"));
  // Missing, null and [] all leave this empty; the service, not the decoder, refuses an empty
  // list.
  std::vector<gvpsrv::Op> ops;
  if (polia[1] && !polia[1]->IsNull()) {
    if (polia[1]->typ() != json::Value::Typ::Array) {
      prvaChyba(chyba, json::InField(json::MakeTypeError(*polia[1], "[]gvpsrv.Op"), "PoziadavkaZapis", "ops"));
    } else {
      ops.reserve(polia[1]->Size());
      for (size_t i = 0; i < polia[1]->Size(); ++i) {
        // Returning here also passes over a type error already kept for name: with {"name":7} and
        // a bad operation, the operation's error is the one reported.
        auto op = gvpsrv::DekodujOp(polia[1]->At(i));
        // An operation decodes itself, and its failure ends the decoding at once.
        if (!op) return zleTelo(w, json::InField(op.error(), "PoziadavkaZapis", "ops"));
        ops.push_back(std::move(*op));
      }
    }
  }
  if (chyba) return zleTelo(w, chyba);
  auto ids = sluzba_->Zapis(*name, ops);
  if (!ids) return gvpChyba(w, ids.error());
  odpovedzOk(w, &*ids);
}

}  // namespace viewsrv
