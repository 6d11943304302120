/*
 * Runs the gvc tool in-process through string streams and checks the exit status and the exact
 * text of both outputs. Tests that need files build a small tree in a temporary folder, pack it,
 * then look at the result through ls, cat and meta or by opening the container with gvcread.
 * Expected listings and error messages are compared literally, so a changed wording in the tool or
 * the reader fails here. The last test starts the built program through the shell, since
 * redirected output and process status cannot be seen in-process.
 */
#include "internal/zaklad/platforma.hpp"
#include "tools/gvcpack/prikazy.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "internal/gvcread/container.hpp"
#include "internal/zaklad/json.hpp"

namespace gvcpack {
namespace {

namespace fs = std::filesystem;

// A temporary folder for one test, removed with its contents when the object goes out of scope.
// Containers read through it must be used while it lives.
class Priecinok {
 public:
  Priecinok() {
    // ADD_FAILURE records the failure and carries on, because the fatal ASSERT macros cannot be
    // used in a constructor. That is why the path below needs a fallback value.
    auto a = zaklad::VytvorDocasnyAdresar("gvcpack", ::testing::TempDir());
    if (!a) ADD_FAILURE() << a.error().Text();
    cesta_ = zaklad::CestaZTextu(a.value_or(""));
  }
  ~Priecinok() {
    std::error_code ec;
    // The error_code overload reports a failed removal instead of throwing; an exception leaving a
    // destructor would end the whole test run.
    fs::remove_all(cesta_, ec);
  }
  // Returns text rather than a path, so results can go straight into argument lists and expected
  // messages. The conversions both ways keep names such as "prázdny" intact.
  std::string operator/(const std::string& meno) const { return zaklad::TextCesty(cesta_ / zaklad::CestaZTextu(meno)); }

 private:
  fs::path cesta_;
};

// Creates missing parent folders first, since ofstream does not. Binary mode keeps "\r\n" as
// given, and the temporary stream is closed by the end of the statement, so the file is complete
// on return.
void Zapis(const std::string& path, const std::string& data) {
  fs::create_directories(zaklad::CestaZTextu(path).parent_path());
  std::ofstream(zaklad::CestaZTextu(path), std::ios::binary)
      .write(data.data(), static_cast<std::streamsize>(data.size()));
}

struct Beh {
  int kod;
  std::string out, err;
};

Beh Spusti(std::vector<std::string> args) {
  std::ostringstream out, err;
  // The qualification is needed: inside this namespace the plain name finds the one-argument
  // helper and hides the tool's three-argument function.
  int kod = gvcpack::Spusti(args, out, err);
  return {kod, out.str(), err.str()};
}

// The job folder of the round-trip tests: empty files, spaces, non-ASCII letters, binary
// bytes, subfolders.
const std::map<std::string, std::string> kSubory = {
    {"index.html", "<html>ahoj</html>\n"},
    {"prázdny", ""},
    {"mračná bodov/časť 1.bin", std::string("\0\x01\xff\r\n\0", 6) + std::string(5000, 'b')},
    {"mračná bodov/prázdny.laz", ""},
    {"a b/c d.txt", "medzery"},
    {"Ž.json", "{\"ž\": 1}"},
    {"z/y/x/hlboko.png", std::string(20000, '\x89')},
};

TEST(Gvc, PackLsCatRoundTrip) {
  Priecinok tmp;
  for (const auto& [cesta, data] : kSubory) Zapis(tmp / ("zakazka/" + cesta), data);
  const std::string gvc = tmp / "zakazka.gvc";
  Beh p = Spusti({"pack", "-o", gvc, "-projekt", "11111111-2222-4333-8444-555555555555", "-meta", "origin_x=12.5",
                  "--meta=popis=a=b", "-zstd=9", "-raw", "*.png", "-raw", "a b/*", tmp / "zakazka"});
  ASSERT_EQ(p.kod, 0) << p.err;
  EXPECT_EQ(p.err, "");

  Beh ls = Spusti({"ls", gvc});
  ASSERT_EQ(ls.kod, 0) << ls.err;
  auto c = gvcread::Open(gvc);
  ASSERT_TRUE(c);
  std::string ocakavane;
  for (const auto& [cesta, data] : kSubory) {  // std::map: byte order, as the rows
    // Repeats by hand what the two -raw patterns should select.
    const bool raw = cesta.ends_with(".png") || cesta.starts_with("a b/");
    std::string dlzka = std::to_string(data.size());
    // The compressed size depends on the zstd library, so it is taken from the container; for raw
    // files the stored length must equal the original size.
    for (const auto& r : c->Rows) {
      if (r.Cesta == cesta && !raw) dlzka = std::to_string(r.Dlzka);
    }
    ocakavane += cesta + "\t" + (raw ? "none" : "zstd") + "\t" + dlzka + "\t" + std::to_string(data.size()) + "\n";
  }
  EXPECT_EQ(ls.out, ocakavane);

  for (const auto& [cesta, data] : kSubory) {
    Beh cat = Spusti({"cat", gvc, cesta});
    ASSERT_EQ(cat.kod, 0) << cesta << ": " << cat.err;
    EXPECT_EQ(cat.out, data) << cesta;
  }

  Beh meta = Spusti({"meta", gvc});
  ASSERT_EQ(meta.kod, 0) << meta.err;
  auto v = zaklad::json::Parse(meta.out);
  ASSERT_TRUE(v) << meta.out;
  EXPECT_EQ(v->Member("projekt_uuid")->text(), "11111111-2222-4333-8444-555555555555");
  EXPECT_EQ(v->Member("major")->number(), 3);
  EXPECT_EQ(v->Member("has_geo")->boolean(), true);
  EXPECT_EQ(v->Member("meta")->Raw(), "{\n    \"origin_x\": \"12.5\",\n    \"popis\": \"a=b\"\n  }");
}

TEST(Gvc, PackDefaultsAndEmptyFolder) {
  Priecinok tmp;
  fs::create_directories(tmp / "prazdna");
  const std::string gvc = tmp / "prazdna.gvc";
  Beh p = Spusti({"pack", "-o", gvc, tmp / "prazdna/"});
  ASSERT_EQ(p.kod, 0) << p.err;
  auto c = gvcread::Open(gvc);
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_TRUE(c->Rows.empty());
  EXPECT_EQ(c->Header.ProjektUUID.size(), 36u);
  // Index 14 is the first digit of the third group (8 + 1 + 4 + 1 characters precede it), which
  // holds the UUID version.
  EXPECT_EQ(c->Header.ProjektUUID[14], '4');
  EXPECT_EQ(c->Header.AutorUUID, "00000000-0000-0000-0000-000000000000");
  EXPECT_EQ(Spusti({"ls", gvc}).out, "");

  // A second pack draws another project UUID.
  Spusti({"pack", "-o", tmp / "druha.gvc", tmp / "prazdna"});
  auto d = gvcread::Open(tmp / "druha.gvc");
  ASSERT_TRUE(d);
  EXPECT_NE(d->Header.ProjektUUID, c->Header.ProjektUUID);
}

TEST(Gvc, OutputInsideTheFolderIsNotPackedIntoItself) {
  Priecinok tmp;
  Zapis(tmp / "d/a.txt", "a");
  const std::string gvc = tmp / "d/d.gvc";
  ASSERT_EQ(Spusti({"pack", "-o", gvc, tmp / "d"}).kod, 0);
  // The second pack is the telling one: d.gvc from the first run now lies in the folder and would
  // be listed if it were not left out.
  ASSERT_EQ(Spusti({"pack", "-o", gvc, tmp / "d"}).kod, 0);
  // One byte stored as zstd takes 10: 4 of magic, 2 of frame header, 3 of block header and the
  // byte itself.
  EXPECT_EQ(Spusti({"ls", gvc}).out, "a.txt\tzstd\t10\t1\n");
}

TEST(Gvc, FailuresPrintTheReadersTextAndExit1) {
  Priecinok tmp;
  Zapis(tmp / "d/a.txt", "a");
  const std::string gvc = tmp / "d.gvc";
  ASSERT_EQ(Spusti({"pack", "-o", gvc, tmp / "d"}).kod, 0);
  // Nine bytes in total, too short for a header that must hold two 36-character UUIDs, so reading
  // it hits the end of file.
  Zapis(tmp / "zly.gvc", "GVC_V300\x04");

  // Arguments paired with the whole expected error text. The level range in the last case comes
  // from the linked zstd library.
  const std::vector<std::pair<std::vector<std::string>, std::string>> pripady = {
      {{"ls", tmp / "niet.gvc"}, "zdroj neexistuje: open " + (tmp / "niet.gvc") + ": no such file or directory\n"},
      {{"cat", gvc, "b.txt"}, "zdroj neexistuje: b.txt\n"},
      {{"meta", tmp / "zly.gvc"}, "neplatná magická hlavička (nie je to .gvc): nedá sa prečítať hlavička: EOF\n"},
      {{"pack", "-o", tmp / "x.gvc", tmp / "niet"}, tmp / "niet" + " nie je priečinok\n"},
      {{"pack", "-o", tmp / "x.gvc", "-projekt", "kratky", tmp / "d"},
       "UUID musí mať 36 znakov: \"kratky\", \"00000000-0000-0000-0000-000000000000\"\n"},
      {{"pack", "-o", tmp / "x.gvc", "-zstd", "99", tmp / "d"}, "zstd úroveň 99 mimo rozsahu -131072..22\n"},
  };
  for (const auto& [args, err] : pripady) {
    SCOPED_TRACE(args[0] + " " + args[1]);
    Beh b = Spusti(args);
    EXPECT_EQ(b.kod, 1);
    EXPECT_EQ(b.err, err);
    EXPECT_EQ(b.out, "");
  }
  // Three of the cases pack to x.gvc; none may leave the output or its temporary file behind.
  EXPECT_FALSE(fs::exists(tmp / "x.gvc"));
  EXPECT_FALSE(fs::exists(tmp / "x.gvc.tmp"));
}

TEST(Gvc, CommandLineErrorsExit2) {
  // The second string is what must come before the usage text; where it is empty, the usage comes
  // first.
  const std::vector<std::pair<std::vector<std::string>, std::string>> pripady = {
      {{}, ""},
      {{"rozbal", "x"}, ""},
      {{"ls"}, ""},
      {{"cat", "x.gvc"}, ""},
      {{"pack", "-x", "d"}, "flag provided but not defined: -x\n"},
      {{"pack", "-o"}, "flag needs an argument: -o\n"},
      {{"pack", "-zstd", "tri", "d"}, "invalid value \"tri\" for flag -zstd: parse error\n"},
      {{"pack", "-meta", "bez", "d"}, "invalid value \"bez\" for flag -meta: čaká sa KEY=VALUE\n"},
      {{"pack", "d", "e"}, ""},
  };
  for (const auto& [args, sprava] : pripady) {
    Beh b = Spusti(args);
    EXPECT_EQ(b.kod, 2);
    EXPECT_TRUE(b.err.starts_with(sprava + "použitie:\n")) << b.err;
  }
  EXPECT_EQ(Spusti({"pack", "-h"}).kod, 0);
}

// The real program: standard output carries the payload byte for byte.
TEST(GvcProgram, CatWritesBytesAndFailsWithStatus1) {
  Priecinok tmp;
  // The explicit length 5 keeps the leading zero byte, which would otherwise end the literal.
  // Newline and 0x1a are bytes a text-mode stream may alter on some platforms.
  const std::string data = std::string("\0\r\n\x1a\xff", 5) + std::string(100000, 'x');
  Zapis(tmp / "d/bin", data);
  const std::string gvc = tmp / "d.gvc";
  ASSERT_EQ(Spusti({"pack", "-o", gvc, tmp / "d"}).kod, 0);
  const std::string prikaz = std::string(GVC_BIN) + " cat '" + gvc + "' bin > '" + (tmp / "von") + "'";
  auto dobre = zaklad::SpustiVShelli(prikaz);
  ASSERT_TRUE(dobre && dobre->Uspech()) << (dobre ? dobre->Text() : dobre.error().Text());
  std::ifstream von(tmp / "von", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(von), {}), data);

  const std::string zly = std::string(GVC_BIN) + " cat '" + gvc + "' niet 2> '" + (tmp / "chyba") + "'";
  auto stav = zaklad::SpustiVShelli(zly);
  // The signal is checked apart from the status, so a crashed program is not mistaken for one that
  // exited with 1.
  ASSERT_TRUE(stav && stav->signal == 0) << (stav ? stav->Text() : stav.error().Text());
  EXPECT_EQ(stav->kod, 1);
  std::ifstream chyba(tmp / "chyba");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(chyba), {}), "zdroj neexistuje: niet\n");
}

}  // namespace
}  // namespace gvcpack
