/*
 * Packs the regular files under a folder into one container. ZabalAdresar lists them in a fixed
 * order, then Zabal reads them one at a time and feeds them to a Zapisovac that writes under a
 * temporary name, moved onto the output at the end. The first error stops the pack.
 */
#include <fnmatch.h>

#include <algorithm>
#include <chrono>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "tools/gvcpack/prikazy.hpp"

namespace gvcpack {

namespace fs = std::filesystem;
using zaklad::Error;
using zaklad::Errorf;

namespace {

bool JeSurovy(const std::string& cesta, const std::vector<std::string>& vzory) {
  const size_t lomka = cesta.rfind('/');
  const std::string meno = lomka == std::string::npos ? cesta : cesta.substr(lomka + 1);
  for (const std::string& v : vzory) {
    if (fnmatch(v.c_str(), cesta.c_str(), FNM_PATHNAME) == 0) return true;
    if (v.find('/') == std::string::npos && fnmatch(v.c_str(), meno.c_str(), 0) == 0) return true;
  }
  return false;
}

struct Subor {
  std::string relativna;
  fs::path cesta;
};

zaklad::Vysledok<std::vector<Subor>> Zoznam(const fs::path& dir, const fs::path& vynechaj) {
  std::vector<Subor> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code ec_typ;
    // The type check has its own error code: an entry whose type cannot be read is skipped, while
    // an error in ec ends the walk.
    if (!it->is_regular_file(ec_typ)) continue;
    const fs::path p = fs::absolute(it->path(), ec_typ).lexically_normal();
    // The output may lie inside the packed folder, and an earlier pack must not be packed into the
    // new one. The comparison works because the caller passes vynechaj absolute and normalised,
    // like p.
    if (p == vynechaj || p == fs::path(vynechaj).concat(".tmp")) continue;
    out.push_back({zaklad::GenerickyTextCesty(it->path().lexically_relative(dir)), it->path()});
  }
  // An error also ends the loop above, so without this check a partial list would pass for a
  // complete one.
  if (ec) return zaklad::Zle(Errorf("open %s: %s", zaklad::TextCesty(dir), zaklad::TextChyby(ec.value())));
  // Directory order is unspecified; sorting gives the same tree the same order of entries.
  std::sort(out.begin(), out.end(), [](const Subor& a, const Subor& b) { return a.relativna < b.relativna; });
  return out;
}

Error Zabal(const std::vector<Subor>& subory, const std::string& vystup, const MoznostiBalenia& m) {
  gvc::Header h;
  h.ProjektUUID = m.ProjektUUID.empty() ? NahodneUUID() : m.ProjektUUID;
  h.AutorUUID = m.AutorUUID.empty() ? "00000000-0000-0000-0000-000000000000" : m.AutorUUID;
  h.CreatedTS =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  auto z = Zapisovac::Vytvor(vystup, h);
  if (!z) return z.error();
  for (const Subor& s : subory) {
    auto data = zaklad::CitajSubor(zaklad::TextCesty(s.cesta));
    if (!data) return data.error();
    Polozka p{.Cesta = s.relativna, .Data = std::move(*data), .Uroven = m.Uroven};
    // A match in Raw overrides the compression for this file, whatever Uroven says.
    if (JeSurovy(s.relativna, m.Raw)) p.Compression = std::string(gvc::kCompressionNone);
    auto row = z->Pridaj(p);
    if (!row) return row.error();
  }
  z->Meta() = m.Meta;
  return z->Uzavri();
}

// Zabal under a temporary name beside the output, moved onto it when complete, so a
// failed pack leaves no file and never a half-written one in place of an old one.
Error ZabalAtomicky(const std::vector<Subor>& subory, const std::string& vystup, const MoznostiBalenia& m) {
  auto novy = zaklad::NovySubor::Rezervuj(vystup, {});
  if (!novy) return novy.error();
  if (Error e = Zabal(subory, novy->DocasnaCesta(), m)) return e;
  return novy->Dokonci();
}

}  // namespace

Error ZabalAdresar(const fs::path& dir, const std::string& vystup, const MoznostiBalenia& m) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return Errorf("%s nie je priečinok", zaklad::TextCesty(dir));
  auto subory = Zoznam(dir, fs::absolute(zaklad::CestaZTextu(vystup), ec).lexically_normal());
  if (!subory) return subory.error();
  return ZabalAtomicky(*subory, vystup, m);
}

}  // namespace gvcpack
