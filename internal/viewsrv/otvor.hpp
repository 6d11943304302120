// Viewer applications: recognising an application container, choosing the best of
// several, and opening the view server with it.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "internal/viewsrv/server.hpp"

namespace viewsrv {

using zaklad::Vysledok;

// A viewer application container as recognised from its catalogue.
struct Aplikacia {
  std::string Cesta;
  std::string Edicia;   // "full", "pro", "viewer", another text, or empty
  std::string Cislo;    // a valid version number, or empty
  std::string Variant;  // "dev" for a development build
  bool jeAplikacia = false;
};

// Reads the container at path: an application has a root "index.html"; _build.json and
// zostava.json give its version and edition. A file that does not open is no application.
Aplikacia RozpoznajAplikaciu(const std::string& path);

// Does a file name look like an application container ("Grevanor3D_*.gvc",
// "GV_Viewer.gvc", "viewer-*.gvc", any case).
bool menoKandidata(std::string_view meno);

// The applications in these directories, best first (stable: the order of the
// directories, then of the names, among equals).
std::vector<Aplikacia> NajdiAplikacie(const std::vector<std::string>& adresare);

// A version number "A.B.C": decimal parts without leading zeros, B in 1..53.
std::optional<std::array<int64_t, 3>> ParsujCislo(std::string_view text);
// Negative, 0 or positive; an invalid number is lower than any valid one.
int PorovnajCisla(std::string_view a, std::string_view b);
// Is a better than b: version, then development build, then edition, then file name.
bool lepsia(const Aplikacia& a, const Aplikacia& b);

// The directories searched for applications after the exe directory. Set once at start.
void NastavAdresareAplikacii(std::vector<std::string> adresare);

struct Otvoreny {
  std::unique_ptr<Server> server;
  // 0: no viewer (the welcome flow takes over), 1: an application container, 2: a viewer
  // baked into the job.
  int rezim = 0;
};

// Creates the server for the jobs of dataDir, selects the handed-over job, reads the info
// file beside the program and loads the best viewer application.
Vysledok<Otvoreny> Otvor(const std::string& exeDir, const std::string& dataDir, const std::string& jobPath);

}  // namespace viewsrv
