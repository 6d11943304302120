/*
 * Checks the manifest rules, the value rules and the pluginy.json round trip, mostly as tables of
 * an input and the expected message. Manifests are built from JSON through CitajManifest, so the
 * tables show what a plugin would really declare. An error without content reads "<nil>", and the
 * tables write that as an empty string. The round trip is the only part that touches the disk,
 * inside a temporary folder.
 */
#include "internal/pluginy/konfig.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma.hpp"

namespace pluginy {
namespace {

namespace json = zaklad::json;

// The extra text is pasted before the closing brace, so it must be empty or start with a comma. An
// unreadable manifest makes value() throw and fails the test.
protokol::Manifest Cad(std::string_view navyse) {
  return protokol::CitajManifest(std::string(R"({"protokol":1,"druh":"cad","id":"a","jadro":["ping","identify",)"
                                             R"("getActiveFile","getSelection"],"schopnosti":["flyTo"])") +
                                 std::string(navyse) + "}")
      .value();
}

TEST(OverManifest, FirstFailureInOrder) {
  struct Pripad {
    std::string manifest, chyba;
  };
  const std::string sluzba = R"({"protokol":1,"druh":"sluzba","id":"s","cesty":)";
  // Each row passes the checks before the one it names, which pins their order. A tab in the id is
  // let through, so that row fails on the missing druh. "/cad2" and "/infox" are allowed because
  // only whole path segments are reserved, and so "/wms/" is the path reported.
  const std::vector<Pripad> pripady = {
      {R"({"druh":"cad"})", "manifest bez id"},
      {R"({"id":"a b"})", R"(id "a b" nesmie mať lomky ani medzery)"},
      {R"({"id":"a\\b"})", R"(id "a\\b" nesmie mať lomky ani medzery)"},
      {R"({"id":"a\tb"})", "manifest bez druh (cad | sluzba)"},
      {R"({"id":"a","druh":"CAD"})", R"(neznámy druh "CAD" (cad | sluzba))"},
      {R"({"id":"a","druh":"cad","protokol":2})", "protokol cad/2, hostiteľ má cad/1 — plugin sa nespustí"},
      {R"({"id":"a","druh":"cad","protokol":1,"jadro":["ping","identify","flyTo"]})",
       R"(manifest nedeklaruje jadro "getActiveFile")"},
      {sluzba + "[]}", "služba bez cesty (cesty: [\"/wms\"])"},
      {sluzba + R"(["/cad2","/infox","/wms/"]})", R"(cesta "/wms/": čakám tvar /meno)"},
      {sluzba + R"(["/a/../b"]})", R"(cesta "/a/../b": čakám tvar /meno)"},
      {sluzba + R"(["wms"]})", R"(cesta "wms": čakám tvar /meno)"},
      {sluzba + R"(["/cad/x"]})", R"(cesta "/cad/x" je vyhradená vieweru)"},
      {sluzba + R"(["/assets"]})", R"(cesta "/assets" je vyhradená vieweru)"},
      {sluzba + R"(["//x"]})", R"(cesta "//x" je vyhradená vieweru)"},
      {sluzba + R"(["/wms"],"konfiguracia":[{"typ":"bool"}]})", "pole konfigurácie bez kľúča"},
      {sluzba + R"(["/wms"],"konfiguracia":[{"kluc":"k","typ":"farba"}]})",
       R"(pole k: neznámy typ "farba" (bool | cislo | text | vyber))"},
      {sluzba + R"(["/cad2","/infox"],"konfiguracia":[{"kluc":"k","typ":"vyber"},{"kluc":"k","typ":"cislo"}]})", ""},
  };
  for (const auto& c : pripady) {
    auto m = protokol::CitajManifest(c.manifest);
    ASSERT_TRUE(m) << c.manifest;
    EXPECT_EQ(OverManifest(*m).Text(), c.chyba.empty() ? "<nil>" : c.chyba) << c.manifest;
  }
  EXPECT_FALSE(OverManifest(Cad("")));  // flyTo declared only as a capability
}

TEST(OverKonfiguraciu, ValuesAgainstFields) {
  // Field p offers no options and z has an unknown type. OverManifest would refuse z, but it is
  // not called here, so overKonfiguraciu has to cope with both fields by itself.
  auto m = Cad(R"(,"konfiguracia":[{"kluc":"b","typ":"bool"},{"kluc":"t","typ":"text"},)"
               R"({"kluc":"c","typ":"cislo","min":0,"max":10},{"kluc":"v","typ":"vyber","moznosti":["x","y"]},)"
               R"({"kluc":"p","typ":"vyber"},{"kluc":"z","typ":"farba"}])");
  struct Pripad {
    std::string kluc, hodnota, chyba;
  };
  // The number rows sit on and just outside the bounds: 0 and 10 fit, -1 and 10.5 do not. A null
  // is not taken as text.
  const std::vector<Pripad> pripady = {
      {"b", "true", ""},        {"b", "1", "b: čakám true/false"}, {"t", "\"a\"", ""},
      {"t", "null", "t: čakám text"}, {"c", "0", ""},            {"c", "10", ""},
      {"c", "10.5", "c: mimo rozsahu"}, {"c", "-1", "c: mimo rozsahu"}, {"c", "\"5\"", "c: čakám číslo"},
      {"v", "\"y\"", ""},       {"v", "\"q\"", R"(v: "q" nie je medzi možnosťami)"},
      {"v", "1", "v: čakám text"}, {"p", "\"x\"", R"(p: "x" nie je medzi možnosťami)"},
      {"z", "1", R"(z: neznámy typ poľa "farba" v manifeste)"}, {"n", "1", R"(neznámy kľúč konfigurácie "n")"},
  };
  for (const auto& c : pripady) {
    std::map<std::string, json::Value> h = {{c.kluc, json::Parse(c.hodnota).value()}};
    EXPECT_EQ(overKonfiguraciu(h, m).Text(), c.chyba.empty() ? "<nil>" : c.chyba) << c.kluc << "=" << c.hodnota;
  }
}

TEST(Konfig, RoundTripNullsAndNoPath) {
  zaklad::test::Adresar d;
  // The folders between the temporary one and the file do not exist yet, so the save has to create
  // them.
  const std::string cesta = (d.cesta / "novy" / "GV_Viewer" / "pluginy.json").string();
  Konfig k;
  k.zapnute = {{"b", true}, {"a", true}};
  // No manifest is consulted here, so values under an id without a plugin must come through a save
  // unchanged. The keys b and a test sorting inside nested objects.
  k.konfiguracia["zmazany"] = {{"x", json::Parse("[1, {\"b\":2,\"a\":1}]").value()}};
  // These values show the writer's forms: 2.50 comes back as 2.5, "<" is escaped and "é" is kept
  // as it is.
  k.konfiguracia["a"] = {{"t", json::Value::FromString("é<")}, {"n", json::Parse("2.50").value()}};
  ASSERT_FALSE(ulozKonfig(cesta, k));
  const std::string obsah = zaklad::CitajSubor(cesta).value();
  EXPECT_EQ(obsah, R"({
  "zapnute": {
    "a": true,
    "b": true
  },
  "konfiguracia": {
    "a": {
      "n": 2.5,
      "t": "é\u003c"
    },
    "zmazany": {
      "x": [
        1,
        {
          "a": 1,
          "b": 2
        }
      ]
    }
  }
})");
  EXPECT_FALSE(std::filesystem::exists(cesta + ".tmp"));
  // Text is compared instead of the structures: loading and encoding again must give the same
  // bytes.
  EXPECT_EQ(KodujKonfig(nacitajKonfig(cesta)), obsah);

  struct Pripad {
    std::string obsah;
    size_t zapnute, konfiguracia;
  };
  // The counts are the entries left after loading. A null section is the same as a missing one,
  // but one wrong value, "ano" for a bool, discards the whole file, including its valid
  // konfiguracia.
  for (const auto& c : std::vector<Pripad>{{R"({"zapnute":null,"konfiguracia":{"a":{"n":1}}})", 0, 1},
                                            {R"({"zapnute":{"a":false}})", 1, 0},
                                            {"nie json", 0, 0},
                                            {R"({"zapnute":{"a":"ano"},"konfiguracia":{"a":{"n":1}}})", 0, 0},
                                            {"[]", 0, 0}}) {
    ASSERT_FALSE(zaklad::ZapisSubor(cesta, c.obsah));
    Konfig n = nacitajKonfig(cesta);
    EXPECT_EQ(n.zapnute.size(), c.zapnute) << c.obsah;
    EXPECT_EQ(n.konfiguracia.size(), c.konfiguracia) << c.obsah;
  }
  // A file that does not exist loads as empty choices, and encoding those still writes both keys.
  EXPECT_EQ(KodujKonfig(nacitajKonfig(cesta + ".nie")), "{\n  \"zapnute\": {},\n  \"konfiguracia\": {}\n}");
  EXPECT_FALSE(ulozKonfig("", k));
}

}  // namespace
}  // namespace pluginy
