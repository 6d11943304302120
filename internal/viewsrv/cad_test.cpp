// The view server's hand-over to the CAD bridge and the adapters in the info document.
#include <gtest/gtest.h>

#include "internal/http/httptest/zaznam.hpp"
#include "internal/pluginy/pripravky_test.hpp"
#include "internal/viewsrv/server.hpp"

namespace viewsrv {
namespace {

using namespace pluginy::test;

TEST(ServerCad, RoutesAndInfo) {
  Priecinok d;
  d.Pridaj("a.exe", R"j({"manifest":)j" + ManifestCad("a", R"j(,"cad":"TestCAD")j") + "}");
  auto log = std::make_shared<ZapisovyLog>();
  pluginy::Moznosti m = Rychle(log);
  m.KonfigCesta = (d.Koren() / "pluginy.json").string();
  auto h = pluginy::Host::Otvor(d.Pluginy(), m);
  auto server = Server::New(d.Koren().string());
  server->NastavPluginy(h.get());
  auto posli = [&](std::string method, std::string target) {
    httptest::TestRequest t(std::move(method), std::move(target));
    httptest::Zaznam w;
    server->ServeHTTP(w, t.r);
    return w;
  };

  struct Pripad {
    std::string metoda, cesta;
    int status;
    std::string odpoved;  // exact, or a part of it after "~"
  };
  for (const Pripad& c : std::vector<Pripad>{
           {"GET", "/cad", 404, R"j({"error":"neznámy cad endpoint: GET …/cad/"})j"},
           {"GET", "/cad/", 404, R"j({"error":"neznámy cad endpoint: GET …/cad/"})j"},
           {"POST", "/cad/x/../stav", 404, R"j({"error":"neznámy cad endpoint: POST …/cad/stav"})j"},
           {"GET", "/cad//stav", 200, R"j(~{"protokol":1,"zapnute":false,"adaptery":1,"klienti":0,)j"},
           {"GET", "/cad/adapters", 200, R"j(~{"protokol":1,"adaptery":[{"id":"a","nazov":"a","cad":"TestCAD",)j"},
       }) {
    auto w = posli(c.metoda, c.cesta);
    EXPECT_EQ(w.status(), c.status) << c.metoda << " " << c.cesta << ": " << w.body;
    if (c.odpoved.starts_with("~")) {
      EXPECT_TRUE(w.body.starts_with(c.odpoved.substr(1))) << c.cesta << ": " << w.body;
    } else {
      EXPECT_EQ(w.body, c.odpoved) << c.cesta;
    }
  }
  // Event streams and calls live long: never on an event loop.
  httptest::TestRequest prud("GET", "/cad/udalosti");
  EXPECT_EQ(server->Blokovanie(prud.r), http::Blokuje::Ano);

  // The adapters join the info document once the user has enabled one.
  EXPECT_EQ(posli("GET", "/info").body.find("\"cad\":"), std::string::npos);
  ASSERT_FALSE(h->Zapni("a"));
  const std::string info = posli("GET", "/info").body;
  EXPECT_NE(info.find(R"j("cad":{"adaptery":[{"cad":"TestCAD","id":"a",)j"), std::string::npos) << info;
  EXPECT_NE(info.find(R"j("zapnuty":true}],"protokol":1})j"), std::string::npos) << info;

  server->NastavPluginy(nullptr);
  h->Zavri();
  EXPECT_EQ(posli("GET", "/cad/stav").status(), 404);
}

}  // namespace
}  // namespace viewsrv
