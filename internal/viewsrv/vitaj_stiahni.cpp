// The welcome flow's background download, and installing an application file that has
// just been stored.
#include <filesystem>
#include <system_error>

#include "internal/viewsrv/viewer.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/chyba.hpp"
#include "internal/zaklad/platforma.hpp"

namespace viewsrv {

// A stored file that does not load is removed again: left beside the program it would be
// the best candidate at the next start, and a candidate that fails to load stops the
// start altogether. One that loads gives the window its new title.
zaklad::Error Uvitanie::nainstaluj(const std::string& cesta) {
  if (zaklad::Error e = viewer_.NacitajNovy(cesta)) {
    std::error_code ec;
    std::filesystem::remove(zaklad::CestaZTextu(cesta), ec);
    return e;
  }
  if (vitanie_.PriAplikacii) vitanie_.PriAplikacii(viewer_.Titulok(zakazky_));
  return {};
}

void Uvitanie::stiahni(const zaklad::Kontext& ctx, const std::string& zdroj, const vydania::Vydanie& vydanie) {
  StavVitania& stav = stav_;
  auto skonci = [&stav](std::string chyba) {
    std::lock_guard lock(stav.mu);
    stav.bezi = false;
    stav.chyba = std::move(chyba);
  };
  try {
    const vydania::Priebeh priebeh = [&stav](int64_t stiahnute, int64_t celkom) {
      std::lock_guard lock(stav.mu);
      stav.stiahnute = stiahnute;
      stav.celkom = celkom;
    };
    zaklad::Error posledna;
    for (const std::string& adresar : vitanie_.Adresare) {
      auto cesta = vydania::Stiahni(ctx, zdroj, adresar, priebeh, vydanie);
      if (cesta) {
        zaklad::Error e = nainstaluj(*cesta);
        skonci(e ? e.Text() : std::string());
        return;
      }
      // Only the user cancels this context; whatever error the cancel surfaced as, it
      // is the user's abort.
      if (zaklad::Is(cesta.error(), zaklad::ErrZruseny) || ctx.Zruseny()) {
        skonci("sťahovanie zrušené");
        return;
      }
      if (!zaklad::Is(cesta.error(), vydania::ChybaZapisuCiela)) {
        skonci(cesta.error().Text());
        return;
      }
      posledna = cesta.error();
    }
    skonci(posledna ? posledna.Text() : "nie je kam uložiť aplikáciu");
  } catch (const std::exception& e) {
    skonci(e.what());
  }
}

}  // namespace viewsrv
