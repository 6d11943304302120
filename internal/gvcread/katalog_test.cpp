// Catalogues made to hurt the reader: views and virtual tables in place of the tables,
// queries that never end or grow without bound, a huge schema, a catalogue range of
// gigabytes. Each must fail fast with the container's error and little memory, and the
// catalogue must be read where it lies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/catalog.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/pripravky_test.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

constexpr int64_t kMiB = int64_t{1} << 20;
// Starts the errors about what the catalogue contains. A failed read of its bytes is reported
// without it, as the end of the test with the 4 GiB range shows.
const std::string kNieGvc = "neplatná magická hlavička (nie je to .gvc): ";

// The plain catalogue that the tests start from: two rows and one meta entry. Tests that change it
// by SQL rely on these names and counts.
Kontajner Dvojica() {
  Kontajner k;
  k.polozky = {{.Cesta = "index.html", .Data = "<html></html>"}, {.Cesta = "app.js", .Data = "x"}};
  k.meta = {{"origin_x", "1"}};
  return k;
}

// The columns of payloady as a query can make them up.
const std::string kStlpce =
    "n AS id, 'p' || n AS cesta, 128 AS ofset, 0 AS dlzka, NULL AS dlzka_raw, 'text/plain' AS mime_typ, "
    "'none' AS compression, 0 AS checksum_xxh, 0 AS lod_uroven";
// The recursion has no LIMIT, so it never ends by itself. A query that adds ORDER BY must collect
// all rows before it returns the first, so it grows without bound and yields nothing. The trailing
// space lets a SELECT be appended.
const std::string kNekonecno = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";

// payloady rebuilt with cesta computed from `vyraz` for every row read, and n rows.
std::vector<std::string> PocitanaCesta(const std::string& vyraz, int n) {
  // A VIRTUAL generated column is not stored but computed at each read, so the file stays small
  // while reading it is costly. The INSERT leaves cesta out because SQLite refuses values for
  // generated columns.
  return {"DROP TABLE payloady",
          "CREATE TABLE payloady (id INTEGER PRIMARY KEY, cesta TEXT GENERATED ALWAYS AS (" + vyraz +
              ") VIRTUAL, ofset INTEGER, dlzka INTEGER, dlzka_raw INTEGER, mime_typ TEXT, compression TEXT, "
              "checksum_xxh INTEGER, lod_uroven INTEGER)",
          "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT " + std::to_string(n) +
              ") INSERT INTO payloady (id, ofset, dlzka, mime_typ, compression) SELECT n, 128, 0, 'a', 'none' FROM r"};
}

// SQL run on the catalogue of Dvojica, and the error that opening the result must give.
struct Nepriatelsky {
  const char* meno;
  std::vector<std::string> sql;
  std::string text;  // after kNieGvc
};

TEST(Katalog, HostileCataloguesFailFastWithLittleMemory) {
  // The computed column builds 3,000,000 characters to keep 4, which stays under the 4 MiB value
  // limit but would add up to 300 GB over 100,000 rows; it has to be refused by its definition.
  // The single value of 5,000,000 is over that limit of 4,194,304. "MeTa" must be recognised
  // because SQLite ignores letter case in table names. The million views are inserted as schema
  // rows directly, which writable_schema permits, and it is the time limit that stops them.
  const std::vector<Nepriatelsky> pripady = {
      {"payloady as an endless recursive view",
       {"DROP TABLE payloady", "CREATE VIEW payloady AS " + kNekonecno + "SELECT " + kStlpce + " FROM r ORDER BY n DESC"},
       "katalóg: payloady nie je tabuľka (view)"},
      {"meta as an endless view of large values",
       {"DROP TABLE meta", "CREATE VIEW meta AS " + kNekonecno + "SELECT hex(n) AS kluc, zeroblob(1000000) AS hodnota "
                           "FROM r ORDER BY 1"},
       "katalóg: meta nie je tabuľka (view)"},
      {"a view named in other letter case",
       {"DROP TABLE meta", "CREATE VIEW MeTa AS SELECT 'k' AS kluc, 'v' AS hodnota"},
       "katalóg: meta nie je tabuľka (view)"},
      {"a virtual table", {"DROP TABLE meta", "CREATE VIRTUAL TABLE meta USING fts5(kluc, hodnota)"},
       "katalóg: meta nie je tabuľka (virtuálna tabuľka)"},
      {"a column computed on every read", PocitanaCesta("substr(printf('%.*c', 3000000, 'x'), 1, 4)", 100000),
       "katalóg: stĺpec cesta tabuľky payloady sa počíta pri čítaní"},
      {"a value beyond the length limit", {"UPDATE payloady SET mime_typ = printf('%.*c', 5000000, 'x')"},
       "katalóg: hodnota dlhšia ako 4 MiB"},
      {"a schema of a million views",
       {"PRAGMA writable_schema = ON",
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 1000000) INSERT INTO sqlite_master "
        "SELECT 'view', 'v' || n, 'v' || n, 0, 'CREATE VIEW v' || n || ' AS SELECT 1' FROM r"},
       "katalóg sa nedá prečítať do 5s"},
  };
  Adresar dir;
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.meno);
    Kontajner k = Dvojica();
    k.sql = p.sql;
    const std::string path = dir / "zly.gvc";
    test::Zapis(path, k);
    // The outcome comes back as text, so the error code has to be checked inside the lambda. An
    // error without ErrInvalidMagic gets a prefix, and a successful open returns a word of its
    // own; neither can equal the expected text.
    auto v = test::VDietati([&path] {
      auto c = Open(path);
      if (c) return std::string("otvorený");
      return (zaklad::Is(c.error(), gvc::ErrInvalidMagic) ? "" : "bez kódu: ") + c.error().Text();
    });
    ASSERT_TRUE(v.dobehlo) << "did not finish within the time-out";
    EXPECT_EQ(v.text, kNieGvc + p.text);
    // 256 MiB, counted in KiB. The endless meta view, with values of 1,000,000 bytes, would pass
    // it after some 270 rows if they were collected.
    EXPECT_LT(v.najviac_kib, 256 * 1024);
  }
}

TEST(Katalog, OtherViewsAndTriggersDoNotStopTheRead) {
  Adresar dir;
  Kontajner k = Dvojica();
  // Reading inserts nothing, so the trigger must not fire; the exact comparison of Meta below
  // would show its 'z' entry. The view navyse is endless and would hang the open if anything
  // queried it.
  k.sql = {"CREATE TRIGGER t AFTER INSERT ON payloady BEGIN INSERT INTO meta VALUES ('z', 'trigger'); END",
           "CREATE VIEW navyse AS " + kNekonecno + "SELECT n FROM r",
           "CREATE TABLE dalsia (a, b)",
           "CREATE INDEX podla_cesty ON payloady (cesta)"};
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_EQ(c->Rows.size(), 2u);
  EXPECT_EQ(c->Rows[1].Cesta, "app.js");
  EXPECT_EQ(c->Meta, (std::map<std::string, std::string>{{"origin_x", "1"}}));
}

// A file reader that counts the bytes it reads and can fail the reads that reach into a
// range.
class SledovanyCitac final : public ReaderAt {
 public:
  explicit SledovanyCitac(CitacSuboru s) : s_(std::move(s)) {}
  zaklad::Error ReadAt(std::span<char> buf, int64_t off) const override {
    // Counts what was asked for, including reads that are then made to fail. ReadAt is const, so
    // the counter is mutable.
    precitane_ += static_cast<int64_t>(buf.size());
    // Overlap of two half-open ranges. With the initial 0 and 0 no read at a non-negative offset
    // can meet it, so nothing fails until Zlyhaj is called.
    if (off < zlyha_do_ && off + static_cast<int64_t>(buf.size()) > zlyha_od_) {
      return zaklad::Error::New("read: input/output error");
    }
    return s_.ReadAt(buf, off);
  }
  int64_t Precitane() const { return precitane_.load(); }
  // Makes each read fail that touches a byte from od up to, but not including, po.
  void Zlyhaj(int64_t od, int64_t po) {
    zlyha_od_ = od;
    zlyha_do_ = po;
  }

 private:
  CitacSuboru s_;
  int64_t zlyha_od_ = 0;
  int64_t zlyha_do_ = 0;
  mutable std::atomic<int64_t> precitane_{0};
};

// A well-formed catalogue followed by 4 GiB of holes inside the catalogue range: SQLite
// reads the pages it needs and nothing more, and nothing is written anywhere.
TEST(Katalog, IsReadInPlaceEvenWhenItsRangeIsGigabytes) {
  Adresar dir;
  Adresar tmp;
  const std::string dobry = dir / "dobry.gvc";
  test::Zapis(dobry, Dvojica());
  auto c = Open(dobry);
  ASSERT_TRUE(c) << c.error().Text();
  std::string b = test::Citaj(dobry);
  // The last 16 bytes are the footer. The rest is written unchanged to the big file, so the
  // offsets in the rows and the start of the catalogue stay valid.
  const std::string zaciatok = b.substr(0, b.size() - 16);
  const std::string footer = b.substr(b.size() - 16);

  const std::string velky = dir / "Grevanor3D_Viewer_1.1.1.gvc";
  test::ZapisBajty(velky, zaciatok);
  // The original start, 4 GiB of hole and the 16-byte footer. The catalogue range reaches up to
  // the footer, so moving the footer stretches the range over the hole.
  const int64_t velkost = static_cast<int64_t>(zaciatok.size()) + (int64_t{4} << 30) + 16;
  std::filesystem::resize_file(velky, static_cast<uintmax_t>(velkost - 16));
  {
    // "r+b" keeps the existing content, where a "w" mode would empty the file; the footer then
    // goes to its end.
    std::FILE* f = std::fopen(velky.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, 0, SEEK_END);
    std::fwrite(footer.data(), 1, footer.size(), f);
    std::fclose(f);
  }
  ASSERT_EQ(static_cast<int64_t>(std::filesystem::file_size(velky)), velkost);

  const char* stary = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the pointer from getenv; afterwards stary only tells
  // whether the variable was set at all. While it points to the empty directory, temporary files
  // that honour it would land there and be found below.
  const std::string stary_text = stary ? stary : "";
  ::setenv("TMPDIR", tmp.cesta().string().c_str(), 1);
  auto o = Open(velky);
  auto subor = CitacSuboru::Otvor(velky);
  ASSERT_TRUE(subor);
  SledovanyCitac citac(std::move(*subor));
  auto r = OpenReaderAt(citac, velkost);
  if (stary) {
    ::setenv("TMPDIR", stary_text.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  ASSERT_TRUE(o) << o.error().Text();
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(o->Rows, c->Rows);
  EXPECT_EQ(r->Rows, c->Rows);
  EXPECT_EQ(o->Meta, c->Meta);
  // Less than 1 MiB requested out of more than 4 GiB shows that the range is not copied or
  // scanned.
  EXPECT_LT(citac.Precitane(), kMiB);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.cesta()));

  // A read of the image that fails is reported with the reader's error.
  auto subor2 = CitacSuboru::Otvor(velky);
  ASSERT_TRUE(subor2);
  SledovanyCitac zlyhavajuci(std::move(*subor2));
  // The range ends where the footer begins, so the footer can still be read. A read that starts at
  // SqliteOff fails as soon as it is longer than one byte.
  zlyhavajuci.Zlyhaj(c->SqliteOff + 1, velkost - 16);
  auto z = OpenReaderAt(zlyhavajuci, velkost);
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Text(), "nedá sa prečítať SQLite blob: read: input/output error");
}

// The limits are the reader's own: lowered, a plain catalogue of many rows meets each.
TEST(Katalog, LimitsApplyToOrdinaryTablesToo) {
  Adresar dir;
  Kontajner k = Dvojica();
  // Numbers 3 to 20002 follow the two rows of Dvojica, which gives 20002 in all. Each path has 200
  // letters plus its number, so the paths alone take over 4,000,000 bytes: within the default
  // limits, but well past the 2 MiB used below.
  k.sql = {"WITH RECURSIVE r(n) AS (SELECT 3 UNION ALL SELECT n + 1 FROM r LIMIT 20000) INSERT INTO payloady "
           "SELECT n, printf('%.*c', 200, 'p') || n, 128, 0, NULL, 'text/plain', 'none', 0, 0 FROM r"};
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  const std::string data = test::Citaj(path);
  CitacPamate citac(data);
  auto c = OpenReaderAt(citac, citac.Size());
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_EQ(c->Rows.size(), 20002u);

  // Each case lowers one limit and leaves the others at their defaults, so the error can only come
  // from that one.
  const std::vector<std::pair<LimityKatalogu, std::string>> pripady = {
      {{.vysledok = 2 * kMiB}, "katalóg by v pamäti zabral viac ako 2 MiB"},
      {{.pamat_sqlite = kMiB / 2}, "čítanie katalógu potrebuje viac ako 524288 B pamäte"},
      {{.cas = std::chrono::milliseconds(0)}, "katalóg sa nedá prečítať do 0s"},
  };
  for (const auto& [limity, text] : pripady) {
    SCOPED_TRACE(text);
    Container d;
    // Called directly because opening takes no limits. The length runs from the start of the image
    // to the 16-byte footer.
    zaklad::Error e = NacitajKatalog(citac, c->SqliteOff, citac.Size() - 16 - c->SqliteOff, d, limity);
    ASSERT_TRUE(e);
    EXPECT_EQ(e.Text(), kNieGvc + text);
    EXPECT_TRUE(zaklad::Is(e, gvc::ErrInvalidMagic));
  }
}

// Each open registers its image with the one VFS; threads opening at once, from files
// and from memory, must each read their own.
TEST(KatalogConcurrent, ManyCataloguesReadAtOnce) {
  Adresar dir;
  std::vector<std::string> cesty;
  for (int i = 0; i < 4; ++i) {
    Kontajner k = Dvojica();
    // The number in meta tells the files apart, so a thread that was given another thread's image
    // would see the wrong one.
    k.meta = {{"cislo", std::to_string(i)}};
    cesty.push_back(dir / ("a" + std::to_string(i) + ".gvc"));
    test::Zapis(cesty.back(), k);
  }
  std::atomic<int> zle{0};
  std::vector<std::thread> vlakna;
  for (int t = 0; t < 8; ++t) {
    // t is copied because the loop changes it while the thread runs; the rest is shared by
    // reference and stays alive until the joins below.
    vlakna.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Threads 0 to 3 start on four different files and 4 to 7 on the same four again, so both
        // different catalogues and the same one can be open at once. Odd rounds open the file,
        // even ones the copy in memory: 8 × 25 = 200 opens.
        const size_t kto = static_cast<size_t>((t + i) % 4);
        const std::string data = test::Citaj(cesty[kto]);
        CitacPamate citac(data);
        auto c = i % 2 ? Open(cesty[kto]) : OpenReaderAt(citac, citac.Size());
        if (!c || c->Rows.size() != 2 || c->Meta.at("cislo") != std::to_string(kto)) ++zle;
      }
    });
  }
  for (auto& v : vlakna) v.join();
  EXPECT_EQ(zle.load(), 0);
}

}  // namespace
}  // namespace gvcread
