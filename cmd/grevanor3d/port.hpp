// The port choice: the same port on every start when possible, remembered in the
// settings file; and the extra names answered in LAN mode.
#pragma once

#include <chrono>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "internal/viewsrv/server.hpp"
#include "internal/http/server.hpp"

namespace grevanor3d {

inline constexpr int kPredvolenePorty[] = {8471, 8472, 8473};

// The saved "port", or 0 when there is none or it is not a port.
int nacitajPort(const std::string& cesta);
zaklad::Error ulozPort(const std::string& cesta, int port);

struct Pocuvanie {
  http::Listener listener;
  bool nestaly;  // the port is a substitute and may differ on the next start
};

// Listens on address: an explicit port, else the saved one, else the first free default
// (saved on a first run), else one the system picks.
zaklad::Vysledok<Pocuvanie> pocuvaj(const std::string& adresa, int port, const std::string& cesta,
                                    std::span<const int> predvolene = kPredvolenePorty);

// The machine's addresses worth answering on: no loopback, no link-local.
std::vector<std::string> vlastneAdresy();

using ReverzneMena =
    std::function<std::vector<std::string>(const std::vector<std::string>& adresy, std::chrono::milliseconds limit)>;
// Allows the -host names and the reverse-DNS names of the own addresses (2 s in all).
void povolHostyLan(viewsrv::Server& server, const std::string& hostFlag, const std::vector<std::string>& adresy,
                   const ReverzneMena& reverzne);

}  // namespace grevanor3d
