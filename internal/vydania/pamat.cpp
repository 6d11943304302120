#include <mutex>

#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

std::mutex& pamatMu() {
  static std::mutex mu;
  return mu;
}

std::shared_ptr<Pamat>& pamat() {
  static std::shared_ptr<Pamat> p;
  return p;
}

// Two lists loaded at once must not both compare against the old time and then write in
// the wrong order: the remembered time would move back.
std::mutex& overovanieMu() {
  static std::mutex mu;
  return mu;
}

}  // namespace

void NastavPamat(std::shared_ptr<Pamat> p) {
  std::lock_guard lock(pamatMu());
  pamat() = std::move(p);
}

zaklad::Error overCas(const Zoznam& zoznam) {
  std::shared_ptr<Pamat> p;
  {
    std::lock_guard lock(pamatMu());
    p = pamat();
  }
  if (!p) return {};

  Cas t;
  if (auto c = CasZoznamu(zoznam.Cas)) t = *c;

  std::lock_guard lock(overovanieMu());
  auto posledny = CasZoznamu(p->Posledny());
  if (posledny && !posledny->Nulovy()) {
    if (t.Nulovy() || t < *posledny) {
      std::string tento = t.Nulovy() ? std::string("bez dátumu") : "z " + t.Kratko();
      return zaklad::Errorf(
          "zoznam vydaní je starší než ten, ktorý program už videl (zoznam %s, program už videl %s) — odmietam ho; "
          "ak je to vedomý návrat na staršie vydanie, vydavateľ musí zverejniť nový zoznam",
          tento, posledny->Kratko());
    }
    if (t > *posledny) return p->Zapamataj(t.RFC3339());
    return {};
  }
  if (!t.Nulovy()) return p->Zapamataj(t.RFC3339());
  return {};
}

}  // namespace vydania
