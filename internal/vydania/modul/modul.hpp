// The module's own parts: each fills its share of the table.
#pragma once

#include "internal/vydania/modul.hpp"

namespace vydania::modul {

// The transfer (libcurl).
void VyplnPrenos(gv_vydania& r);
// Ed25519 and SHA-256 (OpenSSL).
void VyplnKryptografiu(gv_vydania& r);

}  // namespace vydania::modul
