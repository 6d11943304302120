// Local time on Windows.

#include <time.h>

#include "internal/zaklad/platforma.hpp"

namespace zaklad {

std::tm LokalnyCas(std::chrono::system_clock::time_point t) {
  // floor rounds toward the past: half a second before the epoch becomes -1, not 0.
  const std::time_t s = std::chrono::floor<std::chrono::seconds>(t).time_since_epoch().count();
  std::tm tm{};
  ::localtime_s(&tm, &s);
  return tm;
}

}  // namespace zaklad
