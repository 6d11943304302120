// Without a usable release module nothing is fetched or trusted: every step fails with an
// error that names the module and says why, and no ".part" file is left behind.

#include <gtest/gtest.h>

#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"

namespace vydania {
namespace {

// Puts the module just built back for the tests that follow.
struct InyModul {
  explicit InyModul(const test::fs::path& p) { NastavModul(p); }
  ~InyModul() { NastavModul(GV_VYDANIA_MODUL); }
};

TEST(Modul, WithoutAUsableModuleEveryStepFailsWithItsReason) {
  test::DocasnyAdresar d;
  test::Zapis(d.cesta / "nie_modul.so", "nie je modul");
  test::KlucovyPar k;
  const std::string zoznam = R"({"format":1,"cas":"","vydania":[]})";
  test::ZverejniZoznam(d.cesta / "zdroj", k, zoznam);
  Vydanie v;
  v.Edicia = "viewer";
  v.Meno = "Grevanor3D_Viewer_1.2.3.gvc";
  v.URL = "app.gvc";
  v.Velkost = 3;
  v.SHA256 = test::Sha256Hex("app");
  test::Zapis(d.cesta / "zdroj" / "app.gvc", "app");

  struct {
    const char* popis;
    test::fs::path modul;
    const char* dovod;  // in the text after the module's own message
  } pripady[] = {
      {"no module file", d.cesta / "libgrevanor3d_vydania.so", "libgrevanor3d_vydania.so"},
      {"not a module", d.cesta / "nie_modul.so", "nie_modul.so"},
      {"a module without the entry", GV_SKUSOBNY_MODUL, "gv_vydania_rozhranie"},
  };
  zaklad::Kontext ctx;
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    InyModul iny(p.modul);
    auto over = [&](const zaklad::Error& e) {
      ASSERT_TRUE(e);
      EXPECT_TRUE(zaklad::Is(e, ChybaModulu)) << e.Text();
      EXPECT_NE(e.Text().find(ChybaModulu.Text() + ": "), std::string::npos) << e.Text();
      EXPECT_NE(e.Text().find(p.dovod), std::string::npos) << e.Text();
    };
    // No server listens there: the module is needed before any connection.
    auto http = precitaj(ctx, "http://127.0.0.1:9/vydania.json", 100);
    ASSERT_FALSE(http);
    over(http.error());
    EXPECT_EQ(http.error().Text().rfind("Get \"http://127.0.0.1:9/vydania.json\": ", 0), 0u) << http.error().Text();

    auto z = Nacitaj(ctx, (d.cesta / "zdroj").string(), k.Verejny());
    ASSERT_FALSE(z);
    over(z.error());

    auto s = Stiahni(ctx, (d.cesta / "zdroj").string(), d / "ciel", {}, v);
    ASSERT_FALSE(s);
    over(s.error());
    EXPECT_FALSE(test::fs::exists(d.cesta / "ciel" / (v.Meno + ".part")));
    EXPECT_FALSE(test::fs::exists(d.cesta / "ciel" / v.Meno));
  }
  // The module is found again once it is there.
  auto z = Nacitaj(ctx, (d.cesta / "zdroj").string(), k.Verejny());
  EXPECT_TRUE(z) << z.error().Text();
}

}  // namespace
}  // namespace vydania
