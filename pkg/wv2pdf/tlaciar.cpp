// The printer engine: one thread per printer that owns the browser and runs the jobs one at
// a time. Every browser message, every job step and every callback runs on that thread, fed
// by an event queue; other threads only queue jobs and events and wait for results.
//
// Locks: Stav::mu guards the job queue, the event queue, the results and the flags below
// it; it is never held while writing to the browser or waiting for anything but its own
// condition variables.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/devtools.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {

namespace json = zaklad::json;
using namespace std::chrono_literals;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Zle;

namespace {

constexpr auto kPredvolenyLimit = std::chrono::nanoseconds(60s);
// A file of the served folder larger than this is refused: it travels base64 in one message.
constexpr int64_t kMaxSuborPriecinka = 64 << 20;
// The native method's PDF, read from the browser's stream into the temporary file.
constexpr size_t kMaxPdf = size_t{256} << 20;
// How long the end waits for the browser to close by itself before it is killed.
constexpr auto kCakanieNaKoniec = 5s;

// Turns off what would block a printing page: its dialogs and its print request.
constexpr const char* kSkriptTichy =
    "window.print = () => {}; window.alert = () => {}; window.confirm = () => false; window.prompt = () => null;";
// No page of a job opens a window; one that does gets null, as a blocked pop-up does.
constexpr const char* kSkriptBezOkien = "window.open = () => null;";

using Pokracovanie = std::function<void(Vysledok<json::Value>)>;

struct Ramec {
  std::string rodic;
  std::string povod;
};

}  // namespace

struct Uloha {
  zaklad::Kontext ctx;
  Ciel ciel;
  Moznosti m;
  std::optional<Vysledok<std::string>> vysledok;  // under Stav::mu
  // The printer thread's own:
  bool hotova = false;
  uint64_t generacia = 0;
  std::string kontext_prehliadaca, ciel_id, relacia;
  std::string zavadzac;  // loaderId of the navigation
  bool navigovana = false, pripravuje = false;
  std::vector<std::string> nacitane;  // loaderIds that reached DOMContentLoaded
  std::map<std::string, Ramec> ramce;
  // Requests of frames whose document is not known yet: the browser may announce a
  // request before the navigation of the frame that made it.
  std::vector<json::Value> odlozene;
  std::optional<zaklad::NovySubor> docasny;
  size_t precitane = 0;  // bytes of the native method's stream so far
  // A spare page made ahead of the next job: ready once its set-up has been answered, and
  // the job that took it (the page's events and failures go on to that job).
  bool pripravena = false;
  std::shared_ptr<Uloha> prevzala;
};

struct Udalost {
  enum class Druh { Dalsia, Limit, Koniec, Sprava, KoniecPrehliadaca } druh;
  uint64_t generacia = 0;
  std::optional<devtools::Sprava> sprava;
  Error chyba;
};

struct Prehliadac {
  std::optional<zaklad::Proces> proces;
  std::thread citac;
  uint64_t generacia = 0;
  std::map<int64_t, Pokracovanie> cakajuce;
  bool skoncil = false;
  std::atomic<bool> stop{false};  // tells the reader to give up on a pipe that stays open
};

struct Tlaciar::Stav {
  Nastavenia n;
  std::string program;

  std::mutex mu;
  std::condition_variable cv_vlakno, cv_volajuci;
  std::deque<std::shared_ptr<Uloha>> fronta;
  std::deque<Udalost> udalosti;
  bool zavrety = false;
  bool koniec = false;
  std::optional<Error> start;  // the start report, once made
  std::atomic<int64_t> pid{0};

  std::mutex mu_spoj;
  std::thread vlakno;

  // The printer thread's own:
  std::unique_ptr<Prehliadac> prehliadac;
  uint64_t generacia = 0;
  int64_t posledne_id = 0;
  bool start_nahlaseny = false;
  bool start_zlyhal = false;
  std::shared_ptr<Uloha> aktualna;
  // The next job's page, set up while the current job prints: a job then costs a
  // navigation and a print, not a renderer's start.
  std::shared_ptr<Uloha> rezerva;
  std::vector<std::shared_ptr<Uloha>> na_upratanie;
  std::map<std::string, std::shared_ptr<Uloha>> podla_relacie, podla_ciela;

  void posli(Udalost u) {
    {
      std::lock_guard l(mu);
      udalosti.push_back(std::move(u));
    }
    cv_vlakno.notify_one();
  }
  void posli(Udalost::Druh d) { posli(Udalost{.druh = d}); }

  void nahlasStart(Error e) {
    if (start_nahlaseny) return;
    start_nahlaseny = true;
    start_zlyhal = static_cast<bool>(e);
    {
      std::lock_guard l(mu);
      start = e;
    }
    cv_volajuci.notify_all();
  }

  void doruc(const std::shared_ptr<Uloha>& u, Vysledok<std::string> v) {
    {
      std::lock_guard l(mu);
      if (!u->vysledok) u->vysledok = std::move(v);
    }
    cv_volajuci.notify_all();
  }

  // --- the thread ---

  void beh();
  void spracuj(Udalost& u);
  Error spustiPrehliadac();
  void koniecPrehliadaca(const Error& pricina);
  void zatvorPrehliadac();
  void prikaz(std::string_view metoda, std::string_view parametre, std::string_view relacia, Pokracovanie p);
  void devTools(const std::shared_ptr<Uloha>& u, std::string metoda, std::string parametre,
                std::function<void(json::Value)> dalej);
  void udalostPrehliadaca(devtools::Sprava& s);
  void udalostUlohy(const std::shared_ptr<Uloha>& u, devtools::Sprava& s);
  void vybavPoziadavku(const std::shared_ptr<Uloha>& u, const json::Value& p);
  void vybavOdlozene(const std::shared_ptr<Uloha>& u);

  void dalsia();
  void spusti(const std::shared_ptr<Uloha>& u);
  void pripravRezervu();
  void rezervaHotova(const std::shared_ptr<Uloha>& r);
  void prevezmi(const std::shared_ptr<Uloha>& r, const std::shared_ptr<Uloha>& u);
  void novaStranka(const std::shared_ptr<Uloha>& u);
  void nastavStranku(const std::shared_ptr<Uloha>& u);
  void navigujStranku(const std::shared_ptr<Uloha>& u);
  void navigovana(const std::shared_ptr<Uloha>& u);
  void priprav(const std::shared_ptr<Uloha>& u);
  void tlacCDP(const std::shared_ptr<Uloha>& u);
  void tlacNativne(const std::shared_ptr<Uloha>& u);
  void citajPrud(const std::shared_ptr<Uloha>& u, std::string prud);
  void dokonci(const std::shared_ptr<Uloha>& u, Vysledok<std::string> v);
  void uprac();
  void zlyhajFrontu(const Error& e);
};

namespace {

std::string text(const json::Value& v, std::string_view clen) {
  auto m = v.Member(clen);
  return m && m->typ() == json::Value::Typ::String ? std::string(m->text()) : std::string();
}

std::string objekt(std::initializer_list<std::pair<std::string_view, std::string_view>> texty) {
  std::string out;
  json::Writer w(out, {.escape_html = false});
  w.BeginObject();
  for (const auto& [k, v] : texty) {
    w.Key(k);
    w.String(v);
  }
  w.EndObject();
  return out;
}

}  // namespace

// --- the browser ---

Error Tlaciar::Stav::spustiPrehliadac() {
  auto pr = std::make_unique<Prehliadac>();
  pr->generacia = ++generacia;
  // Forked from this thread, which lives as long as the browser may: should the process
  // end without closing it, the system kills it.
  auto proces = zaklad::Proces::Spusti({.argv = argumentyPrehliadaca(program, n.DataPath.string()),
                                        .vstup = zaklad::Prud::Nulovy,
                                        .vystup = zaklad::Prud::Nulovy,
                                        .chyby = zaklad::Prud::Nulovy,
                                        .dalsie_rury = {zaklad::SmerRury::DoDietata, zaklad::SmerRury::ZDietata},
                                        .zomri_s_rodicom = true});
  if (!proces) return Errorf("%w: %v", ErrProstredie, proces.error());
  pr->proces.emplace(std::move(*proces));
  pid = pr->proces->Id();
  zaklad::Rura* vystup = &pr->proces->DalsiaRura(1);
  const uint64_t gen = pr->generacia;
  std::atomic<bool>* stop = &pr->stop;
  pr->citac = std::thread([this, vystup, gen, stop] {
    devtools::CitacSprav citac;
    std::vector<std::string> spravy;
    std::string buf(1 << 16, '\0');
    Error koniec;
    for (;;) {
      // A child of the browser might keep the pipe open after the browser itself was
      // killed: the wait is cut into slices so that the reader can be told to stop.
      auto n = vystup->Citaj(buf, std::chrono::milliseconds(200));
      if (!n && zaklad::Is(n.error(), zaklad::ErrCasRury)) {
        if (stop->load()) break;
        continue;
      }
      if (!n) {
        koniec = n.error();
        break;
      }
      if (*n == 0) break;
      spravy.clear();
      if (Error e = citac.Pridaj(std::string_view(buf.data(), *n), spravy)) {
        koniec = e;
        break;
      }
      for (const auto& t : spravy) {
        auto s = devtools::CitajSpravu(t);
        // A browser that speaks nonsense is treated as one that ended.
        if (!s) {
          koniec = s.error();
          break;
        }
        posli(Udalost{.druh = Udalost::Druh::Sprava, .generacia = gen, .sprava = std::move(*s)});
      }
      if (koniec) break;
    }
    posli(Udalost{.druh = Udalost::Druh::KoniecPrehliadaca, .generacia = gen, .chyba = koniec});
  });
  prehliadac = std::move(pr);
  // New windows of a job's page are announced here and closed at once.
  prikaz("Target.setDiscoverTargets", R"({"discover":true})", "", [](auto) {});
  // The anchor: a page of the browser's own that no job uses, so that closing a job's page
  // never leaves the browser without one. Its answer says the browser is ready.
  prikaz("Target.createTarget", R"({"url":"about:blank"})", "", [this](Vysledok<json::Value> v) {
    if (!v) {
      nahlasStart(Errorf("%w: prvá stránka: %v", ErrProstredie, v.error()));
      if (prehliadac) (void)prehliadac->proces->Zabi();
      return;
    }
    nahlasStart({});
    pripravRezervu();  // the first job's page, made while the caller gets ready
  });
  return {};
}

void Tlaciar::Stav::prikaz(std::string_view metoda, std::string_view parametre, std::string_view relacia,
                           Pokracovanie p) {
  if (!prehliadac || prehliadac->skoncil) {
    p(Zle(Error::New("prehliadač nebeží")));
    return;
  }
  const int64_t id = ++posledne_id;
  std::string t = devtools::Prikaz(id, metoda, parametre, relacia);
  t += '\0';
  prehliadac->cakajuce.emplace(id, std::move(p));
  if (Error e = prehliadac->proces->DalsiaRura(0).Pis(t)) {
    auto it = prehliadac->cakajuce.find(id);
    auto pokr = std::move(it->second);
    prehliadac->cakajuce.erase(it);
    pokr(Zle(e));
  }
}

void Tlaciar::Stav::devTools(const std::shared_ptr<Uloha>& u, std::string metoda, std::string parametre,
                             std::function<void(json::Value)> dalej) {
  prikaz(metoda, parametre, u->relacia, [this, u, metoda, dalej = std::move(dalej)](Vysledok<json::Value> v) {
    if (u->hotova) return;
    if (!v) {
      dokonci(u, Zle(Errorf("%w: %s: %v", ErrTlac, metoda, v.error())));
      return;
    }
    dalej(std::move(*v));
  });
}

void Tlaciar::Stav::koniecPrehliadaca(const Error& pricina) {
  if (!prehliadac) return;
  auto pr = std::move(prehliadac);
  pr->skoncil = true;
  (void)pr->proces->Zabi();
  pr->stop = true;
  if (pr->citac.joinable()) pr->citac.join();
  auto stav = pr->proces->Pockaj();
  pid = 0;
  std::string ako = stav ? stav->Text() : stav.error().Text();
  if (pricina) ako += ", " + pricina.Text();
  const Error chyba = Errorf("prehliadač skončil (%s)", ako);
  nahlasStart(Errorf("%w: %v", ErrProstredie, chyba));
  if (aktualna && aktualna->generacia == pr->generacia) dokonci(aktualna, Zle(Errorf("%w: %v", ErrTlac, chyba)));
  // The answers that will never come.
  for (auto& [id, p] : pr->cakajuce) p(Zle(chyba));
  pr->cakajuce.clear();
  // The pages of the jobs went with the browser, and so did the spare.
  rezerva.reset();
  podla_relacie.clear();
  podla_ciela.clear();
  for (auto& u : na_upratanie) {
    u->relacia.clear();
    u->ciel_id.clear();
    u->kontext_prehliadaca.clear();
  }
  posli(Udalost::Druh::Dalsia);
}

void Tlaciar::Stav::zatvorPrehliadac() {
  if (!prehliadac) return;
  const uint64_t gen = prehliadac->generacia;
  prikaz("Browser.close", "", "", [](auto) {});
  // Waits for the pipe to close; only the browser's end matters now.
  const auto koniec_cakania = std::chrono::steady_clock::now() + kCakanieNaKoniec;
  std::unique_lock l(mu);
  for (;;) {
    bool skoncil = false;
    while (!udalosti.empty()) {
      Udalost u = std::move(udalosti.front());
      udalosti.pop_front();
      if (u.druh == Udalost::Druh::KoniecPrehliadaca && u.generacia == gen) skoncil = true;
    }
    if (skoncil) break;
    if (cv_vlakno.wait_until(l, koniec_cakania) == std::cv_status::timeout && udalosti.empty()) break;
  }
  l.unlock();
  koniecPrehliadaca({});
}

// --- messages ---

void Tlaciar::Stav::spracuj(Udalost& u) {
  switch (u.druh) {
    case Udalost::Druh::Dalsia:
      dalsia();
      return;
    case Udalost::Druh::Limit:
      if (aktualna && aktualna->ctx.Zruseny()) dokonci(aktualna, Zle(Errorf("%w: %v", ErrTlac, aktualna->ctx.Dovod())));
      dalsia();
      return;
    case Udalost::Druh::Koniec:
      return;
    case Udalost::Druh::KoniecPrehliadaca:
      if (prehliadac && u.generacia == prehliadac->generacia) koniecPrehliadaca(u.chyba);
      return;
    case Udalost::Druh::Sprava:
      if (!prehliadac || u.generacia != prehliadac->generacia) return;
      udalostPrehliadaca(*u.sprava);
      return;
  }
}

void Tlaciar::Stav::udalostPrehliadaca(devtools::Sprava& s) {
  if (s.id > 0) {
    auto it = prehliadac->cakajuce.find(s.id);
    if (it == prehliadac->cakajuce.end()) return;
    auto p = std::move(it->second);
    prehliadac->cakajuce.erase(it);
    if (!s.chyba.empty()) {
      p(Zle(Error::New(s.chyba)));
    } else {
      p(std::move(s.vysledok));
    }
    return;
  }
  if (!s.relacia.empty()) {
    auto it = podla_relacie.find(s.relacia);
    if (it == podla_relacie.end()) return;
    // Until a job has taken a spare page over, the page's events are the spare's own.
    std::shared_ptr<Uloha> u = it->second;
    if (!u->hotova) udalostUlohy(u, s);
    return;
  }
  if (s.metoda == "Target.targetCreated" || s.metoda == "Target.targetCrashed") {
    json::Value info = s.metoda == "Target.targetCreated" ? s.parametre.Member("targetInfo").value_or(json::Value{})
                                                          : s.parametre;
    if (s.metoda == "Target.targetCreated") {
      const std::string otvoril = text(info, "openerId");
      if (!otvoril.empty() && podla_ciela.contains(otvoril)) {
        prikaz("Target.closeTarget", objekt({{"targetId", text(info, "targetId")}}), "", [](auto) {});
      }
      return;
    }
    auto it = podla_ciela.find(text(info, "targetId"));
    if (it != podla_ciela.end() && !it->second->hotova) {
      dokonci(it->second, Zle(Errorf("%w: stránka spadla (%s)", ErrTlac, text(info, "status"))));
    }
  }
}

void Tlaciar::Stav::udalostUlohy(const std::shared_ptr<Uloha>& u, devtools::Sprava& s) {
  const json::Value& p = s.parametre;
  if (s.metoda == "Fetch.requestPaused") {
    vybavPoziadavku(u, p);
  } else if (s.metoda == "Page.javascriptDialogOpening") {
    // Only a dialog opened before the page's scripts were silenced gets here.
    prikaz("Page.handleJavaScriptDialog", R"({"accept":false})", u->relacia, [](auto) {});
  } else if (s.metoda == "Page.frameStartedNavigating") {
    // Until the new document is known, the frame's requests wait: the old one's origin no
    // longer speaks for them.
    u->ramce[text(p, "frameId")].povod.clear();
  } else if (s.metoda == "Page.frameAttached") {
    u->ramce[text(p, "frameId")].rodic = text(p, "parentFrameId");
    vybavOdlozene(u);
  } else if (s.metoda == "Page.frameNavigated") {
    const json::Value ramec = p.Member("frame").value_or(json::Value{});
    Ramec& r = u->ramce[text(ramec, "id")];
    r.povod = text(ramec, "securityOrigin");
    if (auto rodic = text(ramec, "parentId"); !rodic.empty()) r.rodic = rodic;
    vybavOdlozene(u);
  } else if (s.metoda == "Page.lifecycleEvent") {
    if (text(p, "name") != "DOMContentLoaded" || text(p, "frameId") != u->ciel_id) return;
    u->nacitane.push_back(text(p, "loaderId"));
    navigovana(u);
  } else if (s.metoda == "Inspector.targetCrashed") {
    dokonci(u, Zle(Errorf("%w: stránka spadla", ErrTlac)));
  }
}

// Serves the job's folder to the documents of the virtual host, and to nobody else: a
// request counts as the host's own when it comes from a frame showing the host's document,
// or navigates the top frame or a frame whose parent shows it.
void Tlaciar::Stav::vybavPoziadavku(const std::shared_ptr<Uloha>& u, const json::Value& p) {
  const std::string id = text(p, "requestId");
  const json::Value poziadavka = p.Member("request").value_or(json::Value{});
  const std::string url = text(poziadavka, "url");
  const std::string ramec = text(p, "frameId");
  const std::string nas = std::string("https://") + kVirtualnyHost;
  auto povod = [&](const std::string& r) {
    auto it = u->ramce.find(r);
    return it == u->ramce.end() ? std::string() : it->second.povod;
  };
  bool smie;
  if (text(p, "resourceType") == "Document") {
    auto it = u->ramce.find(ramec);
    if (ramec != u->ciel_id && (it == u->ramce.end() || povod(it->second.rodic).empty())) {
      u->odlozene.push_back(p);
      return;
    }
    smie = ramec == u->ciel_id || povod(it->second.rodic) == nas;
  } else {
    if (povod(ramec).empty()) {
      u->odlozene.push_back(p);
      return;
    }
    smie = povod(ramec) == nas;
  }
  auto odmietni = [&](std::string_view dovod) {
    prikaz("Fetch.failRequest", objekt({{"requestId", id}, {"errorReason", dovod}}), u->relacia, [](auto) {});
  };
  if (!smie) return odmietni("AccessDenied");
  int kod = 404;
  std::string telo, typ = "text/plain; charset=utf-8";
  if (u->ciel.priecinok.empty()) {
    // A page without a folder (the spare, or a job printing a URL) gets an empty top
    // document and nothing else.
    if (ramec != u->ciel_id || text(p, "resourceType") != "Document") return odmietni("AccessDenied");
    kod = 200;
    typ = "text/html; charset=utf-8";
  }
  const std::string cesta = u->ciel.priecinok.empty() ? std::string() : suborPreUrl(url, u->ciel.priecinok);
  if (!cesta.empty()) {
    if (auto s = zaklad::Subor::Otvor(cesta); s) {
      if (s->Velkost() > kMaxSuborPriecinka) return odmietni("Failed");
      telo.resize(static_cast<size_t>(s->Velkost()));
      auto n = s->CitajNa(telo, 0);
      if (!n) return odmietni("Failed");
      telo.resize(*n);
      kod = 200;
      typ = typObsahu(cesta);
    }
  }
  if (kod == 404) telo = "404 page not found\n";
  if (kod == 200 && u->ciel.priecinok.empty()) telo = "<!DOCTYPE html><title></title>";
  std::string par;
  json::Writer w(par, {.escape_html = false});
  w.BeginObject();
  w.Key("body");
  w.String(zaklad::KodujBase64(telo));
  w.Key("requestId");
  w.String(id);
  w.Key("responseCode");
  w.Int(kod);
  w.Key("responseHeaders");
  w.BeginArray();
  for (auto [k, v] : {std::pair<std::string_view, std::string_view>{"Content-Type", typ},
                      {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}}) {
    w.BeginObject();
    w.Key("name");
    w.String(k);
    w.Key("value");
    w.String(v);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  prikaz("Fetch.fulfillRequest", par, u->relacia, [](auto) {});
}

void Tlaciar::Stav::vybavOdlozene(const std::shared_ptr<Uloha>& u) {
  auto odlozene = std::move(u->odlozene);
  u->odlozene.clear();
  for (const auto& p : odlozene) vybavPoziadavku(u, p);
}

// --- jobs ---

void Tlaciar::Stav::dalsia() {
  if (aktualna) return;
  for (;;) {
    std::shared_ptr<Uloha> u;
    {
      std::lock_guard l(mu);
      if (fronta.empty()) return;
      u = std::move(fronta.front());
      fronta.pop_front();
    }
    if (u->ctx.Zruseny()) {
      u->hotova = true;
      doruc(u, Zle(Errorf("%w: %v", ErrTlac, u->ctx.Dovod())));
      continue;
    }
    aktualna = u;
    if (!prehliadac) {
      // The browser ended since the last job (it crashed or was killed): a new one.
      if (Error e = spustiPrehliadac()) {
        dokonci(u, Zle(e));
        return;
      }
    }
    spusti(u);
    return;
  }
}

void Tlaciar::Stav::spusti(const std::shared_ptr<Uloha>& u) {
  u->generacia = prehliadac->generacia;
  if (!rezerva || rezerva->hotova || rezerva->generacia != prehliadac->generacia) {
    rezerva.reset();
    pripravRezervu();
  }
  auto r = std::move(rezerva);
  rezerva.reset();
  if (r->pripravena) {
    prevezmi(r, u);
  } else {
    r->prevzala = u;  // rezervaHotova goes on with the job
  }
}

// A page of its own browser context (no cookie, storage or cache of one document reaches
// the next), set up and waiting for a job.
void Tlaciar::Stav::pripravRezervu() {
  if (!prehliadac || rezerva) return;
  auto r = std::make_shared<Uloha>();
  r->generacia = prehliadac->generacia;
  rezerva = r;
  devTools(r, "Target.createBrowserContext", "", [this, r](json::Value v) {
    r->kontext_prehliadaca = text(v, "browserContextId");
    novaStranka(r);
  });
}

void Tlaciar::Stav::rezervaHotova(const std::shared_ptr<Uloha>& r) {
  r->pripravena = true;
  if (!r->prevzala) return;
  auto u = std::move(r->prevzala);
  r->prevzala.reset();
  if (u->hotova) {
    // The job ended while its page was being made: the page goes.
    dokonci(r, Zle(ErrZavrety));
    return;
  }
  prevezmi(r, u);
}

// The job takes the page over: its ids, and the events that come for it from now on.
void Tlaciar::Stav::prevezmi(const std::shared_ptr<Uloha>& r, const std::shared_ptr<Uloha>& u) {
  u->kontext_prehliadaca = r->kontext_prehliadaca;
  u->ciel_id = r->ciel_id;
  u->relacia = r->relacia;
  u->ramce = std::move(r->ramce);
  u->odlozene = std::move(r->odlozene);
  podla_relacie[u->relacia] = u;
  podla_ciela[u->ciel_id] = u;
  navigujStranku(u);
}

void Tlaciar::Stav::novaStranka(const std::shared_ptr<Uloha>& u) {
  devTools(u, "Target.createTarget", objekt({{"url", "about:blank"}, {"browserContextId", u->kontext_prehliadaca}}),
           [this, u](json::Value v) {
             u->ciel_id = text(v, "targetId");
             podla_ciela[u->ciel_id] = u;
             std::string par = objekt({{"targetId", u->ciel_id}});
             par.insert(1, R"("flatten":true,)");
             devTools(u, "Target.attachToTarget", par, [this, u](json::Value o) {
               u->relacia = text(o, "sessionId");
               podla_relacie[u->relacia] = u;
               nastavStranku(u);
             });
           });
}

void Tlaciar::Stav::nastavStranku(const std::shared_ptr<Uloha>& u) {
  // The page's commands run in order among themselves (the interception's do not: the
  // browser answers those at once), so the answer of the last page command says they are
  // all in force. Navigating earlier loses the new document's first events.
  devTools(u, "Page.enable", "", [](auto) {});
  devTools(u, "Page.setLifecycleEventsEnabled", R"({"enabled":true})", [](auto) {});
  devTools(u, "Page.addScriptToEvaluateOnNewDocument", objekt({{"source", kSkriptTichy}}), [](auto) {});
  devTools(u, "Page.addScriptToEvaluateOnNewDocument", objekt({{"source", kSkriptBezOkien}}), [this, u](auto) {
    // Every page intercepts the virtual host: a document without a folder reads nothing there.
    devTools(u, "Fetch.enable", Sprintf(R"({"patterns":[{"urlPattern":"https://%s/*"}]})", kVirtualnyHost),
             [this, u](auto) {
               // An empty document of the virtual host: the job's own document then comes
               // from the same site and the browser keeps the page's renderer for it.
               devTools(u, "Page.navigate", objekt({{"url", std::string("https://") + kVirtualnyHost + "/"}}),
                        [this, u](auto) { rezervaHotova(u); });
             });
  });
}

void Tlaciar::Stav::navigujStranku(const std::shared_ptr<Uloha>& u) {
  prikaz("Page.navigate", objekt({{"url", u->ciel.adresa}}), u->relacia, [this, u](Vysledok<json::Value> v) {
    if (u->hotova) return;
    if (!v) {
      dokonci(u, Zle(Errorf("%w: Navigate %s: %v", ErrDokument, u->ciel.adresa, v.error())));
      return;
    }
    if (auto chyba = text(*v, "errorText"); !chyba.empty()) {
      dokonci(u, Zle(Errorf("%w: %s (%s)", ErrDokument, u->ciel.adresa, chyba)));
      return;
    }
    u->zavadzac = text(*v, "loaderId");
    u->navigovana = true;
    navigovana(u);
  });
}

// Prepares the page once the navigation has been answered and its document has been
// parsed, whichever comes last.
void Tlaciar::Stav::navigovana(const std::shared_ptr<Uloha>& u) {
  if (!u->navigovana || u->pripravuje) return;
  bool nacitany = false;
  for (const auto& z : u->nacitane) nacitany = nacitany || z == u->zavadzac || u->zavadzac.empty();
  if (!nacitany) return;
  u->pripravuje = true;
  priprav(u);
}

void Tlaciar::Stav::priprav(const std::shared_ptr<Uloha>& u) {
  // The next page is made while this one is prepared and printed; started earlier it
  // would slow this one's navigation down, which the browser serves on the same thread.
  pripravRezervu();
  devTools(u, "Runtime.evaluate", parametreVyhodnotenia(vyrazPripravy(u->m)), [this, u](json::Value v) {
    if (Error e = chybaVyhodnotenia(v.Raw())) {
      dokonci(u, Zle(Errorf("%w: %v", ErrTlac, e)));
      return;
    }
    if (u->m.Metoda == Metoda::Nativna) {
      tlacNativne(u);
    } else {
      tlacCDP(u);
    }
  });
}

void Tlaciar::Stav::tlacCDP(const std::shared_ptr<Uloha>& u) {
  devTools(u, "Page.printToPDF", parametreCDP(u->m), [this, u](json::Value v) { dokonci(u, dataPdf(v.Raw())); });
}

// The browser's own print settings; the PDF comes as a stream, written to a temporary
// file "wv2pdf.*.pdf" that goes with the job however it ends.
void Tlaciar::Stav::tlacNativne(const std::shared_ptr<Uloha>& u) {
  auto docasny = zaklad::NovySubor::Vytvor((zaklad::DocasnyAdresar() / "wv2pdf").string(),
                                           {.pripona = ".pdf", .jedinecne = true, .prava = 0600});
  if (!docasny) {
    dokonci(u, Zle(Errorf("%w: %v", ErrTlac, docasny.error())));
    return;
  }
  u->docasny.emplace(std::move(*docasny));
  devTools(u, "Page.printToPDF", parametreNativne(u->m), [this, u](json::Value v) {
    const std::string prud = text(v, "stream");
    if (prud.empty()) {
      dokonci(u, Zle(Errorf("%w: Page.printToPDF nevrátil prúd", ErrTlac)));
      return;
    }
    citajPrud(u, prud);
  });
}

void Tlaciar::Stav::citajPrud(const std::shared_ptr<Uloha>& u, std::string prud) {
  devTools(u, "IO.read", Sprintf(R"({"handle":%s,"size":1048576})", json::Value::FromString(prud).Raw()),
           [this, u, prud](json::Value v) {
             std::string kus = text(v, "data");
             if (auto b = v.Member("base64Encoded"); b && b->boolean()) {
               auto d = zaklad::DekodujBase64(kus);
               if (!d) {
                 dokonci(u, Zle(Errorf("%w: IO.read: %v", ErrTlac, d.error())));
                 return;
               }
               kus = std::move(*d);
             }
             if (Error e = u->docasny->Zapis(kus)) {
               dokonci(u, Zle(Errorf("%w: %v", ErrTlac, e)));
               return;
             }
             auto eof = v.Member("eof");
             if (!(eof && eof->boolean())) {
               // Bounded: a stream that never ends fills no disk past the limit.
               u->precitane += kus.size();
               if (u->precitane > kMaxPdf) {
                 dokonci(u, Zle(Errorf("%w: PDF je väčšie ako %d B", ErrTlac, kMaxPdf)));
                 return;
               }
               citajPrud(u, prud);
               return;
             }
             devTools(u, "IO.close", Sprintf(R"({"handle":%s})", json::Value::FromString(prud).Raw()), [](auto) {});
             if (Error e = u->docasny->Zavri()) {
               dokonci(u, Zle(Errorf("%w: %v", ErrTlac, e)));
               return;
             }
             auto bajty = zaklad::CitajSubor(u->docasny->DocasnaCesta());
             if (!bajty) {
               dokonci(u, Zle(Errorf("%w: %v", ErrTlac, bajty.error())));
             } else if (!jePdf(*bajty)) {
               dokonci(u, Zle(Errorf("%w: PrintToPdf nezapísal PDF", ErrTlac)));
             } else {
               dokonci(u, std::move(*bajty));
             }
           });
}

void Tlaciar::Stav::dokonci(const std::shared_ptr<Uloha>& u, Vysledok<std::string> v) {
  if (u->hotova) return;
  if (auto prevzala = std::move(u->prevzala)) {
    u->prevzala.reset();
    dokonci(prevzala, v);
  }
  u->hotova = true;
  na_upratanie.push_back(u);
  u->docasny.reset();  // removes the temporary PDF
  if (!v) {
    const Error& e = v.error();
    if (!zaklad::Is(e, ErrTlac) && !zaklad::Is(e, ErrDokument) && !zaklad::Is(e, ErrZavrety) &&
        !zaklad::Is(e, ErrProstredie) && !zaklad::Is(e, ErrVstup)) {
      v = Zle(Errorf("%w: %v", ErrTlac, e));
    }
  }
  doruc(u, std::move(v));
  if (aktualna == u) {
    aktualna.reset();
    posli(Udalost::Druh::Dalsia);
  }
  uprac();
}

void Tlaciar::Stav::uprac() {
  for (auto& u : na_upratanie) {
    if (!u->relacia.empty()) podla_relacie.erase(u->relacia);
    if (!u->ciel_id.empty()) {
      podla_ciela.erase(u->ciel_id);
      if (prehliadac && u->generacia == prehliadac->generacia) {
        prikaz("Target.closeTarget", objekt({{"targetId", u->ciel_id}}), "", [](auto) {});
      }
    }
    if (!u->kontext_prehliadaca.empty() && prehliadac && u->generacia == prehliadac->generacia) {
      prikaz("Target.disposeBrowserContext", objekt({{"browserContextId", u->kontext_prehliadaca}}), "",
             [](auto) {});
    }
  }
  na_upratanie.clear();
}

void Tlaciar::Stav::zlyhajFrontu(const Error& e) {
  std::deque<std::shared_ptr<Uloha>> vzate;
  {
    std::lock_guard l(mu);
    zavrety = true;
    vzate.swap(fronta);
  }
  for (auto& u : vzate) doruc(u, Zle(e));
}

void Tlaciar::Stav::beh() {
  if (Error e = spustiPrehliadac()) nahlasStart(e);
  while (!start_zlyhal) {
    Udalost u;
    {
      std::unique_lock l(mu);
      cv_vlakno.wait(l, [this] { return !udalosti.empty(); });
      u = std::move(udalosti.front());
      udalosti.pop_front();
    }
    if (u.druh == Udalost::Druh::Koniec) break;
    spracuj(u);
  }
  if (aktualna) dokonci(aktualna, Zle(ErrZavrety));
  uprac();
  zatvorPrehliadac();
  nahlasStart(Errorf("%w: vlákno skončilo pred štartom", ErrProstredie));
  zlyhajFrontu(ErrZavrety);
  {
    std::lock_guard l(mu);
    koniec = true;
  }
  cv_volajuci.notify_all();
}

// --- the callers' side ---

Vysledok<std::unique_ptr<Tlaciar>> Tlaciar::Novy(Nastavenia n) {
  auto program = najdiPrehliadac();
  if (!program) return Zle(program.error());
  if (n.DataPath.empty()) n.DataPath = PredvolenyProfil();
  if (n.Start <= std::chrono::nanoseconds::zero()) n.Start = kPredvolenyLimit;
  if (Error e = zaklad::VytvorAdresare(n.DataPath.string(), 0755)) {
    return Zle(Errorf("%w: profil %s: %v", ErrProstredie, n.DataPath.string(), e));
  }
  auto s = std::make_shared<Stav>();
  s->n = n;
  s->program = *program;
  s->vlakno = std::thread([s] { s->beh(); });
  std::unique_ptr<Tlaciar> t(new Tlaciar(s));
  std::unique_lock l(s->mu);
  const bool prisiel = s->cv_volajuci.wait_for(l, n.Start, [&] { return s->start.has_value(); });
  const Error start = prisiel ? *s->start : Error{};
  l.unlock();
  if (prisiel && !start) return t;
  t->Zavri();
  if (prisiel) return Zle(start);
  return Zle(Errorf("%w: prostredie nevzniklo do %s", ErrProstredie, zaklad::FormatDuration(n.Start)));
}

Tlaciar::~Tlaciar() { Zavri(); }

void Tlaciar::Zavri() {
  {
    std::unique_lock l(stav_->mu);
    if (!stav_->zavrety) {
      stav_->zavrety = true;
      stav_->udalosti.push_back(Udalost{.druh = Udalost::Druh::Koniec});
      stav_->cv_vlakno.notify_one();
    }
    stav_->cv_volajuci.wait(l, [this] { return stav_->koniec; });
  }
  std::lock_guard g(stav_->mu_spoj);
  if (stav_->vlakno.joinable()) stav_->vlakno.join();
}

int64_t Tlaciar::IdPrehliadaca() const { return stav_->pid.load(); }

Vysledok<std::string> Tlaciar::Tlac(const zaklad::Kontext& ctx, const Zdroj& zdroj, const Moznosti& m) {
  if (Error e = skontroluj(m)) return Zle(e);
  auto ciel = cielZdroja(zdroj);
  if (!ciel) return Zle(ciel.error());
  struct Upratanie {
    std::function<void()> f;
    ~Upratanie() {
      if (f) f();
    }
  } upratanie{ciel->uprac};
  auto u = std::make_shared<Uloha>();
  u->ctx = ctx.SDeadlinom(m.Limit > std::chrono::nanoseconds::zero() ? m.Limit : kPredvolenyLimit);
  u->ciel = std::move(*ciel);
  u->ciel.uprac = nullptr;
  u->m = m;
  Stav& s = *stav_;
  {
    std::lock_guard l(s.mu);
    if (s.zavrety) return Zle(ErrZavrety);
    s.fronta.push_back(u);
    s.udalosti.push_back(Udalost{.druh = Udalost::Druh::Dalsia});
  }
  s.cv_vlakno.notify_one();
  // Wakes this caller when its limit ends; registered outside the lock, since it runs at
  // once when the context has already ended.
  auto reg = u->ctx.PriZruseni([&s] {
    { std::lock_guard l(s.mu); }
    s.cv_volajuci.notify_all();
  });
  std::unique_lock l(s.mu);
  s.cv_volajuci.wait(l, [&] { return u->vysledok || s.koniec || u->ctx.Zruseny(); });
  if (!u->vysledok && !s.koniec) {
    s.udalosti.push_back(Udalost{.druh = Udalost::Druh::Limit});
    s.cv_vlakno.notify_one();
    s.cv_volajuci.wait(l, [&] { return u->vysledok || s.koniec; });
  }
  if (u->vysledok) return std::move(*u->vysledok);
  return Zle(ErrZavrety);
}

}  // namespace wv2pdf
