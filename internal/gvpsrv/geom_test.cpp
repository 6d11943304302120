/*
 * Checks KodujGeom on JSON literals: the exact bytes of a point, the counts and coordinates of
 * lines and polygons, and the text and kind of each refusal. koduj turns a literal into bytes,
 * which the tests compare as a hex dump or pick apart with u32 and suradnice at fixed offsets.
 * After an 8-byte header and a byte-order byte, the geometry type sits at offset 9 and its
 * contents start at 13.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "internal/gvpsrv/geom.hpp"
#include "internal/gvpsrv/vnutorne.hpp"

namespace gvpsrv {
namespace {

std::string hex(std::string_view b) {
  static const char* c = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: where char is signed, a byte such as 0xA1 would be negative and
  // index before the digit table.
  for (unsigned char x : b) {
    if (!out.empty()) out += ' ';
    out += c[x >> 4];
    out += c[x & 15];
  }
  return out;
}

zaklad::Vysledok<std::string> koduj(std::string_view text) {
  auto v = zaklad::json::Parse(text);
  EXPECT_TRUE(v.has_value()) << text;
  return KodujGeom(*v);
}

// Reads doubles from offset od to the end, dropping a tail shorter than 8 bytes. memcpy copes with
// unaligned offsets such as 13; the values come out right on a little-endian host.
std::vector<double> suradnice(const std::string& b, size_t od) {
  std::vector<double> out;
  for (size_t i = od; i + 8 <= b.size(); i += 8) {
    double d;
    std::memcpy(&d, b.data() + i, 8);
    out.push_back(d);
  }
  return out;
}

uint32_t u32(const std::string& b, size_t i) {
  uint32_t v;
  std::memcpy(&v, b.data() + i, 4);
  return v;
}

TEST(KodujGeom, BodPresneBajty) {
  auto g = koduj(R"({"typ":"point","body":[[1,2,3]]})");
  ASSERT_TRUE(g.has_value()) << g.error().Text();
  // A1 20 00 00 is 0x20A1 = 8353 and E9 03 00 00 is 1001, a point with Z; the last 24 bytes are 1,
  // 2 and 3 as doubles.
  EXPECT_EQ(hex(*g),
            "47 50 00 01 A1 20 00 00 01 E9 03 00 00 "
            "00 00 00 00 00 00 F0 3F 00 00 00 00 00 00 00 40 00 00 00 00 00 00 08 40");
  // Further points of a point are ignored; a coordinate may be a decimal text.
  auto p = koduj(R"({"typ":"point","body":[[-740000.5,"-1040000.25",250],[1,1,1],[2,2,2],[3,3,3],[4,4,4]]})");
  ASSERT_TRUE(p.has_value());
  // 8 + 1 + 4 bytes before the coordinates, then 24 for a single point.
  EXPECT_EQ(p->size(), 37u);
  EXPECT_EQ(suradnice(*p, 13), (std::vector<double>{-740000.5, -1040000.25, 250}));
}

TEST(KodujGeom, CiaraAPlocha) {
  auto c = koduj(R"({"typ":"linestring","body":[[1,2,3],[4,5,6]]})");
  ASSERT_TRUE(c.has_value());
  // A line keeps its point count at 13, so its coordinates start at 17.
  EXPECT_EQ(c->size(), 17u + 48u);
  EXPECT_EQ(u32(*c, 9), 1002u);
  EXPECT_EQ(u32(*c, 13), 2u);
  EXPECT_EQ(suradnice(*c, 17), (std::vector<double>{1, 2, 3, 4, 5, 6}));

  // An open ring is closed with a copy of its first point; a closed one is kept.
  auto otvorena = koduj(R"({"typ":"polygon","body":[[0,0,1],[1,0,1],[1,1,1]]})");
  ASSERT_TRUE(otvorena.has_value());
  // A polygon keeps its ring count at 13 and the ring's point count at 17; three points go in,
  // four are stored.
  EXPECT_EQ(otvorena->size(), 21u + 4 * 24u);
  EXPECT_EQ(u32(*otvorena, 9), 1003u);
  EXPECT_EQ(u32(*otvorena, 13), 1u);
  EXPECT_EQ(u32(*otvorena, 17), 4u);
  EXPECT_EQ(suradnice(*otvorena, 21), (std::vector<double>{0, 0, 1, 1, 0, 1, 1, 1, 1, 0, 0, 1}));
  auto uzavreta = koduj(R"({"typ":"polygon","body":[[0,0,1],[1,0,1],[1,1,1],[0,0,1]]})");
  ASSERT_TRUE(uzavreta.has_value());
  EXPECT_EQ(u32(*uzavreta, 17), 4u);
  EXPECT_EQ(uzavreta->size(), 21u + 4 * 24u);
  // A NaN never equals itself, so such a ring counts as open.
  auto nan = koduj(R"({"typ":"polygon","body":[["NaN",0,1],[1,0,1],[1,1,1],["NaN",0,1]]})");
  ASSERT_TRUE(nan.has_value());
  // Four points went in and the closing copy makes five.
  EXPECT_EQ(u32(*nan, 17), 5u);
}

TEST(KodujGeom, Chyby) {
  const std::string tvar = "geom: čakám {typ: point|linestring|polygon, body: [[Y,X,H],…]}";
  const std::string trojice = "geom.body: zoznam [Y, X, H] trojíc";
  const std::pair<const char*, std::string> pripady[] = {
      {"null", tvar},
      {"[1,2,3]", tvar},
      {R"({"typ":"Point","body":[[1,2,3]]})", tvar},
      {R"({"body":[[1,2,3]]})", tvar},
      {R"({"typ":"point"})", trojice},
      {R"({"typ":"point","body":[]})", trojice},
      {R"({"typ":"point","body":[[1,2]]})", trojice},
      {R"({"typ":"point","body":[[1,2,3,4]]})", trojice},
      {R"({"typ":"point","body":[1,2,3]})", trojice},
      {R"({"typ":"point","body":[[1,2,true]]})", "geom.body: nečíselná súradnica (true)"},
      {R"({"typ":"point","body":[[1,null,3]]})", "geom.body: nečíselná súradnica (<nil>)"},
      {R"({"typ":"point","body":[[1,"12,5",3]]})", "geom.body: nečíselná súradnica (12,5)"},
      {R"({"typ":"point","body":[[1,[2],3]]})", "geom.body: nečíselná súradnica ([2])"},
      {R"({"typ":"linestring","body":[[1,2,3]]})", "geom: linestring vyžaduje aspoň 2 body (dostal 1)"},
      {R"({"typ":"polygon","body":[[1,2,3],[1,2,4]]})", "geom: polygon vyžaduje aspoň 3 body (dostal 2)"},
  };
  for (const auto& [vstup, sprava] : pripady) {
    auto g = koduj(vstup);
    // Stops the test on an unexpected success, because error() below needs a failure.
    ASSERT_FALSE(g.has_value()) << vstup;
    EXPECT_EQ(g.error().Text(), sprava) << vstup;
    const auto* k = zaklad::As<ChybaKlienta>(g.error());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->StatusKod(), 0);
  }
}

}  // namespace
}  // namespace gvpsrv
