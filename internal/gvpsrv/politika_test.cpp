/*
 * Checks ParsujPolitiku against tables of small schema texts, one for texts that must parse and
 * one for errors, and compares the policy of the compiled-in text with a complete expected value.
 * Policies are compared whole with operator==, so a field left out of an expected value must be
 * empty in the result.
 */
#include "internal/gvpsrv/politika.hpp"

#include <gtest/gtest.h>

#include "internal/gvpsrv/schema.hpp"

namespace gvpsrv {
namespace {

TEST(ParsujPolitiku, Markery) {
  struct Pripad {
    const char* nazov;
    std::string_view text;
    Politika politika;
  };
  // The last text has no marker that counts: one line has a second "--" before api, one writes API
  // in capitals, one has words in front. Lower-case create table is not recognised either, and
  // nothing is waiting when table u comes, so the policy stays empty.
  const Pripad pripady[] = {
      {"kind in capitals, other comments and blank lines between marker and table",
       "-- api: WRITE\n-- api: Blob data\n-- api: CASCADE rodic_id -> rodic\n-- popis\n\n"
       "CREATE TABLE dieta (id, data);\n",
       {.Zapisovatelne = {"dieta"},
        .BlobStlpce = {"dieta.data"},
        .Kaskady = {{"rodic", {{"dieta", "rodic_id"}}}}}},
      {"no spaces, CRLF line ends, indented statement",
       "--api:nulluj  a_id->b\r\n--api:write dalsie slova sa ignoruju\r\n   CREATE TABLE t (a_id)\r\n",
       {.Zapisovatelne = {"t"}, .Nulovania = {{"b", {{"t", "a_id"}}}}}},
      {"links to one parent keep marker order across tables",
       "-- api: nulluj p_id -> p\nCREATE TABLE x (p_id);\n-- api: nulluj p_id -> p\n-- api: cascade p_id -> p\n"
       "CREATE TABLE y (p_id);\n",
       {.Kaskady = {{"p", {{"y", "p_id"}}}}, .Nulovania = {{"p", {{"x", "p_id"}, {"y", "p_id"}}}}}},
      {"lines that only describe markers are none",
       "--   -- api: write\n-- API: write\n-- text -- api: write\ncreate table t (a);\nCREATE TABLE u (a);\n", {}},
  };
  for (const auto& p : pripady) {
    auto politika = ParsujPolitiku(p.text);
    // A failed parse must stop the test here, as the next line dereferences the result.
    ASSERT_TRUE(politika) << p.nazov << ": " << politika.error().Text();
    EXPECT_EQ(*politika, p.politika) << p.nazov;
  }
}

TEST(ParsujPolitiku, ChybneMarkeryMajuRiadok) {
  struct Pripad {
    std::string_view text;
    std::string chyba;
  };
  const Pripad pripady[] = {
      {"CREATE TABLE a (x);\n-- api: blob\nCREATE TABLE t (data);\n", "schema.sql:2: 'api: blob' čaká meno stĺpca"},
      {"-- api: write\n-- api: blob data navyse\nCREATE TABLE t (data);\n",
       "schema.sql:2: 'api: blob' čaká meno stĺpca"},
      {"\n\n-- api: cascade render_id gv_rendre\nCREATE TABLE t (render_id);\n",
       "schema.sql:3: 'api: cascade' čaká '<fk> -> <rodic>'"},
      {"-- api: NULLUJ rez_id\nCREATE TABLE t (rez_id);\n", "schema.sql:1: 'api: nulluj' čaká '<fk> -> <rodic>'"},
      {"-- api: write\n-- api: Zmaz\nCREATE TABLE t (a);\n", "schema.sql:2: neznámy marker 'api: zmaz'"},
      {"-- api: write\nCREATE TABLE t (a);\n\n-- api: write\n-- api: zmaz\n",
       "schema.sql:4: marker 'api:' bez CREATE TABLE za ním"},
  };
  for (const auto& p : pripady) {
    auto politika = ParsujPolitiku(p.text);
    ASSERT_FALSE(politika) << p.text;
    EXPECT_EQ(politika.error().Text(), p.chyba);
  }
}

// The policy the compiled-in text yields is the one the write API is built around.
TEST(PolitikaProgramu, ZodpovedaSchemeGvp) {
  const auto& p = PolitikaProgramu();
  ASSERT_TRUE(p) << p.error().Text();
  // Link lists are vectors, so their order here must follow the markers in the schema text; the
  // order inside the sets does not matter. A marker added to the schema needs its entry here too.
  const Politika ocakavana{
      .Zapisovatelne = {"gv_body", "gv_poznamky", "gv_linie", "gv_plochy", "gv_pohlady", "gv_prilohy", "gv_vrstvy",
                        "gv_rendre", "gv_rendre_dlazdice", "gv_rendre_lod", "gv_rendre_hlbka", "gv_rezy",
                        "gv_podlazia", "gv_kody", "gv_roviny", "gv_vykresy", "gv_anotacie", "gv_prvky", "gv_stromy",
                        "gv_ifc_model", "gv_ifc_objekty", "gv_orezy", "gv_sablony", "gv_dokumenty",
                        "gv_dokument_verzie"},
      .BlobStlpce = {"gv_prilohy.data", "gv_rendre_dlazdice.data", "gv_rendre_lod.data", "gv_rendre_hlbka.data"},
      .Kaskady =
          {
              {"gv_rendre",
               {{"gv_rendre_dlazdice", "render_id"}, {"gv_rendre_lod", "render_id"}, {"gv_rendre_hlbka", "render_id"}}},
              {"gv_ifc_model", {{"gv_ifc_objekty", "model_id"}}},
              {"gv_dokumenty", {{"gv_dokument_verzie", "dokument_id"}}},
          },
      .Nulovania =
          {
              {"gv_rendre", {{"gv_podlazia", "render_id"}, {"gv_anotacie", "render_id"}}},
              {"gv_pohlady", {{"gv_rendre", "pohlad_id"}}},
              {"gv_rezy", {{"gv_rendre", "rez_id"}, {"gv_anotacie", "rez_id"}}},
              {"gv_body", {{"gv_anotacie", "body_fid"}}},
              {"gv_sablony", {{"gv_dokumenty", "sablona_id"}}},
          },
  };
  EXPECT_EQ(*p, ocakavana);
}

}  // namespace
}  // namespace gvpsrv
