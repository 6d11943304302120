// The page's PDF service: names of attachments and of saved files, the error codes and
// answers, the origin rule, and whole requests with a stand-in printer and with the real one.
#include "cmd/grevanor3d/pdf_sluzba.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;
using zaklad::Error;

// Covers the three naming steps in turn: the saved file's name, the attachment path, and the
// search for a free name on disk.
TEST(PdfMena, Names) {
  struct {
    std::string zelane, meno;
  } pdf[] = {
      {"", "dokument.pdf"},          {"...", "dokument.pdf"},       {"Správa.PDF", "Správa.pdf"},
      {"con", "_con.pdf"},           {"lpt1.report", "_lpt1.report.pdf"}, {"COM0", "COM0.pdf"},
      {"x/y\\z.pdf", "z.pdf"},       {" a<b>:c\"d|e?f*g\x01 ", "abcdefg.pdf"}, {"zaver. . ", "zaver.pdf"},
      {"Nul.txt", "_Nul.txt.pdf"},   {"a.pdf.pdf", "a.pdf.pdf"},
      {std::string(130, 'a'), std::string(120, 'a') + ".pdf"},
      {std::string(119, 'a') + "čččč", std::string(119, 'a') + "č.pdf"},
      {std::string(119, 'a') + " .b", std::string(119, 'a') + ".pdf"},
  };
  // The cut counts characters, not bytes: 119 letters plus four "č" are 123 characters and keep a
  // single "č". With " .b" at the end, cutting the b exposes the dot and space, which go as well.
  for (const auto& p : pdf) EXPECT_EQ(menoPdf(p.zelane), p.meno) << p.zelane;

  // The last entry gives its length explicitly, because a plain literal would end at the embedded
  // zero byte and become just "a".
  struct {
    std::string meno, cesta;  // empty: refused
  } prilohy[] = {
      {"img/a.png", "img/a.png"}, {"img\\a.png", "img/a.png"}, {"/img/a.png", "img/a.png"},
      {"a/./b/../c", "a/c"},      {"a//b", "a/b"},              {"../x", ""},
      {"a/../../x", ""},          {"C:/x", ""},                 {"a:b", ""},
      {"", ""},                   {"/", ""},                    {"..", ""},
      {"a*b", ""},                {"a?b", ""},                  {"a\"b", ""},
      {"a<b", ""},                {"a>b", ""},                  {"a|b", ""},
      {std::string("a\0b", 3), ""},
  };
  for (const auto& p : prilohy) {
    auto c = relativnaCesta(p.meno);
    if (p.cesta.empty()) {
      ASSERT_FALSE(c) << p.meno;
      // The message quotes the name as the page sent it, not the cleaned path, so the page's
      // author can recognise it.
      EXPECT_EQ(c.error().Text(), "PDF: neplatná požiadavka: príloha mimo výsledku: " + zaklad::Quote(p.meno));
      EXPECT_TRUE(zaklad::Is(c.error(), chybaPoziadavky));
    } else {
      EXPECT_EQ(c.value_or("<chyba>"), p.cesta) << p.meno;
    }
  }

  zaklad::test::Adresar d("pdf-mena");
  // An empty Error is false, so ASSERT_FALSE here means that the write succeeded.
  ASSERT_FALSE(zaklad::ZapisSubor((d.cesta / "a.pdf").string(), "x"));
  ASSERT_FALSE(zaklad::ZapisSubor((d.cesta / "a (2).pdf").string(), "x"));
  fs::create_symlink(d.cesta / "nikam", d.cesta / "b.pdf");  // a dangling link is taken too
  // The plain name and number 2 both exist, so the first free number is 3.
  EXPECT_EQ(volnaCesta(d.cesta, "a.pdf"), d.cesta / "a (3).pdf");
  EXPECT_EQ(volnaCesta(d.cesta, "b.pdf"), d.cesta / "b (2).pdf");
  EXPECT_EQ(volnaCesta(d.cesta, "c.pdf"), d.cesta / "c.pdf");
  ASSERT_FALSE(zaklad::ZapisSubor((d.cesta / "bez").string(), "x"));
  // A name without a dot has no extension, so the number goes at the very end.
  EXPECT_EQ(volnaCesta(d.cesta, "bez"), d.cesta / "bez (2)");
}

// Checks the reduction of a URL to its origin and then the comparison of two such origins, which
// is exact in scheme, host and port but ignores letter case.
TEST(PdfMena, Origins) {
  struct {
    std::string url, povod;
  } povody[] = {
      {"http://127.0.0.1:8471/x?y", "http://127.0.0.1:8471"},
      {"HTTPS://Example.COM/a", "https://example.com"},
      {"file:///tmp/a.html", ""},
      {"about:blank", ""},
      {"http:///x", ""},
      {"", ""},
  };
  for (const auto& p : povody) EXPECT_EQ(povodURL(p.url), p.povod) << p.url;
  EXPECT_TRUE(povolenyPovodPdf("HTTP://LOCALHOST:8471/app/", "http://localhost:8471/"));
  EXPECT_FALSE(povolenyPovodPdf("http://localhost:8472/", "http://localhost:8471/"));
  EXPECT_FALSE(povolenyPovodPdf("https://localhost:8471/", "http://localhost:8471/"));
  // Equal strings are not enough: both reduce to an empty origin, which is refused. The same holds
  // for the two empty URLs below.
  EXPECT_FALSE(povolenyPovodPdf("file:///a", "file:///a"));
  EXPECT_FALSE(povolenyPovodPdf("", ""));
}

// Checks what the page gets to see: the code for each error, the JSON of answers and errors, and
// the decoding of requests with its messages.
TEST(PdfSluzba, CodesAndAnswers) {
  struct {
    Error e;
    std::string kod;
  } kody[] = {
      {zaklad::Errorf("x: %w", zaklad::ErrVyprsanyTermin), "limit"},
      {zaklad::Errorf("%w (x)", wv2pdf::ErrBezRuntime), "bez_runtime"},
      {wv2pdf::ErrLenWindows, "nepodporovane"},
      {zaklad::Errorf("%w: x", wv2pdf::ErrProstredie), "prostredie"},
      {zaklad::Errorf("%w: x", wv2pdf::ErrDokument), "navigacia"},
      // A print past its limit keeps the deadline only as text.
      {zaklad::Errorf("%w: %v", wv2pdf::ErrTlac, zaklad::ErrVyprsanyTermin), "tlac"},
      {wv2pdf::ErrZavrety, "zavrety"},
      {zaklad::Errorf("%w: x", wv2pdf::ErrVstup), "neplatny_vstup"},
      {zaklad::Errorf("%w: x", chybaPoziadavky), "neplatny_vstup"},
      {zaklad::Errorf("%w: x", chybaZapisu), "zapis"},
      {zaklad::Errorf("%w (x)", chybaPovodu), "povod"},
      {Error::New("iné"), "chyba"},
  };
  // The wrapped entries show that codes are found through %w. The print error that carries the
  // deadline with %v has to stay "tlac", not turn into "limit".
  for (const auto& k : kody) EXPECT_EQ(kodChybyPdf(k.e), k.kod) << k.e.Text();
  EXPECT_EQ(JsonChyby(zaklad::Errorf("%w: <x>", chybaZapisu)),
            R"({"kod":"zapis","sprava":"PDF: súbor sa nepodarilo zapísať: \u003cx\u003e"})");
  EXPECT_EQ(JsonOdpovede({.data = "JVBE", .bajty = 3}), R"({"data":"JVBE","bajty":3})");
  EXPECT_EQ(JsonOdpovede({.cesta = "/d/a.pdf", .bajty = 9}), R"({"cesta":"/d/a.pdf","bajty":9})");
  // Zero bytes are still written, so the page can read bajty in any successful answer.
  EXPECT_EQ(JsonOdpovede({.zrusene = true}), R"({"bajty":0,"zrusene":true})");

  struct {
    std::string json, chyba;  // empty: decodes
  } ziadosti[] = {
      {R"({"HTML":"<p>","css":null,"subory":{"a.png":"QQ=="},"ciel":{"dialog":true,"nazov":"x"}})", ""},
      {R"({"html":"<p>","ciel":null})", ""},
      {R"({"html":5})", "PDF: neplatná požiadavka: json: cannot unmarshal number into Go struct field poziadavkaPdf.html of type string"},
      {R"({"html":"x","subory":{"a":1}})", "PDF: neplatná požiadavka: json: cannot unmarshal number into Go struct field poziadavkaPdf.subory of type string"},
      {R"({"html":"x","ciel":{"dialog":"ano"}})", "PDF: neplatná požiadavka: json: cannot unmarshal string into Go struct field poziadavkaPdf.ciel.dialog of type bool"},
      {R"([])", "PDF: neplatná požiadavka: json: cannot unmarshal array into Go value of type main.poziadavkaPdf"},
  };
  for (const auto& z : ziadosti) {
    // The parse result is dereferenced without a check, so each entry has to be valid JSON; only
    // the types inside may be wrong.
    auto p = DekodujPoziadavkuPdf(*zaklad::json::Parse(z.json));
    EXPECT_EQ(p ? "" : p.error().Text(), z.chyba) << z.json;
  }
  // The first entry is decoded again to look at its values. Its key is HTML in capitals and css is
  // null, so it also proves matching without case and null as empty.
  auto p = DekodujPoziadavkuPdf(*zaklad::json::Parse(ziadosti[0].json));
  ASSERT_TRUE(p);
  EXPECT_EQ(p->html, "<p>");
  EXPECT_EQ(p->subory.at("a.png"), "QQ==");
  ASSERT_TRUE(p->ciel);
  EXPECT_TRUE(p->ciel->dialog);
  EXPECT_EQ(p->ciel->nazov, "x");
}

// Whole requests with a stand-in printer that records what it was given: the files of the
// result, where the PDF goes, and the temporary folder gone on every path.
TEST(PdfSluzba, Requests) {
  zaklad::test::Adresar tmp("pdf-sluzba");
  // TMPDIR points at this subfolder for the whole test, so the listing at the end is not mixed
  // with other programs' temporary files.
  fs::create_directories(tmp.cesta / "tmp");
  ::setenv("TMPDIR", (tmp.cesta / "tmp").string().c_str(), 1);
  // The folder does not exist yet, so the first save also has to create it. Its name has letters
  // outside ASCII to exercise the path conversions.
  const fs::path stiahnute = tmp.cesta / zaklad::CestaZTextu("Stiahnuté");
  std::vector<std::string> dialogy;
  std::optional<fs::path> vyber;
  std::string obsah_stylu, obsah_obrazka;
  SluzbaPdf s{
      .tlac = [&](const zaklad::Kontext&, const fs::path& d) -> zaklad::Vysledok<std::string> {
        obsah_stylu = zaklad::test::Obsah(d / "styl.css");
        obsah_obrazka = zaklad::test::Obsah(d / "img" / "a.png");
        if (zaklad::test::Obsah(d / "index.html") == "zlyhaj") return zaklad::Zle(wv2pdf::ErrTlac);
        return std::string("%PDF-1.7 x");
      },
      .dialog = [&](const std::string& nazov, const fs::path& kde) -> zaklad::Vysledok<std::optional<fs::path>> {
        dialogy.push_back(nazov + " v " + zaklad::TextCesty(kde));
        return vyber;
      },
      .priecinok = [&] { return stiahnute; },
  };
  const std::map<std::string, std::string> subory = {{"img/a.png", "UE5H"}};

  auto o = s.Vybav({}, {.html = "<p>", .css = "p{}", .subory = subory});
  ASSERT_TRUE(o) << o.error().Text();
  // The 10 bytes of the fake PDF become 16 base64 characters, while bajty still says 10.
  EXPECT_EQ(JsonOdpovede(*o), R"({"data":"JVBERi0xLjcgeA==","bajty":10})");
  EXPECT_EQ(obsah_stylu, "p{}");
  EXPECT_EQ(obsah_obrazka, "PNG");

  // The same name is asked for twice. The first save takes x.pdf, so the second has to move on to
  // x (2).pdf.
  for (const char* ocakavana : {"x.pdf", "x (2).pdf"}) {
    auto u = s.Vybav({}, {.html = "<p>", .ciel = CielPdf{.dialog = false, .nazov = "x"}});
    ASSERT_TRUE(u) << u.error().Text();
    EXPECT_EQ(u->cesta, zaklad::TextCesty(stiahnute / ocakavana));
    EXPECT_EQ(u->bajty, 10);
    EXPECT_EQ(zaklad::test::Obsah(zaklad::CestaZTextu(u->cesta)), "%PDF-1.7 x");
  }

  auto zrusene = s.Vybav({}, {.html = "<p>", .ciel = CielPdf{.dialog = true}});
  ASSERT_TRUE(zrusene);
  // A cancel counts as success and reports 0 bytes, although the print has already run.
  EXPECT_EQ(JsonOdpovede(*zrusene), R"({"bajty":0,"zrusene":true})");
  vyber = tmp.cesta / "vybrane.pdf";
  auto vybrane = s.Vybav({}, {.html = "<p>", .ciel = CielPdf{.dialog = true, .nazov = "Správa.PDF"}});
  ASSERT_TRUE(vybrane);
  EXPECT_EQ(vybrane->cesta, vyber->string());
  // Both dialogs were offered a cleaned name: an empty one became dokument.pdf and Správa.PDF
  // became Správa.pdf. Each started in the folder given by priecinok.
  EXPECT_EQ(dialogy, (std::vector<std::string>{"dokument.pdf v " + zaklad::TextCesty(stiahnute),
                                               "Správa.pdf v " + zaklad::TextCesty(stiahnute)}));

  struct {
    PoziadavkaPdf p;
    std::string chyba;
  } zle[] = {
      {{.html = " \n\t"}, "PDF: neplatná požiadavka: prázdne HTML"},
      {{.html = "x", .subory = {{"img/a.png", "QQ=="}, {"img\\a.png", "QQ=="}}},
       "PDF: neplatná požiadavka: súbor výsledku img\\a.png je dvakrát"},
      {{.html = "x", .subory = {{"styl.css", "QQ=="}}}, "PDF: neplatná požiadavka: súbor výsledku styl.css je dvakrát"},
      {{.html = "x", .subory = {{"a", "Q"}}},
       "PDF: neplatná požiadavka: príloha a nie je base64: illegal base64 data at input byte 0"},
      {{.html = "x", .subory = {{"../x", "QQ=="}}}, "PDF: neplatná požiadavka: príloha mimo výsledku: \"../x\""},
      {{.html = "zlyhaj"}, "wv2pdf: tlač zlyhala"},
      {{.html = "x", .ciel = CielPdf{.nazov = "a"}}, ""},  // the Downloads folder is a file below
  };
  // A regular file, so creating a folder below it fails with "not a directory".
  ASSERT_FALSE(zaklad::ZapisSubor((tmp.cesta / "subor").string(), "x"));
  // The loop takes entries by non-const reference because the last one gets its text here: the
  // message contains the temporary path, known only at run time. Being last, its replaced
  // priecinok does not affect other cases.
  for (auto& z : zle) {
    if (z.chyba.empty()) {
      s.priecinok = [&] { return tmp.cesta / "subor" / "dnu"; };
      z.chyba = "PDF: súbor sa nepodarilo zapísať: mkdir " + (tmp.cesta / "subor").string() + ": not a directory";
    }
    auto v = s.Vybav({}, z.p);
    ASSERT_FALSE(v) << z.chyba;
    EXPECT_EQ(v.error().Text(), z.chyba);
  }
  ::unsetenv("TMPDIR");
  std::vector<std::string> zostalo;
  for (const auto& f : fs::directory_iterator(tmp.cesta / "tmp")) zostalo.push_back(f.path().filename().string());
  // Nothing may remain after the successful, cancelled and failed requests alike. A path of Vybav
  // that skipped the cleanup would show its folder's name here.
  EXPECT_EQ(zostalo, std::vector<std::string>{});
}

// The real printer behind the service: started by the first request, two requests at once
// each get their own document, a close and a later request that starts a new printer.
TEST(PdfSluzba, RealPrinterConcurrent) {
  // Declared before the printer, so it is destroyed after it and the profile folder is still there
  // while the printer closes.
  zaklad::test::Adresar tmp("pdf-tlaciar");
  // Collects log lines. Two requests print from different threads at once, so the vector needs its
  // own lock.
  struct Zachyt : zaklad::Logger {
    std::mutex mu;
    std::vector<std::string> riadky;
    void Print(std::string_view s) override {
      std::lock_guard l(mu);
      riadky.emplace_back(s);
    }
  };
  auto log = std::make_shared<Zachyt>();
  TlaciarPdf t(tmp.cesta / "profil", log);
  // The dialog is left empty because all requests here save without one; calling an empty
  // std::function would throw.
  SluzbaPdf s{.tlac = [&](const zaklad::Kontext& c, const fs::path& d) { return t.Tlac(c, d); },
              .dialog = {},
              .priecinok = [&] { return tmp.cesta / "Downloads"; }};
  // The text serves as both heading and file name, so each saved PDF says which content it must
  // hold.
  auto ziadaj = [&](std::string text) {
    return s.Vybav({}, {.html = "<link rel=stylesheet href=styl.css><h1>" + text + "</h1><img src='img/a.svg'>",
                        .css = "h1 { color: red }",
                        .subory = {{"img/a.svg", zaklad::KodujBase64("<svg xmlns='http://www.w3.org/2000/svg' "
                                                                     "width='10' height='10'/>")}},
                        .ciel = CielPdf{.dialog = false, .nazov = text}});
  };
  // Both start while no printer exists, so they meet in the first start and have to share its one
  // printer.
  auto a = std::async(std::launch::async, ziadaj, "prvy");
  auto b = std::async(std::launch::async, ziadaj, "druhy");
  for (auto* f : {&a, &b}) {
    auto v = f->get();
    ASSERT_TRUE(v) << v.error().Text();
    auto txt = fs::path(v->cesta).replace_extension(".txt");
    auto st = zaklad::SpustiVShelli("pdftotext '" + v->cesta + "' '" + txt.string() + "'");
    ASSERT_TRUE(st && st->Uspech());
    // Compares only as many bytes as the name has, 4 for prvy and 5 for druhy, since the extracted
    // text goes on with line ends. Swapped documents would fail here.
    EXPECT_EQ(zaklad::test::Obsah(txt).substr(0, fs::path(v->cesta).stem().string().size()),
              fs::path(v->cesta).stem().string());
  }
  t.Zavri(std::chrono::seconds(10));
  // The close emptied the printer, so this request has to start a second one on the same profile
  // folder.
  auto znova = ziadaj("znova");
  ASSERT_TRUE(znova) << znova.error().Text();
  EXPECT_EQ(znova->cesta, (tmp.cesta / "Downloads" / "znova.pdf").string());
  std::lock_guard l(log->mu);
  // One line per successful print: prvy, druhy and znova. The close and the second start add none.
  ASSERT_EQ(log->riadky.size(), 3u);
  EXPECT_TRUE(log->riadky[0].starts_with("pdf: ")) << log->riadky[0];
  EXPECT_NE(log->riadky[0].find(" B za "), std::string::npos) << log->riadky[0];
}

}  // namespace
}  // namespace grevanor3d
