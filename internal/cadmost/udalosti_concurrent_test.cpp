// Event streams over a real server and real adapter processes.

#include <gtest/gtest.h>

#include "internal/cadmost/pripravky_test.hpp"
#include "internal/http/httptest/testovaci_klient.hpp"

namespace cadmost::test {
namespace {

// The bridge behind a server, with every request path below "/cad/".
struct Server {
  Most& m;
  httptest::TestServer srv;
  explicit Server(Most& most)
      : m(most), srv([this](http::ResponseWriter& w, http::Request& r) {
          m.most->ServeHTTP(w, r, std::string_view(r.path).substr(5), {});
        }) {}
};

// One open event stream: the header read, the body taken chunk by chunk.
struct Prud {
  httptest::Klient k;
  std::string hlavicka;
  std::string telo;

  explicit Prud(int port, std::chrono::milliseconds cakanie = std::chrono::seconds(10)) : k(port, cakanie) {
    k.Posli(httptest::Get("/cad/udalosti"));
    hlavicka = k.CitajPo("\r\n\r\n");
  }
  // Reads chunks until the body holds text (n times); false when the stream ended first.
  bool CakajNa(std::string_view text, size_t n = 1) {
    try {
      while (Pocet(text) < n) {
        size_t dlzka = std::stoul(k.CitajPo("\r\n"), nullptr, 16);
        if (dlzka == 0) return false;
        telo += k.CitajN(dlzka + 2).substr(0, dlzka);
      }
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }
  size_t Pocet(std::string_view text) const {
    size_t n = 0;
    for (size_t i = telo.find(text); i != std::string::npos; i = telo.find(text, i + 1)) ++n;
    return n;
  }
};

TEST(CadStreamConcurrent, SnapshotStatesAndPushesReachEveryStream) {
  Most m;
  ASSERT_FALSE(m.h->Zapni("s"));  // a service runs as soon as it is enabled
  ASSERT_TRUE(Pockaj([&] { return m.Najdi("s").StavPluginu() == pluginy::kBezi; })) << m.log->Vsetko();
  Server s(m);
  std::vector<std::unique_ptr<Prud>> prudy;
  for (int i = 0; i < 3; ++i) prudy.push_back(std::make_unique<Prud>(s.srv.port()));
  for (auto& p : prudy) {
    EXPECT_NE(p->hlavicka.find("\r\nContent-Type: text/event-stream; charset=utf-8\r\n"), std::string::npos);
    EXPECT_NE(p->hlavicka.find("\r\nX-Accel-Buffering: no\r\n"), std::string::npos);
    EXPECT_NE(p->hlavicka.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);
    EXPECT_NE(p->hlavicka.find("\r\nConnection: keep-alive\r\n"), std::string::npos) << p->hlavicka;
    ASSERT_TRUE(p->CakajNa("\n\n"));
    EXPECT_TRUE(p->telo.starts_with(R"j(event: snimka
data: {"protokol":1,"adaptery":[{"id":"a","nazov":"Adaptér A","cad":"TestCAD",)j"))
        << p->telo;
  }
  EXPECT_EQ(m.log->Pocet("CAD most: aktivujem adaptéry (2 nájdených)"), 1u) << m.log->Vsetko();
  EXPECT_EQ(m.most->Stav().klienti, 3);

  // The activation started the enabled adapter; its state change reaches every stream
  // whose snapshot came before it (on a slow machine the snapshot may already show it).
  m.Najdi("a").Ping();  // the first ping finds the CAD application and its file
  for (auto& p : prudy) {
    if (p->telo.find(R"j("stav":"pripojeny","subor":"v.dwg")j") < p->telo.find("\n\n")) continue;
    ASSERT_TRUE(p->CakajNa(R"j(event: stav
data: {"typ":"stav","adapter":"a","stav":"pripojeny","subor":"v.dwg"}

)j")) << p->telo;
  }
  // A service's event stays with the service; the adapter's next one is the first push seen.
  EXPECT_TRUE(m.Najdi("s").Zavolaj("udalost", R"j({"zo":"sluzby"})j").second == std::nullopt);
  EXPECT_TRUE(m.most->Zavolaj("a", "udalost", R"j({"k":[1,"<"]})j").second == std::nullopt);
  for (auto& p : prudy) {
    ASSERT_TRUE(p->CakajNa("event: push")) << p->telo;
    EXPECT_TRUE(p->telo.ends_with(R"j(event: push
data: {"typ":"push","adapter":"a","udalost":"zmena","data":{"k":[1,"\u003c"]}}

)j")) << p->telo;
    EXPECT_EQ(p->telo.find("sluzby"), std::string::npos);
  }
}

TEST(CadStreamConcurrent, KeepAliveAndStop) {
  Most m;
  m.most->KeepAlive = std::chrono::milliseconds(100);
  Server s(m);
  Prud p(s.srv.port());
  ASSERT_TRUE(p.CakajNa(": keep-alive\n\n", 2)) << p.telo;
  EXPECT_TRUE(p.telo.starts_with("event: snimka\n"));
  m.most->Zavri();
  EXPECT_FALSE(p.CakajNa("never")) << "the stream ends when the bridge stops";
  Prud neskoro(s.srv.port());
  EXPECT_TRUE(neskoro.hlavicka.starts_with("HTTP/1.1 200"));
  EXPECT_FALSE(neskoro.CakajNa("event: stav")) << "a stopped bridge ends new streams after the snapshot";
  EXPECT_EQ(neskoro.Pocet("event: snimka"), 1u);
}

// Two viewers stop reading: their sockets fill and their queues overflow, while the
// plugin's reader and the viewer that reads go on at full speed. A viewer that leaves,
// even one whose stream is stuck in a write, is gone at once.
TEST(CadStreamConcurrent, SlowClientDelaysNobodyAndGoneClientIsFreed) {
  // 400 calls of 64 KiB each: on a slow machine (two cores under ThreadSanitizer) one may
  // take longer than the fixture's short call limit, which is not what is tested here.
  Most m([](pluginy::Moznosti& o) { o.Op = std::chrono::seconds(10); });
  Server s(m);
  Prud rychly(s.srv.port());
  Prud pomaly(s.srv.port(), std::chrono::milliseconds(1000));
  Prud odide(s.srv.port());
  for (Prud* p : {&rychly, &pomaly, &odide}) ASSERT_TRUE(p->CakajNa("event: snimka"));
  ASSERT_TRUE(Pockaj([&] { return m.Najdi("a").Bezi(); })) << m.log->Vsetko();

  // Big pushes, so that the stalled viewers' socket buffers fill long before the end. The
  // reading viewer takes each one before the next is pushed, so its queue never overflows;
  // a publisher that waited for the stalled ones would never get through.
  constexpr size_t kPocet = 400;
  const std::string data = "\"" + std::string(64 * 1024, 'x') + "\"";
  for (size_t i = 0; i < kPocet; ++i) {
    auto [_, chyba] = m.most->Zavolaj("a", "udalost", data);
    ASSERT_FALSE(chyba) << i << ": " << chyba->Text();
    ASSERT_TRUE(rychly.CakajNa("event: push", i + 1)) << i;
  }

  // The one stuck in a write leaves: its stream ends and is unregistered.
  odide.k.Zavri();
  ASSERT_TRUE(Pockaj([&] { return m.most->Stav().klienti == 2; }, std::chrono::milliseconds(2000)))
      << m.most->Stav().klienti;

  // The other got what its buffers held and a full queue; the rest was dropped for it.
  EXPECT_FALSE(pomaly.CakajNa("event: push", kPocet));
  EXPECT_GT(pomaly.Pocet("event: push"), kFronta);
  EXPECT_LT(pomaly.Pocet("event: push"), kPocet) << "the stalled viewer's socket never filled";
  pomaly.k.Zavri();
  rychly.k.Zavri();
  ASSERT_TRUE(Pockaj([&] { return m.most->Stav().klienti == 0; }, std::chrono::milliseconds(2000)));
}

}  // namespace
}  // namespace cadmost::test
