// The window's decisions over what a page or the environment hands them: any requested
// address against any page address, and any browser-argument text, whose result must be
// a fixed point (applying it again changes nothing).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "cmd/grevanor3d/okno.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view vstup(reinterpret_cast<const char*>(data), size);
  const size_t del = vstup.find('\n');
  const std::string_view ziadane = vstup.substr(0, del);
  const std::string_view stranka = del == std::string_view::npos ? std::string_view() : vstup.substr(del + 1);
  (void)grevanor3d::rozhodniNoveOkno(ziadane, stranka);
  const std::string raz = grevanor3d::argumentyWebView2(vstup);
  if (grevanor3d::argumentyWebView2(raz) != raz) std::abort();
  return 0;
}
