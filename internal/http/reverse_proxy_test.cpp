#include "internal/http/reverse_proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "internal/http/httptest/testovaci_klient.hpp"
#include "internal/http/httptest/zaznam.hpp"

namespace http {
namespace {

using namespace std::chrono_literals;
using httptest::Get;
using httptest::Klient;
using httptest::TestServer;

// What the target saw of the last request.
struct Videne {
  std::string method, raw_path, raw_query, host, remote_addr;
  Header header;
  int64_t content_length = 0;
  std::string telo;
};

// A target server that remembers what it saw and answers through the given function.
class CielovyServer {
 public:
  explicit CielovyServer(std::function<void(ResponseWriter&, Request&)> odpovedz = {}, Moznosti m = {})
      : odpovedz_(std::move(odpovedz)),
        server_(
            [this](ResponseWriter& w, Request& r) {
              {
                std::lock_guard lock(mu_);
                videne_ = Videne{r.method, r.raw_path, r.raw_query, r.host, r.remote_addr, r.header, r.content_length, {}};
              }
              if (odpovedz_) return odpovedz_(w, r);
              auto telo = CitajNajviac(*r.body, 64 << 20);
              std::lock_guard lock(mu_);
              videne_.telo = telo ? *telo : "chyba: " + telo.error().Text();
              (void)w.Write("ok");
            },
            std::move(m)) {}
  int port() const { return server_.port(); }
  Videne videne() {
    std::lock_guard lock(mu_);
    return videne_;
  }

 private:
  std::function<void(ResponseWriter&, Request&)> odpovedz_;
  std::mutex mu_;
  Videne videne_;
  TestServer server_;
};

// A server on 127.0.0.1 that forwards everything to a target port, recording every
// failure its hook sees (and answering 502 with the failure's text while it can).
class Proxy {
 public:
  // zapis: the server's write_idle_timeout towards its clients.
  explicit Proxy(int port_ciela, MoznostiProxy m = {}, std::chrono::nanoseconds zapis = 60s)
      : proxy_(m),
        server_(
            [this, port_ciela](ResponseWriter& w, Request& r) {
              proxy_.Preposli(w, r, http::Ciel::Loopback(port_ciela),
                              [this](ResponseWriter& w2, const Request&, const ZlyhanieProxy& z) {
                                {
                                  std::lock_guard lock(mu_);
                                  zlyhania_.push_back(z);
                                }
                                cv_.notify_all();
                                if (!z.odpoved_zacata) ErrorReply(w2, "zlyhanie: " + z.chyba.Text(), 502);
                              });
            },
            Moznosti{.write_idle_timeout = zapis, .log = [](std::string_view) {}}) {}
  int port() const { return server_.port(); }
  std::vector<ZlyhanieProxy> zlyhania() {
    std::lock_guard lock(mu_);
    return zlyhania_;
  }
  // Waits until the hook has seen a failure.
  std::optional<ZlyhanieProxy> CakajNaZlyhanie(std::chrono::milliseconds d = 5s) {
    std::unique_lock lock(mu_);
    if (!cv_.wait_for(lock, d, [&] { return !zlyhania_.empty(); })) return std::nullopt;
    return zlyhania_.front();
  }

 private:
  ReverseProxy proxy_;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<ZlyhanieProxy> zlyhania_;
  TestServer server_;
};

// A target that speaks raw bytes: on every connection it reads a request header, writes
// the given answer, then closes or (zavriet false) keeps the connection open until it ends.
// With a koniec callback it instead waits for the proxy to end the connection and reports
// how long that took after the answer was written.
class SurovyCiel {
 public:
  explicit SurovyCiel(std::string odpoved, bool zavriet = true,
                      std::function<void(std::chrono::steady_clock::duration)> koniec = {})
      : odpoved_(std::move(odpoved)), zavriet_(zavriet), koniec_(std::move(koniec)) {
    auto l = Listener::Listen("127.0.0.1", 0);
    if (!l) throw std::runtime_error(l.error().Text());
    port_ = l->Port();
    listener_ = std::move(*l);
    vlakno_ = std::thread([this] { Bez(); });
  }
  ~SurovyCiel() {
    stop_ = true;
    vlakno_.join();
    for (int fd : otvorene_) detail::soket::Zavri(fd);
  }
  int port() const { return port_; }
  int spojenia() const { return spojenia_; }

 private:
  void Bez() {
    while (!stop_) {
      if (!detail::soket::CakajNaCitanie(listener_.fd(), 20ms)) continue;
      detail::soket::Prijate p;
      if (detail::soket::Prijmi(listener_.fd(), p, nullptr) != detail::soket::Prijatie::Ok) continue;
      ++spojenia_;
      std::string prijate;
      while (prijate.find("\r\n\r\n") == std::string::npos) {
        char b[4096];
        auto n = detail::soket::Citaj(p.fd, b, sizeof b, 5s);
        if (!n || *n == 0) break;
        prijate.append(b, *n);
      }
      const std::string_view kusy[] = {odpoved_};
      (void)detail::soket::Pis(p.fd, kusy);
      if (koniec_) {
        const auto od = std::chrono::steady_clock::now();
        char b[4096];
        while (true) {
          auto n = detail::soket::Citaj(p.fd, b, sizeof b, 10s);
          if (!n || *n == 0) break;
        }
        koniec_(std::chrono::steady_clock::now() - od);
      }
      if (zavriet_) {
        detail::soket::Zavri(p.fd);
      } else {
        otvorene_.push_back(p.fd);
      }
    }
  }

  std::string odpoved_;
  bool zavriet_;
  std::function<void(std::chrono::steady_clock::duration)> koniec_;
  Listener listener_ = std::move(*Listener::Listen("127.0.0.1", 0));
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> spojenia_{0};
  std::vector<int> otvorene_;
  std::thread vlakno_;
};

TEST(ReverseProxy, ForwardsPathQueryAndHost) {
  CielovyServer ciel;
  Proxy proxy(ciel.port());
  Klient k(proxy.port());
  struct {
    std::string target, path, query;
  } pripady[] = {
      {"/wms/x?y=1", "/wms/x", "y=1"},
      {"/a%2Fb/%C3%A1?q=%20+x&q=2", "/a%2Fb/%C3%A1", "q=%20+x&q=2"},
      {"/wms", "/wms", ""},
      // A query with a semicolon or a broken escape keeps only the pairs that parse.
      {"/a?x=1;y=2&z=3", "/a", "z=3"},
      {"/a?c=2&b=%zz&a=%41", "/a", "a=A&c=2"},
      {"/a?only;semi", "/a", ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.target);
    auto o = k.Ziadaj(Get(p.target));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.telo, "ok");
    auto v = ciel.videne();
    EXPECT_EQ(v.method, "GET");
    EXPECT_EQ(v.raw_path, p.path);
    EXPECT_EQ(v.raw_query, p.query);
    EXPECT_EQ(v.host, "127.0.0.1:" + std::to_string(ciel.port()));
  }
  // The method is kept whatever it is.
  auto o = k.Ziadaj(Get("/m", "Content-Length: 0\r\n", "DELETE"));
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(ciel.videne().method, "DELETE");
}

TEST(ReverseProxy, DropsHopByHopAndForwardingHeadersBothWays) {
  CielovyServer ciel([](ResponseWriter& w, Request&) {
    w.header().Set("Connection", "X-Spoj");
    w.header().Set("X-Spoj", "1");
    w.header().Set("Keep-Alive", "timeout=5");
    w.header().Set("Proxy-Authenticate", "Basic");
    w.header().Set("Proxy-Iny", "1");
    w.header().Set("Upgrade", "h2c");
    w.header().Set("Trailer", "X-Koniec");
    w.header().Set("Te", "trailers");
    w.header().Set("X-Zostava", "ano");
    w.header().Set("Content-Type", "text/plain");
    (void)w.Write("telo");
  });
  Proxy proxy(ciel.port());
  Klient k(proxy.port());
  auto o = k.Ziadaj(Get("/h",
                        "Connection: keep-alive, X-Hop\r\nX-Hop: a\r\nKeep-Alive: 300\r\n"
                        "Proxy-Authorization: Basic eA==\r\nProxy-Connection: keep-alive\r\nTE: trailers\r\n"
                        "Upgrade: websocket\r\nTrailer: X-T\r\nForwarded: for=1.2.3.4\r\n"
                        "X-Forwarded-For: 1.2.3.4\r\nX-Forwarded-Host: evil\r\nX-Forwarded-Proto: https\r\n"
                        "X-Zostava: ano\r\nAccept: */*\r\n"));
  ASSERT_EQ(o.status, 200);
  EXPECT_EQ(o.telo, "telo");
  const Header h = ciel.videne().header;
  for (const char* k2 : {"Connection", "X-Hop", "Keep-Alive", "Proxy-Authorization", "Proxy-Connection", "Te",
                         "Upgrade", "Trailer", "Forwarded", "X-Forwarded-For", "X-Forwarded-Host",
                         "X-Forwarded-Proto"}) {
    EXPECT_FALSE(h.Has(k2)) << "to the target: " << k2;
  }
  EXPECT_EQ(h.Get("X-Zostava"), "ano");
  EXPECT_EQ(h.Get("Accept"), "*/*");
  for (const char* k2 : {"Connection", "X-Spoj", "Keep-Alive", "Proxy-Authenticate", "Proxy-Iny", "Upgrade",
                         "Trailer", "Te"}) {
    EXPECT_FALSE(o.Ma(k2)) << "to the client: " << k2;
  }
  EXPECT_EQ(o.Pole("X-Zostava"), "ano");
  EXPECT_EQ(o.Pole("Content-Type"), "text/plain");
  EXPECT_EQ(o.Pole("Content-Length"), "4");
}

TEST(ReverseProxy, ForwardsRequestBodies) {
  CielovyServer ciel;
  Proxy proxy(ciel.port());
  std::string velke(24 << 20, '\0');
  for (size_t i = 0; i < velke.size(); ++i) velke[i] = static_cast<char>('a' + (i * 7919) % 26);
  struct {
    const char* nazov;
    std::string poziadavka, telo;
    int64_t dlzka_u_ciela;
  } pripady[] = {
      {"Content-Length", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 5\r\n\r\nahoj!", "ahoj!", 5},
      {"chunked", "PUT /p HTTP/1.1\r\nHost: t\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
       "abcde", -1},
      {"100-continue", "POST /p HTTP/1.1\r\nHost: t\r\nExpect: 100-continue\r\nContent-Length: 3\r\n\r\nxyz", "xyz", 3},
      {"empty POST", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: 0\r\n\r\n", "", 0},
      {"24 MiB", "POST /p HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(velke.size()) + "\r\n\r\n" + velke,
       velke, static_cast<int64_t>(velke.size())},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    Klient k(proxy.port());
    auto o = k.Ziadaj(p.poziadavka);
    if (o.status == 100) o = k.Citaj();
    EXPECT_EQ(o.status, 200);
    auto v = ciel.videne();
    EXPECT_EQ(v.content_length, p.dlzka_u_ciela);
    EXPECT_FALSE(v.header.Has("Expect"));
    EXPECT_TRUE(v.telo == p.telo) << v.telo.size() << " bytes instead of " << p.telo.size();
  }
}

// A target that refuses a large upload after its first 64 KiB: the refusal reaches the
// client while most of the body has not even been sent, so the proxy cannot have held it.
TEST(ReverseProxy, AnswerBeforeTheWholeBodyStreamsBack) {
  CielovyServer ciel([](ResponseWriter& w, Request& r) {
    std::string kus(64 << 10, '\0');
    size_t spolu = 0;
    while (spolu < kus.size()) {
      auto n = r.body->Read(std::span(kus).subspan(spolu));
      if (!n || *n == 0) break;
      spolu += *n;
    }
    ErrorReply(w, "príliš veľké", 413);
  });
  Proxy proxy(ciel.port());
  Klient k(proxy.port());
  constexpr size_t kDlzka = size_t{1} << 30;
  k.Posli("POST /upload HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(kDlzka) + "\r\n\r\n");
  std::atomic<size_t> poslane{0};
  std::atomic<bool> dost{false};
  std::thread posielac([&] {
    const std::string kus(256 << 10, 'x');
    while (!dost && poslane < kDlzka && k.SkusPoslat(kus)) poslane += kus.size();
  });
  auto o = k.Citaj();
  const size_t pri_odpovedi = poslane;
  dost = true;
  // The server drops a little more of the body and then closes, which ends the sender.
  posielac.join();
  EXPECT_EQ(o.status, 413);
  EXPECT_EQ(o.telo, "príliš veľké\n");
  EXPECT_LT(pri_odpovedi, kDlzka / 8) << "the answer came only after the client sent " << pri_odpovedi;
  EXPECT_TRUE(proxy.zlyhania().empty());
}

// A latch the target waits on, so that a test can show what reached the client before the
// target went on.
class Zavora {
 public:
  void Otvor() {
    std::lock_guard lock(mu_);
    otvorena_ = true;
    cv_.notify_all();
  }
  bool Cakaj(std::chrono::milliseconds d = 10s) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, d, [&] { return otvorena_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool otvorena_ = false;
};

// The first part of an answer reaches the client while the target is still waiting to send
// the rest: an event stream (chunked), and a large answer with a Content-Length.
TEST(ReverseProxy, StreamsTheAnswerAsItComes) {
  // No piece of it looks like another, so a piece lost, doubled or moved shows.
  std::string mb(1 << 20, '\0');
  for (size_t i = 0; i < mb.size(); ++i) mb[i] = static_cast<char>('a' + i % 23);
  struct {
    const char* nazov;
    std::function<void(ResponseWriter&)> zaciatok, zvysok;
    std::string prve, cele;
    bool chunked;
  } pripady[] = {
      {"event stream",
       [](ResponseWriter& w) {
         w.header().Set("Content-Type", "text/event-stream");
         (void)w.Write("data: 1\n\n");
         (void)w.Flush();
       },
       [](ResponseWriter& w) { (void)w.Write("data: 2\n\n"); }, "data: 1\n\n", "data: 1\n\ndata: 2\n\n", true},
      {"8 MiB with Content-Length",
       [&](ResponseWriter& w) {
         w.header().Set("Content-Length", std::to_string(8 * mb.size()));
         (void)w.Write(mb);
         (void)w.Flush();
       },
       [&](ResponseWriter& w) {
         for (int i = 1; i < 8; ++i) (void)w.Write(mb);
       },
       mb, [&] {
         std::string s;
         for (int i = 0; i < 8; ++i) s += mb;
         return s;
       }(),
       false},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    Zavora zavora;
    std::atomic<bool> skoncil{false};
    CielovyServer ciel([&](ResponseWriter& w, Request&) {
      p.zaciatok(w);
      zavora.Cakaj();
      p.zvysok(w);
      skoncil = true;
    });
    Proxy proxy(ciel.port());
    Klient k(proxy.port());
    k.Posli(Get("/prud"));
    std::string hlavicka = k.CitajPo("\r\n\r\n");
    EXPECT_EQ(hlavicka.find("Transfer-Encoding: chunked") != std::string::npos, p.chunked) << hlavicka;
    std::string prve;
    while (prve.size() < p.prve.size()) {
      if (p.chunked) {
        size_t n = std::stoul(k.CitajPo("\r\n"), nullptr, 16);
        prve += k.CitajN(n + 2).substr(0, n);
      } else {
        prve += k.CitajN(p.prve.size());
      }
    }
    EXPECT_FALSE(skoncil.load());
    EXPECT_TRUE(prve == p.prve);
    zavora.Otvor();
    std::string zvysok;
    if (p.chunked) {
      while (true) {
        size_t n = std::stoul(k.CitajPo("\r\n"), nullptr, 16);
        if (n == 0) {
          k.CitajPo("\r\n");
          break;
        }
        zvysok += k.CitajN(n + 2).substr(0, n);
      }
    } else {
      zvysok = k.CitajN(p.cele.size() - prve.size());
    }
    EXPECT_TRUE(prve + zvysok == p.cele);
    // The connection is still good for the next request.
    EXPECT_EQ(k.Ziadaj(Get("/dalsi")).status, 200);
  }
}

// Answers without a body keep their framing, so the client's connection goes on.
TEST(ReverseProxy, AnswersWithoutBody) {
  CielovyServer ciel([](ResponseWriter& w, Request& r) {
    if (r.raw_path == "/304") {
      w.header().Set("ETag", "\"v1\"");
      w.WriteHeader(304);
    } else if (r.raw_path == "/204") {
      w.WriteHeader(204);
    } else {
      w.header().Set("Content-Type", "text/plain");
      w.header().Set("Content-Length", "1234");
      if (r.method != "HEAD") (void)w.Write(std::string(1234, 'h'));
    }
  });
  Proxy proxy(ciel.port());
  Klient k(proxy.port());
  struct {
    std::string poziadavka;
    int status;
    std::string pole, hodnota;
    bool head = false;
  } pripady[] = {
      {Get("/subor", "", "HEAD"), 200, "Content-Length", "1234", true},
      {Get("/304", "If-None-Match: \"v1\"\r\n"), 304, "Etag", "\"v1\""},
      {Get("/204"), 204, "", ""},
      {Get("/subor"), 200, "Content-Length", "1234"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.poziadavka);
    auto o = k.Ziadaj(p.poziadavka, p.head);
    EXPECT_EQ(o.status, p.status);
    if (!p.pole.empty()) {
      EXPECT_EQ(o.Pole(p.pole), p.hodnota);
    }
    EXPECT_FALSE(o.Ma("Transfer-Encoding"));
    EXPECT_EQ(o.telo, p.head || p.status != 200 ? "" : std::string(1234, 'h'));
  }
  EXPECT_EQ(ciel.videne().method, "GET");
  // Nothing stray came after the answers.
  EXPECT_TRUE(k.Ticho());
}

// Answers the target frames in other ways than a Content-Length reach the client whole.
TEST(ReverseProxy, ChunkedAndUnframedAnswers) {
  struct {
    const char* nazov;
    std::string odpoved;
    std::string telo;
  } pripady[] = {
      {"chunked in pieces", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n1;ext=1\r\nd\r\n0\r\nX-T: 1\r\n\r\n",
       "abcd"},
      {"until the target closes", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nvsetko do konca", "vsetko do konca"},
      {"HTTP/1.0", "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok", "ok"},
      {"a 100 KiB header field", "HTTP/1.1 200 OK\r\nX-Dlhe: " + std::string(100 << 10, 'd') + "\r\nContent-Length: 2\r\n\r\nok",
       "ok"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    SurovyCiel ciel(p.odpoved);
    Proxy proxy(ciel.port());
    Klient k(proxy.port());
    auto o = k.Ziadaj(Get("/"));
    EXPECT_EQ(o.status, 200);
    EXPECT_EQ(o.telo, p.telo);
    EXPECT_FALSE(o.Ma("X-T"));
    EXPECT_TRUE(proxy.zlyhania().empty());
    EXPECT_EQ(k.Ziadaj(Get("/")).telo, p.telo);
  }
}

// Every way the target can fail reaches the hook; before the answer has begun the hook
// answers, after it the client's connection is cut so that the answer never looks whole.
TEST(ReverseProxy, FailuresGoToTheHook) {
  auto zavrety_port = [] {
    auto l = Listener::Listen("127.0.0.1", 0);
    return l->Port();  // closed again at once
  };
  struct {
    const char* nazov;
    std::string odpoved;  // of a raw target; empty with port: nothing listens
    bool zavriet;
    std::string chyba;
    bool zacata;
    MoznostiProxy m = {};
  } pripady[] = {
      {"target down", "", true, "connect: connection refused", false},
      {"closes without answer", "", true, "EOF", false},
      {"not HTTP", "SSH-2.0-OpenSSH\r\n\r\n", true, "malformed HTTP response", false},
      {"header too large", "HTTP/1.1 200 OK\r\nX-Velke: " + std::string(4096, 'v') + "\r\n\r\n", true,
       "server response headers exceeded 1024 bytes", false, MoznostiProxy{.max_response_header_bytes = 1024}},
      {"no answer in time", "", false, "timeout awaiting response headers", false,
       MoznostiProxy{.response_header_timeout = 200ms}},
      {"upgrade", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: x\r\n\r\n", true, "101", false},
      {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nlen desat", true, "unexpected EOF", true},
      {"chunks cut short", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nkus!\r\n", true,
       "unexpected EOF", true},
      {"long body cut short",
       "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n" + std::string(600 << 10, 'b'), true,
       "unexpected EOF", true},
      {"body goes quiet", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nzaciatok", false, "i/o timeout", true,
       MoznostiProxy{.idle_timeout = 200ms}},
      {"long body goes quiet",
       "HTTP/1.1 200 OK\r\nContent-Length: 10485760\r\n\r\n" + std::string(600 << 10, 'b'), false,
       "read: i/o timeout", true, MoznostiProxy{.idle_timeout = 200ms}},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    std::optional<SurovyCiel> surovy;
    int port;
    if (std::string_view(p.nazov) == "target down") {
      port = zavrety_port();
    } else {
      surovy.emplace(p.odpoved, p.zavriet);
      port = surovy->port();
    }
    Proxy proxy(port, p.m);
    Klient k(proxy.port());
    k.Posli(Get("/x"));
    auto z = proxy.CakajNaZlyhanie();
    ASSERT_TRUE(z.has_value());
    EXPECT_NE(z->chyba.Text().find(p.chyba), std::string::npos) << z->chyba.Text();
    EXPECT_EQ(z->odpoved_zacata, p.zacata);
    if (!p.zacata) {
      auto o = k.Citaj();
      EXPECT_EQ(o.status, 502);
      EXPECT_EQ(o.telo, "zlyhanie: " + z->chyba.Text() + "\n");
    } else {
      std::string vsetko = k.CitajVsetko();
      EXPECT_TRUE(vsetko.starts_with("HTTP/1.1 200 OK\r\n")) << vsetko;
      EXPECT_FALSE(vsetko.ends_with("0\r\n\r\n")) << vsetko;
      for (size_t dlzka : {size_t{100}, size_t{10485760}}) {
        if (vsetko.find("Content-Length: " + std::to_string(dlzka) + "\r\n") != std::string::npos) {
          EXPECT_LT(vsetko.size() - vsetko.find("\r\n\r\n") - 4, dlzka);
        }
      }
    }
  }
}

// When the client goes away the target sees its connection close at once: while it
// prepares its answer, in the middle of a stream and in the middle of a long body.
TEST(ReverseProxy, ClientGoneEndsTheExchange) {
  struct {
    const char* nazov;
    std::string odpoved;
    std::string caka;  // what the client reads before it goes
  } pripady[] = {
      {"before the answer", "", ""},
      {"mid-stream", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\ndata: 1\n\n\r\n", "data: 1\n\n"},
      {"mid long body", "HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n" + std::string(1 << 20, 'd'),
       std::string(1 << 20, 'd')},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    std::promise<std::chrono::steady_clock::duration> koniec;
    SurovyCiel ciel(p.odpoved, true, [&](auto d) { koniec.set_value(d); });
    Proxy proxy(ciel.port());
    auto vysledok = koniec.get_future();
    {
      Klient k(proxy.port());
      k.Posli(Get("/dlho"));
      if (p.caka.empty()) {
        while (ciel.spojenia() == 0) std::this_thread::sleep_for(5ms);
      } else {
        k.CitajPo(p.caka);
      }
      std::this_thread::sleep_for(50ms);
      k.Resetuj();
    }
    ASSERT_EQ(vysledok.wait_for(5s), std::future_status::ready);
    EXPECT_LT(vysledok.get(), 2s);
    EXPECT_TRUE(proxy.zlyhania().empty());
  }
}

// A long answer to a writer other than the server's own (a recorder here) is copied, whole.
TEST(ReverseProxy, LongAnswerToAnotherWriter) {
  std::string telo(3 << 20, '\0');
  for (size_t i = 0; i < telo.size(); ++i) telo[i] = static_cast<char>('a' + i % 23);
  CielovyServer ciel([&](ResponseWriter& w, Request&) {
    w.header().Set("Content-Length", std::to_string(telo.size()));
    (void)w.Write(telo);
  });
  ReverseProxy proxy;
  httptest::TestRequest t("GET", "/velke");
  t.r.content_length = 0;
  httptest::Zaznam w;
  proxy.Preposli(w, t.r, Ciel::Loopback(ciel.port()));
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body.size(), telo.size());
  EXPECT_TRUE(w.body == telo);
}

// A kept connection that the target drops when the next request arrives, before any
// answer: a request that may be sent again goes once more on a new connection; one whose
// body was sent is not sent twice, and the client gets 502.
TEST(ReverseProxy, ResendsOnlyWhatIsSafe) {
  struct {
    const char* nazov;
    std::string poziadavka;
    int status;
    int prijate;  // requests the target saw
  } pripady[] = {
      {"GET", Get("/2"), 200, 3},
      {"POST with a body", "POST /2 HTTP/1.1\r\nHost: t\r\nContent-Length: 4\r\n\r\ntelo", 502, 2},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    auto l = Listener::Listen("127.0.0.1", 0);
    ASSERT_TRUE(l.has_value());
    std::atomic<int> prijate{0};
    std::atomic<bool> stop{false};
    // On every connection: the first request answered, the connection dropped at the next.
    std::thread ciel([&] {
      auto poziadavka = [&](int fd) {
        std::string b;
        while (b.find("\r\n\r\n") == std::string::npos) {
          char k[4096];
          auto n = detail::soket::Citaj(fd, k, sizeof k, 5s);
          if (!n || *n == 0) return false;
          b.append(k, *n);
        }
        ++prijate;
        return true;
      };
      while (!stop) {
        if (!detail::soket::CakajNaCitanie(l->fd(), 20ms)) continue;
        detail::soket::Prijate pr;
        if (detail::soket::Prijmi(l->fd(), pr, nullptr) != detail::soket::Prijatie::Ok) continue;
        if (poziadavka(pr.fd)) {
          const std::string_view ok[] = {"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"};
          (void)detail::soket::Pis(pr.fd, ok);
          (void)poziadavka(pr.fd);
        }
        detail::soket::Zavri(pr.fd);
      }
    });
    {
      Proxy proxy(l->Port());
      Klient k(proxy.port());
      EXPECT_EQ(k.Ziadaj(Get("/1")).status, 200);
      EXPECT_EQ(k.Ziadaj(p.poziadavka).status, p.status);
      EXPECT_EQ(prijate.load(), p.prijate);
    }
    stop = true;
    ciel.join();
  }
}

// A side that stops reading does not hold the exchange: the target that takes no more of
// a long request body fails it with 502, a client that reads no more of a long answer
// gets its connection cut and the target's connection closed.
TEST(ReverseProxy, StalledWritesEnd) {
  {
    SCOPED_TRACE("target stops reading the body");
    SurovyCiel ciel("", false);  // reads the header, then nothing; answers nothing
    Proxy proxy(ciel.port(), MoznostiProxy{.write_idle_timeout = 300ms});
    Klient k(proxy.port());
    constexpr size_t kTelo = size_t{256} << 20;  // more than every socket buffer between them
    std::thread posielac([&] {
      const std::string hlavicka =
          "POST /nahraj HTTP/1.1\r\nHost: t\r\nContent-Length: " + std::to_string(kTelo) + "\r\n\r\n";
      if (!k.SkusPoslat(hlavicka)) return;
      const std::string mb(1 << 20, 'n');
      for (size_t i = 0; i < kTelo; i += mb.size()) {
        if (!k.SkusPoslat(mb)) return;
      }
    });
    auto z = proxy.CakajNaZlyhanie(10s);
    ASSERT_TRUE(z.has_value());
    EXPECT_NE(z->chyba.Text().find("write: i/o timeout"), std::string::npos) << z->chyba.Text();
    EXPECT_FALSE(z->odpoved_zacata);
    EXPECT_EQ(k.Citaj().status, 502);
    k.ZavriZapis();
    posielac.join();
  }
  {
    SCOPED_TRACE("client stops reading the answer");
    std::promise<std::chrono::steady_clock::duration> koniec;
    SurovyCiel ciel("HTTP/1.1 200 OK\r\nContent-Length: 1073741824\r\n\r\n" + std::string(64 << 20, 'o'), true,
                    [&](auto d) { koniec.set_value(d); });
    Proxy proxy(ciel.port(), {}, 300ms);
    Klient k(proxy.port());
    k.Posli(Get("/velke"));
    k.CitajPo("\r\n\r\n");
    auto vysledok = koniec.get_future();
    ASSERT_EQ(vysledok.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(proxy.zlyhania().empty());
    EXPECT_TRUE(k.Zatvorene(5s));
  }
}

// A second request goes over the target connection of the first; a kept connection the
// target has closed in the meantime is replaced without the client noticing.
TEST(ReverseProxy, ReusesTargetConnections) {
  CielovyServer ciel({}, Moznosti{.read_header_timeout = 300ms});
  Proxy proxy(ciel.port());
  Klient k(proxy.port());
  ASSERT_EQ(k.Ziadaj(Get("/1")).status, 200);
  const std::string prva = ciel.videne().remote_addr;
  ASSERT_EQ(k.Ziadaj(Get("/2")).status, 200);
  EXPECT_EQ(ciel.videne().remote_addr, prva);
  std::this_thread::sleep_for(600ms);  // the target closes the idle connection
  auto o = k.Ziadaj(Get("/3"));
  EXPECT_EQ(o.status, 200);
  EXPECT_EQ(ciel.videne().raw_path, "/3");
  EXPECT_NE(ciel.videne().remote_addr, prva);
  EXPECT_TRUE(proxy.zlyhania().empty());
}

}  // namespace
}  // namespace http

namespace http {
namespace {

// Many clients at once over the shared idle connections: every answer belongs to its own
// request (a connection handed back too early or twice would mix them up).
TEST(ReverseProxyConcurrent, ClientsShareTargetConnections) {
  CielovyServer ciel([](ResponseWriter& w, Request& r) {
    auto telo = CitajNajviac(*r.body, 1 << 20);
    w.header().Set("Content-Type", "text/plain");
    if (r.raw_query == "prud=1") {
      (void)w.Write(r.raw_path);
      (void)w.Flush();
    }
    (void)w.Write(r.raw_path + "|" + (telo ? *telo : std::string("?")));
  });
  Proxy proxy(ciel.port(), MoznostiProxy{.max_idle_spojeni = 4});
  constexpr int kKlienti = 12, kPoziadavky = 40;
  std::atomic<int> zle{0};
  std::vector<std::thread> vlakna;
  for (int t = 0; t < kKlienti; ++t) {
    vlakna.emplace_back([&, t] {
      Klient k(proxy.port());
      for (int i = 0; i < kPoziadavky; ++i) {
        const std::string cesta = "/k" + std::to_string(t) + "/" + std::to_string(i);
        const std::string telo(static_cast<size_t>(i * 97 % 5000), static_cast<char>('a' + t));
        const bool prud = i % 3 == 0;
        auto o = k.Ziadaj("POST " + cesta + (prud ? "?prud=1" : "") + " HTTP/1.1\r\nHost: t\r\nContent-Length: " +
                          std::to_string(telo.size()) + "\r\n\r\n" + telo);
        const std::string caka = (prud ? cesta : "") + cesta + "|" + telo;
        if (o.status != 200 || o.telo != caka) ++zle;
      }
    });
  }
  for (auto& v : vlakna) v.join();
  EXPECT_EQ(zle.load(), 0);
  EXPECT_TRUE(proxy.zlyhania().empty());
}

}  // namespace
}  // namespace http
