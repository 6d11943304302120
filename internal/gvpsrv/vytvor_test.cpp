/*
 * Tests sidecar creation end to end against real files in the directory of a TestGvp: the helpers
 * for identifiers and time first, then Sluzba::Vytvor through a shared fixture. Finished files are
 * reopened through a separate reading connection, so the checks see what reached the disk and not
 * the state of the service. The refusal tests compare status codes and also check which names
 * exist afterwards. Two tests run the creation in a child process, one to drop root's rights and
 * one to be killed midway.
 */
#include <gtest/gtest.h>
#include <re2/re2.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/gvpsrv/schema.hpp"
#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

namespace fs = std::filesystem;

// An error that is no ChybaKlienta counts as a server error, 500; a client error without a code of
// its own counts as 400. One that carries 409 gives 409.
int StatusChyby(const zaklad::Error& e) {
  const auto* k = zaklad::As<ChybaKlienta>(e);
  if (k == nullptr) return 500;
  return k->StatusKod() == 0 ? 400 : k->StatusKod();
}

// An open connection to a finished file, to read it as a GIS tool would.
struct Citac {
  // A failed open is recorded but does not stop the test, because a constructor cannot use the
  // ASSERT macros; db then stays default-constructed.
  explicit Citac(const fs::path& p) {
    auto d = sqlite::Databaza::Otvor(p.string(), {.rezim = sqlite::Rezim::Citanie});
    if (!d) ADD_FAILURE() << p << ": " << d.error().Text();
    else db = std::move(*d);
  }
  // Joins the columns of a row with "|", so the row (nazov, Projekt) becomes "nazov|Projekt". An
  // SQL NULL and the text NULL look the same in the result.
  std::vector<std::string> Riadky(const std::string& sql) {
    std::vector<std::string> out;
    auto st = db.Priprav(sql);
    if (!st) {
      ADD_FAILURE() << sql << ": " << st.error().Text();
      return out;
    }
    // A failing step ends the loop just as the last row does, so it shows up only as missing rows.
    while (st->Krok().value_or(false)) {
      std::string riadok;
      for (int i = 0; i < st->PocetStlpcov(); ++i) riadok += (i ? "|" : "") + (st->JeNull(i) ? "NULL" : st->Text(i));
      out.push_back(riadok);
    }
    return out;
  }
  std::string Jedna(const std::string& sql) {
    auto r = Riadky(sql);
    return r.empty() ? "" : r.front();
  }
  sqlite::Databaza db;
};

const RE2& ReUUID4() {
  // The fixed 4 is the version digit; [89ab] is the variant, whose two top bits are 10.
  static const RE2 re("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
  return re;
}

TEST(Uuid4, VerziaVariantANahodnost) {
  std::set<std::string> videne;
  for (int i = 0; i < 200; ++i) {
    auto u = uuid4();
    ASSERT_TRUE(u) << u.error().Text();
    EXPECT_TRUE(RE2::FullMatch(*u, ReUUID4())) << *u;
    videne.insert(*u);
  }
  // The set drops repeats, so 200 entries mean that no identifier came twice.
  EXPECT_EQ(videne.size(), 200u);
}

TEST(UtcTeraz, TvarASucasnost) {
  std::string t = utcTeraz();
  ASSERT_TRUE(RE2::FullMatch(t, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")) << t;
  // The same instant read back through SQLite's own clock, to a second or two.
  test::TestGvp f("x");
  std::string rozdiel = f.Hodnota("SELECT abs(strftime('%s','now') - strftime('%s','" + t + "'))");
  EXPECT_LE(std::stoi(rozdiel), 2) << t;
}

class VytvorTest : public ::testing::Test {
 protected:
  VytvorTest() : f_("x"), sluzba_(Sluzba::Nova(f_.Adresar().string())) {}
  fs::path Cesta(const std::string& meno) const { return f_.Adresar() / meno; }

  // Declared before sluzba_, because the service is built from this object's directory.
  test::TestGvp f_;
  std::shared_ptr<Sluzba> sluzba_;
};

TEST_F(VytvorTest, NovySuborJeUplnyGvp) {
  // A leftover that is not a database: creation has to succeed over it and leave no .tmp behind.
  zaklad::ZapisSubor(Cesta("Projekt.gvp.tmp").string(), "zvyšok po páde");
  auto r = sluzba_->Vytvor("Projekt.gvp", "", "0f7c-projekt");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_TRUE(r->Ok);
  EXPECT_EQ(r->Name, "Projekt.gvp");
  EXPECT_EQ(r->ProjektUUID, "0f7c-projekt");
  EXPECT_TRUE(RE2::FullMatch(r->GvpUUID, ReUUID4())) << r->GvpUUID;
  EXPECT_FALSE(fs::exists(Cesta("Projekt.gvp.tmp")));

  {
    // The block closes this reader before the connection for writing is opened below.
    Citac c(Cesta("Projekt.gvp"));
    EXPECT_EQ(c.Jedna("PRAGMA application_id"), "1196444487");
    EXPECT_EQ(c.Jedna("PRAGMA user_version"), "10300");
    EXPECT_EQ(c.Jedna("PRAGMA integrity_check"), "ok");
    // Rowid order is the order in which postavGvp inserts the rows, which the indexes below rely
    // on.
    auto meta = c.Riadky("SELECT kluc, hodnota FROM gv_meta ORDER BY rowid");
    ASSERT_EQ(meta.size(), 5u);
    EXPECT_EQ(meta[0], "schema_version|" + SchemaVersion());
    EXPECT_EQ(meta[1], "projekt_uuid|0f7c-projekt");
    EXPECT_EQ(meta[2], "gvp_uuid|" + r->GvpUUID);
    // The empty nazov falls back to the file name without its last four characters: "Projekt.gvp"
    // gives "Projekt".
    EXPECT_EQ(meta[3], "nazov|Projekt");
    EXPECT_TRUE(RE2::FullMatch(meta[4], R"(created\|\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")) << meta[4];
  }
  // Nothing left for the migration to do.
  auto db = otvorNaZapis(Cesta("Projekt.gvp").string());
  ASSERT_TRUE(db);
  auto zmeny = Migruj(*db, SchemaText());
  ASSERT_TRUE(zmeny) << zmeny.error().Text();
  // The message after << is evaluated only on failure, so front() is never called on an empty
  // list.
  EXPECT_TRUE(zmeny->empty()) << zmeny->front();
}

TEST_F(VytvorTest, DruhyRazTenIstyNazov409) {
  ASSERT_TRUE(sluzba_->Vytvor("a.gvp", "Prvý", "P"));
  const std::string predtym = zaklad::CitajSubor(Cesta("a.gvp").string()).value_or("");
  auto r = sluzba_->Vytvor("a.gvp", "Druhý", "Q");
  ASSERT_FALSE(r);
  EXPECT_EQ(StatusChyby(r.error()), 409);
  EXPECT_EQ(r.error().Text(), "gvp už existuje: a.gvp");
  // The fallback differs from the one used for predtym, so two failed reads cannot compare as
  // equal.
  EXPECT_EQ(zaklad::CitajSubor(Cesta("a.gvp").string()).value_or("?"), predtym);
}

TEST_F(VytvorTest, Odmietnutia) {
  auto r = sluzba_->Vytvor("x.sqlite", "", "P");
  ASSERT_FALSE(r);
  EXPECT_EQ(StatusChyby(r.error()), 400);

  // The name below is valid, so the refusal can come only from the write switch.
  sluzba_->NastavPovolZapis(false);
  r = sluzba_->Vytvor("novy.gvp", "", "P");
  ASSERT_FALSE(r);
  EXPECT_EQ(StatusChyby(r.error()), 400);
  EXPECT_EQ(r.error().Text(), "zápis nie je povolený");
  EXPECT_FALSE(fs::exists(Cesta("novy.gvp")));
}

// A folder under the final name: the build succeeds, the rename fails as a server error
// and the temporary file goes.
TEST_F(VytvorTest, ZlyhaniePremenovaniaUpratuje) {
  fs::create_directory(Cesta("p.gvp"));
  zaklad::ZapisSubor((Cesta("p.gvp") / "vnutri").string(), "x");
  auto r = sluzba_->Vytvor("p.gvp", "", "P");
  ASSERT_FALSE(r);
  // A 500 and not a 409: the existence test in Vytvor does not take a folder for an existing file.
  EXPECT_EQ(StatusChyby(r.error()), 500);
  EXPECT_FALSE(fs::exists(Cesta("p.gvp.tmp")));
  EXPECT_TRUE(fs::is_directory(Cesta("p.gvp")));
}

// A folder the process may not write to. Root writes anywhere, so as root the creation
// runs in a child that has given up its rights.
TEST_F(VytvorTest, PriecinokBezPravaZapisu) {
  const fs::path dir = Cesta("len_citanie");
  fs::create_directory(dir);
  // The child may run as another user, who needs search permission on the parent folder to reach
  // dir at all.
  fs::permissions(f_.Adresar(), fs::perms(0755));
  fs::permissions(dir, fs::perms(0555));
  auto s = Sluzba::Nova(dir.string());
  const std::string ocakavane = "nedá sa písať do " + dir.string() + " — presuň zákazku do vlastného priečinka";

  // Root passes over permissions: the child runs as nobody then.
  zaklad::PrikazProcesu ako{.vystup = zaklad::Prud::Rura};
  if (zaklad::MaPravaSpravcu()) ako.pouzivatel = 65534;
  // The child has its own memory, so it reports the outcome as text through the pipe, and the
  // assertions stay in the parent.
  auto dieta = zaklad::Proces::Rozdvoj(
      [&] {
        auto r = s->Vytvor("p.gvp", "", "P");
        std::string sprava = r ? "ok" : std::to_string(StatusChyby(r.error())) + " " + r.error().Text();
        std::fwrite(sprava.data(), 1, sprava.size(), stdout);
        std::fflush(stdout);
        return 0;
      },
      ako);
  ASSERT_TRUE(dieta) << dieta.error().Text();
  // Read to the end before waiting, since a child blocked on a full pipe would never exit.
  const std::string sprava = dieta->Vystup().CitajVsetko().value_or("");
  auto stav = dieta->Pockaj();
  // Restored before the next ASSERT, which may leave the test early.
  fs::permissions(dir, fs::perms(0755));
  ASSERT_TRUE(stav && stav->Uspech()) << (stav ? stav->Text() : stav.error().Text());
  EXPECT_EQ(sprava, "400 " + ocakavane);
  EXPECT_FALSE(fs::exists(dir / "p.gvp"));
  EXPECT_FALSE(fs::exists(dir / "p.gvp.tmp"));
}

// SIGKILL at many points of a creation: the final name holds either nothing or a complete
// file, and the next creation of the name succeeds over whatever was left.
TEST_F(VytvorTest, PadPocasVytvaraniaNenechaPolovicnySubor) {
  int uplnych = 0, prazdnych = 0;
  for (int i = 0; i < 12; ++i) {
    const std::string meno = "pad" + std::to_string(i) + ".gvp";
    auto dieta = zaklad::Proces::Rozdvoj([&] { return sluzba_->Vytvor(meno, "", "P") ? 0 : 1; });
    ASSERT_TRUE(dieta) << dieta.error().Text();
    // The delays run from 0 to 66 ms in steps of 6, to spread the kills over the build and the
    // rename.
    std::this_thread::sleep_for(std::chrono::milliseconds(6 * i));
    ASSERT_FALSE(dieta->Zabi());
    // Once the child is reaped, nothing writes to the folder while the checks look at it.
    ASSERT_TRUE(dieta->Pockaj());

    if (fs::exists(Cesta(meno))) {
      ++uplnych;
      Citac c(Cesta(meno));
      EXPECT_EQ(c.Jedna("PRAGMA integrity_check"), "ok") << meno;
      EXPECT_EQ(c.Jedna("PRAGMA application_id"), "1196444487") << meno;
      EXPECT_EQ(c.Jedna("SELECT count(*) FROM gv_meta"), "5") << meno;
    } else {
      ++prazdnych;
      auto r = sluzba_->Vytvor(meno, "", "P");
      ASSERT_TRUE(r) << meno << ": " << r.error().Text();
      Citac c(Cesta(meno));
      EXPECT_EQ(c.Jedna("PRAGMA integrity_check"), "ok") << meno;
      EXPECT_EQ(c.Jedna("SELECT count(*) FROM gv_meta"), "5") << meno;
      EXPECT_FALSE(fs::exists(Cesta(meno + ".tmp"))) << meno;
    }
  }
  // Both outcomes are expected to occur; which ones did is worth seeing when this fails.
  RecordProperty("uplnych", uplnych);
  RecordProperty("prazdnych", prazdnych);
  // Only a kill before the rename is required; where a creation takes longer than 66 ms, uplnych
  // may stay 0 and the test still passes.
  EXPECT_GT(prazdnych, 0);
}

}  // namespace
}  // namespace gvpsrv
