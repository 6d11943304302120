// The "_vitaj/" endpoints and the welcome page.
#include "internal/viewsrv/vitaj.hpp"

#include "internal/http/http.hpp"
#include "internal/viewsrv/povod.hpp"
#include "internal/viewsrv/produkt.hpp"
#include "internal/viewsrv/viewer.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/json.hpp"

namespace viewsrv {
namespace vlozene {
// The page comes with an explicit length, whereas the key is read up to its terminating NUL.
extern const unsigned char kVitajHtml[];
extern const std::size_t kVitajHtmlDlzka;
extern const char kKlucVydani[];
}  // namespace vlozene

namespace {

namespace json = zaklad::json;

constexpr size_t kLimitTela = 4096;
// Where the page's footer link points; replaced by the product's web site when there is one.
constexpr std::string_view kZnackaWebu = "__WEB_PRODUKTU__";

// jw must write into telo and have its object closed. Finish reports an encoding error as true; as
// nothing has been sent by then, the reply can still become a 500.
void Odpovedz(http::ResponseWriter& w, int status, json::Writer& jw, const std::string& telo) {
  if (jw.Finish()) {
    http::ErrorReply(w, "json", 500);
    return;
  }
  w.header().Set("Content-Type", "application/json; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(status);
  (void)w.Write(telo + "\n");
}

// {"key": text}
void OdpovedzText(http::ResponseWriter& w, int status, std::string_view kluc, std::string_view text) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key(kluc);
  jw.String(text);
  jw.EndObject();
  Odpovedz(w, status, jw, telo);
}

void OdpovedzOk(http::ResponseWriter& w, int status) {
  std::string telo;
  json::Writer jw(telo);
  jw.BeginObject();
  jw.Key("ok");
  jw.Bool(true);
  jw.EndObject();
  Odpovedz(w, status, jw, telo);
}

// The body as Go decodes it into {"edicia": text}: the first JSON value of at most
// kLimitTela bytes; null leaves the record empty.
zaklad::Vysledok<std::string> EdiciaZTela(http::Request& r) {
  auto telo = http::CitajNajviac(*r.body, kLimitTela);
  if (!telo) return zaklad::Zle(telo.error());
  auto v = json::ParseFirst(*telo);
  if (!v) return zaklad::Zle(v.error());
  if (v->IsNull()) return std::string();
  if (v->typ() != json::Value::Typ::Object) return zaklad::Zle(json::MakeTypeError(*v, "struct"));
  return json::String(v->Member("edicia"));
}

std::string HtmlAtribut(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

std::string_view VstavanyKluc() { return vlozene::kKlucVydani; }

std::string_view StrankaVitania() {
  return {reinterpret_cast<const char*>(vlozene::kVitajHtml), vlozene::kVitajHtmlDlzka};
}

// Cancels under mu but joins after releasing it: a download thread waiting for mu could otherwise
// never end. Destroying a thread that is still joinable would terminate the process.
StavVitania::~StavVitania() {
  {
    std::lock_guard lock(mu);
    if (maZrus) zrus.Zrus();
  }
  if (vlakno.joinable()) vlakno.join();
}

namespace {

Vitanie SKlucom(Vitanie v) {
  if (v.Kluc.empty()) v.Kluc = std::string(VstavanyKluc());
  return v;
}

}  // namespace

// The handlers passed by reference belong to Server, which declares them before vitanie_ and
// therefore destroys them after it.
Uvitanie::Uvitanie(Vitanie vitanie, Viewer& viewer, const Zakazky& zakazky, const SuhlasAOdkazy& produkt,
                   const PravidlaPovodu& povod)
    : vitanie_(SKlucom(std::move(vitanie))), viewer_(viewer), zakazky_(zakazky), produkt_(produkt), povod_(povod) {}

void Uvitanie::ServujStranku(http::ResponseWriter& w) const {
  std::string stranka(StrankaVitania());
  std::string web;
  if (const Produkt* prod = produkt_.produkt()) {
    if (auto it = prod->Info.find("web_produktu"); it != prod->Info.end()) web = it->second;
  }
  // The search resumes behind the inserted text, so an address containing the placeholder cannot
  // loop. With a match at 100 and a 20-character replacement it goes on at 120. Without a product
  // address the placeholder becomes empty text.
  for (size_t i = stranka.find(kZnackaWebu); i != std::string::npos; i = stranka.find(kZnackaWebu, i)) {
    const std::string nahrada = HtmlAtribut(web);
    stranka.replace(i, kZnackaWebu.size(), nahrada);
    i += nahrada.size();
  }
  w.header().Set("Content-Type", "text/html; charset=utf-8");
  w.header().Set("Cache-Control", "no-store");
  w.WriteHeader(200);
  (void)w.Write(stranka);
}

void Uvitanie::Servuj(http::ResponseWriter& w, http::Request& r, std::string_view path) {
  const Vitanie& v = vitanie_;
  StavVitania& stav = stav_;
  const bool post = r.method == "POST";
  if (post && !povod_.ZoStrankyProgramu(r)) {
    OdpovedzText(w, 403, "chyba", "len z uvítacej stránky programu");
    return;
  }
  // The page check above covers POST only, so the endpoints that change something must refuse
  // every other method, or a plain GET would get past it.
  if ((path == "_vitaj/zrus" || path == "_vitaj/subor" || path == "_vitaj/stiahni") && !post) {
    OdpovedzText(w, 405, "chyba", "POST");
    return;
  }

  if (path == "_vitaj/stav") {
    std::string telo;
    json::Writer jw(telo);
    bool hotovo;
    {
      // One lock makes the fields a snapshot of a single moment. MaAplikaciu takes the viewer's
      // lock inside it, so code holding the viewer's lock must not then wait for stav.mu.
      std::lock_guard lock(stav.mu);
      hotovo = viewer_.MaAplikaciu();
      jw.BeginObject();
      jw.Key("bezi");
      jw.Bool(stav.bezi);
      jw.Key("stiahnute");
      jw.Int(stav.stiahnute);
      jw.Key("celkom");
      jw.Int(stav.celkom);
      jw.Key("chyba");
      jw.String(stav.chyba);
      jw.Key("hotovo");
      jw.Bool(hotovo);
    }
    if (hotovo) {
      jw.Key("start");
      jw.String(zakazky_.StartURL());
    }
    jw.EndObject();
    Odpovedz(w, 200, jw, telo);
    return;
  }

  if (path == "_vitaj/zoznam") {
    auto n = vydania::NacitajZoZdrojov(r.ctx, v.Zdroj, v.Kluc);
    std::string telo;
    json::Writer jw(telo);
    jw.BeginObject();
    // A list that fails to load is still answered with 200; the caller tells it by the "chyba"
    // key, not by the status.
    if (!n) {
      jw.Key("chyba");
      jw.String(n.error().Text());
      jw.Key("zdroj");
      jw.String(v.Zdroj);
    } else {
      jw.Key("vydania");
      jw.BeginArray();
      for (const vydania::Vydanie& x : n->zoznam.Vydania) vydania::Zapis(jw, x);
      jw.EndArray();
      jw.Key("prirucka");
      jw.String(n->zoznam.Prirucka);
    }
    jw.Key("exe");
    jw.String(v.VerziaExe);
    if (n) {
      jw.Key("cas");
      jw.String(n->zoznam.Cas);
    }
    jw.EndObject();
    Odpovedz(w, 200, jw, telo);
    return;
  }

  if (path == "_vitaj/stiahni") {
    auto edicia = EdiciaZTela(r);
    if (!edicia) {
      OdpovedzText(w, 400, "chyba", "čakám {edicia}");
      return;
    }
    // The request names only an edition; source and size come from the list loaded here. This
    // happens before stav.mu is taken, so a slow load does not hold up "_vitaj/stav".
    auto n = vydania::NacitajZoZdrojov(r.ctx, v.Zdroj, v.Kluc);
    if (!n) {
      OdpovedzText(w, 200, "chyba", n.error().Text());
      return;
    }
    const vydania::Vydanie* vybrane = nullptr;
    // There is no early exit: if an edition is listed twice, the last entry wins.
    for (const vydania::Vydanie& x : n->zoznam.Vydania) {
      if (x.Edicia == *edicia) vybrane = &x;
    }
    if (!vybrane) {
      OdpovedzText(w, 200, "chyba", "edícia " + *edicia + " v zozname vydaní nie je");
      return;
    }
    std::thread stare;
    std::string chybaSpustenia;
    {
      std::lock_guard lock(stav.mu);
      // Testing and setting bezi under the same lock keeps two simultaneous requests from both
      // starting a download.
      if (stav.bezi) {
        OdpovedzText(w, 409, "chyba", "sťahovanie už beží");
        return;
      }
      // Its own context: the download outlives the request that started it.
      zaklad::Kontext ctx;
      stav.bezi = true;
      stav.stiahnute = 0;
      stav.celkom = vybrane->Velkost;
      stav.chyba.clear();
      stav.zrus = ctx;
      stav.maZrus = true;
      // The old thread has to be moved out first, since assigning over a joinable std::thread
      // terminates the process. It is joined only after the lock is released.
      stare = std::move(stav.vlakno);
      try {
        // The thread takes its own copies of the source and the release, because n and vybrane end
        // with this request. Capturing this is sound as long as the state's destructor joins the
        // thread.
        stav.vlakno = std::thread([this, ctx, zdroj = n->zdroj, vydanie = *vybrane] {
          stiahni(ctx, zdroj, vydanie);
        });
      } catch (const std::exception& e) {
        // Without this reset every later attempt would get 409. The message is kept in the state
        // for "_vitaj/stav" and in a local for the reply sent after unlocking.
        stav.bezi = false;
        stav.chyba = chybaSpustenia = std::string("sťahovanie sa nedá spustiť: ") + e.what();
      }
    }
    // The previous download has ended (bezi was off), so this wait is short.
    if (stare.joinable()) stare.join();
    if (!chybaSpustenia.empty()) {
      OdpovedzText(w, 200, "chyba", chybaSpustenia);
      return;
    }
    OdpovedzOk(w, 202);
    return;
  }

  if (path == "_vitaj/zrus") {
    {
      // Only signals the cancellation: it neither waits for the thread nor clears bezi, and the
      // reply is ok even when nothing has been started.
      std::lock_guard lock(stav.mu);
      if (stav.maZrus) stav.zrus.Zrus();
    }
    OdpovedzOk(w, 200);
    return;
  }

  if (path == "_vitaj/subor") {
    auto start = prijmiSubor(r);
    if (!start) {
      OdpovedzText(w, 200, "chyba", start.error().Text());
    } else {
      OdpovedzText(w, 200, "start", *start);
    }
    return;
  }

  http::NotFound(w);
}

}  // namespace viewsrv
