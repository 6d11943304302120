// The service proxy over a host with real service processes (the test plugin) that report
// the port of a small HTTP server run by the test.
#include "internal/sluzby/proxy.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "internal/http/httptest/testovaci_klient.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/pluginy/pripravky_test.hpp"

namespace sluzby {
namespace {

using namespace pluginy::test;
using httptest::Get;
using httptest::Klient;
using httptest::TestServer;

// What the service behind the proxy saw of the last request.
struct Videne {
  std::string method, raw_path, raw_query, host, telo, xff, forwarded;
};

class Sluzba {
 public:
  Sluzba()
      : server_([this](http::ResponseWriter& w, http::Request& r) {
          Videne v{r.method, r.raw_path, r.raw_query, r.host, {}, r.header.Get("X-Forwarded-For"),
                   r.header.Get("Forwarded")};
          char buf[4096];
          while (true) {
            auto n = r.body->Read(buf);
            if (!n || *n == 0) break;
            v.telo.append(buf, *n);
          }
          {
            std::lock_guard l(mu_);
            videne_ = v;
          }
          w.header().Set("Content-Type", "text/plain");
          w.header().Set("X-Sluzba", "ano");
          w.WriteHeader(201);
          (void)w.Write("zo sluzby");
        }) {}
  int port() const { return server_.port(); }
  Videne videne() const {
    std::lock_guard l(mu_);
    return videne_;
  }

 private:
  mutable std::mutex mu_;
  Videne videne_;
  TestServer server_;
};

std::string Rezim(const std::string& manifest, int port) {
  return R"({"manifest":)" + manifest + R"(,"identify":{"sluzba":"t","verzia":"1","protokol":1,"port":)" +
         std::to_string(port) + "}}";
}

// Services: "a" owns /wms and runs; "b" also claims /wms (the smaller id wins) and owns
// /iny, enabled but never started; "c" owns /vypnuta and is not enabled; "d" owns /mrtva
// and reports a port nobody listens on.
struct Pripravok {
  Priecinok d;
  Sluzba sluzba;
  std::shared_ptr<ZapisovyLog> log = std::make_shared<ZapisovyLog>();
  std::unique_ptr<pluginy::Host> h;
  std::unique_ptr<Proxy> proxy;
  int mrtvyPort = 0;

  Pripravok() {
    {
      auto l = http::Listener::Listen("127.0.0.1", 0);
      mrtvyPort = l->Port();
    }  // closed: connecting is refused
    d.Pridaj("a.exe", Rezim(ManifestSluzba("a", R"(,"nazov":"Mapa","vrstvy":[{"id":"z","nazov":"Základ"}])"),
                            sluzba.port()));
    d.Pridaj("b.exe", Rezim(R"({"protokol":1,"druh":"sluzba","id":"b","cesty":["/wms","/iny"]})", sluzba.port()));
    d.Pridaj("c.exe", Rezim(R"({"protokol":1,"druh":"sluzba","id":"c","cesty":["/vypnuta"]})", sluzba.port()));
    d.Pridaj("d.exe", Rezim(R"({"protokol":1,"druh":"sluzba","id":"d","cesty":["/mrtva"]})", mrtvyPort));
    EXPECT_FALSE(zaklad::ZapisSubor((d.Koren() / "pluginy.json").string(),
                                    R"({"zapnute":{"b":true}})"));
    pluginy::Moznosti m = Rychle(log);
    m.KonfigCesta = (d.Koren() / "pluginy.json").string();
    h = pluginy::Host::Otvor(d.Pluginy(), m);
    EXPECT_FALSE(h->Zapni("a"));
    EXPECT_FALSE(h->Zapni("d"));
    // The port is known a moment before the state says so.
    EXPECT_TRUE(Pockaj([&] {
      for (const char* id : {"a", "d"}) {
        if (h->Najdi(id)->Port() == 0 || h->Najdi(id)->StavPluginu() != pluginy::kBezi) return false;
      }
      return true;
    })) << log->Vsetko();
    proxy = Proxy::Nova(*h, [](const http::Request& r) -> std::string {
      return r.header.Get("Origin").empty() ? "" : "cudzí pôvod";
    });
  }
  ~Pripravok() { h->Zavri(); }
};

TEST(Proxy, OwnershipByPathPrefix) {
  Pripravok p;
  struct Pripad {
    std::string cesta;
    std::string vlastnik;  // empty: none
  } pripady[] = {
      {"/wms", "a"},      {"/wms/x", "a"},   {"/wms/a/b", "a"}, {"/wmsx", ""},     {"/wm", ""},
      {"/", ""},          {"/iny", "b"},     {"/iny/1", "b"},   {"/vypnuta", ""},  {"/vypnuta/x", ""},
      {"/mrtva/x", "d"},  {"/WMS", ""},      {"", ""},
  };
  for (const auto& c : pripady) {
    pluginy::Plugin* v = p.proxy->Plugin(c.cesta);
    EXPECT_EQ(v ? v->Id() : "", c.vlastnik) << c.cesta;
  }
  // Disabling takes the paths away at once; the next owner of /wms is b.
  ASSERT_FALSE(p.h->Vypni("a"));
  ASSERT_NE(p.proxy->Plugin("/wms/x"), nullptr);
  EXPECT_EQ(p.proxy->Plugin("/wms/x")->Id(), "b");
}

TEST(Proxy, InfoListsEnabledServices) {
  Pripravok p;
  std::string s;
  zaklad::json::Writer jw(s);
  jw.BeginArray();
  for (const InfoSluzba& i : p.proxy->Info()) Zapis(jw, i);
  jw.EndArray();
  ASSERT_FALSE(jw.Finish());
  EXPECT_EQ(s, R"([{"id":"a","nazov":"Mapa","stav":"bezi","cesty":["/wms"],"vrstvy":[{"id":"z","nazov":"Základ"}]},)"
               R"({"id":"b","nazov":"b","stav":"nedostupny","cesty":["/wms","/iny"]},)"
               R"({"id":"d","nazov":"d","stav":"bezi","cesty":["/mrtva"]}])");
}

// Through a real server, so that bodies, headers and the Host the service sees are the
// wire's.
TEST(Proxy, ForwardsAndRefuses) {
  Pripravok p;
  TestServer predny([&](http::ResponseWriter& w, http::Request& r) { p.proxy->ServeHTTP(w, r); });
  Klient k(predny.port());
  const std::string host = "127.0.0.1:" + std::to_string(p.sluzba.port());

  auto o = k.Ziadaj(Get("/wms/x?y=1", "X-Forwarded-For: 1.2.3.4\r\nForwarded: for=1.2.3.4\r\n"));
  EXPECT_EQ(o.status, 201);
  EXPECT_EQ(o.telo, "zo sluzby");
  EXPECT_EQ(o.Pole("X-Sluzba"), "ano");
  Videne v = p.sluzba.videne();
  EXPECT_EQ(v.method, "GET");
  EXPECT_EQ(v.raw_path, "/wms/x");
  EXPECT_EQ(v.raw_query, "y=1");
  EXPECT_EQ(v.host, host);
  EXPECT_EQ(v.xff, "");
  EXPECT_EQ(v.forwarded, "");

  o = k.Ziadaj("POST /wms/upload?a=b HTTP/1.1\r\nHost: test\r\nContent-Length: 11\r\n\r\nhello world");
  EXPECT_EQ(o.status, 201);
  v = p.sluzba.videne();
  EXPECT_EQ(v.method, "POST");
  EXPECT_EQ(v.raw_path, "/wms/upload");
  EXPECT_EQ(v.raw_query, "a=b");
  EXPECT_EQ(v.telo, "hello world");

  o = k.Ziadaj("PUT /wms/c HTTP/1.1\r\nHost: test\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n");
  EXPECT_EQ(o.status, 201);
  EXPECT_EQ(p.sluzba.videne().telo, "abcde");

  struct Pripad {
    std::string ziadost;
    int status;
    std::string telo;
  } odmietnute[] = {
      {Get("/iny/x"), 502,
       R"j({"chyba":{"kod":"SLUZBA_NEDOSTUPNA","sprava":"b: služba nebeží (stav nedostupny)"},"ok":false})j"},
      {Get("/vypnuta"), 404, R"({"error":"žiadna zapnutá služba pre /vypnuta"})"},
      {Get("/wms", "Origin: http://zly.example\r\n"), 403, R"({"error":"služba pluginu: cudzí pôvod"})"},
  };
  for (const auto& c : odmietnute) {
    SCOPED_TRACE(c.ziadost);
    o = k.Ziadaj(c.ziadost);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.telo, c.telo);
    EXPECT_EQ(o.Pole("Content-Type"), "application/json; charset=utf-8");
  }

  // A service that does not answer: 502 naming the failure, and one log line.
  o = k.Ziadaj(Get("/mrtva/x?q=1"));
  EXPECT_EQ(o.status, 502);
  EXPECT_TRUE(o.telo.starts_with(R"({"chyba":{"kod":"SLUZBA_NEDOSTUPNA","sprava":"d: služba neodpovedá: )")) << o.telo;
  EXPECT_NE(o.telo.find("connection refused"), std::string::npos) << o.telo;
  EXPECT_EQ(p.log->Pocet("[d] proxy /mrtva/x: "), 1u) << p.log->Vsetko();
  // A 502 leaves the plugin as it was.
  EXPECT_EQ(p.h->Najdi("d")->StavPluginu(), "bezi");
}

TEST(Proxy, OnlyLoopbackCallers) {
  Pripravok p;
  for (std::string adresa : {"192.168.1.5:4000", "[::2]:80", "10.0.0.1:1"}) {
    httptest::TestRequest q("GET", "/wms/x");
    q.r.remote_addr = adresa;
    httptest::Zaznam w;
    p.proxy->ServeHTTP(w, q.r);
    EXPECT_EQ(w.status(), 403) << adresa;
    EXPECT_EQ(w.body, R"j({"error":"služba pluginu odpovedá len na tomto počítači (loopback)"})j") << adresa;
  }
  EXPECT_EQ(p.sluzba.videne().method, "") << "nothing reached the service";
}

// Requests race a service that is switched off and on: each gets a whole answer of the
// service, the 404 of a path nobody owns or a 502, and the proxy never holds on to a
// plugin that went away.
TEST(ProxyConcurrent, RequestsWhileTheServiceComesAndGoes) {
  Pripravok p;
  TestServer predny([&](http::ResponseWriter& w, http::Request& r) { p.proxy->ServeHTTP(w, r); });
  std::atomic<bool> koniec{false};
  std::atomic<int> sluzby{0};
  std::vector<std::thread> klienti;
  std::mutex mu;
  std::vector<std::string> necakane;
  for (int i = 0; i < 6; ++i) {
    klienti.emplace_back([&] {
      while (!koniec) {
        try {
          Klient k(predny.port());
          auto o = k.Ziadaj("POST /wms/a HTTP/1.1\r\nHost: test\r\nContent-Length: 3\r\n\r\nabc");
          if (o.status == 201 && o.telo == "zo sluzby") {
            ++sluzby;
          } else if (!(o.status == 404 && o.telo.starts_with(R"({"error":"žiadna zapnutá služba pre /wms/a)")) &&
                     !(o.status == 502 && o.telo.find("SLUZBA_NEDOSTUPNA") != std::string::npos)) {
            std::lock_guard l(mu);
            necakane.push_back(std::to_string(o.status) + " " + o.telo);
          }
        } catch (const std::exception& e) {
          std::lock_guard l(mu);
          necakane.push_back(e.what());
        }
      }
    });
  }
  for (int i = 0; i < 3; ++i) {
    ASSERT_FALSE(p.h->Vypni("a"));
    ASSERT_FALSE(p.h->Vypni("b"));
    std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(p.h->Zapni("a"));
    ASSERT_FALSE(p.h->Zapni("b"));
    ASSERT_TRUE(Pockaj([&] { return p.h->Najdi("a")->Port() > 0; }));
    std::this_thread::sleep_for(50ms);
  }
  koniec = true;
  for (auto& t : klienti) t.join();
  EXPECT_EQ(necakane, std::vector<std::string>{});
  EXPECT_GT(sluzby.load(), 0);
}

}  // namespace
}  // namespace sluzby
