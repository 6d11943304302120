/*
 * Pins the exact bytes and error texts of decoding and encoding plugin records, and how the line
 * reader cuts a byte stream. Record tests push literal JSON through the Citaj functions,
 * RiadokZiadosti and Zapis. Reader tests drive CitacRiadkov from scripted sources, so the test
 * decides where each read ends, and Riadky drains a reader and reports the state that stopped it.
 */
#include "internal/pluginy/protokol/protokol.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/pluginy/protokol/riadky.hpp"

namespace protokol {
namespace {

// What a line from a plugin is: a reply, an event, or nothing to act on.
TEST(Sprava, RepliesEventsAndIgnoredLines) {
  struct Pripad {
    std::string riadok;
    bool odpoved, udalost;
    std::string vysledok;
  };
  // An id that is present and not null makes a reply, so 0 counts. Without one, only a non-empty
  // udalost makes an event; the last three rows decode without error yet are neither.
  const std::vector<Pripad> pripady = {
      {R"({"id":0,"ok":true})", true, false, ""},
      {R"({"id":7,"ok":true,"vysledok": {"a" : [1, 2]}})", true, false, R"({"a":[1,2]})"},
      {R"({"id":3,"udalost":"x","data":1})", true, false, ""},  // both: a reply
      {R"({"udalost":"vyber","data":{"n":1}})", false, true, ""},
      {R"({"id":null,"udalost":"vyber"})", false, true, ""},
      {R"({"udalost":""})", false, false, ""},
      {R"({"ok":true})", false, false, ""},
      {"null", false, false, ""},
  };
  for (const auto& p : pripady) {
    auto s = CitajSpravu(p.riadok);
    ASSERT_TRUE(s) << p.riadok << ": " << s.error().Text();
    EXPECT_EQ(s->JeOdpoved(), p.odpoved) << p.riadok;
    EXPECT_EQ(s->JeUdalost(), p.udalost) << p.riadok;
    EXPECT_EQ(s->vysledok, p.vysledok) << p.riadok;
  }
  auto c = CitajSpravu(R"({"id":2,"ok":false,"chyba":{"kod":"CHYBA_CAD","sprava":"zlé","hresult":"0x1"}})");
  ASSERT_TRUE(c && c->chyba);
  EXPECT_EQ(c->chyba->Text(), "CHYBA_CAD: zlé");
  EXPECT_EQ(c->chyba->hresult, "0x1");

  for (std::string zly : {"[1]", R"({"id":"1"})", R"({"id":1.5})", "{", R"({"chyba":"x"})"}) {
    EXPECT_FALSE(CitajSpravu(zly)) << zly;
  }
  EXPECT_EQ(CitajSpravu(R"({"id":"1"})").error().Text(),
            "json: cannot unmarshal string into Go struct field Sprava.id of type int64");
}

TEST(Ziadost, CompactLineWithoutEmptyArgs) {
  EXPECT_EQ(RiadokZiadosti({1, "ping", ""}).value(), "{\"id\":1,\"op\":\"ping\"}\n");
  EXPECT_EQ(RiadokZiadosti({9, "flyTo", "{ \"x\" : 1,\n \"y\":[2] }"}).value(),
            "{\"id\":9,\"op\":\"flyTo\",\"args\":{\"x\":1,\"y\":[2]}}\n");
  EXPECT_FALSE(RiadokZiadosti({2, "x", "{nie json"}));
}

TEST(Manifest, RoundTripKeepsOrderAndOmitsEmpty) {
  const std::string vstup =
      R"({"neznamy":1,"id":"wms","druh":"sluzba","protokol":1,"cesty":["/wms"],)"
      R"("konfiguracia":[{"kluc":"k","typ":"cislo","nazov":"K","min":0,"default":null},)"
      R"({"kluc":"v","typ":"vyber","nazov":"V","default":"a","moznosti":["a","b"]}],)"
      R"("vrstvy":[{"id":"o","nazov":"Orto","zivy":true,"max_m_px":2.5}]})";
  auto m = CitajManifest(vstup);
  ASSERT_TRUE(m) << m.error().Text();
  std::string out;
  zaklad::json::Writer w(out);
  Zapis(w, *m);
  ASSERT_FALSE(w.Finish());
  // Output follows member order, so protokol moves to the front. min survives as 0 because it is
  // an optional that was set, while the null default, the empty top-level nazov and the unknown
  // key disappear.
  EXPECT_EQ(out,
            R"({"protokol":1,"druh":"sluzba","id":"wms","konfiguracia":[{"kluc":"k","typ":"cislo","nazov":"K","min":0},)"
            R"({"kluc":"v","typ":"vyber","nazov":"V","default":"a","moznosti":["a","b"]}],"cesty":["/wms"],)"
            R"("vrstvy":[{"id":"o","nazov":"Orto","zivy":true,"max_m_px":2.5}]})");
  EXPECT_EQ(CitajManifest(R"({"id":5})").error().Text(),
            "json: cannot unmarshal number into Go struct field Manifest.id of type string");
}

// A source that hands out the given pieces one read at a time.
CitacRiadkov::Zdroj Kusy(std::vector<std::string> kusy) {
  // i is the current piece and off the bytes of it already given, so a piece larger than buf spans
  // several reads. Pieces must not be empty: one would return 0, which the reader takes as the
  // end.
  size_t i = 0, off = 0;
  return [kusy = std::move(kusy), i, off](std::span<char> buf) mutable -> zaklad::Vysledok<size_t> {
    if (i == kusy.size()) return size_t{0};
    const std::string& k = kusy[i];
    size_t n = std::min(k.size() - off, buf.size());
    std::copy_n(k.data() + off, n, buf.data());
    off += n;
    if (off == k.size()) ++i, off = 0;
    return n;
  };
}

// Copies each line, because riadok() is a view into storage that a later Dalsi() may overwrite.
std::vector<std::string> Riadky(CitacRiadkov& c, CitacRiadkov::Stav* koniec) {
  std::vector<std::string> out;
  CitacRiadkov::Stav st;
  while ((st = c.Dalsi()) == CitacRiadkov::Stav::Riadok) out.emplace_back(c.riadok());
  *koniec = st;
  return out;
}

TEST(CitacRiadkov, SplitsAcrossReadsAndStopsPastTheLimit) {
  using S = CitacRiadkov::Stav;
  S koniec;
  CitacRiadkov a(Kusy({"a\r\nb", "c\n\n", "posledny"}));
  // The carriage return is kept, b and c join across two reads, the doubled line feed gives an
  // empty line, and the unterminated tail still comes out.
  EXPECT_EQ(Riadky(a, &koniec), (std::vector<std::string>{"a\r", "bc", "", "posledny"}));
  EXPECT_EQ(koniec, S::Koniec);
  EXPECT_EQ(a.Dalsi(), S::Koniec);

  // A line of exactly the limit with its line feed passes; one byte more stops the reader
  // for good, even though a good line follows.
  const std::string presne(kMaxRiadok - 1, 'x');
  std::vector<std::string> kusy;
  // Each piece exceeds the 65536-byte buffer, so the line is collected over many reads; 4194303 x
  // and the line feed make 4194304, exactly kMaxRiadok.
  for (size_t i = 0; i < presne.size(); i += 100000) kusy.push_back(presne.substr(i, 100000));
  kusy.push_back("\n" + std::string(kMaxRiadok, 'y') + "\nok\n");
  CitacRiadkov b(Kusy(kusy));
  auto riadky = Riadky(b, &koniec);
  ASSERT_EQ(riadky.size(), 1u);
  EXPECT_EQ(riadky[0].size(), kMaxRiadok - 1);
  EXPECT_EQ(koniec, S::Pridlhy);
  EXPECT_EQ(b.Dalsi(), S::Pridlhy);

  const zaklad::Error chyba = zaklad::Error::New("read |0: bad file descriptor");
  CitacRiadkov c([&, n = 0](std::span<char> buf) mutable -> zaklad::Vysledok<size_t> {
    if (n++ == 0) {
      buf[0] = 'z';
      return size_t{1};
    }
    return zaklad::Zle(chyba);
  });
  // The byte read before the failure is still handed out as a line; the error shows on the next
  // call.
  EXPECT_EQ(Riadky(c, &koniec), std::vector<std::string>{"z"});
  EXPECT_EQ(koniec, S::Chyba);
  EXPECT_EQ(c.chyba(), chyba);
}

}  // namespace
}  // namespace protokol
