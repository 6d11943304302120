// The /pluginy API and its guard, over a host with real plugin processes.
#include <gtest/gtest.h>

#include "internal/http/httptest/zaznam.hpp"
#include "internal/pluginy/pripravky_test.hpp"
#include "internal/pluginy/straz.hpp"

namespace pluginy::test {
namespace {

// Numeric loopback addresses pass with or without a port, including the whole 127 range, ::1 and
// an IPv4 address mapped into IPv6. A name such as localhost is refused, as is empty text.
TEST(ZLoopbacku, Addresses) {
  struct Pripad {
    std::string adresa;
    bool loopback;
  };
  for (const auto& c : std::vector<Pripad>{{"127.0.0.1:5000", true},
                                            {"127.8.9.10:1", true},
                                            {"[::1]:80", true},
                                            {"::1", true},
                                            {"[::ffff:127.0.0.1]:9", true},
                                            {"127.0.0.1", true},
                                            {"192.168.1.5:80", false},
                                            {"[::2]:80", false},
                                            {"localhost:80", false},
                                            {"", false}}) {
    EXPECT_EQ(ZLoopbacku(c.adresa), c.loopback) << c.adresa;
  }
}

// A host over a temporary folder with one usable service and one broken plugin. Members are
// destroyed in reverse order, so the host goes before the log and the folder it was opened on.
struct Api {
  Priecinok d;
  std::shared_ptr<ZapisovyLog> log = std::make_shared<ZapisovyLog>();
  std::unique_ptr<Host> h;
  // An empty result lets the request through; other text is the reason for refusal, which the
  // guard puts after "pluginy: " in its 403 body.
  PovodZapisu povod = [](const http::Request& r) -> std::string {
    return r.header.Get("Origin").empty() ? "" : "cudzí pôvod " + r.header.Get("Origin");
  };

  Api() {
    // The service declares one number field c from 0 to 10, which the configuration rows below
    // test with 10 and 10.5.
    d.Pridaj("s.exe", R"j({"manifest":)j" +
                          ManifestSluzba("s", R"j(,"nazov":"Služba","konfiguracia":[{"kluc":"c","typ":"cislo",)j"
                                              R"j("nazov":"C","min":0,"max":10,"default":1}])j") +
                          "}");
    // Having an id but no druh, this manifest fails the description check. The plugin is still
    // listed with its error, can be disabled, and refuses to be enabled.
    d.Pridaj("zly.exe", R"j({"manifest":{"id":"zly"}})j");
    Moznosti m = Rychle(log);
    m.KonfigCesta = (d.Koren() / "pluginy.json").string();
    h = Host::Otvor(d.Pluginy(), m);
  }
  // ServeHTTP reads the id and action from zvysok, not from the request path, so the two must be
  // kept in step by the caller.
  httptest::Zaznam Posli(httptest::TestRequest q, std::string_view zvysok) {
    httptest::Zaznam w;
    h->ServeHTTP(w, q.r, zvysok, povod);
    return w;
  }
};

TEST(PluginyApi, StatusesAndBodies) {
  Api a;
  const std::string neznamy = R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"neznámy plugin x"}})j";
  struct Pripad {
    std::string metoda, zvysok, typ, telo;
    int status;
    std::string odpoved;  // exact, or a part of it after "~"
  };
  const std::string json = "application/json; charset=utf-8";
  // The rows share one host, so their order counts: the accepted {"c":10} is saved and shows up in
  // the file compared at the end of the test, while the rejected 10.5 before it leaves no mark.
  const std::vector<Pripad> pripady = {
      {"POST", "", "", "", 405, R"j({"error":"GET /pluginy"})j"},
      {"GET", "s/zapni", "", "", 404, R"j({"error":"neznámy endpoint: GET …/pluginy/s/zapni"})j"},
      {"POST", "s", "", "", 404, R"j({"error":"neznámy endpoint: POST …/pluginy/s"})j"},
      {"POST", "/zapni", "", "", 404, R"j({"error":"neznámy endpoint: POST …/pluginy//zapni"})j"},
      {"POST", "x/zapni", "", "", 404, neznamy},
      {"POST", "s/zapni/extra", "", "", 404,
       R"j({"error":"neznáma akcia zapni/extra (zapni | vypni | konfiguracia)"})j"},
      {"POST", "s/konfiguracia", "text/plain", "{}", 415, R"j({"error":"POST konfiguracia čaká application/json"})j"},
      {"POST", "s/konfiguracia", json, "null", 400, "~čakám JSON objekt {kluc: hodnota}"},
      {"POST", "s/konfiguracia", json, "[1]", 400, "~čakám JSON objekt {kluc: hodnota}"},
      {"POST", "s/konfiguracia", json, "5", 400, "~čakám JSON objekt {kluc: hodnota}"},
      {"POST", "s/konfiguracia", json, "{\"c\":", 400, "~čakám JSON objekt {kluc: hodnota}"},
      {"POST", "s/konfiguracia", json, R"j({"c":10.5})j", 400,
       R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"c: mimo rozsahu"}})j"},
      {"POST", "s/konfiguracia", "application/json", R"j({"c":10} trailing)j", 200, R"j(~"konfiguracia":{"c":10}})j"},
      {"POST", "zly/zapni", "", "", 400,
       R"j({"ok":false,"chyba":{"kod":"ZLE_ARGUMENTY","sprava":"plugin zly sa nedá zapnúť: manifest bez druh (cad | sluzba)"}})j"},
      {"POST", "zly/vypni", "", "", 200, R"j(~"id":"zly","druh":"","nazov":"zly","zapnuty":false)j"},
  };
  for (const auto& c : pripady) {
    httptest::TestRequest q(c.metoda, "/pluginy/" + c.zvysok, c.telo);
    if (!c.typ.empty()) q.Header("Content-Type", c.typ);
    auto w = a.Posli(std::move(q), c.zvysok);
    EXPECT_EQ(w.status(), c.status) << c.metoda << " " << c.zvysok << ": " << w.body;
    if (c.odpoved.starts_with("~")) {
      EXPECT_NE(w.body.find(c.odpoved.substr(1)), std::string::npos) << c.zvysok << ": " << w.body;
    } else {
      EXPECT_EQ(w.body, c.odpoved) << c.zvysok;
    }
    // The header is set right after the guard, before the branches, so error replies carry it as
    // well.
    EXPECT_EQ(w.sent().Get("Cache-Control"), "no-cache");
  }

  // The whole list, and a service that starts the moment it is enabled.
  auto zoznam = a.Posli(httptest::TestRequest("GET", "/pluginy"), "");
  EXPECT_EQ(zoznam.status(), 200);
  EXPECT_EQ(zoznam.sent().Get("Content-Type"), "application/json; charset=utf-8");
  // The beginning is compared as text, which also fixes the order of the keys, the protocols and
  // the plugins.
  EXPECT_TRUE(zoznam.body.starts_with(R"j({"protokol":{"cad":1,"sluzba":1},"pluginy":[{"id":"s","druh":"sluzba",)j"
                                      R"j("nazov":"Služba","zapnuty":false,"stav":"nedostupny","manifest":{)j"))
      << zoznam.body;
  EXPECT_NE(zoznam.body.find(R"j("chyba":"manifest bez druh (cad | sluzba)")j"), std::string::npos);
  auto zapni = a.Posli(httptest::TestRequest("POST", "/pluginy/s/zapni"), "s/zapni");
  EXPECT_EQ(zapni.status(), 200);
  EXPECT_TRUE(zapni.body.starts_with(R"j({"ok":true,"plugin":{"id":"s","druh":"sluzba","nazov":"Služba","zapnuty":true)j"))
      << zapni.body;
  // The reply to zapni is only checked for the enabled flag, so the test polls here until a ping
  // has moved the service to kBezi.
  ASSERT_TRUE(Pockaj([&] { return a.h->Najdi("s")->StavPluginu() == kBezi; })) << a.log->Vsetko();
  // Only the first two digits of the start time are matched, because the rest differs from run to
  // run.
  auto snimka = a.Posli(httptest::TestRequest("GET", "/pluginy"), "").body;
  EXPECT_NE(snimka.find(R"j("stav":"bezi","port":18080,"od":"20)j"), std::string::npos) << snimka;
  auto vypni = a.Posli(httptest::TestRequest("POST", "/pluginy/s/vypni"), "s/vypni");
  EXPECT_EQ(vypni.status(), 200);
  EXPECT_FALSE(a.h->Najdi("s")->Bezi()) << "vypni answers after the process has ended";
  // A disabled plugin drops out of "zapnute" instead of being stored as false, while its
  // configuration stays for the next time it is enabled.
  EXPECT_EQ(zaklad::CitajSubor((a.d.Koren() / "pluginy.json").string()).value_or(""),
            "{\n  \"zapnute\": {},\n  \"konfiguracia\": {\n    \"s\": {\n      \"c\": 10\n    }\n  }\n}");
}

TEST(PluginyApi, BodyLimitAndGuard) {
  Api a;
  // The defaults describe a permitted caller, a loopback address with no Origin, so each call
  // below changes just the one thing it tests.
  auto posli = [&](std::string telo, std::string remote = "127.0.0.1:1", std::string origin = "") {
    httptest::TestRequest q("POST", "/pluginy/s/konfiguracia", std::move(telo));
    q.Header("Content-Type", "application/json");
    q.r.remote_addr = remote;
    if (!origin.empty()) q.Header("Origin", origin);
    return a.Posli(std::move(q), "s/konfiguracia");
  };
  const std::string obj = R"j({"c":2})j";
  // Trailing spaces keep the JSON valid, so size alone decides. The object has 7 bytes: 65529
  // spaces reach exactly 65536 and pass, and one more space is refused.
  EXPECT_EQ(posli(obj + std::string(65536 - obj.size(), ' ')).status(), 200);
  EXPECT_EQ(posli(obj + std::string(65537 - obj.size(), ' ')).status(), 400);

  // The address is outside loopback, so the guard refuses although no Origin was sent.
  auto cudzi = posli(obj, "192.0.2.7:5555");
  EXPECT_EQ(cudzi.status(), 403);
  EXPECT_EQ(cudzi.body, R"j({"error":"pluginy odpovedá len na tomto počítači (loopback)"})j");
  // A loopback address is not enough on its own: a browser page from elsewhere also connects from
  // this machine, and its Origin gives it away.
  auto povod = posli(obj, "[::1]:5555", "http://zly.example");
  EXPECT_EQ(povod.status(), 403);
  EXPECT_EQ(povod.body, R"j({"error":"pluginy: cudzí pôvod http://zly.example"})j");
  EXPECT_TRUE(a.log->Riadky().size() < 10) << "refusals leave no trace";
}

}  // namespace
}  // namespace pluginy::test
