// The process's environment.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_system.hpp"

namespace zaklad {

Error NastavPremennuSystemu(const std::string& m, const std::string& h) {
  if (::setenv(m.c_str(), h.c_str(), 1) != 0) return Errorf("setenv %s: %s", m, TextChyby(errno));
  return {};
}

}  // namespace zaklad
