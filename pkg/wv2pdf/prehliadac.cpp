// The browser that does the printing: which program, its version, and its command line.
#include <array>
#include <chrono>
#include <cstdlib>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"
#include "pkg/wv2pdf/prehliadac.hpp"

namespace wv2pdf {

using zaklad::Errorf;
using zaklad::Zle;

Vysledok<std::string> najdiPrehliadac() {
  if (const char* z = std::getenv("GREVANOR3D_CHROMIUM"); z && *z) {
    auto p = zaklad::NajdiProgram(z);
    if (!p) return Zle(Errorf("%w (%v)", ErrBezRuntime, p.error()));
    return p->string();
  }
  Error posledna;
  for (const char* meno : {"chromium", "chromium-browser", "google-chrome"}) {
    auto p = zaklad::NajdiProgram(meno);
    if (p) return p->string();
    posledna = p.error();
  }
  return Zle(Errorf("%w (%v)", ErrBezRuntime, posledna));
}

Vysledok<std::string> VerziaRuntime() {
  auto program = najdiPrehliadac();
  if (!program) return Zle(program.error());
  auto p = zaklad::Proces::Spusti(
      {.argv = {*program, "--version"}, .vstup = zaklad::Prud::Nulovy, .vystup = zaklad::Prud::Rura,
       .chyby = zaklad::Prud::Nulovy});
  if (!p) return Zle(Errorf("%w (%v)", ErrBezRuntime, p.error()));
  // A wrapper script that hangs or floods must not hold the caller.
  std::string text;
  std::array<char, 4096> buf;
  const auto koniec = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  Error chyba;
  while (text.size() < 64 * 1024) {
    auto zostava = std::chrono::duration_cast<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
    if (zostava.count() <= 0) {
      chyba = Error::New("--version neodpovedal do 10s");
      break;
    }
    auto n = p->Vystup().Citaj(buf, zostava);
    if (!n) {
      chyba = n.error();
      break;
    }
    if (*n == 0) break;
    text.append(buf.data(), *n);
  }
  (void)p->Zabi();
  (void)p->Pockaj();
  const std::string verzia(zaklad::OrezMedzery(text.substr(0, text.find('\n'))));
  if (verzia.empty()) return Zle(Errorf("%w (%v)", ErrBezRuntime, chyba));
  return verzia;
}

std::vector<std::string> argumentyPrehliadaca(const std::string& program, const std::string& profil) {
  std::vector<std::string> a = {
      program,
      "--headless",
      "--remote-debugging-pipe",
      "--user-data-dir=" + profil,
      "--disable-gpu",
      "--no-first-run",
      "--no-default-browser-check",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--disable-extensions",
      "--disable-default-apps",
      "--mute-audio",
  };
  // Chromium refuses to run its sandbox as root. Users never run the program as root; test
  // machines and containers do.
  if (zaklad::MaPravaSpravcu()) a.push_back("--no-sandbox");
  // The same extra arguments as the window's web view: one variable configures both.
  if (const char* extra = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS")) {
    std::string_view s = extra;
    while (!s.empty()) {
      const size_t zac = s.find_first_not_of(" \t\r\n");
      if (zac == std::string_view::npos) break;
      s.remove_prefix(zac);
      const size_t kon = s.find_first_of(" \t\r\n");
      a.emplace_back(s.substr(0, kon));
      s.remove_prefix(kon == std::string_view::npos ? s.size() : kon);
    }
  }
  a.push_back("about:blank");
  return a;
}

}  // namespace wv2pdf
