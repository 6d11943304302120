// The server's engine: one event loop per core, each with the connections it was given.
// The first loop (run by Serve's thread) accepts and hands connections round to all of
// them. A loop reads a connection's request header, and when the route says its handler
// never blocks, runs the handler right there and sends the reply without waiting: what the
// socket does not take goes out as it finds room. A request for a route that may block (or
// one with a body, whose reading may wait for the client) goes to a thread of the pool;
// the connection comes back to its loop after the reply. Deadlines are checked by each
// loop on a timer of its own while it has connections, so an idle server runs nothing but
// its loops.
//
// Lock order: Impl::mu before Spojenie::mu; a Slucka's own lock is taken last.
#include "internal/http/server.hpp"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "internal/http/bazen.hpp"
#include "internal/http/reverse_proxy.hpp"
#include "internal/http/slucka.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/spojenie.hpp"
#include "internal/http/token.hpp"
#include "internal/zaklad/format.hpp"

namespace http {

using zaklad::Error;
using zaklad::FormatDuration;
using zaklad::Kontext;
using zaklad::Sprintf;

const Error ErrServerClosed = Error::New("http: Server closed");

namespace {

int64_t Teraz() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kDobeh = 500'000'000;  // how long a closing connection may still send to us

enum Faza : int { kNecinne, kHlavicka, kObsluha, kPise, kDobieha };

thread_local const void* tl_server = nullptr;  // the server whose loop or pool runs this thread
thread_local bool tl_slucka = false;

}  // namespace

bool NaSlucke() { return tl_slucka; }

struct Spojenie;

// One event loop of the server and the connections it serves (touched only on its thread).
struct SluckaServera final : detail::Slucka::Ucastnik {
  SluckaServera(Server::Impl& s, std::unique_ptr<detail::Slucka> l) : srv(s), slucka(std::move(l)) {}
  void Pripravene(bool, bool) override { Prijimaj(); }
  void Prijimaj();
  void Prijmi(detail::soket::Prijate p);
  std::chrono::milliseconds Tik();
  void ZatvorVsetko();
  void ZatvorNecinne();
  void ZatvorPocuvanie();
  void Bez();

  Server::Impl& srv;
  std::unique_ptr<detail::Slucka> slucka;
  Spojenie* prve = nullptr;
  size_t pocet = 0;
  // The listening socket (the first loop only) and the pause after running out of descriptors.
  int pocuvanie = -1;
  bool pocuva = false;
  int64_t pauza_do = 0;
  std::chrono::milliseconds pauza{0};
  unsigned dalsia = 0;
};

struct Server::Impl {
  Impl(Handler& h, Moznosti m);

  void ZlyhaloPrijimanie(Error e);
  void UvolniServe();
  void KazdejSlucke(void (SluckaServera::*f)());

  Handler& handler;
  Moznosti moznosti;
  const int64_t timeout_ns;
  const std::chrono::milliseconds krok;  // how often a loop checks its deadlines
  int sndbuf = 0;
  std::atomic<bool> keep_alive{true};
  std::atomic<bool> zatvara{false};

  std::mutex mu;
  std::condition_variable cv;
  bool serve_volany = false;
  bool koniec_prijimania = false;  // Serve returns ErrServerClosed
  Error chyba_prijimania;
  bool hotovo = false;
  bool slucky_koncia = false;  // the loops are stopping for good
  bool prva_bezi = false;      // Serve's thread runs the first loop
  size_t pocet_spojeni = 0;
  std::mutex zatvaranie_mu;
  std::vector<std::unique_ptr<SluckaServera>> slucky;
  std::vector<std::thread> vlakna;  // the loops but the first (and its relief once Serve returned)

  detail::Bazen bazen;
};

struct Spojenie final : detail::Jadro, detail::Slucka::Ucastnik {
  Spojenie(SluckaServera& l, detail::soket::Prijate p);
  ~Spojenie() override;

  void Zacni();
  void Pripravene(bool citanie, bool zapis) override;
  void Citaj();
  bool Spracuj();
  enum class Potom { Dalej, Zavriet };
  void NovyKontext();
  Potom Obsluz();
  bool PoOdpovedi(Potom p);
  void NaVlakno();
  void NaVlakne();
  void PoVlakne(Potom p);
  void Odmietni(const detail::Odmietnutie& o);
  void Dobehni();
  void Zahadzuj();
  void SkontrolujOdchod();
  void Zrus();
  void Vypni() {
    if (!vypnute.exchange(true)) detail::soket::Vypni(fd);
  }
  Kontext AktualnyKontext() {
    std::lock_guard lock(mu);
    return aktualny;
  }

  SluckaServera& slucka;
  Server::Impl& srv;
  std::string adresa;
  bool prva = true;
  bool eof = false;
  bool mozno_citat = true;  // the socket may have more than the last read took
  bool zruseny = false;
  bool odisiel = false;  // the client went while a handler ran
  Potom po_vystupe = Potom::Dalej;
  size_t zahodene = 0;

  // The loop's list of its connections.
  Spojenie* pred = nullptr;
  Spojenie* dalsie = nullptr;

  int64_t termin = 0;  // when a pending header (or the lingering close) is up
  std::atomic<int> faza{kNecinne};
  // A pool thread has the connection; the loop only watches whether the client goes.
  std::atomic<bool> na_vlakne{false};
  std::atomic<int64_t> obsluha_od{0};
  std::atomic<bool> vypnute{false};

  std::mutex mu;
  Kontext aktualny;  // of the current request
};

namespace {

std::string TextOdmietnutia(const detail::Odmietnutie& o) {
  constexpr std::string_view kHlavicky = "\r\nContent-Type: text/plain; charset=utf-8\r\nConnection: close\r\n\r\n";
  std::string stav = std::to_string(o.status) + " " + std::string(StatusText(o.status));
  if (!o.detail.empty()) stav += ": " + o.detail;
  std::string s = "HTTP/1.1 " + stav;
  s += kHlavicky;
  s += o.telo.empty() ? stav : o.telo;
  return s;
}

}  // namespace

Spojenie::Spojenie(SluckaServera& l, detail::soket::Prijate p) : slucka(l), srv(l.srv), adresa(std::move(p.adresa)) {
  fd = p.fd;
  log = &srv.moznosti.log;
  max_hlavicka = srv.moznosti.max_header_bytes + 4096;  // Go's slack over the limit
  cakanie_tela = std::max(srv.moznosti.read_body_idle_timeout, std::chrono::nanoseconds(1));
  cakanie_zapisu = std::max(srv.moznosti.write_idle_timeout, std::chrono::nanoseconds(1));
  keep_alive = &srv.keep_alive;
  req.remote_addr = adresa;
  req.header.Reset();
  parser.Zacni(max_hlavicka, req);
  termin = Teraz() + srv.timeout_ns;
  dalsie = l.prve;
  if (dalsie) dalsie->pred = this;
  l.prve = this;
  ++l.pocet;
  std::lock_guard lock(srv.mu);
  ++srv.pocet_spojeni;
}

Spojenie::~Spojenie() {
  std::lock_guard lock(srv.mu);
  if (--srv.pocet_spojeni == 0) srv.cv.notify_all();
}

void Spojenie::Zacni() {
  if (Error e = slucka.slucka->Sleduj(fd, this)) {
    Loguj(Sprintf("http: connection from %s: %v", adresa, e));
    Zrus();
    return;
  }
  slucka.slucka->PripomenTik();
  Citaj();
}

// Called by the loop; while a pool thread has the connection the loop only looks whether
// the client went.
void Spojenie::Pripravene(bool citanie, bool zapis) {
  if (zruseny) return;
  if (na_vlakne.load(std::memory_order_acquire)) {
    if (citanie) SkontrolujOdchod();
    return;
  }
  if (citanie) mozno_citat = true;
  if (faza == kDobieha) {
    if (citanie) Zahadzuj();
    return;
  }
  if (faza == kPise) {
    if (!zapis) return;
    auto r = vystup.Posli(fd);
    if (!r) return Zrus();
    if (!*r) {
      // Room came because the client read: it has the full time again.
      termin = Teraz() + cakanie_zapisu.count();
      return;
    }
    mozno_citat = true;
    if (PoOdpovedi(po_vystupe)) Citaj();
    return;
  }
  if (citanie) Citaj();
}

void Spojenie::Citaj() {
  while (true) {
    if (!Spracuj()) return;
    if (eof) return Zrus();
    if (!mozno_citat) return;
    auto miesto = vstup.Miesto(2048);
    bool nic = false;
    auto n = detail::soket::CitajBezCakania(fd, miesto.data(), miesto.size(), &nic);
    if (!n) return Zrus();
    if (nic) {
      mozno_citat = false;
      return;
    }
    if (*n == 0) {
      eof = true;
      continue;
    }
    // A read that did not fill the room took everything: the next bytes bring a new event.
    mozno_citat = *n == miesto.size();
    vstup.Pridaj(*n);
  }
}

// Parses and serves what has arrived; true when the connection waits for more bytes on
// this loop, false when it left the loop's reading (closed, on a pool thread, or sending).
bool Spojenie::Spracuj() {
  try {
    while (true) {
      if (srv.zatvara) {
        Zrus();
        return false;
      }
      const bool necinne = vstup.size() == 0 && !parser.HlavickaZacata();
      // While shutting down, a connection with no request on the way is closed.
      if (necinne && !prva && !srv.keep_alive) {
        Zrus();
        return false;
      }
      if (vstup.size() == 0) {
        faza = necinne ? kNecinne : kHlavicka;
        return true;
      }
      auto v = parser.CitajHlavicku(vstup.data(), vstup.size());
      if (v.stav == detail::Parser::Hlavicka::Malo) {
        vstup.Spotrebuj(v.spotrebovane);
        faza = kHlavicka;
        return true;
      }
      if (v.stav == detail::Parser::Hlavicka::Zla) {
        Odmietni(v.odmietnutie);
        return false;
      }
      vstup.Spotrebuj(v.spotrebovane);
      termin = 0;
      prva = false;
      faza = kObsluha;
      if (auto o = detail::DoplnPoziadavku(req, parser)) {
        Odmietni(*o);
        return false;
      }
      // A body may keep the handler waiting for the client however the route is declared.
      if (parser.MaTelo() || req.header.Has("Expect") || srv.handler.Blokovanie(req) == Blokuje::Ano) {
        NaVlakno();
        return false;
      }
      na_slucke = true;
      NovyKontext();
      Potom p = Obsluz();
      na_slucke = false;
      if (!vystup.Prazdny()) {
        po_vystupe = p;
        faza = kPise;
        // A client that reads none of it is closed at this time (Tik), its queue dropped.
        termin = Teraz() + cakanie_zapisu.count();
        return false;
      }
      if (!PoOdpovedi(p)) return false;
    }
  } catch (const std::exception& e) {
    na_slucke = false;
    Loguj(Sprintf("http: connection from %s: %s", adresa, e.what()));
    Zrus();
    return false;
  }
}

// After a reply has gone out: readies the next request, or closes. True when reading goes on.
bool Spojenie::PoOdpovedi(Potom p) {
  if (p == Potom::Zavriet || srv.zatvara) {
    if (vypnute || srv.zatvara) {
      Zrus();
    } else {
      Dobehni();
    }
    return false;
  }
  vstup.Zmensi(64 << 10);
  req.header.Reset();
  parser.Zacni(max_hlavicka, req);
  termin = Teraz() + srv.timeout_ns;
  faza = kNecinne;
  return true;
}

// The request's context exists from the moment the request is taken: the loop may see its
// client go before a pool thread has started the handler, and must cancel this request's
// context then, not the one of the request before.
void Spojenie::NovyKontext() {
  Kontext ctx;
  {
    std::lock_guard lock(mu);
    aktualny = ctx;
  }
  req.ctx = std::move(ctx);
  // Nor may it take the body of the request before as read.
  telo_precitane.store(!parser.MaTelo());
  obsluha_od = Teraz();
}

Spojenie::Potom Spojenie::Obsluz() {
  req.remote_addr = adresa;
  if (srv.zatvara) req.ctx.Zrus();
  req.body = &telo;
  const bool http11 = req.proto_major > 1 || req.proto_minor >= 1;
  const std::string expect = req.header.Get("Expect");
  const bool continue_ = detail::MaToken(expect, "100-continue");
  telo.Zacni(continue_ && http11 && req.content_length != 0);
  odpoved.Zacni();
  obsluha_od = Teraz();
  if (!continue_ && !expect.empty()) {
    odpoved.header().Set("Connection", "close");
    odpoved.WriteHeader(417);
  } else {
    try {
      srv.handler.ServeHTTP(odpoved, req);
    } catch (const PrerusenaOdpoved&) {
      // Thrown on purpose to cut the client off (a proxied answer broke midway): not a fault.
      odpoved.Prerus();
    } catch (const std::exception& e) {
      Loguj(Sprintf("http: panic serving %s: %s", adresa, e.what()));
      odpoved.Zlyhal();
    } catch (...) {
      Loguj(Sprintf("http: panic serving %s: unknown exception", adresa));
      odpoved.Zlyhal();
    }
  }
  req.ctx.Zrus();
  odpoved.Dokonci();
  return odpoved.Pokracovat() ? Potom::Dalej : Potom::Zavriet;
}

void Spojenie::NaVlakno() {
  odisiel = false;
  NovyKontext();
  na_vlakne.store(true, std::memory_order_release);
  const bool spustene = srv.bazen.Spusti([this] {
    tl_server = &srv;
    NaVlakne();
  });
  if (!spustene) {
    na_vlakne.store(false, std::memory_order_release);
    Odmietni(detail::Odmietnutie{.status = 503});
  }
}

void Spojenie::NaVlakne() {
  Potom p = Potom::Zavriet;
  try {
    p = Obsluz();
  } catch (const std::exception& e) {
    Vypni();
    Loguj(Sprintf("http: connection from %s: %s", adresa, e.what()));
  }
  slucka.slucka->Posli([this, p] { PoVlakne(p); });
}

void Spojenie::PoVlakne(Potom p) {
  na_vlakne.store(false, std::memory_order_release);
  // What came meanwhile was announced while the thread had the socket.
  mozno_citat = true;
  if (PoOdpovedi(p)) Citaj();
}

void Spojenie::SkontrolujOdchod() {
  if (odisiel || faza != kObsluha || !telo_precitane.load()) return;
  if (!detail::soket::PeerOdisiel(fd)) return;
  odisiel = true;
  AktualnyKontext().Zrus();
}

void Spojenie::Odmietni(const detail::Odmietnutie& o) {
  detail::soket::PisHned(fd, TextOdmietnutia(o));
  Dobehni();
}

// Closes our side and reads what the client still sends for a moment: closing a socket
// with unread input makes the system reset the connection, and the client could lose the
// end of our reply.
void Spojenie::Dobehni() {
  faza = kDobieha;
  detail::soket::VypniZapis(fd);
  termin = Teraz() + std::min<int64_t>(kDobeh, srv.timeout_ns);
  vstup.Spotrebuj(vstup.size());
  zahodene = 0;
  Zahadzuj();
}

void Spojenie::Zahadzuj() {
  while (true) {
    auto miesto = vstup.Miesto(4096);
    bool nic = false;
    auto n = detail::soket::CitajBezCakania(fd, miesto.data(), miesto.size(), &nic);
    if (!n || (!nic && *n == 0)) return Zrus();
    if (nic) return;
    zahodene += *n;
    if (zahodene > detail::kZahodTela) return Zrus();
  }
}

void Spojenie::Zrus() {
  if (zruseny) return;
  zruseny = true;
  if (pred) {
    pred->dalsie = dalsie;
  } else {
    slucka.prve = dalsie;
  }
  if (dalsie) dalsie->pred = pred;
  --slucka.pocet;
  vystup.Zahod();
  detail::soket::Zavri(fd);
  slucka.slucka->Zahod(std::unique_ptr<detail::Slucka::Ucastnik>(this));
}

void SluckaServera::Prijimaj() {
  // A batch at a time, so that a flood of connections does not starve the rest.
  for (int i = 0; i < 64 && pocuvanie >= 0; ++i) {
    detail::soket::Prijate p;
    Error chyba;
    switch (detail::soket::Prijmi(pocuvanie, p, &chyba, srv.sndbuf)) {
      case detail::soket::Prijatie::Ok: {
        pauza = std::chrono::milliseconds(0);
        SluckaServera& ciel = *srv.slucky[dalsia++ % srv.slucky.size()];
        if (&ciel == this) {
          Prijmi(std::move(p));
        } else {
          ciel.slucka->Posli([&ciel, p = std::move(p)]() mutable { ciel.Prijmi(std::move(p)); });
        }
        continue;
      }
      case detail::soket::Prijatie::Preruseny:
        continue;
      case detail::soket::Prijatie::Ziadne:
        return;
      case detail::soket::Prijatie::Docasna:
        // Out of descriptors or memory: wait a little and try again, as Go does.
        pauza = pauza.count() == 0 ? std::chrono::milliseconds(5) : std::min(pauza * 2, std::chrono::milliseconds(1000));
        detail::Loguj(srv.moznosti.log, Sprintf("http: Accept error: %v; retrying in %s", chyba, FormatDuration(pauza)));
        slucka->Nesleduj(pocuvanie);
        pocuva = false;
        pauza_do = Teraz() + std::chrono::nanoseconds(pauza).count();
        slucka->PripomenTik();
        return;
      case detail::soket::Prijatie::Chyba:
        slucka->Nesleduj(pocuvanie);
        pocuva = false;
        srv.ZlyhaloPrijimanie(chyba);
        return;
    }
  }
}

void SluckaServera::Prijmi(detail::soket::Prijate p) {
  if (srv.zatvara) {
    detail::soket::Zavri(p.fd);
    return;
  }
  (new Spojenie(*this, std::move(p)))->Zacni();
}

std::chrono::milliseconds SluckaServera::Tik() {
  const int64_t teraz = Teraz();
  if (pauza_do != 0 && teraz >= pauza_do) {
    pauza_do = 0;
    if (pocuvanie >= 0 && !srv.zatvara && !slucka->SledujCitanie(pocuvanie, this)) {
      pocuva = true;
      Prijimaj();
    }
  }
  for (Spojenie* c = prve; c;) {
    Spojenie* dalsi = c->dalsie;
    if (c->na_vlakne.load(std::memory_order_acquire)) {
      if (teraz - c->obsluha_od.load() >= std::chrono::nanoseconds(srv.krok).count()) c->SkontrolujOdchod();
    } else if (c->termin != 0 && teraz >= c->termin) {
      c->Zrus();
    }
    c = dalsi;
  }
  if (pocet == 0 && pauza_do == 0) return std::chrono::milliseconds::max();
  return srv.krok;
}

void SluckaServera::ZatvorPocuvanie() {
  if (pocuvanie < 0) return;
  if (pocuva) slucka->Nesleduj(pocuvanie);
  pocuva = false;
  detail::soket::Zavri(pocuvanie);
  pocuvanie = -1;
}

void SluckaServera::ZatvorVsetko() {
  ZatvorPocuvanie();
  for (Spojenie* c = prve; c;) {
    Spojenie* dalsi = c->dalsie;
    c->Vypni();
    if (c->na_vlakne.load(std::memory_order_acquire)) {
      c->AktualnyKontext().Zrus();
    } else {
      c->Zrus();
    }
    c = dalsi;
  }
}

void SluckaServera::ZatvorNecinne() {
  for (Spojenie* c = prve; c;) {
    Spojenie* dalsi = c->dalsie;
    const int f = c->faza.load();
    if (!c->na_vlakne.load(std::memory_order_acquire) && f != kObsluha && f != kPise) c->Zrus();
    c = dalsi;
  }
}

void SluckaServera::Bez() {
  tl_server = &srv;
  tl_slucka = true;
  detail::soket::BezSigpipe bez_sigpipe;
  slucka->Bez([this] { return Tik(); });
  tl_slucka = false;
}

Server::Impl::Impl(Handler& h, Moznosti m)
    : handler(h),
      moznosti(std::move(m)),
      timeout_ns(std::max<int64_t>(moznosti.read_header_timeout.count(), 1)),
      krok(std::chrono::milliseconds(std::clamp<int64_t>(timeout_ns / 10'000'000, 10, 100))),
      bazen(moznosti.necinne_vlakno) {}

void Server::Impl::ZlyhaloPrijimanie(Error e) {
  {
    std::lock_guard lock(mu);
    if (!chyba_prijimania) chyba_prijimania = std::move(e);
  }
  UvolniServe();
}

// Serve is to return: its thread leaves the first loop, which another thread takes over
// until the server closes.
void Server::Impl::UvolniServe() {
  std::lock_guard lock(mu);
  if (prva_bezi) slucky[0]->slucka->Zastav();
  cv.notify_all();
}

void Server::Impl::KazdejSlucke(void (SluckaServera::*f)()) {
  for (auto& l : slucky) l->slucka->Posli([l = l.get(), f] { (l->*f)(); });
}

Server::Server(Handler& handler, Moznosti moznosti) : impl_(std::make_unique<Impl>(handler, std::move(moznosti))) {}

Server::~Server() { Close(); }

size_t Server::VlaknaNaObsluhu() const { return impl_->bazen.Vlakna(); }

Error Server::Serve(Listener listener) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.koniec_prijimania || s.zatvara) return ErrServerClosed;
    if (s.serve_volany) return Error::New("http: Serve called twice");
    s.serve_volany = true;
  }
  const int fd = listener.Uvolni();
  s.sndbuf = detail::soket::VelkostOdosielania();
  const size_t n = s.moznosti.slucky > 0 ? s.moznosti.slucky : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::unique_ptr<SluckaServera>> slucky;
  for (size_t i = 0; i < n; ++i) {
    auto l = detail::Slucka::Nova();
    if (!l) {
      detail::soket::Zavri(fd);
      return Error::Wrap("http: " + l.error().Text(), l.error());
    }
    slucky.push_back(std::make_unique<SluckaServera>(s, std::move(*l)));
  }
  SluckaServera& prva = *slucky[0];
  prva.pocuvanie = fd;
  if (Error e = prva.slucka->SledujCitanie(fd, &prva)) {
    detail::soket::Zavri(fd);
    return Error::Wrap("http: " + e.Text(), e);
  }
  prva.pocuva = true;
  {
    std::lock_guard lock(s.mu);
    if (s.zatvara) {
      prva.ZatvorPocuvanie();
      return ErrServerClosed;
    }
    s.slucky = std::move(slucky);
    for (size_t i = 1; i < s.slucky.size(); ++i) s.vlakna.emplace_back([l = s.slucky[i].get()] { l->Bez(); });
    s.prva_bezi = true;
  }
  prva.Bez();
  std::lock_guard lock(s.mu);
  s.prva_bezi = false;
  if (!s.slucky_koncia) {
    prva.slucka->Obnov();
    s.vlakna.emplace_back([&prva] { prva.Bez(); });
  }
  s.cv.notify_all();
  if (s.koniec_prijimania) return ErrServerClosed;
  return s.chyba_prijimania;
}

void Server::Close() {
  Impl& s = *impl_;
  bool prvy;
  {
    std::lock_guard lock(s.mu);
    prvy = !s.zatvara;
    s.zatvara = true;
    s.keep_alive = false;
    s.koniec_prijimania = true;
    if (prvy) s.KazdejSlucke(&SluckaServera::ZatvorVsetko);
  }
  if (prvy) s.UvolniServe();
  // A handler of this very server cannot wait for itself; the owner's Close (or the
  // destructor) finishes the job.
  if (tl_server == &s) return;

  std::lock_guard z(s.zatvaranie_mu);
  if (s.hotovo) return;
  {
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.pocet_spojeni == 0; });
  }
  s.bazen.Zastav();
  std::vector<std::thread> vlakna;
  {
    std::unique_lock lock(s.mu);
    s.slucky_koncia = true;
    for (auto& l : s.slucky) l->slucka->Zastav();
    s.cv.wait(lock, [&] { return !s.prva_bezi; });
    vlakna.swap(s.vlakna);
  }
  for (auto& t : vlakna) t.join();
  // The loops are stopped: what was still posted to them runs here, and the port must be
  // free once Close returns.
  for (auto& l : s.slucky) {
    l->slucka->DobehniUlohy();
    l->ZatvorVsetko();
  }
  std::lock_guard lock(s.mu);
  s.hotovo = true;
}

void Server::Shutdown(std::chrono::nanoseconds timeout) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (!s.zatvara) {
      s.keep_alive = false;
      s.koniec_prijimania = true;
      if (!s.slucky.empty()) s.slucky[0]->slucka->Posli([l = s.slucky[0].get()] { l->ZatvorPocuvanie(); });
    }
  }
  s.UvolniServe();
  const auto koniec = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(s.mu);
  while (!s.zatvara) {
    // Connections between requests (or in the middle of a header) are closed now; the
    // others finish their request and close then.
    s.KazdejSlucke(&SluckaServera::ZatvorNecinne);
    if (s.pocet_spojeni == 0 || std::chrono::steady_clock::now() >= koniec) break;
    s.cv.wait_until(lock, std::min(koniec, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  }
  lock.unlock();
  Close();
}

}  // namespace http
