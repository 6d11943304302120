// The view server's hand-over to the service proxy and the services in the info document,
// with a real service process in front of a small HTTP server.
#include <gtest/gtest.h>

#include "internal/http/httptest/testovaci_klient.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/pluginy/pripravky_test.hpp"
#include "internal/viewsrv/server.hpp"
#include "internal/zaklad/json.hpp"

namespace viewsrv {
namespace {

using namespace pluginy::test;
using httptest::TestRequest;
using httptest::Zaznam;

std::string Rezim(const std::string& manifest, int port) {
  return R"({"manifest":)" + manifest + R"(,"identify":{"sluzba":"t","verzia":"1","protokol":1,"port":)" +
         std::to_string(port) + "}}";
}

struct Pripravok {
  Priecinok d;
  std::string videne;  // method and target the service last saw
  httptest::TestServer sluzba{[this](http::ResponseWriter& w, http::Request& r) {
    videne = r.method + " " + r.target;
    (void)w.Write("mapa");
  }};
  std::shared_ptr<ZapisovyLog> log = std::make_shared<ZapisovyLog>();
  std::unique_ptr<pluginy::Host> h;
  std::unique_ptr<Server> server = Server::New(d.Koren().string());

  Pripravok() {
    d.Pridaj("mapa.exe", Rezim(ManifestSluzba("mapa", R"(,"nazov":"Mapa","vrstvy":[{"id":"z","nazov":"Základ"}])"),
                               sluzba.port()));
    d.Pridaj("vyp.exe", Rezim(R"({"protokol":1,"druh":"sluzba","id":"vyp","cesty":["/vypnuta"]})", sluzba.port()));
    pluginy::Moznosti m = Rychle(log);
    m.KonfigCesta = (d.Koren() / "pluginy.json").string();
    h = pluginy::Host::Otvor(d.Pluginy(), m);
    h->NastavVerejnuURL("http://127.0.0.1:8471");
    EXPECT_FALSE(h->Zapni("mapa"));
    EXPECT_TRUE(Pockaj([&] {
      return h->Najdi("mapa")->Port() > 0 && h->Najdi("mapa")->StavPluginu() == pluginy::kBezi;
    })) << log->Vsetko();
    server->NastavPluginy(h.get());
  }
  ~Pripravok() {
    server->NastavPluginy(nullptr);
    h->Zavri();
  }
  Zaznam Posli(std::string method, std::string target, std::string telo = {}) {
    TestRequest t(std::move(method), std::move(target), std::move(telo));
    Zaznam w;
    server->ServeHTTP(w, t.r);
    return w;
  }
};

TEST(ServerSluzby, OwnedPathsGoToTheServiceBeforeTheMethodCheck) {
  Pripravok p;
  struct Pripad {
    std::string method, target;
    int status;
    std::string telo, videne;  // videne: what the service saw, empty when it saw nothing
    http::Blokuje blokuje;
  } pripady[] = {
      {"GET", "/wms/x?y=1", 200, "mapa", "GET /wms/x?y=1", http::Blokuje::Ano},
      {"POST", "/wms", 200, "mapa", "POST /wms", http::Blokuje::Ano},
      {"DELETE", "/wms//a/", 200, "mapa", "DELETE /wms//a/", http::Blokuje::Ano},
      {"GET", "/wmsx", 404, "404 page not found\n", "", http::Blokuje::Nie},
      {"POST", "/wmsx", 405, "podporované je len GET/HEAD\n", "", http::Blokuje::Nie},
      // A disabled service owns nothing: its path falls through to the viewer's files.
      {"GET", "/vypnuta/a", 404, "404 page not found\n", "", http::Blokuje::Nie},
      {"PUT", "/vypnuta", 405, "podporované je len GET/HEAD\n", "", http::Blokuje::Nie},
      // The proxy's own paths are never a service's.
      {"GET", "/pluginy/x/y", 404, R"j({"error":"neznámy endpoint: GET …/pluginy/x/y"})j", "", http::Blokuje::Ano},
  };
  for (const auto& c : pripady) {
    SCOPED_TRACE(c.method + " " + c.target);
    p.videne.clear();
    TestRequest t(c.method, c.target);
    EXPECT_EQ(p.server->Blokovanie(t.r), c.blokuje);
    Zaznam w = p.Posli(c.method, c.target);
    EXPECT_EQ(w.status(), c.status);
    EXPECT_EQ(w.body, c.telo);
    EXPECT_EQ(p.videne, c.videne);
  }
}

TEST(ServerSluzby, InfoListsServicesAndTheMapService) {
  Pripravok p;
  Zaznam w = p.Posli("GET", "/info");
  ASSERT_EQ(w.status(), 200);
  auto v = zaklad::json::Parse(w.body);
  ASSERT_TRUE(v) << w.body;
  // The document is re-encoded as a whole, so nested keys come sorted as well.
  EXPECT_EQ(v->Member("sluzby")->Raw(),
            R"([{"cesty":["/wms"],"id":"mapa","nazov":"Mapa","stav":"bezi","vrstvy":[{"id":"z","nazov":"Základ"}]}])");
  EXPECT_EQ(v->Member("wms")->Raw(),
            R"({"stav":"bezi","url":"http://127.0.0.1:8471/wms","vrstvy":[{"id":"z","nazov":"Základ"}]})");
  // Without an enabled service neither key is there.
  ASSERT_FALSE(p.h->Vypni("mapa"));
  v = zaklad::json::Parse(p.Posli("GET", "/info").body);
  ASSERT_TRUE(v);
  EXPECT_FALSE(v->Member("sluzby"));
  EXPECT_FALSE(v->Member("wms"));
}

}  // namespace
}  // namespace viewsrv
