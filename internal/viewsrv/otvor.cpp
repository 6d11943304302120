/*
 * Creates the server and settles which viewer it shows, trying application containers best first
 * and then the one in the job. The extra search directories are a process-wide list behind its own
 * mutex, so they must be set before Otvor copies them.
 */
#include "internal/viewsrv/otvor.hpp"

#include <filesystem>
#include <mutex>

#include "internal/zaklad/platforma.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;

std::mutex g_adresareMu;
std::vector<std::string> g_adresare;

}  // namespace

void NastavAdresareAplikacii(std::vector<std::string> adresare) {
  std::lock_guard lock(g_adresareMu);
  g_adresare = std::move(adresare);
}

Vysledok<Otvoreny> Otvor(const std::string& exeDir, const std::string& dataDir, const std::string& jobPath) {
  Otvoreny o{Server::New(dataDir), 0};
  if (!jobPath.empty()) o.server->VyberZakazku(jobPath);
  if (auto info = zaklad::CitajSubor(zaklad::SpojCestu(exeDir, "info.json"))) o.server->NacitajInfo(*info);

  std::vector<std::string> adresare{exeDir};
  {
    // The lock lasts only for the copy, so the directory search runs without it.
    std::lock_guard lock(g_adresareMu);
    adresare.insert(adresare.end(), g_adresare.begin(), g_adresare.end());
  }
  std::vector<Aplikacia> kandidati = NajdiAplikacie(adresare);
  zaklad::Error prvaChyba;
  for (const Aplikacia& a : kandidati) {
    zaklad::Error e = o.server->nacitajAplikaciuZoSuboru(a.Cesta);
    if (!e) {
      o.rezim = 1;
      return o;
    }
    if (!prvaChyba) prvaChyba = e;
  }
  // Reached with an error only when every candidate failed. The best candidate's error is
  // reported, and the job's viewer is not tried.
  if (prvaChyba) return zaklad::Zle(prvaChyba);

  auto zakazka = o.server->NacitajViewerZoZakazky();
  if (!zakazka) return zaklad::Zle(zakazka.error());
  if (*zakazka) o.rezim = 2;
  return o;
}

}  // namespace viewsrv
