// The host script in a real browser: the printer loads a page of the virtual host with a
// stand-in for the window's binding, the page runs the script's API through its cases and
// writes what happened into itself, and the PDF's text is checked.
#include "cmd/grevanor3d/pdf_hostitel.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "internal/zaklad/docasny_adresar_test.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace grevanor3d {
namespace {

namespace fs = std::filesystem;

TEST(PdfHostitel, Answers) {
  // A saved file has no base64 data and was not cancelled, so those two keys are absent while
  // bajty stays.
  EXPECT_EQ(odpovedPdfJS(7, OdpovedPdf{.cesta = "/d/x.pdf", .bajty = 3}),
            R"(window.__grevanor3dOdpoved(7, true, {"cesta":"/d/x.pdf","bajty":3}))");
  EXPECT_EQ(odpovedPdfJS(8, zaklad::Zle(zaklad::Errorf("%w: </script>", chybaZapisu))),
            R"(window.__grevanor3dOdpoved(8, false, {"kod":"zapis","sprava":"PDF: súbor sa nepodarilo zapísať: \u003c/script\u003e"}))");
  const std::string s = skriptHostitela("http://127.0.0.1:8471/index.html");
  // The path /index.html is dropped and the port is kept, which is the form location.origin has in
  // the page.
  EXPECT_NE(s.find(R"(const povod = "http://127.0.0.1:8471";)"), std::string::npos);
  EXPECT_NE(s.find(R"(window["grevanor3d_pdf"])"), std::string::npos);
  // No marker may be left over, since an unreplaced __POVOD__ would be an undefined name in the
  // page.
  EXPECT_EQ(s.find("__POVOD__"), std::string::npos);
  // A start URL that is not http or https gives an empty origin, so the script is still built but
  // switches itself off.
  EXPECT_NE(skriptHostitela("file:///x").find(R"(const povod = "";)"), std::string::npos);
}

// The stand-in binding records each request and answers as the case asks; the page's
// lines then say what every call of the API gave.
constexpr const char* kStranka = R"(<body><script>
const riadky = [];
const pis = (t) => riadky.push(t);
const poziadavky = [];
window.grevanor3d_pdf = async (id, p) => {
  poziadavky.push(p);
  const ako = p.html;
  if (ako === "vazba") throw new Error("nejde");
  if (ako === "cudzie") { window.__grevanor3dOdpoved(999, true, {}); }
  setTimeout(() => {
    if (ako === "chyba") window.__grevanor3dOdpoved(id, false, {kod: "tlac", sprava: "wv2pdf: tlač zlyhala"});
    else if (ako === "zrus") window.__grevanor3dOdpoved(id, true, {bajty: 0, zrusene: true});
    else if (p.ciel) window.__grevanor3dOdpoved(id, true, {cesta: "/d/" + (p.ciel.nazov || "dokument") + ".pdf", bajty: 9});
    else window.__grevanor3dOdpoved(id, true, {data: btoa("%PDF-" + ako), bajty: 5 + ako.length});
  }, ako === "pomaly" ? 50 : 0);
};
</script><script>__SKRIPT__</script><script>__SKRIPT__</script><script>
window.gvDocsPripravene = (async () => {
  const h = window.grevanor3dHostitel;
  pis("verzia " + h.verzia + " zmrazene " + Object.isFrozen(h) + " " + Object.isFrozen(h.pdf) +
      " kluce " + Object.keys(window).filter((k) => k.startsWith("grevanor3d") || k.startsWith("__grevanor3d")).join(","));
  const [a, b] = await Promise.all([h.pdf.tlac({html: "pomaly"}), h.pdf.tlac({html: "rychly"})]);
  pis("tlac " + a.type + " " + a.size + " " + b.size);
  const subory = new Map([["img/a.png", new Blob([new Uint8Array([0, 255, 128])])], ["t.txt", "ahoj"]]);
  await h.pdf.tlac({html: "subory", css: "p{}", subory});
  const p = poziadavky[poziadavky.length - 1];
  pis("subory " + p.subory["img/a.png"] + " " + p.subory["t.txt"] + " css " + p.css + " ciel " + p.ciel);
  pis("uloz " + JSON.stringify(await h.pdf.uloz({html: "x"})) + " " + JSON.stringify(poziadavky[poziadavky.length - 1].ciel));
  pis("uloz " + JSON.stringify(await h.pdf.uloz({html: "x"}, {dialog: false, nazov: "x"})) + " " +
      JSON.stringify(poziadavky[poziadavky.length - 1].ciel));
  pis("zrusene " + (await h.pdf.uloz({html: "zrus"})));
  for (const ako of ["chyba", "vazba"]) {
    try { await h.pdf.tlac({html: ako}); pis(ako + " nezlyhalo"); } catch (e) { pis(ako + " " + e.kod + " " + e.message); }
  }
  pis("cudzie " + (await h.pdf.tlac({html: "cudzie"})).size);
  document.body.append(riadky.join(" | "));
})();
</script></body>)";

TEST(PdfHostitel, ScriptInABrowser) {
  zaklad::test::Adresar tmp("pdf-hostitel");
  auto t = wv2pdf::Tlaciar::Novy({.DataPath = tmp.cesta / "profil"});
  ASSERT_TRUE(t) << t.error().Text();
  // The page holds the marker twice, so the script runs twice in one document. The second run has
  // to stop at the check for the existing global, because redefining the non-configurable answer
  // function would throw.
  auto stranka = [](const std::string& start) {
    std::string s = kStranka;
    const std::string skript = skriptHostitela(start);
    // The 10 is the length of __SKRIPT__. Each search starts again from the front, and the loop
    // ends because the inserted script does not contain the marker itself.
    for (size_t i; (i = s.find("__SKRIPT__")) != std::string::npos;) s.replace(i, 10, skript);
    return s;
  };
  // Failures come back as ordinary text, so the expectation below prints the reason together with
  // the string it did not find.
  auto text = [&](const std::string& html, const std::string& cakaj) -> std::string {
    auto pdf = (*t)->Tlac({}, {.HTML = html}, {.CakajNa = cakaj, .Limit = std::chrono::seconds(30)});
    if (!pdf) return pdf.error().Text();
    // A non-empty Error converts to true, so this branch is the failed write.
    if (zaklad::ZapisSubor((tmp.cesta / "a.pdf").string(), *pdf)) return "<nezapísané>";
    auto s = zaklad::SpustiVShelli("pdftotext -q -nopgbrk '" + (tmp.cesta / "a.pdf").string() + "' '" +
                                   (tmp.cesta / "a.txt").string() + "'");
    if (!s || !s->Uspech()) return "<pdftotext>";
    std::string out = zaklad::test::Obsah(tmp.cesta / "a.txt");
    std::string jeden;
    // Line breaks in the extracted text become spaces, so an expected string can still match when
    // the page wrapped it at a space.
    for (char c : out) jeden += c == '\n' ? ' ' : c;
    return jeden;
  };
  // This start URL has to be the origin under which the printer loads the page. Otherwise the
  // global would not exist and the page's first line would already fail.
  const std::string v = text(stranka("https://wv2pdf.invalid/"), "");
  for (const char* ocakavane : {
           "verzia 1 zmrazene true true kluce grevanor3d_pdf,grevanor3dHostitel",  // the answer function is hidden
           "tlac application/pdf 11 11",
           "subory AP+A YWhvag== css p{} ciel null",
           R"(uloz {"cesta":"/d/dokument.pdf","bajty":9} {"dialog":true,"nazov":""})",
           R"(uloz {"cesta":"/d/x.pdf","bajty":9} {"dialog":false,"nazov":"x"})",
           "zrusene null",
           "chyba tlac wv2pdf: tlač zlyhala",
           "vazba vazba nejde",
           "cudzie 11",
       }) {
    // Each string is searched on its own, so one failing case does not hide the others.
    EXPECT_NE(v.find(ocakavane), std::string::npos) << ocakavane << "\n" << v;
  }
  // Another origin: the script defines nothing there.
  const std::string iny = text("<script>" + skriptHostitela("http://127.0.0.1:8471/") +
                                   "</script><p id=v></p><script>document.getElementById('v').textContent = "
                                   "'typ ' + typeof window.grevanor3dHostitel + ' ' + typeof window.__grevanor3dOdpoved;"
                                   "</script>",
                               "");
  // The origin check comes before both definitions, so neither the global nor the answer function
  // may exist here.
  EXPECT_NE(iny.find("typ undefined undefined"), std::string::npos) << iny;
}

}  // namespace
}  // namespace grevanor3d
