/*
 * Finds the plugin executables in a folder and carries the user's choices between pluginy.json,
 * the plugin list and the running processes. Opening probes the candidates on several threads,
 * judges the results on one thread in file-name order, and starts the supervision thread last,
 * once the list is complete. From then on the list is walked without mu_, which covers only the
 * settings beside it. The methods that change a setting write it under mu_, release the lock and
 * only then act on the plugins, handing starts and messages to naPozadi. Closing raises a flag
 * under mu_ that ends the supervision, then stops the plugins in parallel.
 */
#include "internal/pluginy/host.hpp"

#include <algorithm>
#include <atomic>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace pluginy {

namespace fs = std::filesystem;
namespace json = zaklad::json;
using zaklad::Error;
using zaklad::Errorf;

zaklad::PrikazProcesu bezOkna(const std::string& program, const std::vector<std::string>& args) {
  zaklad::PrikazProcesu p;
  p.argv.push_back(program);
  p.argv.insert(p.argv.end(), args.begin(), args.end());
  p.zomri_s_rodicom = true;
  p.vlastna_skupina = true;
  return p;
}

Moznosti Predvolene() { return Moznosti{}; }

Host::Host(Moznosti m) : m_(std::move(m)) {}

Host::~Host() {
  Zavri();
  // Zavri has normally joined the thread already. The exception is a Zavri that ran on the
  // supervision thread itself, which cannot join itself; destroying a std::thread that is still
  // joinable would end the program.
  if (dohlad_.joinable()) dohlad_.join();
  // A plugin's last threads (a waiter publishing the end of its process) may still use the
  // host's subscribers and logger: the plugins, which wait for them, go first.
  pluginy_.clear();
}

zaklad::Vysledok<zaklad::Proces> Host::spusti(const zaklad::PrikazProcesu& p) { return spustac_.Spusti(p); }

namespace {

// A plugin executable: a regular file we may run whose name ends in ".exe" (any case) or
// has no extension.
bool jeSpustitelny(const fs::directory_entry& e) {
  std::error_code ec;
  auto st = e.status(ec);
  if (ec || !fs::is_regular_file(st)) return false;
  const std::string meno = zaklad::TextCesty(e.path().filename());
  const bool exe = zaklad::KonciBezOhladuNaVelkost(meno, ".exe");
  // One dot anywhere rules out a name that does not end in ".exe": "TOOL.EXE" and "bezpripony"
  // pass, "skript.sh" does not.
  if (!exe && meno.find('.') != std::string::npos) return false;
  return (st.permissions() & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec)) !=
         fs::perms::none;
}

// Cuts at the last dot, so "pomaly.exe" gives "pomaly"; a name without a dot comes back whole.
// Otvor uses it as the id of a file whose probe yielded none.
std::string bezPripony(const std::string& meno) {
  size_t bodka = meno.rfind('.');
  return bodka == std::string::npos ? meno : meno.substr(0, bodka);
}

enum class Koniec { Koniec, Cas, Vela, Chyba };

// Reads the pipe until its end, the deadline, or more than najviac bytes.
Koniec citajDo(zaklad::Rura& r, std::chrono::steady_clock::time_point dokedy, size_t najviac, std::string& out,
               bool zahod_nad = false) {
  char buf[16 * 1024];
  for (;;) {
    // Rounded up, so that a remaining 0.3 ms becomes a wait of 1 ms; rounding down would give zero
    // and report the time-out early.
    auto zostava = std::chrono::ceil<std::chrono::milliseconds>(dokedy - std::chrono::steady_clock::now());
    if (zostava.count() <= 0) return Koniec::Cas;
    auto n = r.Citaj(buf, zostava);
    if (!n) return zaklad::Is(n.error(), zaklad::ErrCasRury) ? Koniec::Cas : Koniec::Chyba;
    if (*n == 0) return Koniec::Koniec;
    // Without zahod_nad the chunk that crosses the limit is not stored and reading stops. With it,
    // out is filled exactly to the limit and reading goes on, because a child whose pipe is no
    // longer drained would block. With a limit of 65536, 60000 bytes held and 16384 read, 5536 are
    // kept and the rest is dropped.
    if (out.size() + *n > najviac) {
      if (!zahod_nad) return Koniec::Vela;
      out.append(buf, najviac - out.size());
      continue;
    }
    out.append(buf, *n);
  }
}

// An error does not mean an empty manifest: one that decodes but fails OverManifest is returned
// together with the error, so the plugin can still be listed under its own id.
struct Sonda {
  protokol::Manifest manifest;
  Error chyba;
};

// The description probe: the executable with "--info", its output read whole within the
// time limit, decoded and checked.
Sonda sonduj(Host& h, const std::string& exe) {
  // A manifest is a few kilobytes; this bound only keeps a hostile probe from filling memory.
  constexpr size_t kMaxManifest = 1024 * 1024;
  constexpr size_t kMaxChyby = 64 * 1024;
  const auto limit = h.moznosti().Info;
  // One deadline serves both readers and the wait for the exit, so these steps share the limit
  // instead of each getting its own.
  const auto dokedy = std::chrono::steady_clock::now() + limit;
  zaklad::PrikazProcesu p = h.moznosti().prikaz(exe, {"--info"});
  p.vstup = zaklad::Prud::Nulovy;
  p.vystup = zaklad::Prud::Rura;
  p.chyby = zaklad::Prud::Rura;
  auto proc = h.spusti(p);
  if (!proc) return {{}, Errorf("--info: %w", proc.error())};

  std::string chyby;
  // Standard error needs its own thread: a child that fills this pipe while the host reads only
  // standard output would stall, and both sides would wait until the deadline.
  std::thread citacChyb([&] { citajDo(proc->Chyby(), dokedy, kMaxChyby, chyby, true); });
  std::optional<zaklad::Vysledok<zaklad::StavProcesu>> stav;
  Signal skoncil;
  // Waiting on a separate thread lets the caller give up at the deadline. The thread writes stav,
  // which is read only after the join below, so it needs no lock.
  std::thread cakatel([&] {
    stav = proc->Pockaj();
    skoncil.Zdvihni();
  });
  std::string vystup;
  Koniec k = citajDo(proc->Vystup(), dokedy, kMaxManifest, vystup);
  // In time means that the output has ended and the process has exited, both before the deadline.
  // The remaining time is clamped at zero because it may already be negative. Output over the
  // limit fails the first test, so the child is killed without further waiting.
  bool vcas = k == Koniec::Koniec &&
              skoncil.Cakaj(std::max<std::chrono::nanoseconds>(dokedy - std::chrono::steady_clock::now(), {}));
  // The kill has to come before the join, which otherwise lasts until the child ends by itself.
  if (!vcas) (void)proc->Zabi();
  cakatel.join();
  citacChyb.join();
  // Tested before vcas, which is false here too and would report a time-out instead.
  if (k == Koniec::Vela) return {{}, Errorf("--info: výstup nad %d B", kMaxManifest)};
  if (!vcas) return {{}, Errorf("--info neodpovedal do %s", zaklad::FormatDuration(limit))};
  if (!*stav) return {{}, Errorf("--info skončil: %v (%s)", stav->error(), zaklad::OrezMedzery(chyby))};
  if (!(*stav)->Uspech()) {
    return {{}, Errorf("--info skončil: %s (%s)", (*stav)->Text(), zaklad::OrezMedzery(chyby))};
  }
  auto m = protokol::CitajManifest(zaklad::OrezMedzery(vystup));
  if (!m) return {{}, Errorf("--info nie je JSON manifest: %v", m.error())};
  Error e = OverManifest(*m);
  return {std::move(*m), e};
}

}  // namespace

std::unique_ptr<Host> Host::Otvor(const fs::path& priecinok, Moznosti m) {
  if (!m.prikaz) m = Predvolene();
  if (!m.Log) m.Log = zaklad::LogZahadzujuci();
  std::error_code ec;
  fs::directory_iterator it(priecinok, ec);
  if (ec) return nullptr;
  std::vector<fs::directory_entry> polozky;
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) polozky.push_back(*it);
  // An error in the middle of the listing also ends the loop; the folder is then refused rather
  // than opened with only some of its plugins.
  if (ec) return nullptr;
  std::sort(polozky.begin(), polozky.end(),
            [](const auto& a, const auto& b) {
              return zaklad::TextCesty(a.path().filename()) < zaklad::TextCesty(b.path().filename());
            });

  std::unique_ptr<Host> h(new Host(std::move(m)));
  h->konfig_ = nacitajKonfig(h->m_.KonfigCesta);

  // These pointers refer into polozky, which must not be changed or sorted again while they are in
  // use.
  std::vector<const fs::directory_entry*> exe;
  for (const auto& p : polozky) {
    if (jeSpustitelny(p)) exe.push_back(&p);
  }
  // The probes run side by side (each waits mostly on its child); their results are taken
  // in file-name order below, so the first file keeps a contested id.
  std::vector<Sonda> sondy(exe.size());
  {
    std::atomic<size_t> dalsi{0};
    std::vector<std::thread> vlakna;
    const size_t n = std::min<size_t>(exe.size(), 8);
    for (size_t i = 0; i < n; ++i) {
      vlakna.emplace_back([&] {
        // fetch_add gives each index to exactly one thread, and each result goes to its own
        // element of a vector sized beforehand, so no lock is needed. With 20 candidates that all
        // hang and a limit of 5 s, eight threads need three rounds, about 15 s.
        for (size_t j; (j = dalsi.fetch_add(1)) < exe.size();) sondy[j] = sonduj(*h, zaklad::TextCesty(exe[j]->path()));
      });
    }
    for (auto& v : vlakna) v.join();
  }

  std::map<std::string, bool, std::less<>> zabrane;
  for (size_t i = 0; i < exe.size(); ++i) {
    const std::string meno = zaklad::TextCesty(exe[i]->path().filename());
    Sonda& s = sondy[i];
    // Only accepted plugins claim an id, so a file that failed its probe does not block a later
    // valid one with the same id.
    if (!s.chyba && zabrane.count(s.manifest.id)) {
      s.chyba = Errorf("duplicitné id %q (už ho má iný plugin)", s.manifest.id);
    }
    if (s.chyba) {
      if (s.manifest.id.empty()) s.manifest.id = bezPripony(meno);
      h->m_.Log->Printf("[%s] nespustí sa: %v", meno, s.chyba);
    } else {
      zabrane[s.manifest.id] = true;
    }
    // The error text becomes the plugin's Chyba; an empty one marks it as usable, which is what
    // Druhu, Info and Zapni test.
    auto p = std::make_unique<Plugin>(s.manifest, zaklad::TextCesty(fs::absolute(exe[i]->path()).lexically_normal()), *h,
                                      s.chyba ? s.chyba.Text() : std::string());
    if (!s.chyba) {
      auto z = h->konfig_.zapnute.find(s.manifest.id);
      // A missing entry counts as disabled. A failed plugin does not get this far, but its entry
      // stays in konfig_ and survives later saves.
      const bool zapnuty = z != h->konfig_.zapnute.end() && z->second;
      p->nastavZapnuty(zapnuty);
      h->m_.Log->Printf("[%s] plugin %s (%s: %s) zapnutý=%v", meno, s.manifest.id, s.manifest.druh,
                        s.manifest.nazov, zapnuty);
    }
    h->pluginy_.push_back(std::move(p));
  }
  if (h->pluginy_.empty()) h->m_.Log->Printf("plugins/ bez pluginu (%d položiek)", polozky.size());
  // The sort must be stable: equal ids stay in file-name order, so Najdi reaches the accepted
  // plugin before its rejected duplicates.
  std::stable_sort(h->pluginy_.begin(), h->pluginy_.end(),
                   [](const auto& a, const auto& b) { return a->Id() < b->Id(); });
  h->dohlad_ = std::thread([p = h.get()] { p->dohlad(); });
  return h;
}

Plugin* Host::Najdi(std::string_view id) const {
  for (const auto& p : pluginy_) {
    if (p->Id() == id) return p.get();
  }
  return nullptr;
}

std::vector<Plugin*> Host::Druhu(std::string_view druh) const {
  std::vector<Plugin*> out;
  for (const auto& p : pluginy_) {
    if (p->Chyba().empty() && p->Manifest().druh == druh) out.push_back(p.get());
  }
  return out;
}

std::vector<Stav> Host::Pluginy() const {
  std::vector<Stav> out;
  out.reserve(pluginy_.size());
  for (const auto& p : pluginy_) out.push_back(p->Snimka());
  return out;
}

std::vector<InfoPlugin> Host::Info() const {
  std::vector<InfoPlugin> out;
  for (const auto& p : pluginy_) {
    // Failed plugins are left out here, while Pluginy reports them along with their state.
    if (!p->Chyba().empty()) continue;
    Stav s = p->Snimka();
    out.push_back({s.id, s.druh, s.nazov, s.stav, s.zapnuty});
  }
  return out;
}

std::string Host::zapamataj() {
  Error e = ulozKonfig(m_.KonfigCesta, konfig_);
  return e ? e.Text() : std::string();
}

Error Host::Zapni(std::string_view id) {
  Plugin* p = Najdi(id);
  if (p == nullptr) return Errorf("neznámy plugin %q", id);
  if (!p->Chyba().empty()) return Errorf("plugin %s sa nedá zapnúť: %s", id, p->Chyba());
  std::string chyba;
  bool spust = false;
  {
    std::lock_guard l(mu_);
    konfig_.zapnute[std::string(id)] = true;
    chyba = zapamataj();
    // A service starts as soon as it is enabled; a plugin of another kind starts now only if
    // SpustiZapnute has already activated that kind.
    spust = p->Manifest().druh == "sluzba" || aktivne_.count(p->Manifest().druh) > 0;
  }
  // A failed save does not fail the call: the choice is already in memory and holds for this run.
  if (!chyba.empty()) m_.Log->Printf("pluginy.json sa nedá uložiť: %s (zapnutie platí len do konca behu)", chyba);
  p->nastavZapnuty(true);
  m_.Log->Printf("[%s] zapnutý", id);
  // The start runs in the background, so success here means enabled, not running.
  if (spust) p->naPozadi([p] { p->spustiAlog(); });
  return {};
}

Error Host::Vypni(std::string_view id) {
  Plugin* p = Najdi(id);
  if (p == nullptr) return Errorf("neznámy plugin %q", id);
  std::string chyba;
  {
    std::lock_guard l(mu_);
    // Disabling erases the entry instead of storing false. A plugin with a description error is
    // accepted too, unlike in Zapni, so its leftover entry can be removed.
    konfig_.zapnute.erase(std::string(id));
    chyba = zapamataj();
  }
  if (!chyba.empty()) m_.Log->Printf("pluginy.json sa nedá uložiť: %s", chyba);
  // The flag drops before the stop, so a concurrent SpustiZapnute that looks during the stop
  // already sees the plugin as disabled.
  p->nastavZapnuty(false);
  p->Zastav();
  m_.Log->Printf("[%s] vypnutý", id);
  return {};
}

namespace {

// A submitted value as %v prints it: Go's default text of a decoded JSON value.
std::string textHodnoty(const json::Value& v) {
  switch (v.typ()) {
    case json::Value::Typ::Bool: return v.boolean() ? "true" : "false";
    case json::Value::Typ::Number: return zaklad::FormatG(v.number());
    case json::Value::Typ::String: return std::string(v.text());
    case json::Value::Typ::Null: return "<nil>";
    default: return std::string(v.Raw());
  }
}

}  // namespace

Error Host::NastavKonfiguraciu(std::string_view id, const Hodnoty& hodnoty) {
  Plugin* p = Najdi(id);
  if (p == nullptr) return Errorf("neznámy plugin %q", id);
  if (!p->Chyba().empty()) return Errorf("plugin %s: %s", id, p->Chyba());
  // Checked before anything is stored, so one bad key refuses the whole submission.
  if (Error e = overKonfiguraciu(hodnoty, p->Manifest())) return e;
  std::string chyba;
  {
    std::lock_guard l(mu_);
    auto& ulozene = konfig_.konfiguracia[std::string(id)];
    // Merged in a copy and moved in once complete. Keys that were not submitted keep their stored
    // values.
    auto nove = ulozene;
    for (const auto& [k, v] : hodnoty) nove[k] = v;
    ulozene = std::move(nove);
    chyba = zapamataj();
  }
  if (!chyba.empty()) m_.Log->Printf("pluginy.json sa nedá uložiť: %s", chyba);
  std::map<std::string, std::string> texty;
  for (const auto& [k, v] : hodnoty) texty[k] = textHodnoty(v);
  m_.Log->Printf("[%s] konfigurácia %v", id, texty);
  if (p->Bezi()) {
    // The plugin receives the whole effective configuration, not just the submitted keys.
    // Konfiguracia locks mu_ itself, so this call must stay outside the block above; std::mutex is
    // not recursive.
    Hodnoty k = Konfiguracia(id);
    p->naPozadi([p, k = std::move(k)] { p->posliNastav(k); });
  }
  return {};
}

Hodnoty Host::Konfiguracia(std::string_view id) const {
  Plugin* p = Najdi(id);
  Hodnoty out;
  if (p == nullptr) return out;
  std::lock_guard l(mu_);
  auto ulozene = konfig_.konfiguracia.find(std::string(id));
  // The declared fields drive the result, so a stored value whose key the manifest does not
  // declare is left out.
  for (const protokol::Pole& f : p->Manifest().konfiguracia) {
    if (!f.default_.empty()) {
      // The default is JSON text. If it does not parse or is null, the key is absent unless a
      // value is stored; with a default of 3 and a stored 5 the result is 5.
      if (auto v = json::Parse(f.default_); v && !v->IsNull()) out[f.kluc] = *v;
    }
    if (ulozene != konfig_.konfiguracia.end()) {
      if (auto it = ulozene->second.find(f.kluc); it != ulozene->second.end()) out[f.kluc] = it->second;
    }
  }
  return out;
}

void Host::SpustiZapnute(std::string_view druh) {
  {
    std::lock_guard l(mu_);
    // The activation is remembered, so a plugin of this kind enabled later is started by Zapni.
    aktivne_[std::string(druh)] = true;
  }
  for (Plugin* p : Druhu(druh)) {
    if (p->Zapnuty() && !p->Bezi()) p->naPozadi([p] { p->spustiAlog(); });
  }
}

void Host::Odoberaj(std::function<void(const Udalost&)> fn) {
  std::lock_guard l(mu_);
  odberatelia_.push_back(std::move(fn));
}

void Host::publikuj(const Udalost& u) const {
  std::vector<std::function<void(const Udalost&)>> kopia;
  {
    std::lock_guard l(mu_);
    // Calling a copy outside the lock lets a subscriber call back into the host, whose methods
    // take mu_. One added during a publication first hears the next event.
    kopia = odberatelia_;
  }
  for (const auto& fn : kopia) fn(u);
}

void Host::NastavVerejnuURL(std::string url) {
  std::lock_guard l(mu_);
  verejnaURL_ = std::move(url);
}

std::string Host::VerejnaURL() const {
  std::lock_guard l(mu_);
  return verejnaURL_;
}

void Host::NastavZdroj(std::string cesta) {
  {
    std::lock_guard l(mu_);
    zdroj_ = cesta;
  }
  for (Plugin* p : Druhu("sluzba")) {
    // The path is captured by value because the background task may outlive this call.
    if (p->Bezi()) p->naPozadi([p, cesta] { p->posliZdroj(cesta); });
  }
}

std::string Host::Zdroj() const {
  std::lock_guard l(mu_);
  return zdroj_;
}

void Host::dohlad() {
  auto dalsi = std::chrono::steady_clock::now() + m_.PingInterval;
  std::unique_lock l(mu_);
  for (;;) {
    // True only once the host is closing; reaching the deadline gives false and leads to a round
    // of pings.
    if (stopCv_.wait_until(l, dalsi, [&] { return zavrety_; })) return;
    // Released during the pings, so that a slow plugin does not hold up Zavri or the other methods
    // that need mu_.
    l.unlock();
    for (const auto& p : pluginy_) {
      if (p->Bezi()) p->Ping();
    }
    // Ticks missed during a slow pass are dropped; the next one keeps the period's grid.
    const auto teraz = std::chrono::steady_clock::now();
    // PingInterval must be above zero, or the loop below would not end. With an interval of 2 s, a
    // round due at 10 s and finished at 15 s is followed by one at 16 s.
    dalsi += m_.PingInterval;
    while (dalsi <= teraz) dalsi += m_.PingInterval;
    l.lock();
  }
}

void Host::Zavri() {
  {
    std::lock_guard l(mu_);
    if (zavrety_) return;
    // Set under mu_, so the supervision cannot test the flag, miss the notification and sleep on
    // until its next tick.
    zavrety_ = true;
  }
  stopCv_.notify_all();
  std::vector<std::thread> vlakna;
  for (const auto& p : pluginy_) {
    p->ukonci();
    // One thread per plugin makes the waits overlap, so closing takes about as long as the slowest
    // stop rather than the sum of them.
    vlakna.emplace_back([p = p.get()] { p->Zastav(); });
  }
  for (auto& v : vlakna) v.join();
  if (dohlad_.joinable() && dohlad_.get_id() != std::this_thread::get_id()) dohlad_.join();
}

}  // namespace pluginy
