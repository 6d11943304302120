// Sources and addresses, and loading a list from folders, http on this machine and https.

#include <gtest/gtest.h>

#include <chrono>

#include "internal/zaklad/platforma_skusky.hpp"
#include "internal/vydania/pomocky_test.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

// %q supplies the quotes around the digest. Sixty-four times b has the form of a SHA-256 value,
// which is enough here, since loading a list does not fetch the release.
const std::string kZoznam = zaklad::Sprintf(
    R"({"format":1,"cas":"2026-11-02T10:00:00Z","prirucka":"https://web/p","vydania":[)"
    R"({"edicia":"pro","meno":"Grevanor3D_Pro_1.2.3.gvc","url":"Grevanor3D_Pro_1.2.3.gvc","velkost":5,"sha256":%q}]})",
    std::string(64, 'b'));

TEST(Zdroje, Rozdelenie) {
  EXPECT_EQ(Zdroje(" ; https://vydania.example/gv ;  /mnt/zdiel/vydania ;  "),
            (std::vector<std::string>{"https://vydania.example/gv", "/mnt/zdiel/vydania"}));
  EXPECT_TRUE(Zdroje("").empty());
  // The no-break space is trimmed like a blank or a tab, so all three items come out empty and are
  // dropped.
  EXPECT_TRUE(Zdroje(" ;\t; \u00A0").empty());
  EXPECT_EQ(Zdroje("a;b;;c"), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Ciel, AdresySuborov) {
  struct Pripad {
    std::string zdroj, meno, ciel;
  };
  // An address source gets a closing slash and the name is resolved against it: for source path
  // /gv and name ../ine/a.gvc the base is /gv/, the two dots drop gv, and /ine/a.gvc remains. A
  // folder source only has the name joined to it, so /a.gvc stays inside /mnt/zdroj, while a name
  // that is a full address replaces either kind of source.
  const Pripad pripady[] = {
      {"https://h/gv", "vydania.json", "https://h/gv/vydania.json"},
      {"https://h/gv/", "vydania.json.sig", "https://h/gv/vydania.json.sig"},
      {"https://h/gv//", "a.gvc", "https://h/gv//a.gvc"},  // only one trailing slash is removed
      {"https://h", "a.gvc", "https://h/a.gvc"},
      {"https://h/gv", "sub/a.gvc", "https://h/gv/sub/a.gvc"},
      {"https://h/gv", "../ine/a.gvc", "https://h/ine/a.gvc"},
      {"https://h/gv", "./a.gvc", "https://h/gv/a.gvc"},
      {"https://h/gv", "/koren/a.gvc", "https://h/koren/a.gvc"},
      {"https://h/gv", "//cdn.example/a.gvc", "https://cdn.example/a.gvc"},
      {"https://h/gv", "a.gvc?v=2#x", "https://h/gv/a.gvc?v=2#x"},
      {"https://h/gv?k=1", "a.gvc", "https://h/a.gvc"},  // the query is no folder
      {"https://h/gv", "a b.gvc", "https://h/gv/a%20b.gvc"},
      {"https://h/gv", "a%20b.gvc", "https://h/gv/a%20b.gvc"},
      {"https://h/gv", "https://iny/a.gvc", "https://iny/a.gvc"},
      {"/mnt/zdroj", "http://127.0.0.1:8/a.gvc", "http://127.0.0.1:8/a.gvc"},
      {"https://h/gv", "100%.gvc", "https://h/gv/100%.gvc"},  // not a URL: joined as text
      {"https://h:bad/gv", "a.gvc", "https://h:bad/gv/a.gvc"},
      {"/mnt/zdroj", "vydania.json", "/mnt/zdroj/vydania.json"},
      {"/mnt/zdroj/", "sub/a.gvc", "/mnt/zdroj/sub/a.gvc"},
      {"/mnt/zdroj", "/a.gvc", "/mnt/zdroj/a.gvc"},
      {"zdroj", "./a.gvc", "zdroj/a.gvc"},
      {"HTTPS://h/gv", "a.gvc", "HTTPS:/h/gv/a.gvc"},  // only the exact prefixes make an address
  };
  for (const Pripad& p : pripady) EXPECT_EQ(ciel(p.zdroj, p.meno), p.ciel) << p.zdroj << " + " << p.meno;
}

TEST(OverAdresu, LenTentoPocitacCezHttp) {
  // An error object tests false when it is empty, so EXPECT_FALSE means the address passed. The
  // folder and the ftp address pass too, because only plain http is limited here; otvor takes what
  // is not http or https as a file.
  for (const char* ok : {"http://127.0.0.1:8471/gv", "http://127.0.0.1/", "http://localhost:9/x", "http://localhost",
                         "http://[::1]:80/", "http://[::1]/", "https://vydania.example/gv", "/mnt/zdroj",
                         "ftp://x/"}) {
    EXPECT_FALSE(overAdresu(ok)) << ok;
  }
  for (const char* zle : {"http://vydania.example/gv", "http://127.0.0.2:80/", "http://localhost.example/",
                          "http://127.0.0.1@evil.example/", "http://127.0.0.1.evil.example/", "http://LOCALHOST/",
                          "http://[::2]/"}) {
    zaklad::Error e = overAdresu(zle);
    EXPECT_EQ(e ? e.Text() : "", zaklad::Sprintf("zdroj vydaní %s nie je https:// — nešifrovanému zdroju program neverí", zle));
  }
  // The unclosed bracket leaves no host to compare, so the parse error itself comes back instead
  // of the message about https.
  zaklad::Error e = overAdresu("http://[::1");
  EXPECT_TRUE(e);
  EXPECT_EQ(e.Text(), "parse \"http://[::1\": missing ']' in host");
}

class Nacitanie : public ::testing::Test {
 protected:
  // The memory and the certificate file are process-wide; left in place, they would carry over
  // into the next test.
  ~Nacitanie() override {
    NastavPamat(nullptr);
    nastavCaSubor({});
  }
  test::KlucovyPar k;
  test::DocasnyAdresar d;
  zaklad::Kontext ctx;
};

TEST_F(Nacitanie, ZPriecinka) {
  test::ZverejniZoznam(d.cesta / "zdroj", k, kZoznam);
  auto z = Nacitaj(ctx, d / "zdroj", k.Verejny());
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->Prirucka, "https://web/p");
  ASSERT_EQ(z->Vydania.size(), 1u);
  EXPECT_EQ(z->Vydania[0].Velkost, 5);

  test::fs::remove(d.cesta / "zdroj" / "vydania.json.sig");
  z = Nacitaj(ctx, d / "zdroj", k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), "zoznam vydaní nie je podpísaný (chýba vydania.json.sig) — odmietam ho");

  z = Nacitaj(ctx, "", k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), "exe nemá nastavený zdroj vydaní");
}

TEST_F(Nacitanie, PamatOdmietneStarsiZoznam) {
  // Starts empty, like settings that have not seen a list yet, and keeps what Zapamataj is given
  // so that the test can read it.
  struct Pamat1 final : Pamat {
    std::string cas;
    std::string Posledny() override { return cas; }
    zaklad::Error Zapamataj(const std::string& c) override {
      cas = c;
      return {};
    }
  };
  auto p = std::make_shared<Pamat1>();
  NastavPamat(p);
  test::ZverejniZoznam(d.cesta / "novy", k, kZoznam);
  std::string stary = kZoznam;
  // The date is changed before publishing, so the older list carries a valid signature and can be
  // refused for its time alone.
  stary.replace(stary.find("2026-11-02"), 10, "2026-10-01");
  test::ZverejniZoznam(d.cesta / "stary", k, stary);

  // The newer list must load first. In the other order the October time would be remembered and
  // the November one would count as newer, so both would pass.
  ASSERT_TRUE(Nacitaj(ctx, d / "novy", k.Verejny()));
  EXPECT_EQ(p->cas, "2026-11-02T10:00:00Z");
  auto z = Nacitaj(ctx, d / "stary", k.Verejny());
  ASSERT_FALSE(z);
  EXPECT_TRUE(z.error().Text().starts_with("zoznam vydaní je starší než ten, ktorý program už videl (zoznam z "
                                           "2026-10-01 10:00 UTC, program už videl 2026-11-02 10:00 UTC)"))
      << z.error().Text();
}

TEST_F(Nacitanie, ZoZdrojovPoradieAChyby) {
  // Two sources that fail: their messages, in order, joined.
  auto z = NacitajZoZdrojov(ctx, " ; https://127.0.0.1:1 ; " + d / "nie" + " ;  ", k.Verejny());
  ASSERT_FALSE(z);
  const std::string text = z.error().Text();
  const std::string prva = "zoznam vydaní sa nedá načítať (https://127.0.0.1:1): Get \"https://127.0.0.1:1/vydania.json\": ";
  const std::string druha = "; zoznam vydaní sa nedá načítať (" + d / "nie" + "): open " + d / "nie/vydania.json" +
                            ": no such file or directory";
  EXPECT_TRUE(text.starts_with(prva)) << text;
  EXPECT_TRUE(text.ends_with(druha)) << text;
  // The first separator found must be the one that opens the second message. That shows exactly
  // two messages were joined and that the empty items around them added none.
  EXPECT_EQ(text.find("; "), text.size() - druha.size()) << text;

  z = NacitajZoZdrojov(ctx, " ; ", k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(), "exe nemá nastavený zdroj vydaní");

  // The first source that works is the one returned.
  test::ZverejniZoznam(d.cesta / "zdroj", k, kZoznam);
  z = NacitajZoZdrojov(ctx, d / "nie" + ";" + d / "zdroj" + ";" + d / "zdroj2", k.Verejny());
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->zdroj, d / "zdroj");

  // A list signed by someone else is refused like a broken source, and the next is tried.
  test::KlucovyPar cudzi;
  test::ZverejniZoznam(d.cesta / "cudzi", cudzi, kZoznam);
  z = NacitajZoZdrojov(ctx, d / "cudzi" + ";" + d / "zdroj", k.Verejny());
  ASSERT_TRUE(z);
  EXPECT_EQ(z->zdroj, d / "zdroj");

  // Once the context is done no further source is tried.
  zaklad::Kontext zruseny;
  zruseny.Zrus();
  z = NacitajZoZdrojov(zruseny, d / "nie" + ";" + d / "zdroj", k.Verejny());
  ASSERT_FALSE(z);
  // A single message proves the stop: zdroj holds a good list, and trying it would have added a
  // second message or succeeded. The wording is that of an abandoned wait, not of a missing file.
  EXPECT_EQ(z.error().Text(), "zoznam vydaní sa nedá načítať (" + d / "nie" + "): " + d / "nie/vydania.json" +
                                  ": priečinok neodpovedá (context canceled)");
  // The cause passes through two wrappings, the %w in nacitaj and the Wrap in NacitajZoZdrojov,
  // and must still be found.
  EXPECT_TRUE(zaklad::Is(z.error(), zaklad::ErrZruseny));
}

TEST_F(Nacitanie, HttpLenNaTomtoPocitaci) {
  auto obsluha = [&](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (cesta == "/gv/vydania.json") posli(test::Odpoved(200, kZoznam));
    else if (cesta == "/gv/vydania.json.sig") posli(test::Odpoved(200, k.Podpis(kZoznam)));
    else posli(test::Odpoved(404, "404 page not found\n"));
  };
  test::TestServer lokalny(obsluha);
  auto z = Nacitaj(ctx, lokalny.URL() + "/gv/", k.Verejny());
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->Vydania.size(), 1u);
  EXPECT_EQ(lokalny.Poziadavky(), 2);

  // The same server reached as another host is never asked.
  test::TestServer iny(obsluha, nullptr, "127.0.0.2");
  const std::string zdroj = iny.URL() + "/gv";
  z = Nacitaj(ctx, zdroj, k.Verejny());
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Text(), "zoznam vydaní sa nedá načítať (" + zdroj + "): zdroj vydaní " + zdroj +
                                  "/vydania.json nie je https:// — nešifrovanému zdroju program neverí");
  // The message alone would not show when the refusal came; a count of zero shows that no request
  // was sent to the server.
  EXPECT_EQ(iny.Poziadavky(), 0);

  z = Nacitaj(ctx, lokalny.URL() + "/ine", k.Verejny());
  ASSERT_FALSE(z);
  EXPECT_EQ(z.error().Text(), "zoznam vydaní sa nedá načítať (" + lokalny.URL() + "/ine): " + lokalny.URL() +
                                  "/ine/vydania.json: HTTP 404");
}

TEST_F(Nacitanie, PresmerovanieLenNaTentoPocitac) {
  auto obsluha = [&](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (cesta == "/gv/vydania.json") posli(test::Odpoved(200, kZoznam));
    else if (cesta == "/gv/vydania.json.sig") posli(test::Odpoved(200, k.Podpis(kZoznam)));
    else posli(test::Odpoved(404, ""));
  };
  test::TestServer iny(obsluha, nullptr, "127.0.0.2");
  // /na/<i>/<name> redirects to ciele[i] + <name>.
  std::vector<std::string> ciele;
  // The handler holds ciele by reference, since the targets contain ports known only once the
  // servers run. It must be filled before the first redirect is asked for, or at() throws.
  test::TestServer lokalny([&](const std::string& cesta, const test::TestServer::Posli& posli) {
    if (!cesta.starts_with("/na/")) return obsluha(cesta, posli);
    // For /na/0/vydania.json the character at 4 is the index 0 and the text from 6 is
    // vydania.json. One digit is read, so at most ten targets fit.
    const std::string& ciel = ciele.at(static_cast<size_t>(cesta[4] - '0'));
    posli(test::Odpoved(302, "", "Location: " + ciel + cesta.substr(6) + "\r\n"));
  });
  const std::string port = lokalny.URL().substr(lokalny.URL().rfind(':') + 1);
  const std::string velkymi = "HTTP" + iny.URL().substr(4);
  // Entry 2 leads back to entry 0 on this server and so makes two hops. Entry 5 is a path without
  // a host, to be resolved against the server that sent it.
  ciele = {iny.URL() + "/gv/", "http://vydania.example/gv/", "/na/0/", velkymi + "/gv/",
           "http://localhost:" + port + "/gv/", "/gv/"};

  struct Pripad {
    int ciel;
    std::string odmietnuta;  // the hop refused, empty when the list loads
  };
  const Pripad pripady[] = {
      {0, iny.URL() + "/gv/vydania.json"},
      {1, "http://vydania.example/gv/vydania.json"},  // refused before the name is even looked up
      {2, iny.URL() + "/gv/vydania.json"},             // the second hop leaves this machine
      {3, iny.URL() + "/gv/vydania.json"},             // the scheme in capitals is still plain http
      {4, ""},
      {5, ""},
  };
  for (const Pripad& p : pripady) {
    const std::string zdroj = lokalny.URL() + "/na/" + std::to_string(p.ciel);
    auto z = Nacitaj(ctx, zdroj, k.Verejny());
    if (p.odmietnuta.empty()) {
      EXPECT_TRUE(z) << zdroj << ": " << z.error().Text();
      continue;
    }
    // Get names the address first asked for, while the refusal names the hop that was turned down,
    // so for entry 2 the two lie two redirects apart.
    EXPECT_EQ(z ? "" : z.error().Text(), "zoznam vydaní sa nedá načítať (" + zdroj + "): Get \"" + zdroj +
                                             "/vydania.json\": zdroj vydaní " + p.odmietnuta +
                                             " nie je https:// — nešifrovanému zdroju program neverí");
  }
  EXPECT_EQ(iny.Poziadavky(), 0);
}

TEST_F(Nacitanie, RuraVZdrojiSaOdmietneHned) {
  // A named pipe that nobody writes would hold open() until a writer came: the caller would
  // wait out its 15 seconds and a thread would stay blocked for the rest of the run.
  const std::string zdroj = d / "zdroj";
  const size_t vlakna = test::PocetVlakien();
  struct Pripad {
    std::string subor, chyba;
  };
  const Pripad pripady[] = {
      {"vydania.json",
       "zoznam vydaní sa nedá načítať (" + zdroj + "): open " + zdroj + "/vydania.json: nie je to súbor"},
      {"vydania.json.sig", "zoznam vydaní nie je podpísaný (chýba vydania.json.sig) — odmietam ho"},
  };
  for (const Pripad& p : pripady) {
    test::ZverejniZoznam(zdroj, k, kZoznam);
    test::fs::remove(d.cesta / "zdroj" / p.subor);
    // Only the chosen file becomes a pipe; the other stays readable. In the second round the list
    // therefore loads and the signature is what fails.
    ASSERT_FALSE(zaklad::skusky::VytvorRuru((d.cesta / "zdroj" / p.subor).string()));
    const auto zaciatok = std::chrono::steady_clock::now();
    auto z = Nacitaj(ctx, zdroj, k.Verejny());
    // Five seconds lies well under the 15-second wait for a hanging open, so passing means the
    // pipe was refused and not waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - zaciatok, std::chrono::seconds(5)) << p.subor;
    EXPECT_EQ(z ? "" : z.error().Text(), p.chyba);
    // The pipe must go before the next round publishes: opening a pipe for writing blocks while
    // nobody reads it.
    test::fs::remove(d.cesta / "zdroj" / p.subor);
  }
  // An opening thread still blocked on a pipe would keep the count above the starting value.
  EXPECT_EQ(test::PockajNaVlakna(vlakna), vlakna);
}

TEST_F(Nacitanie, HttpsSDoveryhodnymCertifikatom) {
  test::Certifikat cert = test::VytvorCertifikat(d.cesta);
  test::TestServer server(
      [&](const std::string& cesta, const test::TestServer::Posli& posli) {
        if (cesta == "/vydania.json") posli(test::Odpoved(200, kZoznam));
        else if (cesta == "/vydania.json.sig") posli(test::Odpoved(200, k.Podpis(kZoznam)));
        else posli(test::Odpoved(404, ""));
      },
      &cert);
  ASSERT_TRUE(server.URL().starts_with("https://127.0.0.1:"));

  // Without the test certificate among the trusted ones the server is refused.
  auto z = Nacitaj(ctx, server.URL(), k.Verejny());
  ASSERT_FALSE(z);
  EXPECT_TRUE(z.error().Text().starts_with("zoznam vydaní sa nedá načítať (" + server.URL() + "): Get \"" +
                                           server.URL() + "/vydania.json\": "))
      << z.error().Text();

  // Only the trusted certificates change; server, source and key stay the same, so the success
  // below is due to them.
  nastavCaSubor(cert.cert);
  z = Nacitaj(ctx, server.URL(), k.Verejny());
  ASSERT_TRUE(z) << z.error().Text();
  EXPECT_EQ(z->Vydania[0].Meno, "Grevanor3D_Pro_1.2.3.gvc");
}

TEST_F(Nacitanie, PrilisDlhyZoznamNeprejdePodpisom) {
  // Signed as a whole, but only the first MiB is read: the signature cannot match.
  std::string dlhy = kZoznam;
  // The spaces go in before the closing brace, so the full text is still valid JSON. The cut drops
  // that brace, yet the error is about the signature, because it is checked before the JSON is
  // parsed.
  dlhy.insert(dlhy.size() - 1, std::string(1048576, ' '));
  test::ZverejniZoznam(d.cesta / "zdroj", k, dlhy);
  auto z = Nacitaj(ctx, d / "zdroj", k.Verejny());
  EXPECT_EQ(z ? "" : z.error().Text(),
            "zoznam vydaní nie je podpísaný naším kľúčom — odmietam ho (pozmenený alebo cudzí)");
  // Exactly a MiB is still whole.
  std::string presne = kZoznam;
  // Fills the text up to 1048576 bytes exactly, which shows that the limit itself is still
  // allowed.
  presne.insert(presne.size() - 1, std::string(1048576 - kZoznam.size(), ' '));
  test::ZverejniZoznam(d.cesta / "zdroj", k, presne);
  EXPECT_TRUE(Nacitaj(ctx, d / "zdroj", k.Verejny()));
}

}  // namespace
}  // namespace vydania
