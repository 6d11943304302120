#include "internal/gvpsrv/medzery.hpp"

#include "internal/zaklad/format.hpp"

namespace gvpsrv {
namespace {

bool jeMedzera(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F:
    case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

}  // namespace

int medzeraNa(std::string_view s, size_t i) {
  auto [r, n] = zaklad::DecodeRune(s, i);
  // An invalid byte decodes as U+FFFD with length 1, which is no space.
  return jeMedzera(r) ? n : 0;
}

std::string_view orezMedzery(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    int n = medzeraNa(s, a);
    if (n == 0) break;
    a += n;
  }
  size_t b = s.size();
  while (b > a) {
    // Every white-space rune is one to three bytes long.
    int n = 0;
    for (int dlzka = 1; dlzka <= 3 && dlzka <= static_cast<int>(b - a); ++dlzka) {
      if (medzeraNa(s, b - dlzka) == dlzka) {
        n = dlzka;
        break;
      }
    }
    if (n == 0) break;
    b -= n;
  }
  return s.substr(a, b - a);
}

}  // namespace gvpsrv
