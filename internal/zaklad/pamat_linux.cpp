// Memory hints on Linux: MADV_POPULATE_WRITE (Linux 5.14) faults a range in with one
// call. On a virtual machine a first touch of a page is expensive, and a fresh buffer
// for a large payload has tens of thousands of them.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

#include "internal/zaklad/platforma.hpp"

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

namespace zaklad {

void PripravNaZapis(char* p, size_t n) {
  static const uintptr_t stranka = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
  const uintptr_t od = (reinterpret_cast<uintptr_t>(p) + stranka - 1) & ~(stranka - 1);
  const uintptr_t po = (reinterpret_cast<uintptr_t>(p) + n) & ~(stranka - 1);
  if (po > od) ::madvise(reinterpret_cast<void*>(od), po - od, MADV_POPULATE_WRITE);
}

}  // namespace zaklad
