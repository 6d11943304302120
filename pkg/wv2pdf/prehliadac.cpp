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

namespace {

// Where the installers put them, in the order tried: Edge first, as every Windows 10 and
// 11 has it (machine-wide, under the 32-bit programs' folder), then Chrome (machine-wide
// or for the user alone), then a Chromium build installed for the user.
using Koren = std::filesystem::path zaklad::AdresareProgramov::*;
constexpr struct {
  Koren koren;
  const char* cesta;
} kMiesta[] = {
    {&zaklad::AdresareProgramov::programy32, "Microsoft/Edge/Application/msedge.exe"},
    {&zaklad::AdresareProgramov::programy, "Microsoft/Edge/Application/msedge.exe"},
    {&zaklad::AdresareProgramov::pouzivatela, "Microsoft/Edge/Application/msedge.exe"},
    {&zaklad::AdresareProgramov::programy, "Google/Chrome/Application/chrome.exe"},
    {&zaklad::AdresareProgramov::programy32, "Google/Chrome/Application/chrome.exe"},
    {&zaklad::AdresareProgramov::pouzivatela, "Google/Chrome/Application/chrome.exe"},
    {&zaklad::AdresareProgramov::pouzivatela, "Chromium/Application/chrome.exe"},
};

// Linux's names first, then those of Windows' browsers (found with PATHEXT's .exe there).
constexpr const char* kMenaNaCeste[] = {"chromium", "chromium-browser", "google-chrome", "msedge", "chrome"};

// The first line the program prints for --version ("Chromium 120.0.6099.224 built on
// Debian 12.4").
Vysledok<std::string> verziaZVystupu(const std::string& program) {
  auto p = zaklad::Proces::Spusti(
      {.argv = {program, "--version"}, .vstup = zaklad::Prud::Nulovy, .vystup = zaklad::Prud::Rura,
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

}  // namespace

Vysledok<std::string> najdiPrehliadac() {
  if (const char* z = std::getenv("GREVANOR3D_CHROMIUM"); z && *z) {
    auto p = zaklad::NajdiProgram(z);
    if (!p) return Zle(Errorf("%w (%v)", ErrBezRuntime, p.error()));
    return zaklad::TextCesty(*p);
  }
  return najdiPrehliadac(zaklad::AdresareNaProgramy());
}

Vysledok<std::string> najdiPrehliadac(const zaklad::AdresareProgramov& kde) {
  for (const auto& m : kMiesta) {
    const std::filesystem::path& koren = kde.*m.koren;
    // An unknown folder must not turn the path into one relative to the current folder.
    if (koren.empty()) continue;
    // NajdiProgram takes a path as it is: the file must be there and be a program.
    if (auto p = zaklad::NajdiProgram(zaklad::TextCesty((koren / m.cesta).make_preferred())); p) {
      return zaklad::TextCesty(*p);
    }
  }
  Error posledna;
  for (const char* meno : kMenaNaCeste) {
    auto p = zaklad::NajdiProgram(meno);
    if (p) return zaklad::TextCesty(*p);
    posledna = p.error();
  }
  return Zle(Errorf("%w (%v)", ErrBezRuntime, posledna));
}

Vysledok<std::string> VerziaRuntime() {
  auto program = najdiPrehliadac();
  if (!program) return Zle(program.error());
  // Windows' browsers are programs without a console: they print no --version, so their
  // file's version record tells it.
  auto zaznam = zaklad::VerziaZoSuboru(zaklad::CestaZTextu(*program));
  if (zaznam) return zaznam->produkt.empty() ? zaznam->verzia : zaznam->produkt + " " + zaznam->verzia;
  if (!zaklad::Is(zaznam.error(), zaklad::ErrBezZaznamovVerzie)) {
    return Zle(Errorf("%w (%v)", ErrBezRuntime, zaznam.error()));
  }
  return verziaZVystupu(*program);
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
