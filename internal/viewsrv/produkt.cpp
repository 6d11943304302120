#include "internal/viewsrv/produkt.hpp"

#include "internal/nastavenia/nastavenia.hpp"
#include "internal/url/media_type.hpp"
#include "internal/url/url.hpp"
#include "internal/viewsrv/povod.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

namespace json = zaklad::json;

constexpr size_t kLimitTela = 4096;

// The body decoded as Go decodes it into a record with one text field: the first JSON
// value of at most kLimitTela bytes, a null being a record left empty.
zaklad::Vysledok<std::string> TextZTela(http::Request& r, std::string_view pole) {
  auto telo = http::CitajNajviac(*r.body, kLimitTela);
  if (!telo) return zaklad::Zle(telo.error());
  auto v = json::ParseFirst(*telo);
  if (!v) return zaklad::Zle(v.error());
  if (v->IsNull()) return std::string();
  if (v->typ() != json::Value::Typ::Object) return zaklad::Zle(json::MakeTypeError(*v, "struct"));
  return json::String(v->Member(pole));
}

bool JeSubdomenou(std::string_view meno, std::string_view domena) {
  return meno.size() > domena.size() && meno.ends_with(domena) && meno[meno.size() - domena.size() - 1] == '.';
}

}  // namespace

bool povolenyWeb(std::string_view url, std::string_view host, const std::vector<std::string>& hostitelia) {
  auto u = url::ParseURL(url);
  if (!u || u->ma_pouzivatela || u->host.empty()) return false;
  if ((u->scheme == "http" || u->scheme == "https") && zaklad::MaleAscii(u->host) == zaklad::MaleAscii(host)) {
    return true;
  }
  if (u->scheme != "https") return false;
  const std::string meno = zaklad::MaleAscii(u->hostname);
  for (const std::string& h : hostitelia) {
    // An empty entry would make every name that ends in "." a subdomain.
    if (h.empty()) continue;
    const std::string domena = zaklad::MaleAscii(h);
    if (meno == domena || JeSubdomenou(meno, domena)) return true;
  }
  return false;
}

bool jsonTelo(const http::Request& r) {
  auto mt = url::ParseMediaType(r.header.Get("Content-Type"));
  return mt && mt->typ == "application/json";
}

void SuhlasAOdkazy::ServujSuhlas(http::ResponseWriter& w, http::Request& r) const {
  w.header().Set("Cache-Control", "no-store");
  if (!prod_ || prod_->Nastavenia.empty()) {
    http::ErrorReply(w, "súhlas sa v programe nepamätá", 404);
    return;
  }
  if (r.method == "GET" || r.method == "HEAD") {
    auto m = nastavenia::CitajNastavenia(prod_->Nastavenia);
    std::string telo;
    json::Writer jw(telo);
    jw.BeginObject();
    jw.Key("suhlas");
    auto it = m.find("telemetria");
    if (it != m.end() && it->second.typ() == json::Value::Typ::String &&
        (it->second.text() == "ano" || it->second.text() == "nie")) {
      jw.String(it->second.text());
    } else {
      jw.Null();
    }
    jw.EndObject();
    (void)jw.Finish();
    telo += '\n';
    w.header().Set("Content-Type", "application/json; charset=utf-8");
    w.WriteHeader(200);
    (void)w.Write(telo);
    return;
  }
  if (r.method == "PUT") {
    if (!povod_.ZoStrankyProgramu(r) || !jsonTelo(r)) {
      http::ErrorReply(w, "zápis len z okna programu (JSON)", 403);
      return;
    }
    auto suhlas = TextZTela(r, "suhlas");
    if (suhlas && (*suhlas == "ano" || *suhlas == "nie")) {
      if (zaklad::Error e = nastavenia::ZapisNastavenie(prod_->Nastavenia, "telemetria",
                                                        json::Value::FromString(*suhlas))) {
        http::ErrorReply(w, "nastavenia sa nedajú zapísať: " + e.Text(), 500);
        return;
      }
      w.WriteHeader(204);
      return;
    }
    http::ErrorReply(w, R"(čakám {"suhlas": "ano" | "nie"})", 400);
    return;
  }
  http::ErrorReply(w, "GET alebo PUT", 405);
}

void SuhlasAOdkazy::OtvorExterne(http::ResponseWriter& w, http::Request& r) const {
  if (!prod_ || !prod_->Otvor) {
    http::ErrorReply(w, "program neotvára odkazy", 404);
    return;
  }
  if (r.method != "POST") {
    http::ErrorReply(w, "POST", 405);
    return;
  }
  if (!povod_.ZoStrankyProgramu(r) || !jsonTelo(r)) {
    http::ErrorReply(w, "len z okna programu (JSON)", 403);
    return;
  }
  auto url = TextZTela(r, "url");
  if (!url || !povolenyWeb(*url, r.host, prod_->Hostitelia)) {
    http::ErrorReply(w, "len https adresa webu produktu alebo stránka tohto programu", 400);
    return;
  }
  if (zaklad::Error e = prod_->Otvor(*url)) {
    http::ErrorReply(w, "prehliadač sa nedá otvoriť: " + e.Text(), 500);
    return;
  }
  w.WriteHeader(204);
}

}  // namespace viewsrv
