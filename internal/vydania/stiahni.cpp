/*
 * Fetches one application file into a folder and lets it take its final name only when size and
 * SHA-256 match the list entry. Data runs in chunks from the source into a ".part" file and the
 * digest at once, so the file is not held whole in memory. Errors of the target folder are wrapped
 * in ChybaCiela, which lets a caller tell them from source errors and offer another folder.
 * Leaving early at any point drops the unfinished file.
 */
#include <vector>

#include "internal/vydania/vnutorne.hpp"
#include "internal/vydania/vydania.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/url/url.hpp"
#include "internal/zaklad/platforma.hpp"

namespace vydania {

const zaklad::Error ChybaZapisuCiela = zaklad::Error::New("do priečinka sa nedá zapisovať");
const zaklad::Error ChybaVelkosti = zaklad::Error::New("súbor je väčší, než hovorí zoznam");
const zaklad::Error ChybaOdtlacku = zaklad::Error::New("súbor nesedí s podpísaným zoznamom");

namespace {

// 256 KiB, the most that one read takes and one progress report adds.
constexpr size_t kKus = 262144;

// Folds ASCII letters only, which is enough for hex digits. The empty digest of a failed
// computation differs in length from a listed one and so never matches it.
bool rovnakeBezVelkosti(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto mala = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (mala(a[i]) != mala(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string ChybaCiela::Text() const { return ChybaZapisuCiela.Text() + ": " + povod_.Text(); }

zaklad::Error chybaCiela(zaklad::Error pricina) { return zaklad::MakeError<ChybaCiela>(std::move(pricina)); }

namespace {

zaklad::Vysledok<std::string> stiahni(const zaklad::Kontext& ctx, std::string_view zdroj, const std::string& adresar,
                                      const Priebeh& priebeh, const Vydanie& v) {
  using zaklad::Zle;
  // The name becomes part of a path, so it is checked before anything is created.
  if (!jePlatneMeno(v.Meno)) return Zle(zaklad::Errorf("neplatné meno aplikácie %q", v.Meno));
  // The digest needs the module too: without it, fail before a ".part" file is made.
  if (auto m = modulVydani(); !m) return Zle(zaklad::Errorf("%s sa nedá stiahnuť: %w", v.Meno, m.error()));
  if (zaklad::Error e = zaklad::VytvorAdresare(adresar)) return Zle(chybaCiela(std::move(e)));
  const std::string cesta = url::PathClean(adresar + "/" + v.Meno);
  auto part = zaklad::NovySubor::Vytvor(cesta, {.pripona = ".part", .prava = 0666});
  if (!part) return Zle(chybaCiela(part.error()));

  auto zdrojovy = otvor(ctx, ciel(zdroj, v.URL));
  if (!zdrojovy) return Zle(zaklad::Errorf("%s sa nedá stiahnuť: %w", v.Meno, zdrojovy.error()));
  // The total is for the progress report only; the limit below always uses the listed size.
  const int64_t celkom = zdrojovy->velkost >= 1 ? zdrojovy->velkost : v.Velkost;

  Sha256 odtlacok;
  int64_t pocet = 0;
  std::vector<char> kus(kKus);
  for (;;) {
    if (ctx.Zruseny()) return Zle(ctx.Dovod());
    auto n = zdrojovy->prud->Citaj(kus);
    if (!n) {
      // A cancelled read fails too; the reason for the cancellation is returned instead of the
      // read error.
      if (ctx.Zruseny()) return Zle(ctx.Dovod());
      return Zle(n.error());
    }
    if (*n > 0) {
      std::string_view data(kus.data(), *n);
      if (zaklad::Error e = part->Zapis(data)) return Zle(chybaCiela(std::move(e)));
      odtlacok.Pridaj(data);
      pocet += static_cast<int64_t>(*n);
      // Checked per chunk, so a source without end is stopped at most one chunk past the listed
      // size.
      if (pocet > v.Velkost) {
        return Zle(zaklad::Errorf("%w: %s (zoznam %d B) — odmietam ho", ChybaVelkosti, v.Meno, v.Velkost));
      }
      if (priebeh) priebeh(pocet, celkom);
      continue;
    }
    // A read of zero bytes is the end of the source.
    std::string hex = odtlacok.Hex();
    if (!rovnakeBezVelkosti(hex, v.SHA256) || pocet != v.Velkost) {
      return Zle(zaklad::Errorf("%w: %s (sha256 %s…) — súbor je poškodený alebo pozmenený, zmazaný", ChybaOdtlacku,
                                v.Meno, hex.substr(0, 12)));
    }
    // Only now does the new file replace an older one of the same name.
    if (zaklad::Error e = part->Dokonci()) return Zle(chybaCiela(std::move(e)));
    return cesta;
  }
}

}  // namespace

zaklad::Vysledok<std::string> Stiahni(const zaklad::Kontext& ctx, std::string_view zdroj, const std::string& adresar,
                                      const Priebeh& priebeh, const Vydanie& vydanie) {
  try {
    return stiahni(ctx, zdroj, adresar, priebeh, vydanie);
  } catch (const std::exception& e) {
    return zaklad::Zle(zaklad::Errorf("%s sa nedá stiahnuť: %s", vydanie.Meno, e.what()));
  }
}

}  // namespace vydania
