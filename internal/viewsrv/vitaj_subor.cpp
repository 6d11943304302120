// An application file the user already has, uploaded through the welcome page.
#include <algorithm>
#include <filesystem>
#include <span>
#include <vector>

#include "internal/url/url.hpp"
#include "internal/viewsrv/otvor.hpp"
#include "internal/viewsrv/vitaj.hpp"
#include "internal/viewsrv/zakazky.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/text.hpp"

namespace viewsrv {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kNajviacBajtov = int64_t{2} << 30;

// Copies at most limit bytes of the body (a longer body is cut there) and closes the file.
zaklad::Error Kopiruj(http::Body& telo, zaklad::NovySubor& subor, int64_t limit) {
  std::vector<char> buf(256 * 1024);
  int64_t spolu = 0;
  while (spolu < limit) {
    const size_t chcem = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(buf.size()), limit - spolu));
    auto n = telo.Read(std::span<char>(buf.data(), chcem));
    if (!n) return n.error();
    if (*n == 0) break;
    if (zaklad::Error e = subor.Zapis(std::string_view(buf.data(), *n))) return e;
    spolu += static_cast<int64_t>(*n);
  }
  return subor.Zavri();
}

}  // namespace

// Control characters are refused too: a NUL would cut the name short when it reaches the
// system, so the file written would not be the one that was checked.
bool menoNahratejAplikacie(std::string_view meno) {
  if (meno.size() <= 4 || !meno.ends_with(".gvc")) return false;
  for (unsigned char c : meno.substr(0, meno.size() - 4)) {
    if (c < 0x20 || c == 0x7f) return false;
    if (std::string_view("\\/:*?\"<>|").find(static_cast<char>(c)) != std::string_view::npos) return false;
  }
  return true;
}

zaklad::Vysledok<std::string> Uvitanie::prijmiSubor(http::Request& r) {
  auto dekodovane = url::PathUnescape(r.header.Get("X-Meno"));
  if (!dekodovane) return zaklad::Zle(dekodovane.error());
  std::string meno(zaklad::PoslednyPrvok(*dekodovane));
  if (!menoNahratejAplikacie(meno)) {
    return zaklad::Zle(zaklad::Errorf("vyber súbor .gvc aplikácie (Grevanor3D_<Edícia>_<číslo>.gvc), nie %q", meno));
  }
  zaklad::Error posledna;
  for (const std::string& adresar : vitanie_.Adresare) {
    if (zaklad::Error e = zaklad::VytvorAdresare(adresar, 0755)) {
      posledna = e;
      continue;
    }
    // A fresh name per upload: two uploads of one name never write one file.
    const std::string ciel = zaklad::SpojCestu(adresar, meno);
    auto docasny = zaklad::NovySubor::Vytvor(ciel, {.pripona = ".part", .jedinecne = true, .prava = 0600});
    if (!docasny) {
      posledna = docasny.error();
      continue;
    }
    if (zaklad::Error e = Kopiruj(*r.body, *docasny, kNajviacBajtov)) return zaklad::Zle(e);
    if (!RozpoznajAplikaciu(docasny->DocasnaCesta()).jeAplikacia) {
      return zaklad::Zle(zaklad::Errorf(
          "%s nie je aplikácia Grevanor3D (zákazka alebo iný súbor) — vyber Grevanor3D_<Edícia>_<číslo>.gvc", meno));
    }
    if (zaklad::Error e = docasny->Dokonci()) return zaklad::Zle(e);
    if (zaklad::Error e = nainstaluj(ciel)) return zaklad::Zle(e);
    return zakazky_.StartURL();
  }
  return zaklad::Zle(zaklad::Errorf("aplikáciu nie je kam uložiť: %v", posledna));
}

}  // namespace viewsrv
