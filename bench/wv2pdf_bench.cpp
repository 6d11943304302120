// The printer against a browser started once per document: the same 20 small documents
// (text, a style sheet, an image) printed one after another on a warm printer, and with
// `chromium --headless --print-to-pdf` per document; and the printer's own start-up.
// Side by side in one run; medians and ratios on standard output.
//
//   build/bench/wv2pdf_bench [documents] [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "internal/zaklad/base64.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "pkg/wv2pdf/wv2pdf.hpp"

namespace fs = std::filesystem;
using Hodiny = std::chrono::steady_clock;

namespace {

// Keeps the fraction, so 1500 microseconds come out as 1.5 rather than being cut to whole
// milliseconds.
double ms(Hodiny::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Takes its own copy to sort, which leaves the caller's list in round order for kola. With an even
// count it returns the upper of the two middle values: 10, 20, 30, 40 gives index 2, so 30. An
// empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Each round's figure, so that a run shows its spread: "412, 398".
std::string kola(const std::vector<double>& v) {
  std::string out;
  for (double x : v) out += (out.empty() ? "" : ", ") + zaklad::Sprintf("%.0f", x);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int dokumentov = argc > 1 ? std::atoi(argv[1]) : 20;
  const int kol = argc > 2 ? std::atoi(argv[2]) : 3;
  auto tmp = zaklad::VytvorDocasnyAdresar("wv2pdf-bench");
  if (!tmp) return 1;
  const fs::path d = *tmp;
  const std::string png = *zaklad::DekodujBase64(
      "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==");
  for (int i = 0; i < dokumentov; ++i) {
    const fs::path p = d / zaklad::Sprintf("dok%d", i);
    fs::create_directories(p);
    (void)zaklad::ZapisSubor((p / "styl.css").string(), "body { font: 12pt serif } h1 { color: #345 }");
    (void)zaklad::ZapisSubor((p / "bod.png").string(), png);
    std::string html = "<link rel=stylesheet href=styl.css><h1>Dokument " + std::to_string(i) + "</h1>";
    for (int r = 0; r < 40; ++r) html += "<p>Riadok " + std::to_string(r) + " správy o zákazke.</p>";
    html += "<img src=bod.png width=50 height=50>";
    (void)zaklad::ZapisSubor((p / "index.html").string(), html);
  }
  // The environment variable overrides the program name. The path found here goes only into the
  // once-per-document command; the printer is not given it.
  auto prehliadac = zaklad::NajdiProgram(std::getenv("GREVANOR3D_CHROMIUM") ? std::getenv("GREVANOR3D_CHROMIUM")
                                                                             : "chromium");
  if (!prehliadac) {
    std::fprintf(stderr, "%s\n", prehliadac.error().Text().c_str());
    return 1;
  }
  // Chromium refuses to start as root with its sandbox on. The leading space lets the text be
  // joined straight into the command below.
  const std::string root = zaklad::MaPravaSpravcu() ? " --no-sandbox" : "";

  // Three of these gain one figure per round, while po_pauze gains five, so 3 rounds give 15
  // samples there.
  std::vector<double> starty, teple, po_pauze, jednorazove;
  for (int k = 0; k < kol; ++k) {
    auto z = Hodiny::now();
    // A profile folder per round keeps a later start from reusing what an earlier one left on
    // disk.
    auto t = wv2pdf::Tlaciar::Novy({.DataPath = d / zaklad::Sprintf("profil%d", k)});
    if (!t) {
      std::fprintf(stderr, "%s\n", t.error().Text().c_str());
      return 1;
    }
    // Taken before the warming print, whose cost therefore counts neither as start-up nor in the
    // per-document time, since the clock is reset after it.
    starty.push_back(ms(Hodiny::now() - z));
    (void)(*t)->Tlac({}, {.Priecinok = (d / "dok0").string()});  // warm
    z = Hodiny::now();
    for (int i = 0; i < dokumentov; ++i) {
      auto pdf = (*t)->Tlac({}, {.Priecinok = (d / zaklad::Sprintf("dok%d", i)).string()});
      if (!pdf) {
        std::fprintf(stderr, "%s\n", pdf.error().Text().c_str());
        return 1;
      }
    }
    // The mean over the round's batch: 20 documents in 900 ms are recorded as 45.
    teple.push_back(ms(Hodiny::now() - z) / dokumentov);
    // A user's click: one document after a pause, when the next page is already made.
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::seconds(1));
      // Reset after the sleep, so the pause itself is not measured.
      z = Hodiny::now();
      (void)(*t)->Tlac({}, {.Priecinok = (d / zaklad::Sprintf("dok%d", i)).string()});
      po_pauze.push_back(ms(Hodiny::now() - z));
    }
    (*t)->Zavri();

    z = Hodiny::now();
    for (int i = 0; i < dokumentov; ++i) {
      const fs::path p = d / zaklad::Sprintf("dok%d", i);
      // The single quotes keep paths with spaces whole in the shell. All these runs share the
      // profile folder "cli", across rounds too, so only the very first finds it empty.
      const std::string prikaz = "'" + prehliadac->string() + "' --headless --disable-gpu --no-first-run" + root +
                                 " --user-data-dir='" + (d / "cli").string() + "' --print-to-pdf='" +
                                 (p / "cli.pdf").string() + "' 'file://" + (p / "index.html").string() +
                                 "' >/dev/null 2>&1";
      auto s = zaklad::SpustiVShelli(prikaz);
      if (!s || !s->Uspech()) {
        std::fprintf(stderr, "chromium --print-to-pdf zlyhal\n");
        return 1;
      }
    }
    jednorazove.push_back(ms(Hodiny::now() - z) / dokumentov);
  }
  // With an error code remove_all reports a failure instead of throwing, so a failed clean-up does
  // not cost the results printed below.
  std::error_code ec;
  fs::remove_all(d, ec);
  std::printf("printer start-up (Novy):           median %.0f ms  [rounds: %s]\n", median(starty), kola(starty).c_str());
  std::printf("warm printer, per document:        median %.1f ms  [rounds: %s]\n", median(teple), kola(teple).c_str());
  std::printf("warm printer, one after a pause:    median %.1f ms\n", median(po_pauze));
  std::printf("chromium --print-to-pdf, per doc:  median %.1f ms  [rounds: %s]\n", median(jednorazove),
              kola(jednorazove).c_str());
  // Divides medians rather than taking the median of per-round ratios: 450 ms against 45 ms prints
  // 10.0x. The goal is only printed; missing it does not change the exit code.
  std::printf("ratio (once per document / warm):  %.1fx in a row, %.1fx after a pause (goal >= 5x)\n",
              median(jednorazove) / median(teple), median(jednorazove) / median(po_pauze));
  return 0;
}
