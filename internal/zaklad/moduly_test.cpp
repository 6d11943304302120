/*
 * Loads a real module, calls a function from it, and checks that each failure names what went
 * wrong. Load failures must carry the path, while a missing symbol must also match ErrChybaSymbol,
 * so callers can tell the two apart.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {
namespace {

namespace fs = std::filesystem;

TEST(Modul, LoadsAndCallsAnExportedFunction) {
  auto m = Modul::Nacitaj(GV_SKUSOBNY_MODUL);
  ASSERT_TRUE(m) << m.error().Text();
  auto f = m->Funkcia<int(int)>("gv_skusobna_funkcia");
  ASSERT_TRUE(f) << f.error().Text();
  EXPECT_EQ((*f)(20), 41);

  // Moved, the module stays usable through the new owner; the old one refuses.
  Modul druhy = std::move(*m);
  EXPECT_TRUE(druhy.Symbol("gv_skusobna_funkcia"));
  // m still contains a Modul, only a moved-from one, so calling it is valid and yields the "not
  // loaded" error.
  EXPECT_FALSE(m->Symbol("gv_skusobna_funkcia"));

  auto chyba = druhy.Symbol("gv_ziadna_taka");
  ASSERT_FALSE(chyba);
  EXPECT_TRUE(Is(chyba.error(), ErrChybaSymbol)) << chyba.error().Text();
  EXPECT_NE(chyba.error().Text().find("gv_ziadna_taka"), std::string::npos) << chyba.error().Text();
  EXPECT_NE(chyba.error().Text().find("skusobny_modul"), std::string::npos) << chyba.error().Text();
}

TEST(Modul, FailsWithThePathWhenTheFileIsNoModule) {
  test::Adresar t;
  const fs::path nie = t.cesta / "nie_modul.so";
  // The temporary stream closes at the end of the statement, so the text is on disk before
  // loading.
  std::ofstream(nie) << "toto nie je zdieľaná knižnica\n";
  const fs::path prazdny = t.cesta / "prazdny.so";
  // Braces matter: with parentheses this would declare a new variable called prazdny and create no
  // file.
  std::ofstream{prazdny};
  struct {
    const char* popis;
    fs::path cesta;
    std::string vText;
  } pripady[] = {
      {"missing", t.cesta / "chyba.so", "chyba.so"},
      {"not a shared object", nie, "nie_modul.so"},
      {"empty file", prazdny, "prazdny.so"},
      {"a folder", t.cesta, t.cesta.filename().string()},
      {"empty path", fs::path(), "empty path"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    auto m = Modul::Nacitaj(p.cesta);
    ASSERT_FALSE(m);
    EXPECT_NE(m.error().Text().find(p.vText), std::string::npos) << m.error().Text();
    EXPECT_FALSE(Is(m.error(), ErrChybaSymbol));
  }
}

TEST(Modul, ABareNameIsNotSearchedOnTheLibraryPath) {
  // "libc.so.6" is on every loader's search path; as a path it names a file in the
  // working folder, which is not there.
  test::Adresar t;
  std::error_code ec;
  const fs::path povodny = fs::current_path();
  fs::current_path(t.cesta);
  // Nacitaj makes the name absolute against the working folder, so the loader gets a full path and
  // does not search.
  auto m = Modul::Nacitaj("libc.so.6");
  // The working folder is shared by the whole process, so it is restored before anything else
  // runs; the error code overload does not throw if that fails.
  fs::current_path(povodny, ec);
  EXPECT_FALSE(m);
}

}  // namespace
}  // namespace zaklad
