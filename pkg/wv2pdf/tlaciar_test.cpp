// The printer with the real browser: documents of every source, the queue and its limits,
// pages that try to block or escape, the browser killed in the middle of a job, and
// nothing left behind in the temporary folder.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text of a PDF as pdftotext reads it.
std::string TextPdf(const std::string& pdf, const fs::path& kde) {
  const fs::path subor = kde / "kontrola.pdf";
  if (zaklad::ZapisSubor(subor.string(), pdf)) return "<nezapísané>";
  const fs::path txt = kde / "kontrola.txt";
  auto s = zaklad::SpustiVShelli("pdftotext -q '" + subor.string() + "' '" + txt.string() + "'");
  if (!s || !s->Uspech()) return "<pdftotext zlyhal>";
  return zaklad::test::Obsah(txt);
}

// Our files in a folder (the browser keeps a folder of its own there while it runs).
std::vector<std::string> Nase(const fs::path& p) {
  std::vector<std::string> mena;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(p, ec)) {
    const std::string m = e.path().filename().string();
    if (!m.starts_with("org.chromium.")) mena.push_back(m);
  }
  return mena;
}

bool Obsahuje(const std::string& text, const std::string& cast) { return text.find(cast) != std::string::npos; }

// One printer for the whole suite (a browser start costs a second), on a temporary folder
// of its own that the suite checks for leftovers.
class Tlaciar_ : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tmp_ = new zaklad::test::Adresar("wv2pdf-test");
    ::setenv("TMPDIR", (tmp_->cesta / "tmp").string().c_str(), 1);
    fs::create_directories(tmp_->cesta / "tmp");
    auto t = Tlaciar::Novy({.DataPath = tmp_->cesta / "profil"});
    ASSERT_TRUE(t) << t.error().Text();
    tlaciar_ = t->release();
  }
  static void TearDownTestSuite() {
    delete tlaciar_;
    tlaciar_ = nullptr;
    ::unsetenv("TMPDIR");
    delete tmp_;
  }
  void TearDown() override {
    // Every job, failed or not, leaves the temporary folder as it found it.
    EXPECT_EQ(Nase(tmp_->cesta / "tmp"), std::vector<std::string>{});
  }
  static fs::path Kontrola() {
    fs::create_directories(tmp_->cesta / "kontrola");
    return tmp_->cesta / "kontrola";
  }
  static inline zaklad::test::Adresar* tmp_ = nullptr;
  static inline Tlaciar* tlaciar_ = nullptr;
};

// Every kind of source, with the folder's own files (a style sheet, an image, a name with
// a space) served under the virtual host.
TEST_F(Tlaciar_, PrintsEverySource) {
  ASSERT_TRUE(tlaciar_);
  const fs::path dok = tmp_->cesta / "dokument";
  fs::create_directories(dok / "img");
  // A 1×1 PNG.
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "img" / "bod.png").string(),
                                  *zaklad::DekodujBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                                                         "nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==")));
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "styl.css").string(), "#s::after { content: 'zo stylu'; }"));
  const std::string telo =
      "<link rel=stylesheet href=styl.css><p id=s>Dokument </p><img id=i src='img/bod.png'>"
      "<script>window.gvDocsPripravene = new Promise((ok) => { const i = document.getElementById('i');"
      "const hotovo = () => { document.body.append(i.naturalWidth === 1 ? ' obrazok ok' : ' obrazok chyba'); ok(); };"
      "i.complete ? hotovo() : i.onload = i.onerror = hotovo; });</script>";
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "index.html").string(), telo));
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "s medzerou.html").string(), telo));
  struct {
    Zdroj zdroj;
    std::vector<std::string> texty;
  } pripady[] = {
      {{.HTML = "<h1>Len text</h1>"}, {"Len text"}},
      {{.Priecinok = dok.string()}, {"Dokument zo stylu", "obrazok ok"}},
      {{.Subor = (dok / "s medzerou.html").string()}, {"Dokument zo stylu", "obrazok ok"}},
      // A file: URL is the browser's own business: no virtual host, no interception.
      {{.URL = "file://" + (dok / "index.html").string()}, {"Dokument zo stylu", "obrazok ok"}},
  };
  for (const auto& p : pripady) {
    auto pdf = tlaciar_->Tlac({}, p.zdroj, {.Limit = 30s});
    ASSERT_TRUE(pdf) << pdf.error().Text();
    const std::string text = TextPdf(*pdf, Kontrola());
    for (const auto& t : p.texty) EXPECT_TRUE(Obsahuje(text, t)) << text;
  }
}

// What a page may not do: block on a dialog or a print request, open a window, or read the
// folder from a document of another origin (an opaque data: frame here).
TEST_F(Tlaciar_, PagesCannotBlockOrEscape) {
  ASSERT_TRUE(tlaciar_);
  const fs::path dok = tmp_->cesta / "tajny";
  fs::create_directories(dok);
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "tajne.txt").string(), "TAJNE"));
  const std::string cudzi =
      "<script>fetch('https://wv2pdf.invalid/tajne.txt').then((r) => r.text())"
      ".then((t) => parent.postMessage('cudzi: ' + t, '*'), () => parent.postMessage('cudzi: zamietnute', '*'));"
      "</script>";
  const std::string index =
      "<body><script>"
      "alert('a'); print();"
      "document.body.append('confirm=' + confirm('c') + ' prompt=' + prompt('p') + ' open=' + window.open('about:blank'));"
      "window.gvDocsPripravene = Promise.all(["
      "  fetch('tajne.txt').then((r) => r.text()).then((t) => document.body.append(' vlastne: ' + t)),"
      "  new Promise((ok) => addEventListener('message', (e) => { document.body.append(' ' + e.data); ok(); }))]);"
      "const f = document.createElement('iframe'); f.src = 'data:text/html;base64," +
      zaklad::KodujBase64(cudzi) +
      "'; document.body.append(f);"
      "</script></body>";
  ASSERT_FALSE(zaklad::ZapisSubor((dok / "index.html").string(), index));
  auto pdf = tlaciar_->Tlac({}, {.Priecinok = dok.string()}, {.Limit = 30s});
  ASSERT_TRUE(pdf) << pdf.error().Text();
  const std::string text = TextPdf(*pdf, Kontrola());
  EXPECT_TRUE(Obsahuje(text, "confirm=false prompt=null open=null")) << text;
  EXPECT_TRUE(Obsahuje(text, "vlastne: TAJNE")) << text;
  EXPECT_TRUE(Obsahuje(text, "cudzi: zamietnute")) << text;
}

// The jobs' pages share one browser context: what one document stores under the virtual
// host (cookies, local storage, a database) is gone before the next one runs, and a file
// at the same path comes from the next job's own folder, not from a cache.
TEST_F(Tlaciar_, JobsSeeNothingOfEachOther) {
  ASSERT_TRUE(tlaciar_);
  // What the document finds once `pred` has settled.
  auto citaj = [](const std::string& pred) {
    return "window.gvDocsPripravene = " + pred +
           ".then(() => indexedDB.databases()).then((dbs) => document.body.append("
           "' ls=' + localStorage.getItem('k') + ' cookie=[' + document.cookie + ']'"
           " + ' idb=[' + dbs.map((d) => d.name).join() + ']'));";
  };
  const std::string zapis =
      "localStorage.setItem('k', 'prvy'); document.cookie = 'c=prvy; max-age=3600';"
      "const ulozene = new Promise((ok, chyba) => { const r = indexedDB.open('db1');"
      "  r.onupgradeneeded = () => r.result.createObjectStore('s');"
      "  r.onsuccess = () => { const t = r.result.transaction('s', 'readwrite');"
      "    t.objectStore('s').put('prvy', 'k'); t.oncomplete = () => { r.result.close(); ok(); }; };"
      "  r.onerror = chyba; });";
  struct {
    const char* meno;
    std::string skript;
    std::string text;
  } pripady[] = {
      {"prvy", zapis + citaj("ulozene"), "ls=prvy cookie=[c=prvy] idb=[db1]"},
      {"druhy", citaj("Promise.resolve()"), "ls=null cookie=[] idb=[]"},
  };
  for (const auto& p : pripady) {
    const fs::path dok = tmp_->cesta / "izolacia" / p.meno;
    fs::create_directories(dok);
    ASSERT_FALSE(zaklad::ZapisSubor((dok / "styl.css").string(),
                                    std::string("#s::after { content: 'styl ") + p.meno + "'; }"));
    ASSERT_FALSE(zaklad::ZapisSubor((dok / "index.html").string(),
                                    "<link rel=stylesheet href=styl.css><body><p id=s></p><script>" + p.skript +
                                        "</script></body>"));
    auto pdf = tlaciar_->Tlac({}, {.Priecinok = dok.string()}, {.Limit = 30s});
    ASSERT_TRUE(pdf) << p.meno << ": " << pdf.error().Text();
    const std::string text = TextPdf(*pdf, Kontrola());
    EXPECT_TRUE(Obsahuje(text, std::string("styl ") + p.meno)) << p.meno << ": " << text;
    EXPECT_TRUE(Obsahuje(text, p.text)) << p.meno << ": " << text;
  }
}

// Failures of one job end that job only, each with its own kind and a text that says why;
// the printer goes on with the next.
TEST_F(Tlaciar_, FailuresOfOneJob) {
  ASSERT_TRUE(tlaciar_);
  struct {
    const char* meno;
    Zdroj zdroj;
    Moznosti m;
    Error druh;
    std::string text;
  } pripady[] = {
      {"unreachable", {.URL = "http://nikde.invalid/"}, {}, ErrDokument,
       "wv2pdf: dokument sa nenačítal: http://nikde.invalid/ (net::ERR_NAME_NOT_RESOLVED)"},
      {"1 ns", {.HTML = "x"}, {.Limit = 1ns}, ErrTlac, "wv2pdf: tlač zlyhala: context deadline exceeded"},
      {"never ready", {.HTML = "x"}, {.CakajNa = "new Promise(() => {})", .Limit = 500ms}, ErrTlac,
       "wv2pdf: tlač zlyhala: context deadline exceeded"},
      {"throws", {.HTML = "x"}, {.CakajNa = "Promise.reject(new Error('nie'))"}, ErrTlac,
       "wv2pdf: tlač zlyhala: príprava stránky: Error: nie"},
      {"page ranges", {.HTML = "x"}, {.Strany = "5-6"}, ErrTlac, "wv2pdf: tlač zlyhala: Page.printToPDF: Page range exceeds page count"},
      {"options", {.HTML = "x"}, {.Mierka = 3}, ErrVstup, "wv2pdf: neplatný vstup: mierka 3 mimo 0.1–2"},
      {"source", {}, {}, ErrVstup, "wv2pdf: neplatný vstup: zdroj musí mať práve jedno z URL, Subor, Priecinok, HTML"},
  };
  for (const auto& p : pripady) {
    const auto zac = std::chrono::steady_clock::now();
    auto pdf = tlaciar_->Tlac({}, p.zdroj, p.m);
    ASSERT_FALSE(pdf) << p.meno;
    EXPECT_TRUE(zaklad::Is(pdf.error(), p.druh)) << p.meno << ": " << pdf.error().Text();
    EXPECT_TRUE(pdf.error().Text().starts_with(p.text)) << p.meno << ": " << pdf.error().Text();
    EXPECT_LT(std::chrono::steady_clock::now() - zac, 10s) << p.meno;
  }
  auto pdf = tlaciar_->Tlac({}, {.HTML = "potom"});
  ASSERT_TRUE(pdf) << pdf.error().Text();
}

// Jobs print one at a time in the order of their calls. A job whose limit runs out while it
// waits is answered when it reaches the front, without being navigated: its unreachable
// address would otherwise give the document error.
TEST_F(Tlaciar_, ConcurrentCallersInOrder) {
  ASSERT_TRUE(tlaciar_);
  std::vector<std::string> poradie;
  std::mutex mu;
  const auto zac = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration koniec_tretieho{};
  auto tlac = [&](std::string meno, Zdroj z, Moznosti m) {
    auto v = tlaciar_->Tlac({}, z, m);
    std::lock_guard l(mu);
    poradie.push_back(meno);
    if (meno == "treti") koniec_tretieho = std::chrono::steady_clock::now() - zac;
    return v;
  };
  // Each caller joins the queue only once the one before it has: the queue serves in order.
  auto vo_fronte = [&](uint64_t n) {
    const auto koniec = std::chrono::steady_clock::now() + 20s;
    while (tlaciar_->Prijate() < n && std::chrono::steady_clock::now() < koniec) std::this_thread::sleep_for(1ms);
    ASSERT_GE(tlaciar_->Prijate(), n);
  };
  const uint64_t pred = tlaciar_->Prijate();
  auto prvy = std::async(std::launch::async, tlac, "prvy", Zdroj{.HTML = "prvy"},
                         Moznosti{.CakajNa = "new Promise((ok) => setTimeout(ok, 1500))", .Limit = 30s});
  vo_fronte(pred + 1);
  auto druhy = std::async(std::launch::async, tlac, "druhy", Zdroj{.HTML = "druhy"}, Moznosti{.Limit = 30s});
  vo_fronte(pred + 2);
  auto treti = std::async(std::launch::async, tlac, "treti", Zdroj{.URL = "http://nikde.invalid/"},
                          Moznosti{.Limit = 200ms});
  auto v1 = prvy.get();
  auto v2 = druhy.get();
  auto v3 = treti.get();
  ASSERT_TRUE(v1) << v1.error().Text();
  ASSERT_TRUE(v2) << v2.error().Text();
  EXPECT_TRUE(Obsahuje(TextPdf(*v1, Kontrola()), "prvy"));
  EXPECT_TRUE(Obsahuje(TextPdf(*v2, Kontrola()), "druhy"));
  ASSERT_FALSE(v3);
  EXPECT_EQ(v3.error().Text(), "wv2pdf: tlač zlyhala: context deadline exceeded");
  // The second and the third are answered together once the first is done, in either order.
  ASSERT_EQ(poradie.size(), 3u);
  EXPECT_EQ(poradie[0], "prvy");
  EXPECT_GT(koniec_tretieho, 1400ms);
}

// The native method applies the paper settings itself and hands the PDF over through a
// temporary file, which is gone afterwards (checked after every test).
TEST_F(Tlaciar_, NativeMethodSettings) {
  ASSERT_TRUE(tlaciar_);
  struct {
    Moznosti m;
    std::string velkost;  // pdfinfo's page size
  } pripady[] = {
      {{}, "595.92 x 841.92 pts (A4)"},
      {{.Metoda = Metoda::Nativna}, "595.92 x 841.92 pts (A4)"},
      {{.Metoda = Metoda::Nativna, .NaSirku = true}, "841.92 x 595.92 pts (A4)"},
      {{.Metoda = Metoda::Nativna, .SirkaMM = 100, .VyskaMM = 100}, "283.92 x 283.92 pts"},
  };
  for (const auto& p : pripady) {
    auto pdf = tlaciar_->Tlac({}, {.HTML = "<p>strana</p>"}, p.m);
    ASSERT_TRUE(pdf) << pdf.error().Text();
    const fs::path subor = Kontrola() / "velkost.pdf";
    ASSERT_FALSE(zaklad::ZapisSubor(subor.string(), *pdf));
    ASSERT_FALSE(zaklad::ZapisSubor((Kontrola() / "info.sh").string(),
                                    "pdfinfo '" + subor.string() + "' | grep 'Page size' > '" +
                                        (Kontrola() / "info.txt").string() + "'"));
    auto s = zaklad::SpustiVShelli("sh '" + (Kontrola() / "info.sh").string() + "'");
    ASSERT_TRUE(s && s->Uspech());
    EXPECT_TRUE(Obsahuje(zaklad::test::Obsah(Kontrola() / "info.txt"), p.velkost))
        << zaklad::test::Obsah(Kontrola() / "info.txt");
  }
}

// A browser killed in the middle of a job fails that job clearly; the next job starts a new
// browser and prints.
TEST(Tlaciar, BrowserKilledMidJob) {
  zaklad::test::Adresar tmp("wv2pdf-test");
  auto t = Tlaciar::Novy({.DataPath = tmp.cesta / "profil"});
  ASSERT_TRUE(t) << t.error().Text();
  const int64_t pid = (*t)->IdPrehliadaca();
  ASSERT_GT(pid, 0);
  auto job = std::async(std::launch::async, [&] {
    return (*t)->Tlac({}, {.HTML = "x"}, {.CakajNa = "new Promise(() => {})", .Limit = 30s});
  });
  std::this_thread::sleep_for(1s);
  ASSERT_TRUE(zaklad::SpustiVShelli(zaklad::Sprintf("kill -KILL %d", pid)));
  ASSERT_EQ(job.wait_for(10s), std::future_status::ready);
  auto v = job.get();
  ASSERT_FALSE(v);
  EXPECT_TRUE(zaklad::Is(v.error(), ErrTlac));
  EXPECT_EQ(v.error().Text(), "wv2pdf: tlač zlyhala: prehliadač skončil (signal: killed)");
  auto dalsi = (*t)->Tlac({}, {.HTML = "po páde"});
  ASSERT_TRUE(dalsi) << dalsi.error().Text();
  EXPECT_TRUE(Obsahuje(TextPdf(*dalsi, tmp.cesta), "po páde"));
  EXPECT_NE((*t)->IdPrehliadaca(), pid);
}

// Closing: twice and from two threads, both return after the end; a job after it fails at
// once and its temporary folder is gone; a start that cannot make it in time leaves nothing.
TEST(Tlaciar, ClosingAndStarting) {
  zaklad::test::Adresar tmp("wv2pdf-test");
  {
    auto t = Tlaciar::Novy({.DataPath = tmp.cesta / "profil", .Start = 1ns});
    ASSERT_FALSE(t);
    EXPECT_TRUE(zaklad::Is(t.error(), ErrProstredie));
    EXPECT_EQ(t.error().Text(), "wv2pdf: prostredie WebView2 nevzniklo: prostredie nevzniklo do 1ns");
  }
  auto t = Tlaciar::Novy({.DataPath = tmp.cesta / "profil"});
  ASSERT_TRUE(t) << t.error().Text();
  const int64_t pid = (*t)->IdPrehliadaca();
  auto druhy = std::async(std::launch::async, [&] { (*t)->Zavri(); });
  (*t)->Zavri();
  druhy.get();
  EXPECT_EQ((*t)->IdPrehliadaca(), 0);
  // The browser is gone too, not just our handle of it.
  auto s = zaklad::SpustiVShelli(zaklad::Sprintf("kill -0 %d 2>/dev/null", pid));
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->Uspech());

  zaklad::test::Adresar nase_tmp("wv2pdf-tmp");
  ::setenv("TMPDIR", nase_tmp.cesta.string().c_str(), 1);
  auto v = (*t)->Tlac({}, {.HTML = "neskoro"});
  ::unsetenv("TMPDIR");
  ASSERT_FALSE(v);
  EXPECT_EQ(v.error(), ErrZavrety);
  EXPECT_EQ(Nase(nase_tmp.cesta), std::vector<std::string>{});
}

TEST(Tlaciar, NoBrowser) {
  ::setenv("GREVANOR3D_CHROMIUM", "/nie/je/chromium", 1);
  auto t = Tlaciar::Novy({});
  auto v = VerziaRuntime();
  ::unsetenv("GREVANOR3D_CHROMIUM");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Text(),
            "wv2pdf: WebView2 Runtime nie je nainštalovaný (exec: \"/nie/je/chromium\": stat /nie/je/chromium: no such "
            "file or directory)");
  ASSERT_FALSE(v);
  EXPECT_TRUE(zaklad::Is(v.error(), ErrBezRuntime));
  auto je = VerziaRuntime();
  ASSERT_TRUE(je) << je.error().Text();
  EXPECT_TRUE(Obsahuje(*je, "Chromium") || Obsahuje(*je, "Chrome")) << *je;
}

}  // namespace
}  // namespace wv2pdf
