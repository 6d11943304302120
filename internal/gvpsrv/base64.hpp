// Standard base64 with padding as the write batch accepts it for blob columns. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// The byte offset of the first character outside A-Z a-z 0-9 + / =, or -1.
int64_t mimoBase64(std::string_view s);

// Strict decoding: whole four-character groups, padding only at the end. A failure names
// the input byte where the structure breaks ("illegal base64 data at input byte 0").
zaklad::Vysledok<std::string> dekodujBase64(std::string_view s);

}  // namespace gvpsrv
