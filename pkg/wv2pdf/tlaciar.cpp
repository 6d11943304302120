// The printer thread's loop and what callers on other threads do: start, print, close.

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"
#include "pkg/wv2pdf/stav.hpp"

namespace wv2pdf {

namespace json = zaklad::json;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Zle;

// The queue is swapped out under the same lock that sets zavrety, so no later Tlac can add a job
// nobody would answer. The answers go out with mu released.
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
      // mu is held only to take one event, so callers can queue jobs while it is handled.
      std::unique_lock l(mu);
      cv_vlakno.wait(l, [this] { return !udalosti.empty(); });
      u = std::move(udalosti.front());
      udalosti.pop_front();
    }
    if (u.druh == Udalost::Druh::Koniec) break;
    spracuj(u);
  }
  // The order matters: the running job is answered and its page released while the browser may
  // still take commands, then the browser is closed.
  if (aktualna) dokonci(aktualna, Zle(ErrZavrety));
  uprac();
  zatvorPrehliadac();
  nahlasStart(Errorf("%w: vlákno skončilo pred štartom", ErrProstredie));
  zlyhajFrontu(ErrZavrety);
  {
    // Set last, once the queue has been answered: Zavri waits for it before joining, and Tlac
    // stops waiting on it.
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
  if (Error e = zaklad::VytvorAdresare(zaklad::TextCesty(n.DataPath), 0755)) {
    return Zle(Errorf("%w: profil %s: %v", ErrProstredie, zaklad::TextCesty(n.DataPath), e));
  }
  auto s = std::make_shared<Stav>();
  s->n = n;
  s->program = *program;
  // The thread holds its own reference to the state, which therefore lives at least as long as beh
  // runs.
  s->vlakno = std::thread([s] { s->beh(); });
  std::unique_ptr<Tlaciar> t(new Tlaciar(s));
  std::unique_lock l(s->mu);
  const bool prisiel = s->cv_volajuci.wait_for(l, n.Start, [&] { return s->start.has_value(); });
  const Error start = prisiel ? *s->start : Error{};
  // Zavri below locks mu again, so holding it here would deadlock.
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
  // Of two concurrent closers one joins; the other then finds the thread no longer joinable.
  std::lock_guard g(stav_->mu_spoj);
  if (stav_->vlakno.joinable()) stav_->vlakno.join();
}

int64_t Tlaciar::IdPrehliadaca() const { return stav_->pid.load(); }

uint64_t Tlaciar::Prijate() const {
  std::lock_guard l(stav_->mu);
  return stav_->prijate;
}

Vysledok<std::string> Tlaciar::Tlac(const zaklad::Kontext& ctx, const Zdroj& zdroj, const Moznosti& m) {
  if (Error e = skontroluj(m)) return Zle(e);
  auto ciel = cielZdroja(zdroj);
  if (!ciel) return Zle(ciel.error());
  // Runs the source's cleanup on every return from here on, after the waiting is over; the job's
  // own copy is cleared below so it happens once.
  struct Upratanie {
    std::function<void()> f;
    ~Upratanie() {
      if (f) f();
    }
  } upratanie{ciel->uprac};
  auto u = std::make_shared<Uloha>();
  // The limit runs from here, so time in the queue counts: 200 ms behind a 1500 ms job expires
  // before its turn.
  u->ctx = ctx.SDeadlinom(m.Limit > std::chrono::nanoseconds::zero() ? m.Limit : kPredvolenyLimit);
  u->ciel = std::move(*ciel);
  u->ciel.uprac = nullptr;
  u->m = m;
  Stav& s = *stav_;
  {
    std::lock_guard l(s.mu);
    if (s.zavrety) return Zle(ErrZavrety);
    s.fronta.push_back(u);
    ++s.prijate;
    s.udalosti.push_back(Udalost{.druh = Udalost::Druh::Dalsia});
  }
  s.cv_vlakno.notify_one();
  // Wakes this caller when its limit ends; registered outside the lock, since it runs at
  // once when the context has already ended.
  auto reg = u->ctx.PriZruseni([&s] {
    { std::lock_guard l(s.mu); }
    // Having passed through mu, this cannot fall between the waiter's check and its sleep and be
    // lost.
    s.cv_volajuci.notify_all();
  });
  std::unique_lock l(s.mu);
  s.cv_volajuci.wait(l, [&] { return u->vysledok || s.koniec || u->ctx.Zruseny(); });
  // The limit ended first: the printer thread is told, and still gives the answer.
  if (!u->vysledok && !s.koniec) {
    s.udalosti.push_back(Udalost{.druh = Udalost::Druh::Limit});
    s.cv_vlakno.notify_one();
    s.cv_volajuci.wait(l, [&] { return u->vysledok || s.koniec; });
  }
  if (u->vysledok) return std::move(*u->vysledok);
  return Zle(ErrZavrety);
}

}  // namespace wv2pdf
