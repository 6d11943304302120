#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <thread>

#include "internal/http/httptest/testovaci_klient.hpp"

namespace http {

using zaklad::ErrZruseny;
using zaklad::Kontext;
using zaklad::Vysledok;
namespace {

using namespace std::chrono_literals;
using httptest::Get;
using httptest::Klient;
using httptest::TestServer;

// Waits up to d for pred; true when it came true.
template <class F>
bool Pockaj(F pred, std::chrono::milliseconds d = 10s) {
  auto koniec = std::chrono::steady_clock::now() + d;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > koniec) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// An event stream: an event every 20 ms until the request's context ends or writing fails.
void Prud(ResponseWriter& w, Request& r, std::atomic<int>& otvorene) {
  ++otvorene;
  w.header().Set("Content-Type", "text/event-stream");
  w.WriteHeader(200);
  (void)w.Flush();
  while (!r.ctx.Cakaj(20ms)) {
    if (!w.Write("data: x\n\n") || w.Flush()) break;
  }
  --otvorene;
}

TEST(ServerConcurrent, SlowClientsDoNotHoldTheServer) {
  using Hodiny = std::chrono::steady_clock;
  Moznosti m;
  m.read_header_timeout = 1s;
  TestServer s([](ResponseWriter& w, Request&) { (void)w.Write("ok"); }, m);

  // Each with the time it began to connect: the server's time for its header starts later,
  // so a connection closed sooner than that after it was dropped too early. On a slow
  // machine the first ones may be up before the last one is connected.
  struct Pomaly {
    Hodiny::time_point od;
    Klient k;
  };
  std::vector<Pomaly> pomale;
  for (int i = 0; i < 200; ++i) {
    const auto od = Hodiny::now();
    pomale.push_back({od, Klient(s.port())});
    pomale.back().k.Posli("GET / HTTP/1.1\r\nHost: x\r\nX-Polovica");
  }
  // One more sends its header a byte at a time, which does not buy it more time.
  const auto kvapkajuci_od = Hodiny::now();
  Klient kvapkajuci(s.port());
  std::jthread kvapky([&](std::stop_token stop) {
    std::string_view h = "GET / HTTP/1.1\r\nHost: x\r\nX-Pomaly: aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
    for (char c : h) {
      if (stop.stop_requested() || !kvapkajuci.SkusPoslat(std::string_view(&c, 1))) break;
      std::this_thread::sleep_for(50ms);
    }
  });

  // A normal request is answered while they hang: none was dropped before its time was
  // up, and the ones connected last are still within it.
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/")).telo, "ok");
  auto ticho = [&](Klient& k, Hodiny::time_point od) {
    const bool t = k.Ticho();
    EXPECT_TRUE(t || Hodiny::now() - od >= m.read_header_timeout) << "dropped before its time";
    return t && Hodiny::now() - od < m.read_header_timeout;
  };
  EXPECT_TRUE(ticho(kvapkajuci, kvapkajuci_od)) << "the normal request waited for the slow ones";
  for (auto& p : pomale) ticho(p.k, p.od);

  // Once the time for the header is up they are dropped without an answer.
  for (auto& p : pomale) {
    EXPECT_TRUE(p.k.Zatvorene(10s));
    EXPECT_GE(Hodiny::now() - p.od, m.read_header_timeout) << "dropped before its time";
    EXPECT_EQ(p.k.CitajVsetko(), "");
  }
  EXPECT_TRUE(kvapkajuci.Zatvorene(10s));
  EXPECT_GE(Hodiny::now() - kvapkajuci_od, m.read_header_timeout);
  kvapky.request_stop();
  kvapky.join();
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/")).telo, "ok");
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitizer = true;
#else
constexpr bool kSanitizer = false;
#endif

// Resident size of this process in bytes.
int64_t Rezidentna() {
  std::ifstream f("/proc/self/status");
  std::string pole;
  int64_t kib = 0;
  while (f >> pole) {
    if (pole == "VmRSS:" && f >> kib) break;
  }
  return kib * 1024;
}

// Passes a body through, counting its bytes.
class PocitaneTelo final : public Body {
 public:
  PocitaneTelo(Body& b, std::atomic<int64_t>& n) : b_(b), n_(n) {}
  Vysledok<size_t> Read(std::span<char> buf) override {
    auto r = b_.Read(buf);
    if (r) n_ += static_cast<int64_t>(*r);
    return r;
  }

 private:
  Body& b_;
  std::atomic<int64_t>& n_;
};

TEST(ServerConcurrent, TricklingBodiesHoldLittleMemory) {
  // Hundreds of clients declare a large body and send it a byte at a time, to a handler
  // that reads with a generous limit. Each costs what it has sent and its thread, not
  // what it declared.
  constexpr int kKlienti = 300, kKvapky = 24;
  std::atomic<int64_t> precitane{0};
  TestServer s([&](ResponseWriter& w, Request& r) {
    PocitaneTelo telo(*r.body, precitane);
    auto v = CitajNajviac(telo, 64 << 20);
    (void)w.Write(v ? std::to_string(v->size()) : v.error().Text());
  });
  EXPECT_EQ(Klient(s.port()).Ziadaj("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab").telo, "2");
  precitane = 0;

  std::vector<Klient> klienti;
  klienti.reserve(kKlienti);
  const int64_t pred = Rezidentna();
  for (int i = 0; i < kKlienti; ++i) {
    klienti.emplace_back(s.port());
    klienti.back().Posli("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n");
  }
  for (int kolo = 0; kolo < kKvapky; ++kolo) {
    for (auto& k : klienti) k.Posli("x");
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(Pockaj([&] { return precitane == int64_t{kKlienti} * kKvapky; })) << precitane;
  // Sanitizers keep shadow memory of their own; without them a client costs a few pages.
  const int64_t na_klienta = (Rezidentna() - pred) / kKlienti;
  if (!kSanitizer) {
    EXPECT_LT(na_klienta, 48 << 10) << "bytes resident per trickling client";
  }

  // The bodies end early: every handler sees the error and its connection closes.
  for (auto& k : klienti) k.ZavriZapis();
  for (auto& k : klienti) {
    EXPECT_EQ(k.Citaj().telo, "unexpected EOF");
    EXPECT_TRUE(k.Zatvorene(5s));
  }
}

TEST(ServerConcurrent, BlockingHandlersDoNotDelayOthers) {
  Kontext uvolni;
  std::atomic<int> zacate{0};
  TestServer s([&](ResponseWriter& w, Request& r) {
    if (r.path == "/pomaly") {
      ++zacate;
      uvolni.Cakaj();
    }
    (void)w.Write(r.path);
  });
  std::vector<Klient> pomale;
  for (int i = 0; i < 50; ++i) {
    pomale.emplace_back(s.port());
    pomale.back().Posli(Get("/pomaly"));
  }
  ASSERT_TRUE(Pockaj([&] { return zacate == 50; }));
  // Fifty handlers block; the next request still gets its answer, on a kept-alive
  // connection as well as on new ones.
  Klient k(s.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(k.Ziadaj(Get("/rychly")).telo, "/rychly");
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/iny")).telo, "/iny");
  for (auto& p : pomale) EXPECT_TRUE(p.Ticho());
  uvolni.Zrus();
  for (auto& p : pomale) EXPECT_EQ(p.Citaj().telo, "/pomaly");
}

TEST(ServerConcurrent, ContextEndsWhenTheClientGoes) {
  std::atomic<int> zrusene{0}, zacate{0}, otvorene{0};
  TestServer s([&](ResponseWriter& w, Request& r) {
    if (r.path == "/prud") return Prud(w, r, otvorene);
    if (r.method == "POST") (void)CitajNajviac(*r.body, 1 << 20);
    ++zacate;
    auto d = r.path == "/kratko" ? 300ms : 20s;
    if (r.ctx.Cakaj(d)) {
      if (r.ctx.Dovod() == ErrZruseny) ++zrusene;
      return;
    }
    (void)w.Write("nezruseny");
  });

  // The client waits for its answer: the context stays.
  Klient trpezlivy(s.port());
  EXPECT_EQ(trpezlivy.Ziadaj(Get("/kratko")).telo, "nezruseny");

  // An orderly close while the handler waits, and a reset after a body was read.
  {
    Klient k(s.port());
    k.Posli(Get("/caka"));
    ASSERT_TRUE(Pockaj([&] { return zacate == 2; }));
  }
  EXPECT_TRUE(Pockaj([&] { return zrusene == 1; }));
  {
    Klient k(s.port());
    k.Posli("POST /caka HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\ntelo");
    ASSERT_TRUE(Pockaj([&] { return zacate == 3; }));
    k.Resetuj();
  }
  EXPECT_TRUE(Pockaj([&] { return zrusene == 2; }));

  // An event stream ends when its client leaves.
  {
    Klient k(s.port());
    k.Posli(Get("/prud"));
    k.CitajPo("data: x\n\n");
    EXPECT_EQ(otvorene, 1);
  }
  EXPECT_TRUE(Pockaj([&] { return otvorene == 0; }));
}

// A client that leaves right after the first part of its answer arrived (or at once, before
// its handler has even started) cancels its request every time: on a fresh connection and on
// one that served a request before, with and without a body.
TEST(ServerConcurrent, ClientLeavingAfterAFlushAlwaysCancels) {
  std::atomic<int> zrusene{0}, nezrusene{0};
  TestServer s([&](ResponseWriter& w, Request& r) {
    if (r.path == "/hned") return (void)w.Write("ok");
    if (r.method == "POST") (void)CitajNajviac(*r.body, 1 << 20);
    (void)w.Write("kus");
    (void)w.Flush();
    if (r.ctx.Cakaj(20s)) {
      ++zrusene;
    } else {
      ++nezrusene;
    }
  });
  constexpr int kPokusy = 200;
  for (int i = 0; i < kPokusy; ++i) {
    SCOPED_TRACE(i);
    Klient k(s.port());
    if (i % 2 == 1) {
      ASSERT_EQ(k.Ziadaj(Get("/hned")).telo, "ok");
    }
    k.Posli(i % 4 >= 2 ? "POST /caka HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\ntelo" : Get("/caka"));
    if (i % 8 < 4) k.CitajPo("kus");
    k.Zavri();
    ASSERT_TRUE(Pockaj([&] { return zrusene + nezrusene == i + 1; })) << "the request was not cancelled";
  }
  EXPECT_EQ(zrusene, kPokusy);
}

TEST(ServerConcurrent, CloseEndsEventStreams) {
  std::atomic<int> otvorene{0};
  auto s = std::make_unique<TestServer>([&](ResponseWriter& w, Request& r) { Prud(w, r, otvorene); });
  std::vector<Klient> klienti;
  for (int i = 0; i < 300; ++i) {
    klienti.emplace_back(s->port());
    klienti.back().Posli(Get("/prud"));
  }
  for (auto& k : klienti) k.CitajPo("data: x\n\n");
  EXPECT_EQ(otvorene, 300);
  EXPECT_EQ(s->Close(), ErrServerClosed);
  // Close has joined every handler.
  EXPECT_EQ(otvorene, 0);
  for (auto& k : klienti) EXPECT_TRUE(k.Zatvorene(5s));
  s.reset();
}

TEST(ServerConcurrent, ShutdownLetsRunningRequestsFinish) {
  std::atomic<int> zacate{0};
  TestServer s([&](ResponseWriter& w, Request& r) {
    if (r.path == "/pomaly") {
      ++zacate;
      std::this_thread::sleep_for(300ms);
    }
    (void)w.Write("hotovo");
  });
  Klient necinny(s.port());
  EXPECT_EQ(necinny.Ziadaj(Get("/")).telo, "hotovo");
  Klient bezi(s.port());
  bezi.Posli(Get("/pomaly"));
  ASSERT_TRUE(Pockaj([&] { return zacate == 1; }));

  std::thread t([&] { EXPECT_EQ(s.Shutdown(10s), ErrServerClosed); });
  auto o = bezi.Citaj();
  EXPECT_EQ(o.telo, "hotovo");
  EXPECT_EQ(o.Pole("Connection"), "close");
  EXPECT_TRUE(bezi.Zatvorene(5s));
  EXPECT_TRUE(necinny.Zatvorene(5s));
  t.join();
}

TEST(ServerConcurrent, ShutdownTimesOutIntoClose) {
  std::atomic<int> otvorene{0};
  TestServer s([&](ResponseWriter& w, Request& r) { Prud(w, r, otvorene); });
  Klient k(s.port());
  k.Posli(Get("/prud"));
  k.CitajPo("data: x\n\n");
  EXPECT_EQ(s.Shutdown(100ms), ErrServerClosed);
  EXPECT_EQ(otvorene, 0);
}

}  // namespace
}  // namespace http

namespace http {
namespace {

using namespace std::chrono_literals;
using httptest::Get;
using httptest::Klient;

// A handler whose routes declare where they run: "/nie/..." never blocks, the rest may.
class Trasy final : public Handler {
 public:
  explicit Trasy(std::function<void(ResponseWriter&, Request&)> f) : f_(std::move(f)) {}
  void ServeHTTP(ResponseWriter& w, Request& r) override { f_(w, r); }
  Blokuje Blokovanie(const Request& r) const override {
    return r.path.starts_with("/nie/") ? Blokuje::Nie : Blokuje::Ano;
  }

 private:
  std::function<void(ResponseWriter&, Request&)> f_;
};

// A server for a handler of its own, closed when this goes away.
class Beziaci {
 public:
  Beziaci(Handler& h, Moznosti m) : server_(h, std::move(m)) {
    auto l = Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().Text());
    port_ = l->Port();
    serve_ = std::async(std::launch::async, [this, l = std::move(*l)]() mutable { return server_.Serve(std::move(l)); });
  }
  ~Beziaci() {
    server_.Close();
    EXPECT_TRUE(zaklad::Is(serve_.get(), ErrServerClosed));
  }
  int port() const { return port_; }
  Server& server() { return server_; }

 private:
  Server server_;
  int port_ = 0;
  std::future<zaklad::Error> serve_;
};

TEST(ServerConcurrent, HandlersRunWhereTheirRouteSays) {
  std::mutex mu;
  std::map<std::string, bool> na_slucke;
  Trasy t([&](ResponseWriter& w, Request& r) {
    {
      std::lock_guard lock(mu);
      na_slucke[r.method + " " + r.path] = NaSlucke();
    }
    (void)CitajNajviac(*r.body, 100);
    (void)w.Write("ok");
  });
  Beziaci s(t, Moznosti{.slucky = 2});
  struct {
    std::string poziadavka, kluc;
    bool na_slucke;
  } pripady[] = {
      {Get("/nie/subor"), "GET /nie/subor", true},
      {Get("/nie/subor", "", "HEAD"), "HEAD /nie/subor", true},
      {Get("/zapis"), "GET /zapis", false},
      // A body may keep its reader waiting for the client, whatever the route.
      {"POST /nie/telo HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\nab", "POST /nie/telo", false},
      {"POST /nie/chunky HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n0\r\n\r\n",
       "POST /nie/chunky", false},
  };
  Klient k(s.port());
  for (const auto& p : pripady) {
    EXPECT_EQ(k.Ziadaj(p.poziadavka, p.poziadavka.starts_with("HEAD")).status, 200) << p.kluc;
    std::lock_guard lock(mu);
    ASSERT_TRUE(na_slucke.contains(p.kluc)) << p.kluc;
    EXPECT_EQ(na_slucke[p.kluc], p.na_slucke) << p.kluc;
  }
  EXPECT_FALSE(NaSlucke());
}

TEST(ServerConcurrent, BlockingRouteDoesNotDelayTheLoop) {
  Kontext uvolni;
  std::atomic<int> zacate{0};
  Trasy t([&](ResponseWriter& w, Request& r) {
    if (r.path == "/pomaly") {
      ++zacate;
      uvolni.Cakaj();
    }
    (void)w.Write(r.path);
  });
  // One loop for every connection: the blocked handlers hold threads, never the loop.
  Beziaci s(t, Moznosti{.slucky = 1});
  std::vector<Klient> pomale;
  for (int i = 0; i < 20; ++i) {
    pomale.emplace_back(s.port());
    pomale.back().Posli(Get("/pomaly"));
  }
  ASSERT_TRUE(Pockaj([&] { return zacate == 20; }));
  EXPECT_EQ(s.server().VlaknaNaObsluhu(), 20u);
  Klient k(s.port());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(k.Ziadaj(Get("/nie/rychly")).telo, "/nie/rychly");
  // A connection whose handler blocked gets its next request served on the loop again.
  for (auto& p : pomale) EXPECT_TRUE(p.Ticho());
  uvolni.Zrus();
  for (auto& p : pomale) {
    EXPECT_EQ(p.Citaj().telo, "/pomaly");
    EXPECT_EQ(p.Ziadaj(Get("/nie/dalsi")).telo, "/nie/dalsi");
  }
}

TEST(ServerConcurrent, IdlePoolThreadsEnd) {
  Kontext uvolni;
  std::atomic<int> zacate{0};
  Trasy t([&](ResponseWriter& w, Request&) {
    ++zacate;
    uvolni.Cakaj();
    (void)w.Write("ok");
  });
  Beziaci s(t, Moznosti{.slucky = 2, .necinne_vlakno = 50ms});
  EXPECT_EQ(s.server().VlaknaNaObsluhu(), 0u);
  std::vector<Klient> klienti;
  for (int i = 0; i < 10; ++i) {
    klienti.emplace_back(s.port());
    klienti.back().Posli(Get("/drzi"));
  }
  ASSERT_TRUE(Pockaj([&] { return zacate == 10; }));
  EXPECT_EQ(s.server().VlaknaNaObsluhu(), 10u);
  uvolni.Zrus();
  for (auto& k : klienti) EXPECT_EQ(k.Citaj().telo, "ok");
  // Kept-alive connections do not keep threads: once idle for a moment, none is left.
  EXPECT_TRUE(Pockaj([&] { return s.server().VlaknaNaObsluhu() == 0; }, 5s)) << s.server().VlaknaNaObsluhu();
  for (auto& k : klienti) EXPECT_EQ(k.Ziadaj(Get("/znova")).telo, "ok");
}

TEST(ServerConcurrent, LoopRepliesWaitForSlowReaders) {
  // Replies larger than the socket takes at once, to a client that does not read yet:
  // bytes held by their owner and a range of a file the handler has closed again. The
  // loop goes on serving others meanwhile, and the bytes arrive whole.
  constexpr size_t kVelkost = 24 << 20;
  std::string bajty(kVelkost, '\0');
  for (size_t i = 0; i < bajty.size(); ++i) bajty[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);
  std::mutex mu;
  auto drzane = std::make_shared<const std::string>(bajty);
  std::weak_ptr<const std::string> sledovane = drzane;
  auto adresar = zaklad::VytvorDocasnyAdresar("gv-slucka");
  ASSERT_TRUE(adresar) << adresar.error().Text();
  const std::string cesta = *adresar + "/subor";
  ASSERT_FALSE(zaklad::ZapisSubor(cesta, bajty));

  Trasy t([&](ResponseWriter& w, Request& r) {
    if (r.path == "/nie/pamat") {
      std::shared_ptr<const std::string> d;
      {
        std::lock_guard lock(mu);
        d = drzane;
      }
      ServeContent(w, r, "x.bin", Obsah{.size = static_cast<int64_t>(d->size()), .data = *d, .drzitel = d});
    } else if (r.path == "/nie/subor") {
      auto subor = zaklad::Subor::Otvor(cesta);
      if (!subor) return NotFound(w);
      ServeContent(w, r, "x.bin", Obsah{.size = subor->Velkost(), .subor = &*subor});
    } else {
      (void)w.Write("ok");
    }
  });
  Beziaci s(t, Moznosti{.slucky = 1});
  Klient pamat(s.port()), subor(s.port());
  pamat.Posli(Get("/nie/pamat") + Get("/nie/ine"));
  subor.Posli(Get("/nie/subor", "Range: bytes=1000-\r\n"));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/nie/ine")).telo, "ok");

  {
    std::lock_guard lock(mu);
    drzane.reset();
  }
  auto o = pamat.Citaj();
  EXPECT_EQ(o.status, 200);
  EXPECT_TRUE(o.telo == bajty) << o.telo.size();
  // The pipelined request waited for the end of the reply before it.
  EXPECT_EQ(pamat.Citaj().telo, "ok");
  EXPECT_TRUE(Pockaj([&] { return sledovane.expired(); }, 5s)) << "bytes kept after the reply";
  auto r = subor.Citaj();
  EXPECT_EQ(r.status, 206);
  EXPECT_TRUE(r.telo == bajty.substr(1000)) << r.telo.size();
  std::error_code ec;
  std::filesystem::remove_all(*adresar, ec);
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// A client that asks for a large reply and then reads none of it is not waited for beyond
// the write deadline: on the loop the connection is closed and the queued bytes released,
// on a thread the handler's write fails and its context is cancelled. The server serves
// others meanwhile.
TEST(ServerConcurrent, RepliesNobodyReadsAreDropped) {
  constexpr size_t kVelkost = 64 << 20;
  std::mutex mu;
  const auto bajty = std::make_shared<const std::string>(kVelkost, 'x');
  std::shared_ptr<const std::string> drzane;
  std::atomic<int> zlyhane_zapisy{0}, zrusene{0};
  Trasy t([&](ResponseWriter& w, Request& r) {
    if (r.path.ends_with("/ine")) return (void)w.Write("ok");
    std::shared_ptr<const std::string> d;
    {
      std::lock_guard lock(mu);
      d = std::exchange(drzane, nullptr);
    }
    if (!d) return;
    auto n = w.WriteShared(*d, d);
    if (r.path.starts_with("/nie/")) return;
    if (n) n = w.Write(*d);  // more than the socket buffers hold, in case the first fit
    if (!n && zaklad::Is(n.error(), ErrTimeout)) ++zlyhane_zapisy;
    if (r.ctx.Zruseny()) ++zrusene;
  });
  for (const char* cesta : {"/nie/velke", "/ano/velke"}) {
    SCOPED_TRACE(cesta);
    {
      std::lock_guard lock(mu);
      drzane = bajty;
    }
    Beziaci s(t, Moznosti{.write_idle_timeout = 300ms, .slucky = 1});
    Klient necita(s.port());
    necita.Posli(Get(cesta));
    EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/nie/ine")).telo, "ok");
    EXPECT_EQ(Klient(s.port()).Ziadaj(Get("/ano/ine")).telo, "ok");
    if (std::string_view(cesta).starts_with("/ano/")) {
      EXPECT_TRUE(Pockaj([&] { return zlyhane_zapisy == 1 && zrusene == 1; }));
    } else {
      // The test's own copy is the only one left once the server dropped the connection.
      EXPECT_TRUE(Pockaj([&] { return bajty.use_count() == 1; })) << "bytes kept for a client that reads nothing";
    }
    // Reading now finds the connection cut short.
    EXPECT_LT(necita.CitajVsetko().size(), kVelkost);
  }
}

}  // namespace
}  // namespace http
