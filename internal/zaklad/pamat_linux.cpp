// Memory hints on Linux: MADV_POPULATE_WRITE (Linux 5.14) faults a range in with one
// call. On a virtual machine a first touch of a page is expensive, and a fresh buffer
// for a large payload has tens of thousands of them.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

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

Vysledok<Subor> Subor::VPamati(const std::string& nazov, std::span<const std::string_view> kusy) {
  auto chyba = [&](const char* volanie, int err) {
    return Error::New(std::string(volanie) + " " + nazov + ": " + TextChyby(err));
  };
  const int fd = ::memfd_create(nazov.c_str(), MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return Zle(chyba("memfd_create", errno));
  Subor s(fd, nazov, 0, std::chrono::system_clock::now());
  int64_t spolu = 0;
  for (std::string_view k : kusy) spolu += static_cast<int64_t>(k.size());
  // The whole size first, so that running out of memory shows here and not as a short file.
  if (spolu > 0 && ::ftruncate(fd, spolu) != 0) return Zle(chyba("ftruncate", errno));
  int64_t pos = 0;
  for (std::string_view k : kusy) {
    while (!k.empty()) {
      const ssize_t r = ::pwrite(fd, k.data(), k.size(), pos);
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return Zle(chyba("write", r < 0 ? errno : ENOSPC));
      k.remove_prefix(static_cast<size_t>(r));
      pos += r;
    }
  }
  if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
    return Zle(chyba("fcntl", errno));
  }
  s.velkost_ = spolu;
  return s;
}

}  // namespace zaklad
