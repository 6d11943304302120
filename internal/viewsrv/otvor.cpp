#include "internal/viewsrv/otvor.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

namespace viewsrv {
namespace {

std::mutex g_adresareMu;
std::vector<std::string> g_adresare;

}  // namespace

void NastavAdresareAplikacii(std::vector<std::string> adresare) {
  std::lock_guard lock(g_adresareMu);
  g_adresare = std::move(adresare);
}

Aplikacia RozpoznajAplikaciu(const std::string&) { return {}; }

Vysledok<Otvoreny> Otvor(const std::string& exeDir, const std::string& dataDir, const std::string& jobPath) {
  Otvoreny o{Server::New(dataDir), 0};
  if (!jobPath.empty()) o.server->VyberZakazku(jobPath);
  std::ifstream info(exeDir + "/info.json", std::ios::binary);
  if (info) {
    std::string obsah((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    o.server->NacitajInfo(obsah);
  }
  return o;
}

}  // namespace viewsrv
