// The reverse proxy's connect and its writer, the same on every system, on top of the
// system's calls in soket_ciel_system.hpp.
#include <algorithm>
#include <chrono>
#include <string>

#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"
#include "internal/http/soket_cakanie.hpp"
#include "internal/http/soket_ciel.hpp"
#include "internal/http/soket_ciel_system.hpp"
#include "internal/url/url.hpp"

namespace http::detail::soket {

using zaklad::Error;
using zaklad::Vysledok;
using zaklad::Zle;
namespace {

// How often a connect in progress looks at its context: the system cannot wake the wait
// when the context ends, as it can a wait on a connected socket (by Vypni).
constexpr std::chrono::milliseconds kKrokPripojenia{20};

using Hodiny = std::chrono::steady_clock;

}  // namespace

Vysledok<int> Pripoj(const zaklad::IP& ip, int port, std::chrono::nanoseconds limit, const zaklad::Kontext& ctx) {
  const std::string predpona = "dial tcp " + url::JoinHostPort(ip.String(), std::to_string(port)) + ": ";
  bool hotovo = false;
  auto fd = ZacniPripojenie(ip, port, &hotovo);
  if (!fd) return Zle(Error::New(predpona + fd.error().Text()));
  if (hotovo) return *fd;
  const auto koniec = KoniecPo(limit);
  while (true) {
    Error chyba;
    if (ctx.Zruseny()) {
      chyba = Error::Wrap(predpona + ctx.Dovod().Text(), ctx.Dovod());
    } else if (auto zostava = koniec - Hodiny::now(); zostava <= Hodiny::duration::zero()) {
      chyba = Error::Wrap(predpona + ErrTimeout.Text(), ErrTimeout);
    } else if (!PripojenieSkoncilo(*fd, Milisekundy(std::min<Hodiny::duration>(zostava, kKrokPripojenia)), &chyba)) {
      continue;
    } else if (!chyba) {
      return *fd;
    } else {
      chyba = Error::New(predpona + chyba.Text());
    }
    Zavri(*fd);
    return Zle(chyba);
  }
}

Vysledok<size_t> PisKymNeodpovie(int fd, std::span<const std::string_view> kusy, std::chrono::nanoseconds cakanie,
                                 bool* odpoved) {
  *odpoved = false;
  std::string_view zvysok[kNajviacKusov];
  size_t pocet = 0;
  for (auto k : kusy) {
    if (k.empty()) continue;
    if (pocet == kNajviacKusov) return Zle(Error::New("write: too many pieces"));
    zvysok[pocet++] = k;
  }
  size_t prvy = 0, spolu = 0;
  while (prvy < pocet) {
    auto poslane = PosliCoVezme(fd, std::span(zvysok + prvy, pocet - prvy));
    if (!poslane) return Zle(poslane.error());
    if (*poslane == 0) {
      // Full: wait until it takes more, or until the peer answers (or goes).
      const auto koniec = KoniecPo(cakanie);
      while (true) {
        const auto zostava = koniec - Hodiny::now();
        if (zostava <= Hodiny::duration::zero()) return Zle(ZapisStal());
        auto stav = CakajNaMiestoAleboOdpoved(fd, Milisekundy(zostava));
        if (!stav) return Zle(stav.error());
        if (*stav == Stav::Odpoved) {
          *odpoved = true;
          return spolu;
        }
        if (*stav == Stav::Miesto) break;
      }
      continue;
    }
    size_t n = *poslane;
    spolu += n;
    while (prvy < pocet && n >= zvysok[prvy].size()) n -= zvysok[prvy++].size();
    if (prvy < pocet) zvysok[prvy].remove_prefix(n);
  }
  return spolu;
}

}  // namespace http::detail::soket
