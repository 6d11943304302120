#include <array>
#include <random>

#include "internal/url/media_type.hpp"
#include "tools/gvcpack/zapisovac.hpp"

namespace gvcpack {

std::string MimeTyp(std::string_view cesta) {
  return std::string(url::TypSuboru(cesta, url::PouzivatelTypov::Kontajner));
}

std::string NahodneUUID() {
  std::random_device rd;
  std::array<unsigned char, 16> b{};
  for (size_t i = 0; i < b.size(); i += 4) {
    uint32_t v = rd();
    for (size_t j = 0; j < 4; ++j) b[i + j] = static_cast<unsigned char>(v >> (8 * j));
  }
  b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < b.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0x0f];
  }
  return s;
}

}  // namespace gvcpack
