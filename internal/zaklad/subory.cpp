// What files do alike on every system, built on the calls of subory_linux.cpp and
// subory_windows.cpp.

#include <cerrno>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

const Error ErrNeplatnaCesta = Error::New("cesta obsahuje znak NUL");

Error OverCestu(std::string_view op, std::string_view cesta) {
  if (JePlatnaCesta(cesta)) return {};
  return Errorf("%s %q: %w", op, cesta, ErrNeplatnaCesta);
}

Error NovySubor::Dokonci() {
  // No temporary name is left after a finished call or a move.
  if (docasna_.empty()) return Errorf("rename %s: %s", ciel_, TextChyby(ENOENT));
  if (Error e = Zavri()) return e;
  if (Error e = Premenuj(docasna_, ciel_)) return e;
  // Cleared only after the rename succeeded: until then the destructor in subory_linux.cpp still
  // removes the temporary file, afterwards it has nothing to unlink.
  docasna_.clear();
  return {};
}

Error NahradSubor(const std::string& cesta, std::string_view data, unsigned prava) {
  auto novy = NovySubor::Vytvor(cesta, {.prava = prava});
  if (!novy) return novy.error();
  // Returning early destroys novy and its temporary file with it, so the target keeps its old
  // content.
  if (Error e = novy->Zapis(data)) return e;
  return novy->Dokonci();
}

Vysledok<std::string> CitajSubor(const std::string& cesta) {
  auto s = Subor::Otvor(cesta);
  if (!s) return Zle(s.error());
  std::string out;
  out.resize(static_cast<size_t>(s->Velkost()));
  size_t mam = 0;
  for (;;) {
    // With no room left Citaj would get an empty span, and its 0 would look like the end of the
    // file.
    if (mam == out.size()) out.resize(out.size() + 4096);
    auto n = s->Citaj(std::span(out).subspan(mam));
    if (!n) return Zle(n.error());
    if (*n == 0) break;
    mam += *n;
  }
  out.resize(mam);
  return out;
}

}  // namespace zaklad
