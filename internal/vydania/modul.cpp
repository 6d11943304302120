// The release module: found beside the executable (or where NastavModul says), loaded on
// the first use and kept for the rest of the run (the loader never unmaps it).
#include <mutex>
#include <optional>

#include "internal/vydania/modul.hpp"
#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace vydania {

const zaklad::Error ChybaModulu = zaklad::Error::New("modul na sťahovanie a overenie vydaní sa nedá načítať");

namespace {

namespace fs = std::filesystem;

struct Stav {
  std::mutex mu;
  fs::path cesta;  // empty: beside the executable
  std::optional<zaklad::Modul> modul;
  const gv_vydania* rozhranie = nullptr;
};

Stav& stav() {
  static Stav s;
  return s;
}

zaklad::Error chyba(const zaklad::Error& povod) { return zaklad::Errorf("%w: %s", ChybaModulu, povod.Text()); }

}  // namespace

void NastavModul(fs::path cesta) {
  Stav& s = stav();
  std::lock_guard lock(s.mu);
  s.cesta = std::move(cesta);
  // A table already handed out stays valid: the module is never unmapped.
  s.rozhranie = nullptr;
}

zaklad::Vysledok<const gv_vydania*> modulVydani() {
  Stav& s = stav();
  std::lock_guard lock(s.mu);
  if (s.rozhranie) return s.rozhranie;
  fs::path cesta = s.cesta;
  if (cesta.empty()) {
    auto exe = zaklad::CestaProgramu();
    if (!exe) return zaklad::Zle(chyba(exe.error()));
    cesta = exe->parent_path() / modul::kSubor;
  }
  auto m = zaklad::Modul::Nacitaj(cesta);
  if (!m) return zaklad::Zle(chyba(m.error()));
  auto f = m->Funkcia<gv_vydania_rozhranie_t>(modul::kRozhranie);
  if (!f) return zaklad::Zle(chyba(f.error()));
  const gv_vydania* r = (*f)(modul::kVerzia);
  if (!r) {
    return zaklad::Zle(zaklad::Errorf("%w: %s nie je pre túto verziu programu", ChybaModulu,
                                      zaklad::Quote(zaklad::TextCesty(m->Cesta()))));
  }
  s.modul = std::move(*m);
  s.rozhranie = r;
  return r;
}

}  // namespace vydania
