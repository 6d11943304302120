#include <array>
#include <random>

#include "internal/url/media_type.hpp"
#include "internal/zaklad/uuid.hpp"
#include "tools/gvcpack/zapisovac.hpp"
#include "internal/zaklad/platforma.hpp"

namespace gvcpack {

std::string MimeTyp(std::string_view cesta) {
  return std::string(url::TypSuboru(cesta, url::PouzivatelTypov::Kontajner));
}

std::string NahodneUUID() {
  std::array<unsigned char, 16> b{};
  if (zaklad::NahodneBajty(b)) {
    // The system's source failed (it does not on any kernel we run on): the library's own.
    std::random_device rd;
    for (auto& c : b) c = static_cast<unsigned char>(rd());
  }
  return zaklad::UUID4(b);
}

}  // namespace gvcpack
