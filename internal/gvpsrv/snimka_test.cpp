// Reading a sidecar as of its last commit: the lock held through a transfer, and the hot
// journal of a writer that died in the middle of a transaction.
#include "internal/gvpsrv/snimka.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <functional>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/http/httptest/zaznam.hpp"

namespace gvpsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

constexpr int kBodov = 3000;

// A reply recorder that runs a check whenever file bytes are sent, that is in the middle of
// the transfer.
class PocasPrenosu final : public http::ResponseWriter {
 public:
  explicit PocasPrenosu(std::function<void()> kontrola) : kontrola_(std::move(kontrola)) {}
  http::Header& header() override { return z.header(); }
  void WriteHeader(int status) override { z.WriteHeader(status); }
  zaklad::Vysledok<size_t> Write(std::string_view data) override { return z.Write(data); }
  zaklad::Error Flush() override { return z.Flush(); }
  zaklad::Vysledok<size_t> SendFile(const zaklad::Subor& subor, int64_t offset, int64_t n) override {
    kontrola_();
    return z.SendFile(subor, offset, n);
  }

  Zaznam z;

 private:
  std::function<void()> kontrola_;
};

// What a second connection, which does not wait for locks, gets for a small write.
int ZapisDruhymSpojenim(const fs::path& cesta) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(cesta.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) return -1;
  int rc = sqlite3_exec(db, "INSERT INTO gv_config(kluc, hodnota, updated) VALUES ('k', 'v', 'teraz') "
                            "ON CONFLICT(kluc) DO UPDATE SET hodnota = hodnota || 'v'",
                        nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc;
}

// A GVP with kBodov committed points named stary, in its own folder.
void ZalozBody(test::TestGvp& f) {
  test::TestGvp::Vytvor(f);
  f.Vykonaj("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kBodov) +
            ") INSERT INTO gv_body(nazov) SELECT 'stary' FROM n");
}

// The names and counts of the points of a database image, and its integrity check.
std::string Obsah(const fs::path& cesta) {
  test::TestGvp f("obsah.gvp");
  f.Zatvor();
  fs::copy_file(cesta, f.Cesta(), fs::copy_options::overwrite_existing);
  sqlite3* db = nullptr;
  sqlite3_open_v2(f.Cesta().string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string out;
  for (const char* sql : {"PRAGMA integrity_check", "SELECT nazov || ' ' || count(*) FROM gv_body GROUP BY nazov"}) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) {
      out += std::string("chyba: ") + sqlite3_errmsg(db) + ";";
      continue;
    }
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      out += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ";";
    }
    if (rc != SQLITE_DONE) out += std::string("chyba: ") + sqlite3_errmsg(db) + ";";
    sqlite3_finalize(st);
  }
  sqlite3_close(db);
  return out;
}

const std::string kZachovany = "ok;stary " + std::to_string(kBodov) + ";";

TEST(Snimka, ZamokDrziCelyPrenos) {
  test::TestGvp f("Projekt.gvp");
  ZalozBody(f);
  f.Zatvor();
  auto sluzba = Sluzba::Nova(f.Adresar().string());

  // Both ways of sending a sidecar: the API's file operation and a plain reader of Citaj.
  const std::function<void(http::ResponseWriter&)> posielania[] = {
      [&](http::ResponseWriter& w) {
        TestRequest t("GET", "/gvp/file?name=Projekt.gvp");
        sluzba->ServujSubor(w, t.r, "Projekt.gvp");
      },
      [&](http::ResponseWriter& w) {
        TestRequest t("GET", "/Projekt.gvp");
        ASSERT_FALSE(sluzba->Citaj("Projekt.gvp", [&](const Snimka& s) {
          const zaklad::Subor& subor = s.Subor();
          http::ServeContent(w, t.r, "Projekt.gvp",
                                     {.size = subor.Velkost(), .modtime = subor.CasZmeny(), .subor = &subor});
        }));
      },
  };
  for (size_t i = 0; i < std::size(posielania); ++i) {
    const std::string predtym = zaklad::CitajSubor(f.Cesta().string()).value_or("");
    int pocas = -1;
    PocasPrenosu w([&] { pocas = ZapisDruhymSpojenim(f.Cesta()); });
    posielania[i](w);
    EXPECT_EQ(w.z.status(), 200) << i << ": " << w.z.body;
    EXPECT_EQ(pocas, SQLITE_BUSY) << i;
    EXPECT_TRUE(w.z.body == predtym) << i;
    EXPECT_EQ(ZapisDruhymSpojenim(f.Cesta()), SQLITE_OK) << i;
  }
}

// A crash image: the file and its journal copied while a transaction that rewrites every
// point has already written pages into the file, as a writer killed at that moment leaves
// them. Returns the folder of the copy.
fs::path HorucaKopia(test::TestGvp& f, const fs::path& ciel) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open_v2(f.Cesta().string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // A small cache spills the rewritten pages into the file long before the commit.
  EXPECT_EQ(sqlite3_exec(db,
                         "PRAGMA cache_size = 5; BEGIN;"
                         "UPDATE gv_body SET nazov = replace(hex(zeroblob(120)), '0', 'n')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  fs::create_directories(ciel);
  fs::copy_file(f.Cesta(), ciel / f.Cesta().filename());
  const std::string zurnal = f.Cesta().filename().string() + "-journal";
  fs::copy_file(f.Adresar() / zurnal, ciel / zurnal);
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return ciel;
}

TEST(Snimka, HoruciZurnalSaVratiPredCitanim) {
  test::TestGvp f("Projekt.gvp");
  ZalozBody(f);
  f.Zatvor();
  const fs::path dir = HorucaKopia(f, f.Adresar() / "po_pade");
  // The file alone is not the committed state: without the journal it would be served broken.
  ASSERT_NE(Obsah(dir / "Projekt.gvp"), kZachovany);

  auto sluzba = Sluzba::Nova(dir.string());
  auto list = sluzba->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "Projekt.gvp");

  TestRequest t("GET", "/gvp/file?name=Projekt.gvp");
  Zaznam w;
  sluzba->ServujSubor(w, t.r, "Projekt.gvp");
  ASSERT_EQ(w.status(), 200) << w.body;
  const fs::path stiahnuty = dir / "stiahnuty.sqlite";
  ASSERT_FALSE(zaklad::ZapisSubor(stiahnuty.string(), w.body));
  EXPECT_EQ(Obsah(stiahnuty), kZachovany);
  EXPECT_FALSE(fs::exists(dir / "Projekt.gvp-journal"));
}

// A hot journal that cannot be rolled back (a read-only file) leaves the file unlisted and
// unserved rather than served half written.
TEST(Snimka, HoruciZurnalBezPravaZapisu) {
  if (zaklad::MaPravaSpravcu()) GTEST_SKIP() << "root writes to read-only files";
  test::TestGvp f("Projekt.gvp");
  ZalozBody(f);
  f.Zatvor();
  const fs::path dir = HorucaKopia(f, f.Adresar() / "po_pade");
  fs::permissions(dir / "Projekt.gvp", fs::perms::owner_read);
  auto sluzba = Sluzba::Nova(dir.string());
  EXPECT_TRUE(sluzba->List().empty());
  TestRequest t("GET", "/gvp/file?name=Projekt.gvp");
  Zaznam w;
  sluzba->ServujSubor(w, t.r, "Projekt.gvp");
  EXPECT_EQ(w.status(), 500);
  EXPECT_NE(w.body.find("gvp Projekt.gvp sa nedá prečítať: "), std::string::npos) << w.body;
}

}  // namespace
}  // namespace gvpsrv
