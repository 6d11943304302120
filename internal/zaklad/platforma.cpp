// The parts of the platform layer that every system shares.

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/ip.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_system.hpp"

namespace zaklad {

std::vector<std::string> VonkajsieAdresyRozhrani() {
  std::vector<std::string> out;
  for (auto& a : AdresyRozhrani()) {
    auto ip = ParseIP(a);
    if (!ip || ip->JeLoopback() || ip->JeLinkLocalUnicast()) continue;
    out.push_back(std::move(a));
  }
  return out;
}

std::string SpojCestu(std::string_view adresar, std::string_view meno) {
  return TextCesty(CestaZTextu(adresar) / CestaZTextu(meno));
}

std::string GenerickyTextCesty(const std::filesystem::path& cesta) {
  std::string text = TextCesty(cesta);
  // On Linux a backslash is a letter of a name, so only another system's separator goes.
  if constexpr (std::filesystem::path::preferred_separator != '/') {
    std::replace(text.begin(), text.end(), static_cast<char>(std::filesystem::path::preferred_separator), '/');
  }
  return text;
}

Error NastavPremennu(std::string_view meno, std::string_view hodnota) {
  const std::string m(meno), h(hodnota);
  if (m.empty() || m.find('=') != std::string::npos || m.find('\0') != std::string::npos ||
      h.find('\0') != std::string::npos) {
    return Errorf("setenv %q: neplatný názov alebo hodnota", m);
  }
  return NastavPremennuSystemu(m, h);
}

Vysledok<StavProcesu> SpustiVShelli(const std::string& prikaz) {
  auto p = Proces::Spusti({.argv = {"/bin/sh", "-c", prikaz}});
  if (!p) return Zle(p.error());
  return p->Pockaj();
}

Vysledok<std::string> Rura::CitajVsetko(std::optional<std::chrono::milliseconds> cakanie) {
  const auto koniec = std::chrono::steady_clock::now() + cakanie.value_or(std::chrono::milliseconds(0));
  std::string out;
  char buf[16384];
  for (;;) {
    std::optional<std::chrono::milliseconds> zostava;
    if (cakanie) {
      zostava = std::chrono::ceil<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
      if (zostava->count() < 0) zostava = std::chrono::milliseconds(0);
    }
    auto n = Citaj(buf, zostava);
    if (!n) return Zle(n.error());
    if (*n == 0) return out;
    out.append(buf, *n);
  }
}

namespace {

// Shared by the caller and every look-up thread; a thread still blocked in the resolver
// when the caller has gone keeps it alive.
struct StavDotazov {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::optional<std::vector<std::string>>> mena;  // per address, when found
  size_t hotovych = 0;
  bool uzavrete = false;  // the caller has taken the answers; later ones are dropped
};

}  // namespace

std::vector<std::string> ReverzneMena(const std::vector<std::string>& adresy, std::chrono::milliseconds limit,
                                      ReverznyDotaz dotaz) {
  const auto termin = std::chrono::steady_clock::now() + limit;
  auto stav = std::make_shared<StavDotazov>();
  stav->mena.resize(adresy.size());
  auto spolocny = std::make_shared<const ReverznyDotaz>(std::move(dotaz));
  size_t spustenych = 0;
  for (size_t i = 0; i < adresy.size(); ++i) {
    try {
      std::thread([stav, spolocny, adresa = adresy[i], i] {
        std::optional<std::vector<std::string>> mena;
        try {
          if (auto r = (*spolocny)(adresa)) mena = std::move(*r);
        } catch (...) {
          // A look-up that throws is a failed one.
        }
        std::lock_guard l(stav->mu);
        if (stav->uzavrete) return;
        stav->mena[i] = std::move(mena);
        ++stav->hotovych;
        stav->cv.notify_all();
      }).detach();
      ++spustenych;
    } catch (const std::exception&) {
      // No thread for this address: it counts as a failed look-up.
    }
  }
  std::unique_lock l(stav->mu);
  stav->cv.wait_until(l, termin, [&] { return stav->hotovych == spustenych; });
  stav->uzavrete = true;
  std::vector<std::string> out;
  for (auto& m : stav->mena) {
    if (!m) continue;
    for (auto& meno : *m) out.push_back(std::move(meno));
  }
  return out;
}

}  // namespace zaklad
