// The sidecar API as the page sees it: requests through ServeHTTP, real GVP files.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

#include "internal/viewsrv/server.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/platforma.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

// Serves as project and author UUID of the test container; sidecars created through the API must
// come back with it as their projekt_uuid.
constexpr const char* kJob = "11111111-2222-4333-8444-555555555555";

// Gives each test a new server over a fresh folder holding one job and no sidecar. Requests go
// straight into ServeHTTP and the reply is recorded, so no socket is involved.
class GvpApiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number keeps test processes running side by side apart. Tests within one process
    // reuse the same path in turn, which is why it is emptied first.
    dir_ = fs::temp_directory_path() / ("gv-gvpapi-" + std::to_string(zaklad::CisloProcesu()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    auto z = gvcpack::Zapisovac::Vytvor((dir_ / "Brno.gvc").string(),
                                        gvc::Header{.ProjektUUID = kJob, .AutorUUID = kJob});
    ASSERT_TRUE(z) << z.error().Text();
    ASSERT_TRUE(z->Pridaj({.Cesta = "scena.json", .Data = "{}"}));
    // Uzavri returns an error, so false means success. The container has to be finished before the
    // server below opens the folder.
    ASSERT_FALSE(z->Uzavri());
    server_ = Server::New(dir_.string());
    // Creating a sidecar needs an open job, so without this the tests would fail later with a
    // misleading 400.
    ASSERT_EQ(server_->Projekty().size(), 1u);
  }
  void TearDown() override { fs::remove_all(dir_); }

  Zaznam Posli(TestRequest t) {
    Zaznam w;
    server_->ServeHTTP(w, t.r);
    return w;
  }
  // An empty typ sends no Content-Type header at all, which is not the same as sending an empty
  // one.
  Zaznam Post(const std::string& cesta, const std::string& telo, const std::string& typ = "application/json") {
    TestRequest t("POST", cesta, telo);
    if (!typ.empty()) t.Header("Content-Type", typ);
    return Posli(std::move(t));
  }
  Zaznam Get(const std::string& cesta) { return Posli(TestRequest("GET", cesta)); }

  fs::path dir_;
  std::unique_ptr<Server> server_;
};

// Follows one sidecar through create, write, config, list and download, then opens the file with
// SQLite itself to see what really reached the disk. The steps build on each other and cannot be
// reordered.
TEST_F(GvpApiTest, ZalozZapisAZoznam) {
  Zaznam w = Post("/gvp/create", R"({"name":"Projekt.gvp","nazov":"Môj projekt","projekt_uuid":"ignorované"})");
  ASSERT_EQ(w.status(), 200) << w.body;
  EXPECT_EQ(w.sent().Get("Content-Type"), "application/json; charset=utf-8");
  auto v = zaklad::json::Parse(w.body);
  ASSERT_TRUE(v);
  EXPECT_TRUE(v->Member("ok")->boolean());
  EXPECT_EQ(v->Member("name")->text(), "Projekt.gvp");
  EXPECT_EQ(v->Member("projekt_uuid")->text(), kJob);
  const std::string gvpUUID(v->Member("gvp_uuid")->text());
  // 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(gvpUUID.size(), 36u);

  // The 409 proves two things: the name is taken, and a content type with a charset parameter gets
  // past the type check, which would have answered 415.
  w = Post("/gvp/create", R"({"name":"Projekt.gvp"})", "application/json; charset=utf-8");
  EXPECT_EQ(w.status(), 409);
  EXPECT_EQ(w.body, R"({"error":"gvp už existuje: Projekt.gvp"})");

  // The insert labels its row "n" and the update in the same request addresses it by {"$ref":"n"},
  // before the page could know the id. The first row of the new table gets id 1 and the update
  // yields no id, hence [1,null].
  w = Post("/gvp/write", R"({"name":"Projekt.gvp","ops":[{"op":"insert","tabulka":"gv_poznamky","ref":"n",)"
                         R"("data":{"text":"prvá"}},{"op":"update","tabulka":"gv_poznamky","id":{"$ref":"n"},)"
                         R"("data":{"text":"druhá"}}]})");
  EXPECT_EQ(w.status(), 200) << w.body;
  EXPECT_EQ(w.body, R"({"ok":true,"ids":[1,null]})");

  w = Post("/gvp/config", R"({"name":"Projekt.gvp","k":"kamera","v":{"b":1,"a":[true]}})");
  EXPECT_EQ(w.status(), 200) << w.body;
  EXPECT_EQ(w.body, R"({"ok":true})");

  w = Get("/gvp/list");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body, R"([{"name":"Projekt.gvp","nazov":"Môj projekt","gvp_uuid":")" + gvpUUID +
                        R"(","projekt_uuid":")" + kJob + R"(","writable":true}])");
  // Found by UUID here, since the sidecar took over the job's UUID when it was created.
  EXPECT_EQ(server_->zdrojGvp(), (dir_ / "Projekt.gvp").string());

  TestRequest t("GET", "/gvp/file?name=Projekt.gvp");
  // Both ends of a range count, so 0-15 is 16 bytes: the 15 characters of the SQLite signature and
  // its closing zero. The explicit length below keeps that zero in the expected string.
  t.Header("Range", "bytes=0-15");
  w = Posli(std::move(t));
  EXPECT_EQ(w.status(), 206);
  EXPECT_EQ(w.body, std::string("SQLite format 3\0", 16));
  EXPECT_EQ(w.sent().Get("Vary"), "Origin");

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "Projekt.gvp").string().c_str(), &db), SQLITE_OK);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT text FROM gv_poznamky", -1, &st, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  // Reading "druhá" shows that the update hit the row inserted just before it. The text belongs to
  // the statement, so it is compared before finalize; the statement in turn must go before close,
  // which otherwise reports the database as busy.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)), "druhá");
  sqlite3_finalize(st);
  sqlite3_close(db);
}

// Each check in the order the route makes them; the body of a refused or handled request
// is read away.
TEST_F(GvpApiTest, OdpovedeNaChyby) {
  // Needed by the cases below that must get past the lookup of the name, and by the one that
  // expects 409.
  ASSERT_EQ(Post("/gvp/create", R"({"name":"a.gvp"})").status(), 200);
  // 4096 bytes without the SQLite signature: the name is valid and the file exists, so the failure
  // is not the client's and must come out as 500.
  zaklad::ZapisSubor((dir_ / "zly.gvp").string(), std::string(4096, 'x'));

  // An empty typ, origin or site means the header is not sent, and an empty odpoved means that
  // only the status is compared. An empty telo is a real case: it is sent as an empty body.
  struct Pripad {
    std::string cesta, telo, typ, origin, site;
    int status;
    std::string odpoved;
  } pripady[] = {
      {"/gvp/write", "{}", "application/json", "http://evil.example", "", 403,
       R"({"error":"zápis z cudzej stránky (http://evil.example) nie je dovolený"})"},
      {"/gvp/write", "{}", "application/json", "", "cross-site", 403,
       R"({"error":"zápis z cudzej stránky (Sec-Fetch-Site: cross-site) nie je dovolený"})"},
      {"/gvp/config", "{}", "text/plain", "", "", 415, R"({"error":"telo zápisu musí byť application/json"})"},
      {"/gvp/create", "{}", "", "", "", 415, R"({"error":"telo zápisu musí byť application/json"})"},
      {"/gvp/write", "{\"name\":", "application/json", "", "", 400,
       R"({"error":"telo nie je platný JSON: unexpected EOF"})"},
      {"/gvp/write", "", "application/json", "", "", 400, R"({"error":"telo nie je platný JSON: EOF"})"},
      {"/gvp/write", R"({"name":"a.gvp","ops":{}})", "application/json", "", "", 400,
       R"({"error":"telo nie je platný JSON: json: cannot unmarshal object into Go struct field )"
       R"(PoziadavkaZapis.ops of type []gvpsrv.Op"})"},
      {"/gvp/create", R"({"name":7})", "application/json", "", "", 400,
       R"({"error":"telo nie je platný JSON: json: cannot unmarshal number into Go struct field )"
       R"(PoziadavkaVytvor.name of type string"})"},
      {"/gvp/write", R"({"name":"a.gvp","ops":[]})", "application/json", "", "", 400,
       R"({"error":"ops musí byť neprázdny zoznam"})"},
      {"/gvp/write", R"({"name":"nie.gvp","ops":[{"op":"delete","tabulka":"gv_body","id":1}]})",
       "application/json", "", "", 404, R"({"error":"gvp neexistuje: nie.gvp"})"},
      {"/gvp/config", R"({"name":"../a.gvp","k":"x"})", "application/json", "", "", 400,
       R"({"error":"neplatné meno (povolený len názov súboru .gvp v adresári projektu): \"../a.gvp\""})"},
      {"/gvp/create", R"({"name":"a.gvp"})", "application/json", "", "", 409,
       R"({"error":"gvp už existuje: a.gvp"})"},
      {"/gvp/config", R"({"name":"zly.gvp","k":"x","v":1})", "application/json", "", "", 500, ""},
      {"/gvp/remove", "{}", "application/json", "", "", 404,
       R"({"error":"neznámy gvp endpoint: POST …/gvp/remove"})"},
  };
  for (const auto& p : pripady) {
    TestRequest t("POST", p.cesta, p.telo);
    if (!p.typ.empty()) t.Header("Content-Type", p.typ);
    if (!p.origin.empty()) t.Header("Origin", p.origin);
    if (!p.site.empty()) t.Header("Sec-Fetch-Site", p.site);
    Zaznam w;
    server_->ServeHTTP(w, t.r);
    EXPECT_EQ(w.status(), p.status) << p.cesta << " " << p.telo;
    if (!p.odpoved.empty()) {
      EXPECT_EQ(w.body, p.odpoved) << p.cesta << " " << p.telo;
    }
    char c;
    if (p.cesta != "/gvp/remove") {
      // A read of 0 bytes means the body is at its end. A failed read is turned into 9, which a
      // one-byte buffer can never yield, so it cannot pass for the end.
      EXPECT_EQ(t.body.Read({&c, 1}).value_or(9), 0u) << "body left: " << p.cesta;
    }
  }
}

TEST_F(GvpApiTest, LenNaCitanie) {
  // Has to come before the switch, because creating a sidecar is itself a write.
  ASSERT_EQ(Post("/gvp/create", R"({"name":"a.gvp"})").status(), 200);
  server_->PovolZapisGvp(false);
  // A separate sidecar folder keeps the switch.
  ASSERT_FALSE(server_->NastavAdresarProjektov(dir_.string()));
  EXPECT_FALSE(server_->ZapisPovoleny());

  // An empty ops would give 400 if it were decoded, so the 403 shows that the switch is checked
  // before the body is parsed.
  Zaznam w = Post("/gvp/write", R"({"name":"a.gvp","ops":[]})");
  EXPECT_EQ(w.status(), 403);
  EXPECT_EQ(w.body,
            R"({"error":"tento viewer beží len na čítanie (-len-citanie) — zápis do projektu je vypnutý; spusti ho )"
            R"(bez toho prepínača alebo použi projektový server"})");
  // The content type is checked before the switch, so it decides the status here.
  EXPECT_EQ(Post("/gvp/write", "{}", "text/plain").status(), 415);
  w = Get("/gvp/list");
  EXPECT_EQ(w.status(), 200);
  // Reading still works, and the list tells the page that it cannot write.
  EXPECT_NE(w.body.find(R"("writable":false)"), std::string::npos) << w.body;
}

// Does without the fixture, since that always packs a job; this folder holds no container, so the
// server starts with no job.
TEST(GvpApi, ZalozenieBezZakazky) {
  fs::path dir = fs::temp_directory_path() / ("gv-gvpapi-bez-" + std::to_string(zaklad::CisloProcesu()));
  fs::create_directories(dir);
  auto s = Server::New(dir.string());
  TestRequest t("POST", "/gvp/create", R"({"name":"a.gvp"})");
  t.Header("Content-Type", "application/json");
  Zaznam w;
  s->ServeHTTP(w, t.r);
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(w.body, R"({"error":"projekt sa nedá založiť: server nemá otvorenú žiadnu zákazku"})");
  EXPECT_EQ(s->zdrojGvp(), "");
  // The refusal comes before the service is called, so no half-made file may be left behind.
  EXPECT_FALSE(fs::exists(dir / "a.gvp"));
  fs::remove_all(dir);
}

// Walks through the outcomes when no UUID matches: no sidecar gives an empty path, one is taken as
// it is, and two are ambiguous.
TEST_F(GvpApiTest, ZdrojGvpBezZhodyUuid) {
  EXPECT_EQ(server_->zdrojGvp(), "");
  ASSERT_EQ(Post("/gvp/create", R"({"name":"b.gvp"})").status(), 200);
  // Change the file's job so that it no longer matches: a single sidecar is taken anyway.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir_ / "b.gvp").string().c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "UPDATE gv_meta SET hodnota = 'iny' WHERE kluc = 'projekt_uuid'", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  EXPECT_EQ(server_->zdrojGvp(), (dir_ / "b.gvp").string());
  // The copy carries the same foreign UUID, so neither file matches the job and neither stands
  // alone any more.
  fs::copy_file(dir_ / "b.gvp", dir_ / "c.gvp");
  EXPECT_EQ(server_->zdrojGvp(), "");
}

}  // namespace
}  // namespace viewsrv
