// Linked into the test programs: the release module they use is the one just built, not
// one beside the test program.
#include "internal/vydania/vydania.hpp"

namespace {

[[maybe_unused]] const bool kModul = [] {
  vydania::NastavModul(GV_VYDANIA_MODUL);
  return true;
}();

}  // namespace
