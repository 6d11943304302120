#include "internal/viewsrv/produkt.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>


#include "internal/viewsrv/server.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

const std::vector<std::string> kHostitelia = {"www.grevanor.example"};

TEST(PovolenyWeb, WhichLinksMayBeOpened) {
  struct {
    const char* url;
    const char* host;  // the request's Host header
    bool povoleny;
  } pripady[] = {
      {"https://www.grevanor.example/navod?x=1#a", "localhost:8471", true},
      {"https://WWW.Grevanor.EXAMPLE/", "localhost:8471", true},
      {"HTTPS://www.grevanor.example/", "localhost:8471", true},
      {"https://www.grevanor.example:8443/", "localhost:8471", true},
      {"https://obchod.www.grevanor.example/", "localhost:8471", true},
      {"https://a.b.www.grevanor.example/", "localhost:8471", true},
      {"http://www.grevanor.example/", "localhost:8471", false},
      {"https://evilwww.grevanor.example/", "localhost:8471", false},
      {"https://www.grevanor.example.evil.example/", "localhost:8471", false},
      {"https://grevanor.example/", "localhost:8471", false},
      {"https://www.grevanor.example./", "localhost:8471", false},
      {"https://user@www.grevanor.example/", "localhost:8471", false},
      {"https://user:heslo@www.grevanor.example/", "localhost:8471", false},
      {"https://@www.grevanor.example/", "localhost:8471", false},
      // Texts a browser reads as another host than a URL parser might.
      {"https://www.grevanor.example\\@evil.example/", "localhost:8471", false},
      {"https://evil.example\\.www.grevanor.example/", "localhost:8471", false},
      {"https://evil.example%2f.www.grevanor.example/", "localhost:8471", false},
      {"https://evil.example\t.www.grevanor.example/", "localhost:8471", false},
      {"https://evil.example/.www.grevanor.example", "localhost:8471", false},
      {"https://evil.example?.www.grevanor.example", "localhost:8471", false},
      {"https:///www.grevanor.example/", "localhost:8471", false},
      {"https:www.grevanor.example", "localhost:8471", false},
      {"", "localhost:8471", false},
      {"javascript:alert(1)", "localhost:8471", false},
      {"file:///etc/passwd", "localhost:8471", false},
      // A page of this program: only the very host and port the request was made to.
      {"http://localhost:8471/?gvc=a.gvc", "localhost:8471", true},
      {"http://LocalHost:8471/", "localhost:8471", true},
      {"https://localhost:8471/", "LOCALHOST:8471", true},
      {"http://localhost:8471/", "127.0.0.1:8471", false},
      {"http://127.0.0.1:8471/", "127.0.0.1:8471", true},
      {"http://localhost:8472/", "localhost:8471", false},
      {"http://localhost/", "localhost:8471", false},
      {"http://x@localhost:8471/", "localhost:8471", false},
      {"ftp://localhost:8471/", "localhost:8471", false},
      {"http://evil.example/", "", false},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(povolenyWeb(p.url, p.host, kHostitelia), p.povoleny) << p.url << " pri Host " << p.host;
  }
  EXPECT_FALSE(povolenyWeb("https://www.grevanor.example/", "localhost:8471", {}));
  EXPECT_FALSE(povolenyWeb("https://evil.example./", "localhost:8471", {""}));
}

TEST(JsonTelo, ContentTypes) {
  struct {
    const char* typ;  // nullptr: no header
    bool json;
  } pripady[] = {
      {"application/json", true},          {"Application/JSON; charset=utf-8", true},
      {"text/plain", false},               {"application/json-patch+json", false},
      {"application/json; =zle", false},   {nullptr, false},
      {"", false},
  };
  for (const auto& p : pripady) {
    TestRequest t("PUT", "/x");
    if (p.typ) t.Header("Content-Type", p.typ);
    EXPECT_EQ(jsonTelo(t.r), p.json) << (p.typ ? p.typ : "(bez hlavičky)");
  }
}

class ProduktTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("gv-produkt-" + std::to_string(zaklad::CisloProcesu()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    nastavenia_ = (dir_ / "nastavenia.json").string();
    server_ = Server::New(dir_.string());
    server_->NastavProdukt(Produkt{
        .Nastavenia = nastavenia_,
        .Info = {{"telemetria", "https://api.grevanor.example/telemetria"},
                 {"koord", ""},
                 {"web_produktu", "https://www.grevanor.example"}},
        .Otvor =
            [this](const std::string& url) {
              otvorene_.push_back(url);
              return chybaOtvorenia_;
            },
        .Hostitelia = kHostitelia,
    });
  }
  void TearDown() override { fs::remove_all(dir_); }

  // A request as the program's own page sends it.
  static TestRequest ZoStranky(std::string method, std::string target, std::string telo = {},
                               std::string typ = "application/json") {
    TestRequest t(std::move(method), std::move(target), std::move(telo));
    t.Header("Host", "localhost:8471").Header("Origin", "http://localhost:8471");
    if (!typ.empty()) t.Header("Content-Type", typ);
    return t;
  }
  Zaznam Posli(TestRequest t) { return Posli(*server_, t); }
  static Zaznam Posli(Server& s, TestRequest& t) {
    t.r.body = &t.body;  // a moved TestRequest still points at the body it was made with
    Zaznam w;
    s.ServeHTTP(w, t.r);
    return w;
  }
  void Uloz(const std::string& obsah) { std::ofstream(nastavenia_, std::ios::binary) << obsah; }
  std::string Obsah() {
    std::ifstream f(nastavenia_, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }

  fs::path dir_;
  std::string nastavenia_;
  std::unique_ptr<Server> server_;
  std::vector<std::string> otvorene_;
  zaklad::Error chybaOtvorenia_;
};

TEST_F(ProduktTest, ConsentReadsOnlyTheTwoTexts) {
  struct {
    const char* subor;  // nullptr: no settings file
    const char* suhlas;
  } pripady[] = {
      {nullptr, "null"},
      {R"({"telemetria": "ano"})", R"("ano")"},
      {R"({"port": 8471, "telemetria": "nie"})", R"("nie")"},
      {R"({"telemetria": true})", "null"},
      {R"({"telemetria": "Ano"})", "null"},
      {R"({"telemetria": "áno"})", "null"},
      {R"({"telemetria": 1})", "null"},
      {R"({"Telemetria": "ano"})", "null"},
      {R"(["telemetria", "ano"])", "null"},
      {"{nie je json", "null"},
  };
  for (const auto& p : pripady) {
    fs::remove(nastavenia_);
    if (p.subor) Uloz(p.subor);
    for (const char* method : {"GET", "HEAD"}) {
      Zaznam w = Posli(ZoStranky(method, "/nastavenia/telemetria", "", ""));
      EXPECT_EQ(w.status(), 200) << method << " " << (p.subor ? p.subor : "(bez súboru)");
      EXPECT_EQ(w.body, std::string(R"({"suhlas":)") + p.suhlas + "}\n") << (p.subor ? p.subor : "(bez súboru)");
      EXPECT_EQ(w.sent().Get("Content-Type"), "application/json; charset=utf-8");
      EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store");
    }
  }
}

TEST_F(ProduktTest, ConsentPutFromTheProgramsPageIsKept) {
  Uloz(R"({"port": 8471, "vydania_cas": "2026-11-02T10:00:00Z"})");
  Zaznam w = Posli(ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})"));
  EXPECT_EQ(w.status(), 204);
  EXPECT_EQ(w.body, "");
  EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store");
  EXPECT_EQ(Posli(ZoStranky("GET", "/nastavenia/telemetria")).body, "{\"suhlas\":\"ano\"}\n");
  EXPECT_EQ(Obsah(), "{\n  \"port\": 8471,\n  \"telemetria\": \"ano\",\n  \"vydania_cas\": \"2026-11-02T10:00:00Z\"\n}");

  // Go's record decoding: the field name matches without case, charset is allowed.
  w = Posli(ZoStranky("PUT", "/nastavenia/telemetria", R"({"SUHLAS": "nie"})", "application/json; charset=utf-8"));
  EXPECT_EQ(w.status(), 204);
  EXPECT_EQ(Posli(ZoStranky("GET", "/nastavenia/telemetria")).body, "{\"suhlas\":\"nie\"}\n");
}

TEST_F(ProduktTest, ConsentRefusalsChangeNothing) {
  const std::string povodny = R"({"telemetria": "nie"})";
  const std::string cakam = "čakám {\"suhlas\": \"ano\" | \"nie\"}\n";
  const std::string len_z_okna = "zápis len z okna programu (JSON)\n";
  auto cudzi = ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})");
  cudzi.Header("Origin", "https://evil.example");
  auto medzi_strankami = ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})");
  medzi_strankami.r.header.Del("Origin");
  medzi_strankami.Header("Sec-Fetch-Site", "cross-site");
  struct {
    const char* nazov;
    TestRequest t;
    int status;
    std::string body;
  } pripady[] = {
      {"text/plain", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})", "text/plain"), 403,
       len_z_okna},
      {"bez Content-Type", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})", ""), 403, len_z_okna},
      {"cudzia stránka", std::move(cudzi), 403, len_z_okna},
      {"cross-site", std::move(medzi_strankami), 403, len_z_okna},
      {"iný text", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "mozno"})"), 400, cakam},
      {"prázdny text", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": ""})"), 400, cakam},
      {"bool", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": true})"), 400, cakam},
      {"bez kľúča", ZoStranky("PUT", "/nastavenia/telemetria", R"({})"), 400, cakam},
      {"null", ZoStranky("PUT", "/nastavenia/telemetria", "null"), 400, cakam},
      {"nie objekt", ZoStranky("PUT", "/nastavenia/telemetria", R"("ano")"), 400, cakam},
      {"zlý JSON", ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano")"), 400, cakam},
      {"prázdne telo", ZoStranky("PUT", "/nastavenia/telemetria", ""), 400, cakam},
      {"telo nad limit",
       ZoStranky("PUT", "/nastavenia/telemetria", R"({"x": ")" + std::string(5000, 'a') + R"(", "suhlas": "ano"})"),
       400, cakam},
      {"POST", ZoStranky("POST", "/nastavenia/telemetria", R"({"suhlas": "ano"})"), 405, "GET alebo PUT\n"},
      {"DELETE", ZoStranky("DELETE", "/nastavenia/telemetria"), 405, "GET alebo PUT\n"},
  };
  for (auto& p : pripady) {
    Uloz(povodny);
    Zaznam w = Posli(*server_, p.t);
    EXPECT_EQ(w.status(), p.status) << p.nazov;
    EXPECT_EQ(w.body, p.body) << p.nazov;
    EXPECT_EQ(w.sent().Get("Content-Type"), "text/plain; charset=utf-8") << p.nazov;
    EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store") << p.nazov;
    EXPECT_EQ(Obsah(), povodny) << p.nazov;
  }
}

TEST_F(ProduktTest, ConsentWriteFailureIs500) {
  std::ofstream(dir_ / "subor") << "nie adresár";
  auto s = Server::New(dir_.string());
  s->NastavProdukt(Produkt{.Nastavenia = (dir_ / "subor" / "nastavenia.json").string()});
  auto t = ZoStranky("PUT", "/nastavenia/telemetria", R"({"suhlas": "ano"})");
  Zaznam w = Posli(*s, t);
  EXPECT_EQ(w.status(), 500);
  EXPECT_TRUE(w.body.starts_with("nastavenia sa nedajú zapísať: ")) << w.body;
}

TEST_F(ProduktTest, WithoutSettingsOrOpenerTheRoutesAre404) {
  auto bez = Server::New(dir_.string());
  auto prazdny = Server::New(dir_.string());
  prazdny->NastavProdukt(Produkt{.Info = {{"koord", "https://api.grevanor.example"}}});
  for (Server* s : {bez.get(), prazdny.get()}) {
    for (const char* method : {"GET", "PUT"}) {
      auto t = ZoStranky(method, "/nastavenia/telemetria", R"({"suhlas": "ano"})");
      Zaznam w = Posli(*s, t);
      EXPECT_EQ(w.status(), 404);
      EXPECT_EQ(w.body, "súhlas sa v programe nepamätá\n");
      EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store");
    }
    auto t = ZoStranky("POST", "/externe", R"({"url": "https://www.grevanor.example/"})");
    Zaznam w = Posli(*s, t);
    EXPECT_EQ(w.status(), 404);
    EXPECT_EQ(w.body, "program neotvára odkazy\n");
  }
  EXPECT_FALSE(fs::exists(nastavenia_));
}

TEST_F(ProduktTest, LinkOpensOnlyAllowedUrls) {
  Zaznam w = Posli(ZoStranky("POST", "/externe", R"({"url": "https://www.grevanor.example/navod"})"));
  EXPECT_EQ(w.status(), 204);
  EXPECT_EQ(w.body, "");
  w = Posli(ZoStranky("POST", "/externe", R"({"url": "http://localhost:8471/?gvc=a.gvc"})"));
  EXPECT_EQ(w.status(), 204);
  EXPECT_EQ(otvorene_, (std::vector<std::string>{"https://www.grevanor.example/navod", "http://localhost:8471/?gvc=a.gvc"}));
  otvorene_.clear();

  const std::string zla_adresa = "len https adresa webu produktu alebo stránka tohto programu\n";
  auto cudzi = ZoStranky("POST", "/externe", R"({"url": "https://www.grevanor.example/"})");
  cudzi.Header("Origin", "null");
  auto na_ip = ZoStranky("POST", "/externe", R"({"url": "http://localhost:8471/"})");
  na_ip.Header("Host", "127.0.0.1:8471").Header("Origin", "http://127.0.0.1:8471");
  struct {
    const char* nazov;
    TestRequest t;
    int status;
    std::string body;
  } pripady[] = {
      {"GET", ZoStranky("GET", "/externe"), 405, "POST\n"},
      {"PUT", ZoStranky("PUT", "/externe", R"({"url": "https://www.grevanor.example/"})"), 405, "POST\n"},
      {"text/plain", ZoStranky("POST", "/externe", R"({"url": "https://www.grevanor.example/"})", "text/plain"), 403,
       "len z okna programu (JSON)\n"},
      {"cudzia stránka", std::move(cudzi), 403, "len z okna programu (JSON)\n"},
      {"http", ZoStranky("POST", "/externe", R"({"url": "http://www.grevanor.example/"})"), 400, zla_adresa},
      {"podobný host", ZoStranky("POST", "/externe", R"({"url": "https://zlywww.grevanor.example/"})"), 400,
       zla_adresa},
      {"používateľ", ZoStranky("POST", "/externe", R"({"url": "https://a@www.grevanor.example/"})"), 400, zla_adresa},
      {"localhost pri 127.0.0.1", std::move(na_ip), 400, zla_adresa},
      {"url nie text", ZoStranky("POST", "/externe", R"({"url": 5})"), 400, zla_adresa},
      {"zlý JSON", ZoStranky("POST", "/externe", R"({"url": )"), 400, zla_adresa},
  };
  for (auto& p : pripady) {
    Zaznam z = Posli(*server_, p.t);
    EXPECT_EQ(z.status(), p.status) << p.nazov;
    EXPECT_EQ(z.body, p.body) << p.nazov;
  }
  EXPECT_TRUE(otvorene_.empty());

  chybaOtvorenia_ = zaklad::Error::New("xdg-open chýba");
  w = Posli(ZoStranky("POST", "/externe", R"({"url": "https://www.grevanor.example/"})"));
  EXPECT_EQ(w.status(), 500);
  EXPECT_EQ(w.body, "prehliadač sa nedá otvoriť: xdg-open chýba\n");
}

TEST_F(ProduktTest, InfoDocumentGetsTheProductKeysTheFileLacks) {
  // "koord" is empty in the fixture and left out.
  EXPECT_EQ(Posli(ZoStranky("GET", "/info")).body,
            R"j({"telemetria":"https://api.grevanor.example/telemetria",)j"
            R"j("web_produktu":"https://www.grevanor.example"})j");
  server_->NacitajInfo(R"j({"telemetria":"vlastna","koord":"k"})j");
  server_->NastavVerziuExe("26.48.1");
  EXPECT_EQ(Posli(ZoStranky("GET", "/info")).body,
            R"j({"exe":"26.48.1","gvp_schema":"19","koord":"k","telemetria":"vlastna",)j"
            R"j("web_produktu":"https://www.grevanor.example"})j");
}

}  // namespace
}  // namespace viewsrv
