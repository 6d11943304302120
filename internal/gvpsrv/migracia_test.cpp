/*
 * Checks the migration on real files: each case creates a current file, damages it with SQL,
 * migrates it and looks at the returned list of changes and at the file itself. One table of cases
 * covers repairs that succeed, a second covers failures that must leave no trace. The last test
 * checks the two functions that read names from the database. File contents are compared whole, so
 * even a write that changes no visible row would show.
 */
#include "internal/gvpsrv/vnutorne.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using test::TestGvp;

// Turns "schema_version:" into "verzia_version:" by replacing its first six characters, so the
// parser no longer finds the version line. The text must contain that line; otherwise find gives
// npos and replace throws.
std::string SchemaBezVerzie() {
  std::string text(SchemaText());
  text.replace(text.find("schema_version:"), 6, "verzia");
  return text;
}

// Old files are a current file with the change undone; after the migration the file must
// carry what the change removed, and a second migration must find nothing to do.
TEST(Migruj, StarySuborDostaneChybajuce) {
  struct Pripad {
    const char* nazov;
    std::string priprava;
    std::vector<std::string> zmeny;
    // Further checks on the migrated file; null where the list of changes says enough.
    std::function<void(TestGvp&)> over;
  };
  const Pripad pripady[] = {
      {"up to date", "", {}, nullptr},
      {"cut without sklon",
       "ALTER TABLE gv_rezy DROP COLUMN sklon;"
       "INSERT INTO gv_rezy (cx, cy, cz, sx, sy, sz) VALUES (1, 2, 3, 4, 5, 6);",
       {"stĺpec gv_rezy.sklon"},
       [](TestGvp& f) {
         // The row was inserted while the column was gone, so its value can only come from the
         // default. It reads 0.0, not 0, because the column is REAL.
         EXPECT_EQ(f.Hodnota("SELECT sklon FROM gv_rezy"), "0.0");
         // The three parts are the type, the NOT NULL flag (1) and the default as written in the
         // schema (0), so the column has come back with its constraints and not just its name.
         EXPECT_EQ(f.Hodnota("SELECT type || ' ' || \"notnull\" || ' ' || dflt_value FROM pragma_table_info('gv_rezy') "
                             "WHERE name = 'sklon'"),
                   "REAL 1 0");
       }},
      {"missing tables get their indexes in name order",
       "DROP TABLE gv_orezy; DROP TABLE gv_sablony; DROP TABLE gv_dokumenty; DROP TABLE gv_dokument_verzie;",
       {"tabuľka gv_orezy", "tabuľka gv_sablony", "tabuľka gv_dokumenty", "tabuľka gv_dokument_verzie",
        "index idx_gv_dokumenty_druh", "index idx_gv_dokumenty_kluc", "index idx_gv_sablony_meno"},
       [](TestGvp& f) {
         // A table that was missing is created whole from its CREATE statement, so its columns
         // stand in the schema's order.
         EXPECT_THAT(f.Stlpec("SELECT name FROM pragma_table_info('gv_dokumenty')"),
                     ElementsAre("id", "kluc", "druh", "nazov", "md", "frontmatter", "sablona_id", "nastavenia",
                                 "verzia", "poradie", "created", "updated"));
       }},
      {"gv_prvky registered as POINT",
       "UPDATE gpkg_geometry_columns SET geometry_type_name = 'POINT' WHERE table_name = 'gv_prvky';",
       {"gpkg typ gv_prvky GEOMETRY"},
       [](TestGvp& f) {
         // gv_anotacie has this type already and is not in the list of changes; only gv_prvky was
         // repaired.
         EXPECT_THAT(f.Stlpec("SELECT table_name || ' ' || geometry_type_name FROM gpkg_geometry_columns "
                              "WHERE geometry_type_name = 'GEOMETRY' ORDER BY table_name"),
                     ElementsAre("gv_anotacie GEOMETRY", "gv_prvky GEOMETRY"));
       }},
      {"gv_stromy without its contents row", "DELETE FROM gpkg_contents WHERE table_name = 'gv_stromy';",
       {"gpkg gpkg_contents gv_stromy"},
       [](TestGvp& f) {
         EXPECT_EQ(f.Hodnota("SELECT data_type || '|' || identifier || '|' || description || '|' || srs_id "
                             "FROM gpkg_contents WHERE table_name = 'gv_stromy'"),
                   "features|gv_stromy|GVP: stromy (stred kmeňa, polomer, výška)|8353");
       }},
      {"no gpkg_contents at all", "DROP TABLE gpkg_contents;",
       {"tabuľka gpkg_contents", "gpkg gpkg_contents gv_body", "gpkg gpkg_contents gv_poznamky",
        "gpkg gpkg_contents gv_linie", "gpkg gpkg_contents gv_plochy", "gpkg gpkg_contents gv_anotacie",
        "gpkg gpkg_contents gv_prvky", "gpkg gpkg_contents gv_stromy"},
       nullptr},
      {"no row for srs 8353, as in a GeoPackage made elsewhere",
       "DELETE FROM gpkg_spatial_ref_sys WHERE srs_id = 8353;", {"srs 8353"},
       [](TestGvp& f) {
         // The 44 characters are 8 for PROJCS[" plus 35 for the name and 1 for the closing quote,
         // enough to recognise the definition without repeating it all.
         EXPECT_EQ(f.Hodnota("SELECT organization || ' ' || organization_coordsys_id || ' ' || "
                             "substr(definition, 1, 44) FROM gpkg_spatial_ref_sys WHERE srs_id = 8353"),
                   "EPSG 8353 PROJCS[\"S-JTSK [JTSK03] / Krovak East North\"");
       }},
      {"an own row under srs 8353 stays",
       "UPDATE gpkg_spatial_ref_sys SET definition = 'vlastná' WHERE srs_id = 8353;", {},
       [](TestGvp& f) {
         // Only srs_id decides whether a row is missing, so a differing definition is neither
         // overwritten nor reported.
         EXPECT_EQ(f.Hodnota("SELECT definition FROM gpkg_spatial_ref_sys WHERE srs_id = 8353"), "vlastná");
       }},
      {"no gpkg_spatial_ref_sys at all", "DROP TABLE gpkg_spatial_ref_sys;",
       {"tabuľka gpkg_spatial_ref_sys", "srs -1", "srs 0", "srs 4326", "srs 8353"}, nullptr},
      {"newer version", "UPDATE gv_meta SET hodnota = '20' WHERE kluc = 'schema_version';", {"schema_version 19"},
       [](TestGvp& f) { EXPECT_EQ(f.Hodnota("SELECT hodnota FROM gv_meta WHERE kluc = 'schema_version'"), "19"); }},
      {"no version row", "DELETE FROM gv_meta;", {"schema_version 19"}, nullptr},
      {"every step, in step order",
       "ALTER TABLE gv_rezy DROP COLUMN sklon; DROP TABLE gv_orezy; DROP INDEX idx_gv_body_cislo;"
       "UPDATE gpkg_geometry_columns SET geometry_type_name = 'POINT' WHERE table_name = 'gv_prvky';"
       "DELETE FROM gpkg_geometry_columns WHERE table_name = 'gv_body';"
       "DELETE FROM gpkg_spatial_ref_sys WHERE srs_id = 4326;"
       "UPDATE gv_meta SET hodnota = '18';",
       {"stĺpec gv_rezy.sklon", "tabuľka gv_orezy", "index idx_gv_body_cislo", "srs 4326",
        "gpkg gpkg_geometry_columns gv_body", "gpkg typ gv_prvky GEOMETRY", "schema_version 19"},
       nullptr},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    TestGvp f;
    // A fresh file for each case, so the damage done by one cannot reach the next.
    TestGvp::Vytvor(f);
    f.Vykonaj(p.priprava);

    // The first run takes the schema as text and the second one the parsed schema, so both forms
    // of Migruj are used on every case.
    auto zmeny = Migruj(f.db(), SchemaText());
    ASSERT_TRUE(zmeny) << zmeny.error().Text();
    // Compares the order too, which pins down the order of the steps as well as the order within
    // each step.
    EXPECT_EQ(*zmeny, p.zmeny);
    // Autocommit is on only when no transaction is open, so this shows that the commit has ended
    // it.
    EXPECT_TRUE(f.db().Autocommit());
    if (p.over) p.over(f);

    // Now up to date: nothing is found and not a byte of the file changes.
    const auto obsah = zaklad::CitajSubor(f.Cesta().string());
    auto znova = Migruj(f.db(), *SchemaProgramu());
    ASSERT_TRUE(znova) << znova.error().Text();
    EXPECT_THAT(*znova, IsEmpty());
    EXPECT_EQ(zaklad::CitajSubor(f.Cesta().string()), obsah);
  }
}

// A failed migration rolls back what it did before the failure, so the file is left byte
// for byte as it was (the missing gpkg_tile_matrix comes before the failing table).
TEST(Migruj, ChybaNechaSuborBezZmeny) {
  // The first case is stopped by the migration's own check and the second by SQLite, which cannot
  // add a UNIQUE column to an existing table. The third fails while the text is parsed, before a
  // transaction begins.
  struct Pripad {
    const char* nazov;
    std::string priprava;
    std::string text;
    std::string chyba;
    std::string pricina;  // the SQLite message wrapped with %w, when there is one
  };
  const Pripad pripady[] = {
      {"expression default", "ALTER TABLE gv_body DROP COLUMN updated;", std::string(SchemaText()),
       "gv_body.updated: ALTER TABLE nevie nekonštantný default — nový stĺpec v schéme píš bez (strftime…) defaultu",
       ""},
      {"SQLite refuses the column",
       "DROP TABLE gv_kody; CREATE TABLE gv_kody (id INTEGER PRIMARY KEY AUTOINCREMENT, popis TEXT);",
       std::string(SchemaText()), "stĺpec gv_kody.kod: Cannot add a UNIQUE column", "Cannot add a UNIQUE column"},
      {"no version line", "", SchemaBezVerzie(), "schema.sql: chýba riadok '-- schema_version: N'", ""},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.nazov);
    TestGvp f;
    TestGvp::Vytvor(f);
    // The dropped table gives the run something to create before it fails; without it there would
    // be nothing to roll back and the test would prove little.
    f.Vykonaj("DROP TABLE gpkg_tile_matrix;" + p.priprava);
    // Both snapshots are taken after the damage, since that is the state a failed migration has to
    // return to.
    const auto definicie = f.Definicie();
    const auto obsah = zaklad::CitajSubor(f.Cesta().string());
    // Without this, two failed reads could be compared below in place of two contents.
    ASSERT_TRUE(obsah);

    auto zmeny = Migruj(f.db(), p.text);
    ASSERT_FALSE(zmeny);
    EXPECT_EQ(zmeny.error().Text(), p.chyba);
    // An error made without a wrapped cause gives "<nil>" here, so an empty pricina in the table
    // stands for that text.
    EXPECT_EQ(zmeny.error().Pricina().Text(), p.pricina.empty() ? "<nil>" : p.pricina);
    EXPECT_TRUE(f.db().Autocommit());
    EXPECT_EQ(f.Definicie(), definicie);
    EXPECT_EQ(zaklad::CitajSubor(f.Cesta().string()), obsah);
  }
}

TEST(Migruj, MenaZDatabazy) {
  TestGvp f;
  TestGvp::Vytvor(f);
  auto stlpce = menaStlpcov(f.db(), "gv_meta");
  ASSERT_TRUE(stlpce);
  // The names come from a set, so they are in alphabetical order and not in the table's.
  EXPECT_THAT(*stlpce, ElementsAre("hodnota", "kluc"));
  // For an unknown table SQLite's table_info gives no rows and no error, so the result is an empty
  // set.
  auto nic = menaStlpcov(f.db(), "neexistuje");
  ASSERT_TRUE(nic);
  EXPECT_THAT(*nic, IsEmpty());

  // gv_meta's primary key and the UNIQUE columns make automatic indexes named sqlite_*.
  auto vsetky = menaZMastra(f.db(), "index");
  auto vlastne = menaZMastra(f.db(), "index", "sqlite_%");
  ASSERT_TRUE(vsetky && vlastne);
  // With the automatic indexes left out, the file has as many as the schema names. doplnIndexy
  // compares against this same filtered list.
  EXPECT_EQ(vlastne->size(), SchemaProgramu()->Indexy.size());
  EXPECT_GT(vsetky->size(), vlastne->size());
  EXPECT_TRUE(vsetky->contains("sqlite_autoindex_gv_meta_1"));
}

}  // namespace
}  // namespace gvpsrv
