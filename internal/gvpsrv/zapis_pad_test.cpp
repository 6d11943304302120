// Crash safety: a real child process ended abruptly in the middle of a large batch leaves
// the file with its old content or the whole new one, and intact. The child ends through
// the test VFS right after an exact write, sync or deletion, so every run hits the same
// points: the journal, the file itself half rewritten, the commit.
#include <gtest/gtest.h>

#include <span>

#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/sqlite/sqlitetest/vfs.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

#ifdef GVPSRV_DAVKA_PAD

constexpr int kRiadkov = 100000;

zaklad::Vysledok<zaklad::Proces> spusti(const std::string& subor, const std::string& koniec) {
  return zaklad::Proces::Spusti({.argv = {GVPSRV_DAVKA_PAD, subor, std::to_string(kRiadkov), "insert", koniec},
                                 .vystup = zaklad::Prud::Rura});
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

TEST(ZapisPad, KoniecProcesuUprostredDavky) {
  struct Pripad {
    const char* koniec;
    bool potvrdena;  // the batch had committed when the process ended
  };
  const Pripad pripady[] = {
      {"zapis:zurnal:1", false},     // the first page saved in the journal
      {"sync:zurnal:1", false},      // the journal made durable, the file untouched
      {"zapis:databaza:1", false},   // the first page of the batch in the file itself
      {"zapis:databaza:500", false}, // the file half rewritten
      {"sync:databaza:1", false},    // every page in the file, the journal still there
      {"zmazanie:zurnal:1", true},   // the journal deleted: that is the commit
  };
  test::TestGvp f;
  test::TestGvp::Vytvor(f);
  ASSERT_TRUE(Migruj(f.db(), *SchemaProgramu()).has_value());
  f.Vykonaj("INSERT INTO gv_body(nazov) VALUES ('stary')");
  f.Zatvor();

  long long ocakavanych = 1;
  for (const Pripad& p : pripady) {
    SCOPED_TRACE(p.koniec);
    auto d = spusti(f.Cesta().string(), p.koniec);
    ASSERT_TRUE(d.has_value()) << d.error().Text();
    ASSERT_EQ(riadok(d->Vystup()), "zacinam\n");
    auto stav = d->Pockaj();
    ASSERT_TRUE(stav.has_value()) << stav.error().Text();
    const std::string zvysok = riadok(d->Vystup());
    // The end must have landed inside the batch, or the case proves nothing.
    ASSERT_TRUE(stav->signal == 0 && stav->kod == sqlitetest::kKodKonca) << stav->Text();
    EXPECT_EQ(zvysok, "");
    if (p.potvrdena) ocakavanych += kRiadkov;

    auto db = sqlite::Databaza::Otvor(f.Cesta().string(), {});
    ASSERT_TRUE(db.has_value()) << db.error().Text();
    auto hodnota = [&](const char* sql) {
      auto q = db->Priprav(sql);
      return q && q->Krok().value_or(false) ? q->Text(0) : std::string();
    };
    EXPECT_EQ(hodnota("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(std::stoll(hodnota("SELECT count(*) FROM gv_body")), ocakavanych);
    EXPECT_EQ(hodnota("SELECT nazov FROM gv_body ORDER BY fid LIMIT 1"), "stary");
  }
}

#endif

}  // namespace
}  // namespace gvpsrv
