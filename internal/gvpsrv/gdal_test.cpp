// A new GVP as GIS tools see it: GDAL's ogrinfo and GeoPackage validator, and SQLite's own
// integrity check. Skipped where GDAL is not installed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>

#include "internal/gvpsrv/vnutorne.hpp"
#include "internal/gvpsrv/test_gvp.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvpsrv {
namespace {

constexpr const char* kValidator = "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

struct Beh {
  int kod = -1;
  std::string vystup;
  std::string chyby;
};

std::string vUvodzovkach(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

Beh spusti(const std::vector<std::string>& argv, const std::filesystem::path& adresar) {
  std::string prikaz;
  for (const auto& a : argv) prikaz += vUvodzovkach(a) + " ";
  const auto out = adresar / "stdout", err = adresar / "stderr";
  prikaz += ">" + vUvodzovkach(out.string()) + " 2>" + vUvodzovkach(err.string());
  Beh v;
  auto stav = zaklad::SpustiVShelli(prikaz);
  v.kod = stav && stav->signal == 0 ? stav->kod : -1;
  v.vystup = zaklad::CitajSubor(out.string()).value_or("");
  v.chyby = zaklad::CitajSubor(err.string()).value_or("");
  return v;
}

// Layer name -> its "Geometry:" text and whether its SRS is EPSG:8353, from ogrinfo -so -al.
struct Vrstva {
  std::string geometria;
  bool epsg8353 = false;
};
std::map<std::string, Vrstva> vrstvy(const std::string& vystup) {
  std::map<std::string, Vrstva> out;
  std::istringstream in(vystup);
  std::string riadok;
  Vrstva* v = nullptr;
  while (std::getline(in, riadok)) {
    if (riadok.starts_with("Layer name: ")) v = &out[riadok.substr(12)];
    if (v == nullptr) continue;
    if (riadok.starts_with("Geometry: ")) v->geometria = riadok.substr(10);
    // The last line of a layer's WKT names the system itself.
    if (riadok == "    ID[\"EPSG\",8353]]") v->epsg8353 = true;
  }
  return out;
}

TEST(GpkgOverenie, NovySuborPrijmeGdal) {
  auto ogrinfo = zaklad::NajdiProgram("ogrinfo");
  if (!test::MaNastroj(ogrinfo.has_value(), "ogrinfo (gdal-bin)")) return;
  if (!test::MaNastroj(std::filesystem::exists(kValidator), "validate_gpkg.py (python3-gdal)")) return;

  // GDAL and the validator hold a GeoPackage to the .gpkg extension; a .gvp name only adds
  // that one complaint, which says nothing about the content.
  test::TestGvp f("projekt.gpkg");
  test::TestGvp::Vytvor(f);
  EXPECT_EQ(f.Hodnota("PRAGMA integrity_check"), "ok");
  f.Zatvor();

  Beh info = spusti({ogrinfo->string(), "-so", "-al", f.Cesta().string()}, f.Adresar());
  ASSERT_EQ(info.kod, 0) << info.chyby;
  EXPECT_EQ(info.chyby, "");
  EXPECT_EQ(info.vystup.find("Warning"), std::string::npos) << info.vystup;
  EXPECT_EQ(info.vystup.find("ERROR"), std::string::npos) << info.vystup;
  std::map<std::string, std::string> prvkove;
  for (const auto& [meno, v] : vrstvy(info.vystup)) {
    if (v.geometria == "None") continue;
    EXPECT_TRUE(v.epsg8353) << meno;
    prvkove[meno] = v.geometria;
  }
  EXPECT_EQ(prvkove, (std::map<std::string, std::string>{
                         {"gv_body", "3D Point"},
                         {"gv_poznamky", "3D Point"},
                         {"gv_linie", "3D Line String"},
                         {"gv_plochy", "3D Polygon"},
                         {"gv_anotacie", "3D Unknown (any)"},
                         {"gv_prvky", "Unknown (any)"},
                         {"gv_stromy", "3D Point"},
                     }));

  Beh platnost = spusti({"/usr/bin/python3", kValidator, "-k", f.Cesta().string()}, f.Adresar());
  EXPECT_EQ(platnost.kod, 0);
  EXPECT_EQ(platnost.vystup + platnost.chyby, "");
}

// A GeoPackage that GDAL made, with its own reference systems only, is migrated into a
// sidecar: the tables it gains are registered in srs 8353, so it gains that system's row
// too, the same row a new file has, and GIS tools still read it without a complaint.
TEST(GpkgOverenie, MigrovanyGdalSuborMaSvojSystem) {
  auto ogr2ogr = zaklad::NajdiProgram("ogr2ogr");
  auto ogrinfo = zaklad::NajdiProgram("ogrinfo");
  if (!test::MaNastroj(ogr2ogr && ogrinfo, "ogr2ogr or ogrinfo (gdal-bin)")) return;
  if (!test::MaNastroj(std::filesystem::exists(kValidator), "validate_gpkg.py (python3-gdal)")) return;

  test::TestGvp novy("novy.gvp");
  test::TestGvp::Vytvor(novy);
  const std::string riadokSrs =
      "SELECT srs_name || '|' || organization || '|' || organization_coordsys_id || '|' || definition || '|' || "
      "description FROM gpkg_spatial_ref_sys WHERE srs_id = 8353";
  const std::string vzor = novy.Hodnota(riadokSrs);
  ASSERT_NE(vzor, "");

  test::TestGvp f("cudzi.gpkg");
  f.Zatvor();
  std::filesystem::remove(f.Cesta());
  const auto zdroj = f.Adresar() / "body.geojson";
  ASSERT_FALSE(zaklad::ZapisSubor(zdroj.string(), R"({"type":"FeatureCollection","features":[{"type":"Feature",)"
                                                  R"("properties":{"meno":"a"},"geometry":{"type":"Point",)"
                                                  R"("coordinates":[17.1,48.1]}}]})"));
  Beh tvorba = spusti({ogr2ogr->string(), "-f", "GPKG", f.Cesta().string(), zdroj.string()}, f.Adresar());
  ASSERT_EQ(tvorba.kod, 0) << tvorba.chyby;

  auto db = sqlite::Databaza::Otvor(f.Cesta().string(), {});
  ASSERT_TRUE(db) << db.error().Text();
  auto zmeny = Migruj(*db, *SchemaProgramu());
  ASSERT_TRUE(zmeny) << zmeny.error().Text();
  EXPECT_THAT(*zmeny, ::testing::Contains("srs 8353"));
  EXPECT_THAT(*zmeny, ::testing::Not(::testing::Contains("srs 4326")));
  auto znova = Migruj(*db, *SchemaProgramu());
  ASSERT_TRUE(znova);
  EXPECT_THAT(*znova, ::testing::IsEmpty());
  db->Zatvor();

  auto citanie = sqlite::Databaza::Otvor(f.Cesta().string(), {.rezim = sqlite::Rezim::Citanie});
  ASSERT_TRUE(citanie);
  auto st = citanie->Priprav(riadokSrs);
  ASSERT_TRUE(st) << st.error().Text();
  const bool riadok = st->Krok().value_or(false);
  EXPECT_TRUE(riadok);
  if (riadok) {
    EXPECT_EQ(st->Text(0), vzor);
  }

  Beh info = spusti({ogrinfo->string(), "-so", "-al", f.Cesta().string()}, f.Adresar());
  ASSERT_EQ(info.kod, 0) << info.chyby;
  EXPECT_EQ(info.chyby, "");
  EXPECT_THAT(info.vystup, ::testing::Not(::testing::HasSubstr("8353 ")));
  EXPECT_THAT(info.vystup, ::testing::HasSubstr("Layer name: body"));
  EXPECT_THAT(info.vystup, ::testing::HasSubstr("Layer name: gv_body"));
  Beh platnost = spusti({"/usr/bin/python3", kValidator, "-k", f.Cesta().string()}, f.Adresar());
  EXPECT_EQ(platnost.kod, 0);
  EXPECT_EQ(platnost.vystup + platnost.chyby, "");
}

}  // namespace
}  // namespace gvpsrv
