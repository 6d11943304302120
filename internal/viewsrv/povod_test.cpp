/*
 * Tests the host, origin and CORS rules against a fake machine whose addresses, name and clock
 * each test controls, so cache expiry is checked without waiting. The fixture builds a fresh
 * machine and fresh rules for each test, so allowed names and cached addresses do not carry over.
 * Most tests run a table of inputs with expected results and print the input when one fails.
 */
#include "internal/viewsrv/povod.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "internal/http/httptest/zaznam.hpp"

namespace viewsrv {
namespace {

using httptest::TestRequest;
using httptest::Zaznam;

// The machine, as the tests see it: one LAN address per family, a host name, a clock
// the test moves, and counters of how often the system was asked.
struct FalosnyStroj {
  std::vector<std::string> adresy{"127.0.0.1", "192.168.7.20", "fe80::1", "2001:db8::20", "::1"};
  // Mixed case on purpose: the rules must lower it before comparing with a normalised host.
  zaklad::Vysledok<std::string> meno = std::string("Pracovna-Stanica");
  std::chrono::steady_clock::time_point cas{};
  // Plain integers suffice even in the threaded test, since the rules call the source with their
  // mutex held.
  int dotazy_adries = 0;
  int dotazy_mena = 0;

  // The functions capture this, so the machine must stay at its address and outlive the rules that
  // use them.
  ZdrojAdries Zdroj() {
    return ZdrojAdries{
        .adresy = [this] { ++dotazy_adries; return adresy; },
        .meno_stroja = [this] { ++dotazy_mena; return meno; },
        .teraz = [this] { return cas; },
    };
  }
};

class PovodTest : public ::testing::Test {
 protected:
  // Declared before p_ because members are built in this order, and p_ takes its source from
  // stroj_.
  FalosnyStroj stroj_;
  PravidlaPovodu p_{stroj_.Zdroj()};
};

TEST_F(PovodTest, HostValues) {
  // The extras arrive untidy: spaces and capitals, an empty entry that must be skipped, brackets
  // and ports. The table then asks for them in other spellings, such as "nas" for "nas:80".
  p_.PovolHosty({" Alias.Firma.sk ", "", "[2001:db8::99]:8471", "nas:80"});
  struct {
    const char* host;
    bool dovoleny;
  } pripady[] = {
      {"", true},
      {"LOCALHOST:8471", true},
      {"localhost", true},
      {"127.0.0.1:8471", true},
      {"127.3.4.5", true},
      {"[::1]:8471", true},
      {"[::ffff:127.0.0.1]:80", true},
      {"192.168.7.20:8471", true},
      {"[2001:DB8::20]:8471", true},
      {"pracovna-stanica", true},
      {"PRACOVNA-STANICA:8471", true},
      {"alias.firma.sk:8471", true},
      {"2001:db8::99", true},
      {"nas", true},
      {"192.168.7.21", false},
      {"evil.example", false},
      {"pracovna-stanica.evil.example", false},
      {"localhost.evil.example", false},
      {"0.0.0.0", false},
  };
  // The refused names include an allowed name used as the front of a longer one, so a prefix match
  // would fail here.
  for (const auto& p : pripady) EXPECT_EQ(p_.HostDovoleny(p.host), p.dovoleny) << p.host;
}

// A bare "::1" must survive whole, although its colons could be taken for a port separator.
TEST_F(PovodTest, HostnameNormalisation) {
  EXPECT_EQ(hostnameZ("  Ab.C:80 "), "ab.c");
  EXPECT_EQ(hostnameZ("[::1]:8471"), "::1");
  EXPECT_EQ(hostnameZ("[::1]"), "::1");
  EXPECT_EQ(hostnameZ("::1"), "::1");
  EXPECT_EQ(hostnameZ("   "), "");
}

// Moves the clock across the refresh limit and counts the calls to tell a cached answer from a new
// one.
TEST_F(PovodTest, AddressCacheIsRefreshedAfterAMinuteAndNameLookedUpUntilFound) {
  stroj_.meno = zaklad::Zle(zaklad::Error::New("bez mena"));
  EXPECT_TRUE(p_.HostDovoleny("192.168.7.20"));
  EXPECT_FALSE(p_.HostDovoleny("pracovna-stanica"));
  // Two checks, one query: the first filled the cache and the second reused it, without retrying
  // the failed name either.
  EXPECT_EQ(stroj_.dotazy_adries, 1);

  stroj_.adresy = {"10.0.0.5"};
  stroj_.meno = std::string("Pracovna-Stanica");
  // Exactly at the limit the cache is still valid, so neither the new address nor the new name is
  // seen yet.
  stroj_.cas += std::chrono::seconds(60);
  EXPECT_TRUE(p_.HostDovoleny("192.168.7.20"));  // still the old list
  EXPECT_FALSE(p_.HostDovoleny("10.0.0.5"));
  EXPECT_EQ(stroj_.dotazy_adries, 1);

  stroj_.cas += std::chrono::seconds(1);
  EXPECT_TRUE(p_.HostDovoleny("10.0.0.5"));
  EXPECT_FALSE(p_.HostDovoleny("192.168.7.20"));
  EXPECT_TRUE(p_.HostDovoleny("pracovna-stanica"));
  EXPECT_EQ(stroj_.dotazy_adries, 2);

  // Once found, the name is not asked for again.
  int mena = stroj_.dotazy_mena;
  // Far enough for another address refresh, which would also ask for the name if it were still
  // empty.
  stroj_.cas += std::chrono::seconds(120);
  EXPECT_TRUE(p_.HostDovoleny("pracovna-stanica"));
  EXPECT_EQ(stroj_.dotazy_mena, mena);
}

// An empty list is cached like any other. The address that appears afterwards stays refused until
// the clock passes the minute, while loopback needs no list.
TEST_F(PovodTest, FailedEnumerationAllowsOnlyLoopbackUntilTheNextRefresh) {
  stroj_.adresy = {};
  EXPECT_FALSE(p_.HostDovoleny("192.168.7.20"));
  EXPECT_TRUE(p_.HostDovoleny("127.0.0.1"));
  stroj_.adresy = {"192.168.7.20"};
  EXPECT_FALSE(p_.HostDovoleny("192.168.7.20"));
  stroj_.cas += std::chrono::seconds(61);
  EXPECT_TRUE(p_.HostDovoleny("192.168.7.20"));
}

// The refused rows each add one thing to an acceptable origin, such as a path, query, fragment or
// user, or use another scheme, no host or a foreign host.
TEST_F(PovodTest, Origins) {
  struct {
    const char* origin;
    bool dovoleny;
  } pripady[] = {
      {"", true},
      {"http://127.0.0.1:8471", true},
      {"HTTP://LOCALHOST:8471", true},
      {"https://localhost", true},
      {"http://[::1]:8471", true},
      {"http://192.168.7.20:8471", true},
      {"http://127.0.0.1:8471/", false},
      {"http://127.0.0.1:8471/x", false},
      {"http://127.0.0.1:8471?x", false},
      {"http://127.0.0.1:8471#x", false},
      {"http://user@127.0.0.1:8471", false},
      {"null", false},
      {"file://", false},
      {"file:///etc/passwd", false},
      {"ftp://127.0.0.1", false},
      {"http://", false},
      {"http://evil.example", false},
      {"http://127.0.0.1.evil.example", false},
      {"http://%zz", false},
  };
  for (const auto& p : pripady) EXPECT_EQ(p_.OriginDovoleny(p.origin), p.dovoleny) << p.origin;
}

// Compares the full message, so the table also fixes which rule refuses first. An empty Origin
// with "cross-site" must give the same refusal as a missing one, and a foreign Host is refused
// despite a local Origin.
TEST_F(PovodTest, WriteRefusals) {
  struct {
    const char* host;
    const char* origin;  // nullptr: no header
    const char* site;
    std::string odmietnutie;
  } pripady[] = {
      {"localhost:8471", nullptr, nullptr, ""},
      {"localhost:8471", "http://localhost:8471", "same-origin", ""},
      {"localhost:8471", nullptr, "same-origin", ""},
      {"localhost:8471", nullptr, "cross-site",
       "zápis z cudzej stránky (Sec-Fetch-Site: cross-site) nie je dovolený"},
      {"localhost:8471", "", "cross-site", "zápis z cudzej stránky (Sec-Fetch-Site: cross-site) nie je dovolený"},
      {"localhost:8471", "http://evil.example", nullptr, "zápis z cudzej stránky (http://evil.example) nie je dovolený"},
      {"localhost:8471", "null", nullptr, "zápis z cudzej stránky (null) nie je dovolený"},
      {"evil.example", "http://localhost:8471", nullptr,
       "požiadavka na cudzieho hostiteľa evil.example (server odpovedá len na localhost / vlastnej adrese)"},
  };
  for (const auto& p : pripady) {
    TestRequest t("POST", "/gvp/write");
    t.Header("Host", p.host);
    // A null pointer leaves the header out, which is a different case from sending it empty.
    if (p.origin) t.Header("Origin", p.origin);
    if (p.site) t.Header("Sec-Fetch-Site", p.site);
    EXPECT_EQ(p_.PovodZapisuDovoleny(t.r), p.odmietnutie) << p.host << " " << (p.origin ? p.origin : "-");
  }
}

TEST_F(PovodTest, CorsAndPreflight) {
  {
    TestRequest t("OPTIONS", "/gvp/write");
    t.Header("Origin", "http://127.0.0.1:8471");
    Zaznam w;
    // Another Vary value is already there, and the rules must add to it rather than replace it.
    w.header().Add("Vary", "Accept-Encoding");
    p_.Preflight(w, t.r);
    EXPECT_EQ(w.status(), 204);
    EXPECT_EQ(w.sent().Values("Vary"), (std::vector<std::string>{"Accept-Encoding", "Origin"}));
    EXPECT_EQ(w.sent().Get("Access-Control-Allow-Origin"), "http://127.0.0.1:8471");
    EXPECT_EQ(w.sent().Get("Access-Control-Allow-Methods"), "GET, POST, OPTIONS");
    EXPECT_EQ(w.sent().Get("Access-Control-Allow-Headers"), "Content-Type");
    EXPECT_EQ(w.sent().Get("Access-Control-Max-Age"), "86400");
    EXPECT_FALSE(w.sent().Has("Access-Control-Allow-Credentials"));
    EXPECT_EQ(w.body, "");
  }
  {
    TestRequest t("OPTIONS", "/gvp/write");
    t.Header("Origin", "http://evil.example");
    Zaznam w;
    p_.Preflight(w, t.r);
    EXPECT_EQ(w.status(), 204);
    // Vary is the only header sent, which rules out every Access-Control header at once.
    EXPECT_EQ(w.sent().Entries().size(), 1u);
    EXPECT_EQ(w.sent().Get("Vary"), "Origin");
  }
}

// The sidecar routes set the CORS headers first and the preflight sets them again; Origin
// stands in Vary once, whatever was there before.
TEST_F(PovodTest, VaryNesieOriginRaz) {
  struct Pripad {
    std::vector<std::string> predtym, potom;
  } pripady[] = {
      {{}, {"Origin"}},
      {{"Accept-Encoding"}, {"Accept-Encoding", "Origin"}},
      {{"Accept-Encoding, origin"}, {"Accept-Encoding, origin"}},
      {{"Origin"}, {"Origin"}},
      {{"X-Origin"}, {"X-Origin", "Origin"}},
  };
  for (const auto& p : pripady) {
    // An allowed and a refused origin must give the same Vary, since it does not depend on the
    // decision.
    for (const char* origin : {"http://127.0.0.1:8471", "http://evil.example"}) {
      TestRequest t("OPTIONS", "/gvp/write");
      t.Header("Origin", origin);
      Zaznam w;
      for (const auto& v : p.predtym) w.header().Add("Vary", v);
      p_.CORS(w, t.r);
      p_.Preflight(w, t.r);
      EXPECT_EQ(w.sent().Values("Vary"), p.potom) << origin << " " << ::testing::PrintToString(p.predtym);
    }
  }
}

// Eight threads make 200 rounds of two checks each while thread 0 also adds names, so reads of the
// extras overlap with writes. The clock stands still, so the addresses are fetched just once.
TEST_F(PovodTest, ConcurrentChecksShareOneState) {
  std::atomic<int> zle{0};
  std::vector<std::thread> vlakna;
  for (int i = 0; i < 8; ++i) {
    vlakna.emplace_back([&, i] {
      for (int k = 0; k < 200; ++k) {
        // Failures are counted in an atomic and asserted once after the join.
        if (!p_.HostDovoleny("192.168.7.20")) ++zle;
        if (p_.HostDovoleny("cudzi")) ++zle;
        if (i == 0) p_.PovolHosty({"meno" + std::to_string(k)});
      }
    });
  }
  for (auto& v : vlakna) v.join();
  EXPECT_EQ(zle.load(), 0);
  // The last name added, at k = 199, must be visible once all threads have finished.
  EXPECT_TRUE(p_.HostDovoleny("meno199"));
}

}  // namespace
}  // namespace viewsrv
