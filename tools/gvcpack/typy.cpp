#include <array>
#include <random>

#include "internal/url/media_type.hpp"
#include "internal/zaklad/uuid.hpp"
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
  return zaklad::UUID4(b);
}

}  // namespace gvcpack
