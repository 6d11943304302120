#include "internal/zaklad/platforma.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma_skusky.hpp"

namespace zaklad {
namespace {

namespace fs = std::filesystem;

using test::Adresar;
using test::Obsah;

void Napis(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A path with a NUL must never reach the system, which would end it at the NUL and so
// open, overwrite, create or move the file named by what comes before.
TEST(Subor, PathWithNulNeverReachesTheSystem) {
  Adresar t;
  const std::string T = t.cesta.string();
  Napis(t.cesta / "tajne", "tajomstvo");
  Napis(t.cesta / "zdroj", "zdroj");
  const std::string nul(1, '\0');
  const std::string tajne = T + "/tajne" + nul + ".gvc";

  struct Pripad {
    const char* popis;
    std::function<Error()> volanie;
    std::string text;  // the whole error text; empty: only its cause is checked
  } pripady[] = {
      {"open", [&] { auto s = Subor::Otvor(tajne); return s ? Error{} : s.error(); },
       "open \"" + T + "/tajne\\x00.gvc\": cesta obsahuje znak NUL"},
      {"read", [&] { auto s = CitajSubor(tajne); return s ? Error{} : s.error(); }, ""},
      {"write", [&] { return ZapisSubor(tajne, "prepísané"); }, ""},
      {"append", [&] { auto s = OtvorNaPripajanie(tajne); return s ? Error{} : s.error(); }, ""},
      {"mkdir", [&] { return VytvorAdresare(T + "/novy" + nul + "/a"); },
       "mkdir \"" + T + "/novy\\x00/a\": cesta obsahuje znak NUL"},
      {"rename from", [&] { return Premenuj(tajne, T + "/presunute"); }, ""},
      {"rename onto", [&] { return Premenuj(T + "/zdroj", tajne); }, ""},
      {"program", [&] { auto s = NajdiProgram(tajne); return s ? Error{} : s.error(); }, ""},
      {"program on PATH", [&] { auto s = NajdiProgram("sh" + nul + "x"); return s ? Error{} : s.error(); }, ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.popis);
    Error e = p.volanie();
    ASSERT_TRUE(e);
    EXPECT_TRUE(Is(e, ErrNeplatnaCesta)) << e.Text();
    if (!p.text.empty()) {
      EXPECT_EQ(e.Text(), p.text);
    }
  }
  EXPECT_EQ(Obsah(t.cesta / "tajne"), "tajomstvo");
  EXPECT_EQ(Obsah(t.cesta / "zdroj"), "zdroj");
  EXPECT_FALSE(fs::exists(t.cesta / "novy"));
  EXPECT_FALSE(fs::exists(t.cesta / "presunute"));
  EXPECT_FALSE(JePlatnaCesta(tajne));
  EXPECT_TRUE(JePlatnaCesta(T + "/tajne"));
}

TEST(Subor, MakesFoldersWithTheirParents) {
  Adresar t;
  const std::string T = t.cesta.string();
  const unsigned povodna = skusky::NastavMasku(022);
  Error e = VytvorAdresare(T + "/a/b/c/", 0750);
  skusky::NastavMasku(povodna);
  ASSERT_FALSE(e) << e.Text();
  for (const char* d : {"/a", "/a/b", "/a/b/c"}) {
    SCOPED_TRACE(d);
    EXPECT_TRUE(fs::is_directory(T + d));
    auto prava = skusky::Prava(T + d);
    ASSERT_TRUE(prava) << prava.error().Text();
    EXPECT_EQ(*prava & 0777, 0750u);
  }
  // An existing folder is no error; a file on the way is.
  EXPECT_FALSE(VytvorAdresare(T + "/a/b"));
  Napis(t.cesta / "subor", "x");
  EXPECT_EQ(VytvorAdresare(T + "/subor").Text(), "mkdir " + T + "/subor: not a directory");
  EXPECT_EQ(VytvorAdresare(T + "/subor/d").Text(), "mkdir " + T + "/subor: not a directory");
  EXPECT_FALSE(fs::exists(t.cesta / "subor" / "d"));
}

TEST(Subor, RenameReplacesTheTarget) {
  Adresar t;
  const std::string T = t.cesta.string();
  Napis(t.cesta / "novy", "nové");
  Napis(t.cesta / "ciel", "staré");
  ASSERT_FALSE(Premenuj(T + "/novy", T + "/ciel"));
  EXPECT_EQ(Obsah(t.cesta / "ciel"), "nové");
  EXPECT_FALSE(fs::exists(t.cesta / "novy"));
  EXPECT_EQ(Premenuj(T + "/nie", T + "/ciel").Text(),
            "rename " + T + "/nie " + T + "/ciel: no such file or directory");
}

}  // namespace
}  // namespace zaklad
