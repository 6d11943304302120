// The printer's browser: its start, the commands sent to it and their answers, its end
// (asked for, or a crash or a kill), and the routing of what it says.

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/stav.hpp"

namespace wv2pdf {

namespace json = zaklad::json;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Zle;

// --- the browser ---

Error Tlaciar::Stav::spustiPrehliadac() {
  auto pr = std::make_unique<Prehliadac>();
  pr->generacia = ++generacia;
  // Forked from this thread, which lives as long as the browser may: should the process
  // end without closing it, the system kills it.
  auto proces = zaklad::Proces::Spusti({.argv = argumentyPrehliadaca(program, zaklad::TextCesty(n.DataPath)),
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
  // never leaves the browser without one. Sent together with the context of the jobs'
  // pages; the browser is ready once both are there.
  prikaz("Target.createTarget", R"({"url":"about:blank"})", "", [this, gen](Vysledok<json::Value> v) {
    if (!prehliadac || prehliadac->generacia != gen) return;
    if (!v) {
      zlyhalStart(Errorf("%w: prvá stránka: %v", ErrProstredie, v.error()));
      return;
    }
    prehliadac->kotva = true;
    prehliadacPripraveny();
  });
  // One context for every job's page, as one profile serves every job: a page in a context
  // of its own would need a renderer process of its own, the largest part of a job's time.
  prikaz("Target.createBrowserContext", "", "", [this, gen](Vysledok<json::Value> v) {
    if (!prehliadac || prehliadac->generacia != gen) return;
    const std::string kontext = v ? text(*v, "browserContextId") : std::string();
    if (kontext.empty()) {
      zlyhalStart(Errorf("%w: kontext stránok: %v", ErrProstredie,
                         v ? Error::New("odpoveď bez browserContextId") : v.error()));
      return;
    }
    prehliadac->kontext = kontext;
    prehliadacPripraveny();
  });
  return {};
}

void Tlaciar::Stav::prehliadacPripraveny() {
  if (!prehliadac->kotva || prehliadac->kontext.empty()) return;
  prehliadac->pripraveny = true;
  nahlasStart({});
  // The job that waits for this browser (it replaces one that ended), or else the first
  // job's page, made while the caller gets ready.
  if (aktualna && !aktualna->hotova) {
    spusti(aktualna);
  } else {
    pripravRezervu();
  }
}

// A browser that cannot make its first pages fails the start, or the job that waits for
// it, and is ended: the next job starts a new one.
void Tlaciar::Stav::zlyhalStart(const Error& e) {
  nahlasStart(e);
  if (aktualna && prehliadac && aktualna->generacia == prehliadac->generacia) dokonci(aktualna, Zle(e));
  if (prehliadac) (void)prehliadac->proces->Zabi();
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

}  // namespace wv2pdf
