/*
 * Exercises the welcome routes by handing requests to Server::ServeHTTP in-process and checking
 * the replies, the window title and the files left on disk. The fixture builds a temporary tree in
 * which one folder plays the release source: it holds a small application container and a list
 * signed with a key pair made for that test, whose public half goes into the server's
 * configuration. Downloads run on a background thread, so a test polls the state route until the
 * download has ended before it looks at the results. A derived fixture keeps the release file from
 * being opened, which holds a download in its running state for the conflict, cancel and shutdown
 * cases.
 */
#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <memory>
#include <thread>

#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "tools/gvcpack/zapisovac.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

constexpr const char* kMeno = "Grevanor3D_Viewer_26.48.1.gvc";

// A file that cannot be opened reads as an empty string, so a comparison with the expected bytes
// is what reveals it.
std::string Citaj(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Replaces the whole content. The parent directory must already exist, because the stream does not
// create it and a failed open is not reported here.
void Napis(const fs::path& p, std::string_view obsah) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << obsah;
}

// EVP_EncodeBlock writes a terminating NUL after the text, hence the extra byte, which the resize
// to the returned length drops again. A 32-byte key needs 4 * ((32 + 2) / 3) = 44 characters, so
// the buffer starts at 45 and ends at 44.
std::string Base64(const unsigned char* d, size_t n) {
  std::string out(4 * ((n + 2) / 3) + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), d, static_cast<int>(n))));
  return out;
}

// Lower-case hex with the high half of each byte first: 0xa3 gives index 10, "a", then index 3,
// "3".
std::string Sha256Hex(std::string_view data) {
  unsigned char md[32];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, EVP_sha256(), nullptr);
  static const char* kHex = "0123456789abcdef";
  std::string out;
  for (unsigned i = 0; i < n; ++i) (out += kHex[md[i] >> 4]) += kHex[md[i] & 15];
  return out;
}

// A publisher: one Ed25519 key pair that signs the lists it writes into a folder.
class Vydavatel {
 public:
  // Each object generates its own pair, so a list signed by one Vydavatel does not verify with the
  // key of another.
  Vydavatel() : kluc_(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519"), EVP_PKEY_free) {}
  std::string Verejny() const {
    unsigned char pub[32];
    size_t n = sizeof pub;
    EVP_PKEY_get_raw_public_key(kluc_.get(), pub, &n);
    return Base64(pub, n);
  }
  // vydania.json with one release per (edicia, size, digest) and its signature.
  void Zverejni(const fs::path& dir, const std::string& vydania) const {
    // The text is built once, then both written and signed, because the signature covers the exact
    // bytes of the file. The argument is pasted in raw, so it must already be valid JSON array
    // content, such as the result of Polozka.
    const std::string zoznam = R"({"format":1,"cas":"","prirucka":"https://www.grevanor.example/navod","vydania":[)" +
                               vydania + "]}";
    Napis(dir / "vydania.json", zoznam);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char sig[64];
    size_t n = sizeof sig;
    // No digest is named because Ed25519 does its own hashing; OpenSSL then accepts only the
    // one-shot EVP_DigestSign, not piecewise updates.
    EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, kluc_.get());
    EVP_DigestSign(md.get(), sig, &n, reinterpret_cast<const unsigned char*>(zoznam.data()), zoznam.size());
    Napis(dir / "vydania.json.sig", Base64(sig, n));
  }

 private:
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> kluc_;
};

// Nothing is escaped here, so the arguments must not contain quotes or backslashes. The url is the
// bare file name, the same as meno, and the file lies beside the list in the source folder.
std::string Polozka(const std::string& edicia, int64_t velkost, const std::string& sha, const std::string& nazov = "V") {
  return R"({"edicia":")" + edicia + R"(","nazov":")" + nazov + R"(","cislo":"26.48.1","meno":")" + kMeno +
         R"(","url":")" + kMeno + R"(","velkost":)" + std::to_string(velkost) + R"(,"sha256":")" + sha + "\"}";
}

// Writes a container with the given (path, data) pairs. The ASSERT macros return only from this
// helper, so after a failure the calling code still runs on, with the test already marked as
// failed.
void Kontajner(const fs::path& cesta, const std::vector<std::pair<std::string, std::string>>& subory,
               const std::function<void(std::vector<gvc::Row>&)>& poskod = {}) {
  auto z = gvcpack::Zapisovac::Vytvor(cesta.string(), gvc::Header{.ProjektUUID = "11111111-2222-4333-8444-555555555555",
                                                                 .AutorUUID = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee"});
  ASSERT_TRUE(z) << z.error().Text();
  for (const auto& [c, d] : subory) ASSERT_TRUE(z->Pridaj({.Cesta = c, .Data = d}));
  // Runs after the data has been added and before the container is closed, so a test can alter a
  // catalogue row while the stored data stays as it was.
  if (poskod) poskod(z->Riadky());
  ASSERT_FALSE(z->Uzavri());
}

// The later expectations rest on these contents: "/" answers with the index.html text once the
// application is loaded, and the window title joins nazov with cislo into "Grevanor3D Viewer
// 26.48.1".
void Aplikacia(const fs::path& cesta) {
  Kontajner(cesta, {{"index.html", "<h1>viewer</h1>"},
                    {"_build.json", R"({"cislo":"26.48.1"})"},
                    {"zostava.json", R"({"id":"viewer","nazov":"Grevanor3D Viewer"})"}});
}

class VitajTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process number and the test name keep parallel runs apart; the removal below clears what
    // an interrupted run with the same name may have left.
    koren_ = fs::temp_directory_path() / ("gv-vitaj-" + std::to_string(zaklad::CisloProcesu()) + "-" +
                                          ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(koren_);
    zdroj_ = koren_ / "zdroj";
    exe_ = koren_ / "exe";
    cache_ = koren_ / "cache" / "aplikacia";
    fs::create_directories(zdroj_);
    fs::create_directories(koren_ / "data");
    Aplikacia(zdroj_ / kMeno);
    const std::string app = Citaj(zdroj_ / kMeno);
    // Size and digest are taken from the file just written, so the signed list matches it until a
    // test publishes another one. exe_ and cache_ are deliberately not created here; storing an
    // application has to do that.
    vydavatel_.Zverejni(zdroj_, Polozka("viewer", static_cast<int64_t>(app.size()), Sha256Hex(app)));
    server_ = Server::New((koren_ / "data").string());
  }
  void TearDown() override {
    // The server goes first: this joins a download thread that could still be writing into the
    // tree, and it ends the use of the callback that points into this fixture.
    server_.reset();
    fs::remove_all(koren_);
  }

  // An empty argument selects the default pair, exe_ before cache_. A test that needs a server
  // with no directory at all must therefore build the Vitanie itself, as KamUlozit does.
  void Zapni(std::vector<std::string> adresare = {}) {
    if (adresare.empty()) adresare = {exe_.string(), cache_.string()};
    // After a download the callback runs on the download thread and sets titulok_ without a lock
    // of its own. Reading it is sound once CakajNaKoniec has seen "bezi":false, since that flag is
    // set under the state's lock after the callback has returned.
    server_->NastavVitanie(Vitanie{.Zdroj = zdroj_.string(),
                                   .Kluc = vydavatel_.Verejny(),
                                   .Adresare = std::move(adresare),
                                   .VerziaExe = "26.48.1",
                                   .PriAplikacii = [this](const std::string& t) { titulok_ = t; }});
  }

  // Handles the request synchronously on the calling thread. The recorder and the request are
  // local to the call, which lets several threads use this at once.
  Zaznam Ziadaj(std::string method, std::string target, std::string telo = {},
                std::vector<std::pair<std::string, std::string>> hlavicky = {}) {
    Zaznam w;
    TestRequest t(std::move(method), std::move(target), std::move(telo));
    for (const auto& [k, v] : hlavicky) t.Header(k, v);
    server_->ServeHTTP(w, t.r);
    return w;
  }

  // Polls "_vitaj/stav" until the download has ended; its last reply.
  std::string CakajNaKoniec() {
    // 2000 rounds with 5 ms of sleep give a download at least 10 seconds. After that the text
    // returned below matches none of the expected replies, so a stuck download fails the test
    // instead of hanging it.
    for (int i = 0; i < 2000; ++i) {
      Zaznam w = Ziadaj("GET", "/_vitaj/stav");
      if (w.body.find("\"bezi\":false") != std::string::npos) return w.body;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return "stále beží";
  }

  // The error-code overload turns a missing directory into an empty list, so an empty result means
  // "nothing stored", whether or not the directory was made. Sorting is needed because directory
  // order is unspecified.
  static std::vector<std::string> Subory(const fs::path& dir) {
    std::vector<std::string> m;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) m.push_back(e.path().filename().string());
    std::sort(m.begin(), m.end());
    return m;
  }

  fs::path koren_, zdroj_, exe_, cache_;
  Vydavatel vydavatel_;
  std::unique_ptr<Server> server_;
  std::string titulok_;
};

TEST(MenoNahratejAplikacie, Pravidla) {
  const std::pair<const char*, bool> pripady[] = {
      {"Grevanor3D_Pro_1.2.3.gvc", true}, {"moja aplikácia.gvc", true}, {"x.gvc", true},
      {".gvc", false},                    {"app.GVC", false},           {"app.gvc.bak", false},
      {"a:b.gvc", false},                 {"a*b.gvc", false},           {"a\\b.gvc", false},
      {"a|b.gvc", false},                 {"a\"b.gvc", false},          {"a<b>.gvc", false},
      {"a\x01.gvc", false},               {"a\x7f.gvc", false},
  };
  for (const auto& [meno, ok] : pripady) EXPECT_EQ(menoNahratejAplikacie(meno), ok) << meno;
  // The explicit length of 8 keeps the NUL and the ".gvc" after it. As a plain C string, like
  // those in the table, the name would end at "zly" and be refused for its missing suffix instead.
  EXPECT_FALSE(menoNahratejAplikacie(std::string_view("zly\0.gvc", 8)));
}

TEST_F(VitajTest, BezKonfiguracieJeVsetko404) {
  for (const char* cesta : {"/_vitaj/stav", "/_vitaj/zoznam", "/_vitaj/nic", "/"}) {
    Zaznam w = Ziadaj("GET", cesta);
    EXPECT_EQ(w.status(), 404) << cesta;
    EXPECT_EQ(w.body, "404 page not found\n") << cesta;
  }
}

TEST_F(VitajTest, KorenUkazeStrankuVitaniaSWebomProduktu) {
  Zapni();
  // The address contains an ampersand and quotes to show that it is escaped for the href
  // attribute: "&" must come out as "&amp;" and the quote as "&#34;".
  server_->NastavProdukt(Produkt{.Info = {{"web_produktu", "https://www.grevanor.example/?a=1&b=\"2\""}}});
  Zaznam w = Ziadaj("GET", "/");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent().Get("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store");
  EXPECT_NE(w.body.find("<title>Vitaj v Grevanor3D</title>"), std::string::npos);
  EXPECT_NE(w.body.find(R"(href="https://www.grevanor.example/?a=1&amp;b=&#34;2&#34;")"), std::string::npos);
  EXPECT_EQ(w.body.find("__WEB_PRODUKTU__"), std::string::npos);
  // Only the root shows the page; other application paths stay 404 while nothing is loaded.
  EXPECT_EQ(Ziadaj("GET", "/app.js").status(), 404);
}

TEST_F(VitajTest, StavAZoznam) {
  Zapni();
  Zaznam w = Ziadaj("GET", "/_vitaj/stav");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.sent().Get("Content-Type"), "application/json; charset=utf-8");
  EXPECT_EQ(w.sent().Get("Cache-Control"), "no-store");
  // Before an application is loaded the reply has no "start" member; compare
  // StiahnutieNacitaAplikaciu, where it follows "hotovo":true.
  EXPECT_EQ(w.body, "{\"bezi\":false,\"stiahnute\":0,\"celkom\":0,\"chyba\":\"\",\"hotovo\":false}\n");

  w = Ziadaj("GET", "/_vitaj/zoznam");
  EXPECT_EQ(w.status(), 200);
  const std::string app = Citaj(zdroj_ / kMeno);
  // Members that Polozka leaves out, subor and popis, are expected as empty strings rather than
  // being absent.
  EXPECT_EQ(w.body, "{\"vydania\":[{\"edicia\":\"viewer\",\"nazov\":\"V\",\"subor\":\"\",\"popis\":\"\",\"cislo\":\"26.48.1\","
                    "\"meno\":\"" + std::string(kMeno) + "\",\"url\":\"" + kMeno + "\",\"velkost\":" +
                        std::to_string(app.size()) + ",\"sha256\":\"" + Sha256Hex(app) +
                        "\"}],\"prirucka\":\"https://www.grevanor.example/navod\",\"exe\":\"26.48.1\",\"cas\":\"\"}\n");
}

TEST_F(VitajTest, ChybaZoznamuNesieZdrojAVerziu) {
  // A source of only a separator and blanks counts as not set. The failure still comes with status
  // 200, and the source is echoed unchanged.
  server_->NastavVitanie(Vitanie{.Zdroj = " ; ", .Kluc = vydavatel_.Verejny(), .VerziaExe = "26.48.1"});
  Zaznam w = Ziadaj("GET", "/_vitaj/zoznam");
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body, "{\"chyba\":\"exe nemá nastavený zdroj vydaní\",\"zdroj\":\" ; \",\"exe\":\"26.48.1\"}\n");
}

TEST_F(VitajTest, ChybyPoziadaviek) {
  Zapni();
  struct Pripad {
    std::string method, cesta, telo;
    std::vector<std::pair<std::string, std::string>> hlavicky;
    int status;
    std::string odpoved;
  };
  // Some rows fix the order of the checks. A foreign origin gets 403 on the unknown route "nic",
  // not 404, and on stiahni with an empty body, not 400, so origin is judged before route and
  // body. Cancelling with nothing running is a success.
  const Pripad pripady[] = {
      {"GET", "/_vitaj/stiahni", "", {}, 405, "{\"chyba\":\"POST\"}\n"},
      {"GET", "/_vitaj/zrus", "", {}, 405, "{\"chyba\":\"POST\"}\n"},
      {"PUT", "/_vitaj/subor", "", {}, 405, "{\"chyba\":\"POST\"}\n"},
      {"POST", "/_vitaj/stiahni", "[1]", {}, 400, "{\"chyba\":\"čakám {edicia}\"}\n"},
      {"POST", "/_vitaj/stiahni", R"({"edicia": 5})", {}, 400, "{\"chyba\":\"čakám {edicia}\"}\n"},
      {"POST", "/_vitaj/stiahni", R"({"edicia": "pro"})", {}, 200,
       "{\"chyba\":\"edícia pro v zozname vydaní nie je\"}\n"},
      {"POST", "/_vitaj/zrus", "", {}, 200, "{\"ok\":true}\n"},
      {"POST", "/_vitaj/zrus", "", {{"Origin", "http://evil.example"}}, 403,
       "{\"chyba\":\"len z uvítacej stránky programu\"}\n"},
      {"POST", "/_vitaj/stiahni", "", {{"Sec-Fetch-Site", "cross-site"}}, 403,
       "{\"chyba\":\"len z uvítacej stránky programu\"}\n"},
      {"POST", "/_vitaj/nic", "", {{"Origin", "null"}}, 403, "{\"chyba\":\"len z uvítacej stránky programu\"}\n"},
      {"GET", "/_vitaj/nic", "", {}, 404, "404 page not found\n"},
  };
  for (const Pripad& p : pripady) {
    Zaznam w = Ziadaj(p.method, p.cesta, p.telo, p.hlavicky);
    EXPECT_EQ(w.status(), p.status) << p.method << " " << p.cesta << " " << p.telo;
    EXPECT_EQ(w.body, p.odpoved) << p.method << " " << p.cesta << " " << p.telo;
  }
  // A GET of the state is not checked for origin.
  EXPECT_EQ(Ziadaj("GET", "/_vitaj/stav", "", {{"Origin", "http://evil.example"}}).status(), 200);
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{});
}

TEST_F(VitajTest, StiahnutieNacitaAplikaciu) {
  Zapni();
  Zaznam w = Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})");
  EXPECT_EQ(w.status(), 202);
  EXPECT_EQ(w.body, "{\"ok\":true}\n");
  const std::string app = Citaj(zdroj_ / kMeno);
  const std::string n = std::to_string(app.size());
  // Both counters must end at the file's size, and "start" tells the page where to go next.
  EXPECT_EQ(CakajNaKoniec(), "{\"bezi\":false,\"stiahnute\":" + n + ",\"celkom\":" + n +
                                 ",\"chyba\":\"\",\"hotovo\":true,\"start\":\"/?api=gvp\"}\n");
  // Exactly one name also proves that no temporary file stayed behind.
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{kMeno});
  EXPECT_EQ(titulok_, "Grevanor3D Viewer 26.48.1");
  EXPECT_EQ(server_->Aplikacia(), kMeno);
  EXPECT_EQ(Ziadaj("GET", "/").body, "<h1>viewer</h1>");
}

TEST_F(VitajTest, NezapisovatelnyAdresarPustiDalsi) {
  // A regular file where the exe directory should be: it cannot be created or written,
  // whoever runs the test.
  fs::create_directories(koren_);
  Napis(koren_ / "subor", "x");
  // The first directory would lie below a regular file, so storing there fails as a target write
  // error, the one kind of failure after which stiahni tries the next directory.
  Zapni({(koren_ / "subor" / "exe").string(), cache_.string()});
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  EXPECT_NE(CakajNaKoniec().find("\"hotovo\":true"), std::string::npos);
  EXPECT_EQ(Subory(cache_), std::vector<std::string>{kMeno});
}

TEST_F(VitajTest, KamUlozit) {
  Napis(koren_ / "subor", "x");
  const std::string zly = (koren_ / "subor" / "exe").string();
  Zapni({zly});
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  // With no directory left to try, the last write error becomes the outcome.
  EXPECT_NE(CakajNaKoniec().find("\"chyba\":\"do priečinka sa nedá zapisovať: "), std::string::npos);

  server_ = Server::New((koren_ / "data").string());
  // Without Adresare the loop in stiahni never runs and there is no last error, so its fallback
  // text is reported. Zapni would have filled in the default directories.
  server_->NastavVitanie(Vitanie{.Zdroj = zdroj_.string(), .Kluc = vydavatel_.Verejny()});
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  EXPECT_NE(CakajNaKoniec().find("\"chyba\":\"nie je kam uložiť aplikáciu\""), std::string::npos);
}

TEST_F(VitajTest, ZlyOdtlacokSaOznamiANicNeostane) {
  const std::string app = Citaj(zdroj_ / kMeno);
  // The size stays correct and only the digest is false, so the size cannot be what gives the file
  // away.
  vydavatel_.Zverejni(zdroj_, Polozka("viewer", static_cast<int64_t>(app.size()), std::string(64, 'a')));
  Zapni();
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  const std::string stav = CakajNaKoniec();
  EXPECT_NE(stav.find("súbor nesedí s podpísaným zoznamom"), std::string::npos) << stav;
  EXPECT_NE(stav.find("\"hotovo\":false"), std::string::npos) << stav;
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{});
  EXPECT_TRUE(Subory(cache_).empty());
}

// The release file is held under a write lease: every other open of it waits, as on a dead
// network share, until the download is cancelled. The kernel asks the holder to let go with
// SIGIO, which is ignored.
class VitajVisiaciTest : public VitajTest {
 protected:
  void SetUp() override {
    VitajTest::SetUp();
    // The lease is taken after the base SetUp has written and read the release file, because later
    // opens of it wait.
    auto drzitel = zaklad::skusky::Prenajom::Drz((zdroj_ / kMeno).string());
    ASSERT_TRUE(drzitel) << drzitel.error().Text();
    drzitel_.emplace(std::move(*drzitel));
    Zapni();
  }
  void TearDown() override {
    // Lets the late open finish so that its background task can close it and end.
    drzitel_.reset();
    VitajTest::TearDown();
  }
  // Optional so that it can be filled in SetUp and released in TearDown before the server and the
  // tree go away.
  std::optional<zaklad::skusky::Prenajom> drzitel_;
};

TEST_F(VitajVisiaciTest, DruheStiahnutie409ZrusenieOznamiZrusene) {
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  // The first download is still waiting on the file, so this request is certain to meet a running
  // one.
  Zaznam w = Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})");
  EXPECT_EQ(w.status(), 409);
  EXPECT_EQ(w.body, "{\"chyba\":\"sťahovanie už beží\"}\n");
  EXPECT_NE(Ziadaj("GET", "/_vitaj/stav").body.find("\"bezi\":true"), std::string::npos);

  // The reply only confirms the request to cancel; the end is seen by polling. The download must
  // end although the file is still held.
  EXPECT_EQ(Ziadaj("POST", "/_vitaj/zrus").body, "{\"ok\":true}\n");
  EXPECT_NE(CakajNaKoniec().find("\"chyba\":\"sťahovanie zrušené\""), std::string::npos);
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{});
  // From an ended state a new download may start.
  EXPECT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
}

TEST_F(VitajVisiaciTest, ConcurrentStavZrusAKoniecServera) {
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  std::atomic<bool> koniec = false;
  std::vector<std::thread> vlakna;
  for (int i = 0; i < 4; ++i) {
    vlakna.emplace_back([&] {
      while (!koniec) (void)Ziadaj("GET", "/_vitaj/stav");
    });
  }
  // Gives the four polling threads time to overlap with the running download before it is
  // cancelled twice.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  (void)Ziadaj("POST", "/_vitaj/zrus");
  (void)Ziadaj("POST", "/_vitaj/zrus");
  EXPECT_NE(CakajNaKoniec().find("sťahovanie zrušené"), std::string::npos);
  ASSERT_EQ(Ziadaj("POST", "/_vitaj/stiahni", R"({"edicia":"viewer"})").status(), 202);
  // The polling threads call into server_, so they must be stopped and joined before it is reset.
  koniec = true;
  for (auto& v : vlakna) v.join();
  // The server goes away in the middle of the second download: it cancels and joins it.
  server_.reset();
}

TEST_F(VitajTest, NahratySubor) {
  Zapni();
  const std::string app = Citaj(zdroj_ / kMeno);
  Kontajner(koren_ / "zakazka.gvc", {{"manifest.json", "{}"}, {"popis.txt", "zákazka"}});
  const std::string zakazka = Citaj(koren_ / "zakazka.gvc");
  // Row 0 is index.html, the only entry. Flipping one bit of its checksum leaves a container that
  // is still recognised as an application but fails when it is loaded.
  Kontajner(koren_ / "zla.gvc", {{"index.html", "<h1>zlá</h1>"}},
            [](std::vector<gvc::Row>& r) { r[0].ChecksumXXH ^= 1; });
  const std::string zla = Citaj(koren_ / "zla.gvc");

  struct Pripad {
    std::string meno, telo, odpoved;
  };
  const Pripad pripady[] = {
      {"Zakazka.gvc", zakazka,
       "{\"chyba\":\"Zakazka.gvc nie je aplikácia Grevanor3D (zákazka alebo iný súbor) — vyber "
       "Grevanor3D_\\u003cEdícia\\u003e_\\u003cčíslo\\u003e.gvc\"}\n"},
      {"APP.GVC", app,
       "{\"chyba\":\"vyber súbor .gvc aplikácie (Grevanor3D_\\u003cEdícia\\u003e_\\u003cčíslo\\u003e.gvc), nie "
       "\\\"APP.GVC\\\"\"}\n"},
      {"zly%zz.gvc", app, "{\"chyba\":\"invalid URL escape \\\"%zz\\\"\"}\n"},
      {"nul%00.gvc", app,
       "{\"chyba\":\"vyber súbor .gvc aplikácie (Grevanor3D_\\u003cEdícia\\u003e_\\u003cčíslo\\u003e.gvc), nie "
       "\\\"nul\\\\x00.gvc\\\"\"}\n"},
  };
  for (const Pripad& p : pripady) {
    Zaznam w = Ziadaj("POST", "/_vitaj/subor", p.telo, {{"X-Meno", p.meno}});
    EXPECT_EQ(w.status(), 200) << p.meno;
    EXPECT_EQ(w.body, p.odpoved) << p.meno;
  }
  // The first row got as far as a temporary file, which must be gone again.
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{});

  // Recognised by its catalogue but broken inside: not left behind to stop the next start.
  Zaznam w = Ziadaj("POST", "/_vitaj/subor", zla, {{"X-Meno", "zla.gvc"}});
  // This upload passes recognition and gets its final name; then loading fails and nainstaluj
  // removes it.
  EXPECT_NE(w.body.find("viewer kontajner zla.gvc, index.html: "), std::string::npos) << w.body;
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{});

  // The name's last path element is taken; the stored file replaces an older one.
  Napis(exe_ / kMeno, "stará");
  // The header decodes to "../../" plus the name, and only the last element is kept, so the file
  // lands in exe_ and not two levels up.
  w = Ziadaj("POST", "/_vitaj/subor", app, {{"X-Meno", std::string("..%2F..%2F") + kMeno}});
  EXPECT_EQ(w.body, "{\"start\":\"/?api=gvp\"}\n");
  EXPECT_EQ(Subory(exe_), std::vector<std::string>{kMeno});
  EXPECT_EQ(Citaj(exe_ / kMeno), app);
  EXPECT_EQ(titulok_, "Grevanor3D Viewer 26.48.1");
  // "hotovo" reports a loaded application, not a finished download: it is true here although no
  // download has run.
  EXPECT_NE(Ziadaj("GET", "/_vitaj/stav").body.find("\"hotovo\":true,\"start\":\"/?api=gvp\""), std::string::npos);
}

}  // namespace
}  // namespace viewsrv
