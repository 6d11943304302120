/*
 * Exercises the reuse of schema checks when batches are written through one Sluzba. The fixture
 * tests write first so that the file is known, then change or replace it from outside the service,
 * write again and query the file through a separate connection to see whether the schema came
 * back. The remaining tests drive OvereneSchemy directly and let several threads write through one
 * shared service.
 */
#include "internal/gvpsrv/vnutorne.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "internal/gvpsrv/test_gvp.hpp"

namespace gvpsrv {
namespace {

namespace fs = std::filesystem;

// Builds a batch with one insert. Without vrstva the column is not named, so such a batch does not
// depend on its presence; with "v" the data is {"text":"p","vrstva":"v"}. The value is pasted in
// unescaped and must hold no quotes or backslashes.
std::vector<Op> poznamka(std::string_view vrstva = {}) {
  std::vector<Op> ops(1);
  ops[0].Op_ = "insert";
  ops[0].Tabulka = "gv_poznamky";
  std::string data = R"({"text":"p")";
  if (!vrstva.empty()) data += R"(,"vrstva":")" + std::string(vrstva) + "\"";
  ops[0].Data = *zaklad::json::Parse(data + "}");
  return ops;
}

// Gives -1 when opening, preparing or stepping fails or no row comes, so a failed query cannot
// pass for the count 0 that a test expects.
int64_t pocet(const fs::path& p, const std::string& sql) {
  auto db = sqlite::Databaza::Otvor(p.string(), {});
  if (!db) return -1;
  auto st = db->Priprav(sql);
  if (!st || !st->Krok().value_or(false)) return -1;
  return st->Cele(0);
}

class OverenieTest : public ::testing::Test {
 protected:
  OverenieTest() : gvp_("Projekt.gvp"), sluzba_(Sluzba::Nova(gvp_.Adresar().string())) {
    test::TestGvp::Vytvor(gvp_);
    gvp_.Zatvor();
  }
  fs::path Cesta(const std::string& meno) const { return gvp_.Adresar() / meno; }
  // On failure ASSERT_TRUE leaves only this helper; the calling test goes on.
  void Zapis(std::string_view vrstva = {}) {
    auto r = sluzba_->Zapis("Projekt.gvp", poznamka(vrstva));
    ASSERT_TRUE(r) << r.error().Text();
  }

  // Must stand before sluzba_, whose initialiser asks it for the directory.
  test::TestGvp gvp_;
  std::shared_ptr<Sluzba> sluzba_;
};

// A schema changed by another connection between two batches is checked again: the second
// batch finds what the first left and restores what the other program took away.
TEST_F(OverenieTest, ZmenuSchemyInymSpojenimDalsiaDavkaVidi) {
  struct Pripad {
    const char* zmena;
    const char* over;  // 1 once the file is current again
  };
  const Pripad pripady[] = {
      {"DROP INDEX idx_gv_prvky_typ", "SELECT count(*) FROM sqlite_master WHERE name = 'idx_gv_prvky_typ'"},
      {"ALTER TABLE gv_poznamky DROP COLUMN vrstva",
       "SELECT count(*) FROM pragma_table_info('gv_poznamky') WHERE name = 'vrstva'"},
      {"DROP TABLE gv_orezy", "SELECT count(*) FROM sqlite_master WHERE name = 'gv_orezy'"},
  };
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.zmena);
    Zapis();
    Zapis();  // the second finds the file remembered
    {
      auto ine = sqlite::Databaza::Otvor(Cesta("Projekt.gvp").string(), {});
      ASSERT_TRUE(ine);
      ASSERT_FALSE(ine->Vykonaj(p.zmena));
    }
    // Shows that the statement took effect; otherwise the 1 expected below would prove nothing.
    ASSERT_EQ(pocet(Cesta("Projekt.gvp"), p.over), 0);
    // The batch names the dropped column itself: unchecked, it would be refused.
    Zapis("v");
    EXPECT_EQ(pocet(Cesta("Projekt.gvp"), p.over), 1);
  }
}

// Another file put under the name is checked even when its header counters are those of
// the file it replaced.
TEST_F(OverenieTest, InySuborPodTymIstymMenomSaOveri) {
  Zapis();
  const fs::path cesta = Cesta("Projekt.gvp"), kopia = Cesta("kopia.tmp");
  const int64_t verzia = pocet(cesta, "PRAGMA schema_version");
  ASSERT_GT(verzia, 0);
  fs::copy_file(cesta, kopia);
  {
    auto db = sqlite::Databaza::Otvor(kopia.string(), {});
    ASSERT_TRUE(db);
    ASSERT_FALSE(db->Vykonaj("DROP INDEX idx_gv_prvky_typ"));
    // SQLite raised this counter when the index was dropped, so the old value is put back to make
    // the copy look unchanged by it.
    ASSERT_FALSE(db->Vykonaj("PRAGMA schema_version = " + std::to_string(verzia)));
  }
  ASSERT_EQ(pocet(kopia, "PRAGMA schema_version"), verzia);
  fs::rename(kopia, cesta);
  Zapis();
  EXPECT_EQ(pocet(cesta, "SELECT count(*) FROM sqlite_master WHERE name = 'idx_gv_prvky_typ'"), 1);
}

TEST(OvereneSchemy, PamataSiStavAJeOhranicene) {
  OvereneSchemy o;
  const StavSchemy a{{1, 2}, 10, 7, 3};
  o.Zapamataj("a.gvp", a);
  EXPECT_TRUE(o.Overena("a.gvp", a));
  // Each variant differs from a in one number, so a single changed value must be enough to void
  // the remembered state.
  for (StavSchemy ine : {StavSchemy{{1, 3}, 10, 7, 3}, StavSchemy{{2, 2}, 10, 7, 3}, StavSchemy{{1, 2}, 11, 7, 3},
                         StavSchemy{{1, 2}, 10, 8, 3}, StavSchemy{{1, 2}, 10, 7, 4}}) {
    EXPECT_FALSE(o.Overena("a.gvp", ine));
  }
  EXPECT_FALSE(o.Overena("b.gvp", a));
  o.Zabudni("a.gvp");
  EXPECT_FALSE(o.Overena("a.gvp", a));
  // Stores kNajviac + 1 different names, so the last one goes past the limit; that newest entry
  // must still be remembered afterwards.
  for (size_t i = 0; i <= OvereneSchemy::kNajviac; i++) {
    o.Zapamataj(std::to_string(i), a);
    ASSERT_LE(o.Pocet(), OvereneSchemy::kNajviac);
  }
  EXPECT_TRUE(o.Overena(std::to_string(OvereneSchemy::kNajviac), a));
}

// Writers of several files at once share the map of checked files.
TEST(OvereneSchemyConcurrent, SubezneZapisyViacerychSuborov) {
  test::TestGvp prvy("a.gvp");
  test::TestGvp::Vytvor(prvy);
  prvy.Zatvor();
  auto sluzba = Sluzba::Nova(prvy.Adresar().string());
  for (const char* meno : {"b.gvp", "c.gvp"}) fs::copy_file(prvy.Cesta(), prvy.Adresar() / meno);
  std::vector<std::thread> vlakna;
  std::atomic<int> chyby{0};
  for (int i = 0; i < 6; i++) {
    vlakna.emplace_back([&, i] {
      // i % 3 gives two threads to each file (0 and 3 write a.gvp), so 2 * 20 inserts make the 40
      // rows expected below.
      const std::string meno = std::string(1, static_cast<char>('a' + i % 3)) + ".gvp";
      for (int j = 0; j < 20; j++) {
        if (!sluzba->Zapis(meno, poznamka())) chyby++;
      }
    });
  }
  for (auto& v : vlakna) v.join();
  EXPECT_EQ(chyby.load(), 0);
  for (const char* meno : {"a.gvp", "b.gvp", "c.gvp"}) {
    EXPECT_EQ(pocet(prvy.Adresar() / meno, "SELECT count(*) FROM gv_poznamky"), 40) << meno;
  }
}

}  // namespace
}  // namespace gvpsrv
