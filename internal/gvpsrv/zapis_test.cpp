// Write batches on real GVP files made with the program's schema and migrated.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/gvpsrv/test_gvp.hpp"

namespace gvpsrv {
namespace {

using Ids = std::vector<std::optional<int64_t>>;

// Fixture for tests on a real file. Each test starts with its own new file, migrated to the
// program's schema, and sends batches as JSON text: ops decodes them, then zapis or chyba hands
// them to zapisDavku, the first for batches that must succeed and the second for those that must
// fail. All the calls in a test share the open database in f, so a later batch sees the rows of
// the earlier ones.
class Davka : public ::testing::Test {
 protected:
  void SetUp() override {
    test::TestGvp::Vytvor(f);
    auto m = Migruj(f.db(), *SchemaProgramu());
    // A fatal failure here makes gtest skip the test body, so no test runs on a file whose schema
    // is not ready.
    ASSERT_TRUE(m.has_value()) << m.error().Text();
  }

  // Decoding must succeed even for the operations a test wants refused: a failure here fails the
  // test itself, so each message that chyba returns comes from zapisDavku. The checks are EXPECT
  // because ASSERT needs a function that returns void.
  static std::vector<Op> ops(std::string_view text) {
    auto v = zaklad::json::Parse(text);
    EXPECT_TRUE(v.has_value()) << text;
    std::vector<Op> out;
    for (const auto& e : v->Elements()) {
      auto op = DekodujOp(e);
      EXPECT_TRUE(op.has_value()) << e.Raw();
      // An operation that was not decoded is left out of the batch; the EXPECT above has already
      // marked the test as failed.
      if (op) out.push_back(*op);
    }
    return out;
  }

  // Runs a batch that must succeed and returns one entry per operation, in batch order: the new
  // row's id for an insert, nothing for an update or a delete. A failed batch fails the test and
  // gives an empty list.
  Ids zapis(std::string_view text) {
    auto r = zapisDavku(f.db(), ops(text));
    EXPECT_TRUE(r.has_value()) << text << ": " << r.error().Text();
    return r.value_or(Ids{});
  }

  // The client error of a failing batch ("" when it succeeded or failed otherwise).
  std::string chyba(std::string_view text) {
    auto r = zapisDavku(f.db(), ops(text));
    // Success and errors of another kind come back as marker texts, not as an empty string, so
    // they can never equal an expected message and the mismatch shows what really happened.
    if (r) return "(no error)";
    const auto* k = zaklad::As<ChybaKlienta>(r.error());
    // Only a ChybaKlienta with status code 0 counts as the plain client error; one with another
    // code is reported as a mismatch too.
    if (k == nullptr || k->StatusKod() != 0) return "not a 400: " + r.error().Text();
    return r.error().Text();
  }

  // Returns the raw bytes of the database file, for comparing it before and after a refused batch.
  // Binary mode keeps Windows from translating line ends. Only the main file is read, not a
  // journal beside it.
  std::string subor() {
    std::ifstream in(f.Cesta(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  test::TestGvp f;
};

// The first insert names its row V, and later operations use that name in three places: as a
// column value, as the id of an update and as a part of $text. The last two operations show that a
// row inserted in a batch can be deleted in the same batch.
TEST_F(Davka, OdkazyMedziOperaciami) {
  Ids ids = zapis(R"([
    {"op":"insert","tabulka":"gv_vykresy","ref":"V","data":{"nazov":"Pôdorys","x_a4":2,"y_a4":1,"mierka":50,"def_json":"{}"}},
    {"op":"insert","tabulka":"gv_prilohy","data":{"objekt_tabulka":"gv_vykresy","objekt_fid":{"$ref":"V"},"mime":"image/png","data":"QUJD"}},
    {"op":"update","tabulka":"gv_vykresy","id":{"$ref":"V"},"data":{"cislo":{"$text":["V-",{"$ref":"V"},"/a"]}}},
    {"op":"insert","tabulka":"gv_body","ref":"B","data":{"nazov":"b"}},
    {"op":"delete","tabulka":"gv_body","id":{"$ref":"B"}}
  ])");
  ASSERT_EQ(ids.size(), 5u);
  ASSERT_TRUE(ids[0] && ids[1] && ids[3]);
  // The update and the delete keep their places in the result but carry no id, so positions in the
  // result match positions in the batch.
  EXPECT_FALSE(ids[2] || ids[4]);
  const std::string v = std::to_string(*ids[0]);
  // The reference must be stored as an integer and the base64 text as its bytes: QUJD decodes to
  // 41 42 43. For a view with id 1 the row reads "1 integer 414243".
  EXPECT_EQ(f.Hodnota("SELECT objekt_fid || ' ' || typeof(objekt_fid) || ' ' || hex(data) FROM gv_prilohy WHERE id = " +
                      std::to_string(*ids[1])),
            v + " integer 414243");
  // The parts of $text are joined with the id written in decimal, so id 1 gives "V-1/a".
  EXPECT_EQ(f.Hodnota("SELECT cislo FROM gv_vykresy"), "V-" + v + "/a");
  EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_body"), "0");

  // $text with a ref of a row whose id is 42.
  f.Vykonaj("INSERT INTO sqlite_sequence(name, seq) VALUES ('gv_rezy', 41)");
  // SQLite keeps the last used id of an AUTOINCREMENT table in sqlite_sequence, so with 41 there
  // the next row of gv_rezy gets 42. That id cannot be mistaken for a position in the batch.
  Ids r = zapis(R"([
    {"op":"insert","tabulka":"gv_rezy","ref":"R","data":{"cx":0,"cy":0,"cz":0,"sx":1,"sy":1,"sz":1}},
    {"op":"insert","tabulka":"gv_pohlady","data":{"nazov":{"$text":["rez_",{"$ref":"R"}]},"stav":"v1&"}}
  ])");
  EXPECT_EQ(r[0], 42);
  EXPECT_EQ(f.Hodnota("SELECT nazov FROM gv_pohlady"), "rez_42");
}

// References resolve in batch order only. In the first batch X is defined, but by the third
// operation, after its use in the second; in the other batch Y is not defined at all. Both begin
// with a valid insert, which must be undone along with the rest.
TEST_F(Davka, NeznamyAleboNeskorsiOdkazVratiCeluDavku) {
  const std::string pred = subor();
  EXPECT_EQ(chyba(R"([
    {"op":"insert","tabulka":"gv_body","data":{"nazov":"a"}},
    {"op":"update","tabulka":"gv_body","id":{"$ref":"X"},"data":{"nazov":"b"}},
    {"op":"insert","tabulka":"gv_body","ref":"X","data":{"nazov":"c"}}
  ])"),
            "neznámy odkaz $ref 'X' (insert s týmto ref musí byť skôr v dávke)");
  EXPECT_EQ(chyba(R"([
    {"op":"insert","tabulka":"gv_body","data":{"nazov":"a"}},
    {"op":"insert","tabulka":"gv_pohlady","data":{"nazov":"p","stav":"v1&","objekt_fid":{"$ref":"Y"}}}
  ])"),
            "neznámy odkaz $ref 'Y' (insert s týmto ref musí byť skôr v dávke)");
  EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_body"), "0");
  // The row count shows that the first insert was rolled back; equal bytes show more, that the
  // refused batches left no trace in the file, not even in its free space or header.
  EXPECT_EQ(subor(), pred);
}

TEST_F(Davka, UnikatneCisloVDruhejOperaciiNechaSuborBezZmeny) {
  zapis(R"([{"op":"insert","tabulka":"gv_body","data":{"cislo":"1001"}}])");
  // Taken after the batch that stores 1001, since that is the state the failing batch has to leave
  // behind.
  const std::string pred = subor();
  // The conflict appears only when SQLite runs the second insert. By then 2002 has already been
  // inserted in the open transaction, so this checks a real rollback and not just a check made in
  // advance.
  EXPECT_EQ(chyba(R"([
    {"op":"insert","tabulka":"gv_body","data":{"cislo":"2002"}},
    {"op":"insert","tabulka":"gv_body","data":{"cislo":"1001"}}
  ])"),
            "SQLite: UNIQUE constraint failed: gv_body.cislo");
  EXPECT_EQ(subor(), pred);
  EXPECT_EQ(f.Stlpec("SELECT cislo FROM gv_body"), std::vector<std::string>{"1001"});
  // Rows without a number never collide.
  EXPECT_EQ(zapis(R"([{"op":"insert","tabulka":"gv_body","data":{"nazov":"a"}},
                      {"op":"insert","tabulka":"gv_body","data":{"nazov":"b"}}])").size(), 2u);
}

TEST_F(Davka, Base64) {
  zapis(R"([{"op":"insert","tabulka":"gv_prilohy","data":{"objekt_tabulka":"x","objekt_fid":1,"mime":"m","data":"QUJD"}},
            {"op":"insert","tabulka":"gv_prilohy","data":{"objekt_tabulka":"x","objekt_fid":1,"mime":"m","data":""}},
            {"op":"insert","tabulka":"gv_prilohy","data":{"objekt_tabulka":"x","objekt_fid":1,"mime":"m","data":"QQ=="}}])");
  // The typeof column tells an empty blob from NULL: hex gives an empty string for both, but the
  // second row must read " blob". The padded QQ== gives the single byte 41.
  EXPECT_EQ(f.Stlpec("SELECT hex(data) || ' ' || typeof(data) FROM gv_prilohy ORDER BY id"),
            (std::vector<std::string>{"414243 blob", " blob", "41 blob"}));
  // Two kinds of message are expected. A character outside the alphabet is named with its position
  // from zero, so '!' in QUJD! is at 4; spaces and line ends count as such characters. Wrong
  // length or padding gives a byte offset instead: 0 for QUJ, where the incomplete group starts, 1
  // for Q===, at the first misplaced '=', 3 for QQ=, where the text ends too soon, and 4 for
  // QQ==QUJD, where data follows the padding.
  const std::pair<const char*, const char*> pripady[] = {
      {R"("QUJD!")", "data: neplatný base64 (znak '!' na pozícii 4)"},
      {R"("QU JD")", "data: neplatný base64 (znak ' ' na pozícii 2)"},
      {R"("QUJD\n")", "data: neplatný base64 (znak '\\n' na pozícii 4)"},
      {R"("QUJ")", "data: neplatný base64 (illegal base64 data at input byte 0)"},
      {R"("Q===")", "data: neplatný base64 (illegal base64 data at input byte 1)"},
      {R"("QQ=")", "data: neplatný base64 (illegal base64 data at input byte 3)"},
      {R"("QQ==QUJD")", "data: neplatný base64 (illegal base64 data at input byte 4)"},
      {R"(12)", "data: data čaká base64 reťazec"},
      {R"(null)", "data: data čaká base64 reťazec"},
  };
  for (const auto& [data, sprava] : pripady) {
    // Each case is pasted in as raw JSON, which is why the strings in the table carry their own
    // quotes and why a number and null can be tried as well.
    EXPECT_EQ(chyba(std::string(R"([{"op":"insert","tabulka":"gv_rendre_lod","data":{"render_id":1,"uroven":1,"x":0,"y":0,"data":)") +
                    data + "}}]"),
              sprava)
        << data;
  }
  EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_rendre_lod"), "0");
}

TEST_F(Davka, CasyACisla) {
  Ids ids = zapis(R"([{"op":"insert","tabulka":"gv_body","data":{"cislo":1001,"nazov":true}},
                      {"op":"insert","tabulka":"gv_vrstvy","data":{"nazov":"v","poradie":5}}])");
  // JSON numbers reach SQLite as floating point, and the column's affinity decides what is stored:
  // the text column cislo turns 1001 into "1001.0", while the integer column poradie turns 5 back
  // into the integer 5. The boolean true is stored as 1.
  EXPECT_EQ(f.Hodnota("SELECT cislo || ' ' || typeof(cislo) || ' ' || nazov FROM gv_body"), "1001.0 text 1");
  EXPECT_EQ(f.Hodnota("SELECT poradie || ' ' || typeof(poradie) FROM gv_vrstvy"), "5 integer");
  const std::string fid = std::to_string(*ids[0]);
  // An insert leaves the schema's defaults, with milliseconds.
  EXPECT_THAT(f.Hodnota("SELECT created || ' ' || updated FROM gv_body"),
              ::testing::MatchesRegex("[0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z [0-9-]{10}T[0-9:]{8}\\.[0-9]{3}Z"));
  zapis(R"([{"op":"update","tabulka":"gv_body","id":)" + fid + R"(,"data":{"updated":"1999","nazov":"n"}}])");
  // The client's "1999" must lose to the time set by the update itself. The pattern has to match
  // the whole value, so it also shows that this time has whole seconds, unlike the schema's
  // default with milliseconds.
  EXPECT_THAT(f.Hodnota("SELECT updated FROM gv_body"), ::testing::MatchesRegex("20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z"));
  // A table without updated gets no such assignment; a missing row is no error.
  zapis(R"([{"op":"update","tabulka":"gv_prilohy","id":5,"data":{"nazov":"n"}},
            {"op":"delete","tabulka":"gv_body","id":999}])");
}

// Each operation is refused with an exact message, which clients see. One row is stored
// beforehand, so the final count of 1 shows that the refused operations neither added nor removed
// anything.
TEST_F(Davka, OdmietnuteOperacie) {
  zapis(R"([{"op":"insert","tabulka":"gv_body","data":{"nazov":"a"}}])");
  // Column names must match exactly, including case: Nazov is refused although nazov exists. A
  // name holding SQL is refused as an unknown column in the same way. In the binding errors $1 and
  // $2 count the bound columns: with kod before nazov, the object given for nazov is argument $2.
  const std::pair<const char*, const char*> pripady[] = {
      {R"({"op":"insert","tabulka":"gv_meta","data":{"kluc":"a","hodnota":"b"}})", "tabuľka 'gv_meta' sa cez API nezapisuje"},
      {R"({"op":"insert","tabulka":"gpkg_contents","data":{"table_name":"x"}})", "tabuľka 'gpkg_contents' sa cez API nezapisuje"},
      {R"({"op":"insert","tabulka":"gv_config","data":{"kluc":"a"}})", "tabuľka 'gv_config' sa cez API nezapisuje"},
      {R"({"op":"update","tabulka":"gv_body","ref":"A","id":1,"data":{"nazov":"a"}})", "ref patrí len insertu"},
      {R"({"op":"update","tabulka":"gv_body","id":1,"data":{"fid":2}})", "neznámy/zakázaný stĺpec 'fid' v gv_body"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"nazov":"a","Nazov":"b"}})", "neznámy/zakázaný stĺpec 'Nazov' v gv_body"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"x\"; DROP TABLE gv_body; --":1}})",
       "neznámy/zakázaný stĺpec 'x\"; DROP TABLE gv_body; --' v gv_body"},
      {R"({"op":"delete","tabulka":"gv_body"})", "delete: chýba číselné id"},
      {R"({"op":"insert","tabulka":"gv_body"})", "insert bez data"},
      {R"({"op":"insert","tabulka":"gv_body","data":{}})", "insert bez data"},
      {R"({"op":"update","tabulka":"gv_body","data":{"nazov":"a"}})", "update: chýba číselné id"},
      {R"({"op":"update","tabulka":"gv_body","id":1})", "update bez data"},
      {R"({"op":"upsert","tabulka":"gv_body","data":{"nazov":"a"}})", "neznámy op 'upsert' (insert|update|delete)"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"nazov":{"$text":"a"}}})", "$text musí byť zoznam častí"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"nazov":{"$text":["a",1]}}})", "$text: časť musí byť reťazec alebo {$ref}"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"nazov":{"$ref":7}}})", "neznámy odkaz $ref '7' (insert s týmto ref musí byť skôr v dávke)"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"nazov":[1,2]}})",
       "SQLite: sql: converting argument $1 type: unsupported type []interface {}, a slice"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"kod":"k","nazov":{"a":1,"b":2}}})",
       "SQLite: sql: converting argument $2 type: unsupported type map[string]interface {}, a map"},
      {R"({"op":"insert","tabulka":"gv_poznamky","data":{"nazov":"a"}})", "SQLite: NOT NULL constraint failed: gv_poznamky.text"},
      {R"({"op":"insert","tabulka":"gv_body","data":{"geom":null}})", "geom: čakám {typ: point|linestring|polygon, body: [[Y,X,H],…]}"},
  };
  // Every operation runs as a batch of its own, so one refusal cannot hide another.
  for (const auto& [op, sprava] : pripady) EXPECT_EQ(chyba(std::string("[") + op + "]"), sprava) << op;
  // Both inserts are valid alone; only the repeated name makes the batch fail, as a later $ref to
  // A would be ambiguous.
  EXPECT_EQ(chyba(R"([{"op":"insert","tabulka":"gv_body","ref":"A","data":{"nazov":"a"}},
                      {"op":"insert","tabulka":"gv_body","ref":"A","data":{"nazov":"b"}}])"),
            "ref 'A' je v dávke dvakrát");
  EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_body"), "1");
  // An object with any other single member is no reference form, so it cannot be bound.
  EXPECT_EQ(chyba(R"([{"op":"insert","tabulka":"gv_body","data":{"nazov":{"$x":1}}}])"),
            "SQLite: sql: converting argument $1 type: unsupported type map[string]interface {}, a map");
}

TEST_F(Davka, GeometriaIdeDoGeomBezOdkazov) {
  Ids ids = zapis(R"([{"op":"insert","tabulka":"gv_body","data":{"geom":{"typ":"point","body":[[-740000,-1040000,250]]}}}])");
  // The hex covers the first 13 bytes, everything before the coordinates. The other 24 of the 37
  // bytes hold the three coordinates at 8 bytes each and are checked only through the length.
  EXPECT_EQ(f.Hodnota("SELECT length(geom) || ' ' || hex(substr(geom, 1, 13)) FROM gv_body"), "37 47500001A120000001E9030000");
}

// Every delete rule of the policy: the parent row 1 goes, the rows of parent 2 stay.
struct PravidloMazania {
  // The parent table whose row 1 is deleted. It also becomes the name of the test case, so it must
  // be unique in the list and hold only letters, digits and underscores.
  const char* tabulka;
  // SQL that fills the tables. It has to create exactly the rows 1 and 2 in the parent table,
  // because the test expects 2 to be the only key left.
  const char* priprava;
  std::vector<std::pair<std::string, std::string>> ocakavane;  // query -> its rows joined by ","
};

// Adds a parameter to the existing fixture. WithParamInterface is used because Davka already
// derives from testing::Test, and TestWithParam would bring in that base a second time.
class Mazanie : public Davka, public ::testing::WithParamInterface<PravidloMazania> {
 protected:
  // Joins the rows of a one-column query with commas, so a whole result compares as one string; no
  // rows give "". Queries on links that may be cleared use coalesce, so that a cleared link shows
  // up as NULL in the text.
  std::string riadky(const std::string& sql) {
    std::string out;
    for (const auto& s : f.Stlpec(sql)) out += (out.empty() ? "" : ",") + s;
    return out;
  }
};

TEST_P(Mazanie, PodlaPolitiky) {
  const auto& p = GetParam();
  f.Vykonaj(p.priprava);
  const std::string kluc = riadky(std::string("SELECT name FROM pragma_table_info('") + p.tabulka + "') WHERE pk = 1");
  zapis(std::string(R"([{"op":"delete","tabulka":")") + p.tabulka + R"(","id":1}])");
  EXPECT_EQ(riadky(std::string("SELECT ") + kluc + " FROM " + p.tabulka + " ORDER BY 1"), "2");
  for (const auto& [sql, ocakavane] : p.ocakavane) EXPECT_EQ(riadky(sql), ocakavane) << sql;
}

// The cases cover three outcomes for dependent rows: deleted with the parent, kept with the link
// set to NULL, or, for views and attachments tied by table name and id, deleted when both match.
// In the gv_body case view 11 goes, 12 belongs to row 2, and 13 stays because its id 1 refers to
// gv_linie. The render that used view 11 then gets NULL, so the rules also apply to rows removed
// as a consequence.
INSTANTIATE_TEST_SUITE_P(
    Politika, Mazanie,
    ::testing::Values(
        PravidloMazania{
            "gv_rendre",
            "INSERT INTO gv_rendre(id) VALUES (1), (2);"
            "INSERT INTO gv_rendre_dlazdice(render_id, x, y, data) VALUES (1, 0, 0, x'00'), (2, 0, 0, x'00');"
            "INSERT INTO gv_rendre_lod(render_id, uroven, x, y, data) VALUES (1, 1, 0, 0, x'00'), (2, 1, 0, 0, x'00');"
            "INSERT INTO gv_rendre_hlbka(render_id, uroven, x, y, data) VALUES (1, 0, 0, 0, x'00'), (2, 0, 0, 0, x'00');"
            "INSERT INTO gv_podlazia(podlazie, render_id) VALUES ('p1', 1), ('p2', 2);"
            "INSERT INTO gv_anotacie(typ, render_id) VALUES ('bod', 1), ('bod', 2);"
            "INSERT INTO gv_pohlady(id, nazov, stav, objekt_tabulka, objekt_fid) VALUES (11, 'a', 'v1&', 'gv_rendre', 1);"
            "INSERT INTO gv_prilohy(objekt_tabulka, objekt_fid, mime, data) VALUES ('gv_rendre', 1, 'm', x'00'), ('gv_rendre', 2, 'm', x'00');",
            {{"SELECT render_id FROM gv_rendre_dlazdice", "2"},
             {"SELECT render_id FROM gv_rendre_lod", "2"},
             {"SELECT render_id FROM gv_rendre_hlbka", "2"},
             {"SELECT coalesce(render_id, 'NULL') FROM gv_podlazia ORDER BY id", "NULL,2"},
             {"SELECT coalesce(render_id, 'NULL') FROM gv_anotacie ORDER BY fid", "NULL,2"},
             {"SELECT count(*) FROM gv_pohlady", "0"},
             {"SELECT objekt_fid FROM gv_prilohy", "2"}}},
        PravidloMazania{"gv_ifc_model",
                        "INSERT INTO gv_ifc_model(id, nazov, schema_ifc, projekt_guid) VALUES (1, 'a', 'IFC4', 'g'), (2, 'b', 'IFC4', 'h');"
                        "INSERT INTO gv_ifc_objekty(model_id, guid, trieda, poradie, fragment) VALUES (1, 'x', 'T', 1, ''), (2, 'y', 'T', 1, '');",
                        {{"SELECT model_id FROM gv_ifc_objekty", "2"}}},
        PravidloMazania{"gv_dokumenty",
                        "INSERT INTO gv_dokumenty(id, kluc, druh, nazov) VALUES (1, 'a', 'r', 'a'), (2, 'b', 'r', 'b');"
                        "INSERT INTO gv_dokument_verzie(dokument_id, verzia, md) VALUES (1, 0, ''), (1, 1, ''), (2, 0, '');",
                        {{"SELECT dokument_id FROM gv_dokument_verzie", "2"}}},
        PravidloMazania{"gv_pohlady",
                        "INSERT INTO gv_pohlady(id, nazov, stav) VALUES (1, 'a', 'v1&'), (2, 'b', 'v1&');"
                        "INSERT INTO gv_rendre(pohlad_id) VALUES (1), (2);",
                        {{"SELECT coalesce(pohlad_id, 'NULL') FROM gv_rendre ORDER BY id", "NULL,2"}}},
        PravidloMazania{"gv_rezy",
                        "INSERT INTO gv_rezy(id, cx, cy, cz, sx, sy, sz) VALUES (1, 0, 0, 0, 1, 1, 1), (2, 0, 0, 0, 1, 1, 1);"
                        "INSERT INTO gv_rendre(rez_id) VALUES (1), (2);"
                        "INSERT INTO gv_anotacie(typ, rez_id) VALUES ('rez', 1), ('rez', 2);",
                        {{"SELECT coalesce(rez_id, 'NULL') FROM gv_rendre ORDER BY id", "NULL,2"},
                         {"SELECT coalesce(rez_id, 'NULL') FROM gv_anotacie ORDER BY fid", "NULL,2"}}},
        PravidloMazania{
            "gv_body",
            "INSERT INTO gv_body(fid) VALUES (1), (2);"
            "INSERT INTO gv_anotacie(typ, body_fid) VALUES ('bod', 1), ('bod', 2);"
            "INSERT INTO gv_pohlady(id, nazov, stav, objekt_tabulka, objekt_fid) VALUES (11, 'a', 'v1&', 'gv_body', 1), (12, 'b', 'v1&', 'gv_body', 2), (13, 'c', 'v1&', 'gv_linie', 1);"
            "INSERT INTO gv_prilohy(objekt_tabulka, objekt_fid, mime, data) VALUES ('gv_body', 1, 'm', x'00'), ('gv_body', 2, 'm', x'01');"
            "INSERT INTO gv_rendre(pohlad_id) VALUES (11), (12), (13);",
            {{"SELECT coalesce(body_fid, 'NULL') FROM gv_anotacie ORDER BY fid", "NULL,2"},
             {"SELECT id FROM gv_pohlady ORDER BY id", "12,13"},
             {"SELECT objekt_fid FROM gv_prilohy", "2"},
             {"SELECT coalesce(pohlad_id, 'NULL') FROM gv_rendre ORDER BY id", "NULL,12,13"}}},
        PravidloMazania{"gv_sablony",
                        "INSERT INTO gv_sablony(id, meno, verzia, subory_json) VALUES (1, 'a', '1', '{}'), (2, 'b', '1', '{}');"
                        "INSERT INTO gv_dokumenty(kluc, druh, nazov, sablona_id) VALUES ('a', 'r', 'a', 1), ('b', 'r', 'b', 2);"
                        "INSERT INTO gv_pohlady(id, nazov, stav, objekt_tabulka, objekt_fid) VALUES (11, 'a', 'v1&', 'gv_sablony', 1);",
                        {{"SELECT coalesce(sablona_id, 'NULL') FROM gv_dokumenty ORDER BY id", "NULL,2"},
                         {"SELECT count(*) FROM gv_pohlady", "0"}}},
        // Views and attachments are no parents of views and attachments.
        PravidloMazania{"gv_prilohy",
                        "INSERT INTO gv_prilohy(id, objekt_tabulka, objekt_fid, mime, data) VALUES (1, 'x', 1, 'm', x'00'), (2, 'x', 1, 'm', x'00');"
                        "INSERT INTO gv_pohlady(id, nazov, stav, objekt_tabulka, objekt_fid) VALUES (11, 'a', 'v1&', 'gv_prilohy', 1);",
                        {{"SELECT count(*) FROM gv_pohlady", "1"}}}),
    [](const ::testing::TestParamInfo<PravidloMazania>& i) { return std::string(i.param.tabulka); });

TEST_F(Davka, ConfigZoradenyKompaktny) {
  auto v = zaklad::json::Parse(R"({ "b": 1, "a": [ true ], "c": "<&>", "a": [true, null] })");
  ASSERT_TRUE(v.has_value());
  // The result is an optional error, so false means the write succeeded.
  EXPECT_FALSE(zapisConfig(f.db(), "mapa", *v));
  EXPECT_EQ(f.Hodnota("SELECT hodnota FROM gv_config WHERE kluc = 'mapa'"), R"({"a":[true,null],"b":1,"c":"\u003c\u0026\u003e"})");
  EXPECT_FALSE(zapisConfig(f.db(), "mapa", std::nullopt));
  // Writing without a value stores null under the same key. The query has no WHERE, so the single
  // row also proves that the second write replaced the first instead of adding to it.
  EXPECT_EQ(f.Stlpec("SELECT hodnota FROM gv_config"), std::vector<std::string>{"null"});
  EXPECT_THAT(f.Hodnota("SELECT updated FROM gv_config"), ::testing::MatchesRegex("[0-9-]{10}T[0-9:]{8}Z"));
}

}  // namespace
}  // namespace gvpsrv
