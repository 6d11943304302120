// Options, DevTools parameters and answers, sources and the virtual host's files: the
// steps that need no browser.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_skusky.hpp"
#include "pkg/wv2pdf/devtools.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {
namespace {

namespace fs = std::filesystem;

// Each row breaks at most one rule, and the limits 0.1 and 2 stand beside 0.09 and 2.01 to show
// that both ends of the scale are included.
TEST(Moznosti, Checks) {
  struct {
    Moznosti m;
    std::string chyba;  // empty: valid
  } pripady[] = {
      {{}, ""},
      {{.SirkaMM = 100, .VyskaMM = 50}, ""},
      {{.Mierka = 0.1}, ""},
      {{.Mierka = 2}, ""},
      {{.Strany = "1-2"}, ""},
      {{.Metoda = static_cast<Metoda>(-1)}, "wv2pdf: neplatný vstup: metóda -1"},
      {{.Metoda = static_cast<Metoda>(2)}, "wv2pdf: neplatný vstup: metóda 2"},
      {{.SirkaMM = 210}, "wv2pdf: neplatný vstup: papier 210 × 0 mm (oba rozmery, alebo žiadny)"},
      {{.SirkaMM = -1, .VyskaMM = 5}, "wv2pdf: neplatný vstup: papier -1 × 5 mm (oba rozmery, alebo žiadny)"},
      {{.Mierka = 0.09}, "wv2pdf: neplatný vstup: mierka 0.09 mimo 0.1–2"},
      {{.Mierka = 2.01}, "wv2pdf: neplatný vstup: mierka 2.01 mimo 0.1–2"},
      {{.Mierka = -1}, "wv2pdf: neplatný vstup: mierka -1 mimo 0.1–2"},
      {{.Okraje = Okraje{.Vlavo = -0.5}}, "wv2pdf: neplatný vstup: záporné okraje"},
      {{.Metoda = Metoda::Nativna, .Strany = "1-2"}, "wv2pdf: neplatný vstup: rozsah strán vie len metóda cdp"},
  };
  for (const auto& p : pripady) {
    Error e = skontroluj(p.m);
    EXPECT_EQ(e ? e.Text() : "", p.chyba);
    // Every refusal must also be recognisable as ErrVstup, and a valid row must not be.
    EXPECT_EQ(zaklad::Is(e, ErrVstup), !p.chyba.empty());
  }
}

TEST(Moznosti, DevToolsParameters) {
  // The defaults: 297 / 25.4 and 210 / 25.4 give the long fractions, and the empty page range is
  // still written.
  EXPECT_EQ(parametreCDP({}),
            R"({"displayHeaderFooter":false,"generateDocumentOutline":false,"landscape":false,"marginBottom":0,)"
            R"("marginLeft":0,"marginRight":0,"marginTop":0,"pageRanges":"","paperHeight":11.692913385826772,)"
            R"("paperWidth":8.267716535433072,"preferCSSPageSize":true,"printBackground":true,"scale":1})");
  // Sizes chosen to give round inches: 25.4 is 1, 50.8 is 2, 12.7 is 0.5 and 2.54 is 0.1.
  // BezPozadia is the negated option, so true gives printBackground false.
  EXPECT_EQ(parametreCDP({.SirkaMM = 25.4,
                          .VyskaMM = 50.8,
                          .Okraje = Okraje{.Hore = 25.4, .Dole = 12.7, .Vlavo = 0, .Vpravo = 2.54},
                          .NaSirku = true,
                          .Mierka = 0.5,
                          .BezPozadia = true,
                          .HlavickaPata = true,
                          .Strany = "1-3,5",
                          .Osnova = true}),
            R"({"displayHeaderFooter":true,"generateDocumentOutline":true,"landscape":true,"marginBottom":0.5,)"
            R"("marginLeft":0,"marginRight":0.1,"marginTop":1,"pageRanges":"1-3,5","paperHeight":2,)"
            R"("paperWidth":1,"preferCSSPageSize":true,"printBackground":false,"scale":0.5})");
  // The native form lacks the outline, the page range and preferCSSPageSize, and adds
  // transferMode.
  EXPECT_EQ(parametreNativne({.NaSirku = true}),
            R"({"displayHeaderFooter":false,"landscape":true,"marginBottom":0,"marginLeft":0,"marginRight":0,)"
            R"("marginTop":0,"paperHeight":11.692913385826772,"paperWidth":8.267716535433072,)"
            R"("printBackground":true,"scale":1,"transferMode":"ReturnAsStream"})");
  EXPECT_EQ(parametreVyhodnotenia("1 < 2"), R"({"awaitPromise":true,"expression":"1 \u003c 2","returnByValue":true})");

  // With blanks only, no extra await may appear; the wait for gvDocsPripravene stays regardless.
  const std::string bez = vyrazPripravy({.CakajNa = "  \t"});
  EXPECT_EQ(bez.find("await (  "), std::string::npos);
  EXPECT_NE(bez.find("gvDocsPripravene"), std::string::npos);
  // Blanks serve only for the emptiness test; the expression itself goes in untrimmed.
  EXPECT_NE(vyrazPripravy({.CakajNa = " window.x "}).find("await ( window.x );"), std::string::npos);
}

// Answers as the browser would send them, both good and damaged, given to the two functions that
// read them.
TEST(Moznosti, Answers) {
  struct {
    std::string vysledok;
    std::string chyba;
  } vyhodnotenia[] = {
      {R"({"result":{"type":"boolean","value":true}})", ""},
      {R"({"result":{},"exceptionDetails":{"text":"Uncaught","exception":{"description":"Error: nie\n at x"}}})",
       "príprava stránky: Error: nie\n at x"},
      {R"j({"exceptionDetails":{"text":"Uncaught (in promise)","exception":{"description":""}}})j",
       "príprava stránky: Uncaught (in promise)"},
      {"{", "odpoveď Runtime.evaluate: unexpected end of JSON input"},
  };
  // The rows cover no exception, a description preferred over the text, an empty description that
  // falls back to the text, and JSON cut short.
  for (const auto& p : vyhodnotenia) {
    Error e = chybaVyhodnotenia(p.vysledok);
    EXPECT_EQ(e ? e.Text() : "", p.chyba) << p.vysledok;
  }
  struct {
    std::string vysledok;
    std::string data;  // empty: the error
    std::string chyba;
  } pdf[] = {
      {R"({"data":"JVBERi0xLjQ="})", "%PDF-1.4", ""},
      {R"({"data":"JVBERi0="})", "", "wv2pdf: tlač zlyhala: Page.printToPDF nevrátil PDF (5 B)"},
      {R"({"data":"PGh0bWw+"})", "", "wv2pdf: tlač zlyhala: Page.printToPDF nevrátil PDF (6 B)"},
      {R"({"data":"%%%"})", "", "wv2pdf: tlač zlyhala: odpoveď Page.printToPDF: illegal base64 data at input byte 0"},
      {R"({"data":5})", "", "wv2pdf: tlač zlyhala: odpoveď Page.printToPDF: json: cannot unmarshal number into Go value of type string"},
      {"[", "", "wv2pdf: tlač zlyhala: odpoveď Page.printToPDF: unexpected end of JSON input"},
  };
  // The second row decodes to exactly "%PDF-" and is too short; the third is valid base64 of
  // "<html>", so only the check of the file's start refuses it.
  for (const auto& p : pdf) {
    auto d = dataPdf(p.vysledok);
    if (p.chyba.empty()) {
      // value_or puts a visible word in place of a missing value, so an unexpected error fails the
      // comparison instead of reading an empty result.
      EXPECT_EQ(d.value_or("<chyba>"), p.data);
    } else {
      ASSERT_FALSE(d) << p.vysledok;
      EXPECT_EQ(d.error().Text(), p.chyba);
      // The kind must survive although the cause is joined only as text.
      EXPECT_TRUE(zaklad::Is(d.error(), ErrTlac));
    }
  }
}

// Follows each kind of source to the address the browser opens and the folder served for it. A URL
// passes unchanged with no folder, while files, folders and HTML go under the virtual host.
TEST(Zdroj, Targets) {
  zaklad::test::Adresar tmp("wv2pdf-zdroj");
  const fs::path d = tmp.cesta;
  // Gives the full path of a name in the test folder in the same text form that cielZdroja
  // reports, so results and error texts can be compared exactly.
  auto v = [&d](std::string_view meno) { return zaklad::TextCesty(d / zaklad::CestaZTextu(meno)); };
  // The two folders differ only in having index.html, which a folder source needs.
  fs::create_directories(d / "bez indexu");
  fs::create_directories(d / "s indexom");
  ASSERT_FALSE(zaklad::ZapisSubor(v("s indexom") + "/index.html", "x"));
  // The name has a letter outside ASCII, a space and "#", all of which must be percent-encoded; a
  // bare "#" would begin the fragment and cut the file name.
  ASSERT_FALSE(zaklad::ZapisSubor(v("správa 1#.html"), "x"));
  const std::string h = "https://wv2pdf.invalid/";
  struct {
    Zdroj z;
    std::string adresa;  // empty: the error
    std::string priecinok;
    std::string chyba;
  } pripady[] = {
      {{.URL = "https://x.example/a?b"}, "https://x.example/a?b", "", ""},
      {{.URL = "FILE:///tmp/a.html"}, "FILE:///tmp/a.html", "", ""},
      {{.URL = "ftp://x/"}, "", "", "wv2pdf: neplatný vstup: URL \"ftp://x/\" (len http, https, file)"},
      {{.URL = "x.html"}, "", "", "wv2pdf: neplatný vstup: URL \"x.html\" (len http, https, file)"},
      {{.URL = "http://x/\n"}, "", "", "wv2pdf: neplatný vstup: URL \"http://x/\\n\" (len http, https, file)"},
      {{.URL = "http://x", .HTML = "y"}, "", "", "wv2pdf: neplatný vstup: zdroj musí mať práve jedno z URL, Subor, Priecinok, HTML"},
      {{}, "", "", "wv2pdf: neplatný vstup: zdroj musí mať práve jedno z URL, Subor, Priecinok, HTML"},
      {{.Subor = v("správa 1#.html")}, h + "spr%C3%A1va%201%23.html", zaklad::TextCesty(d), ""},
      {{.Subor = v("s indexom")}, "", "", "wv2pdf: neplatný vstup: " + v("s indexom") + " (čakám súbor)"},
      {{.Subor = v("nie.html")}, "", "", "wv2pdf: neplatný vstup: stat " + v("nie.html") + ": no such file or directory"},
      {{.Priecinok = v("s indexom")}, h + "index.html", v("s indexom"), ""},
      {{.Priecinok = v("bez indexu")}, "", "",
       "wv2pdf: neplatný vstup: stat " + zaklad::TextCesty(d / "bez indexu" / "index.html") + ": no such file or directory"},
      {{.Priecinok = v("správa 1#.html")}, "", "", "wv2pdf: neplatný vstup: " + v("správa 1#.html") + " (čakám priečinok)"},
  };
  // A row with an error text must fail with exactly that text and as ErrVstup; the others must
  // give both the address and the folder.
  for (const auto& p : pripady) {
    auto c = cielZdroja(p.z);
    if (p.chyba.empty()) {
      ASSERT_TRUE(c) << c.error().Text();
      EXPECT_EQ(c->adresa, p.adresa);
      EXPECT_EQ(c->priecinok, p.priecinok);
    } else {
      ASSERT_FALSE(c) << p.chyba;
      EXPECT_EQ(c.error().Text(), p.chyba);
      EXPECT_TRUE(zaklad::Is(c.error(), ErrVstup));
    }
  }

  // An HTML source: a private folder that the clean-up removes.
  auto c = cielZdroja({.HTML = "<p>ahoj</p>"});
  // The HTML is stored as index.html in a new folder, so it is served in the same way as a folder
  // source.
  ASSERT_TRUE(c) << c.error().Text();
  EXPECT_EQ(c->adresa, h + "index.html");
  EXPECT_TRUE(fs::path(c->priecinok).filename().string().starts_with("wv2pdf-"));
  const fs::path docasny = zaklad::CestaZTextu(c->priecinok);
  EXPECT_EQ(zaklad::test::Obsah(docasny / "index.html"), "<p>ahoj</p>");
  // Only where POSIX permissions exist can the mode be compared: the owner may read and write, and
  // nobody else has access.
  if (zaklad::skusky::MaPravaPosix()) {
    EXPECT_EQ(fs::status(docasny / "index.html").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  // Until uprac is called the folder must stay, since the browser reads the page from it;
  // afterwards it must be gone.
  c->uprac();
  EXPECT_FALSE(fs::exists(docasny));
}

// Which file a request under the virtual host reads: never one outside the folder, also
// where a backslash separates names and a drive or a share can begin a path (Windows).
TEST(Zdroj, FilesOfTheVirtualHost) {
  const std::string p = "/d";
  // Only Windows parses "C:" as a root name, so this asks the path library itself which rules
  // apply.
  const bool windows = zaklad::CestaZTextu("C:x").has_root_name();
  struct {
    std::string url;
    std::optional<std::string> subor;  // the names under p; none: refused
    bool len_linux = false;            // refused on Windows, one name on Linux
  } pripady[] = {
      {"https://wv2pdf.invalid/index.html", "index.html"},
      {"https://WV2PDF.invalid/img/a%20b.png?v=1#x", "img/a b.png"},
      {"https://wv2pdf.invalid//img///a.png", "img/a.png"},
      {"https://wv2pdf.invalid/./a/./b", "a/b"},
      {"https://wv2pdf.invalid/a/", "a/index.html"},
      {"https://wv2pdf.invalid/12:30.png", "12:30.png"},
      {"https://wv2pdf.invalid/../etc/passwd", {}},
      {"https://wv2pdf.invalid/a/%2e%2e/%2E%2E/etc/passwd", {}},
      {"https://wv2pdf.invalid/a/..%20/x", {}},
      {"https://wv2pdf.invalid/.../x", {}},
      {"https://wv2pdf.invalid/%20/x", {}},
      {"https://wv2pdf.invalid/a%5C..%5C..%5Cx", "a\\..\\..\\x", true},
      {"https://wv2pdf.invalid/a/..%5Cb", "a/..\\b", true},
      {"https://wv2pdf.invalid/%5Cx", "\\x", true},
      {"https://wv2pdf.invalid/%5C%5Cserver%5Cshare%5Cx", "\\\\server\\share\\x", true},
      {"https://wv2pdf.invalid/C:/Windows/win.ini", "C:/Windows/win.ini", true},
      {"https://wv2pdf.invalid/C:x", "C:x", true},
      {"https://wv2pdf.invalid/a/C:%5Cx", "a/C:\\x", true},
      {"https://wv2pdf.invalid/a%00b", {}},
      {"https://wv2pdf.invalid/a%zz", {}},
      {"https://wv2pdf.invalid/a%2", {}},
      {"https://wv2pdf.invalid.example/a", {}},
      {"https://wv2pdf.invalid:8443/a", {}},
      {"https://iny.invalid/a", {}},
      {"http://wv2pdf.invalid/a", {}},
  };
  for (const auto& c : pripady) {
    std::string ocakavany;
    // Stays empty for a refused URL, as suborPreUrl answers with an empty text. Rows marked
    // len_linux are refused on Windows, where the backslash or the drive would change the path's
    // meaning.
    if (c.subor && !(c.len_linux && windows)) {
      fs::path cesta = zaklad::CestaZTextu(p);
      // Adds the names one by one, so that the separators are the platform's own. For "img/a
      // b.png" the first turn takes positions 0 to 3, the second 4 to 11, and 12 is past the size
      // and ends the loop.
      for (size_t zac = 0; zac <= c.subor->size();) {
        // find gives npos after the last slash, and min turns that into the end of the text.
        const size_t kon = std::min(c.subor->find('/', zac), c.subor->size());
        cesta /= zaklad::CestaZTextu(c.subor->substr(zac, kon - zac));
        zac = kon + 1;
      }
      ocakavany = zaklad::TextCesty(cesta);
    }
    EXPECT_EQ(suborPreUrl(c.url, p), ocakavany) << c.url;
  }
  // The extension is matched without regard to case, text types carry a charset, and a name
  // without an extension gets the general binary type.
  EXPECT_EQ(typObsahu("a/B.PNG"), "image/png");
  EXPECT_EQ(typObsahu("styl.css"), "text/css; charset=utf-8");
  EXPECT_EQ(typObsahu("bez"), "application/octet-stream");
}

// A write must replace an existing file whole and leave nothing else in the folder, whether it
// succeeds or fails.
TEST(Zdroj, AtomicWrite) {
  zaklad::test::Adresar tmp("wv2pdf-zapis");
  const fs::path ciel = tmp.cesta / "a.pdf";
  ASSERT_FALSE(ZapisAtomicky(ciel, "stare"));
  // The second write meets an existing target, which must be replaced and not refused or appended
  // to.
  ASSERT_FALSE(ZapisAtomicky(ciel, "nove"));
  EXPECT_EQ(zaklad::test::Obsah(ciel), "nove");
  // The parent folder does not exist, so the write must report an error instead of creating it.
  Error e = ZapisAtomicky(tmp.cesta / "nie je" / "a.pdf", "x");
  EXPECT_TRUE(e);
  std::vector<std::string> mena;
  for (const auto& f : fs::directory_iterator(tmp.cesta)) mena.push_back(f.path().filename().string());
  // Exactly one name: no temporary file is left from the two good writes, and the failed one
  // created no folder.
  EXPECT_EQ(mena, std::vector<std::string>{"a.pdf"});
}

// First the cutting of the stream with a small limit, then the reading of single messages, then
// the writing of commands.
TEST(DevTools, MessagesOnThePipe) {
  devtools::CitacSprav c(16);
  std::vector<std::string> s;
  // The length is given because the text has a NUL inside: 8 bytes of message, the NUL, and 4
  // bytes of the next message make 13.
  ASSERT_FALSE(c.Pridaj(std::string("{\"id\":1}\0{\"a\"", 13), s));
  // Ends the message begun in the previous call; the second NUL follows at once and ends an empty
  // message, which is passed on as such.
  ASSERT_FALSE(c.Pridaj(std::string(":2}\0\0", 5), s));
  EXPECT_EQ(s, (std::vector<std::string>{"{\"id\":1}", "{\"a\":2}", ""}));
  EXPECT_EQ(c.Rozpracovane(), 0u);
  s.clear();
  ASSERT_FALSE(c.Pridaj("0123456789abcdef", s));  // exactly the limit, still open
  // The buffer already holds 16 bytes, so one more makes 17 and breaks the limit, even though no
  // NUL has come.
  Error e = c.Pridaj("g", s);
  ASSERT_TRUE(e);
  EXPECT_TRUE(zaklad::Is(e, devtools::ErrDlhaSprava));
  // A lone NUL would otherwise end an empty message; the error shows that the reader does not
  // start afresh.
  EXPECT_TRUE(c.Pridaj(std::string("\0", 1), s));  // the stream is broken for good
  EXPECT_TRUE(s.empty());

  struct {
    std::string text;
    int64_t id;
    std::string metoda, relacia, chyba, zle;
  } spravy[] = {
      {R"({"id":7,"result":{"a":1},"sessionId":"S"})", 7, "", "S", "", ""},
      {R"({"id":8,"error":{"code":-32000,"message":"Nie"}})", 8, "", "", "Nie (-32000)", ""},
      {R"({"method":"Page.x","params":{}})", 0, "Page.x", "", "", ""},
      {R"({"id":-1})", 0, "", "", "", "správa prehliadača: zlé id"},
      {R"({"id":1.5})", 0, "", "", "", "správa prehliadača: zlé id"},
      {R"({"method":5})", 0, "", "", "", "správa prehliadača: zlá metóda alebo relácia"},
      {R"({})", 0, "", "", "", "správa prehliadača bez id aj metódy"},
      {R"([1])", 0, "", "", "", "správa prehliadača nie je objekt"},
      {"", 0, "", "", "", "správa prehliadača: unexpected end of JSON input"},
  };
  // The rows hold an answer with a session, an answer with an error, an event, and then the
  // refused shapes: a bad id, a bad method, neither of the two, no object, and empty text.
  for (const auto& p : spravy) {
    auto m = devtools::CitajSpravu(p.text);
    if (!p.zle.empty()) {
      // If a bad message is accepted, "<ok>" appears in the failed comparison, and error() is not
      // called on a good result.
      EXPECT_EQ(m ? "<ok>" : m.error().Text(), p.zle) << p.text;
      continue;
    }
    ASSERT_TRUE(m) << m.error().Text();
    EXPECT_EQ(m->id, p.id);
    EXPECT_EQ(m->metoda, p.metoda);
    EXPECT_EQ(m->relacia, p.relacia);
    EXPECT_EQ(m->chyba, p.chyba);
  }
  // The blanks in the parameters are dropped, but "<" stays as it is, unlike in
  // parametreVyhodnotenia.
  EXPECT_EQ(devtools::Prikaz(3, "Page.navigate", R"({ "url": "a<b" })", "S"),
            R"({"id":3,"method":"Page.navigate","params":{"url":"a<b"},"sessionId":"S"})");
  // Empty parameters become {}, and an empty session leaves the sessionId member out, which
  // addresses the browser itself.
  EXPECT_EQ(devtools::Prikaz(4, "Browser.close", "", ""), R"({"id":4,"method":"Browser.close","params":{}})");
}

}  // namespace
}  // namespace wv2pdf
