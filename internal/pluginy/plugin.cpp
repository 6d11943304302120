/*
 * Runs one plugin as a child process and exchanges lines with it over pipes. Spusti starts the
 * process and three background threads: citaj delivers replies and pushes, citajChyby logs
 * standard error, and cakajNaKoniec cleans up after the end and may restart. A call registers a
 * numbered Schranka, writes its line and waits on that box. mu_ guards the state and pisMu_ the
 * input pipe; mu_ is not held while a reply or the end of the process is awaited. A start counts
 * only once identify has passed, and then Ping sets the state.
 */
#include "internal/pluginy/plugin.hpp"

#include <thread>

#include "internal/pluginy/host.hpp"
#include "internal/pluginy/protokol/riadky.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/text.hpp"

namespace pluginy {

namespace json = zaklad::json;
using namespace std::chrono_literals;
using zaklad::Error;
using zaklad::Errorf;
using zaklad::Sprintf;
using zaklad::Vysledok;
using zaklad::Zle;

// --- Signal ---

void Signal::Zdvihni() {
  std::lock_guard l(mu_);
  // The flag is not lowered again, so a late waiter returns at once. Each started process gets a
  // Signal of its own.
  zdvihnuty_ = true;
  cv_.notify_all();
}

bool Signal::Zdvihnuty() const {
  std::lock_guard l(mu_);
  return zdvihnuty_;
}

// True means the signal was raised, false that the time ran out first.
bool Signal::Cakaj(std::chrono::nanoseconds najviac) const {
  std::unique_lock l(mu_);
  return cv_.wait_for(l, najviac, [&] { return zdvihnuty_; });
}

void Signal::Cakaj() const {
  std::unique_lock l(mu_);
  cv_.wait(l, [&] { return zdvihnuty_; });
}

// One reply, handed over once; closed without one when the process ends.
struct Plugin::Schranka {
  std::mutex mu;
  std::condition_variable cv;
  std::optional<protokol::Sprava> sprava;
  bool zavreta = false;
  std::atomic<bool> hotovo{false};  // sprava or zavreta is set

  // Set and announced under the mutex, so a caller that has just found the box empty cannot miss
  // the wake-up before it sleeps.
  void Vloz(protokol::Sprava s) {
    std::lock_guard l(mu);
    sprava = std::move(s);
    hotovo.store(true, std::memory_order_release);
    cv.notify_all();
  }
  void Zavri() {
    std::lock_guard l(mu);
    zavreta = true;
    hotovo.store(true, std::memory_order_release);
    cv.notify_all();
  }
  // A plugin on this machine usually answers within tens of microseconds: the caller
  // watches for the reply that long before it sleeps, which saves the wake-up of a
  // sleeping thread on most calls.
  void Prisla(std::chrono::nanoseconds limit) {
    // A limit under 50 µs shortens this phase. It only watches the flag; the caller must still
    // look into the box under mu, and the full limit starts there.
    const auto koniec = std::chrono::steady_clock::now() + std::min<std::chrono::nanoseconds>(limit, 50us);
    while (!hotovo.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < koniec) {
      std::this_thread::yield();
    }
  }
};

// One started process. The reader owns reading its output and standard error; the input
// is written and closed under pisMu_ only.
struct Plugin::Beh {
  // Members are initialised in the order they are declared, so proc is in place before the input
  // pipe and the pid are taken from it.
  explicit Beh(zaklad::Proces p) : proc(std::move(p)), vstup(std::move(proc.Vstup())), pid(proc.Id()) {}
  zaklad::Proces proc;
  zaklad::Rura vstup;
  const int64_t pid;
  Signal skoncil;
};

namespace {

std::string trvanie(std::chrono::nanoseconds d) { return zaklad::FormatDuration(d); }

// Reads from a child's pipe, giving up on it once the child has ended and nothing came for
// a while: a helper the child left behind may hold the pipe open for good.
Vysledok<size_t> citajRuru(zaklad::Rura& r, std::span<char> buf, const Signal& skoncil) {
  for (;;) {
    // The short timeout only gives a chance to look at the signal. Data, the end of the pipe and
    // other errors return at once, so output still waiting after the process has ended is read
    // before giving up.
    auto n = r.Citaj(buf, 500ms);
    if (n || !zaklad::Is(n.error(), zaklad::ErrCasRury)) return n;
    if (skoncil.Zdvihnuty()) return size_t{0};
  }
}

Error chybaZ(std::string_view kod, std::string sprava) { return protokol::NovaChyba(kod, std::move(sprava)); }

}  // namespace

// Host is kept as a reference and must outlive the plugin. A chyba that is not empty makes every
// Spusti fail.
Plugin::Plugin(protokol::Manifest manifest, std::string exe, Host& host, std::string chyba)
    : manifest_(std::move(manifest)), exe_(std::move(exe)), h_(host), chyba_(std::move(chyba)) {}

// Cuts short a restart pause and then waits for the background threads, which use this object. It
// does not stop the process, and the thread waiting for it is counted too, so call Zastav first or
// this blocks until the process ends by itself.
Plugin::~Plugin() {
  ukonci();
  std::unique_lock l(ulohyMu_);
  ulohyCv_.wait(l, [&] { return ulohy_ == 0; });
}

void Plugin::naPozadi(std::function<void()> praca) {
  {
    // Counted before the thread exists, so the destructor cannot see zero while a thread is about
    // to start.
    std::lock_guard l(ulohyMu_);
    ++ulohy_;
  }
  std::thread([this, praca = std::move(praca)] {
    // An exception that left the thread function would terminate the whole program.
    try {
      praca();
    } catch (const std::exception& e) {
      h_.Log()->Printf("[%s] chyba vlákna: %s", Id(), e.what());
    } catch (...) {
      h_.Log()->Printf("[%s] chyba vlákna", Id());
    }
    // The notification is sent under the lock, so the destructor cannot go on and destroy the
    // condition variable while it is still being used here.
    std::lock_guard l(ulohyMu_);
    --ulohy_;
    ulohyCv_.notify_all();
  }).detach();
}

bool Plugin::Bezi() const {
  std::lock_guard l(mu_);
  return beh_ != nullptr;
}

int64_t Plugin::Port() const {
  std::lock_guard l(mu_);
  return beh_ ? port_ : 0;
}

std::string Plugin::StavPluginu() const {
  std::lock_guard l(mu_);
  return stav_;
}

bool Plugin::Zapnuty() const {
  std::lock_guard l(mu_);
  return zapnuty_;
}

int64_t Plugin::Restarty() const {
  std::lock_guard l(mu_);
  return restarty_;
}

int64_t Plugin::Pid() const {
  std::lock_guard l(mu_);
  return beh_ ? beh_->pid : 0;
}

// Changes the flag and wakes a pending restart; it neither starts nor stops the process.
void Plugin::nastavZapnuty(bool zapnuty) {
  std::lock_guard l(mu_);
  zapnuty_ = zapnuty;
  zmena_.notify_all();
}

void Plugin::ukonci() {
  std::lock_guard l(mu_);
  koniec_ = true;
  zmena_.notify_all();
}

std::string_view Plugin::kodNedostupny() const {
  // Any kind other than "sluzba" gets the CAD code.
  return manifest_.druh == "sluzba" ? protokol::kSluzbaNedostupna : protokol::kCadNedostupny;
}

// --- start ---

Error Plugin::Spusti() {
  if (!chyba_.empty()) return Errorf("%s: %s", Id(), chyba_);
  // The host is asked for these before mu_ is taken, so its own locking does not run inside the
  // plugin's lock.
  auto konf = json::Encode(h_.Konfiguracia(Id()));
  const std::string url = h_.VerejnaURL();
  const std::string zdroj = h_.Zdroj();

  std::shared_ptr<Beh> beh;
  {
    std::lock_guard l(mu_);
    // A running plugin counts as started, so a repeated call does nothing and returns success.
    if (beh_) return {};
    if (koniec_) return Errorf("%s: hostiteľ pluginov sa zatvára", Id());
    // Clears the mark of an earlier Zastav, without which Restartuj and the check after a crash
    // would refuse to restart.
    zastavuj_ = false;
    zaklad::PrikazProcesu p = h_.moznosti().prikaz(exe_, {});
    // The environment needs a value before the GV_ entries can be added to it.
    if (!p.prostredie) p.prostredie = zaklad::ProstredieProgramu();
    p.prostredie->push_back("GV_PLUGIN_ID=" + Id());
    p.prostredie->push_back("GV_PLUGIN_KONFIG=" + konf.value_or("{}"));
    p.prostredie->push_back("GV_VIEWER_URL=" + url);
    p.prostredie->push_back("GV_PLUGIN_ZDROJ=" + zdroj);
    p.vstup = p.vystup = p.chyby = zaklad::Prud::Rura;
    auto proc = h_.spusti(p);
    if (!proc) {
      // Kept so that Snimka can show why the plugin is not running.
      chybaStartu_ = proc.error().Text();
      return Errorf("%s: %w", Id(), proc.error());
    }
    beh = std::make_shared<Beh>(std::move(*proc));
    // Stored under the same lock as the check above, so two simultaneous starts cannot create two
    // processes.
    beh_ = beh;
    timeouty_ = 0;
    port_ = 0;
  }
  h_.Log()->Printf("[%s] spustený (pid %d)", Id(), beh->pid);
  // The reader must run before identify is sent, since replies reach their caller only through it.
  // Each thread holds its own reference, so Beh outlives the reset of beh_.
  naPozadi([this, beh] { citaj(beh); });
  naPozadi([this, beh] { citajChyby(beh); });
  naPozadi([this, beh] { cakajNaKoniec(beh); });

  protokol::Identify id;
  Error e = zavolajDo("identify", "", h_.moznosti().Identify, [&](const json::Value& v) -> Error {
    auto r = protokol::DekodujIdentify(v);
    if (!r) return r.error();
    id = std::move(*r);
    return {};
  });
  if (e) return zlyhalStart(Errorf("identify zlyhal: %w", e));
  const int64_t nas = protokol::Protokoly().at(manifest_.druh);
  // The manifest's version was only a declaration; this compares what the running process reports
  // about itself.
  if (id.protokol != nas) {
    return zlyhalStart(Errorf("identify hlási protokol %d, hostiteľ má %s/%d", id.protokol, manifest_.druh, nas));
  }
  // A service is no use without a port, while a CAD plugin may report none.
  if (manifest_.druh == "sluzba" && id.port < 1) return zlyhalStart(Error::New("služba v identify nehlási port"));
  {
    std::lock_guard l(mu_);
    od_ = std::chrono::system_clock::now();
    port_ = id.port;
    chybaStartu_.clear();
  }
  h_.Log()->Printf("[%s] identify: %s%s %s (port %d)", Id(), id.cad, id.sluzba, id.verzia, id.port);
  // Sets the first state after the start. A failed ping does not fail the start.
  Ping();
  return {};
}

Error Plugin::zlyhalStart(const Error& e) {
  {
    std::lock_guard l(mu_);
    chybaStartu_ = e.Text();
  }
  h_.Log()->Printf("[%s] %v", Id(), e);
  // Zastav marks the stop as wanted, so the end of this process does not trigger a restart and a
  // plugin that fails identify is not started in a loop.
  Zastav();
  return Errorf("%s: %w", Id(), e);
}

void Plugin::spustiAlog() {
  if (Error e = Spusti()) h_.Log()->Printf("[%s] štart zlyhal: %v", Id(), e);
}

// --- calls ---

Vysledok<protokol::Sprava> Plugin::zavolaj(std::string_view op, std::string_view args,
                                           std::chrono::nanoseconds limit) {
  int64_t cislo = 0;
  auto box = std::make_shared<Schranka>();
  std::shared_ptr<Beh> beh;
  {
    std::unique_lock l(mu_);
    if (!beh_) {
      const bool zapnuty = zapnuty_;
      l.unlock();
      if (zapnuty) return Zle(chybaZ(kodNedostupny(), Sprintf("plugin %s nebeží", Id())));
      return Zle(chybaZ(kodNedostupny(),
                        Sprintf("plugin %s je vypnutý — zapni ho v okne CAD alebo v Nastaveniach › Pluginy", Id())));
    }
    // The box is registered before the line is written, so even the fastest reply finds it. This
    // happens under the same lock as the beh_ check, so if the process ends later, cakajNaKoniec
    // finds the box and closes it.
    cislo = ++dalsieID_;
    cakajuce_[cislo] = box;
    beh = beh_;
  }
  auto zrus = [&] {
    std::lock_guard l(mu_);
    cakajuce_.erase(cislo);
  };
  auto riadok = protokol::RiadokZiadosti({cislo, std::string(op), std::string(args)});
  if (!riadok) {
    // An unsent request gets no reply, so its box has to be removed here.
    zrus();
    return Zle(riadok.error());
  }
  Error e;
  {
    // One writer at a time keeps the lines whole. mu_ stays free, so a plugin slow to read its
    // input does not stop citaj from delivering replies.
    std::lock_guard l(pisMu_);
    e = beh->vstup.Pis(*riadok);
  }
  if (e) {
    zrus();
    return Zle(chybaZ(kodNedostupny(), Sprintf("plugin %s neprijíma: %v", Id(), e)));
  }

  box->Prisla(limit);
  std::unique_lock lb(box->mu);
  box->cv.wait_for(lb, limit, [&] { return box->sprava.has_value() || box->zavreta; });
  if (box->sprava) {
    protokol::Sprava s = std::move(*box->sprava);
    lb.unlock();
    std::lock_guard l(mu_);
    // Any reply ends the run of timeouts, even one with ok=false, because it shows that the plugin
    // still answers.
    timeouty_ = 0;
    return s;
  }
  if (box->zavreta) {
    return Zle(chybaZ(kodNedostupny(), Sprintf("plugin %s skončil počas operácie %s", Id(), op)));
  }
  lb.unlock();
  int64_t n = 0;
  {
    std::lock_guard l(mu_);
    // Once the number is gone, a late reply finds no box and citaj drops it.
    cakajuce_.erase(cislo);
    n = ++timeouty_;
  }
  h_.Log()->Printf("[%s] %s: timeout %s (%d. za sebou)", Id(), op, trvanie(limit), n);
  // One timeout only returns an error; the second in a row also asks for a restart. That runs in
  // the background because it stops the process and pauses, which this caller should not wait for.
  if (n >= 2) {
    h_.Log()->Printf("[%s] druhý timeout za sebou → reštart", Id());
    naPozadi([this] { Restartuj(); });
  }
  return Zle(chybaZ(protokol::kTimeout, Sprintf("plugin %s neodpovedal na %s do %s", Id(), op, trvanie(limit))));
}

Error Plugin::zavolajDo(std::string_view op, std::string_view args, std::chrono::nanoseconds limit,
                        const std::function<Error(const json::Value&)>& dekoduj) {
  auto r = zavolaj(op, args, limit);
  if (!r) return r.error();
  if (r->ok) {
    // Success with an empty result does not call dekoduj, so the caller's variables keep the
    // values they had. Otherwise dekoduj runs on this thread before the return, which is why
    // callers may capture locals by reference.
    if (!dekoduj || r->vysledok.empty()) return {};
    auto v = json::Parse(r->vysledok);
    if (!v) return v.error();
    return dekoduj(*v);
  }
  if (r->chyba) return zaklad::MakeError<protokol::Chyba>(*r->chyba);
  return Errorf("%s: ok=false", op);
}

std::pair<std::string, std::optional<protokol::Chyba>> Plugin::Zavolaj(std::string_view op, std::string_view args) {
  // An operation that is neither declared nor required is refused without contacting the process.
  if (!manifest_.Vie(op) && !protokol::JePotrubnaOp(op)) {
    return {{}, protokol::Chyba(std::string(protokol::kNepodporovanaOp),
                                Sprintf("plugin %s operáciu %q nedeklaruje", Id(), op))};
  }
  auto r = zavolaj(op, args, h_.moznosti().Op);
  if (!r) {
    // Errors that already carry a protocol code, such as a timeout, keep it; others are wrapped as
    // kChybaCad, so the caller gets a code in every failure.
    if (auto* c = zaklad::As<protokol::Chyba>(r.error())) return {{}, *c};
    return {{}, protokol::Chyba(std::string(protokol::kChybaCad), r.error().Text())};
  }
  if (r->ok) return {std::move(r->vysledok), std::nullopt};
  if (r->chyba) return {{}, std::move(*r->chyba)};
  return {{}, protokol::Chyba(std::string(protokol::kChybaCad), "plugin vrátil ok=false bez chyby")};
}

// --- the reader, the standard-error writer and the waiter ---

void Plugin::citaj(std::shared_ptr<Beh> beh) {
  protokol::CitacRiadkov citac(
      [&](std::span<char> buf) { return citajRuru(beh->proc.Vystup(), buf, beh->skoncil); });
  for (;;) {
    auto st = citac.Dalsi();
    // Reading stops for good here. Calls then get no reply, and the second timeout in a row
    // restarts the plugin.
    if (st == protokol::CitacRiadkov::Stav::Pridlhy) {
      h_.Log()->Printf("[%s] riadok nad %d B — pokazený protokol", Id(), protokol::kMaxRiadok);
      return;
    }
    if (st != protokol::CitacRiadkov::Stav::Riadok) return;
    std::string_view riadok = zaklad::OrezMedzery(citac.riadok());
    if (riadok.empty()) continue;
    auto s = protokol::CitajSpravu(riadok);
    if (!s) {
      h_.Log()->Printf("[%s] nečitateľný riadok: %.120s", Id(), riadok);
      // One unreadable line is logged, cut to 120 bytes, and skipped, so stray output does not end
      // the connection.
      continue;
    }
    if (s->id) {
      std::shared_ptr<Schranka> box;
      {
        std::lock_guard l(mu_);
        auto it = cakajuce_.find(*s->id);
        if (it != cakajuce_.end()) {
          // Taken out under mu_ but filled after it is released. A second reply with the same
          // number finds nothing and is ignored.
          box = std::move(it->second);
          cakajuce_.erase(it);
        }
      }
      if (box) box->Vloz(std::move(*s));
    } else if (!s->udalost.empty()) {
      h_.publikuj(Udalost{.Typ = "push", .Plugin = Id(), .Druh = manifest_.druh, .Meno = s->udalost, .Data = s->data});
    }
  }
}

void Plugin::citajChyby(std::shared_ptr<Beh> beh) {
  // Lines are logged as they complete; one that never ends is cut at this size rather than
  // held without bound.
  constexpr size_t kNajviac = 64 * 1024;
  std::string buf;
  char kus[4096];
  for (;;) {
    auto n = citajRuru(beh->proc.Chyby(), kus, beh->skoncil);
    if (!n || *n == 0) return;
    buf.append(kus, *n);
    // One read may hold several lines or part of one: from "ab\ncd" the text "ab" is logged and
    // "cd" waits in buf for the next read.
    size_t zac = 0;
    for (;;) {
      size_t lf = buf.find('\n', zac);
      if (lf == std::string::npos) break;
      std::string_view r(buf.data() + zac, lf - zac);
      while (!r.empty() && (r.back() == '\r' || r.back() == '\n')) r.remove_suffix(1);
      if (!r.empty()) h_.Log()->Printf("[%s] %s", Id(), r);
      zac = lf + 1;
    }
    buf.erase(0, zac);
    if (buf.size() > kNajviac) {
      h_.Log()->Printf("[%s] %s", Id(), std::string_view(buf).substr(0, kNajviac));
      buf.erase(0, kNajviac);
    }
  }
}

void Plugin::cakajNaKoniec(std::shared_ptr<Beh> beh) {
  auto st = beh->proc.Pockaj();
  std::string koniec = !st ? st.error().Text() : st->Uspech() ? "<nil>" : st->Text();
  std::map<int64_t, std::shared_ptr<Schranka>> cakajuce;
  std::string stary;
  bool restart = false;
  {
    std::lock_guard l(mu_);
    if (beh_ != beh) {
      // The signal must be raised on this path too, or the readers and anyone stopping this
      // process would keep waiting for it.
      beh->skoncil.Zdvihni();
      return;
    }
    beh_.reset();
    port_ = 0;
    // Emptied under the same lock that clears beh_: a later call sees no process and adds no box,
    // so none is left without an answer.
    cakajuce.swap(cakajuce_);
    stary = stav_;
    stav_ = kNedostupny;
    subor_.clear();
    // Only an unplanned end of an enabled plugin leads to a restart; a wanted stop, disabling or
    // closing the host rules it out.
    restart = !zastavuj_ && zapnuty_ && !koniec_;
  }
  for (auto& [_, box] : cakajuce) box->Zavri();
  // Raised after the state is cleared, so once zastavProces returns, Bezi() is false and Spusti
  // can start a new process.
  beh->skoncil.Zdvihni();
  h_.Log()->Printf("[%s] skončil: %s", Id(), koniec);
  if (stary != kNedostupny) publikujStav(std::string(kNedostupny), "");
  // Runs on this background thread, so the restart pause holds up nobody else.
  if (restart) Restartuj();
}

void Plugin::publikujStav(const std::string& stav, const std::string& subor) {
  h_.publikuj(Udalost{.Typ = "stav", .Plugin = Id(), .Druh = manifest_.druh, .Stav = stav, .Subor = subor});
}

// --- ping, pushes ---

void Plugin::Ping() {
  protokol::Ping p;
  Error e = zavolajDo("ping", "", h_.moznosti().Ping, [&](const json::Value& v) -> Error {
    auto r = protokol::DekodujPing(v);
    if (!r) return r.error();
    p = std::move(*r);
    return {};
  });
  std::string stary, staryS, novy, novyS;
  {
    std::lock_guard l(mu_);
    stary = stav_;
    staryS = subor_;
    // A failed ping leaves the state alone while the process lives, since one slow answer does not
    // prove it unusable. The state changes only when the process is gone.
    if (e) {
      if (!beh_) {
        stav_ = kNedostupny;
        subor_.clear();
      }
    } else if (manifest_.druh == "sluzba") {
      stav_ = kBezi;
      subor_.clear();
    } else if (p.cad) {
      stav_ = kPripojeny;
      subor_ = p.subor;
    } else {
      stav_ = kBeziBezCadu;
      subor_.clear();
    }
    novy = stav_;
    novyS = subor_;
  }
  // The host hears only about changes, and it is called after mu_ has been released.
  if (novy != stary || novyS != staryS) {
    h_.Log()->Printf("[%s] stav %s → %s %s", Id(), stary, novy, novyS);
    publikujStav(novy, novyS);
  }
}

namespace {

// Tells a plugin that does not support an operation from a real failure; posliNastav and
// posliZdroj keep quiet about the former.
bool nepodporovana(const Error& e) {
  auto* c = zaklad::As<protokol::Chyba>(e);
  return c != nullptr && c->kod == protokol::kNepodporovanaOp;
}

}  // namespace

void Plugin::posliNastav(const Hodnoty& k) {
  auto args = json::Encode(k);
  // Values that cannot be encoded are not sent, and the encoding error is logged in place of a
  // call error.
  Error e = args ? zavolajDo("nastav", *args, h_.moznosti().Op) : args.error();
  if (e && !nepodporovana(e)) h_.Log()->Printf("[%s] nastav: %v", Id(), e);
}

void Plugin::posliZdroj(const std::string& cesta) {
  std::string args;
  json::Writer w(args);
  w.BeginObject();
  w.Key("cesta");
  w.String(cesta);
  w.EndObject();
  Error e = w.Finish();
  if (!e) e = zavolajDo("zdroj", args, h_.moznosti().Op);
  if (e && !nepodporovana(e)) h_.Log()->Printf("[%s] zdroj: %v", Id(), e);
}

// --- restart, stop ---

void Plugin::Restartuj() {
  int64_t n = 0;
  {
    std::lock_guard l(mu_);
    if (zastavuj_ || !zapnuty_ || koniec_) return;
    n = ++restarty_;
  }
  // The false matters: setting zastavuj_ here would make this restart cancel itself at the check
  // below.
  zastavProces(false);
  // The pause grows with the number of restarts and stops at 30 s. If PauzaRestartu were 1 s, the
  // third restart would wait 3 s and the fortieth 30 s.
  const auto pauza = std::min<std::chrono::nanoseconds>(h_.moznosti().PauzaRestartu * n, 30s);
  {
    std::unique_lock l(mu_);
    // Disabling or stopping the plugin during the pause cancels the restart at once.
    zmena_.wait_for(l, pauza, [&] { return zastavuj_ || !zapnuty_ || koniec_; });
    // The wait ends either by time or by a change, so the flags decide which it was.
    if (zastavuj_ || !zapnuty_ || koniec_) return;
  }
  if (Error e = Spusti()) h_.Log()->Printf("[%s] reštart zlyhal: %v", Id(), e);
}

void Plugin::Zastav() { zastavProces(true); }

void Plugin::zastavProces(bool zastavuj) {
  std::shared_ptr<Beh> beh;
  {
    std::lock_guard l(mu_);
    if (zastavuj) {
      zastavuj_ = true;
      // Wakes a restart that is in its pause, which matters most when there is no process left to
      // stop.
      zmena_.notify_all();
    }
    beh = beh_;
  }
  if (!beh) return;
  {
    std::lock_guard l(pisMu_);
    // Closing the input is the request to end; a plugin that ignores it is killed after the grace
    // period. pisMu_ lets a line being written finish first.
    beh->vstup.Zavri();
  }
  const auto grace = h_.moznosti().Grace;
  if (beh->skoncil.Cakaj(grace)) return;
  h_.Log()->Printf("[%s] neskončil do %s → kill", Id(), trvanie(grace));
  (void)beh->proc.Zabi();
  // Even after a kill, this waits until cakajNaKoniec has cleared the state, so the caller may
  // start the plugin again straight away.
  beh->skoncil.Cakaj();
}

// --- snapshot ---

Stav Plugin::Snimka() const {
  Stav s;
  // Fetched before mu_ is taken, in the same order as in Spusti, so this host call does not run
  // under the plugin's lock.
  s.konfiguracia = h_.Konfiguracia(Id());
  std::lock_guard l(mu_);
  s.id = manifest_.id;
  s.druh = manifest_.druh;
  // A plugin without a name is shown under its id.
  s.nazov = manifest_.nazov.empty() ? manifest_.id : manifest_.nazov;
  s.zapnuty = zapnuty_;
  s.stav = stav_;
  s.subor = subor_;
  s.port = port_;
  s.od = od_;
  s.restarty = restarty_;
  // A manifest error comes first, since it rules out any start. The last start error is shown only
  // while no process runs.
  s.chyba = !chyba_.empty() ? chyba_ : beh_ ? std::string() : chybaStartu_;
  s.manifest = manifest_;
  return s;
}

}  // namespace pluginy
