/*
 * Picks the port to listen on and collects the names the server answers to in LAN mode. pocuvaj
 * tries its candidates in order and hands back an open listener, so the port found free is already
 * held. The nestaly flag goes with a port that may not come back on the next start.
 */
#include "cmd/grevanor3d/port.hpp"

#include "internal/nastavenia/nastavenia.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace grevanor3d {
int nacitajPort(const std::string& cesta) {
  auto port = nastavenia::CitajCeleCislo(cesta, "port");
  // The range is checked before the narrowing cast; 0 then means no usable port, so 70000 reads as
  // nothing saved.
  if (!port || *port < 1 || *port > 65535) return 0;
  return static_cast<int>(*port);
}

zaklad::Error ulozPort(const std::string& cesta, int port) {
  return nastavenia::ZapisNastavenie(cesta, "port", zaklad::json::Value::FromInt(port));
}

zaklad::Vysledok<Pocuvanie> pocuvaj(const std::string& adresa, int port, const std::string& cesta,
                                    std::span<const int> predvolene) {
  // An explicit port has no fallback: if it is taken, the call fails, and the settings are neither
  // read nor written.
  if (port > 0) {
    auto l = http::Listener::Listen(adresa, port);
    if (!l) return zaklad::Zle(l.error());
    return Pocuvanie{std::move(*l), false};
  }
  int ulozeny = nacitajPort(cesta);
  if (ulozeny != 0) {
    if (auto l = http::Listener::Listen(adresa, ulozeny)) return Pocuvanie{std::move(*l), false};
  }
  for (int p : predvolene) {
    // Already tried above. With 8472 saved but taken, the loop tries 8471 and then 8473.
    if (p == ulozeny) continue;
    auto l = http::Listener::Listen(adresa, p);
    if (!l) continue;
    // The saved port stays in the file, so the next start tries it first again.
    if (ulozeny != 0) return Pocuvanie{std::move(*l), true};
    // An error converts to true, so a port that could not be saved is reported as unstable.
    if (!cesta.empty()) return Pocuvanie{std::move(*l), static_cast<bool>(ulozPort(cesta, p))};
    return Pocuvanie{std::move(*l), false};
  }
  auto l = http::Listener::Listen(adresa, 0);
  if (!l) return zaklad::Zle(l.error());
  return Pocuvanie{std::move(*l), true};
}

std::vector<std::string> vlastneAdresy() { return zaklad::VonkajsieAdresyRozhrani(); }

void povolHostyLan(viewsrv::Server& server, const std::string& hostFlag, const std::vector<std::string>& adresy,
                   const ReverzneMena& reverzne) {
  std::vector<std::string> mena;
  size_t zac = 0;
  // The bound is inclusive, so zac may equal the size and give an empty piece, which is dropped.
  // For "a, b" the pieces are "a" and "b", and zac ends at 5, past the size of 4.
  while (zac <= hostFlag.size()) {
    size_t ciarka = hostFlag.find(',', zac);
    if (ciarka == std::string::npos) ciarka = hostFlag.size();
    std::string kus(zaklad::OrezMedzery(std::string_view(hostFlag).substr(zac, ciarka - zac)));
    if (!kus.empty()) mena.push_back(std::move(kus));
    zac = ciarka + 1;
  }
  for (const std::string& meno : reverzne(adresy, std::chrono::seconds(2))) {
    std::string m(zaklad::OrezMedzery(meno));
    // Reverse DNS names may end in the root dot: "pc.lan." is allowed as "pc.lan".
    if (!m.empty() && m.back() == '.') m.pop_back();
    if (!m.empty()) mena.push_back(std::move(m));
  }
  server.NastavPovoleneHosty(mena);
}

}  // namespace grevanor3d
