// Options of one job: their checks, the DevTools parameters made from them, the readiness
// expression and the reading of the browser's answers.
#include <string>

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/json.hpp"
#include "internal/zaklad/text.hpp"
#include "pkg/wv2pdf/vnutorne.hpp"

namespace wv2pdf {

using zaklad::Errorf;
namespace json = zaklad::json;

namespace {

constexpr double kMmNaPalec = 25.4;

// No margins given means the default Okraje, which prints as zero on all four sides.
Okraje okraje(const Moznosti& m) { return m.Okraje.value_or(wv2pdf::Okraje{}); }
double sirka(const Moznosti& m) { return m.SirkaMM > 0 ? m.SirkaMM : 210; }
// Tests the width, not the height, so that both sides take the A4 default (210 × 297 mm) together.
// skontroluj has refused a paper with only one side set.
double vyska(const Moznosti& m) { return m.SirkaMM > 0 ? m.VyskaMM : 297; }
// 0 stands for "not set" and prints at full size; skontroluj lets it through for that reason.
double mierka(const Moznosti& m) { return m.Mierka == 0 ? 1 : m.Mierka; }

}  // namespace

std::string Text(Metoda m) {
  switch (m) {
    case Metoda::CDP:
      return "cdp";
    case Metoda::Nativna:
      return "nativna";
  }
  // Reached only for a value outside the enumeration, which is then shown as its number.
  return std::to_string(static_cast<int>(m));
}

// Returns the first rule broken, wrapped in ErrVstup, or an empty error. The parameter builders
// below do not check again, so this has to run before them.
Error skontroluj(const Moznosti& m) {
  // An enumeration variable can hold a number that names no member, such as one cast from outside,
  // so the number itself is compared.
  const int metoda = static_cast<int>(m.Metoda);
  if (metoda != 0 && metoda != 1) return Errorf("%w: metóda %d", ErrVstup, metoda);
  // The last condition catches a paper with one side only: 210 × 0 is refused, while 0 × 0 means
  // the default size.
  if (m.SirkaMM < 0 || m.VyskaMM < 0 || (m.SirkaMM == 0) != (m.VyskaMM == 0)) {
    return Errorf("%w: papier %g × %g mm (oba rozmery, alebo žiadny)", ErrVstup, m.SirkaMM, m.VyskaMM);
  }
  // Written so that NaN fails too.
  if (m.Mierka != 0 && !(m.Mierka >= 0.1 && m.Mierka <= 2)) {
    return Errorf("%w: mierka %g mimo 0.1–2", ErrVstup, m.Mierka);
  }
  if (m.Okraje) {
    const auto& o = *m.Okraje;
    if (o.Hore < 0 || o.Dole < 0 || o.Vlavo < 0 || o.Vpravo < 0) return Errorf("%w: záporné okraje", ErrVstup);
  }
  // The native parameters carry no page range, so without this refusal the range would be dropped
  // silently and the whole document printed.
  if (!m.Strany.empty() && m.Metoda != Metoda::CDP) {
    return Errorf("%w: rozsah strán vie len metóda %s", ErrVstup, Text(Metoda::CDP));
  }
  return {};
}

namespace {

// Page.printToPDF for either method, keys in ascending order: the DevTools method adds the
// members only it knows, the native one asks for the PDF as a stream.
std::string parametreTlace(const Moznosti& m, Metoda metoda) {
  const bool cdp = metoda == Metoda::CDP;
  // Margins and paper are kept in millimetres, but the protocol takes inches, hence the divisions
  // below: 12.7 mm becomes 0.5.
  const Okraje o = okraje(m);
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("displayHeaderFooter");
  w.Bool(m.HlavickaPata);
  if (cdp) {
    w.Key("generateDocumentOutline");
    w.Bool(m.Osnova);
  }
  w.Key("landscape");
  w.Bool(m.NaSirku);
  w.Key("marginBottom");
  w.Double(o.Dole / kMmNaPalec);
  w.Key("marginLeft");
  w.Double(o.Vlavo / kMmNaPalec);
  w.Key("marginRight");
  w.Double(o.Vpravo / kMmNaPalec);
  w.Key("marginTop");
  w.Double(o.Hore / kMmNaPalec);
  // An empty range is written too; to the browser it means all pages.
  if (cdp) {
    w.Key("pageRanges");
    w.String(m.Strany);
  }
  w.Key("paperHeight");
  w.Double(vyska(m) / kMmNaPalec);
  w.Key("paperWidth");
  w.Double(sirka(m) / kMmNaPalec);
  if (cdp) {
    w.Key("preferCSSPageSize");
    w.Bool(true);
  }
  w.Key("printBackground");
  w.Bool(!m.BezPozadia);
  w.Key("scale");
  w.Double(mierka(m));
  if (!cdp) {
    w.Key("transferMode");
    w.String("ReturnAsStream");
  }
  w.EndObject();
  return out;
}

}  // namespace

std::string parametreCDP(const Moznosti& m) { return parametreTlace(m, Metoda::CDP); }

std::string parametreNativne(const Moznosti& m) { return parametreTlace(m, Metoda::Nativna); }

// Builds a JavaScript promise that settles when the page is ready to print. It waits in turn for
// the load event, the fonts, the page's own gvDocsPripravene promise if there is one, and last the
// caller's CakajNa, which can therefore rely on a loaded page. A rejected await surfaces through
// chybaVyhodnotenia.
std::string vyrazPripravy(const Moznosti& m) {
  std::string v =
      "(async () => {\n"
      "  if (document.readyState !== \"complete\") {\n"
      "    await new Promise((hotovo) => window.addEventListener(\"load\", hotovo, {once: true}));\n"
      "  }\n"
      "  if (document.fonts && document.fonts.ready) await document.fonts.ready;\n"
      "  const pripravene = window.gvDocsPripravene;\n"
      "  if (pripravene && typeof pripravene.then === \"function\") await pripravene;\n";
  // Blank text must be left out, as "await ()" is a syntax error that would fail the whole
  // expression.
  if (!zaklad::OrezMedzery(m.CakajNa).empty()) {
    v += "  await (" + m.CakajNa + ");\n";
  }
  // Ends with a plain value because the result is asked for by value.
  v += "  return true;\n})()";
  return v;
}

// awaitPromise makes the browser answer only once the promise has settled; without it the answer
// would come before the page is ready.
std::string parametreVyhodnotenia(std::string_view vyraz) {
  std::string out;
  json::Writer w(out);
  w.BeginObject();
  w.Key("awaitPromise");
  w.Bool(true);
  w.Key("expression");
  w.String(vyraz);
  w.Key("returnByValue");
  w.Bool(true);
  w.EndObject();
  return out;
}

// An exception in the page still arrives as a successful answer, with exceptionDetails inside, so
// it has to be looked for here.
Error chybaVyhodnotenia(std::string_view vysledok) {
  auto v = json::Parse(vysledok);
  if (!v) return Errorf("odpoveď Runtime.evaluate: %w", v.error());
  auto detaily = v->Member("exceptionDetails");
  if (!detaily || detaily->IsNull()) return {};
  std::string popis;
  if (auto vynimka = detaily->Member("exception")) {
    if (auto d = vynimka->Member("description")) popis = std::string(d->text());
  }
  // The description holds the message and the stack; when it is missing or empty, the shorter
  // text, such as "Uncaught", is used.
  if (popis.empty()) {
    if (auto t = detaily->Member("text")) popis = std::string(t->text());
  }
  return Errorf("príprava stránky: %s", popis);
}

// Parses the answer, takes its data member, decodes the base64 and checks the start of the file.
// Each failure wraps ErrTlac, with the cause added as text only.
Vysledok<std::string> dataPdf(std::string_view vysledok) {
  auto v = json::Parse(vysledok);
  if (!v) return zaklad::Zle(Errorf("%w: odpoveď Page.printToPDF: %v", ErrTlac, v.error()));
  auto data = json::String(v->Member("data"));
  if (!data) return zaklad::Zle(Errorf("%w: odpoveď Page.printToPDF: %v", ErrTlac, data.error()));
  auto bajty = zaklad::DekodujBase64(*data);
  if (!bajty) return zaklad::Zle(Errorf("%w: odpoveď Page.printToPDF: %v", ErrTlac, bajty.error()));
  if (!jePdf(*bajty)) return zaklad::Zle(Errorf("%w: Page.printToPDF nevrátil PDF (%d B)", ErrTlac, bajty->size()));
  return std::move(*bajty);
}

// The size must exceed 5, so the bare five-byte marker "%PDF-" with nothing after it is refused.
bool jePdf(std::string_view bajty) { return bajty.size() > 5 && bajty.starts_with("%PDF-"); }

}  // namespace wv2pdf
