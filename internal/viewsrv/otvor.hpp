// Opening the view server with the best viewer application available.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "internal/viewsrv/server.hpp"

namespace viewsrv {

using zaklad::Vysledok;

// A viewer application container as recognised from its catalogue.
struct Aplikacia {
  std::string Cesta;
  std::string Edicia;
  std::string Cislo;
  std::string Variant;
  bool jeAplikacia = false;
};

Aplikacia RozpoznajAplikaciu(const std::string& path);

// The directories searched for applications after the exe directory. Set once at start.
void NastavAdresareAplikacii(std::vector<std::string> adresare);

struct Otvoreny {
  std::unique_ptr<Server> server;
  // 0: no viewer (the welcome flow takes over), 1: an application container, 2: a viewer
  // baked into the job.
  int rezim = 0;
};

Vysledok<Otvoreny> Otvor(const std::string& exeDir, const std::string& dataDir, const std::string& jobPath);

}  // namespace viewsrv
