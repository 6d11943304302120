/*
 * Checks how OpenView gathers the parts of a job and how View settles paths that several parts
 * share, using container files written to a test directory. Cast puts the part's name into each
 * payload, so the text returned by Obsah shows which part a path was served from. Cesty reduces
 * rows to their paths, which lets a test compare content and order in one step. The cases run from
 * shared paths and damaged or foreign files to missing files and metadata.
 */
#include <gtest/gtest.h>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/pripravky_test.hpp"
#include "internal/gvcread/view.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

// A part of a job whose payloads hold "<part>:<path>".
void Cast(const std::string& path, const std::string& meno, std::vector<std::string> cesty,
          const std::string& projekt = test::kProjekt) {
  // Part "a" with path "x.txt" gets the payload "a:x.txt". A path listed twice in cesty becomes
  // two entries.
  Kontajner k;
  k.header = test::Hlavicka(projekt);
  for (const auto& c : cesty) k.polozky.push_back({.Cesta = c, .Data = meno + ":" + c});
  test::Zapis(path, k);
}

std::vector<std::string> Cesty(const std::vector<gvc::Row>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) out.push_back(r.Cesta);
  return out;
}

// A failed read comes back as text, so a comparison prints the error message instead of
// dereferencing an empty result.
std::string Obsah(const View& v, const std::string& cesta) {
  auto d = v.GetFile(cesta);
  return d ? *d : "chyba: " + d.error().Text();
}

TEST(OpenView, LaterFileNameWinsASharedPathWhicheverPartIsOpened) {
  Adresar dir;
  Cast(dir / "a.gvc", "a", {"spolocne.txt", "_viewer/index.html", "iba_a.txt"});
  Cast(dir / "b.gvc", "b", {"spolocne.txt", "_viewer/app.js", "iba_b.txt"});
  // The upper-case suffix checks that the extension is matched in any case. The name still sorts
  // last, because "c" follows "b" whatever the extension.
  Cast(dir / "c.GVC", "c", {"spolocne.txt", "_viewer/index.html"});
  // Each part is opened in turn to show that the winner depends on the sorted names and not on the
  // file the caller named.
  for (const char* otvor : {"a.gvc", "b.gvc", "c.GVC"}) {
    SCOPED_TRACE(otvor);
    auto o = OpenView(dir / otvor, true);
    ASSERT_TRUE(o) << o.error().Text();
    EXPECT_TRUE(o->varovania.empty());
    ASSERT_EQ(o->view.Containers().size(), 3u);
    EXPECT_EQ(o->view.Containers()[1].Path, (std::filesystem::path(dir / "b.gvc")).lexically_normal().string());
    EXPECT_EQ(Obsah(o->view, "spolocne.txt"), "c:spolocne.txt");
    EXPECT_EQ(Obsah(o->view, "_viewer/index.html"), "c:_viewer/index.html");
    EXPECT_EQ(Obsah(o->view, "iba_a.txt"), "a:iba_a.txt");
    EXPECT_EQ(Obsah(o->view, "iba_b.txt"), "b:iba_b.txt");
    // The two rows come from different parts: app.js exists only in b, while index.html is taken
    // from c. In the full listing below, "_" sorts before the lower-case letters, so the _viewer
    // paths come first.
    EXPECT_EQ(Cesty(o->view.Rows("_viewer/")), (std::vector<std::string>{"_viewer/app.js", "_viewer/index.html"}));
    EXPECT_EQ(Cesty(o->view.Rows("")), (std::vector<std::string>{"_viewer/app.js", "_viewer/index.html", "iba_a.txt",
                                                                  "iba_b.txt", "spolocne.txt"}));
  }
}

TEST(OpenView, WithinOnePartTheLaterRowWins) {
  Adresar dir;
  // Both rows carry the same payload, so the content cannot tell them apart; the test compares the
  // row ID instead.
  Cast(dir / "a.gvc", "a", {"x.txt", "x.txt"});
  auto o = OpenView(dir / "a.gvc", false);
  ASSERT_TRUE(o);
  auto row = o->view.Najdi("x.txt");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->ID, 2);
}

TEST(OpenView, BrokenPartWarnsOtherJobIsSkippedSilently) {
  Adresar dir;
  Cast(dir / "a.gvc", "a", {"a.txt"});
  Cast(dir / "c.gvc", "c", {"c.txt"});
  // This file also holds a.txt and sorts after a.gvc. Were it joined by mistake, a.txt would read
  // "iny:a.txt" in the check below.
  Cast(dir / "iny.gvc", "iny", {"a.txt", "iny.txt"}, test::kIny);
  test::ZapisBajty(dir / "b.gvc", "toto nie je kontajner");
  // Right header, broken catalogue: the second step fails.
  Cast(dir / "d.gvc", "d", {"d.txt"});
  std::string d = test::Citaj(dir / "d.gvc");
  // Losing the last byte damages the footer but leaves the header readable, so the UUID matches
  // and only the full Open fails.
  test::ZapisBajty(dir / "d.gvc", d.substr(0, d.size() - 1));
  // A directory with a matching suffix and a file with another suffix must both be passed over
  // without a warning.
  std::filesystem::create_directory(dir / "priecinok.gvc");
  test::ZapisBajty(dir / "poznamky.txt", "nie je .gvc");

  auto o = OpenView(dir / "c.gvc", true);
  ASSERT_TRUE(o) << o.error().Text();
  EXPECT_EQ(o->varovania, (std::vector<std::string>{
                              "b.gvc: neplatná magická hlavička (nie je to .gvc): unexpected EOF",
                              "d.gvc: chýba footer magic — súbor je neúplný alebo orezaný",
                          }));
  EXPECT_EQ(Cesty(o->view.Rows("")), (std::vector<std::string>{"a.txt", "c.txt"}));
  EXPECT_EQ(Obsah(o->view, "a.txt"), "a:a.txt");
  EXPECT_EQ(o->view.ProjektUUID(), test::kProjekt);
}

TEST(OpenView, WholeJobWithoutOtherPartsIsTheSingleView) {
  Adresar dir;
  Cast(dir / "a.gvc", "a", {"x.txt", "y.txt"});
  auto cela = OpenView(dir / "a.gvc", true);
  auto jedna = OpenView(dir / "a.gvc", false);
  ASSERT_TRUE(cela);
  ASSERT_TRUE(jedna);
  EXPECT_TRUE(cela->varovania.empty());
  EXPECT_EQ(cela->view.Rows(""), jedna->view.Rows(""));
  EXPECT_EQ(cela->view.Containers().size(), 1u);
}

TEST(OpenView, SwitchOffIgnoresTheOtherParts) {
  Adresar dir;
  Cast(dir / "a.gvc", "a", {"x.txt"});
  Cast(dir / "b.gvc", "b", {"x.txt"});
  auto o = OpenView(dir / "a.gvc", false);
  ASSERT_TRUE(o);
  // With the whole job opened, b would win this path, so "a:" shows that the folder was not
  // searched.
  EXPECT_EQ(Obsah(o->view, "x.txt"), "a:x.txt");
}

TEST(OpenView, GivenFileTakesPartEvenWithoutTheGvcSuffix) {
  Adresar dir;
  Cast(dir / "a.gvc", "a", {"x.txt"});
  // The folder listing does not pick up this name, so OpenView has to add it itself. It sorts
  // between a.gvc and z.gvc and therefore wins x.txt over a.
  Cast(dir / "m.zakazka", "m", {"x.txt", "m.txt"});
  Cast(dir / "z.gvc", "z", {"z.txt"});
  auto o = OpenView(dir / "m.zakazka", true);
  ASSERT_TRUE(o);
  ASSERT_EQ(o->view.Containers().size(), 3u);
  EXPECT_EQ(Obsah(o->view, "x.txt"), "m:x.txt");
  EXPECT_EQ(Obsah(o->view, "z.txt"), "z:z.txt");
}

TEST(OpenView, Failures) {
  Adresar dir;
  auto o = OpenView(dir / "niet.gvc", true);
  ASSERT_FALSE(o);
  EXPECT_TRUE(zaklad::Is(o.error(), gvc::ErrSourceNotFound));

  Cast(dir / "a.gvc", "a", {"x.txt"});
  o = OpenView(dir / "a.gvc", true);
  ASSERT_TRUE(o);
  // Paths are case-sensitive: the part holds "x.txt", so "X.txt" is not found.
  auto d = o->view.GetFile("X.txt");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().Text(), "zdroj neexistuje: X.txt");
  EXPECT_TRUE(zaklad::Is(d.error(), gvc::ErrSourceNotFound));
}

TEST(View, MetaAndGeoOverParts) {
  Adresar dir;
  Kontajner a;
  a.meta = {{"nazov", "prvá"}};
  test::Zapis(dir / "a.gvc", a);
  Kontajner b;
  b.meta = {{"nazov", "druhá"}, {"origin_x", "1"}};
  test::Zapis(dir / "b.gvc", b);
  auto o = OpenView(dir / "a.gvc", true);
  ASSERT_TRUE(o);
  EXPECT_TRUE(o->view.HasGeo());
  // Metadata goes the other way round from paths: the first part that has the key wins, so a's
  // value hides b's. The origin_x key is present only in b and is still found.
  EXPECT_EQ(o->view.Meta("nazov"), "prvá");
  EXPECT_EQ(o->view.Meta("origin_x"), "1");
  EXPECT_EQ(o->view.Meta("niet"), std::nullopt);
}

}  // namespace
}  // namespace gvcread
