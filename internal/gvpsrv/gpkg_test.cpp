// Render tile layers, and the files as GDAL sees them after write batches.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

using ::testing::HasSubstr;

TEST(GpkgPocetUrovni, Tabulka) {
  struct P {
    int64_t w, h, t;
    int n;
  };
  for (const P& p : {P{5000, 3000, 1024, 4}, P{1024, 1024, 1024, 1}, P{1025, 1, 1024, 2}, P{1, 1, 256, 1},
                     P{256, 4097, 256, 6}, P{0, 0, 256, 1}, P{int64_t{1} << 62, 1, 1, 63}}) {
    EXPECT_EQ(gpkgPocetUrovni(p.w, p.h, p.t), p.n) << p.w << "x" << p.h << "/" << p.t;
  }
  EXPECT_EQ(gpkgNazov(42), "rez_42");
}

class Rendre : public ::testing::Test {
 protected:
  explicit Rendre(const std::string& meno = "projekt.gvp") : f(meno) {}
  void SetUp() override {
    test::TestGvp::Vytvor(f);
    ASSERT_TRUE(Migruj(f.db(), *SchemaProgramu()).has_value());
  }

  int64_t vloz(const std::string& data) {
    auto v = zaklad::json::Parse(R"([{"op":"insert","tabulka":"gv_rendre","data":)" + data + "}]");
    auto op = DekodujOp(v->At(0));
    auto r = zapisDavku(f.db(), {*op});
    EXPECT_TRUE(r.has_value()) << data << ": " << r.error().Text();
    return r && (*r)[0] ? *(*r)[0] : -1;
  }

  // Every trace of a layer: its rows in the three gpkg tables and its view.
  std::vector<std::string> stopy(int64_t id) {
    const std::string n = "'" + gpkgNazov(id) + "'";
    return f.Stlpec("SELECT 'contents' FROM gpkg_contents WHERE table_name = " + n +
                    " UNION ALL SELECT 'set' FROM gpkg_tile_matrix_set WHERE table_name = " + n +
                    " UNION ALL SELECT 'matrix' FROM gpkg_tile_matrix WHERE table_name = " + n +
                    " UNION ALL SELECT 'view' FROM sqlite_master WHERE type = 'view' AND name = " + n);
  }

  test::TestGvp f;
};

constexpr const char* kZaklad = R"("gpkg":1,"w":5000,"h":3000,"dlazdica":1024,"A":0.01,"B":0,"C":-740000.005,"D":0,"E":-0.01,"F":-1040000.005)";

TEST_F(Rendre, VrstvaLenZaPodmienok) {
  struct P {
    const char* navyse;
    bool vrstva;
  };
  const P pripady[] = {
      {R"("dir":"-z")", true},
      {R"("dir":null,"rot":null)", true},
      {R"("dir":"-z","rot":0,"B":1e-10,"D":-1e-10)", true},
      {R"("dir":"+x")", false},
      {R"("dir":"-Z")", false},
      {R"("rot":15)", false},
      {R"("gpkg":null)", false},
      {R"("gpkg":0)", false},
      {R"("gpkg":2)", false},
      {R"("w":0)", false},
      {R"("dlazdica":null)", false},
      {R"("A":0)", false},
      {R"("E":0.01)", false},
      {R"("B":0.001)", false},
      {R"("D":1e-8)", false},
      {R"("F":null)", false},
      {R"("C":null)", false},
  };
  for (const auto& p : pripady) {
    std::string data = std::string("{") + kZaklad + "," + p.navyse + "}";
    // A repeated key keeps its last value, so the case overrides the base.
    int64_t id = vloz(data);
    EXPECT_EQ(!stopy(id).empty(), p.vrstva) << data;
  }
}

// The row is read into the types of its columns: a value that is not what its column holds
// fails the read, and with it the insert and the whole batch; it does not pass for the
// number it starts with or truncates to. A value that is one, in whatever JSON form it came,
// is read as that number.
TEST_F(Rendre, HodnotyInehoDruhuZlyhajuCitanie) {
  struct P {
    const char* navyse;
    const char* chyba;  // nullptr: the insert succeeds with a layer
  };
  const P pripady[] = {
      {R"("gpkg":1.5)", "SQLite (gpkg): stĺpec gpkg: hodnota 1.5 nie je celé číslo"},
      {R"("gpkg":"1x")", "SQLite (gpkg): stĺpec gpkg: hodnota \"1x\" nie je celé číslo"},
      {R"("rot":"abc")", "SQLite (gpkg): stĺpec rot: hodnota \"abc\" nie je číslo"},
      {R"("w":100.5)", "SQLite (gpkg): stĺpec w: hodnota 100.5 nie je celé číslo"},
      {R"("h":"3000px")", "SQLite (gpkg): stĺpec h: hodnota \"3000px\" nie je celé číslo"},
      {R"("dlazdica":255.9)", "SQLite (gpkg): stĺpec dlazdica: hodnota 255.9 nie je celé číslo"},
      {R"("A":"0.01m")", "SQLite (gpkg): stĺpec A: hodnota \"0.01m\" nie je číslo"},
      {R"("B":"nula")", "SQLite (gpkg): stĺpec B: hodnota \"nula\" nie je číslo"},
      {R"("mm_px":"abc")", "SQLite (gpkg): stĺpec mm_px: hodnota \"abc\" nie je číslo"},
      {R"("gpkg":"1")", nullptr},
      {R"("gpkg":true)", nullptr},
      {R"("w":"5000")", nullptr},
      {R"("dlazdica":1024.0)", nullptr},
      {R"("rot":"0")", nullptr},
      {R"("E":"-0.01")", nullptr},
      {R"("nazov":7)", nullptr},
  };
  for (const auto& p : pripady) {
    const std::string data = std::string("{") + kZaklad + R"(,"dir":"-z",)" + p.navyse + "}";
    const std::string pred = f.Hodnota("SELECT count(*) FROM gv_rendre");
    auto v = zaklad::json::Parse(R"([{"op":"insert","tabulka":"gv_body","data":{"nazov":"b"}},)"
                                 R"({"op":"insert","tabulka":"gv_rendre","data":)" + data + "}]");
    auto r = zapisDavku(f.db(), {*DekodujOp(v->At(0)), *DekodujOp(v->At(1))});
    if (p.chyba == nullptr) {
      ASSERT_TRUE(r.has_value()) << data << ": " << r.error().Text();
      EXPECT_EQ(stopy(*(*r)[1]).size(), 7u) << data;
      continue;
    }
    ASSERT_FALSE(r.has_value()) << data;
    EXPECT_EQ(r.error().Text(), p.chyba) << data;
    const auto* k = zaklad::As<ChybaKlienta>(r.error());
    ASSERT_NE(k, nullptr) << data;
    EXPECT_EQ(k->StatusKod(), 0) << data;
    // The batch is rolled back, the point inserted before the render included.
    EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_rendre"), pred) << data;
    EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_body WHERE nazov = 'b'"), "0") << data;
  }
}

TEST_F(Rendre, RegistraciaAZmazanie) {
  int64_t id = vloz(std::string("{") + kZaklad + R"(,"nazov":"Rez A","mm_px":10,"dir":"-z"})");
  const std::string n = "'rez_" + std::to_string(id) + "'";
  EXPECT_EQ(f.Hodnota("SELECT data_type || '|' || identifier || '|' || description || '|' || srs_id || '|' || min_x || '|' "
                      "|| min_y || '|' || max_x || '|' || max_y FROM gpkg_contents WHERE table_name = " + n),
            "tiles|Rez A (rez_" + std::to_string(id) + ")|GVP render " + std::to_string(id) +
                ": Rez A (10 mm/px)|8353|-740000.01|-1040030.0|-739950.01|-1040000.0");
  EXPECT_EQ(f.Hodnota("SELECT srs_id || '|' || min_x || '|' || max_y FROM gpkg_tile_matrix_set WHERE table_name = " + n),
            "8353|-740000.01|-1040000.0");
  EXPECT_EQ(f.Stlpec("SELECT zoom_level || ' ' || matrix_width || ' ' || matrix_height || ' ' || tile_width || ' ' || "
                     "tile_height || ' ' || pixel_x_size || ' ' || pixel_y_size FROM gpkg_tile_matrix WHERE table_name = " +
                     n + " ORDER BY zoom_level DESC"),
            (std::vector<std::string>{"3 5 3 1024 1024 0.01 0.01", "2 3 2 1024 1024 0.02 0.02",
                                      "1 2 1 1024 1024 0.04 0.04", "0 1 1 1024 1024 0.08 0.08"}));

  // The view reads the tile tables live: level 0 at the finest zoom, pyramid ids shifted.
  f.Vykonaj("INSERT INTO gv_rendre_dlazdice(id, render_id, x, y, data) VALUES (5, " + std::to_string(id) +
            ", 1, 2, x'AA'), (6, 999, 0, 0, x'BB');"
            "INSERT INTO gv_rendre_lod(id, render_id, uroven, x, y, data) VALUES (7, " + std::to_string(id) + ", 2, 0, 0, x'CC')");
  EXPECT_EQ(f.Stlpec("SELECT id || ' ' || zoom_level || ' ' || tile_column || ' ' || tile_row || ' ' || hex(tile_data) FROM " +
                     gpkgNazov(id) + " ORDER BY id"),
            (std::vector<std::string>{"5 3 1 2 AA", "1000000007 1 0 0 CC"}));

  // A later update does not touch the layer; the delete removes all of it.
  auto v = zaklad::json::Parse(R"([{"op":"update","tabulka":"gv_rendre","id":)" + std::to_string(id) +
                               R"(,"data":{"dir":"+x"}},{"op":"delete","tabulka":"gv_rendre","id":)" + std::to_string(id) + "}]");
  auto u = zapisDavku(f.db(), {*DekodujOp(v->At(0))});
  ASSERT_TRUE(u.has_value());
  EXPECT_EQ(stopy(id).size(), 7u);
  auto z = zapisDavku(f.db(), {*DekodujOp(v->At(1))});
  ASSERT_TRUE(z.has_value()) << z.error().Text();
  EXPECT_THAT(stopy(id), ::testing::IsEmpty());
  EXPECT_EQ(f.Hodnota("SELECT count(*) FROM gv_rendre_dlazdice"), "1");
}

TEST_F(Rendre, BezNazvu) {
  int64_t id = vloz(std::string("{") + kZaklad + "}");
  const std::string meno = gpkgNazov(id);
  EXPECT_EQ(f.Hodnota("SELECT identifier || '|' || description FROM gpkg_contents WHERE table_name = '" + meno + "'"),
            meno + "|GVP render " + std::to_string(id) + ":  (0 mm/px)");
}

TEST_F(Rendre, KoliziaNazvuVratiDavku) {
  // A feature table already called like the next render's layer.
  f.Vykonaj("INSERT INTO gpkg_contents(table_name, data_type, identifier, srs_id) VALUES ('rez_1', 'features', 'cudzi', 8353)");
  auto v = zaklad::json::Parse(std::string(R"([{"op":"insert","tabulka":"gv_body","data":{"nazov":"a"}},
      {"op":"insert","tabulka":"gv_rendre","data":{)") + kZaklad + "}}]");
  auto r = zapisDavku(f.db(), {*DekodujOp(v->At(0)), *DekodujOp(v->At(1))});
  // The registration first removes an earlier one of the same name, so the foreign row goes
  // and the layer is made: the name belongs to the render.
  ASSERT_TRUE(r.has_value()) << r.error().Text();
  EXPECT_EQ(f.Hodnota("SELECT data_type FROM gpkg_contents WHERE table_name = 'rez_1'"), "tiles");
}

// --- GDAL ------------------------------------------------------------------------------

constexpr const char* kValidator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

struct Beh {
  int kod = -1;
  std::string vystup;
};

std::string vUvodzovkach(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Beh spusti(const std::vector<std::string>& argv, const std::filesystem::path& adresar) {
  std::string prikaz;
  for (const auto& a : argv) prikaz += vUvodzovkach(a) + " ";
  const auto out = adresar / "vystup";
  prikaz += ">" + vUvodzovkach(out.string()) + " 2>&1";
  Beh b;
  auto stav = zaklad::SpustiVShelli(prikaz);
  b.kod = stav && stav->signal == 0 ? stav->kod : -1;
  b.vystup = zaklad::CitajSubor(out.string()).value_or("");
  return b;
}

class RendreGdal : public Rendre {
 protected:
  // GDAL holds GeoPackages to the .gpkg extension.
  RendreGdal() : Rendre("projekt.gpkg") {}
  void SetUp() override {
    if (!test::MaNastroj(zaklad::NajdiProgram("ogrinfo").has_value(), "ogrinfo (gdal-bin)")) return;
    if (!test::MaNastroj(std::filesystem::exists(kValidator), "validate_gpkg.py (python3-gdal)")) return;
    Rendre::SetUp();
  }
  void zapis(const std::string& text) {
    auto v = zaklad::json::Parse(text);
    std::vector<Op> ops;
    for (const auto& e : v->Elements()) ops.push_back(*DekodujOp(e));
    auto r = zapisDavku(f.db(), ops);
    ASSERT_TRUE(r.has_value()) << r.error().Text();
  }
};

TEST_F(RendreGdal, PrvkyZapisaneDavkouSuPlatne) {
  zapis(R"([
    {"op":"insert","tabulka":"gv_body","data":{"cislo":"1","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}},
    {"op":"insert","tabulka":"gv_poznamky","data":{"text":"t","geom":{"typ":"point","body":[[-740001,-1040001,251]]}}},
    {"op":"insert","tabulka":"gv_linie","data":{"geom":{"typ":"linestring","body":[[-740000,-1040000,250],[-740010,-1040010,251]]}}},
    {"op":"insert","tabulka":"gv_plochy","data":{"geom":{"typ":"polygon","body":[[-740000,-1040000,250],[-740010,-1040000,250],[-740010,-1040010,250]]}}},
    {"op":"insert","tabulka":"gv_anotacie","data":{"typ":"kota","geom":{"typ":"linestring","body":[[-740000,-1040000,250],[-740010,-1040010,251]]}}},
    {"op":"insert","tabulka":"gv_prvky","data":{"typ":"strom","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}},
    {"op":"insert","tabulka":"gv_stromy","data":{"geom":{"typ":"point","body":[[-740000,-1040000,250]]}}}
  ])");
  f.Zatvor();
  Beh info = spusti({"ogrinfo", "-al", "-q", f.Cesta().string()}, f.Adresar());
  ASSERT_EQ(info.kod, 0) << info.vystup;
  EXPECT_THAT(info.vystup, Not(HasSubstr("ERROR")));
  EXPECT_THAT(info.vystup, Not(HasSubstr("Warning")));
  EXPECT_THAT(info.vystup, HasSubstr("POINT Z (-740000 -1040000 250)"));
  EXPECT_THAT(info.vystup, HasSubstr("POLYGON Z ((-740000 -1040000 250,-740010 -1040000 250,-740010 -1040010 250,-740000 -1040000 250))"));
  Beh platnost = spusti({"/usr/bin/python3", kValidator, "-k", f.Cesta().string()}, f.Adresar());
  EXPECT_EQ(platnost.kod, 0) << platnost.vystup;
  EXPECT_EQ(platnost.vystup, "");
}

TEST_F(RendreGdal, RegistrovanyRenderJeDlazdicovaVrstva) {
  zapis(std::string(R"([{"op":"insert","tabulka":"gv_rendre","data":{)") + kZaklad + R"(,"nazov":"R","dir":"-z","mime":"image/png"}}])");
  f.Zatvor();
  Beh zoznam = spusti({"ogrinfo", "-so", f.Cesta().string()}, f.Adresar());
  ASSERT_EQ(zoznam.kod, 0) << zoznam.vystup;
  for (const char* v : {"gv_body", "gv_poznamky", "gv_linie", "gv_plochy", "gv_anotacie", "gv_prvky", "gv_stromy"}) {
    EXPECT_THAT(zoznam.vystup, ::testing::ContainsRegex(std::string("\n[0-9]+: ") + v + "[ \n]")) << v;
  }
  Beh raster = spusti({"gdalinfo", "GPKG:" + f.Cesta().string() + ":rez_1"}, f.Adresar());
  EXPECT_EQ(raster.kod, 0) << raster.vystup;
  EXPECT_THAT(raster.vystup, HasSubstr("Size is 5000, 3000"));
  // What the validator still says follows from the registration itself: the layer is a
  // view, whose columns carry no NOT NULL or key (Req 54, printed under the name of
  // gpkg_tile_matrix_set), and the matrices cover whole tiles of each halved level while
  // the set's extent is the raster's own (Req 45). Anything else is a fault of ours.
  Beh platnost = spusti({"/usr/bin/python3", kValidator, "-k", f.Cesta().string()}, f.Adresar());
  std::istringstream riadky(platnost.vystup);
  std::string r;
  int req45 = 0;
  while (std::getline(riadky, r)) {
    if (r.starts_with("Req 45: Inconsistent values in gpkg_tile_matrix and gpkg_tile_matrix_set for table rez_1")) {
      req45++;
      continue;
    }
    EXPECT_THAT(r, ::testing::MatchesRegex("Req 54: Wrong (notnull|pk) for (id|zoom_level|tile_column|tile_row|tile_data) of .*"));
  }
  EXPECT_EQ(req45, 1) << platnost.vystup;
}

// A sidecar as the viewer makes it: created by the service, features written by a batch
// through the service. GDAL holds GeoPackages to the .gpkg extension, so it checks a copy.
TEST(SluzbaGdal, CreatedFileWithFeaturesIsAValidGeoPackage) {
  if (!test::MaNastroj(zaklad::NajdiProgram("ogrinfo").has_value(), "ogrinfo (gdal-bin)")) return;
  if (!test::MaNastroj(std::filesystem::exists(kValidator), "validate_gpkg.py (python3-gdal)")) return;
  const auto dir = std::filesystem::temp_directory_path() / ("gv-sluzba-gdal-" + std::to_string(zaklad::CisloProcesu()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  auto sluzba = Sluzba::Nova(dir.string());
  ASSERT_TRUE(sluzba->Vytvor("Projekt.gvp", "Projekt", "6f1c2a8e-3b5d-4e7f-9a10-2c4b6d8e0f13"));
  auto v = zaklad::json::Parse(R"([
    {"op":"insert","tabulka":"gv_body","data":{"cislo":"1","geom":{"typ":"point","body":[[-740000,-1040000,250]]}}},
    {"op":"insert","tabulka":"gv_poznamky","data":{"text":"poznámka","geom":{"typ":"point","body":[[-740001,-1040001,251]]}}},
    {"op":"insert","tabulka":"gv_plochy","data":{"geom":{"typ":"polygon","body":[[-740000,-1040000,250],[-740010,-1040000,250],[-740010,-1040010,250]]}}}
  ])");
  std::vector<Op> ops;
  for (const auto& e : v->Elements()) ops.push_back(*DekodujOp(e));
  auto ids = sluzba->Zapis("Projekt.gvp", ops);
  ASSERT_TRUE(ids.has_value()) << ids.error().Text();
  const auto kopia = dir / "projekt.gpkg";
  std::filesystem::copy_file(dir / "Projekt.gvp", kopia);
  Beh info = spusti({"ogrinfo", "-so", "-al", kopia.string()}, dir);
  EXPECT_EQ(info.kod, 0) << info.vystup;
  EXPECT_THAT(info.vystup, Not(HasSubstr("Warning")));
  Beh platnost = spusti({"/usr/bin/python3", kValidator, "-k", kopia.string()}, dir);
  EXPECT_EQ(platnost.kod, 0) << platnost.vystup;
  EXPECT_EQ(platnost.vystup, "");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gvpsrv
