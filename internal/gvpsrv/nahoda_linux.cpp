/*
 * Fills the buffer from Linux's getrandom, asking for the remaining bytes after a short read and
 * again after a signal (EINTR); an empty buffer succeeds without a call.
 */
#include <sys/random.h>

#include <cerrno>

#include "internal/gvpsrv/nahoda.hpp"
#include "internal/zaklad/format.hpp"
#include "internal/zaklad/subor.hpp"

namespace gvpsrv {

zaklad::Error nahodneBajty(std::span<unsigned char> buf) {
  size_t hotovo = 0;
  while (hotovo < buf.size()) {
    ssize_t n = ::getrandom(buf.data() + hotovo, buf.size() - hotovo, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return zaklad::Errorf("getrandom: %s", zaklad::TextChyby(errno));
    }
    hotovo += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace gvpsrv
