/*
 * Accepts a release file name by cutting off the fixed start and end, then walking one index over
 * the letters and three digit groups.
 */
#include "internal/vydania/vnutorne.hpp"

namespace vydania {
namespace {

bool jeCislica(char c) { return c >= '0' && c <= '9'; }
bool jePismeno(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

bool jePlatneMeno(std::string_view m) {
  constexpr std::string_view kZaciatok = "Grevanor3D_";
  constexpr std::string_view kKoniec = ".gvc";
  if (!m.starts_with(kZaciatok) || !m.ends_with(kKoniec)) return false;
  // The start holds no dot, so it cannot overlap the end and the length cannot wrap below zero.
  m = m.substr(kZaciatok.size(), m.size() - kZaciatok.size() - kKoniec.size());
  size_t i = 0;
  while (i < m.size() && jePismeno(m[i])) ++i;
  if (i == 0 || i == m.size() || m[i] != '_') return false;
  ++i;
  for (int skupina = 0; skupina < 3; ++skupina) {
    if (skupina > 0) {
      if (i == m.size() || m[i] != '.') return false;
      ++i;
    }
    size_t od = i;
    while (i < m.size() && jeCislica(m[i])) ++i;
    if (i == od) return false;
  }
  return i == m.size();
}

}  // namespace vydania
