// Random bytes on Linux: getrandom(2), which blocks only until the pool is first ready.

#include <sys/random.h>

#include <cerrno>

#include "internal/zaklad/format.hpp"
#include "internal/zaklad/platforma.hpp"

namespace zaklad {

Error NahodneBajty(std::span<unsigned char> buf) {
  size_t hotovo = 0;
  while (hotovo < buf.size()) {
    ssize_t n = ::getrandom(buf.data() + hotovo, buf.size() - hotovo, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Errorf("getrandom: %s", TextChyby(errno));
    }
    hotovo += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace zaklad
