// The signature step of Over against the public Ed25519 vectors, and the base64 texts
// the key and signature arrive in.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/json.hpp"

namespace vydania {
namespace {

namespace json = zaklad::json;

const std::string kNepodpisany = "zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)";
const std::string kZlyKluc = "exe nemá platný verejný kľúč zoznamu vydaní";

// No value when the file is not there, which lets a test skip itself instead of failing on a
// machine without the vectors.
std::optional<std::string> vektory(const std::string& meno) {
  std::string cesta = std::string(GV_ED25519_DATA) + "/" + meno;
  if (!test::fs::exists(cesta)) return std::nullopt;
  return test::Obsah(cesta);
}

// What Over says about a message signed (or not) with the key: accepted means the
// signature step passed and the bytes went on to the JSON step.
bool prijaty(std::string_view sprava, std::string_view podpis, std::string_view kluc) {
  auto z = Over(sprava, test::Base64(podpis), test::Base64(kluc));
  // Only this exact text counts as a refusal. Another error must come from the JSON step: a key
  // error, for example, does not start with "zoznam vydaní: " and so fails the check below instead
  // of passing for a refusal.
  if (!z && z.error().Text() == kNepodpisany) return false;
  EXPECT_FALSE(z) << "arbitrary bytes must not pass as a list";
  if (!z) {
    EXPECT_TRUE(z.error().Text().starts_with("zoznam vydaní: ")) << z.error().Text();
  }
  return true;
}

TEST(OverPodpis, Wycheproof) {
  auto text = vektory("ed25519_test.json");
  if (!text) GTEST_SKIP() << "no shared Ed25519 vectors";
  auto v = json::Parse(*text);
  ASSERT_TRUE(v) << v.error().Text();
  int pocet = 0;
  for (const json::Value& skupina : v->Member("testGroups")->Elements()) {
    std::string kluc = test::ZHex(skupina.Member("publicKey")->Member("pk")->text());
    for (const json::Value& t : skupina.Member("tests")->Elements()) {
      std::string sprava = test::ZHex(t.Member("msg")->text());
      std::string podpis = test::ZHex(t.Member("sig")->text());
      // Every result other than "valid" must be refused.
      bool platny = t.Member("result")->text() == "valid";
      EXPECT_EQ(prijaty(sprava, podpis, kluc), platny)
          << "tcId " << t.Member("tcId")->Raw() << ": " << t.Member("comment")->text();
      ++pocet;
    }
  }
  // The exact count fails the test if the vector file is cut short or a group is passed over,
  // which the loop alone would not notice.
  EXPECT_EQ(pocet, 151);
}

TEST(OverPodpis, ReferencneOdpovede) {
  auto sign = vektory("sign.input");
  auto rfc = vektory("rfc8032_vectors.json");
  if (!sign || !rfc) GTEST_SKIP() << "no shared Ed25519 vectors";

  struct Pripad {
    std::string kluc, sprava, podpis;
  };
  std::vector<Pripad> pripady;
  std::istringstream riadky(*sign);
  for (std::string r; std::getline(riadky, r);) {
    std::vector<std::string> polia;
    std::istringstream s(r);
    // Fields are split at colons. An empty message between two colons still gives an empty field,
    // so the signature stays at index 3.
    for (std::string p; std::getline(s, p, ':');) polia.push_back(p);
    ASSERT_GE(polia.size(), 4u) << r;
    // The first 128 hex digits of the last field used are the 64 signature bytes; what follows
    // them is dropped.
    pripady.push_back({test::ZHex(polia[1]), test::ZHex(polia[2]), test::ZHex(polia[3].substr(0, 128))});
  }
  EXPECT_EQ(pripady.size(), 1024u);
  auto v = json::Parse(*rfc);
  ASSERT_TRUE(v);
  for (const json::Value& t : v->Member("vectors")->Elements()) {
    pripady.push_back({test::ZHex(t.Member("public_key")->text()), test::ZHex(t.Member("message")->text()),
                       test::ZHex(t.Member("signature")->text())});
  }

  for (size_t i = 0; i < pripady.size(); ++i) {
    const Pripad& p = pripady[i];
    EXPECT_TRUE(prijaty(p.sprava, p.podpis, p.kluc)) << "case " << i;
    // The same signature over a message one bit different, and a signature one bit
    // different, are refused.
    std::string ina = p.sprava.empty() ? std::string("x") : p.sprava;
    // An empty message has no bit to flip, so it was replaced by "x", which becomes "y" here;
    // either way the text differs from the signed one.
    ina[ina.size() / 2] ^= 0x01;
    EXPECT_FALSE(prijaty(ina, p.podpis, p.kluc)) << "case " << i;
    std::string iny = p.podpis;
    // The changed byte moves with the case number, so 1024 cases and more reach each of the 64
    // signature positions at least 16 times.
    iny[i % 64] ^= 0x40;
    EXPECT_FALSE(prijaty(p.sprava, iny, p.kluc)) << "case " << i;
  }
}

TEST(OverPodpis, KlucAPodpisAkoText) {
  test::KlucovyPar k;
  // The smallest list used here that also passes the JSON step, so an accepted signature shows as
  // a success of Over, unlike the arbitrary bytes in prijaty.
  const std::string zoznam = R"({"format":1})";
  const std::string podpis = k.Podpis(zoznam);
  struct Pripad {
    std::string kluc, podpis, chyba;  // chyba empty: accepted
  };
  const std::string kluc = k.Verejny();
  // In base64 the 32-byte key takes 44 characters ending in one "=", and the 64-byte signature
  // takes 88 ending in "==". That is why cutting one character from the key, or two from the
  // signature, removes just the padding. Line breaks inside the text are accepted, a space inside
  // is not.
  const Pripad pripady[] = {
      {kluc, podpis, ""},
      {" \t" + kluc + "\r\n", "\n " + podpis + " \r\n", ""},     // white space around both
      {"\u00A0" + kluc + "\u3000", podpis + "\u2028", ""},      // Unicode white space, as trimmed
      {kluc, podpis.substr(0, 40) + "\r\n" + podpis.substr(40), ""},  // a line break inside
      {"", podpis, kZlyKluc},
      {kluc.substr(0, kluc.size() - 1), podpis, kZlyKluc},        // padding missing
      {test::Base64(std::string(31, 'k')), podpis, kZlyKluc},
      {test::Base64(std::string(33, 'k')), podpis, kZlyKluc},
      {"*" + kluc.substr(1), podpis, kZlyKluc},
      {kluc, "", kNepodpisany},
      {kluc, podpis.substr(0, podpis.size() - 2), kNepodpisany},  // "==" missing
      {kluc, podpis + "AAAA", kNepodpisany},                        // 67 bytes
      {kluc, test::Base64(std::string(64, '\0')), kNepodpisany},
      {kluc, podpis.substr(0, 20) + " " + podpis.substr(20), kNepodpisany},
  };
  for (const Pripad& p : pripady) {
    auto z = Over(zoznam, p.podpis, p.kluc);
    if (p.chyba.empty()) {
      EXPECT_TRUE(z) << p.kluc << " / " << p.podpis << ": " << z.error().Text();
    } else {
      // A case that is accepted by mistake compares "" with the expected text, so the failure
      // shows which error was missing.
      EXPECT_EQ(z ? "" : z.error().Text(), p.chyba) << p.kluc << " / " << p.podpis;
    }
  }
  // Another publisher's key does not verify our lists.
  test::KlucovyPar cudzi;
  // The key is well formed, so the refusal must come from the verification and carry the signature
  // error, not the key error.
  auto z = Over(zoznam, podpis, cudzi.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), kNepodpisany);
}

}  // namespace
}  // namespace vydania
