/*
 * Splits a text into sources and returns the list of the first one that passes. For each source
 * the list and its signature are both read before Over checks them, and only an accepted list
 * reaches overCas, so a refused one cannot move the remembered time. Errors and exceptions of one
 * source become text, and the next is tried unless the caller's context has ended.
 */
#include <chrono>

#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/text.hpp"

namespace vydania {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimitNacitania = 20s;
// A longer list is cut at this size without an error; its signature then fails to match.
constexpr size_t kNajviacZoznam = 1048576;
constexpr size_t kNajviacPodpis = 4096;

const char* const kBezZdroja = "exe nemá nastavený zdroj vydaní";

}  // namespace

std::vector<std::string> Zdroje(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    size_t bodkociarka = text.find(';');
    std::string_view polozka = zaklad::OrezMedzery(text.substr(0, bodkociarka));
    if (!polozka.empty()) out.emplace_back(polozka);
    if (bodkociarka == std::string_view::npos) return out;
    text.remove_prefix(bodkociarka + 1);
  }
}

namespace {

zaklad::Vysledok<Zoznam> nacitaj(const zaklad::Kontext& ctx, std::string_view zdroj, std::string_view kluc) {
  if (zdroj.empty()) return zaklad::Zle(zaklad::Error::New(kBezZdroja));
  // One deadline spans both reads, so a slow list leaves less time for its signature.
  zaklad::Kontext c = ctx.SDeadlinom(kLimitNacitania);
  auto zoznam = precitaj(c, ciel(zdroj, "vydania.json"), kNajviacZoznam);
  if (!zoznam) return zaklad::Zle(zaklad::Errorf("zoznam vydaní sa nedá načítať (%s): %w", zdroj, zoznam.error()));
  auto podpis = precitaj(c, ciel(zdroj, "vydania.json.sig"), kNajviacPodpis);
  if (!podpis) {
    // The user sees only that the signature is missing; the cause stays in the chain.
    return zaklad::Zle(zaklad::Error::Wrap("zoznam vydaní nie je podpísaný (chýba vydania.json.sig) — odmietam ho",
                                           podpis.error()));
  }
  auto z = Over(*zoznam, *podpis, kluc);
  if (!z) return z;
  if (zaklad::Error e = overCas(*z)) return zaklad::Zle(std::move(e));
  return z;
}

}  // namespace

zaklad::Vysledok<Zoznam> Nacitaj(const zaklad::Kontext& ctx, std::string_view zdroj, std::string_view kluc) {
  try {
    return nacitaj(ctx, zdroj, kluc);
  } catch (const std::exception& e) {
    return zaklad::Zle(zaklad::Errorf("zoznam vydaní sa nedá načítať (%s): %s", zdroj, e.what()));
  }
}

zaklad::Vysledok<NacitanyZoznam> NacitajZoZdrojov(const zaklad::Kontext& ctx, std::string_view zdroje,
                                                 std::string_view kluc) {
  std::vector<std::string> vsetky = Zdroje(zdroje);
  if (vsetky.empty()) return zaklad::Zle(zaklad::Error::New(kBezZdroja));
  std::string spravy;
  zaklad::Error posledna;
  for (const std::string& zdroj : vsetky) {
    auto z = Nacitaj(ctx, zdroj, kluc);
    if (z) return NacitanyZoznam{std::move(*z), zdroj};
    if (!spravy.empty()) spravy += "; ";
    spravy += z.error().Text();
    // Only the last cause stays in the chain, which lets Is find the cancellation that ended the
    // loop.
    posledna = z.error();
    // Asks the caller's context, not the 20-second one, so a source that merely timed out does not
    // stop the others.
    if (ctx.Zruseny()) break;
  }
  return zaklad::Zle(zaklad::Error::Wrap(std::move(spravy), std::move(posledna)));
}

}  // namespace vydania
