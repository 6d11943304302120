// Memory hints on Windows: PrefetchVirtualMemory brings a range in with one call.

#include <windows.h>

#include <cstdint>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {

void PripravNaZapis(char* p, size_t n) {
  if (n == 0) return;
  WIN32_MEMORY_RANGE_ENTRY rozsah{p, n};
  ::PrefetchVirtualMemory(::GetCurrentProcess(), 1, &rozsah, 0);
}

}  // namespace zaklad
