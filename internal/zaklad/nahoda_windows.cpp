// Random bytes on Windows: the system's preferred generator through BCryptGenRandom.

#include <windows.h>

#include <bcrypt.h>

#include <algorithm>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

// Fills buf in pieces of at most 2^30 bytes, because the length parameter is a 32-bit ULONG. A
// negative NTSTATUS ends the loop with an error; an empty buf succeeds without a call.
Error NahodneBajty(std::span<unsigned char> buf) {
  size_t hotovo = 0;
  while (hotovo < buf.size()) {
    const ULONG kus = static_cast<ULONG>(std::min<size_t>(buf.size() - hotovo, ULONG{1} << 30));
    NTSTATUS s = ::BCryptGenRandom(nullptr, buf.data() + hotovo, kus, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (s < 0) return Errorf("BCryptGenRandom: NTSTATUS 0x%08x", static_cast<unsigned>(s));
    hotovo += kus;
  }
  return {};
}

}  // namespace zaklad
