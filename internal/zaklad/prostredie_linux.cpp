// The process's environment.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

Error NastavPremennu(std::string_view meno, std::string_view hodnota) {
  const std::string m(meno), h(hodnota);
  if (m.empty() || m.find('=') != std::string::npos || m.find('\0') != std::string::npos ||
      h.find('\0') != std::string::npos) {
    return Errorf("setenv %q: neplatný názov alebo hodnota", m);
  }
  if (::setenv(m.c_str(), h.c_str(), 1) != 0) return Errorf("setenv %s: %s", m, TextChyby(errno));
  return {};
}

}  // namespace zaklad
