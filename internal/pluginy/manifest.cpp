// The description check a plugin must pass before it may run.
#include "internal/pluginy/konfig.hpp"
#include "internal/zaklad/format.hpp"

namespace pluginy {

using zaklad::Error;
using zaklad::Errorf;

namespace {

// The shape is tested before the reserved list, so a path that breaks both rules gets the shape
// message. Two dots are refused anywhere in the path, even inside a name.
Error overCestu(const std::string& c) {
  if (!c.starts_with('/') || c.ends_with('/') || c.find("..") != std::string::npos) {
    return Errorf("cesta %q: čakám tvar /meno", c);
  }
  for (const std::string& r : protokol::VyhradeneCesty()) {
    // A reserved path also covers what lies below it, but only at a slash: with "/cad" reserved,
    // "/cad/x" is refused and "/cad2" passes.
    if (c == r || (c.starts_with(r) && c.size() > r.size() && c[r.size()] == '/')) {
      return Errorf("cesta %q je vyhradená vieweru", c);
    }
  }
  return {};
}

}  // namespace

Error OverManifest(const protokol::Manifest& m) {
  if (m.id.empty()) return Error::New("manifest bez id");
  if (m.id.find_first_of("/\\ ") != std::string::npos) return Errorf("id %q nesmie mať lomky ani medzery", m.id);
  if (m.druh.empty()) return Error::New("manifest bez druh (cad | sluzba)");
  const auto& p = protokol::Protokoly();
  // The kind has to be known before the version is compared, because the expected version comes
  // from this entry.
  auto it = p.find(m.druh);
  if (it == p.end()) return Errorf("neznámy druh %q (cad | sluzba)", m.druh);
  // Versions must be equal; a newer protocol is refused just like an older one.
  if (m.protokol != it->second) {
    return Errorf("protokol %s/%d, hostiteľ má %s/%d — plugin sa nespustí", m.druh, m.protokol, m.druh, it->second);
  }
  if (m.druh == "cad") {
    for (const std::string& op : protokol::PovinneJadro()) {
      if (!m.Vie(op)) return Errorf("manifest nedeklaruje jadro %q", op);
    }
  }
  if (m.druh == "sluzba") {
    if (m.cesty.empty()) return Error::New("služba bez cesty (cesty: [\"/wms\"])");
    for (const std::string& c : m.cesty) {
      if (Error e = overCestu(c)) return e;
    }
  }
  for (const protokol::Pole& f : m.konfiguracia) {
    // The key is checked first because the next message names the field by it. Repeated keys are
    // not refused.
    if (f.kluc.empty()) return Error::New("pole konfigurácie bez kľúča");
    if (f.typ != "bool" && f.typ != "cislo" && f.typ != "text" && f.typ != "vyber") {
      return Errorf("pole %s: neznámy typ %q (bool | cislo | text | vyber)", f.kluc, f.typ);
    }
  }
  return {};
}

}  // namespace pluginy
