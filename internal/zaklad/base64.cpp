/*
 * Encodes bytes as padded base64, decodes such text and finds the first character foreign to it.
 * Decoding looks up each character in a table built at compile time and works in groups of four
 * until the text ends, a padded group closes it or a bad byte stops it. Line breaks are skipped as
 * data but still count in the offsets that errors report.
 */
#include "internal/zaklad/base64.hpp"

#include <array>

#include "internal/zaklad/format.hpp"

namespace zaklad {
namespace {

// Cannot be mistaken for a digit, as those run from 0 to 63.
constexpr uint8_t kZly = 0xff;

constexpr std::array<uint8_t, 256> mapa() {
  std::array<uint8_t, 256> m{};
  for (auto& b : m) b = kZly;
  constexpr std::string_view abeceda = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t i = 0; i < abeceda.size(); i++) m[static_cast<uint8_t>(abeceda[i])] = static_cast<uint8_t>(i);
  return m;
}
constexpr auto kMapa = mapa();

bool zlom(char c) { return c == '\r' || c == '\n'; }

Error zlyBajt(size_t offset) { return Error::New(Sprintf("illegal base64 data at input byte %d", offset)); }

}  // namespace

int64_t MimoBase64(std::string_view s) {
  for (size_t i = 0; i < s.size(); i++) {
    // Stricter than decoding about line breaks, which count as foreign here, and looser about =,
    // which may stand anywhere.
    if (kMapa[static_cast<uint8_t>(s[i])] == kZly && s[i] != '=') return static_cast<int64_t>(i);
  }
  return -1;
}

// Group by group in the manner of Go's decodeQuantum, so that the failures carry the
// same offsets.
Vysledok<std::string> DekodujBase64(std::string_view s) {
  std::string out;
  out.reserve(s.size() / 4 * 3);
  size_t si = 0;
  auto preskocZlomy = [&] {
    while (si < s.size() && zlom(s[si])) si++;
  };
  for (;;) {
    std::array<uint8_t, 4> d{};
    size_t dlen = 4;
    Error koniec;
    for (size_t j = 0; j < 4;) {
      if (si == s.size()) {
        // An end between groups is a proper end, so an empty text decodes to nothing. Inside a
        // group the offset is counted back: QUJDR gives 5 - 1 = 4.
        if (j == 0) return out;
        return Zle(zlyBajt(si - j));
      }
      const char c = s[si++];
      const uint8_t v = kMapa[static_cast<uint8_t>(c)];
      if (v != kZly) {
        d[j++] = v;
        continue;
      }
      if (zlom(c)) continue;
      // Padding may take only the third or fourth place of a group.
      if (c != '=' || j < 2) return Zle(zlyBajt(si - 1));
      if (j == 2) {
        // The group needs "==": the second one may follow line breaks.
        preskocZlomy();
        if (si == s.size()) return Zle(zlyBajt(s.size()));
        if (s[si] != '=') return Zle(zlyBajt(si - 1));
        si++;
      }
      preskocZlomy();
      // Nothing but line breaks may follow the padding: QQ==x is refused at offset 4.
      if (si < s.size()) koniec = zlyBajt(si);
      dlen = j;
      break;
    }
    const uint32_t val = uint32_t{d[0]} << 18 | uint32_t{d[1]} << 12 | uint32_t{d[2]} << 6 | uint32_t{d[3]};
    const char b[3] = {static_cast<char>(val >> 16), static_cast<char>(val >> 8), static_cast<char>(val)};
    // A group of dlen digits holds dlen - 1 bytes, so QQ== gives the one byte A.
    out.append(b, dlen - 1);
    if (koniec) return Zle(koniec);
    if (dlen < 4) return out;
  }
}

std::string KodujBase64(std::string_view data) {
  static constexpr char abeceda[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.resize((data.size() + 2) / 3 * 4);
  size_t o = 0, i = 0;
  // The step through uint8_t keeps a byte above 127 from spreading its sign into the other bits.
  auto b = [&](size_t k) { return static_cast<uint32_t>(static_cast<uint8_t>(data[k])); };
  for (; i + 3 <= data.size(); i += 3) {
    const uint32_t v = b(i) << 16 | b(i + 1) << 8 | b(i + 2);
    out[o++] = abeceda[v >> 18];
    out[o++] = abeceda[(v >> 12) & 63];
    out[o++] = abeceda[(v >> 6) & 63];
    out[o++] = abeceda[v & 63];
  }
  if (const size_t zvysok = data.size() - i; zvysok > 0) {
    // One byte left, A or 0x41, gives the digits 16 and 16, so QQ and two signs of padding.
    const uint32_t v = b(i) << 16 | (zvysok == 2 ? b(i + 1) << 8 : 0);
    out[o++] = abeceda[v >> 18];
    out[o++] = abeceda[(v >> 12) & 63];
    out[o++] = zvysok == 2 ? abeceda[(v >> 6) & 63] : '=';
    out[o++] = '=';
  }
  return out;
}

}  // namespace zaklad
