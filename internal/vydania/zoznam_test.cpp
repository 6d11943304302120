// Over on signed lists: what is accepted, what is refused and with which words.
#include <gtest/gtest.h>

#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"

namespace vydania {
namespace {

// The same words are expected for a changed byte, an added byte and a text that is no JSON,
// because Over stops at the signature in all three.
const std::string kNepodpisany = "zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)";
const std::string kDigest = std::string(64, 'a');

// The name and the digest are quoted by %q, but velkost goes in raw, so a case can pass 0 or -5 as
// a JSON number.
std::string polozka(std::string_view meno, std::string_view sha = kDigest, std::string_view velkost = "10") {
  return zaklad::Sprintf(R"({"edicia":"pro","meno":%q,"url":"x","velkost":%s,"sha256":%q})", meno, velkost, sha);
}

// The entries go between the brackets as they are, so the caller joins them with commas, and an
// empty text makes an empty list. The format is raw too, while the time is quoted.
std::string zoznam(std::string_view polozky, std::string_view format = "1", std::string_view cas = "") {
  return zaklad::Sprintf(R"({"format":%s,"cas":%q,"vydania":[%s]})", format, cas, polozky);
}

// GoogleTest builds a new fixture object for every test, so k belongs to one test and is shared by
// the signing and the checking inside it.
class OverZoznam : public ::testing::Test {
 protected:
  // The error text of Over for a list signed with our key ("" when accepted).
  std::string chyba(const std::string& text) {
    // The text is signed just as it is passed to Over, so the signature fits and an error here
    // comes from the parsing or the checks after it.
    auto z = Over(text, k.Podpis(text), k.Verejny());
    return z ? "" : z.error().Text();
  }
  test::KlucovyPar k;
};

TEST_F(OverZoznam, PoliaAkoJSON) {
  // One text for many decoding rules: "Format" and "CAS" match by case folding, the unknown member
  // with its nested value is skipped, the second "popis" replaces the first, and the null "nazov"
  // comes after a real one. The size 123456789012 does not fit in 32 bits, and the first digest
  // mixes both letter cases.
  const std::string text = R"({
    "Format": 1, "CAS": " 2026-11-02T10:00:00Z ", "prirucka": "https://web/prirucka",
    "neznamy": {"x": [1, 2]},
    "vydania": [
      {"edicia": "pro", "nazov": "Pro", "subor": "s", "popis": "Plná", "cislo": "1.2.3",
       "meno": "Grevanor3D_Pro_1.2.3.gvc", "url": "https://cdn/Grevanor3D_Pro_1.2.3.gvc",
       "velkost": 123456789012, "sha256": "ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789",
       "popis": "Posledný vyhráva", "nazov": null},
      {"EDICIA": "lite", "Meno": "Grevanor3D_Lite_10.0.22.gvc", "Velkost": 1, "Sha256": ")" + kDigest + R"("}
    ]})";
  auto z = Over(text, k.Podpis(text), k.Verejny());
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->Format, 1);
  // The spaces stay in the field although the time check accepted the text with them.
  EXPECT_EQ(z->Cas, " 2026-11-02T10:00:00Z ");
  EXPECT_EQ(z->Prirucka, "https://web/prirucka");
  ASSERT_EQ(z->Vydania.size(), 2u);
  const Vydanie& a = z->Vydania[0];
  EXPECT_EQ(a.Edicia, "pro");
  EXPECT_EQ(a.Nazov, "Pro");  // null leaves a text as it was
  EXPECT_EQ(a.Subor, "s");
  EXPECT_EQ(a.Popis, "Posledný vyhráva");
  EXPECT_EQ(a.Cislo, "1.2.3");
  EXPECT_EQ(a.URL, "https://cdn/Grevanor3D_Pro_1.2.3.gvc");
  EXPECT_EQ(a.Velkost, 123456789012);
  EXPECT_EQ(z->Vydania[1].Edicia, "lite");
  EXPECT_EQ(z->Vydania[1].Meno, "Grevanor3D_Lite_10.0.22.gvc");

  // Written out again, the entry has each key once, in the fixed order and not that of the input,
  // with the values that decoding settled on.
  std::string out;
  zaklad::json::Writer w(out);
  Zapis(w, a);
  ASSERT_FALSE(w.Finish());
  EXPECT_EQ(out, R"({"edicia":"pro","nazov":"Pro","subor":"s","popis":"Posledný vyhráva","cislo":"1.2.3",)"
                 R"("meno":"Grevanor3D_Pro_1.2.3.gvc","url":"https://cdn/Grevanor3D_Pro_1.2.3.gvc",)"
                 R"("velkost":123456789012,"sha256":"ABCDEF0123456789abcdef0123456789ABCDEF0123456789abcdef0123456789"})");
}

TEST_F(OverZoznam, PozmenenyBajtAleboCudziPodpis) {
  const std::string text = zoznam(polozka("Grevanor3D_Pro_1.2.3.gvc"));
  const std::string podpis = k.Podpis(text);
  // The untouched list must pass first, or the refusals below would prove nothing.
  ASSERT_TRUE(Over(text, podpis, k.Verejny()));
  // Still valid JSON, still a valid list: only the signature tells.
  std::string zmeneny = text;
  // The first "10" in the text is the size, which becomes 90: still a positive number, so no later
  // check would refuse the list.
  zmeneny[zmeneny.find("10")] = '9';
  auto z = Over(zmeneny, podpis, k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), kNepodpisany);
  // One byte more at the end (white space JSON ignores) is a different text.
  z = Over(text + " ", podpis, k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), kNepodpisany);
  // Not even the JSON syntax is looked at before the signature.
  z = Over("{nie je json", podpis, k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), kNepodpisany);
}

TEST_F(OverZoznam, Format) {
  EXPECT_EQ(chyba(zoznam("", "2")),
            "zoznam vydaní má formát 2, program pozná len 1 — aktualizuj program (Grevanor3D.exe)");
  // Without the member the format keeps its default of 0, and the message reports that number.
  EXPECT_EQ(chyba(R"({"vydania":[]})"),
            "zoznam vydaní má formát 0, program pozná len 1 — aktualizuj program (Grevanor3D.exe)");
  // A list of the right format with no releases and an empty time is accepted.
  EXPECT_EQ(chyba(zoznam("")), "");
}

TEST_F(OverZoznam, NeplatnaPolozkaZneplatniCelyZoznam) {
  // The name is held unquoted beside the entry, because the message shows it in quoted form.
  struct Pripad {
    std::string polozka, meno;
  };
  // First come a wrong ending and digests one character too short and too long, then sizes of
  // zero, below zero and missing, and after them names that break the pattern in one place each:
  // the prefix, the edition, the count of version parts, an empty part, or characters before or
  // after the name.
  const Pripad pripady[] = {
      {polozka("Grevanor3D_Pro_1.2.3.GVC"), "Grevanor3D_Pro_1.2.3.GVC"},
      {polozka("Grevanor3D_Pro_1.2.3.gvc", std::string(63, 'a')), "Grevanor3D_Pro_1.2.3.gvc"},
      {polozka("Grevanor3D_Pro_1.2.3.gvc", std::string(65, 'a')), "Grevanor3D_Pro_1.2.3.gvc"},
      {polozka("Grevanor3D_Pro_1.2.3.gvc", kDigest, "0"), "Grevanor3D_Pro_1.2.3.gvc"},
      {polozka("Grevanor3D_Pro_1.2.3.gvc", kDigest, "-5"), "Grevanor3D_Pro_1.2.3.gvc"},
      {R"({"meno":"Grevanor3D_Pro_1.2.3.gvc","sha256":")" + kDigest + R"("})", "Grevanor3D_Pro_1.2.3.gvc"},
      {polozka(""), ""},
      {polozka("grevanor3D_Pro_1.2.3.gvc"), "grevanor3D_Pro_1.2.3.gvc"},
      {polozka("Grevanor3D_Pro2_1.2.3.gvc"), "Grevanor3D_Pro2_1.2.3.gvc"},
      {polozka("Grevanor3D__1.2.3.gvc"), "Grevanor3D__1.2.3.gvc"},
      {polozka("Grevanor3D_Pro_1.2.gvc"), "Grevanor3D_Pro_1.2.gvc"},
      {polozka("Grevanor3D_Pro_1.2.3.4.gvc"), "Grevanor3D_Pro_1.2.3.4.gvc"},
      {polozka("Grevanor3D_Pro_1..3.gvc"), "Grevanor3D_Pro_1..3.gvc"},
      {polozka("Grevanor3D_Pro_1.2.3.gvc\n"), "Grevanor3D_Pro_1.2.3.gvc\n"},
      {polozka("../Grevanor3D_Pro_1.2.3.gvc"), "../Grevanor3D_Pro_1.2.3.gvc"},
      {polozka("Grevanor3D_Prö_1.2.3.gvc"), "Grevanor3D_Prö_1.2.3.gvc"},
      {polozka("Grevanor3D_Pro_١.2.3.gvc"), "Grevanor3D_Pro_١.2.3.gvc"},  // not an ASCII digit
  };
  const std::string dobra = polozka("Grevanor3D_Pro_1.2.3.gvc");
  for (const Pripad& p : pripady) {
    // The bad entry stands second, behind a good one, so this also shows that the check goes past
    // the first entry. Quote turns the line break in one of the names into the escape the message
    // carries.
    EXPECT_EQ(chyba(zoznam(dobra + "," + p.polozka)), "zoznam vydaní: neplatná položka " + zaklad::Quote(p.meno))
        << p.polozka;
  }
  // The lower limits still pass: a version of zeros, a one-letter edition and a size of 1.
  EXPECT_EQ(chyba(zoznam(dobra + "," + polozka("Grevanor3D_X_0.0.0.gvc", kDigest, "1"))), "");
}

TEST_F(OverZoznam, ChybyJSON) {
  struct Pripad {
    std::string text, chyba;
  };
  const std::string s = "zoznam vydaní: json: cannot unmarshal ";
  // The first two cases fail in the parser, the others in the Dekoder. A list that is no object is
  // reported without a field, an element that is no object under Zoznam.vydania, and a member
  // inside an element under Vydanie with its whole path. A whole-number field refuses 1e3 although
  // its value is whole.
  const Pripad pripady[] = {
      {"", "zoznam vydaní: unexpected end of JSON input"},
      {R"({"format":1,})", "zoznam vydaní: invalid character '}' looking for beginning of object key string"},
      {"[]", s + "array into Go value of type vydania.Zoznam"},
      {R"({"format":"1"})", s + "string into Go struct field Zoznam.format of type int"},
      {R"({"format":1.5})", s + "number 1.5 into Go struct field Zoznam.format of type int"},
      {R"({"format":1,"cas":5})", s + "number into Go struct field Zoznam.cas of type string"},
      {R"({"format":1,"vydania":{}})", s + "object into Go struct field Zoznam.vydania of type []vydania.Vydanie"},
      {R"({"format":1,"vydania":["x"]})", s + "string into Go struct field Zoznam.vydania of type vydania.Vydanie"},
      {R"({"format":1,"vydania":[{"velkost":"10"}]})",
       s + "string into Go struct field Vydanie.vydania.velkost of type int64"},
      {R"({"format":1,"vydania":[{"velkost":1e3}]})",
       s + "number 1e3 into Go struct field Vydanie.vydania.velkost of type int64"},
      {R"({"format":1,"vydania":[{"meno":true}]})", s + "bool into Go struct field Vydanie.vydania.meno of type string"},
      // The first error in the text is the one reported; decoding goes on after it.
      {R"({"prirucka":[],"format":"x"})", s + "array into Go struct field Zoznam.prirucka of type string"},
      {R"({"format":"x","format":1})", s + "string into Go struct field Zoznam.format of type int"},
  };
  // In the last case the second "format" does store 1, but the error kept from the first still
  // refuses the list.
  for (const Pripad& p : pripady) EXPECT_EQ(chyba(p.text), p.chyba) << p.text;
}

TEST_F(OverZoznam, NeplatnyCas) {
  // The missing T is what makes this time invalid, not the space in front, which is trimmed before
  // parsing. The message still quotes the text with that space.
  EXPECT_EQ(chyba(zoznam("", "1", " 2026-11-02 10:00:00Z")),
            "zoznam vydaní má neplatný čas \" 2026-11-02 10:00:00Z\" (čakám RFC 3339)");
  // An offset other than Z is accepted; this moment is 09:00 UTC.
  EXPECT_EQ(chyba(zoznam("", "1", "2026-11-02T10:00:00+01:00")), "");
}

}  // namespace
}  // namespace vydania
