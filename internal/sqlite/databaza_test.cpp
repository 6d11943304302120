#include "internal/sqlite/databaza.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <limits>

#include "internal/sqlite/sqlitetest/vfs.hpp"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
using zaklad::Error;

struct Adresar {
  fs::path cesta;
  Adresar() {
    std::string s = (fs::temp_directory_path() / "sqlite-test-XXXXXX").string();
    if (mkdtemp(s.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    cesta = s;
  }
  ~Adresar() {
    std::error_code ec;
    fs::remove_all(cesta, ec);
  }
};

Databaza pamat() {
  auto db = Databaza::Otvor(":memory:", {.rezim = Rezim::ZapisAVytvor});
  EXPECT_TRUE(db.has_value());
  return std::move(*db);
}

std::string jedna(Databaza& db, std::string_view sql) {
  auto p = db.Priprav(sql);
  if (!p) return "chyba: " + p.error().Text();
  auto r = p->Krok();
  if (!r) return "chyba: " + r.error().Text();
  return *r ? p->Text(0) : "";
}

TEST(Databaza, ChybySuTextomSqlite) {
  Adresar a;
  auto chyba = Databaza::Otvor((a.cesta / "nie_je.db").string(), {.rezim = Rezim::Zapis});
  ASSERT_FALSE(chyba);
  EXPECT_EQ(chyba.error().Text(), "unable to open database file");

  Databaza db = pamat();
  Error e = db.Vykonaj("CREATE TABLE t(a UNIQUE); INSERT INTO t VALUES (1); INSERT INTO t VALUES (1)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e.Text(), "UNIQUE constraint failed: t.a");
  EXPECT_EQ(jedna(db, "SELECT count(*) FROM t"), "1");  // the statements before it ran
  auto p = db.Priprav("SELEC 1");
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().Text(), "near \"SELEC\": syntax error");

  // A file that is no database is told apart by its code.
  const fs::path zly = a.cesta / "zly.db";
  { FILE* f = std::fopen(zly.string().c_str(), "wb"); std::fputs(std::string(600, 'x').c_str(), f); std::fclose(f); }
  auto z = Databaza::Otvor(zly.string(), {});
  ASSERT_TRUE(z) << z.error().Text();
  Error nie = z->Vykonaj("PRAGMA user_version");
  EXPECT_TRUE(MaKod(nie, Kod::NieDatabaza)) << nie.Text();
  EXPECT_FALSE(MaKod(e, Kod::NieDatabaza));
}

TEST(Prikaz, HodnotyTamAZnova) {
  Databaza db = pamat();
  ASSERT_FALSE(db.Vykonaj("CREATE TABLE t(v)"));
  auto vloz = db.Priprav("INSERT INTO t VALUES (?)");
  ASSERT_TRUE(vloz);
  const std::string sNulou("a\0b", 3);
  struct Pripad {
    std::function<Error(Prikaz&)> naviaz;
    Typ typ;
    std::string text;
  };
  const Pripad pripady[] = {
      {[&](Prikaz& p) { return p.Naviaz(1, std::string_view(sNulou)); }, Typ::Text, sNulou},
      {[&](Prikaz& p) { return p.NaviazBlob(1, std::string_view(sNulou)); }, Typ::Blob, sNulou},
      {[](Prikaz& p) { return p.Naviaz(1, std::numeric_limits<int64_t>::min()); }, Typ::Cele, "-9223372036854775808"},
      {[](Prikaz& p) { return p.Naviaz(1, 0.5); }, Typ::Realne, "0.5"},
      {[](Prikaz& p) { return p.NaviazNull(1); }, Typ::Null, ""},
      {[](Prikaz& p) { return p.Naviaz(1, std::string_view()); }, Typ::Text, ""},
  };
  for (const Pripad& p : pripady) {
    vloz->Reset();
    ASSERT_FALSE(p.naviaz(*vloz));
    ASSERT_FALSE(vloz->Vykonaj());
  }
  EXPECT_EQ(db.PoslednyRowid(), 6);
  auto citaj = db.Priprav("SELECT v FROM t ORDER BY rowid");
  ASSERT_TRUE(citaj);
  for (const Pripad& p : pripady) {
    ASSERT_EQ(citaj->Krok().value_or(false), true);
    EXPECT_EQ(citaj->TypStlpca(0), p.typ) << p.text;
    EXPECT_EQ(citaj->Text(0), p.text);
  }
  EXPECT_EQ(citaj->Krok().value_or(true), false);
  EXPECT_EQ(citaj->MenoStlpca(0), "v");
  // An index past the statement's parameters is SQLite's range error, not a silent no-op.
  vloz->Reset();
  EXPECT_EQ(vloz->Naviaz(2, int64_t{1}).Text(), "column index out of range");
}

TEST(Transakcia, PotvrdVratAKoniecRozsahu) {
  Databaza db = pamat();
  ASSERT_FALSE(db.Vykonaj("CREATE TABLE t(a)"));
  {
    auto tx = Transakcia::Zacni(db, Transakcia::Druh::Okamzita);
    ASSERT_TRUE(tx);
    ASSERT_FALSE(db.Vykonaj("INSERT INTO t VALUES (1)"));
    ASSERT_FALSE(tx->Potvrd());
  }
  {
    auto tx = Transakcia::Zacni(db);
    ASSERT_FALSE(db.Vykonaj("INSERT INTO t VALUES (2)"));
    ASSERT_FALSE(tx->Vrat());
    EXPECT_FALSE(tx->Vrat());  // once ended, it stays ended
  }
  {
    auto tx = Transakcia::Zacni(db);
    ASSERT_FALSE(db.Vykonaj("INSERT INTO t VALUES (3)"));
  }  // left open: rolled back
  EXPECT_TRUE(db.Autocommit());
  EXPECT_EQ(jedna(db, "SELECT group_concat(a) FROM t"), "1");

  // A failure after which SQLite has ended the transaction itself leaves nothing to roll back.
  auto tx = Transakcia::Zacni(db);
  ASSERT_FALSE(db.Vykonaj("COMMIT"));
  Error e = tx->Zlyhanie(Error::New("príčina"));
  EXPECT_EQ(e.Text(), "príčina");
}

// A rollback that fails is reported with the failure that caused it, never dropped. An
// interrupted ROLLBACK is one SQLite really reports (it does not report the I/O errors of
// one); the transaction then stays open until the connection closes.
TEST(Transakcia, ZlyhanieVrateniaJeHlasene) {
  Databaza db = pamat();
  ASSERT_FALSE(db.Vykonaj("CREATE TABLE t(a)"));
  bool prerus = false;
  db.NastavDozor(1, [&] { return prerus; });
  auto tx = Transakcia::Zacni(db);
  ASSERT_TRUE(tx);
  ASSERT_FALSE(db.Vykonaj("INSERT INTO t VALUES (1)"));
  const Error pricina = Error::New("dávka zlyhala");
  prerus = true;
  Error e = tx->Zlyhanie(pricina);
  prerus = false;
  EXPECT_EQ(e.Text(), "dávka zlyhala; transakcia sa nedá vrátiť: interrupted");
  EXPECT_NE(zaklad::As<ChybaSqlite>(e), nullptr);
  EXPECT_FALSE(zaklad::Is(e, pricina));  // no longer the cause's failure alone
  EXPECT_FALSE(db.Autocommit());
}

// A commit that cannot make the journal durable fails, is rolled back, and leaves the file
// as it was.
TEST(Transakcia, PotvrdenieNaZlyhavajucomDisku) {
  Adresar a;
  const std::string cesta = (a.cesta / "t.db").string();
  auto db = Databaza::Otvor(cesta, {.rezim = Rezim::ZapisAVytvor, .vfs = sqlitetest::Vfs()});
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_FALSE(db->Vykonaj("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
  sqlitetest::NastavPravidlo(
      {sqlitetest::Operacia::Synchronizacia, sqlitetest::Subor::Zurnal, 1, sqlitetest::Ucinok::Chyba});
  auto tx = Transakcia::Zacni(*db, Transakcia::Druh::Okamzita);
  ASSERT_TRUE(tx);
  ASSERT_FALSE(db->Vykonaj("INSERT INTO t VALUES (2)"));
  Error e = tx->Potvrd();
  sqlitetest::ZrusPravidlo();
  EXPECT_EQ(e.Text(), "disk I/O error");
  EXPECT_EQ(sqlitetest::Pocet(sqlitetest::Operacia::Synchronizacia, sqlitetest::Subor::Zurnal), 1);
  EXPECT_TRUE(db->Autocommit());
  db->Zatvor();
  auto znova = Databaza::Otvor(cesta, {});
  ASSERT_TRUE(znova);
  EXPECT_EQ(jedna(*znova, "SELECT group_concat(a) FROM t"), "1");
}

// The watch keeps working on a connection that was moved after it was set.
TEST(Databaza, DozorPrerusiPoPresune) {
  Databaza db = pamat();
  int volani = 0;
  db.NastavDozor(100, [&] { return ++volani > 3; });
  Databaza presunuta = std::move(db);
  EXPECT_FALSE(db);
  const std::string v = jedna(presunuta, "WITH RECURSIVE r(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM r) "
                                         "SELECT count(*) FROM r");
  EXPECT_EQ(v, "chyba: interrupted");
  EXPECT_GT(volani, 3);
}

TEST(Databaza, UriSuboru) {
  EXPECT_EQ(UriSuboru("/a/100% b?c#d"), "file:/a/100%25 b%3fc%23d");
  EXPECT_EQ(UriSuboru("C:\\x\\y.gvp"), "file:C:/x/y.gvp");
}

TEST(Databaza, SerializujACitajZoSuboru) {
  Databaza db = pamat();
  ASSERT_FALSE(db.Vykonaj("PRAGMA page_size = 1024; CREATE TABLE t(a)"));
  auto obraz = db.Serializuj();
  ASSERT_TRUE(obraz);
  EXPECT_EQ(obraz->size(), 2048u);
  EXPECT_EQ(obraz->substr(0, 16), std::string("SQLite format 3\0", 16));

  Adresar a;
  auto f = Databaza::Otvor((a.cesta / "h.db").string(), {.rezim = Rezim::ZapisAVytvor});
  ASSERT_TRUE(f);
  ASSERT_FALSE(f->Vykonaj("CREATE TABLE t(a); INSERT INTO t VALUES (1)"));
  unsigned char b[4] = {};
  ASSERT_FALSE(f->CitajZoSuboru(b, sizeof b, 24));
  EXPECT_EQ(b[3], 2);  // the change counter: two committed changes
}

}  // namespace
}  // namespace sqlite
