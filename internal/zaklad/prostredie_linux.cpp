// The process's environment.
#include <cerrno>
#include <cstdlib>
#include <string>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"
#include "internal/zaklad/platforma_system.hpp"

namespace zaklad {

// Starts at 1 because argv[0] is the program's name; a null entry becomes an empty string, so the
// later arguments keep their positions.
std::vector<std::string> ArgumentyProgramu(int argc, char** argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc && argv; ++i) out.emplace_back(argv[i] ? argv[i] : "");
  return out;
}

Error NastavPremennuSystemu(const std::string& m, const std::string& h) {
  // The 1 makes setenv replace an existing value.
  if (::setenv(m.c_str(), h.c_str(), 1) != 0) return Errorf("setenv %s: %s", m, TextChyby(errno));
  return {};
}

}  // namespace zaklad
