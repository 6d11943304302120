// Downloads: the ".part" file, the size bound, the digest, the rename, the target errors
// and cancellation.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kMeno = "Grevanor3D_Pro_1.2.3.gvc";

// A source folder with one application file and a list entry for it. The target folder is not
// created here, because several tests check who creates it and when.
class Stiahnutie : public ::testing::Test {
 protected:
  Stiahnutie() {
    // 600 KiB: more than two chunks.
    obsah.resize(600 * 1024);
    // Without the second term the bytes would repeat every 256 positions, and all full chunks of
    // 262144 bytes would be equal. A chunk written twice or in the wrong place would then go
    // unnoticed.
    for (size_t i = 0; i < obsah.size(); ++i) obsah[i] = static_cast<char>(i * 31 + i / 1000);
    test::fs::create_directories(d.cesta / "zdroj");
  }
  // Writes data as the source file, but the size and digest in the entry always describe obsah.
  // Passing other data therefore gives a source that does not match its list.
  Vydanie vydanie(std::string_view data, std::string url = "app.gvc") {
    test::Zapis(d.cesta / "zdroj" / url, data);
    Vydanie v;
    v.Edicia = "pro";
    v.Meno = kMeno;
    v.URL = std::move(url);
    v.Velkost = static_cast<int64_t>(obsah.size());
    v.SHA256 = test::Sha256Hex(obsah);
    return v;
  }
  std::string cielovy() const { return d / "ciel"; }

  test::DocasnyAdresar d;
  std::string obsah;
  zaklad::Kontext ctx;
};

TEST_F(Stiahnutie, OvereneANahradiStarsi) {
  Vydanie v = vydanie(obsah);
  v.SHA256 = test::Sha256Hex(obsah);
  for (char& c : v.SHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));  // either case
  test::fs::create_directories(cielovy());
  test::Zapis(cielovy() + "/" + kMeno, "stará verzia");

  std::vector<std::pair<int64_t, int64_t>> priebeh;
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), [&](int64_t a, int64_t b) { priebeh.emplace_back(a, b); }, v);
  ASSERT_TRUE(cesta) << cesta.error().Text();
  EXPECT_EQ(*cesta, cielovy() + "/" + kMeno);
  EXPECT_TRUE(test::Obsah(*cesta) == obsah);
  // The ".part" file is gone: it was renamed, not copied.
  EXPECT_THAT(test::Subory(cielovy()), ElementsAre(kMeno));
  const int64_t n = v.Velkost;
  // 614400 bytes arrive as two full chunks and a last one of 90112, and each report carries the
  // sum so far.
  EXPECT_THAT(priebeh, ElementsAre(std::pair{int64_t{262144}, n}, std::pair{int64_t{524288}, n}, std::pair{n, n}));

  // Folders are created as needed; no progress function is fine.
  auto hlbsie = Stiahni(ctx, d / "zdroj", cielovy() + "/a/b/", nullptr, v);
  ASSERT_TRUE(hlbsie) << hlbsie.error().Text();
  // The slash at the end of the folder does not show up twice in the result, since the path is
  // cleaned after joining.
  EXPECT_EQ(*hlbsie, cielovy() + "/a/b/" + kMeno);
}

// The source has 614401 bytes. The first two chunks stay below the listed 614400, and the third,
// with 90113 bytes, goes over it.
TEST_F(Stiahnutie, OBajtViacNezZoznam) {
  Vydanie v = vydanie(obsah + "!");
  test::fs::create_directories(cielovy());
  test::Zapis(cielovy() + "/" + kMeno, "stará verzia");
  int64_t posledny = 0;
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), [&](int64_t a, int64_t) { posledny = a; }, v);
  ASSERT_FALSE(cesta);
  EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaVelkosti));
  EXPECT_EQ(cesta.error().Text(), zaklad::Sprintf("súbor je väčší, než hovorí zoznam: %s (zoznam %d B) — odmietam ho",
                                                  kMeno, v.Velkost));
  EXPECT_EQ(posledny, 524288);  // the chunk that went past the size is not reported
  EXPECT_THAT(test::Subory(cielovy()), ElementsAre(kMeno));
  // The older version is untouched, as the new bytes only ever went into the ".part" file.
  EXPECT_EQ(test::Obsah(cielovy() + "/" + kMeno), "stará verzia");
}

TEST_F(Stiahnutie, IneBajtyAleboKratsi) {
  std::string zmenene = obsah;
  zmenene[1000] ^= 1;
  // The first text has the right length and one changed bit, so only the digest can catch it. The
  // other two are too short; a short source passes the size limit in the loop and is refused at
  // the end.
  for (const std::string& data : {zmenene, obsah.substr(0, obsah.size() - 1), std::string()}) {
    Vydanie v = vydanie(data);
    auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
    ASSERT_FALSE(cesta);
    EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaOdtlacku));
    // The message shows the digest of the bytes received, not the listed one. Even the empty file
    // has a digest to show.
    EXPECT_EQ(cesta.error().Text(),
              "súbor nesedí s podpísaným zoznamom: " + kMeno + " (sha256 " + test::Sha256Hex(data).substr(0, 12) +
                  "…) — súbor je poškodený alebo pozmenený, zmazaný");
    EXPECT_THAT(test::Subory(cielovy()), IsEmpty());
  }
}

TEST_F(Stiahnutie, ZlyZdrojAleboMeno) {
  Vydanie v = vydanie(obsah);
  v.URL = "nie.gvc";
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_FALSE(cesta);
  EXPECT_EQ(cesta.error().Text(),
            kMeno + " sa nedá stiahnuť: open " + d / "zdroj/nie.gvc" + ": no such file or directory");
  // The ".part" file is made before the source is opened, so the folder exists by now and must be
  // empty again.
  EXPECT_THAT(test::Subory(cielovy()), IsEmpty());

  v = vydanie(obsah);
  // A name that leaves the folder, one with its extension in capitals, and an empty one.
  for (const char* meno : {"../Grevanor3D_Pro_1.2.3.gvc", "Grevanor3D_Pro_1.2.3.GVC", ""}) {
    v.Meno = meno;
    cesta = Stiahni(ctx, d / "zdroj", d / "iny", nullptr, v);
    ASSERT_FALSE(cesta);
    EXPECT_EQ(cesta.error().Text(), "neplatné meno aplikácie " + zaklad::Quote(meno));
  }
  // The name is refused before the target folder would be created.
  EXPECT_FALSE(test::fs::exists(d / "iny"));
}

TEST_F(Stiahnutie, PriecinokSaNedaZapisat) {
  Vydanie v = vydanie(obsah);
  // A file where the folder (or its parent) should be: no user can write there, root included.
  test::Zapis(d.cesta / "subor", "x");
  // Both targets fail at the same place: for the second one the parent is the file, so the error
  // names "subor" again and not "pod".
  for (const std::string& adresar : {d / "subor", d / "subor/pod"}) {
    auto cesta = Stiahni(ctx, d / "zdroj", adresar, nullptr, v);
    ASSERT_FALSE(cesta);
    EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaZapisuCiela));
    EXPECT_EQ(cesta.error().Text(), "do priečinka sa nedá zapisovať: mkdir " + d / "subor" + ": not a directory");
    // Wrapped once more, as the welcome flow may do, it is still recognised.
    EXPECT_TRUE(zaklad::Is(zaklad::Errorf("stiahnutie: %w", cesta.error()), ChybaZapisuCiela));
    // As finds the typed error behind the general one, and povod returns the system error without
    // the added prefix.
    const auto* c = zaklad::As<ChybaCiela>(cesta.error());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->povod().Text(), "mkdir " + d / "subor" + ": not a directory");
  }
  // The ".part" name taken by a folder: the part file cannot be made.
  test::fs::create_directories(d.cesta / "ciel" / (kMeno + ".part"));
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_FALSE(cesta);
  EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaZapisuCiela));
  EXPECT_EQ(cesta.error().Text(),
            "do priečinka sa nedá zapisovať: open " + cielovy() + "/" + kMeno + ".part: is a directory");
  // The final name taken by a folder: the rename fails and the part file goes.
  test::fs::remove(d.cesta / "ciel" / (kMeno + ".part"));
  // A file cannot be renamed onto a folder. The whole download has passed its checks by then, so
  // this is the last step that can fail.
  test::fs::create_directories(d.cesta / "ciel" / kMeno / "obsah");
  cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_FALSE(cesta);
  EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaZapisuCiela));
  EXPECT_TRUE(cesta.error().Text().starts_with("do priečinka sa nedá zapisovať: rename ")) << cesta.error().Text();
  // Only the folder that was already there is left, without a ".part" file beside it.
  EXPECT_THAT(test::Subory(cielovy()), ElementsAre(kMeno));
}

TEST_F(Stiahnutie, ZHttpAZrusenie) {
  // The server sends the first chunk quickly, then trickles until the server stops.
  zaklad::Kontext ctx2;
  test::TestServer server([&](const std::string& cesta, const test::TestServer::Posli& posli) {
    std::string hlava = "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " + std::to_string(obsah.size()) + "\r\n\r\n";
    if (cesta == "/app/cele.gvc") {
      posli(hlava + obsah);
      return;
    }
    posli(hlava + obsah.substr(0, 300000));
    // The remaining 314400 bytes go out ten at a time with 20 ms between them, which would take
    // over ten minutes. A test that ends soon has therefore been cancelled and did not simply
    // finish.
    for (size_t i = 300000; i < obsah.size() && !ctx2.Cakaj(20ms); i += 10) posli(obsah.substr(i, 10));
  });

  Vydanie v = vydanie(obsah);
  // A relative address is joined to the source, here the server's address with a slash at the end.
  v.URL = "app/cele.gvc";
  int64_t celkom = 0;
  auto cesta = Stiahni(ctx, server.URL() + "/", cielovy(), [&](int64_t, int64_t b) { celkom = b; }, v);
  ASSERT_TRUE(cesta) << cesta.error().Text();
  EXPECT_TRUE(test::Obsah(*cesta) == obsah);
  EXPECT_EQ(celkom, v.Velkost);

  // An absolute address replaces the source, so the host passed below is never contacted.
  v.URL = server.URL() + "/app/pomaly.gvc";
  zaklad::Kontext zrus;
  bool zrusene = false;
  cesta = Stiahni(zrus, "https://nepouzity.example", d / "ciel2",
                  [&](int64_t a, int64_t) {
                    // More than 300000 bytes means the slow part has begun. The flag keeps later
                    // reports from cancelling again.
                    if (a > 300000 && !zrusene) {
                      zrusene = true;
                      zrus.Zrus();
                    }
                  },
                  v);
  // Frees the handler from its wait now, so that the server can join its thread when it is
  // destroyed.
  ctx2.Zrus();
  ASSERT_FALSE(cesta);
  // The plain reason comes back, without the file name or a prefix, so it can be compared
  // directly.
  EXPECT_EQ(cesta.error(), zaklad::ErrZruseny);
  EXPECT_THAT(test::Subory(d.cesta / "ciel2"), IsEmpty());
}

TEST_F(Stiahnutie, PresmerovanieLenNaTentoPocitac) {
  auto cele = [&](const std::string&, const test::TestServer::Posli& posli) { posli(test::Odpoved(200, obsah)); };
  test::TestServer iny(cele, nullptr, "127.0.0.2");
  test::TestServer lokalny([&](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (cesta == "/app.gvc") posli(test::Odpoved(200, obsah));
    else if (cesta == "/von") posli(test::Odpoved(302, "", "Location: " + iny.URL() + "/app.gvc\r\n"));
    else posli(test::Odpoved(307, "", "Location: /app.gvc\r\n"));
  });

  // The digest would still hold, but the file would have crossed the network unencrypted.
  Vydanie v = vydanie(obsah);
  v.URL = lokalny.URL() + "/von";
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_FALSE(cesta);
  EXPECT_EQ(cesta.error().Text(), kMeno + " sa nedá stiahnuť: Get \"" + v.URL + "\": zdroj vydaní " + iny.URL() +
                                      "/app.gvc nie je https:// — nešifrovanému zdroju program neverí");
  // Refused before any request was sent, not after the answer came.
  EXPECT_EQ(iny.Poziadavky(), 0);
  EXPECT_THAT(test::Subory(cielovy()), IsEmpty());

  // Any other path is redirected to "/app.gvc" on the same server, which is allowed although it is
  // not encrypted.
  v.URL = lokalny.URL() + "/spat";
  cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_TRUE(cesta) << cesta.error().Text();
  EXPECT_TRUE(test::Obsah(*cesta) == obsah);
}

TEST_F(Stiahnutie, RuraAleboZariadenieSaOdmietnu) {
  // Counted before the first attempt, so that an open still hanging on the pipe would show up as
  // an extra thread at the end.
  const size_t vlakna = test::PocetVlakien();
  Vydanie v = vydanie(obsah);
  const std::string app = d / "zdroj/app.gvc";
  // As the application file: a pipe would hold the open, /dev/zero would never end.
  const std::function<void()> nahrad[] = {
      [&] { ASSERT_FALSE(zaklad::skusky::VytvorRuru(app)); },
      [&] { test::fs::create_symlink("/dev/zero", app); },
  };
  for (const auto& n : nahrad) {
    // Removes the link itself and not /dev/zero, and clears the place for the next replacement.
    test::fs::remove(app);
    n();
    auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
    ASSERT_FALSE(cesta);
    EXPECT_EQ(cesta.error().Text(), kMeno + " sa nedá stiahnuť: open " + app + ": nie je to súbor");
    EXPECT_THAT(test::Subory(cielovy()), IsEmpty());
  }
  EXPECT_EQ(test::PockajNaVlakna(vlakna), vlakna);

  // A pipe where the ".part" file goes: writing into it would block once its buffer is full,
  // and renaming it would install a pipe as the application. Not ours, so it stays.
  const std::string male = "male";
  // Four bytes fit into a pipe's buffer, so a write alone would not block and the checks below
  // decide the result.
  test::Zapis(d.cesta / "zdroj" / "male.gvc", male);
  v.URL = "male.gvc";
  v.Velkost = static_cast<int64_t>(male.size());
  v.SHA256 = test::Sha256Hex(male);
  const std::string part = cielovy() + "/" + kMeno + ".part";
  test::fs::create_directories(cielovy());
  ASSERT_FALSE(zaklad::skusky::VytvorRuru(part));
  auto cesta = Stiahni(ctx, d / "zdroj", cielovy(), nullptr, v);
  ASSERT_FALSE(cesta);
  EXPECT_TRUE(zaklad::Is(cesta.error(), ChybaZapisuCiela));
  EXPECT_EQ(cesta.error().Text(), "do priečinka sa nedá zapisovať: open " + part + ": nie je to súbor");
  // The pipe is still there: a failed download removes only the ".part" file it made itself.
  EXPECT_THAT(test::Subory(cielovy()), ElementsAre(kMeno + ".part"));
}

}  // namespace
}  // namespace vydania
