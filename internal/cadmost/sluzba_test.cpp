/*
 * Checks the bridge's plain request and answer routes by passing requests straight to ServeHTTP
 * and recording the responses, without a server. Each test that needs a bridge builds its own, so
 * plugins, counters and activation start fresh. Adapter "a" has to be started by the test itself,
 * because no event stream is opened here to activate the bridge. Many bodies are compared as exact
 * text, which fixes key order, escaping and omitted keys too.
 */
#include "internal/cadmost/sluzba.hpp"

#include <gtest/gtest.h>

#include "internal/cadmost/pripravky_test.hpp"

namespace cadmost::test {
namespace {

TEST(CadMost, NoHostNoBridge) { EXPECT_EQ(Sluzba::Nova(nullptr), nullptr); }

TEST(CadMost, CallStatusesAndCounters) {
  Most m;
  // Sends one call through the route; an empty typ sends no Content-Type header at all.
  auto op = [&](std::string telo, std::string typ = "application/json") {
    httptest::TestRequest q("POST", "/cad/op", std::move(telo));
    if (!typ.empty()) q.Header("Content-Type", typ);
    return m.Posli(std::move(q), "op");
  };
  // Enabled, but nothing has activated the adapters yet.
  auto nebezi = op(R"j({"adapter":"a","op":"echo"})j");
  // A known adapter that does not run fails the call, not the request: status 200 with "ok" false.
  EXPECT_EQ(nebezi.status(), 200);
  EXPECT_NE(nebezi.body.find(R"j({"ok":false,"chyba":{"kod":"CAD_NEDOSTUPNY")j"), std::string::npos) << nebezi.body;

  // Starts the adapter directly rather than through Sluzba::Zapni, which is why the counters below
  // still show "zapnute":false.
  ASSERT_FALSE(m.Najdi("a").Spusti()) << m.log->Vsetko();
  const std::string zle = R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"čakám JSON {adapter, op, args}"}})j";
  struct Pripad {
    std::string typ, telo;
    int status;
    std::string odpoved;  // exact, or a part of it after "~"
  };
  // The order matters to the counter check below: the rows before the last six are refused by the
  // bridge, the last six reach "a", and of these only "ticho" runs into the timeout.
  const std::vector<Pripad> pripady = {
      {"text/plain", "{}", 415, R"j({"error":"POST /cad/op čaká application/json"})j"},
      {"", "{}", 415, R"j({"error":"POST /cad/op čaká application/json"})j"},
      {"application/json", "{", 400, zle},
      {"application/json", "[1]", 400, zle},
      {"application/json", "null", 400, zle},
      {"application/json", R"j({"adapter":"a"})j", 400, zle},
      {"application/json", R"j({"adapter":1,"op":"echo"})j", 400, zle},
      {"application/json", R"j({"adapter":"a","op":"echo"} {})j", 400, zle},
      {"application/json", R"j({"adapter":"s","op":"echo"})j", 400,
       R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"neznámy adaptér \"s\""}})j"},
      {"application/json", R"j({"adapter":"zly","op":"echo"})j", 400, R"j(~"neznámy adaptér \"zly\"")j"},
      {"application/json", R"j({"adapter":"x","op":"echo"})j", 400, R"j(~"neznámy adaptér \"x\"")j"},
      {"application/json; charset=utf-8", R"j({"adapter":"a","op":"echo","args":{"x": [1, "<"]},"navyse":0})j", 200,
       R"j({"ok":true,"vysledok":{"x":[1,"\u003c"]}})j"},
      {"application/json", R"j({"adapter":"a","op":"udalost"})j", 200, R"j({"ok":true,"vysledok":{}})j"},
      {"application/json", R"j({"adapter":"a","op":"chyba"})j", 200,
       R"j({"ok":false,"chyba":{"kod":"CHYBA_CAD","sprava":"CAD odmietol","hresult":"0x80004005"}})j"},
      {"application/json", R"j({"adapter":"a","op":"chyba","args":{"kod":"ZLE_ARGUMENTY"}})j", 400,
       R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"CAD odmietol","hresult":"0x80004005"}})j"},
      {"application/json", R"j({"adapter":"a","op":"davka"})j", 200,
       R"j({"ok":false,"chyba":{"kod":"NEPODPOROVANA_OP","sprava":"plugin a operáciu \"davka\" nedeklaruje"}})j"},
      {"application/json", R"j({"adapter":"a","op":"ticho"})j", 200, R"j(~{"ok":false,"chyba":{"kod":"TIMEOUT")j"},
  };
  for (const auto& c : pripady) {
    auto w = op(c.telo, c.typ);
    EXPECT_EQ(w.status(), c.status) << c.telo << ": " << w.body;
    if (c.odpoved.starts_with("~")) {
      EXPECT_NE(w.body.find(c.odpoved.substr(1)), std::string::npos) << c.telo << ": " << w.body;
    } else {
      EXPECT_EQ(w.body, c.odpoved) << c.telo;
    }
    // The header is set before the route is chosen, so the answers with 415 and 400 carry it as
    // well.
    EXPECT_EQ(w.sent().Get("Cache-Control"), "no-cache");
  }

  // Only calls that reached a real adapter count: the one that found it stopped and the
  // last six of the table.
  auto stav = m.Posli(httptest::TestRequest("GET", "/cad/stav"), "stav");
  EXPECT_EQ(stav.status(), 200);
  // One call before the start and six from the table make 7 operations. The 2 adapters are "a" and
  // "b"; "s" is of another kind and "b" counts although it is not enabled.
  EXPECT_EQ(stav.body,
            R"j({"protokol":1,"zapnute":false,"adaptery":2,"klienti":0,"operacie":7,"timeouty":1,"restarty":0})j");
}

TEST(CadMost, ListsRoutesAndGuard) {
  Most m;
  ASSERT_FALSE(m.Najdi("a").Spusti()) << m.log->Vsetko();
  // Pings until the adapter is connected, since the list below expects that state and the open
  // file.
  ASSERT_TRUE(Pockaj([&] {
    m.Najdi("a").Ping();
    return m.Najdi("a").StavPluginu() == pluginy::kPripojeny;
  }));
  auto zoznam = m.Posli(httptest::TestRequest("GET", "/cad/adapters"), "adapters");
  EXPECT_EQ(zoznam.status(), 200);
  EXPECT_EQ(zoznam.sent().Get("Content-Type"), "application/json; charset=utf-8");
  const std::string jadro = R"j(["ping","identify","getActiveFile","flyTo","getSelection"])j";
  EXPECT_TRUE(zoznam.body.starts_with(R"j({"protokol":1,"adaptery":[{"id":"a","nazov":"Adaptér A","cad":"TestCAD",)j"
                                      R"j("verzie":["2024","2025"],"jadro":)j" +
                                      jadro + R"j(,"schopnosti":["echo",)j"))
      << zoznam.body;
  // Only the start of the time is compared, as the rest changes from run to run.
  EXPECT_NE(zoznam.body.find(R"j("zapnuty":true,"stav":"pripojeny","subor":"v.dwg","od":"20)j"), std::string::npos)
      << zoznam.body;
  // An adapter without a name shows its id, without versions null, never started no "od".
  EXPECT_TRUE(zoznam.body.ends_with(R"j({"id":"b","nazov":"b","cad":"","verzie":null,"jadro":)j" + jadro +
                                    R"j(,"schopnosti":["echo","spi","ticho","pid","prostredie","udalost","chyba",)j"
                                    R"j("okbez","skonci"],"zapnuty":false,"stav":"nedostupny"}]})j"))
      << zoznam.body;
  EXPECT_TRUE(m.most->Zapnuty());
  EXPECT_FALSE(m.h->Vypni("a"));
  EXPECT_FALSE(m.most->Zapnuty()) << "only an adapter the user enabled counts";

  struct Pripad {
    std::string metoda, zvysok;
  };
  // Method and path must both match in full: a known path with the wrong method, an empty path and
  // a longer one all end in the 404.
  for (const Pripad& c : std::vector<Pripad>{{"GET", ""}, {"POST", "adapters"}, {"GET", "op"}, {"HEAD", "udalosti"},
                                             {"GET", "stav/x"}, {"DELETE", "x/y"}}) {
    auto w = m.Posli(httptest::TestRequest(c.metoda, "/cad/" + c.zvysok), c.zvysok);
    EXPECT_EQ(w.status(), 404) << c.metoda << " " << c.zvysok;
    EXPECT_EQ(w.body, R"j({"error":"neznámy cad endpoint: )j" + c.metoda + " …/cad/" + c.zvysok + "\"}");
    EXPECT_EQ(w.sent().Get("Cache-Control"), "no-cache");
  }

  httptest::TestRequest cudzi("GET", "/cad/stav");
  cudzi.r.remote_addr = "192.0.2.7:5555";
  auto w = m.Posli(std::move(cudzi), "stav");
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.body, R"j({"error":"CAD most odpovedá len na tomto počítači (loopback)"})j");
  httptest::Zaznam pw;
  httptest::TestRequest povod("GET", "/cad/adapters");
  // A non-empty text from the origin check refuses the request and becomes the reason in the
  // answer.
  m.most->ServeHTTP(pw, povod.r, "adapters", [](const http::Request&) { return std::string("cudzí pôvod"); });
  EXPECT_EQ(pw.status(), 403);
  EXPECT_EQ(pw.body, R"j({"error":"CAD most: cudzí pôvod"})j");
}

TEST(CadMost, CallBodyLimit) {
  Most m;
  ASSERT_FALSE(m.Najdi("a").Spusti()) << m.log->Vsetko();
  const std::string ziadost = R"j({"adapter":"a","op":"echo","args":"x"})j";
  struct Pripad {
    size_t dlzka;
    int status;
    std::string odpoved;
  };
  for (const Pripad& c : std::vector<Pripad>{
           {1048576, 200, R"j({"ok":true,"vysledok":"x"})j"},
           {1048577, 400, R"j({"error":"telo sa nedá prečítať alebo je nad 1 MB"})j"},
       }) {
    // Trailing spaces are legal JSON whitespace, so the padding brings the body to the exact size
    // without changing the call.
    httptest::TestRequest q("POST", "/cad/op", ziadost + std::string(c.dlzka - ziadost.size(), ' '));
    q.Header("Content-Type", "application/json");
    auto w = m.Posli(std::move(q), "op");
    EXPECT_EQ(w.status(), c.status) << c.dlzka;
    EXPECT_EQ(w.body, c.odpoved) << c.dlzka;
  }
}

}  // namespace
}  // namespace cadmost::test
