// The module's one entry point.
#include "internal/vydania/modul/modul.hpp"

namespace {

// Builds the function table once, on the first request, and returns its address if the caller's
// version equals kVerzia, otherwise null.
gv_vydania zostav() {
  gv_vydania r{};
  r.verzia = vydania::modul::kVerzia;
  vydania::modul::VyplnPrenos(r);
  vydania::modul::VyplnKryptografiu(r);
  return r;
}

}  // namespace

extern "C" GV_VYDANIA_EXPORT const gv_vydania* gv_vydania_rozhranie(int verzia) {
  static const gv_vydania r = zostav();
  return verzia == vydania::modul::kVerzia ? &r : nullptr;
}
