// Crash safety: a real child process ended abruptly in the middle of a large batch leaves
// the file with its old content or the whole new one, and intact. The child ends through
// the test VFS right after an exact write, sync or deletion, so every run hits the same
// points: the journal, the file itself half rewritten, the commit.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/sqlite/sqlitetest/vfs.hpp"

namespace gvpsrv {
namespace {

#ifdef GVPSRV_DAVKA_PAD

constexpr int kRiadkov = 100000;

struct Dieta {
  pid_t pid = -1;
  FILE* vystup = nullptr;
};

Dieta spusti(const std::string& subor, const std::string& koniec) {
  int rura[2];
  if (pipe(rura) != 0) return {};
  Dieta d;
  d.pid = fork();
  if (d.pid == 0) {
    dup2(rura[1], 1);
    close(rura[0]);
    close(rura[1]);
    const std::string n = std::to_string(kRiadkov);
    execl(GVPSRV_DAVKA_PAD, GVPSRV_DAVKA_PAD, subor.c_str(), n.c_str(), "insert", koniec.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(rura[1]);
  d.vystup = fdopen(rura[0], "r");
  return d;
}

std::string riadok(FILE* f) {
  char b[64] = {};
  if (!std::fgets(b, sizeof b, f)) return "";
  return b;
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
    Dieta d = spusti(f.Cesta().string(), p.koniec);
    ASSERT_GT(d.pid, 0);
    ASSERT_EQ(riadok(d.vystup), "zacinam\n");
    int stav = 0;
    waitpid(d.pid, &stav, 0);
    const std::string zvysok = riadok(d.vystup);
    std::fclose(d.vystup);
    // The end must have landed inside the batch, or the case proves nothing.
    ASSERT_TRUE(WIFEXITED(stav) && WEXITSTATUS(stav) == sqlitetest::kKodKonca) << stav;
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
