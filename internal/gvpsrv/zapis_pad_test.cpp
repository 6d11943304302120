// Crash safety: a real child process killed with SIGKILL in the middle of a large batch
// leaves the file with its old content or the whole new one, and intact.
#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <thread>

#include "internal/gvpsrv/migracia.hpp"
#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

#ifdef GVPSRV_DAVKA_PAD

constexpr int kRiadkov = 100000;

zaklad::Vysledok<zaklad::Proces> spusti(const std::string& subor) {
  return zaklad::Proces::Spusti(
      {.argv = {GVPSRV_DAVKA_PAD, subor, std::to_string(kRiadkov)}, .vystup = zaklad::Prud::Rura});
}

// One line of the child's output, or what came before its end.
std::string riadok(zaklad::Rura& r) {
  std::string out;
  char c;
  while (out.size() < 64) {
    auto n = r.Citaj(std::span(&c, 1));
    if (!n || *n == 0) break;
    out += c;
    if (c == '\n') break;
  }
  return out;
}

TEST(ZapisPad, SigkillUprostredDavky) {
  test::TestGvp f;
  test::TestGvp::Vytvor(f);
  ASSERT_TRUE(Migruj(f.db(), *SchemaProgramu()).has_value());
  f.Vykonaj("INSERT INTO gv_body(nazov) VALUES ('stary')");
  f.Zatvor();

  int zabitych = 0;
  long long ocakavanych = 1;
  for (int pokus = 0; pokus < 6; pokus++) {
    auto d = spusti(f.Cesta().string());
    ASSERT_TRUE(d) << d.error().Text();
    ASSERT_EQ(riadok(d->Vystup()), "zacinam\n");
    // Different points of the batch: statements, the journal, the commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 60 * pokus));
    ASSERT_FALSE(d->Zabi());
    auto stav = d->Pockaj();
    ASSERT_TRUE(stav) << stav.error().Text();
    const bool dobehol = riadok(d->Vystup()) == "hotovo\n";
    if (stav->signal != 0 && !dobehol) zabitych++;
    if (dobehol) ocakavanych += kRiadkov;

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(f.Cesta().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto hodnota = [&](const char* sql) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
      std::string out = sqlite3_step(st) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
      sqlite3_finalize(st);
      return out;
    };
    EXPECT_EQ(hodnota("PRAGMA integrity_check"), "ok") << pokus;
    const long long pocet = std::stoll(hodnota("SELECT count(*) FROM gv_body"));
    // A batch that committed just as it was killed counts as done.
    if (!dobehol && pocet == ocakavanych + kRiadkov) ocakavanych = pocet;
    EXPECT_EQ(pocet, ocakavanych) << pokus;
    EXPECT_EQ(hodnota("SELECT nazov FROM gv_body ORDER BY fid LIMIT 1"), "stary");
    sqlite3_close(db);
  }
  // Without a kill inside a batch the test would prove nothing.
  EXPECT_GT(zabitych, 0);
}

#endif

}  // namespace
}  // namespace gvpsrv
