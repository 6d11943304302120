// The steps of one job, from its page to its PDF, and the release of what it used.

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/stav.hpp"

namespace wv2pdf {

namespace json = zaklad::json;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Zle;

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
  // A browser just started makes the job's page once it is ready (prehliadacPripraveny).
  if (!prehliadac->pripraveny) return;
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

// A fresh page for the next job, set up and waiting for it. Made as soon as the browser
// is ready.
void Tlaciar::Stav::pripravRezervu() {
  if (!prehliadac || rezerva) return;
  auto r = std::make_shared<Uloha>();
  r->generacia = prehliadac->generacia;
  rezerva = r;
  if (prehliadac->pripraveny) novaStranka(r);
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
  u->ciel_id = r->ciel_id;
  u->relacia = r->relacia;
  u->ramce = std::move(r->ramce);
  u->odlozene = std::move(r->odlozene);
  podla_relacie[u->relacia] = u;
  podla_ciela[u->ciel_id] = u;
  navigujStranku(u);
}

void Tlaciar::Stav::novaStranka(const std::shared_ptr<Uloha>& u) {
  devTools(u, "Target.createTarget", objekt({{"url", "about:blank"}, {"browserContextId", prehliadac->kontext}}),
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
  // Independent of each other, so sent at once; the page is ready when all have been
  // answered. Navigating earlier would lose the new document's first events.
  const std::pair<const char*, std::string> prikazy[] = {
      {"Page.enable", ""},
      {"Page.setLifecycleEventsEnabled", R"({"enabled":true})"},
      {"Page.addScriptToEvaluateOnNewDocument", objekt({{"source", kSkriptTichy}})},
      {"Page.addScriptToEvaluateOnNewDocument", objekt({{"source", kSkriptBezOkien}})},
      // Every page intercepts the virtual host: a document without a folder reads nothing there.
      {"Fetch.enable", Sprintf(R"({"patterns":[{"urlPattern":"https://%s/*"}]})", kVirtualnyHost)},
  };
  u->nastavuje = static_cast<int>(std::size(prikazy));
  for (const auto& [metoda, parametre] : prikazy) {
    devTools(u, metoda, parametre, [this, u](auto) {
      if (--u->nastavuje == 0) rezervaHotova(u);
    });
  }
}

void Tlaciar::Stav::navigujStranku(const std::shared_ptr<Uloha>& u) {
  // The pages share one context: what a document of the virtual host stored (cookies,
  // storage, service workers) goes before the next document of the host can see it.
  if (prehliadac->spinavy) {
    devTools(u, "Storage.clearDataForOrigin",
             objekt({{"origin", std::string("https://") + kVirtualnyHost}, {"storageTypes", "all"}}),
             [this, u](auto) {
               prehliadac->spinavy = false;
               navigujStranku(u);
             });
    return;
  }
  if (!u->ciel.priecinok.empty()) prehliadac->spinavy = true;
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

// Prepares the page once the navigation has been answered and its document exists in the
// renderer, whichever comes last.
void Tlaciar::Stav::navigovana(const std::shared_ptr<Uloha>& u) {
  if (!u->navigovana || u->pripravuje) return;
  bool nacitany = false;
  for (const auto& z : u->nacitane) nacitany = nacitany || z == u->zavadzac || u->zavadzac.empty();
  if (!nacitany) return;
  u->pripravuje = true;
  priprav(u);
}

void Tlaciar::Stav::priprav(const std::shared_ptr<Uloha>& u) {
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
  pripravRezervu();
}

// The browser's own print settings; the PDF comes as a stream, written to a temporary
// file "wv2pdf.*.pdf" that goes with the job however it ends.
void Tlaciar::Stav::tlacNativne(const std::shared_ptr<Uloha>& u) {
  auto docasny = zaklad::NovySubor::Vytvor(zaklad::TextCesty(zaklad::DocasnyAdresar() / "wv2pdf"),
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
  pripravRezervu();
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
  }
  na_upratanie.clear();
}

}  // namespace wv2pdf
