/*
 * Checks routing by calling ServeHTTP directly with a built request and reading the recorded
 * reply. The fixture writes a small job folder, creates a server over it and sets a version; some
 * tests add more setup before they send requests. The tests outside the fixture cover the asset
 * name rule and the start-time getters of a server without jobs. Bodies are mostly compared byte
 * for byte, so a reworded message or a changed key order fails here.
 */
#include "internal/viewsrv/server.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>


#include "internal/http/httptest/zaznam.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

// No plugin host, viewer application or welcome flow is installed, so the 404 replies in the route
// table are those of a bare server.
class RoutingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes running at once apart. Tests within one process
    // reuse the same path, so TearDown has to empty it.
    dir_ = fs::temp_directory_path() / ("gv-route-" + std::to_string(zaklad::CisloProcesu()));
    fs::create_directories(dir_ / "sub");
    // The files must exist before Server::New, which scans the folder once. Each temporary stream
    // closes, and so flushes, at the end of its statement.
    std::ofstream(dir_ / "JOB.GVC") << "obsah zákazky";
    std::ofstream(dir_ / "sub" / "x.gvc") << "v podadresári";
    std::ofstream(dir_ / "p.gvp") << "sidecar";
    server_ = Server::New(dir_.string());
    server_->NastavVerziuExe("26.48.1");
  }
  void TearDown() override { fs::remove_all(dir_); }

  Zaznam Posli(TestRequest t) {
    Zaznam w;
    server_->ServeHTTP(w, t.r);
    return w;
  }
  Zaznam Posli(std::string method, std::string target) { return Posli(TestRequest(method, target)); }

  fs::path dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(RoutingTest, ForeignHostIsRefusedOnEveryPath) {
  for (std::string path : {"/", "/index.html", "/info", "/pluginy", "/cad/stav", "/gvp/list", "/_vitaj/stav",
                           "/JOB.GVC", "/externe"}) {
    TestRequest t("GET", path);
    t.Header("Host", "evil.example:8471");
    Zaznam w = Posli(std::move(t));
    EXPECT_EQ(w.status(), 403) << path;
    EXPECT_EQ(w.body,
              "{\"error\":\"požiadavka na cudzieho hostiteľa evil.example:8471 — server odpovedá len na localhost / "
              "vlastnej adrese\"}")
        << path;
  }
}

// Allowed host names belong to the server they were given to, not to the process.
TEST_F(RoutingTest, AllowedHostsAreTheServersOwn) {
  // The second server shares the folder but gets no host list, so the same request must give 403
  // there. The differing case and the port in the Host header show that neither counts in the
  // match.
  auto iny = Server::New(dir_.string());
  server_->NastavPovoleneHosty({"Alias.Firma.example"});
  for (auto [server, status] : {std::pair{server_.get(), 200}, std::pair{iny.get(), 403}}) {
    TestRequest t("GET", "/info");
    t.Header("Host", "alias.firma.example:8471");
    Zaznam w;
    server->ServeHTTP(w, t.r);
    EXPECT_EQ(w.status(), status);
  }
}

// The rows also pin the order of checks: POST /index.html is 405 although the file is missing,
// while DELETE /pluginy/x/y still reaches the plugin route. /cadx shows that a prefix matches
// whole segments only. /sub/x.gvc exists on disk but is no bare file name; /sub/../JOB.GVC becomes
// one once cleaned.
TEST_F(RoutingTest, RouteTable) {
  struct {
    const char* method;
    const char* target;
    int status;
    std::string body;  // empty: not checked
  } pripady[] = {
      {"GET", "/pluginy", 404, R"j({"error":"pluginy nie sú zapnuté (bez plugins/ vedľa exe)"})j"},
      {"DELETE", "/pluginy/x/y", 404, R"j({"error":"pluginy nie sú zapnuté (bez plugins/ vedľa exe)"})j"},
      {"GET", "/cad/stav", 404, R"j({"error":"CAD most nie je zapnutý (bez plugins/ vedľa exe)"})j"},
      {"GET", "/cadx", 404, "404 page not found\n"},
      {"POST", "/index.html", 405, "podporované je len GET/HEAD\n"},
      {"PUT", "/info", 405, "podporované je len GET/HEAD\n"},
      {"POST", "/gvp/write", 415, R"j({"error":"telo zápisu musí byť application/json"})j"},
      {"GET", "/gvp", 404, R"j({"error":"neznámy gvp endpoint: GET …/gvp/gvp"})j"},
      {"GET", "/JOB.GVC", 200, "obsah zákazky"},
      {"GET", "/job.gvc", 404, "404 page not found\n"},
      {"GET", "/sub/x.gvc", 404, "404 page not found\n"},
      {"GET", "/sub/../JOB.GVC", 200, "obsah zákazky"},
      {"GET", "/p.gvp", 200, "sidecar"},
      {"GET", "/", 404, "404 page not found\n"},
      {"GET", "/chyba.js", 404, "404 page not found\n"},
  };
  for (const auto& p : pripady) {
    Zaznam w = Posli(p.method, p.target);
    EXPECT_EQ(w.status(), p.status) << p.method << " " << p.target;
    if (!p.body.empty()) {
      EXPECT_EQ(w.body, p.body) << p.method << " " << p.target;
    }
  }
}

TEST_F(RoutingTest, CleanedPathsReachTheInfoDocument) {
  Zaznam vzor = Posli("GET", "/info");
  ASSERT_EQ(vzor.status(), 200);
  EXPECT_EQ(vzor.body, R"j({"exe":"26.48.1","gvp_schema":"19"})j");
  EXPECT_EQ(vzor.sent().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(vzor.sent().Get("Cache-Control"), "no-cache");
  for (std::string path : {"/info.json", "/a/../info.json", "/pluginy/../info", "//info", "/./info/", "/%69nfo"}) {
    TestRequest t("GET", path);
    // Only the decoded path is replaced, by hand, because this request never passes through the
    // server's own parsing.
    if (path == "/%69nfo") t.r.path = "/info";  // what the server decodes it to
    Zaznam w = Posli(std::move(t));
    EXPECT_EQ(w.status(), 200) << path;
    EXPECT_EQ(w.body, vzor.body) << path;
  }
}

TEST_F(RoutingTest, InfoDocumentMergesTheInfoFile) {
  // The file's "exe" loses to the version set in SetUp, while its unknown keys are carried over
  // and sorted in among the server's own.
  server_->NacitajInfo(R"j({"telemetria":"vlastna","exe":"stara","x":[1,2]})j");
  server_->NastavPortNestaly(true);
  EXPECT_EQ(Posli("GET", "/info").body, R"j({"exe":"26.48.1","gvp_schema":"19","port_nestaly":true,"telemetria":"vlastna","x":[1,2]})j");

  auto s = Server::New(dir_.string());
  // Content that is valid JSON but no object is treated like malformed text: the reply is an empty
  // object, without even the schema key.
  s->NacitajInfo("[1,2,3]");
  Zaznam w;
  TestRequest t("GET", "/info");
  s->ServeHTTP(w, t.r);
  EXPECT_EQ(w.body, "{}");
  s->NacitajInfo("{nie je json");
  Zaznam w2;
  TestRequest t2("GET", "/info");
  s->ServeHTTP(w2, t2.r);
  EXPECT_EQ(w2.body, "{}");
}

TEST_F(RoutingTest, SidecarPreflight) {
  TestRequest t("OPTIONS", "/gvp/write");
  t.Header("Origin", "http://localhost:8471");
  Zaznam w = Posli(std::move(t));
  EXPECT_EQ(w.status(), 204);
  EXPECT_EQ(w.sent().Get("Access-Control-Allow-Origin"), "http://localhost:8471");
}

// In "app-AbC_12-x.js" the last eight characters before the extension are "AbC_12-x" and the ninth
// from the end is "-". In "appAbC_12-xy.js" that ninth character is "A", so the name fails
// although it contains a hyphen.
TEST(Viewer, HashedAssetNames) {
  EXPECT_TRUE(jeHashovanyAsset("app-AbC_12-x.js"));
  EXPECT_TRUE(jeHashovanyAsset("assets/index-12345678.css"));
  EXPECT_TRUE(jeHashovanyAsset("w-abcdefgh.wasm"));
  EXPECT_FALSE(jeHashovanyAsset("app-abc.js"));
  EXPECT_FALSE(jeHashovanyAsset("app-AbC_12-x.JS"));
  EXPECT_FALSE(jeHashovanyAsset("app-AbC_12+x.js"));
  EXPECT_FALSE(jeHashovanyAsset("appAbC_12-xy.js"));
  EXPECT_FALSE(jeHashovanyAsset("app-AbC_12-x.json"));
}

TEST(Projekty, StartUrlAndTitleWithoutJobs) {
  auto s = Server::New("/nikde");
  EXPECT_EQ(s->StartURL(), "/?api=gvp");
  EXPECT_EQ(s->Titulok(), "Grevanor3D");
  EXPECT_FALSE(s->VyberZakazku("/nikde/a.gvc"));
  EXPECT_EQ(s->AdresarProjektov(), "/nikde");
}

TEST(Projekty, SidecarDirectoryMustExist) {
  auto s = Server::New("/nikde");
  // A set Error converts to true, so EXPECT_FALSE below means success; a refused directory does
  // not prevent a later valid one.
  zaklad::Error e = s->NastavAdresarProjektov("/nikde/ani-tu");
  EXPECT_EQ(e.Text(),
            "adresár projektov /nikde/ani-tu neexistuje (-projekty čaká existujúci priečinok s pracovnou kópiou .gvp)");
  fs::path tmp = fs::temp_directory_path();
  EXPECT_FALSE(s->NastavAdresarProjektov(tmp.string()));
  EXPECT_EQ(s->AdresarProjektov(), tmp.string());
}

}  // namespace
}  // namespace viewsrv
