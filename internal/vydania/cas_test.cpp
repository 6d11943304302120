// The list's time and the remembered newest time: a replayed older list is refused.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

TEST(CasZoznamu, Tvary) {
  struct Pripad {
    std::string text, rfc, kratko;
  };
  const Pripad pripady[] = {
      {"2026-11-02T10:00:00Z", "2026-11-02T10:00:00Z", "2026-11-02 10:00 UTC"},
      {"  2026-11-02T10:00:59Z\n", "2026-11-02T10:00:59Z", "2026-11-02 10:00 UTC"},
      {"2026-11-02T11:30:00+01:30", "2026-11-02T10:00:00Z", "2026-11-02 10:00 UTC"},
      {"2026-11-01T23:00:00-11:00", "2026-11-02T10:00:00Z", "2026-11-02 10:00 UTC"},
      {"2026-11-02T10:00:00.250Z", "2026-11-02T10:00:00.25Z", "2026-11-02 10:00 UTC"},
      {"2026-11-02T10:00:00.1234567891234Z", "2026-11-02T10:00:00.123456789Z", "2026-11-02 10:00 UTC"},
      {"2024-02-29T00:00:00Z", "2024-02-29T00:00:00Z", "2024-02-29 00:00 UTC"},
      {"2000-01-01T00:30:00+01:00", "1999-12-31T23:30:00Z", "1999-12-31 23:30 UTC"},
      {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "0000-01-01 00:00 UTC"},
      {"9999-12-31T23:59:59Z", "9999-12-31T23:59:59Z", "9999-12-31 23:59 UTC"},
  };
  for (const Pripad& p : pripady) {
    auto c = CasZoznamu(p.text);
    ASSERT_TRUE(c) << p.text << ": " << c.error().Text();
    EXPECT_EQ(c->RFC3339(), p.rfc) << p.text;
    EXPECT_EQ(c->Kratko(), p.kratko) << p.text;
    // What is remembered reads back as the same moment.
    EXPECT_EQ(CasZoznamu(c->RFC3339()).value(), *c) << p.text;
  }

  for (const char* prazdny : {"", "  ", "\t\n"}) {
    auto c = CasZoznamu(prazdny);
    ASSERT_TRUE(c);
    EXPECT_TRUE(c->Nulovy());
  }
  EXPECT_TRUE(CasZoznamu("0001-01-01T00:00:00Z")->Nulovy());  // the zero time itself
  EXPECT_LT(*CasZoznamu("2026-11-02T10:00:00Z"), *CasZoznamu("2026-11-02T10:00:00.000000001Z"));
}

TEST(CasZoznamu, Neplatne) {
  for (const char* text : {
           "2026-11-02", "2026-11-02T10:00Z", "2026-11-02 10:00:00Z", "2026-11-02t10:00:00Z",
           "2026-11-02T10:00:00z", "2026-11-02T10:00:00", "2026-11-02T10:00:00+0100", "2026-11-02T10:00:00+01",
           "2026-13-02T10:00:00Z", "2026-00-02T10:00:00Z", "2026-02-29T10:00:00Z", "2026-04-31T10:00:00Z",
           "2026-11-02T24:00:00Z", "2026-11-02T10:60:00Z", "2026-11-02T10:00:60Z", "2026-11-02T10:00:00+24:00",
           "2026-11-02T10:00:00.Z", "2026-11-02T10:00:00,5Z", "2026-11-02T10:00:00Z\x01", "x2026-11-02T10:00:00Z",
           "+026-11-02T10:00:00Z", "2026-1-02T10:00:00Z", "2026-11-02T10:00:00Zx",
           // outside years 0..9999 once in UTC: it could not be remembered
           "0000-01-01T00:00:00+00:01", "9999-12-31T23:59:59-00:01",
       }) {
    std::string s(text);
    auto c = CasZoznamu(s);
    ASSERT_FALSE(c) << s;
    EXPECT_EQ(c.error().Text(), "zoznam vydaní má neplatný čas " + zaklad::Quote(s) + " (čakám RFC 3339)");
  }
}

// The settings file's part, in memory.
class PamatVPamati final : public Pamat {
 public:
  explicit PamatVPamati(std::string cas = {}) : cas_(std::move(cas)) {}
  std::string Posledny() override {
    std::lock_guard lock(mu_);
    return cas_;
  }
  zaklad::Error Zapamataj(const std::string& cas) override {
    std::lock_guard lock(mu_);
    if (chyba_) return chyba_;
    cas_ = cas;
    ++zapisov_;
    return {};
  }
  int zapisov() {
    std::lock_guard lock(mu_);
    return zapisov_;
  }
  void zlyhaj(zaklad::Error e) { chyba_ = std::move(e); }

 private:
  std::mutex mu_;
  std::string cas_;
  int zapisov_ = 0;
  zaklad::Error chyba_;
};

class OverCas : public ::testing::Test {
 protected:
  ~OverCas() override { NastavPamat(nullptr); }
  std::shared_ptr<PamatVPamati> pamat(std::string cas = {}) {
    auto p = std::make_shared<PamatVPamati>(std::move(cas));
    NastavPamat(p);
    return p;
  }
  static zaklad::Error over(std::string cas) {
    Zoznam z;
    z.Cas = std::move(cas);
    return overCas(z);
  }
};

TEST_F(OverCas, ProtiZapamatanemu) {
  const std::string starsi =
      "zoznam vydaní je starší než ten, ktorý program už videl (zoznam %s, program už videl 2026-11-02 10:00 UTC) — "
      "odmietam ho; ak je to vedomý návrat na staršie vydanie, vydavateľ musí zverejniť nový zoznam";
  struct Pripad {
    const char* nazov;
    std::string zapamatany, cas, chyba, potom;
    int zapisov;
  };
  const Pripad pripady[] = {
      {"bez dátumu, nič zapamätané", "", "", "", "", 0},
      {"bez dátumu po zapamätanom", "2026-11-02T10:00:00Z", "", zaklad::Sprintf(starsi, "bez dátumu"),
       "2026-11-02T10:00:00Z", 0},
      {"o sekundu starší", "2026-11-02T10:00:00Z", "2026-11-02T09:59:59Z",
       zaklad::Sprintf(starsi, "z 2026-11-02 09:59 UTC"), "2026-11-02T10:00:00Z", 0},
      {"rovnaký", "2026-11-02T10:00:00Z", "2026-11-02T11:00:00+01:00", "", "2026-11-02T10:00:00Z", 0},
      {"novší", "2026-11-02T10:00:00Z", "2026-11-02T10:00:01+00:00", "", "2026-11-02T10:00:01Z", 1},
      {"o zlomok novší", "2026-11-02T10:00:00Z", "2026-11-02T10:00:00.5Z", "", "2026-11-02T10:00:00.5Z", 1},
      {"prvý s dátumom", "", "2026-11-02T12:00:00+02:00", "", "2026-11-02T10:00:00Z", 1},
      {"zapamätaný nečitateľný", "včera", "2026-11-02T10:00:00Z", "", "2026-11-02T10:00:00Z", 1},
  };
  for (const Pripad& p : pripady) {
    auto m = pamat(p.zapamatany);
    zaklad::Error e = over(p.cas);
    EXPECT_EQ(e ? e.Text() : "", p.chyba) << p.nazov;
    EXPECT_EQ(m->Posledny(), p.potom) << p.nazov;
    EXPECT_EQ(m->zapisov(), p.zapisov) << p.nazov;
  }
}

TEST_F(OverCas, BezPamateAChybaPamate) {
  NastavPamat(nullptr);
  EXPECT_FALSE(over(""));
  EXPECT_FALSE(over("1999-01-01T00:00:00Z"));

  auto m = pamat("2026-11-02T10:00:00Z");
  const zaklad::Error plny = zaklad::Error::New("disk je plný");
  m->zlyhaj(plny);
  EXPECT_EQ(over("2027-01-01T00:00:00Z"), plny);
  EXPECT_FALSE(over("2026-11-02T10:00:00Z"));  // nothing to write, nothing fails
}

TEST_F(OverCas, ConcurrentZapamataNajnovsi) {
  auto m = pamat();
  std::vector<std::thread> vlakna;
  for (int i = 0; i < 16; ++i) {
    vlakna.emplace_back([i] {
      for (int j = 0; j < 20; ++j) {
        over(zaklad::Sprintf("2026-11-02T10:%02d:%02dZ", (i * 7 + j) % 60, (j * 13 + i) % 60));
      }
    });
  }
  for (auto& t : vlakna) t.join();
  // Whatever the interleaving, the time never moves back past the newest one seen.
  std::string najnovsi;
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 20; ++j) {
      najnovsi = std::max(najnovsi, zaklad::Sprintf("2026-11-02T10:%02d:%02dZ", (i * 7 + j) % 60, (j * 13 + i) % 60));
    }
  }
  EXPECT_EQ(m->Posledny(), najnovsi);
}

}  // namespace
}  // namespace vydania
