// The server's engine. Asio's io_context runs on a pool of threads; a connection waits for
// a request header with an asynchronous read, and the thread that completes the header runs
// the handler at once, in the same completion (no hand-over between threads). That thread
// then keeps the connection for a moment, in a plain blocking read, for the next request of
// a keep-alive client; only a connection that goes quiet returns to the event loop.
// Before a handler starts, the pool makes sure that another thread is still free to run the
// event loop, so a handler may block as long as it likes; idle threads beyond a few leave
// again. A watchdog thread ends connections whose header is late, and starts watching the
// socket of long-running requests so that their context is cancelled when the client goes.
#include "internal/http/server.hpp"

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <condition_variable>
#include <list>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/zaklad/format.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/spojenie.hpp"
#include "internal/http/token.hpp"

namespace http {

using zaklad::Error;
using zaklad::FormatDuration;
using zaklad::Kontext;
using zaklad::Sprintf;

const Error ErrServerClosed = Error::New("http: Server closed");

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

int64_t Teraz() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

constexpr int64_t kDobeh = 500'000'000;  // how long a closing connection may still send to us
constexpr std::chrono::microseconds kCakanieNaDalsiu{2000};

enum Faza : int { kNecinne, kHlavicka, kObsluha, kDobieha };

thread_local const void* tl_server = nullptr;  // the server whose pool runs this thread
thread_local bool tl_odist = false;            // this pool thread is to leave

}  // namespace

struct Spojenie;

struct Server::Impl {
  Impl(Handler& h, Moznosti m);

  void SpustiVlakno();
  void Vlakno();
  void ZacniObsluhu();
  void KoniecObsluhy();
  void PozbierajVlakna();
  void Strazca();
  void CakajNaSpojenie();
  void PoPripravenosti(const error_code& ec);
  void NoveSpojenie(detail::soket::Prijate p);
  void ZastavPrijimanie();
  void ZlyhaloPrijimanie(Error e);

  Handler& handler;
  Moznosti moznosti;
  const int64_t timeout_ns;
  const int64_t krok_ns;  // the watchdog's period
  const int zakladne_vlakna;
  const int max_volnych;
  std::atomic<bool> keep_alive{true};
  std::atomic<bool> zatvara{false};

  // Declared before the io_context: connections destroyed with its last handlers still
  // unregister here.
  std::mutex mu;
  std::condition_variable cv;
  bool serve_volany = false;
  bool koniec_prijimania = false;  // Serve returns ErrServerClosed
  Error chyba_prijimania;
  bool hotovo = false;
  std::mutex zatvaranie_mu;
  std::list<std::thread> vlakna;
  std::vector<std::thread::id> odisli;
  std::atomic<int> pocet_vlakien{0};
  std::atomic<int> zaneprazdnene{0};
  std::thread strazca;
  bool strazca_stop = false;
  std::condition_variable strazca_cv;

  std::mutex reg_mu;
  std::condition_variable reg_cv;
  Spojenie* prve = nullptr;
  size_t pocet_spojeni = 0;

  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> praca;
  asio::strand<asio::io_context::executor_type> strand;
  std::optional<tcp::acceptor> acceptor;
  asio::steady_timer pauza;
  std::chrono::milliseconds pauza_dlzka{0};
};

struct Spojenie final : detail::Jadro, std::enable_shared_from_this<Spojenie> {
  Spojenie(Server::Impl& s, detail::soket::Prijate p);
  ~Spojenie() override;

  void CitajHlavicku();
  void Spracuj();
  enum class Potom { Dalej, Zavriet, Odmietnute };
  Potom Obsluz();
  void Odmietni(const detail::Odmietnutie& o);
  void Dobehni();
  void Zahadzuj();
  bool CakajNaDalsiu();
  void ZacniSledovanie();
  void ZastavSledovanie();
  void PoFlushi() override { ZacniSledovanie(); }
  void DoSlucky();
  void ZoSlucky();
  void Vypni() {
    if (!vypnute.exchange(true)) detail::soket::Vypni(fd);
  }
  Kontext AktualnyKontext() {
    std::lock_guard lock(mu);
    return aktualny;
  }

  Server::Impl& srv;
  tcp::socket sock;
  std::string adresa;
  bool prva = true;
  size_t zahodene = 0;

  // The registry's links, under srv.reg_mu.
  Spojenie* pred = nullptr;
  Spojenie* dalsie = nullptr;

  std::atomic<int64_t> termin{0};  // when a pending header (or the lingering close) is up
  std::atomic<int> faza{kNecinne};
  std::atomic<int64_t> obsluha_od{0};
  std::atomic<bool> vypnute{false};

  // The context of the current request, the watch on the socket, and whether the socket
  // is in the event loop's hands at all: while a thread serves the connection itself, it
  // is taken out, so that the client's next bytes do not wake the loop for nothing.
  std::mutex mu;
  Kontext aktualny;
  bool sleduje = false;
  bool v_slucke = false;
  bool v6 = false;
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

Spojenie::Spojenie(Server::Impl& s, detail::soket::Prijate p) : srv(s), sock(s.io), adresa(std::move(p.adresa)) {
  fd = p.fd;
  v6 = p.v6;
  error_code ec;
  sock.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
  v_slucke = !ec;
  sock.set_option(tcp::no_delay(true), ec);
  detail::soket::NastavCakanie(fd, kCakanieNaDalsiu);
  log = &srv.moznosti.log;
  max_hlavicka = srv.moznosti.max_header_bytes + 4096;  // Go's slack over the limit
  cakanie_tela = std::max(srv.moznosti.read_body_idle_timeout, std::chrono::nanoseconds(1));
  keep_alive = &srv.keep_alive;
  req.remote_addr = adresa;
  req.header.Reset();
  parser.Zacni(max_hlavicka, req);
  termin = Teraz() + srv.timeout_ns;
  std::lock_guard lock(srv.reg_mu);
  dalsie = srv.prve;
  if (dalsie) dalsie->pred = this;
  srv.prve = this;
  ++srv.pocet_spojeni;
}

Spojenie::~Spojenie() {
  if (!v_slucke) detail::soket::Zavri(fd);
  {
    std::lock_guard lock(srv.reg_mu);
    if (pred) {
      pred->dalsie = dalsie;
    } else {
      srv.prve = dalsie;
    }
    if (dalsie) dalsie->pred = pred;
    --srv.pocet_spojeni;
  }
  srv.reg_cv.notify_all();
}

void Spojenie::CitajHlavicku() {
  if (srv.zatvara) return;
  bool necinne = vstup.size() == 0 && !parser.HlavickaZacata();
  // While shutting down, a connection with no request on the way is closed.
  if (necinne && !prva && !srv.keep_alive) return;
  faza = necinne ? kNecinne : kHlavicka;
  DoSlucky();
  auto miesto = vstup.Miesto(2048);
  sock.async_read_some(asio::buffer(miesto.data(), miesto.size()),
                       [self = shared_from_this()](const error_code& ec, size_t n) {
                         if (ec) return;
                         self->vstup.Pridaj(n);
                         self->Spracuj();
                       });
}

void Spojenie::Spracuj() {
  // While this thread serves the connection it is not free for the event loop; it stays
  // so from the first request it serves until it hands the connection back.
  bool obsluhuje = false;
  auto pusti = [&] {
    if (obsluhuje) srv.KoniecObsluhy();
    obsluhuje = false;
  };
  try {
    while (true) {
      if (srv.zatvara) return pusti();
      auto v = parser.CitajHlavicku(vstup.data(), vstup.size());
      if (v.stav == detail::Parser::Hlavicka::Malo) {
        vstup.Spotrebuj(v.spotrebovane);
        if (obsluhuje && vstup.size() == 0 && !parser.HlavickaZacata() && CakajNaDalsiu()) continue;
        pusti();
        CitajHlavicku();
        return;
      }
      if (v.stav == detail::Parser::Hlavicka::Zla) {
        pusti();
        Odmietni(v.odmietnutie);
        return;
      }
      vstup.Spotrebuj(v.spotrebovane);
      termin = 0;
      prva = false;
      if (!obsluhuje) {
        srv.ZacniObsluhu();
        ZoSlucky();
      }
      obsluhuje = true;
      Potom potom = Obsluz();
      if (potom == Potom::Odmietnute) return pusti();
      if (potom == Potom::Zavriet) {
        pusti();
        if (!vypnute) Dobehni();
        return;
      }
      vstup.Zmensi(64 << 10);
      req.header.Reset();
      parser.Zacni(max_hlavicka, req);
      termin = Teraz() + srv.timeout_ns;
    }
  } catch (const std::exception& e) {
    pusti();
    Vypni();
    Loguj(Sprintf("http: connection from %s: %s", adresa, e.what()));
  }
}

// A client that keeps its connection usually sends the next request at once. Waiting
// for it here for a moment is much cheaper than a round through the event loop, which
// wakes other threads; a connection that stays quiet goes back to the loop.
bool Spojenie::CakajNaDalsiu() {
  faza = kNecinne;
  if (!srv.keep_alive) return false;
  bool nic = false;
  auto miesto = vstup.Miesto(2048);
  auto n = detail::soket::CitajChvilu(fd, miesto.data(), miesto.size(), &nic);
  if (!n || nic || *n == 0) return false;  // the event loop's read sees the end or the error
  vstup.Pridaj(*n);
  faza = kHlavicka;
  return true;
}

Spojenie::Potom Spojenie::Obsluz() {
  if (auto o = detail::DoplnPoziadavku(req, parser)) {
    Odmietni(*o);
    return Potom::Odmietnute;
  }
  req.remote_addr = adresa;
  req.ctx = Kontext();
  {
    std::lock_guard lock(mu);
    aktualny = req.ctx;
    sleduje = false;
  }
  if (srv.zatvara) req.ctx.Zrus();
  req.body = &telo;
  const bool http11 = req.proto_major > 1 || req.proto_minor >= 1;
  const std::string expect = req.header.Get("Expect");
  const bool continue_ = detail::MaToken(expect, "100-continue");
  telo.Zacni(continue_ && http11 && req.content_length != 0);
  odpoved.Zacni();
  obsluha_od = Teraz();
  faza = kObsluha;
  if (!continue_ && !expect.empty()) {
    odpoved.header().Set("Connection", "close");
    odpoved.WriteHeader(417);
  } else {
    try {
      srv.handler.ServeHTTP(odpoved, req);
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
  ZastavSledovanie();
  return odpoved.Pokracovat() ? Potom::Dalej : Potom::Zavriet;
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
  Zahadzuj();
}

void Spojenie::Zahadzuj() {
  DoSlucky();
  auto miesto = vstup.Miesto(4096);
  sock.async_read_some(asio::buffer(miesto.data(), miesto.size()),
                       [self = shared_from_this()](const error_code& ec, size_t n) {
                         if (ec) return;
                         self->zahodene += n;
                         if (self->zahodene > detail::kZahodTela) return;
                         self->Zahadzuj();
                       });
}

void Spojenie::ZacniSledovanie() {
  std::lock_guard lock(mu);
  if (sleduje || faza != kObsluha || !telo_precitane) return;
  auto self = weak_from_this().lock();
  if (!self) return;
  sleduje = true;
  if (!v_slucke) {
    error_code ec;
    sock.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
    v_slucke = !ec;
  }
  sock.async_wait(tcp::socket::wait_read, [self, ctx = aktualny](const error_code& ec) {
    if (ec) return;
    if (detail::soket::PeerOdisiel(self->fd)) ctx.Zrus();
  });
}

void Spojenie::ZastavSledovanie() {
  std::lock_guard lock(mu);
  if (!sleduje) return;
  sleduje = false;
  // Out of the loop again (which also ends the wait): the thread goes on serving.
  error_code ec;
  sock.release(ec);
  v_slucke = false;
  detail::soket::Blokuj(fd);
}

void Spojenie::DoSlucky() {
  std::lock_guard lock(mu);
  if (v_slucke) return;
  error_code ec;
  sock.assign(v6 ? tcp::v6() : tcp::v4(), fd, ec);
  v_slucke = !ec;
}

void Spojenie::ZoSlucky() {
  std::lock_guard lock(mu);
  if (!v_slucke) return;
  error_code ec;
  sock.release(ec);
  v_slucke = false;
  detail::soket::Blokuj(fd);
}

Server::Impl::Impl(Handler& h, Moznosti m)
    : handler(h),
      moznosti(std::move(m)),
      timeout_ns(std::max<int64_t>(moznosti.read_header_timeout.count(), 1)),
      krok_ns(std::clamp<int64_t>(timeout_ns / 10, 10'000'000, 100'000'000)),
      zakladne_vlakna(static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 2u, 8u))),
      max_volnych(std::max(16, 2 * zakladne_vlakna)),
      strand(asio::make_strand(io)),
      pauza(io) {}

void Server::Impl::SpustiVlakno() {
  ++pocet_vlakien;
  vlakna.emplace_back([this] { Vlakno(); });
}

void Server::Impl::Vlakno() {
  tl_server = this;
  while (true) {
    try {
      if (io.run_one() == 0) break;
    } catch (const std::exception& e) {
      detail::Loguj(moznosti.log, Sprintf("http: %s", e.what()));
    }
    if (tl_odist) {
      std::lock_guard lock(mu);
      odisli.push_back(std::this_thread::get_id());
      break;
    }
  }
}

void Server::Impl::ZacniObsluhu() {
  int z = zaneprazdnene.fetch_add(1) + 1;
  if (z < pocet_vlakien.load()) return;
  std::lock_guard lock(mu);
  if (!hotovo && zaneprazdnene.load() >= pocet_vlakien.load()) SpustiVlakno();
}

void Server::Impl::KoniecObsluhy() {
  int z = zaneprazdnene.fetch_sub(1) - 1;
  if (pocet_vlakien.load() - z <= max_volnych) return;
  std::lock_guard lock(mu);
  if (!tl_odist && pocet_vlakien.load() - zaneprazdnene.load() > max_volnych) {
    --pocet_vlakien;
    tl_odist = true;
  }
}

void Server::Impl::PozbierajVlakna() {
  std::list<std::thread> koniec;
  {
    std::lock_guard lock(mu);
    for (auto id : odisli) {
      for (auto it = vlakna.begin(); it != vlakna.end(); ++it) {
        if (it->get_id() == id) {
          koniec.splice(koniec.end(), vlakna, it);
          break;
        }
      }
    }
    odisli.clear();
  }
  for (auto& t : koniec) t.join();
}

void Server::Impl::Strazca() {
  std::unique_lock lock(mu);
  while (!strazca_stop) {
    strazca_cv.wait_for(lock, std::chrono::nanoseconds(krok_ns));
    if (strazca_stop) break;
    lock.unlock();
    const int64_t teraz = Teraz();
    std::vector<std::shared_ptr<Spojenie>> sledovat;
    {
      std::lock_guard r(reg_mu);
      for (Spojenie* c = prve; c; c = c->dalsie) {
        int64_t t = c->termin.load();
        if (t != 0 && teraz >= t) c->Vypni();
        if (c->faza.load() == kObsluha && c->telo_precitane.load() && teraz - c->obsluha_od.load() >= krok_ns) {
          if (auto s = c->weak_from_this().lock()) sledovat.push_back(std::move(s));
        }
      }
    }
    for (auto& s : sledovat) s->ZacniSledovanie();
    sledovat.clear();
    PozbierajVlakna();
    lock.lock();
  }
}

void Server::Impl::CakajNaSpojenie() {
  if (!acceptor || !acceptor->is_open()) return;
  acceptor->async_wait(tcp::acceptor::wait_read,
                       asio::bind_executor(strand, [this](const error_code& ec) { PoPripravenosti(ec); }));
}

void Server::Impl::PoPripravenosti(const error_code& ec) {
  if (!acceptor || !acceptor->is_open() || ec == asio::error::operation_aborted) return;
  // A batch at a time, so that a flood of connections does not starve the rest.
  for (int i = 0; i < 64; ++i) {
    detail::soket::Prijate p;
    Error chyba;
    switch (detail::soket::Prijmi(acceptor->native_handle(), p, &chyba)) {
      case detail::soket::Prijatie::Ok:
        pauza_dlzka = std::chrono::milliseconds(0);
        NoveSpojenie(std::move(p));
        continue;
      case detail::soket::Prijatie::Preruseny:
        continue;
      case detail::soket::Prijatie::Ziadne:
        break;
      case detail::soket::Prijatie::Docasna: {
        // Out of descriptors or memory: wait a little and try again, as Go does.
        pauza_dlzka = pauza_dlzka.count() == 0 ? std::chrono::milliseconds(5)
                                               : std::min(pauza_dlzka * 2, std::chrono::milliseconds(1000));
        detail::Loguj(moznosti.log,
                      Sprintf("http: Accept error: %v; retrying in %s", chyba, FormatDuration(pauza_dlzka)));
        pauza.expires_after(pauza_dlzka);
        pauza.async_wait(asio::bind_executor(strand, [this](const error_code& e) {
          if (!e) CakajNaSpojenie();
        }));
        return;
      }
      case detail::soket::Prijatie::Chyba:
        ZlyhaloPrijimanie(chyba);
        return;
    }
    break;
  }
  CakajNaSpojenie();
}

void Server::Impl::NoveSpojenie(detail::soket::Prijate p) {
  auto c = std::make_shared<Spojenie>(*this, std::move(p));
  if (zatvara) {
    c->Vypni();
    return;
  }
  c->CitajHlavicku();
}

void Server::Impl::ZastavPrijimanie() {
  asio::post(strand, [this] {
    pauza.cancel();
    if (acceptor && acceptor->is_open()) {
      error_code ec;
      acceptor->close(ec);
    }
  });
}

void Server::Impl::ZlyhaloPrijimanie(Error e) {
  std::lock_guard lock(mu);
  if (!chyba_prijimania) chyba_prijimania = std::move(e);
  cv.notify_all();
}

Server::Server(Handler& handler, Moznosti moznosti) : impl_(std::make_unique<Impl>(handler, std::move(moznosti))) {}

Server::~Server() { Close(); }

Error Server::Serve(Listener listener) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (s.koniec_prijimania || s.zatvara) return ErrServerClosed;
    if (s.serve_volany) return Error::New("http: Serve called twice");
    s.serve_volany = true;
  }
  const int fd = listener.Uvolni();
  error_code ec;
  s.acceptor.emplace(s.io);
  s.acceptor->assign(tcp::v4(), fd, ec);
  if (!ec) {
    auto ep = s.acceptor->local_endpoint(ec);
    if (!ec && ep.protocol() == tcp::v6()) {
      s.acceptor->release(ec);
      s.acceptor->assign(tcp::v6(), fd, ec);
    }
  }
  if (!ec) s.acceptor->non_blocking(true, ec);
  if (ec) {
    s.acceptor.reset();
    detail::soket::Zavri(fd);
    return Error::New("http: " + ec.message());
  }

  {
    std::lock_guard lock(s.mu);
    if (s.zatvara) return ErrServerClosed;
    s.praca.emplace(s.io.get_executor());
    for (int i = 0; i < s.zakladne_vlakna; ++i) s.SpustiVlakno();
    s.strazca = std::thread([&s] { s.Strazca(); });
  }
  asio::post(s.strand, [&s] { s.CakajNaSpojenie(); });

  std::unique_lock lock(s.mu);
  s.cv.wait(lock, [&] { return s.koniec_prijimania || s.chyba_prijimania; });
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
    s.cv.notify_all();
  }
  if (prvy) {
    s.ZastavPrijimanie();
    std::vector<Kontext> kontexty;
    {
      std::lock_guard lock(s.reg_mu);
      for (Spojenie* c = s.prve; c; c = c->dalsie) {
        c->Vypni();
        kontexty.push_back(c->AktualnyKontext());
      }
    }
    for (auto& k : kontexty) k.Zrus();
  }
  // A handler of this very server cannot wait for itself; the owner's Close (or the
  // destructor) finishes the job.
  if (tl_server == &s) return;

  std::lock_guard z(s.zatvaranie_mu);
  if (s.hotovo) return;
  {
    std::unique_lock lock(s.reg_mu);
    s.reg_cv.wait(lock, [&] { return s.pocet_spojeni == 0; });
  }
  std::list<std::thread> vlakna;
  std::thread strazca;
  {
    std::lock_guard lock(s.mu);
    s.hotovo = true;
    s.strazca_stop = true;
    s.praca.reset();
    vlakna.swap(s.vlakna);
    strazca = std::move(s.strazca);
  }
  s.strazca_cv.notify_all();
  if (strazca.joinable()) strazca.join();
  s.io.stop();
  for (auto& t : vlakna) t.join();
  // The close posted by ZastavPrijimanie may not have run before the loop stopped; the
  // port must be free once Close returns.
  if (s.acceptor && s.acceptor->is_open()) {
    error_code ec;
    s.acceptor->close(ec);
  }
}

void Server::Shutdown(std::chrono::nanoseconds timeout) {
  Impl& s = *impl_;
  {
    std::lock_guard lock(s.mu);
    if (!s.zatvara) {
      s.keep_alive = false;
      s.koniec_prijimania = true;
      s.cv.notify_all();
    }
  }
  s.ZastavPrijimanie();
  const auto koniec = std::chrono::steady_clock::now() + timeout;
  std::unique_lock lock(s.reg_mu);
  while (true) {
    // Connections between requests (or in the middle of a header) are closed now; the
    // others finish their request and close then.
    for (Spojenie* c = s.prve; c; c = c->dalsie) {
      if (c->faza.load() != kObsluha) c->Vypni();
    }
    if (s.pocet_spojeni == 0 || std::chrono::steady_clock::now() >= koniec) break;
    s.reg_cv.wait_until(lock, std::min(koniec, std::chrono::steady_clock::now() + std::chrono::milliseconds(50)));
  }
  lock.unlock();
  Close();
}

}  // namespace http
