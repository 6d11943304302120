// The operating system's cryptographic random source, behind one call so that the portable
// code never names a system function. May be called from any thread.
#pragma once

#include <cstddef>
#include <span>

#include "internal/zaklad/chyba.hpp"

namespace gvpsrv {

// Fills buf with random bytes, or fails with the system's error.
zaklad::Error nahodneBajty(std::span<unsigned char> buf);

}  // namespace gvpsrv
