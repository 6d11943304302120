/*
 * Checks how SQL schema text is read: cutting a column list at its commas, finding the version
 * line, and collecting tables, indexes and registration rows. The first tests use small texts
 * written here, so each edge case stands next to its result. The later ones take the program's own
 * schema through SchemaProgramu and pin its contents, so a change of the schema has to be made
 * here too. The last test builds a real file with TestGvp and compares what SQLite recorded with
 * what the parser read.
 */
#include "internal/gvpsrv/schema.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "internal/gvpsrv/test_gvp.hpp"

namespace gvpsrv {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Only a comma outside parentheses ends a piece, and each piece is trimmed. The second case holds
// three commas, but those inside strftime(...) and UNIQUE (...) are nested, so two pieces come
// out.
TEST(RozdelStlpce, KusyMedziCiarkamiMimoZatvoriek) {
  struct Pripad {
    std::string_view body;
    std::vector<std::string> kusy;
  };
  // In " , " the comma ends an empty piece, which stays, and the blank rest after it is dropped,
  // leaving one empty string. In "a), b" the stray closing parenthesis leaves the depth off zero,
  // so the comma after it no longer splits.
  const Pripad pripady[] = {
      {"a INTEGER, b TEXT", {"a INTEGER", "b TEXT"}},
      {"\n  t TEXT DEFAULT (strftime('%Y','now')),\n  UNIQUE (a, b)\n",
       {"t TEXT DEFAULT (strftime('%Y','now'))", "UNIQUE (a, b)"}},
      // An empty piece that a comma ends is kept; an empty last piece is not.
      {"a,,b", {"a", "", "b"}},
      {" , ", {""}},
      {"a,  \n", {"a"}},
      {"", {}},
      // Quotes are not tracked, parentheses are, even unbalanced ones.
      {"d TEXT DEFAULT ',', e", {"d TEXT DEFAULT '", "'", "e"}},
      {"a), b", {"a), b"}},
      // Go's white space: a no-break space and a tab both trim.
      {"\u00a0a INTEGER\t,\u3000b", {"a INTEGER", "b"}},
  };
  for (const auto& p : pripady) {
    EXPECT_EQ(rozdelStlpce(p.body), p.kusy) << p.body;
  }
}

// The version is kept as text and taken from the first matching line: in the second case "19b"
// ends at the white space, and the later line with 20 is not looked at.
TEST(ParsujSchemu, Verzia) {
  struct Pripad {
    std::string_view text;
    std::string verzia;  // empty: the version line is missing
  };
  const Pripad pripady[] = {
      {"-- schema_version: 19\n", "19"},
      {"-- nadpis\n--schema_version:19b  poznamka\n-- schema_version: 20\n", "19b"},
      {"-- schema_version:\n   7\n", "7"},  // \s* crosses the line end
      {"  -- schema_version: 19\n", ""},    // not at a line start
      {"-- Schema_version: 19\n", ""},
      {"CREATE TABLE t (a);", ""},
  };
  for (const auto& p : pripady) {
    auto s = ParsujSchemu(p.text);
    // An empty expected version stands for a failed parse; the ASSERT forms stop the test before a
    // missing value or error is read.
    if (p.verzia.empty()) {
      ASSERT_FALSE(s) << p.text;
      EXPECT_EQ(s.error().Text(), "schema.sql: chýba riadok '-- schema_version: N'");
    } else {
      ASSERT_TRUE(s) << p.text << ": " << s.error().Text();
      EXPECT_EQ(s->Verzia, p.verzia);
    }
  }
}

// One text carries a trap for each rule: a comment holding the characters that end a statement, a
// comma inside a quoted default, constraints in mixed letter case, and tuples with too few quoted
// words.
TEST(ParsujSchemu, TabulkyIndexyARegistracie) {
  const std::string_view text =
      "-- schema_version: 3\n"
      "CREATE TABLE t (\n"
      "  id INTEGER PRIMARY KEY, -- a comment holding ); and a, comma\n"
      "  nazov TEXT DEFAULT (lower('A,B')),\n"
      "  constraint c unique (nazov),\n"
      "  Check (id > 0)\n"
      ");\n"
      "CREATE TABLE  zly (a);\n"  // two spaces: not a table statement of the text
      "CREATE TABLE u(x REAL);\n"
      "CREATE UNIQUE INDEX IF NOT EXISTS idx_b ON t(nazov) WHERE nazov IS NOT NULL;\n"
      "CREATE INDEX idx_a\n  ON u(x);\n"
      "INSERT INTO gpkg_contents VALUES ('t', 'features', 't', 'popis (s, zátvorkou)', 1), (1, 2);\n"
      "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name) VALUES\n"
      "  ('t', 'geom', 'POINT'), ('u', 'g');\n"
      "INSERT INTO gpkg_spatial_ref_sys VALUES ('x', 1);\n";
  auto s = ParsujSchemu(text);
  ASSERT_TRUE(s) << s.error().Text();

  // The order is that of the text. The table zly is absent because of its two spaces.
  EXPECT_THAT(s->PoradieTabuliek, ElementsAre("t", "u"));
  const Tabulka& t = s->Tabulky.at("t");
  // The lines starting with "constraint" and "Check" are no columns, whatever their letter case.
  EXPECT_THAT(t.Poradie, ElementsAre("id", "nazov"));
  EXPECT_EQ(t.Stlpce.at("nazov"), "nazov TEXT DEFAULT (lower('A,B'))");
  // The comment is cut out but the space before it stays, hence the blank between the comma and
  // the line end. The closing semicolon belongs to the stored statement.
  EXPECT_EQ(t.Create,
            "CREATE TABLE t (\n  id INTEGER PRIMARY KEY, \n  nazov TEXT DEFAULT (lower('A,B')),\n"
            "  constraint c unique (nazov),\n  Check (id > 0)\n);");
  EXPECT_THAT(s->Tabulky.at("u").Poradie, ElementsAre("x"));

  ASSERT_EQ(s->Indexy.size(), 2u);
  // Indexes are ordered by name, not by their place in the text, where idx_b comes first.
  EXPECT_EQ(s->Indexy.begin()->first, "idx_a");
  EXPECT_EQ(s->Indexy.at("idx_a"), "CREATE INDEX idx_a\n  ON u(x);");
  EXPECT_EQ(s->Indexy.at("idx_b"), "CREATE UNIQUE INDEX IF NOT EXISTS idx_b ON t(nazov) WHERE nazov IS NOT NULL;");

  ASSERT_EQ(s->GpkgRiadky.size(), 3u);  // the tuple (1, 2) has no quoted word
  const GpkgRiadok& c = s->GpkgRiadky[0];
  EXPECT_EQ(c.Gpkg, "gpkg_contents");
  EXPECT_EQ(c.Tabulka, "t");
  // The type is filled for geometry rows only: this tuple has four quoted words and its type is
  // still empty.
  EXPECT_EQ(c.Typ, "");
  // The two spaces surround the place of a column list that the statement does not have. The comma
  // and parentheses inside the quoted description do not cut the tuple.
  EXPECT_EQ(c.Insert, "INSERT INTO gpkg_contents  VALUES ('t', 'features', 't', 'popis (s, zátvorkou)', 1)");
  const GpkgRiadok& g = s->GpkgRiadky[1];
  EXPECT_EQ(g.Typ, "POINT");
  // A statement with several tuples is split into one complete INSERT per tuple, each repeating
  // the column list, so that a row can be added on its own.
  EXPECT_EQ(g.Insert,
            "INSERT INTO gpkg_geometry_columns (table_name, column_name, geometry_type_name) VALUES "
            "('t', 'geom', 'POINT')");
  EXPECT_EQ(s->GpkgRiadky[2].Tabulka, "u");
  EXPECT_EQ(s->GpkgRiadky[2].Typ, "");  // fewer than three quoted words

  // The reference system rows are no registration rows, but kept apart, one tuple each.
  ASSERT_EQ(s->SrsRiadky.size(), 1u);
  EXPECT_EQ(s->SrsRiadky[0].Stlpce, "");
  EXPECT_EQ(s->SrsRiadky[0].Ntica, "('x', 1)");
}

TEST(SchemaProgramu, ObsahTextu) {
  // The version is reached in two ways, by SchemaVersion and by the parsed schema, and both must
  // agree.
  EXPECT_EQ(SchemaVersion(), "19");
  const auto& s = SchemaProgramu();
  ASSERT_TRUE(s) << s.error().Text();
  EXPECT_EQ(s->Verzia, "19");
  EXPECT_THAT(s->PoradieTabuliek,
              ElementsAre("gpkg_spatial_ref_sys", "gpkg_contents", "gpkg_geometry_columns", "gpkg_tile_matrix_set",
                          "gpkg_tile_matrix", "gv_body", "gv_poznamky", "gv_linie", "gv_plochy", "gv_meta",
                          "gv_config", "gv_pohlady", "gv_prilohy", "gv_vrstvy", "gv_rendre", "gv_rendre_dlazdice",
                          "gv_rendre_lod", "gv_rendre_hlbka", "gv_rezy", "gv_podlazia", "gv_kody", "gv_roviny",
                          "gv_vykresy", "gv_anotacie", "gv_prvky", "gv_stromy", "gv_ifc_model", "gv_ifc_objekty",
                          "gv_orezy", "gv_sablony", "gv_dokumenty", "gv_dokument_verzie"));

  const Tabulka& rendre = s->Tabulky.at("gv_rendre");
  EXPECT_THAT(rendre.Poradie,
              ElementsAre("id", "nazov", "typ", "pohlad_id", "mm_px", "w", "h", "dlazdica", "A", "B", "C", "D", "E",
                          "F", "srs", "mime", "created", "dlazdic_n", "cx", "cy", "cz", "sx", "sy", "sz", "rot", "dir",
                          "sklon", "vrstvy_json", "efekty_json", "zadne_cierne", "hlbka_krok", "rez_id", "gpkg"));
  EXPECT_EQ(rendre.Stlpce.at("sklon"), "sklon REAL NOT NULL DEFAULT 0");
  EXPECT_EQ(s->Tabulky.at("gv_rezy").Stlpce.at("sklon"), "sklon REAL NOT NULL DEFAULT 0");
  EXPECT_EQ(s->Tabulky.at("gv_body").Stlpce.at("updated"),
            "updated TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ','now'))");
  EXPECT_THAT(s->Tabulky.at("gv_rendre_dlazdice").Poradie, ElementsAre("id", "render_id", "x", "y", "data"));

  std::vector<std::string> indexy;
  // The map iterates in name order, so the expected list below is sorted.
  for (const auto& [meno, prikaz] : s->Indexy) {
    indexy.push_back(meno);
    // ZhodujeSaSoSQLite erases this phrase from each statement and would throw if one lacked it.
    EXPECT_TRUE(prikaz.find(" INDEX IF NOT EXISTS ") != std::string::npos) << prikaz;
  }
  EXPECT_THAT(indexy, ElementsAre("idx_gv_anotacie_render", "idx_gv_anotacie_rez", "idx_gv_body_cislo",
                                  "idx_gv_dokumenty_druh", "idx_gv_dokumenty_kluc", "idx_gv_ifc_objekty_guid",
                                  "idx_gv_ifc_objekty_trieda", "idx_gv_prvky_povod", "idx_gv_prvky_typ",
                                  "idx_gv_sablony_meno", "idx_gv_stromy_povod"));

  std::vector<std::string> registracie;
  // Rows of gpkg_contents have an empty type, so their joined text ends in a space.
  for (const GpkgRiadok& r : s->GpkgRiadky) registracie.push_back(r.Gpkg + " " + r.Tabulka + " " + r.Typ);
  EXPECT_THAT(registracie,
              ElementsAre("gpkg_contents gv_body ", "gpkg_contents gv_poznamky ", "gpkg_contents gv_linie ",
                          "gpkg_contents gv_plochy ", "gpkg_geometry_columns gv_body POINT",
                          "gpkg_geometry_columns gv_poznamky POINT", "gpkg_geometry_columns gv_linie LINESTRING",
                          "gpkg_geometry_columns gv_plochy POLYGON", "gpkg_contents gv_anotacie ",
                          "gpkg_geometry_columns gv_anotacie GEOMETRY", "gpkg_contents gv_prvky ",
                          "gpkg_geometry_columns gv_prvky GEOMETRY", "gpkg_contents gv_stromy ",
                          "gpkg_geometry_columns gv_stromy POINT"));
  // Row 10 follows four contents rows, four geometry rows and the pair of gv_anotacie.
  EXPECT_EQ(s->GpkgRiadky[10].Insert,
            "INSERT INTO gpkg_contents (table_name, data_type, identifier, description, srs_id) VALUES "
            "('gv_prvky', 'features', 'gv_prvky', "
            "'GVP: extrahované prvky (strom: stred kmeňa + polomer, trám: os + profil)', 8353)");
}

// What the parser reads from the text must be what SQLite builds from it: the same tables,
// columns in the same order, the same indexes and statements.
TEST(SchemaProgramu, ZhodujeSaSoSQLite) {
  const auto& s = SchemaProgramu();
  ASSERT_TRUE(s);
  test::TestGvp f;
  test::TestGvp::Vytvor(f);

  std::set<std::string> tabulky;
  // SQLite keeps tables of its own under names starting with sqlite_; the schema text knows
  // nothing of them.
  for (const auto& t : f.Stlpec("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%'")) {
    tabulky.insert(t);
  }
  EXPECT_EQ(tabulky, std::set<std::string>(s->PoradieTabuliek.begin(), s->PoradieTabuliek.end()));
  for (const std::string& meno : s->PoradieTabuliek) {
    const Tabulka& t = s->Tabulky.at(meno);
    // Column 1 of table_info is the column name, and the rows come in table order.
    EXPECT_THAT(f.Stlpec("PRAGMA table_info(" + meno + ")", 1), ElementsAreArray(t.Poradie)) << meno;
    // SQLite stores the statement without its final semicolon, while the parser keeps it.
    EXPECT_EQ(f.Hodnota("SELECT sql FROM sqlite_master WHERE name = '" + meno + "'") + ";", t.Create);
  }
  std::vector<std::string> indexy =
      f.Stlpec("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
  // Equal counts, together with the lookup of each name below, prove that both sides hold the same
  // indexes.
  ASSERT_EQ(indexy.size(), s->Indexy.size());
  for (const std::string& meno : indexy) {
    ASSERT_TRUE(s->Indexy.contains(meno)) << meno;
    // SQLite keeps the statement without its IF NOT EXISTS.
    std::string prikaz = s->Indexy.at(meno);
    // 14 is the length of "IF NOT EXISTS " with its trailing space.
    prikaz.erase(prikaz.find("IF NOT EXISTS "), 14);
    EXPECT_EQ(f.Hodnota("SELECT sql FROM sqlite_master WHERE name = '" + meno + "'") + ";", prikaz);
  }
  EXPECT_THAT(f.Stlpec("SELECT srs_id FROM gpkg_spatial_ref_sys ORDER BY rowid"),
              ElementsAre("-1", "0", "4326", "8353"));
  // The rows the migration adds to a file that lacks them are those of a new file.
  ASSERT_EQ(s->SrsRiadky.size(), 4u);
  EXPECT_EQ(s->SrsRiadky[3].Stlpce,
            "(srs_name, srs_id, organization, organization_coordsys_id, definition, description)");
  EXPECT_TRUE(s->SrsRiadky[3].Ntica.starts_with("('S-JTSK [JTSK03] / Krovak East North', 8353, 'EPSG', 8353, "))
      << s->SrsRiadky[3].Ntica;
  EXPECT_THAT(f.Stlpec("SELECT DISTINCT srs_id FROM gpkg_contents"), ElementsAre("8353"));
  // C++ turns \n into a real line break here, so the query looks for definitions broken over
  // several lines; there must be none.
  EXPECT_THAT(f.Stlpec("SELECT definition FROM gpkg_spatial_ref_sys WHERE definition LIKE '%\n%'"), IsEmpty());
}

}  // namespace
}  // namespace gvpsrv
