// The GUI module's window behind the Okno class.
#include "cmd/grevanor3d/okno_modul.hpp"

#include <future>

#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {

// Drives a window through the table of C functions that the GUI module exports. Calls go out
// through that table with the window's handle; answers and events come back through the plain
// functions below, each of which gets its C++ object back from a void* context. Okno calls the
// table directly, while its Posol wraps every request in a heap task and passes it to na_vlakne.
// This error is the dialog's answer when the module reports neither a choice nor a cancel.
const zaklad::Error chybaBezOkna = zaklad::Error::New("okno: dialóg nemá nad čím byť (okno je zatvorené)");

namespace {

// The context of this and the next two callbacks is the Moznosti kept inside the Okno; a function
// left empty there is skipped.
void logModulu(void* ctx, const char* riadok) {
  auto* m = static_cast<Okno::Moznosti*>(ctx);
  if (m->log) m->log(riadok);
}

// Without a policy the answer is 0, the same as a refusal.
int noveOknoModulu(void* ctx, const char* ziadane, const char* stranka) {
  auto* m = static_cast<Okno::Moznosti*>(ctx);
  return m->noveOkno && m->noveOkno(ziadane, stranka) ? 1 : 0;
}

void umiestniModulu(void* ctx, gv_vlastnosti_okna* g) {
  auto* m = static_cast<Okno::Moznosti*>(ctx);
  if (m->umiestni) m->umiestni(*g);
}

// The context is one Volanie owned by volania_, see Naviaz.
void volanieModulu(void* ctx, const char* id, const char* argumenty) {
  (*static_cast<Okno::Volanie*>(ctx))(id, argumenty);
}

// Both copy the text into a string on the caller's stack, which is read right after the api call,
// so the module must call them before that call returns.
void zdrojModulu(void* ctx, const char* url) { *static_cast<std::string*>(ctx) = url; }
void vybraneModulu(void* ctx, const char* cesta) { *static_cast<std::string*>(ctx) = cesta; }

// Result 1 gives the chosen path, 0 an empty optional (no path, yet no error), any other value
// chybaBezOkna.
zaklad::Vysledok<std::optional<std::filesystem::path>> dialogModulu(const gv_okno_api* api, gv_okno* okno,
                                                                    const std::string& nazov,
                                                                    const std::filesystem::path& priecinok) {
  std::string cesta;
  const std::string p = zaklad::TextCesty(priecinok);
  switch (api->dialog_ulozenia(okno, nazov.c_str(), p.c_str(), vybraneModulu, &cesta)) {
    case 1:
      return std::optional<std::filesystem::path>(zaklad::CestaZTextu(cesta));
    case 0:
      return std::optional<std::filesystem::path>();
    default:
      return zaklad::Zle(chybaBezOkna);
  }
}

// Takes over the function allocated in NaVlakne and frees it once it has run.
void ulohaModulu(void* arg) {
  std::unique_ptr<std::function<void()>> f(static_cast<std::function<void()>*>(arg));
  (*f)();
}

}  // namespace

// Returns null when the module does not load, lacks the entry, has another table version or makes
// no window. The version is compared before any function of the table is used. The options move
// into the Okno first, because gm then points at their strings.
std::unique_ptr<Okno> Okno::Vytvor(const std::filesystem::path& modul, Moznosti m) {
  auto mod = zaklad::Modul::Nacitaj(modul);
  if (!mod) return nullptr;
  auto rozhranie = mod->Funkcia<gui::OknoApi>(gui::kOknoApi);
  if (!rozhranie) return nullptr;
  const gv_okno_api* api = (*rozhranie)();
  if (!api || api->verzia != gui::kVerziaOkna) return nullptr;
  std::unique_ptr<Okno> o(new Okno(std::move(*mod), api, std::move(m)));
  const std::string profil = zaklad::TextCesty(o->m_.profil);
  gv_okno_moznosti gm{};
  gm.titulok = o->m_.titulok.c_str();
  gm.sirka = o->m_.sirka;
  gm.vyska = o->m_.vyska;
  gm.profil = profil.c_str();
  gm.ikona = o->m_.ikona.c_str();
  gm.ladenie = o->m_.ladenie ? 1 : 0;
  // Stays valid after the return: the Okno lives on the heap, and only the pointer to it moves.
  gm.ctx = &o->m_;
  gm.log = logModulu;
  gm.nove_okno = noveOknoModulu;
  gm.umiestni = umiestniModulu;
  o->okno_ = api->vytvor(&gm);
  if (!o->okno_) return nullptr;
  return o;
}

// The handle is null when vytvor failed. The members are destroyed after this body, so the options
// and bound functions that the module points to still exist during znic.
Okno::~Okno() {
  if (okno_) api_->znic(okno_);
}

void Okno::Naviguj(const std::string& url) { api_->naviguj(okno_, url.c_str()); }
void Okno::Spusti() { api_->spusti(okno_); }
void Okno::Ukonci() { api_->ukonci(okno_); }
void Okno::NastavTitulok(const std::string& titulok) { api_->nastav_titulok(okno_, titulok.c_str()); }
void Okno::NaVlakne(std::function<void()> f) {
  api_->na_vlakne(okno_, ulohaModulu, new std::function<void()>(std::move(f)));
}
// The task carries its own copy of the title, since the caller's string may be gone by the time it
// runs. It also holds the raw window handle, so it must not run after the window is destroyed.
void Okno::Posol::NastavTitulok(const std::string& titulok) const {
  struct Uloha {
    const gv_okno_api* api;
    gv_okno* okno;
    std::string titulok;
  };
  api_->na_vlakne(
      okno_,
      [](void* arg) {
        std::unique_ptr<Uloha> u(static_cast<Uloha*>(arg));
        u->api->nastav_titulok(u->okno, u->titulok.c_str());
      },
      new Uloha{api_, okno_, titulok});
}

void Okno::Posol::Ukonci() const {
  struct Uloha {
    const gv_okno_api* api;
    gv_okno* okno;
  };
  api_->na_vlakne(
      okno_,
      [](void* arg) {
        std::unique_ptr<Uloha> u(static_cast<Uloha*>(arg));
        u->api->ukonci(u->okno);
      },
      new Uloha{api_, okno_});
}

void Okno::Posol::Vyhodnot(const std::string& skript) const {
  struct Uloha {
    const gv_okno_api* api;
    gv_okno* okno;
    std::string skript;
  };
  api_->na_vlakne(
      okno_,
      [](void* arg) {
        std::unique_ptr<Uloha> u(static_cast<Uloha*>(arg));
        u->api->vyhodnot(u->okno, u->skript.c_str());
      },
      new Uloha{api_, okno_, skript});
}

// Blocks the caller until the task has run the dialog and set the answer. Code already on the
// window's thread has Okno::DialogUlozenia, which waits for no task.
zaklad::Vysledok<std::optional<std::filesystem::path>> Okno::Posol::DialogUlozenia(
    const std::string& nazov, const std::filesystem::path& priecinok) const {
  using Odpoved = zaklad::Vysledok<std::optional<std::filesystem::path>>;
  struct Uloha {
    const gv_okno_api* api;
    gv_okno* okno;
    std::string nazov;
    std::filesystem::path priecinok;
    std::promise<Odpoved> odpoved;
  };
  auto* uloha = new Uloha{api_, okno_, nazov, priecinok, {}};
  // Taken before the hand-over, because the task deletes uloha when it ends, possibly before
  // na_vlakne returns.
  std::future<Odpoved> f = uloha->odpoved.get_future();
  api_->na_vlakne(
      okno_,
      [](void* arg) {
        std::unique_ptr<Uloha> u(static_cast<Uloha*>(arg));
        u->odpoved.set_value(dialogModulu(u->api, u->okno, u->nazov, u->priecinok));
      },
      uloha);
  return f.get();
}

std::string Okno::Zdroj() {
  std::string url;
  api_->zdroj(okno_, zdrojModulu, &url);
  return url;
}

zaklad::Vysledok<std::optional<std::filesystem::path>> Okno::DialogUlozenia(const std::string& nazov,
                                                                           const std::filesystem::path& priecinok) {
  return dialogModulu(api_, okno_, nazov, priecinok);
}

void* Okno::Handle() { return api_->handle(okno_); }
void Okno::PridajSkript(const std::string& skript) { api_->pridaj_skript(okno_, skript.c_str()); }
void Okno::Vyhodnot(const std::string& skript) { api_->vyhodnot(okno_, skript.c_str()); }

// Each function gets its own heap allocation, so the address given to the module stays the same
// when volania_ grows. A refused binding is removed again.
bool Okno::Naviaz(const std::string& meno, Volanie f) {
  volania_.push_back(std::make_unique<Volanie>(std::move(f)));
  if (api_->naviaz(okno_, meno.c_str(), volanieModulu, volania_.back().get())) return true;
  volania_.pop_back();
  return false;
}

void Okno::Odpovedz(const std::string& id, bool ok, const std::string& vysledok) {
  // The module's status is the reverse of ok: 0 for success, 1 for failure.
  api_->odpovedz(okno_, id.c_str(), ok ? 0 : 1, vysledok.c_str());
}

}  // namespace grevanor3d
