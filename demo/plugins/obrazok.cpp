/*
 * Builds a PNG in memory. Png lays out the rows, wraps them in a zlib stream and lets kus frame
 * each chunk with its length and CRC. be32 writes the big-endian numbers; only the stored blocks'
 * lengths are little-endian.
 */
#include "demo/plugins/obrazok.hpp"

#include <array>

namespace demo {
namespace {

// Returns the running value without the final inversion, which kus applies.
uint32_t crc(const uint8_t* d, size_t n, uint32_t c = 0xffffffffu) {
  static const std::array<uint32_t, 256> tab = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t k = i;
      for (int j = 0; j < 8; ++j) k = (k & 1) ? 0xedb88320u ^ (k >> 1) : k >> 1;
      t[i] = k;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) c = tab[(c ^ d[i]) & 0xff] ^ (c >> 8);
  return c;
}

void be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void kus(std::string& out, const char* typ, const std::string& data) {
  be32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length.
  std::string t = std::string(typ, 4) + data;
  out += t;
  be32(out, crc(reinterpret_cast<const uint8_t*>(t.data()), t.size()) ^ 0xffffffffu);
}

}  // namespace

std::string Png(const Obrazok& o) {
  // Each row: filter byte 0, then the pixels.
  std::string riadky;
  riadky.reserve(static_cast<size_t>(o.vyska) * (o.sirka * 3 + 1));
  for (int y = 0; y < o.vyska; ++y) {
    riadky.push_back('\0');
    riadky.append(reinterpret_cast<const char*>(&o.rgb[static_cast<size_t>(y) * o.sirka * 3]),
                  static_cast<size_t>(o.sirka) * 3);
  }
  // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
  std::string z = "\x78\x01";
  uint32_t a = 1, b = 0;
  for (unsigned char c : riadky) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A 256 by 256 picture has 256 * 769 = 196864 bytes: three full blocks and one of 259, whose
  // length bytes are 03 01 and complement fc fe.
  for (size_t i = 0; i < riadky.size() || i == 0; i += 65535) {
    const size_t n = std::min<size_t>(65535, riadky.size() - i);
    const bool posledny = i + n >= riadky.size();
    z.push_back(posledny ? 1 : 0);
    z.push_back(static_cast<char>(n & 0xff));
    z.push_back(static_cast<char>(n >> 8));
    z.push_back(static_cast<char>(~n & 0xff));
    z.push_back(static_cast<char>((~n >> 8) & 0xff));
    z.append(riadky, i, n);
    if (posledny) break;
  }
  be32(z, (b << 16) | a);

  std::string out = "\x89PNG\r\n\x1a\n";
  std::string ihdr;
  be32(ihdr, static_cast<uint32_t>(o.sirka));
  be32(ihdr, static_cast<uint32_t>(o.vyska));
  // The length is given because the text holds zero bytes, at which a plain conversion would stop.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter, no interlace
  kus(out, "IHDR", ihdr);
  kus(out, "IDAT", z);
  kus(out, "IEND", "");
  return out;
}

}  // namespace demo
