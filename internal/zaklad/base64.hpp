// Standard base64 (A-Z a-z 0-9 + /, "=" padding) encoded, and decoded as Go's
// base64.StdEncoding does: the padding is required, CR and LF are skipped wherever they stand, and the bits
// left over in the last group are not checked. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "internal/zaklad/chyba.hpp"

namespace zaklad {

// The byte offset of the first character outside A-Z a-z 0-9 + / =, or -1. Callers that
// must name the offending character check with this before decoding.
int64_t MimoBase64(std::string_view s);

// The decoded bytes. A failure names the input byte where the structure breaks, counted
// in s as given (line breaks included): "illegal base64 data at input byte 4".
Vysledok<std::string> DekodujBase64(std::string_view s);

// The encoding with padding, in one line.
std::string KodujBase64(std::string_view data);

}  // namespace zaklad
