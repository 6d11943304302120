// The browser's pipe as a foreign process could write it: arbitrary bytes cut into
// arbitrary pieces, through the message cutter and the message reader.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "pkg/wv2pdf/devtools.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the piece size, so that messages are split at every place.
  const size_t kus = 1 + data[0] % 64;
  std::string_view vstup(reinterpret_cast<const char*>(data) + 1, size - 1);
  wv2pdf::devtools::CitacSprav citac(4096);
  std::vector<std::string> spravy;
  while (!vstup.empty()) {
    const size_t n = vstup.size() < kus ? vstup.size() : kus;
    if (citac.Pridaj(vstup.substr(0, n), spravy)) break;
    vstup.remove_prefix(n);
  }
  for (const auto& s : spravy) {
    if (s.size() > 4096) __builtin_trap();
    auto m = wv2pdf::devtools::CitajSpravu(s);
    if (m && m->id == 0 && m->metoda.empty()) __builtin_trap();
  }
  return 0;
}
