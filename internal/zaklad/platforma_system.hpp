// What the portable files of the platform layer ask of the system's files beyond
// platforma.hpp; for the platform layer's own files only.
#pragma once

#include <string>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// Sets a variable of the process's environment; the name and value are already checked.
Error NastavPremennuSystemu(const std::string& meno, const std::string& hodnota);

}  // namespace zaklad
