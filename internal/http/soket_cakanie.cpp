#include "internal/http/soket_cakanie.hpp"

#include <algorithm>
#include <cstdint>

#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"

namespace http::detail::soket {

bool CakajDo(int fd, Na na, std::chrono::steady_clock::time_point koniec) {
  while (true) {
    auto zostava = std::chrono::ceil<std::chrono::milliseconds>(koniec - std::chrono::steady_clock::now());
    if (zostava.count() <= 0) return false;
    if (CakajMs(fd, na, static_cast<int>(std::min<int64_t>(zostava.count(), INT32_MAX)))) return true;
  }
}

bool CakajNaMiesto(int fd, std::chrono::nanoseconds cakanie) {
  const auto teraz = std::chrono::steady_clock::now();
  const auto koniec = cakanie >= std::chrono::steady_clock::time_point::max() - teraz
                          ? std::chrono::steady_clock::time_point::max()
                          : teraz + cakanie;
  return CakajDo(fd, Na::Zapis, koniec);
}

bool CakajNaCitanie(int fd, std::chrono::milliseconds d) {
  return CakajDo(fd, Na::Citanie, std::chrono::steady_clock::now() + d);
}

zaklad::Error CitanieStalo() { return zaklad::Error::Wrap("read: " + ErrTimeout.Text(), ErrTimeout); }
zaklad::Error ZapisStal() { return zaklad::Error::Wrap("write: " + ErrTimeout.Text(), ErrTimeout); }

}  // namespace http::detail::soket
