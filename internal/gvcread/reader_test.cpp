/*
 * Checks how containers are opened, from a path and from a reader in memory, by writing small
 * well-formed files and then damaging them in one place. Most expectations compare the whole error
 * text, so the wording and the wrapping of errors are part of what is pinned down. Catalogue
 * faults are made with SQL run on the fixture, while header and footer faults are made by changing
 * bytes of the finished file. A reader that invents its bytes stands in for a file too large to
 * write, and ReadProjektUUID is tested apart because it checks less than Open does.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/gvc/chyby.hpp"
#include "internal/gvcread/container.hpp"
#include "internal/gvcread/pripravky_test.hpp"

namespace gvcread {
namespace {

using test::Adresar;
using test::Kontajner;

// Writes the lowest byte first, the reverse of how the footer offset is read: 127 becomes 7F
// followed by seven zero bytes. The cast to unsigned makes the shifts well defined for negative
// values such as INT64_MIN.
void NastavLE64(std::string& b, size_t pos, int64_t v) {
  for (int i = 0; i < 8; ++i) b[pos + static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff);
}

// The two payloads differ on purpose: the first leaves compression and level at the fixture's
// defaults, the second sets both, so a test can tell a value that was read from one that was
// assumed. The meta value outside ASCII checks that UTF-8 text survives.
Kontajner Dvojica() {
  Kontajner k;
  k.polozky = {{.Cesta = "index.html", .Data = "<html></html>"},
               {.Cesta = "_viewer/app.js", .Data = "x", .Compression = "none", .LodUroven = 4}};
  k.meta = {{"origin_x", "1000.5"}, {"nazov", "Čerešne"}};
  return k;
}

// Open and OpenReaderAt must agree; each test runs both.
struct Otvorenie {
  // The reader views these bytes and the opened container points at the reader, so this object has
  // to stay in place and outlive the container. Members are destroyed in reverse order, which lets
  // the reader go before its bytes.
  std::string data;
  std::unique_ptr<CitacPamate> citac;
};

zaklad::Vysledok<Container> OtvorZPamate(Otvorenie& o, const std::string& path) {
  o.data = test::Citaj(path);
  o.citac = std::make_unique<CitacPamate>(o.data);
  return OpenReaderAt(*o.citac, o.citac->Size());
}

TEST(Open, ReadsHeaderCatalogueAndMeta) {
  Adresar dir;
  const std::string path = dir / "job.gvc";
  test::Zapis(path, Dvojica());
  Otvorenie o;
  for (bool z_pamate : {false, true}) {
    SCOPED_TRACE(z_pamate ? "OpenReaderAt" : "Open");
    auto c = z_pamate ? OtvorZPamate(o, path) : Open(path);
    ASSERT_TRUE(c) << c.error().Text();
    // The two ways of opening leave different traces: a path without a reader, or a reader without
    // a path. Everything checked after these two lines must be the same for both.
    EXPECT_EQ(c->Path, z_pamate ? "" : path);
    EXPECT_EQ(c->Reader != nullptr, z_pamate);
    EXPECT_EQ(c->Header, test::Hlavicka());
    EXPECT_EQ(c->FileSize, static_cast<int64_t>(std::filesystem::file_size(path)));
    ASSERT_EQ(c->Rows.size(), 2u);
    EXPECT_EQ(c->Rows[0].ID, 1);
    EXPECT_EQ(c->Rows[0].Cesta, "index.html");
    // Payloads start right behind the 128-byte header.
    EXPECT_EQ(c->Rows[0].Ofset, 128);
    EXPECT_EQ(c->Rows[0].MimeTyp, "text/html; charset=utf-8");
    // The length of "<html></html>" before compression: 6 + 7 characters.
    EXPECT_EQ(c->Rows[0].DlzkaRaw, 13);
    EXPECT_EQ(c->Rows[1].Cesta, "_viewer/app.js");
    EXPECT_EQ(c->Rows[1].Compression, "none");
    EXPECT_EQ(c->Rows[1].LodUroven, 4);
    // The catalogue starts at the byte where the last payload ends, with no padding between them.
    EXPECT_EQ(c->SqliteOff, c->Rows[1].Ofset + c->Rows[1].Dlzka);
    EXPECT_EQ(c->Meta, (std::map<std::string, std::string>{{"origin_x", "1000.5"}, {"nazov", "Čerešne"}}));
    EXPECT_TRUE(c->HasGeo);
  }
}

TEST(Open, RowsComeInIdOrderAndNullsReadAsZero) {
  Adresar dir;
  const std::string path = dir / "job.gvc";
  Kontajner k = Dvojica();
  // The row listed first gets the larger id, so returning the rows in the order they were listed
  // would fail the checks below.
  k.uprav = [](std::vector<gvc::Row>& rows) {
    rows[0].ID = 20;
    rows[1].ID = 10;
  };
  k.sql = {"UPDATE payloady SET lod_uroven = NULL, dlzka_raw = NULL"};
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();
  ASSERT_EQ(c->Rows.size(), 2u);
  EXPECT_EQ(c->Rows[0].ID, 10);
  EXPECT_EQ(c->Rows[1].ID, 20);
  // The two NULLs read differently: a missing level becomes 0, while a missing raw length stays an
  // empty optional, so that it cannot be mistaken for a recorded length of 0.
  EXPECT_EQ(c->Rows[0].LodUroven, 0);
  EXPECT_FALSE(c->Rows[0].DlzkaRaw.has_value());
}

struct ZlySubor {
  const char* meno;
  std::function<void(std::string&)> zmena;  // of a well-formed file's bytes
  const zaklad::Error* kod;                  // nullptr: no code
  std::string text;                          // the whole text; "F" stands for the file size
};

// The cases follow the order of the checks in parse: header, version, length, end magic, offset
// range, catalogue. The limits are tried from both sides: offsets 127 and F-15 are refused as out
// of range, while 128 and F-16 pass that check and fail later, in the catalogue. With 143 bytes
// the header is intact but the file is one byte short of header plus footer.
TEST(Open, RefusesBrokenFiles) {
  const std::vector<ZlySubor> pripady = {
      {"empty file", [](std::string& b) { b.clear(); }, &gvc::ErrInvalidMagic,
       "neplatná magická hlavička (nie je to .gvc): nedá sa prečítať hlavička: EOF"},
      {"shorter than the header", [](std::string& b) { b.resize(100); }, &gvc::ErrInvalidMagic,
       "neplatná magická hlavička (nie je to .gvc): nedá sa prečítať hlavička: EOF"},
      {"143 bytes", [](std::string& b) { b.resize(143); }, &gvc::ErrInvalidFooter,
       "chýba footer magic — súbor je neúplný alebo orezaný: súbor príliš krátky (143 B)"},
      {"wrong magic", [](std::string& b) { b[3] = 'X'; }, &gvc::ErrInvalidMagic,
       "neplatná magická hlavička (nie je to .gvc)"},
      {"major 2", [](std::string& b) { b[8] = 2; }, &gvc::ErrVersion,
       "nepodporovaná verzia formátu: major=2 (podporované 3)"},
      {"major 4", [](std::string& b) { b[8] = 4; }, &gvc::ErrVersion,
       "nepodporovaná verzia formátu: major=4 (podporované 3)"},
      {"major 255", [](std::string& b) { b[8] = static_cast<char>(255); }, &gvc::ErrVersion,
       "nepodporovaná verzia formátu: major=255 (podporované 3)"},
      {"truncated (end magic gone)", [](std::string& b) { b.resize(b.size() - 1); }, &gvc::ErrInvalidFooter,
       "chýba footer magic — súbor je neúplný alebo orezaný"},
      {"end magic without its zero byte", [](std::string& b) { b.back() = '!'; }, &gvc::ErrInvalidFooter,
       "chýba footer magic — súbor je neúplný alebo orezaný"},
      {"offset 127", [](std::string& b) { NastavLE64(b, b.size() - 16, 127); }, &gvc::ErrInvalidFooter,
       "chýba footer magic — súbor je neúplný alebo orezaný: sqlite offset 127 mimo rozsah súboru"},
      {"offset F-15", [](std::string& b) { NastavLE64(b, b.size() - 16, static_cast<int64_t>(b.size()) - 15); },
       &gvc::ErrInvalidFooter, "chýba footer magic — súbor je neúplný alebo orezaný: sqlite offset F-15 mimo rozsah súboru"},
      {"negative offset", [](std::string& b) { NastavLE64(b, b.size() - 16, INT64_MIN); }, &gvc::ErrInvalidFooter,
       "chýba footer magic — súbor je neúplný alebo orezaný: sqlite offset -9223372036854775808 mimo rozsah súboru"},
      {"offset F-16: empty catalogue",
       [](std::string& b) { NastavLE64(b, b.size() - 16, static_cast<int64_t>(b.size()) - 16); }, nullptr,
       "select payloady: no such table: payloady"},
      {"offset 128: payloads read as the catalogue", [](std::string& b) { NastavLE64(b, b.size() - 16, 128); }, nullptr,
       "select payloady: file is not a database"},
  };
  Adresar dir;
  const std::string dobry = dir / "dobry.gvc";
  test::Zapis(dobry, Dvojica());
  const std::string povodne = test::Citaj(dobry);
  for (const auto& p : pripady) {
    SCOPED_TRACE(p.meno);
    // Each case damages a fresh copy, so no change leaks into the next one.
    std::string b = povodne;
    p.zmena(b);
    std::string text = p.text;
    // The size of the fixture is not fixed in advance, so the number is filled in here: for a file
    // of 5000 bytes "F-15" becomes "4985".
    if (auto f = text.find("F-15"); f != std::string::npos) text.replace(f, 4, std::to_string(b.size() - 15));
    const std::string path = dir / "zly.gvc";
    test::ZapisBajty(path, b);
    CitacPamate citac(b);
    // The same bytes go through both ways of opening, which must fail with the same text.
    for (auto c : {Open(path), OpenReaderAt(citac, citac.Size())}) {
      ASSERT_FALSE(c);
      EXPECT_EQ(c.error().Text(), text);
      if (p.kod) {
        EXPECT_TRUE(zaklad::Is(c.error(), *p.kod));
      } else {
        // Once the offset has passed its range check, a catalogue that cannot be read is a plain
        // database error and carries no code.
        EXPECT_EQ(gvc::CodeOf(c.error()), "");
      }
    }
  }
}

TEST(Open, AcceptsAnyMinorAndUUIDBytesAsTheyAre) {
  Adresar dir;
  Kontajner k = Dvojica();
  k.header.Minor = 255;
  // The explicit length 15 is needed because the text holds a zero byte that would otherwise end
  // it; it counts 14 written characters and the literal's own terminator. With 21 spaces this
  // makes the 36 bytes of the field, so nothing is padded or cut.
  k.header.ProjektUUID = std::string(" not-a-uuid \0\xff", 15) + std::string(21, ' ');
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Header.Minor, 255);
  EXPECT_EQ(c->Header.ProjektUUID, k.header.ProjektUUID);
  auto uuid = ReadProjektUUID(path);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(*uuid, k.header.ProjektUUID);
}

// Open wraps a failed opening in ErrSourceNotFound and keeps the system's text behind it;
// ReadProjektUUID passes the same failure on without a code.
TEST(Open, MissingFileIsSourceNotFound) {
  Adresar dir;
  auto c = Open(dir / "niet.gvc");
  ASSERT_FALSE(c);
  EXPECT_TRUE(zaklad::Is(c.error(), gvc::ErrSourceNotFound));
  EXPECT_EQ(c.error().Text(), "zdroj neexistuje: open " + (dir / "niet.gvc") + ": no such file or directory");
}

// A pipe or a device named like a container would hold its open or its reads for good.
TEST(Open, PipeIsRefusedAtOnce) {
  Adresar dir;
  ASSERT_FALSE(zaklad::skusky::VytvorRuru(dir / "rura.gvc"));
  // Both kinds are refused when opened, before a byte is read, and the texts differ between the
  // two functions just by the prefix that Open adds.
  for (const std::string& cesta : {dir / "rura.gvc", std::string("/dev/zero")}) {
    auto c = Open(cesta);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Text(), "zdroj neexistuje: open " + cesta + ": nie je to súbor");
    auto uuid = ReadProjektUUID(cesta);
    EXPECT_EQ(uuid ? "" : uuid.error().Text(), "open " + cesta + ": nie je to súbor");
  }
}

TEST(Open, CatalogueValuesOfTheWrongKind) {
  // Column indexes in the texts count from 0 in the order of the select, so reordering its columns
  // breaks these cases. A real such as 1.5 is not truncated to an integer, and 1e20 fails as
  // syntax because its text is "1e+20", whereas twenty digits parse but exceed the int64 range.
  // The meta table is rebuilt with CREATE TABLE AS because that copies the rows without the
  // constraints, which allows the NULL to be inserted.
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {test::BezObmedzeni("UPDATE payloady SET cesta = NULL WHERE id = 2"),
       "sql: Scan error on column index 1, name \"cesta\": converting NULL to string is unsupported"},
      {test::BezObmedzeni("UPDATE payloady SET ofset = NULL"),
       "sql: Scan error on column index 2, name \"ofset\": converting NULL to int64 is unsupported"},
      {test::BezObmedzeni("UPDATE payloady SET mime_typ = NULL"),
       "sql: Scan error on column index 5, name \"mime_typ\": converting NULL to string is unsupported"},
      {"UPDATE payloady SET dlzka = 'dlhá'",
       "sql: Scan error on column index 3, name \"dlzka\": converting driver.Value type string (\"dlhá\") to a int64: "
       "invalid syntax"},
      {"UPDATE payloady SET checksum_xxh = 1.5",
       "sql: Scan error on column index 7, name \"checksum_xxh\": converting driver.Value type float64 (\"1.5\") to a "
       "int64: invalid syntax"},
      // A blob, because the column's affinity would turn such a text into a real.
      {"UPDATE payloady SET lod_uroven = CAST('99999999999999999999' AS BLOB)",
       "sql: Scan error on column index 8, name \"lod_uroven\": converting driver.Value type []uint8 "
       "(\"99999999999999999999\") to a int64: value out of range"},
      {"UPDATE payloady SET lod_uroven = 1e20",
       "sql: Scan error on column index 8, name \"lod_uroven\": converting driver.Value type float64 "
       "(\"1e+20\") to a int64: invalid syntax"},
      {test::BezObmedzeni("UPDATE payloady SET compression = NULL"),
       "sql: Scan error on column index 6, name \"compression\": converting NULL to string is unsupported"},
      {"CREATE TABLE m2 AS SELECT * FROM meta; DROP TABLE meta; ALTER TABLE m2 RENAME TO meta;"
       "INSERT INTO meta VALUES ('k', NULL)",
       "sql: Scan error on column index 1, name \"hodnota\": converting NULL to string is unsupported"},
      {"DROP TABLE meta", "select meta: no such table: meta"},
      {"ALTER TABLE payloady DROP COLUMN lod_uroven", "select payloady: no such column: lod_uroven"},
  };
  Adresar dir;
  for (const auto& [sql, text] : pripady) {
    SCOPED_TRACE(sql);
    Kontajner k = Dvojica();
    k.sql = {sql};
    const std::string path = dir / "a.gvc";
    test::Zapis(path, k);
    auto c = Open(path);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error().Text(), text);
  }
}

// Values of another kind are accepted where a conversion exists: numbers in text columns come out
// as their text, and signed digits as integers. Opening does not check the range of the raw
// length, so -3 passes through. The single byte C4 is not valid UTF-8 and must come out unchanged.
TEST(Open, ConvertsValuesLikeTheDatabaseLayer) {
  Adresar dir;
  Kontajner k = Dvojica();
  k.sql = {"UPDATE payloady SET lod_uroven = '+7', mime_typ = 2.5 WHERE id = 1",
           "UPDATE payloady SET cesta = 12, dlzka_raw = '-3' WHERE id = 2",
           "INSERT INTO meta VALUES (5, x'C4')"};
  const std::string path = dir / "a.gvc";
  test::Zapis(path, k);
  auto c = Open(path);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->Rows[0].LodUroven, 7);
  EXPECT_EQ(c->Rows[0].MimeTyp, "2.5");
  EXPECT_EQ(c->Rows[1].Cesta, "12");
  EXPECT_EQ(c->Rows[1].DlzkaRaw, -3);
  EXPECT_EQ(c->Meta.at("5"), "\xC4");
}

// A reader that serves zeros of a given size and remembers the largest read.
class VelkyCitac final : public ReaderAt {
 public:
  explicit VelkyCitac(std::string zaciatok, int64_t velkost) : zaciatok_(std::move(zaciatok)), velkost_(velkost) {}
  zaklad::Error ReadAt(std::span<char> buf, int64_t off) const override {
    size_t n = buf.size();
    int64_t max = najvacsie_.load();
    // Raises the maximum without a lock: a failed exchange reloads max, and the loop ends once
    // this read is stored or another thread has stored one at least as large. The counter is
    // mutable because ReadAt is const.
    while (static_cast<int64_t>(n) > max && !najvacsie_.compare_exchange_weak(max, static_cast<int64_t>(n))) {
    }
    // A read that crosses the end fails whole, and a negative offset gives ErrEOF here too, unlike
    // the real readers.
    if (off < 0 || off + static_cast<int64_t>(n) > velkost_) return ErrEOF;
    // The zeros have to go in first; the start of the file and the footer are then laid over them
    // wherever the read touches them.
    std::memset(buf.data(), 0, n);
    Prekry(buf, off, zaciatok_, 0);
    Prekry(buf, off, std::string_view(koniec_, 16), velkost_ - 16);
    return {};
  }
  // Has to be called before the first read, since the footer bytes are not guarded against
  // concurrent use. Copying 8 bytes takes the literal's terminating zero along, which is part of
  // the end magic.
  void Footer(int64_t s) {
    for (int i = 0; i < 8; ++i) koniec_[static_cast<size_t>(i)] = static_cast<char>((static_cast<uint64_t>(s) >> (8 * i)) & 0xff);
    std::memcpy(koniec_ + 8, "GVC_END", 8);
  }
  int64_t Najvacsie() const { return najvacsie_.load(); }

 private:
  // Copies the part of `kus` (which lies at `kde`) that falls into buf (at off).
  static void Prekry(std::span<char> buf, int64_t off, std::string_view kus, int64_t kde) {
    // The overlap of two ranges, in file offsets. With a piece of 16 bytes at 984 and a buffer of
    // 100 bytes at 900, od is 984 and po is 1000, so 16 bytes land at position 84 of the buffer.
    // Ranges that do not meet give od >= po and nothing is copied.
    int64_t od = std::max(off, kde);
    int64_t po = std::min(off + static_cast<int64_t>(buf.size()), kde + static_cast<int64_t>(kus.size()));
    if (od < po) std::memcpy(buf.data() + (od - off), kus.data() + (od - kde), static_cast<size_t>(po - od));
  }

  std::string zaciatok_;
  int64_t velkost_;
  char koniec_[16] = {};
  mutable std::atomic<int64_t> najvacsie_{0};
};

TEST(Open, LargeCatalogueImageIsReadInBoundedPieces) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  test::Zapis(path, Dvojica());
  std::string hlavicka = test::Citaj(path).substr(0, 128);
  constexpr int64_t kVelkost = int64_t{48} << 20;
  VelkyCitac citac(hlavicka, kVelkost);
  // With the offset at 128 the whole file between header and footer counts as the catalogue: 48
  // MiB less 144 bytes, nearly all of it supplied without being stored.
  citac.Footer(128);
  auto c = OpenReaderAt(citac, kVelkost);
  ASSERT_FALSE(c);
  EXPECT_EQ(c.error().Text(), "select payloady: file is not a database");
  // The point of the test: however large the image, one read asks for at most 1 MiB. The error
  // above just shows that the image was in fact examined.
  EXPECT_LE(citac.Najvacsie(), int64_t{1} << 20);
}

TEST(Open, CatalogueLeavesNothingInTheTemporaryFolder) {
  Adresar dir;
  Adresar koren;
  // Characters that mean something in a URI.
  const std::filesystem::path tmp = koren.cesta() / "a?b#c%41 d";
  std::filesystem::create_directory(tmp);
  const char* stary = std::getenv("TMPDIR");
  // Copied because setenv may invalidate the text that getenv returned; afterwards the old pointer
  // is used just to tell whether the variable was set.
  const std::string stary_text = stary ? stary : "";
  ::setenv("TMPDIR", tmp.string().c_str(), 1);

  const std::string dobry = dir / "dobry.gvc";
  test::Zapis(dobry, Dvojica());
  const std::string bez_meta = dir / "bez_meta.gvc";
  Kontajner k = Dvojica();
  k.sql = {"DROP TABLE meta"};
  test::Zapis(bez_meta, k);
  const std::string zly_riadok = dir / "zly_riadok.gvc";
  // Assigning replaces the earlier DROP TABLE, so this file fails on a row and not on a missing
  // table.
  k.sql = {test::BezObmedzeni("UPDATE payloady SET cesta = NULL")};
  test::Zapis(zly_riadok, k);
  std::string b = test::Citaj(dobry);
  NastavLE64(b, b.size() - 16, 128);
  const std::string nie_db = dir / "nie_db.gvc";
  test::ZapisBajty(nie_db, b);

  // An image whose header says WAL, which a plain read-only open would give -wal and
  // -shm files.
  auto c = Open(dobry);
  ASSERT_TRUE(c) << c.error().Text();
  b = test::Citaj(dobry);
  // Bytes 18 and 19 of a SQLite header are the write and read format versions; the value 2 in them
  // means WAL. The intact file is opened first to learn where its image starts.
  b[static_cast<size_t>(c->SqliteOff) + 18] = 2;
  b[static_cast<size_t>(c->SqliteOff) + 19] = 2;
  const std::string wal = dir / "wal.gvc";
  test::ZapisBajty(wal, b);

  // One open for each way out of reading the catalogue: success, success with a WAL header, a
  // missing table, a row that cannot be converted and an image that is no database. Leftovers from
  // a failure path would show in the check at the end.
  EXPECT_TRUE(Open(dobry));
  auto w = Open(wal);
  EXPECT_TRUE(w) << w.error().Text();
  EXPECT_FALSE(Open(bez_meta));
  EXPECT_FALSE(Open(zly_riadok));
  EXPECT_FALSE(Open(nie_db));
  if (stary) {
    ::setenv("TMPDIR", stary_text.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST(ReadProjektUUID, ReadsOnlyTheStartOfTheFile) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  Kontajner k = Dvojica();
  // Open would refuse this version; reading the identifier alone must still work.
  k.header.Major = 4;  // not checked here
  test::Zapis(path, k);
  auto uuid = ReadProjektUUID(path);
  ASSERT_TRUE(uuid) << uuid.error().Text();
  EXPECT_EQ(*uuid, test::kProjekt);

  // The first 46 bytes alone are enough.
  const std::string kratky = dir / "kratky.gvc";
  // 46 is the offset of the identifier, 10, plus its 36 bytes.
  test::ZapisBajty(kratky, test::Citaj(path).substr(0, 46));
  uuid = ReadProjektUUID(kratky);
  ASSERT_TRUE(uuid);
  EXPECT_EQ(*uuid, test::kProjekt);
}

TEST(ReadProjektUUID, Failures) {
  Adresar dir;
  const std::string path = dir / "a.gvc";
  test::Zapis(path, Dvojica());
  const std::string b = test::Citaj(path);
  // An empty file and one that is a single byte short get different texts, EOF and unexpected EOF.
  // In the third case the length is fine and the first eight bytes differ from the magic.
  const std::vector<std::pair<std::string, std::string>> pripady = {
      {"", "neplatná magická hlavička (nie je to .gvc): EOF"},
      {b.substr(0, 45), "neplatná magická hlavička (nie je to .gvc): unexpected EOF"},
      {"GVC_V301" + b.substr(8), "neplatná magická hlavička (nie je to .gvc)"},
  };
  for (const auto& [data, text] : pripady) {
    SCOPED_TRACE(text);
    const std::string p = dir / "b.gvc";
    test::ZapisBajty(p, data);
    auto uuid = ReadProjektUUID(p);
    ASSERT_FALSE(uuid);
    EXPECT_EQ(uuid.error().Text(), text);
    EXPECT_TRUE(zaklad::Is(uuid.error(), gvc::ErrInvalidMagic));
  }
  auto chyba = ReadProjektUUID(dir / "niet.gvc");
  ASSERT_FALSE(chyba);
  EXPECT_EQ(chyba.error().Text(), "open " + (dir / "niet.gvc") + ": no such file or directory");
  // Unlike with Open, a missing file has no code here.
  EXPECT_EQ(gvc::CodeOf(chyba.error()), "");
}

}  // namespace
}  // namespace gvcread
