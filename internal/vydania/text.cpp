#include <array>
#include <cstdint>

#include "internal/vydania/vnutorne.hpp"
#include "internal/zaklad/format.hpp"

namespace vydania {
namespace {

bool jeMedzera(char32_t r) {
  switch (r) {
    case '\t': case '\n': case '\v': case '\f': case '\r': case ' ':
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return r >= 0x2000 && r <= 0x200A;
  }
}

// The start of the rune that ends at s[koniec - 1], and the rune. Invalid UTF-8 gives
// U+FFFD of one byte, which is never white space.
std::pair<size_t, char32_t> runaPred(std::string_view s, size_t koniec) {
  size_t zac = koniec - 1;
  while (zac > 0 && koniec - zac < 4 && (static_cast<unsigned char>(s[zac]) & 0xC0) == 0x80) --zac;
  auto [r, n] = zaklad::DecodeRune(s, zac);
  if (zac + static_cast<size_t>(n) != koniec) return {koniec - 1, 0xFFFD};
  return {zac, r};
}

bool jeCislica(char c) { return c >= '0' && c <= '9'; }
bool jePismeno(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string_view orez(std::string_view s) {
  size_t od = 0;
  while (od < s.size()) {
    auto [r, n] = zaklad::DecodeRune(s, od);
    if (!jeMedzera(r)) break;
    od += static_cast<size_t>(n);
  }
  size_t po = s.size();
  while (po > od) {
    auto [zac, r] = runaPred(s, po);
    if (!jeMedzera(r)) break;
    po = zac;
  }
  return s.substr(od, po - od);
}

std::optional<std::string> dekodujBase64(std::string_view s) {
  static constexpr auto kMapa = [] {
    std::array<int8_t, 256> m{};
    m.fill(-1);
    const char* abeceda = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int i = 0; i < 64; ++i) m[static_cast<unsigned char>(abeceda[i])] = static_cast<int8_t>(i);
    return m;
  }();
  auto zlom = [](char c) { return c == '\r' || c == '\n'; };

  std::string out;
  out.reserve(s.size() / 4 * 3);
  size_t i = 0;
  for (;;) {
    // One quantum of up to four characters; line breaks anywhere are skipped.
    uint32_t hodnota = 0;
    int mam = 0;
    bool vypln = false;
    while (mam < 4) {
      while (i < s.size() && zlom(s[i])) ++i;
      if (i == s.size()) break;
      char c = s[i++];
      int8_t d = kMapa[static_cast<unsigned char>(c)];
      if (d >= 0) {
        hodnota = hodnota << 6 | static_cast<uint32_t>(d);
        ++mam;
        continue;
      }
      if (c != '=' || mam < 2) return std::nullopt;
      if (mam == 2) {
        while (i < s.size() && zlom(s[i])) ++i;
        if (i == s.size() || s[i] != '=') return std::nullopt;
        ++i;
      }
      vypln = true;
      break;
    }
    if (mam == 0 && !vypln) return out;
    if (!vypln && mam < 4) return std::nullopt;  // the padding is required
    hodnota <<= 6 * (4 - mam);
    out.push_back(static_cast<char>(hodnota >> 16));
    if (mam > 2) out.push_back(static_cast<char>(hodnota >> 8 & 0xFF));
    if (mam > 3) out.push_back(static_cast<char>(hodnota & 0xFF));
    if (vypln) {
      while (i < s.size() && zlom(s[i])) ++i;
      if (i != s.size()) return std::nullopt;
      return out;
    }
  }
}

bool jePlatneMeno(std::string_view m) {
  constexpr std::string_view kZaciatok = "Grevanor3D_";
  constexpr std::string_view kKoniec = ".gvc";
  if (!m.starts_with(kZaciatok) || !m.ends_with(kKoniec)) return false;
  m = m.substr(kZaciatok.size(), m.size() - kZaciatok.size() - kKoniec.size());
  size_t i = 0;
  while (i < m.size() && jePismeno(m[i])) ++i;
  if (i == 0 || i == m.size() || m[i] != '_') return false;
  ++i;
  for (int skupina = 0; skupina < 3; ++skupina) {
    if (skupina > 0) {
      if (i == m.size() || m[i] != '.') return false;
      ++i;
    }
    size_t od = i;
    while (i < m.size() && jeCislica(m[i])) ++i;
    if (i == od) return false;
  }
  return i == m.size();
}

}  // namespace vydania
