/*
 * Decodes padded base64 and finds characters that do not belong to it. Both functions look
 * characters up in one 256-entry table built at compile time. The decoder works on groups of four
 * characters and returns either the whole output or an error with a byte offset, never partial
 * output.
 */
#include "internal/gvpsrv/base64.hpp"

#include <array>

#include "internal/zaklad/format.hpp"

namespace gvpsrv {

namespace {

constexpr uint8_t kZly = 0xff;

// 'A' maps to 0, 'a' to 26 and '/' to 63. The '=' sign stays kZly, so both users of the table
// handle it separately.
constexpr std::array<uint8_t, 256> mapa() {
  std::array<uint8_t, 256> m{};
  for (auto& b : m) b = kZly;
  constexpr std::string_view abeceda = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < abeceda.size(); i++) m[static_cast<uint8_t>(abeceda[i])] = static_cast<uint8_t>(i);
  return m;
}
constexpr auto kMapa = mapa();

zaklad::Error zlyBajt(size_t offset) {
  return zaklad::Error::New(zaklad::Sprintf("illegal base64 data at input byte %d", offset));
}

}  // namespace

int64_t mimoBase64(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    if (kMapa[static_cast<uint8_t>(s[i])] == kZly && s[i] != '=') return static_cast<int64_t>(i);
  }
  return -1;
}

// Group by group, the offsets of the failures are those of Go's encoding/base64.
zaklad::Vysledok<std::string> dekodujBase64(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3);
  size_t si = 0;
  while (si < s.size()) {
    std::array<uint8_t, 4> d{};
    size_t dlen = 4;
    zaklad::Error koniec;
    for (size_t j = 0; j < 4; j++) {
      if (si == s.size()) {
        if (j == 0) return out;
        // An incomplete group is reported at its first character: for "QUJ", si and j are both 3,
        // which gives offset 0.
        return std::unexpected(zlyBajt(si - j));
      }
      const char c = s[si++];
      const uint8_t v = kMapa[static_cast<uint8_t>(c)];
      if (v != kZly) {
        d[j] = v;
        continue;
      }
      if (c != '=') return std::unexpected(zlyBajt(si - 1));
      if (j < 2) return std::unexpected(zlyBajt(si - 1));
      if (j == 2) {
        if (si == s.size()) return std::unexpected(zlyBajt(s.size()));
        if (s[si] != '=') return std::unexpected(zlyBajt(si - 1));
        si++;
      }
      // Data after the padding is an error at the first extra byte, offset 4 for "QQ==Q".
      if (si < s.size()) koniec = zlyBajt(si);
      dlen = j;
      break;
    }
    // Padded places stay zero in d, and dlen - 1 bytes are kept. "QUI=" gives 16, 20, 8, 0, so val
    // is 0x414200 and, with dlen 3, the output is "AB".
    const uint32_t val = uint32_t{d[0]} << 18 | uint32_t{d[1]} << 12 | uint32_t{d[2]} << 6 | uint32_t{d[3]};
    const char b[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
    out.append(b, dlen - 1);
    if (koniec) return std::unexpected(koniec);
  }
  return out;
}

}  // namespace gvpsrv
