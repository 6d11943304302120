/*
 * Turns a time limit into a fixed deadline and repeats CakajMs with the time still left, so that a
 * wait cut short by a signal resumes without moving the deadline.
 */
#include "internal/http/soket_cakanie.hpp"

#include <algorithm>
#include <cstdint>

#include "internal/http/http.hpp"
#include "internal/http/soket.hpp"

namespace http::detail::soket {

bool CakajDo(int fd, Na na, std::chrono::steady_clock::time_point koniec) {
  while (true) {
    const int ms = Milisekundy(koniec - std::chrono::steady_clock::now());
    // The time left is rounded up, so 0 means the deadline has come; fd is then not looked at.
    if (ms <= 0) return false;
    if (CakajMs(fd, na, ms)) return true;
  }
}

bool CakajNaMiesto(int fd, std::chrono::nanoseconds cakanie) { return CakajDo(fd, Na::Zapis, KoniecPo(cakanie)); }

std::chrono::steady_clock::time_point KoniecPo(std::chrono::nanoseconds cakanie) {
  const auto teraz = std::chrono::steady_clock::now();
  // Compared by subtraction, because teraz + nanoseconds::max() would overflow.
  return cakanie >= std::chrono::steady_clock::time_point::max() - teraz ? std::chrono::steady_clock::time_point::max()
                                                                        : teraz + cakanie;
}

int Milisekundy(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
  // 0.3 ms becomes 1; a wait beyond INT32_MAX ms (about 24 days) is cut to that, and CakajDo then
  // waits again.
  return static_cast<int>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

bool CakajNaCitanie(int fd, std::chrono::milliseconds d) {
  return CakajDo(fd, Na::Citanie, std::chrono::steady_clock::now() + d);
}

zaklad::Error CitanieStalo() { return zaklad::Error::Wrap("read: " + ErrTimeout.Text(), ErrTimeout); }
zaklad::Error ZapisStal() { return zaklad::Error::Wrap("write: " + ErrTimeout.Text(), ErrTimeout); }

}  // namespace http::detail::soket
