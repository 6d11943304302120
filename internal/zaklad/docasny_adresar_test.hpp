// For tests: a fresh temporary folder, removed with everything in it at the end of the
// scope, and reading a whole file.
#pragma once


#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

#include "internal/zaklad/platforma.hpp"

namespace zaklad::test {

struct Adresar {
  std::filesystem::path cesta;
  explicit Adresar(const std::string& predpona = "gvtest") {
    cesta = VytvorDocasnyAdresar(predpona).value_or("");
  }
  Adresar(const Adresar&) = delete;
  Adresar& operator=(const Adresar&) = delete;
  ~Adresar() {
    std::error_code ec;
    std::filesystem::remove_all(cesta, ec);
  }
};

inline std::string Obsah(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace zaklad::test
