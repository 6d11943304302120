// Crash safety: a real child process killed with SIGKILL in the middle of a large batch
// leaves the file with its old content or the whole new one, and intact.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "internal/gvpsrv/migracia.hpp"
#include "internal/gvpsrv/test_gvp.hpp"

namespace gvpsrv {
namespace {

#ifdef GVPSRV_DAVKA_PAD

constexpr int kRiadkov = 100000;

struct Dieta {
  pid_t pid = -1;
  FILE* vystup = nullptr;
};

Dieta spusti(const std::string& subor) {
  int rura[2];
  if (pipe(rura) != 0) return {};
  Dieta d;
  d.pid = fork();
  if (d.pid == 0) {
    dup2(rura[1], 1);
    close(rura[0]);
    close(rura[1]);
    const std::string n = std::to_string(kRiadkov);
    execl(GVPSRV_DAVKA_PAD, GVPSRV_DAVKA_PAD, subor.c_str(), n.c_str(), static_cast<char*>(nullptr));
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

TEST(ZapisPad, SigkillUprostredDavky) {
  test::TestGvp f;
  test::TestGvp::Vytvor(f);
  ASSERT_TRUE(Migruj(f.db(), *SchemaProgramu()).has_value());
  f.Vykonaj("INSERT INTO gv_body(nazov) VALUES ('stary')");
  f.Zatvor();

  int zabitych = 0;
  long long ocakavanych = 1;
  for (int pokus = 0; pokus < 6; pokus++) {
    Dieta d = spusti(f.Cesta().string());
    ASSERT_GT(d.pid, 0);
    ASSERT_EQ(riadok(d.vystup), "zacinam\n");
    // Different points of the batch: statements, the journal, the commit.
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + 60 * pokus));
    kill(d.pid, SIGKILL);
    int stav = 0;
    waitpid(d.pid, &stav, 0);
    const bool dobehol = riadok(d.vystup) == "hotovo\n";
    std::fclose(d.vystup);
    if (WIFSIGNALED(stav) && !dobehol) zabitych++;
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
