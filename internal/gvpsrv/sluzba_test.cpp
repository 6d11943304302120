/*
 * Tests the service on real files in a test folder: which names it takes, what it lists and
 * serves, and how it refuses, migrates and writes. SluzbaTest gives each test a folder with one
 * fresh sidecar and a service over it. DrzaneSpojenieTest adds notes as write batches and a look
 * at the count of kept connections, read through VnutroSluzby. Results are mostly checked through
 * a second connection or the raw bytes of the file, not through the service that wrote them. The
 * last tests run several threads against one name or one lock.
 */
#include "internal/gvpsrv/vnutorne.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/http/httptest/zaznam.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

namespace fs = std::filesystem;
using httptest::TestRequest;
using httptest::Zaznam;

// A file that cannot be read gives a text that no expected content equals, so the comparison fails
// visibly.
std::string CitajVsetko(const fs::path& p) { return zaklad::CitajSubor(p.string()).value_or("<chyba>"); }

// Follows the choice ServujSubor makes: an error that is not the client's is 500, and a client
// error with code 0 is 400.
int StatusChyby(const zaklad::Error& e) {
  const auto* k = zaklad::As<ChybaKlienta>(e);
  if (k == nullptr) return 500;
  return k->StatusKod() == 0 ? 400 : k->StatusKod();
}

// Each name breaks one rule of the pattern or the search for "..": "Projekt.GVP" has the extension
// in upper case, "x.gvp\n" has a character after it, and ".gvp" has nothing before it.
TEST(BezpecneMeno, OdmietaCestyAInePripony) {
  for (std::string_view zle : {"../x.gvp", "a/b.gvp", "a\\b.gvp", "x.sqlite", ".gvp", "x..gvp", "", "Projekt.GVP",
                               " x.gvp", "-x.gvp", "x.gvp\n", "C:x.gvp"}) {
    auto r = bezpecneMeno(zle);
    ASSERT_FALSE(r) << zle;
    EXPECT_EQ(StatusChyby(r.error()), 400) << zle;
  }
  EXPECT_EQ(bezpecneMeno("a/b.gvp").error().Text(),
            "neplatné meno (povolený len názov súboru .gvp v adresári projektu): \"a/b.gvp\"");
  // The message quotes the name with escapes, so a line break in it shows as \n and the message
  // stays on one line.
  EXPECT_EQ(bezpecneMeno("x\n.gvp").error().Text(),
            "neplatné meno (povolený len názov súboru .gvp v adresári projektu): \"x\\n.gvp\"");
}

// Letters and digits of any script may start a name, as may an underscore. "a-b.c.gvp" shows that
// single dots inside are fine.
TEST(BezpecneMeno, PrijimaPismenaCislaAZatvorky) {
  for (std::string_view dobre : {"Projekt (2) [v1].gvp", "Čerešne_2026.gvp", "_.gvp", "7.gvp", "a-b.c.gvp"}) {
    auto r = bezpecneMeno(dobre);
    ASSERT_TRUE(r) << dobre << ": " << r.error().Text();
    EXPECT_EQ(*r, dobre);
  }
}

// A project folder with a few sidecars made the way the tests of this folder make them.
class SluzbaTest : public ::testing::Test {
 protected:
  SluzbaTest() : gvp_("Projekt.gvp"), sluzba_(Sluzba::Nova(gvp_.Adresar().string())) {
    test::TestGvp::Vytvor(gvp_);
    // The fixture's own connection is closed, so that tests can copy, rename and delete the file
    // and the service is alone on it.
    gvp_.Zatvor();
  }
  fs::path Cesta(const std::string& meno) const { return gvp_.Adresar() / meno; }

  test::TestGvp gvp_;
  // Declared after gvp_ and so destroyed first: the service closes its connections while gvp_
  // still exists.
  std::shared_ptr<Sluzba> sluzba_;
};

// Of the entries made here three are listed. Left out are a text file, a directory with the right
// extension, a database with another extension, and one without gv_meta.
TEST_F(SluzbaTest, ListCitaMetaANechavaVonNecitatelne) {
  ASSERT_TRUE(sluzba_->Vytvor("b.gvp", "Bé", "P-1"));
  fs::copy_file(gvp_.Cesta(), Cesta("Velke.GVP"));
  zaklad::ZapisSubor(Cesta("zly.gvp").string(), "toto nie je databáza, len text dlhší ako hlavička SQLite ....");
  fs::create_directory(Cesta("priecinok.gvp"));
  fs::copy_file(gvp_.Cesta(), Cesta("iny.sqlite"));
  {
    test::TestGvp bezMeta("x");  // a database without gv_meta
    bezMeta.Vykonaj("CREATE TABLE t(a)");
    bezMeta.Zatvor();
    fs::copy_file(bezMeta.Cesta(), Cesta("bez_meta.gvp"));
  }

  auto list = sluzba_->List();
  ASSERT_EQ(list.size(), 3u);
  // Byte order: upper case first.
  EXPECT_EQ(list[0].Name, "Projekt.gvp");
  EXPECT_EQ(list[0].Nazov, "Projekt");
  // The fixture's gv_meta has no such keys, so the optional fields stay unset instead of holding
  // empty text.
  EXPECT_FALSE(list[0].GvpUUID);
  EXPECT_FALSE(list[0].ProjektUUID);
  EXPECT_EQ(list[1].Name, "Velke.GVP");
  // Without a stored title the name is used up to its last dot.
  EXPECT_EQ(list[1].Nazov, "Velke");
  EXPECT_EQ(list[2].Name, "b.gvp");
  EXPECT_EQ(list[2].Nazov, "Bé");
  EXPECT_EQ(list[2].ProjektUUID.value_or("?"), "P-1");
  // A UUID in text form has 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(list[2].GvpUUID.value_or("").size(), 36u);
  for (const auto& i : list) EXPECT_TRUE(i.Writable);

  // The switch is read at each listing, so the same service reports the new state at once.
  sluzba_->NastavPovolZapis(false);
  for (const auto& i : sluzba_->List()) EXPECT_FALSE(i.Writable) << i.Name;
}

TEST_F(SluzbaTest, ListPrazdnehoANeexistujucehoPriecinka) {
  // The directory iterator reports the missing folder through an error code, which List turns into
  // an empty result.
  EXPECT_TRUE(Sluzba::Nova((gvp_.Adresar() / "nie_je").string())->List().empty());
}

// The file exists, so the 400 comes from the name: List takes any letter case of the extension,
// while bezpecneMeno wants it in lower case.
TEST_F(SluzbaTest, VelkePismenaPriponySuLenVZozname) {
  fs::copy_file(gvp_.Cesta(), Cesta("Velke.GVP"));
  TestRequest t("GET", "/gvp/file");
  Zaznam w;
  sluzba_->ServujSubor(w, t.r, "Velke.GVP");
  EXPECT_EQ(w.status(), 400);
  EXPECT_EQ(StatusChyby(sluzba_->Config("Velke.GVP", "k", std::nullopt)), 400);
  EXPECT_EQ(StatusChyby(sluzba_->Vytvor("Velke.GVP", "", "").error()), 400);
}

TEST_F(SluzbaTest, ServujSuborRozsahyAZnacka) {
  const std::string obsah = CitajVsetko(gvp_.Cesta());
  struct Pripad {
    const char* range;
    int status;
    std::string telo;
  };
  // Both ends of a range count, so 0-99 is 100 bytes. Two ranges in one header are answered as if
  // no range had been asked for.
  for (const Pripad& p : {Pripad{"bytes=0-99", 206, obsah.substr(0, 100)}, Pripad{"bytes=0-9,20-29", 200, obsah},
                          Pripad{"", 200, obsah}}) {
    TestRequest t("GET", "/gvp/file?name=Projekt.gvp");
    // An empty range stands for a request without the header.
    if (*p.range) t.Header("Range", p.range);
    Zaznam w;
    sluzba_->ServujSubor(w, t.r, "Projekt.gvp");
    EXPECT_EQ(w.status(), p.status) << p.range;
    EXPECT_EQ(w.body, p.telo) << p.range;
    const auto& h = w.sent();
    EXPECT_EQ(h.Get("Content-Type"), "application/x-sqlite3");
    EXPECT_EQ(h.Get("Cache-Control"), "no-cache");
    EXPECT_EQ(h.Get("Access-Control-Expose-Headers"), "Content-Range, ETag, Content-Length");
    EXPECT_EQ(h.Get("Accept-Ranges"), "bytes");
    if (p.status == 206) {
      EXPECT_EQ(h.Get("Content-Range"), "bytes 0-99/" + std::to_string(obsah.size()));
    }
  }
}

TEST_F(SluzbaTest, ZnackaSaMeniPoZapise) {
  // HEAD is enough here, as only the tag in the header is wanted.
  auto znacka = [&] {
    TestRequest t("HEAD", "/gvp/file");
    Zaznam w;
    sluzba_->ServujSubor(w, t.r, "Projekt.gvp");
    return w.sent().Get("ETag");
  };
  const std::string prva = znacka();
  ASSERT_FALSE(prva.empty());
  // Serving the file does not change its tag.
  EXPECT_EQ(prva, znacka());

  TestRequest t("GET", "/gvp/file");
  t.Header("If-None-Match", prva);
  Zaznam w;
  sluzba_->ServujSubor(w, t.r, "Projekt.gvp");
  EXPECT_EQ(w.status(), 304);
  EXPECT_TRUE(w.body.empty());

  {
    auto db = sqlite::Databaza::Otvor(gvp_.Cesta().string(), {});
    ASSERT_TRUE(db);
    // Vykonaj returns an error object, so ASSERT_FALSE means that the statement succeeded. The
    // connection closes at the end of the block, before the next tag is taken.
    ASSERT_FALSE(db->Vykonaj("INSERT INTO gv_meta(kluc, hodnota) VALUES ('x', 'y')"));
  }
  // The commit raises the change counter in the file header, so the tag differs even where size
  // and time would not tell.
  EXPECT_NE(znacka(), prva);
}

TEST_F(SluzbaTest, ServujSuborChyby) {
  TestRequest t("GET", "/gvp/file");
  Zaznam w;
  sluzba_->ServujSubor(w, t.r, "chyba.gvp");
  EXPECT_EQ(w.status(), 404);
  EXPECT_EQ(w.body, R"({"error":"gvp neexistuje: chyba.gvp"})");
  Zaznam w2;
  sluzba_->ServujSubor(w2, t.r, "../Projekt.gvp");
  EXPECT_EQ(w2.status(), 400);
}

// A saved note keeps its connection for the next one to the same file; the kept
// connection never writes anywhere but the file now under the name, and sees what other
// connections committed in between.
class DrzaneSpojenieTest : public SluzbaTest {
 protected:
  std::vector<Op> Poznamka(const std::string& text) {
    // The text is pasted into the JSON without escaping, so callers pass plain text with no quotes
    // or backslashes. Going through DekodujOp gives the operation the same form as one from a
    // request.
    auto v = zaklad::json::Parse(R"({"op":"insert","tabulka":"gv_poznamky","data":{"text":")" + text +
                                 R"(","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}})");
    auto op = DekodujOp(*v);
    EXPECT_TRUE(op) << op.error().Text();
    return {*op};
  }
  std::vector<std::string> Poznamky(const fs::path& p) {
    // A connection of its own sees only what has been committed to the file at p, whatever the
    // service still holds open.
    auto db = sqlite::Databaza::Otvor(p.string(), {});
    EXPECT_TRUE(db);
    auto st = db->Priprav("SELECT text FROM gv_poznamky ORDER BY fid");
    EXPECT_TRUE(st) << st.error().Text();
    std::vector<std::string> out;
    while (st && st->Krok().value_or(false)) out.push_back(st->Text(0));
    return out;
  }
  size_t Drzanych() { return VnutroSluzby::drzanych(*sluzba_); }
  // n where the system lets the service keep connections; none is kept elsewhere (Windows,
  // where a kept file could not be renamed or deleted).
  static size_t Drzi(size_t n) { return zaklad::OtvorenySuborSaDaPremenovat() ? n : 0; }
};

TEST_F(DrzaneSpojenieTest, NasledujeSuborPodMenomAJehoZmeny) {
  ASSERT_TRUE(sluzba_->Zapis("Projekt.gvp", Poznamka("a")));
  EXPECT_EQ(Drzanych(), Drzi(1));
  {
    // Another program writes between two notes.
    auto db = sqlite::Databaza::Otvor(gvp_.Cesta().string(), {});
    ASSERT_TRUE(db);
    ASSERT_FALSE(db->Vykonaj("INSERT INTO gv_poznamky(text) VALUES ('cudzia')"));
  }
  ASSERT_TRUE(sluzba_->Zapis("Projekt.gvp", Poznamka("b")));
  EXPECT_EQ(Drzanych(), Drzi(1));
  // The order shows that the kept connection noticed the foreign row and put its own after it.
  EXPECT_EQ(Poznamky(gvp_.Cesta()), (std::vector<std::string>{"a", "cudzia", "b"}));

  // A new file put under the name gets the next note; the old one, still open elsewhere,
  // gets nothing more.
  const fs::path stary = Cesta("stary.gvp.bak");
  fs::rename(gvp_.Cesta(), stary);
  // The copy has the same content as the old file, so only its identity tells the service that
  // another file is now under the name.
  fs::copy_file(stary, Cesta("novy.tmp"));
  fs::rename(Cesta("novy.tmp"), gvp_.Cesta());
  ASSERT_TRUE(sluzba_->Zapis("Projekt.gvp", Poznamka("c")));
  EXPECT_EQ(Poznamky(gvp_.Cesta()), (std::vector<std::string>{"a", "cudzia", "b", "c"}));
  // Had the kept connection been used again, "c" would have landed here.
  EXPECT_EQ(Poznamky(stary), (std::vector<std::string>{"a", "cudzia", "b"}));

  // A removed file is missing, and its connection goes with it.
  fs::remove(gvp_.Cesta());
  EXPECT_EQ(StatusChyby(sluzba_->Zapis("Projekt.gvp", Poznamka("d")).error()), 404);
  // Expected on each system, so Drzi is not needed: the refused write closes what was kept.
  EXPECT_EQ(Drzanych(), 0u);
  EXPECT_EQ(Poznamky(stary), (std::vector<std::string>{"a", "cudzia", "b"}));
}

TEST_F(DrzaneSpojenieTest, ChybnaDavkaAWalNedrziaSpojenie) {
  std::vector<Op> zla = Poznamka("x");
  // A table that does not exist makes the batch fail after the connection was opened, which is the
  // case where poZapise must close it.
  zla[0].Tabulka = "gv_nie_je";
  EXPECT_FALSE(sluzba_->Zapis("Projekt.gvp", zla));
  EXPECT_EQ(Drzanych(), 0u);
  // An empty error means success, so this write leaves its connection kept.
  ASSERT_FALSE(sluzba_->Config("Projekt.gvp", "k", *zaklad::json::Parse("1")));
  EXPECT_EQ(Drzanych(), Drzi(1));

  // In WAL mode a connection holds the file locked while it is open: none is kept.
  ASSERT_TRUE(sluzba_->Vytvor("w.gvp", "W", "P"));
  {
    auto db = sqlite::Databaza::Otvor(Cesta("w.gvp").string(), {});
    ASSERT_TRUE(db);
    // The WAL mode is stored in the file itself and so outlasts this connection; the service finds
    // it at its next write.
    ASSERT_FALSE(db->Vykonaj("PRAGMA journal_mode = WAL"));
  }
  ASSERT_TRUE(sluzba_->Zapis("w.gvp", Poznamka("w")));
  EXPECT_EQ(Drzanych(), Drzi(1));  // only Projekt.gvp's
  EXPECT_EQ(Poznamky(Cesta("w.gvp")), (std::vector<std::string>{"w"}));
}

TEST_F(DrzaneSpojenieTest, NecinneSaZatvoriaAVlaknoSkonci) {
  if (!zaklad::OtvorenySuborSaDaPremenovat()) GTEST_SKIP() << "no connection is kept on this system";
  ASSERT_TRUE(sluzba_->Vytvor("b.gvp", "B", "P"));
  ASSERT_TRUE(sluzba_->Zapis("Projekt.gvp", Poznamka("a")));
  ASSERT_TRUE(sluzba_->Zapis("b.gvp", Poznamka("b")));
  // Both writes fall well within the default idle time of 2 seconds, so neither connection has
  // been closed yet.
  EXPECT_EQ(Drzanych(), 2u);
  // The closing thread is already waiting with the old time, and the change has to wake it.
  sluzba_->NastavNecinnost(std::chrono::milliseconds(30));
  // Polls for up to 200 times 10 ms, about 2 seconds, and stops as soon as the count is zero; a
  // slow machine then only makes the test longer.
  for (int i = 0; i < 200 && Drzanych() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Drzanych(), 0u);
  // The next note opens again (and starts the closing thread again).
  ASSERT_TRUE(sluzba_->Zapis("Projekt.gvp", Poznamka("c")));
  EXPECT_EQ(Poznamky(gvp_.Cesta()), (std::vector<std::string>{"a", "c"}));
  // The count falls to zero only if a new closing thread was started after the first one ended.
  for (int i = 0; i < 200 && Drzanych() > 0; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(Drzanych(), 0u);
}

// Notes to several files from several threads while the closing thread runs.
TEST_F(DrzaneSpojenieTest, ConcurrentZapisyAZatvaranie) {
  // With 1 ms of idle time and the pauses of 3 ms below, connections are closed and opened again
  // between the writes.
  sluzba_->NastavNecinnost(std::chrono::milliseconds(1));
  for (const char* m : {"a.gvp", "b.gvp"}) ASSERT_TRUE(sluzba_->Vytvor(m, m, "P"));
  std::vector<std::thread> vlakna;
  for (int t = 0; t < 4; t++) {
    vlakna.emplace_back([&, t] {
      // Threads 1 and 3 write to a.gvp, 0 and 2 to b.gvp, so there is competition for one file as
      // well as work on two files at a time.
      const std::string meno = t % 2 ? "a.gvp" : "b.gvp";
      for (int i = 0; i < 25; i++) {
        auto r = sluzba_->Zapis(meno, Poznamka(std::to_string(t)));
        EXPECT_TRUE(r) << r.error().Text();
        if (i % 5 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(3));
      }
    });
  }
  for (auto& v : vlakna) v.join();
  // 4 threads with 25 notes each give 100; a lost or doubled write would change the sum.
  EXPECT_EQ(Poznamky(Cesta("a.gvp")).size() + Poznamky(Cesta("b.gvp")).size(), 100u);
}

TEST(Etag, PocitadloZmienVelkostACas) {
  test::TestGvp f("x.bin");
  f.Zatvor();
  std::string hlavicka(100, '\0');
  // Byte 27 is the lowest byte of the counter in bytes 24 to 27, so the value read is 17.
  hlavicka[27] = 17;
  zaklad::ZapisSubor(f.Cesta().string(), hlavicka);
  // Size and time are taken as passed in and not from the file, which has only 100 bytes here.
  EXPECT_EQ(Etag(f.Cesta().string(), 4096, 1767225599123456789), "\"17-4096-1767225599123456789\"");
  zaklad::ZapisSubor(f.Cesta().string(), "kratky");
  // Six bytes end before offset 24, so the counter stays 0, as it does for the missing file below.
  EXPECT_EQ(Etag(f.Cesta().string(), 6, 5), "\"0-6-5\"");
  EXPECT_EQ(Etag((f.Adresar() / "nie_je").string(), 0, 0), "\"0-0-0\"");
}

// Each refusal comes before any connection is opened: first the write switch, then the name, then
// the empty list or key, and last the missing file.
TEST_F(SluzbaTest, ZapisAConfigOdmietnutia) {
  std::vector<Op> ops(1);
  ops[0].Op_ = "insert";
  ops[0].Tabulka = "gv_poznamky";
  auto zapis = [&](const std::string& meno, const std::vector<Op>& o) { return sluzba_->Zapis(meno, o).error(); };
  EXPECT_EQ(zapis("Projekt.gvp", {}).Text(), "ops musí byť neprázdny zoznam");
  EXPECT_EQ(StatusChyby(zapis("Projekt.gvp", {})), 400);
  EXPECT_EQ(StatusChyby(zapis("../x.gvp", ops)), 400);
  EXPECT_EQ(zapis("chyba.gvp", ops).Text(), "gvp neexistuje: chyba.gvp");
  EXPECT_EQ(StatusChyby(zapis("chyba.gvp", ops)), 404);
  EXPECT_EQ(sluzba_->Config("Projekt.gvp", "", std::nullopt).Text(), "chýba kľúč k");
  EXPECT_EQ(StatusChyby(sluzba_->Config("chyba.gvp", "k", std::nullopt)), 404);

  sluzba_->NastavPovolZapis(false);
  // The same batch was refused with 404 for a missing file above; with writing switched off the
  // switch answers first, even for a file that exists.
  EXPECT_EQ(zapis("Projekt.gvp", ops).Text(), "tento viewer je len na prezeranie");
  EXPECT_EQ(StatusChyby(zapis("Projekt.gvp", ops)), 400);
  EXPECT_EQ(sluzba_->Config("Projekt.gvp", "k", std::nullopt).Text(), "zápis nie je povolený");
}

// The wrappers migrate before they write: an older file gains its missing tables.
TEST_F(SluzbaTest, ZapisAConfigMigrujuStarySubor) {
  {
    test::TestGvp stary("stary.gvp");
    test::TestGvp::Vytvor(stary);
    // Dropping one table stands in for a file made before that table existed.
    stary.Vykonaj("DROP TABLE gv_orezy");
    stary.Zatvor();
    fs::copy_file(stary.Cesta(), Cesta("stary.gvp"));
  }
  auto v = zaklad::json::Parse(R"({"b":1,"a":[true]})");
  ASSERT_TRUE(v);
  // Config takes its connection from spojenie, as Zapis does, and the schema is brought up to date
  // there, before the value is written.
  ASSERT_FALSE(sluzba_->Config("stary.gvp", "kluc", *v));
  auto db = sqlite::Databaza::Otvor(Cesta("stary.gvp").string(), {});
  ASSERT_TRUE(db);
  auto st = db->Priprav("SELECT count(*) FROM sqlite_master WHERE name = 'gv_orezy'");
  ASSERT_TRUE(st);
  ASSERT_EQ(st->Krok().value_or(false), true);
  // The name occurs once in sqlite_master, so the dropped table is back.
  EXPECT_EQ(st->Cele(0), 1);
}

TEST(Sluzba, CestaAZamok) {
  // The folder need not exist: neither the joining of a path nor the lookup of a mutex touches the
  // disk.
  auto s = Sluzba::Nova("/projekty");
  EXPECT_EQ(VnutroSluzby::cesta(*s, "a.gvp"), "/projekty/a.gvp");
  // Operations on one file exclude each other only if each lookup of a name gives the same mutex;
  // two names must not share one.
  EXPECT_EQ(&VnutroSluzby::zamok(*s, "a.gvp"), &VnutroSluzby::zamok(*s, "a.gvp"));
  EXPECT_NE(&VnutroSluzby::zamok(*s, "a.gvp"), &VnutroSluzby::zamok(*s, "b.gvp"));
}

// A project folder and a sidecar named outside ASCII, as a Slovak user's are
// (C:\Users\Ján\Úlohy): the file is made under its own name and no other, then listed,
// changed and served by that name.
TEST(Sluzba, MenaMimoAscii) {
  test::TestGvp f("x");
  // Text becomes a path through CestaZTextu, since building a path from a plain string could read
  // the UTF-8 bytes in another encoding on Windows.
  const fs::path dir = f.Adresar() / zaklad::CestaZTextu("Úlohy Ján");
  ASSERT_FALSE(zaklad::VytvorAdresare(zaklad::TextCesty(dir)));
  auto s = Sluzba::Nova(zaklad::TextCesty(dir));
  const std::string meno = "Čerešne_2026.gvp";
  auto v = s->Vytvor(meno, "Čerešne v Žiline", "P-1");
  ASSERT_TRUE(v) << v.error().Text();

  std::vector<std::string> subory;
  for (const auto& e : fs::directory_iterator(dir)) subory.push_back(zaklad::TextCesty(e.path().filename()));
  // The only entry is the file under its exact name: no second file under a garbled one, and no
  // leftover of the creation.
  EXPECT_EQ(subory, std::vector<std::string>{meno});
  auto list = s->List();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, meno);
  EXPECT_EQ(list[0].Nazov, "Čerešne v Žiline");
  EXPECT_EQ(list[0].ProjektUUID.value_or("?"), "P-1");

  auto hodnota = zaklad::json::Parse(R"("ľalia")");
  ASSERT_TRUE(hodnota);
  zaklad::Error e = s->Config(meno, "kvet", *hodnota);
  EXPECT_FALSE(e) << e.Text();
  TestRequest t("GET", "/gvp/file");
  Zaznam w;
  s->ServujSubor(w, t.r, meno);
  EXPECT_EQ(w.status(), 200);
  EXPECT_EQ(w.body, zaklad::CitajSubor(zaklad::TextCesty(dir / zaklad::CestaZTextu(meno))).value_or("<chyba>"));
  // The word is found in the raw bytes, so the served file already holds the value just written,
  // stored as UTF-8 and not as an escape.
  EXPECT_NE(w.body.find("ľalia"), std::string::npos);
}

// A folder whose path holds URI characters still opens the file in it, not another one.
TEST(OtvorNaZapis, PriecinokSoZnakmiUri) {
  test::TestGvp f("x");
  // In a URI "?" starts the query, "#" the fragment and "%" an escape, so an unescaped path would
  // be cut or changed.
  const fs::path dir = f.Adresar() / "100% a?b#c";
  fs::create_directory(dir);
  auto db = otvorNaZapis((dir / "p.gvp").string());
  ASSERT_TRUE(db) << db.error().Text();
  ASSERT_FALSE(db->Vykonaj("CREATE TABLE t(a)"));
  // Closed before the folder is counted, so that no journal file of the connection is in the way.
  db->Zatvor();
  EXPECT_TRUE(existuje((dir / "p.gvp").string()));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  // A directory does not count as an existing file.
  EXPECT_FALSE(existuje(dir.string()));
}

TEST(SluzbaConcurrent, SubezneVytvoreniaJednehoMena) {
  test::TestGvp f("x");
  auto s = Sluzba::Nova(f.Adresar().string());
  constexpr int kVlakna = 8;
  std::vector<int> statusy(kVlakna);
  std::vector<std::thread> vlakna;
  for (int i = 0; i < kVlakna; ++i) {
    vlakna.emplace_back([&, i] {
      auto r = s->Vytvor("spolu.gvp", "", "P");
      // Each thread writes only its own element, so the vector needs no lock.
      statusy[static_cast<size_t>(i)] = r ? 200 : StatusChyby(r.error());
    });
  }
  for (auto& v : vlakna) v.join();
  // One creation wins and the other seven find the file already there; none may overwrite it or
  // fail in another way.
  EXPECT_EQ(std::count(statusy.begin(), statusy.end(), 200), 1);
  EXPECT_EQ(std::count(statusy.begin(), statusy.end(), 409), kVlakna - 1);
  EXPECT_EQ(s->List().size(), 1u);
}

// A file that another connection holds locked for a moment is listed once the lock goes;
// the listing waits for it as the writes do.
TEST(SluzbaConcurrent, ListCakaNaKratkyZamokInehoSpojenia) {
  test::TestGvp f("Projekt.gvp");
  test::TestGvp::Vytvor(f);
  f.Zatvor();
  auto s = Sluzba::Nova(f.Adresar().string());
  std::promise<void> zamknute;
  std::thread drzitel([&] {
    auto db = sqlite::Databaza::Otvor(f.Cesta().string(), {});
    // An exclusive transaction keeps other connections from reading, so the listing cannot get at
    // gv_meta until the COMMIT.
    EXPECT_TRUE(db && !db->Vykonaj("BEGIN EXCLUSIVE"));
    zamknute.set_value();
    // 300 ms is far below the 5 seconds that a connection of the service waits for a lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (db) (void)db->Vykonaj("COMMIT");
  });
  // The listing starts only once the lock is held; otherwise it could finish first and prove
  // nothing.
  zamknute.get_future().wait();
  auto list = s->List();
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a
  // joinable thread would end the program.
  drzitel.join();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].Name, "Projekt.gvp");
}

}  // namespace
}  // namespace gvpsrv
