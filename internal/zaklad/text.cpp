/*
 * Trims Unicode white space, compares endings without ASCII case and takes the last element of a
 * path. Trimming decodes runes from both ends through MedzeraNa. The string_view results point
 * into the caller's text, which must outlive them.
 */
#include "internal/zaklad/text.hpp"

#include "internal/zaklad/format.hpp"

namespace zaklad {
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

int MedzeraNa(std::string_view s, size_t i) {
  auto [r, n] = DecodeRune(s, i);
  // An invalid byte decodes as U+FFFD with length 1, which is no space.
  return jeMedzera(r) ? n : 0;
}

std::string_view OrezMedzery(std::string_view s) {
  size_t a = 0;
  while (a < s.size()) {
    int n = MedzeraNa(s, a);
    if (n == 0) break;
    a += n;
  }
  size_t b = s.size();
  while (b > a) {
    // Every white-space rune is one to three bytes long.
    int n = 0;
    // Tries the last 1, 2, then 3 bytes; the rune must fill them exactly. In "x\xC2\xC2\xA0" the
    // last two bytes go, then the lone \xC2 stops the loop.
    for (int dlzka = 1; dlzka <= 3 && dlzka <= static_cast<int>(b - a); ++dlzka) {
      if (MedzeraNa(s, b - dlzka) == dlzka) {
        n = dlzka;
        break;
      }
    }
    if (n == 0) break;
    b -= n;
  }
  return s.substr(a, b - a);
}

std::string MaleAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
  }
  return out;
}

bool KonciBezOhladuNaVelkost(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && MaleAscii(s.substr(s.size() - suffix.size())) == MaleAscii(suffix);
}

std::string_view PoslednyPrvok(std::string_view path) {
  // A trailing separator gives an empty result: "a/b/" yields "".
  size_t lomka = path.find_last_of("/\\");
  return lomka == std::string_view::npos ? path : path.substr(lomka + 1);
}

}  // namespace zaklad
