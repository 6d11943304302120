#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>


#include "internal/viewsrv/otvor.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "tools/gvcpack/zapisovac.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

constexpr const char* kProjekt = "11111111-2222-4333-8444-555555555555";
constexpr const char* kAutor = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

struct Subor {
  std::string cesta;
  std::string data;
};

// Writes a container; poskod(rows) may spoil the catalogue before it is written.
void Zapis(const fs::path& cesta, const std::vector<Subor>& subory, std::string projekt = kProjekt,
           const std::function<void(std::vector<gvc::Row>&)>& poskod = {}) {
  auto z = gvcpack::Zapisovac::Vytvor(cesta.string(), gvc::Header{.ProjektUUID = projekt, .AutorUUID = kAutor});
  ASSERT_TRUE(z) << z.error().Text();
  for (const auto& s : subory) ASSERT_TRUE(z->Pridaj({.Cesta = s.cesta, .Data = s.data}));
  if (poskod) poskod(z->Riadky());
  ASSERT_FALSE(z->Uzavri());
}

std::string Build(std::string cislo, std::string variant = "") {
  return "{\"cislo\":\"" + cislo + "\",\"variant\":\"" + variant + "\"}";
}

void Aplikacia(const fs::path& cesta, std::string cislo, std::string edicia, std::string variant = "",
               std::string nazov = "Grevanor3D Viewer") {
  Zapis(cesta, {{"index.html", "<h1>" + cesta.filename().string() + "</h1>"},
                {"_build.json", "\xEF\xBB\xBF" + Build(cislo, variant)},
                {"zostava.json", "{\"id\":\"" + edicia + "\",\"nazov\":\" " + nazov + " \"}"},
                {"app-AbC_12-x.js", "console.log(1)"},
                {"app-abc.js", "console.log(2)"}});
}

class AplikacieTest : public ::testing::Test {
 protected:
  void SetUp() override {
    koren_ = fs::temp_directory_path() / ("gv-apl-" + std::to_string(zaklad::CisloProcesu()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(koren_);
    exe_ = koren_ / "exe";
    data_ = koren_ / "data";
    stiahnute_ = koren_ / "cache";
    for (const auto& d : {exe_, data_, stiahnute_}) fs::create_directories(d);
    NastavAdresareAplikacii({stiahnute_.string()});
  }
  void TearDown() override {
    NastavAdresareAplikacii({});
    fs::remove_all(koren_);
  }

  static std::vector<std::string> Mena(const std::vector<viewsrv::Aplikacia>& a) {
    std::vector<std::string> m;
    for (const auto& x : a) m.push_back(fs::path(x.Cesta).parent_path().filename().string() + "/" +
                                        fs::path(x.Cesta).filename().string());
    return m;
  }
  Zaznam Ziadaj(Server& s, std::string target) {
    Zaznam w;
    TestRequest t("GET", target);
    s.ServeHTTP(w, t.r);
    return w;
  }

  fs::path koren_, exe_, data_, stiahnute_;
};

TEST(Cisla, VersionNumbers) {
  struct {
    const char* text;
    bool platne;
  } pripady[] = {
      {"26.48.1", true},  {" 26.48.1\n", true}, {"0.1.0", true},   {"1.53.0", true},  {"26.54.1", false},
      {"26.0.1", false},  {"26.08.1", false},   {"026.1.1", false}, {"26.1", false},   {"26.1.1.1", false},
      {"26.1.", false},   {"a.1.1", false},     {"+1.1.1", false},  {"", false},
      {"99999999999999999999.1.1", false},
  };
  for (const auto& p : pripady) EXPECT_EQ(ParsujCislo(p.text).has_value(), p.platne) << p.text;
  EXPECT_GT(PorovnajCisla("26.48.1", "26.47.9"), 0);
  EXPECT_LT(PorovnajCisla("26.9.1", "26.10.0"), 0);
  EXPECT_GT(PorovnajCisla("0.1.0", "26.54.1"), 0);
  EXPECT_LT(PorovnajCisla("", "0.1.0"), 0);
  EXPECT_EQ(PorovnajCisla("x", "26.0.1"), 0);
}

TEST(Cisla, Candidates) {
  for (auto m : {"Grevanor3D_Viewer_26.48.1.gvc", "grevanor3d_x.GVC", "GV_Viewer.gvc", "viewer-test.gvc"}) {
    EXPECT_TRUE(menoKandidata(m)) << m;
  }
  for (auto m : {"Brno.gvc", "GV_Viewer2.gvc", "Grevanor3D_Viewer.gvc.bak", "xviewer-a.gvc"}) {
    EXPECT_FALSE(menoKandidata(m)) << m;
  }
}

TEST_F(AplikacieTest, BestApplicationFirst) {
  Aplikacia(exe_ / "Grevanor3D_Pro_26.47.3.gvc", "26.47.3", "pro");
  Aplikacia(exe_ / "Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer");
  Aplikacia(exe_ / "Grevanor3D_Full_26.48.1.gvc", "26.48.1", "plny");
  Aplikacia(exe_ / "Grevanor3D_Dev_26.48.1.gvc", "26.48.1", "viewer", "dev");
  Aplikacia(exe_ / "Grevanor3D_Zly1.gvc", "26.54.1", "full");
  Aplikacia(exe_ / "Grevanor3D_Zly2.gvc", "26.0.1", "full");
  Aplikacia(exe_ / "Grevanor3D_Zly3.gvc", "26.08.1", "full");
  Aplikacia(stiahnute_ / "Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer");
  Zapis(exe_ / "viewer-test.gvc", {{"data.bin", "x"}});  // a job, not an application
  Aplikacia(exe_ / "Brno.gvc", "27.1.1", "full");           // not an application name
  EXPECT_EQ(Mena(NajdiAplikacie({exe_.string(), stiahnute_.string()})),
            (std::vector<std::string>{"exe/Grevanor3D_Dev_26.48.1.gvc", "exe/Grevanor3D_Full_26.48.1.gvc",
                                      "exe/Grevanor3D_Viewer_26.48.1.gvc", "cache/Grevanor3D_Viewer_26.48.1.gvc",
                                      "exe/Grevanor3D_Pro_26.47.3.gvc", "exe/Grevanor3D_Zly1.gvc",
                                      "exe/Grevanor3D_Zly2.gvc", "exe/Grevanor3D_Zly3.gvc"}));
  auto a = RozpoznajAplikaciu((exe_ / "Grevanor3D_Full_26.48.1.gvc").string());
  EXPECT_EQ(a.Edicia, "full");
  EXPECT_EQ(a.Cislo, "26.48.1");
  EXPECT_FALSE(RozpoznajAplikaciu((exe_ / "viewer-test.gvc").string()).jeAplikacia);
  EXPECT_FALSE(RozpoznajAplikaciu((exe_ / "nie-je.gvc").string()).jeAplikacia);
}

TEST_F(AplikacieTest, ApplicationBesideTheProgramIsServed) {
  Aplikacia(exe_ / "Grevanor3D_Pro_26.47.3.gvc", "26.47.3", "pro");
  Aplikacia(exe_ / "Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer", "dev", "Prehliadač X");
  auto o = Otvor(exe_.string(), data_.string(), "");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->rezim, 1);
  EXPECT_EQ(o->server->Aplikacia(), "Grevanor3D_Viewer_26.48.1.gvc");
  EXPECT_EQ(o->server->Titulok(), "Prehliadač X 26.48.1 · dev");

  Zaznam korn = Ziadaj(*o->server, "/");
  Zaznam index = Ziadaj(*o->server, "/index.html");
  EXPECT_EQ(korn.status(), 200);
  EXPECT_EQ(korn.body, "<h1>Grevanor3D_Viewer_26.48.1.gvc</h1>");
  EXPECT_EQ(korn.body, index.body);
  EXPECT_EQ(korn.sent().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(korn.sent().Get("Cache-Control"), "no-cache");
  EXPECT_EQ(Ziadaj(*o->server, "/app-AbC_12-x.js").sent().Get("Cache-Control"),
            "public, max-age=31536000, immutable");
  EXPECT_EQ(Ziadaj(*o->server, "/app-abc.js").sent().Get("Cache-Control"), "no-cache");
  EXPECT_EQ(Ziadaj(*o->server, "/APP-AbC_12-x.js").status(), 404);
  EXPECT_EQ(Ziadaj(*o->server, "/nic.js").body, "404 page not found\n");
}

// Large files are served from the memory file that holds them all, each from its own
// place in it: whole, by ranges, with their caching rules; small ones beside them.
TEST_F(AplikacieTest, LargeFilesAreServedFromTheirSlice) {
  auto bajty = [](size_t n, int semeno) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + i / 997 + semeno) % 251);
    return s;
  };
  const std::string wasm = bajty(200 << 10, 1), data = bajty(kVelkySuborViewera, 2);
  Zapis(exe_ / "Grevanor3D_Viewer_26.48.1.gvc", {{"index.html", "<h1>v</h1>"},
                                                  {"app-AbC_12-x.wasm", wasm},
                                                  {"data.bin", data},
                                                  {"male.js", "console.log(3)"}});
  auto o = Otvor(exe_.string(), data_.string(), "");
  ASSERT_TRUE(o) << o.error().Text();
  struct {
    std::string cesta, range;
    int status;
    std::string telo, cache;
  } pripady[] = {
      {"/app-AbC_12-x.wasm", "", 200, wasm, "public, max-age=31536000, immutable"},
      {"/data.bin", "", 200, data, "no-cache"},
      {"/data.bin", "bytes=1000-1999", 206, data.substr(1000, 1000), "no-cache"},
      {"/data.bin", "bytes=-10", 206, data.substr(data.size() - 10), "no-cache"},
      {"/app-AbC_12-x.wasm", "bytes=0-0", 206, wasm.substr(0, 1), "public, max-age=31536000, immutable"},
      {"/male.js", "", 200, "console.log(3)", "no-cache"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.cesta + " " + p.range);
    Zaznam w;
    TestRequest t("GET", p.cesta);
    if (!p.range.empty()) t.r.header.Set("Range", p.range);
    o->server->ServeHTTP(w, t.r);
    EXPECT_EQ(w.status(), p.status);
    EXPECT_TRUE(w.body == p.telo) << w.body.size();
    EXPECT_EQ(w.sent().Get("Cache-Control"), p.cache);
  }
}

TEST_F(AplikacieTest, CorruptPayloadFailsTheStart) {
  Zapis(exe_ / "Grevanor3D_Viewer_26.48.1.gvc", {{"index.html", "x"}, {"app.js", "console.log(1)"}}, kProjekt,
        [](std::vector<gvc::Row>& r) { r[1].ChecksumXXH ^= 1; });
  auto o = Otvor(exe_.string(), data_.string(), "");
  ASSERT_FALSE(o);
  EXPECT_TRUE(o.error().Text().starts_with("viewer kontajner Grevanor3D_Viewer_26.48.1.gvc, app.js: "))
      << o.error().Text();
}

TEST_F(AplikacieTest, ViewerBakedIntoTheJob) {
  Zapis(data_ / "Brno.gvc", {{"mracno.bin", "xyz"},
                             {"_viewer/index.html", "<h1>v zákazke</h1>"},
                             {"_viewer/zostava.json", "{\"nazov\":\"Prehliadač zákazky\"}"},
                             {"_viewer/_verzia.txt", "\xEF\xBB\xBF 1.2.3\n"}});
  auto o = Otvor(exe_.string(), data_.string(), "");
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->rezim, 2);
  EXPECT_EQ(o->server->Aplikacia(), "");
  EXPECT_EQ(o->server->Titulok(), "Prehliadač zákazky 1.2.3 — Brno");
  EXPECT_EQ(Ziadaj(*o->server, "/").body, "<h1>v zákazke</h1>");

  Zapis(data_ / "Brno.gvc", {{"_viewer/app.js", "x"}});
  auto bez = Otvor(exe_.string(), data_.string(), "");
  ASSERT_FALSE(bez);
  EXPECT_EQ(bez.error().Text(), "viewer kontajner Brno.gvc neobsahuje index.html");
}

TEST_F(AplikacieTest, NoViewerAtAllIsModeZero) {
  Zapis(data_ / "Brno.gvc", {{"mracno.bin", "xyz"}});
  auto o = Otvor(exe_.string(), data_.string(), "");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->rezim, 0);
  EXPECT_EQ(Ziadaj(*o->server, "/").status(), 404);
}

TEST_F(AplikacieTest, JobsGroupedByProjectUUID) {
  const std::string iny = "99999999-2222-4333-8444-555555555555";
  Zapis(data_ / "Brno_2.gvc", {{"b", "2"}});
  Zapis(data_ / "Brno_1.GVC", {{"a", "1"}});
  Zapis(data_ / "Olomouc.gvc", {{"c", "3"}}, iny);
  std::ofstream(data_ / "Pokazeny.gvc") << "GVC_V300 bez zvyšku";
  std::ofstream(data_ / "Brno.gvc.bak") << "x";
  Aplikacia(data_ / "Grevanor3D_Viewer_26.48.1.gvc", "26.48.1", "viewer");

  auto s = Server::New(data_.string());
  ASSERT_EQ(s->Projekty().size(), 2u);
  EXPECT_EQ(s->Projekty()[0].UUID, kProjekt);
  EXPECT_EQ(s->Projekty()[0].Casti, (std::vector<std::string>{"Brno_1.GVC", "Brno_2.gvc"}));
  EXPECT_EQ(s->Projekty()[1].Casti, (std::vector<std::string>{"Olomouc.gvc"}));
  EXPECT_EQ(s->StartURL(), "/?gvc=Brno_1.GVC,Brno_2.gvc&api=gvp");
  EXPECT_EQ(s->Titulok(), "Grevanor3D — Brno_1.GVC");

  EXPECT_TRUE(s->VyberZakazku("/inde/OLOMOUC.GVC"));
  EXPECT_EQ(s->StartURL(), "/?gvc=Olomouc.gvc&api=gvp");
  EXPECT_EQ(s->Titulok(), "Grevanor3D — Olomouc");
  EXPECT_TRUE(s->VyberZakazku((data_ / "brno_2.gvc").string()));
  EXPECT_EQ(s->StartURL(), "/?gvc=Brno_1.GVC,Brno_2.gvc&api=gvp");
  EXPECT_FALSE(s->VyberZakazku("Pokazeny.gvc"));
}

}  // namespace
}  // namespace viewsrv
